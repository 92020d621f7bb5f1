#pragma once

// The calls whose form differs between the POSIX systems (Linux, macOS, the others), so
// that the POSIX implementations read the same on all of them. Where a system lacks an
// idea (extended attributes on a generic POSIX system), the call fails with ENOTSUP.

#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

#include <cstddef>

namespace plorvex {

// Extended attributes of an open file, or of a name without following a link.
ssize_t list_attributes(int fd, char* names, size_t size);
ssize_t list_attributes_of_name(const char* path, char* names, size_t size);
ssize_t get_attribute(int fd, const char* name, void* value, size_t size);
ssize_t get_attribute_of_name(const char* path, const char* name, void* value, size_t size);
int set_attribute(int fd, const char* name, const void* value, size_t size);
int remove_attribute(int fd, const char* name);

// Swaps what two names in folder_fd hold, in one step; fails with ENOTSUP where the system
// or the file system has no such call, and the caller renames instead.
int exchange_names(int folder_fd, const char* first, const char* second);

// Flushes the file's data to the drive itself (on macOS fsync stops at the drive's cache).
int flush_to_drive(int fd);

// The umask, read without changing it (changing it to learn it would race with other threads
// creating files); on a system that does not show it, what a file created in folder_fd gets.
mode_t current_umask(int folder_fd);

timespec access_time(const struct stat& st);
timespec modification_time(const struct stat& st);
timespec change_time(const struct stat& st);

}  // namespace plorvex
