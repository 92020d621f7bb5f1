/*
 * Gives the POSIX implementations one form of the calls that vary by system, chosen by the
 * preprocessor: Linux, macOS, or a fallback that fails. The attribute, exchange and flush wrappers
 * report as the system calls do, with -1 and errno set, so callers need one error path. The
 * exceptions are current_umask, which has an answer even when its probe fails, and the time
 * readers, which just pick a field of stat.
 */
#include "library/posix_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>
#include <string>

#if defined(__linux__) || defined(__APPLE__)
#include <sys/xattr.h>
#endif

namespace plorvex {

#if defined(__linux__)

ssize_t list_attributes(int fd, char* names, size_t size) { return ::flistxattr(fd, names, size); }
// The l form describes a symbolic link itself, where listxattr would describe its target.
ssize_t list_attributes_of_name(const char* path, char* names, size_t size) {
  return ::llistxattr(path, names, size);
}
ssize_t get_attribute(int fd, const char* name, void* value, size_t size) {
  return ::fgetxattr(fd, name, value, size);
}
ssize_t get_attribute_of_name(const char* path, const char* name, void* value, size_t size) {
  return ::lgetxattr(path, name, value, size);
}
int set_attribute(int fd, const char* name, const void* value, size_t size) {
  // Flags 0 create the attribute or replace one that exists.
  return ::fsetxattr(fd, name, value, size, 0);
}
int remove_attribute(int fd, const char* name) { return ::fremovexattr(fd, name); }

#elif defined(__APPLE__)

// macOS's calls take a position (for resource forks) and options.
ssize_t list_attributes(int fd, char* names, size_t size) { return ::flistxattr(fd, names, size, 0); }
ssize_t list_attributes_of_name(const char* path, char* names, size_t size) {
  return ::listxattr(path, names, size, XATTR_NOFOLLOW);
}
ssize_t get_attribute(int fd, const char* name, void* value, size_t size) {
  return ::fgetxattr(fd, name, value, size, 0, 0);
}
ssize_t get_attribute_of_name(const char* path, const char* name, void* value, size_t size) {
  return ::getxattr(path, name, value, size, 0, XATTR_NOFOLLOW);
}
int set_attribute(int fd, const char* name, const void* value, size_t size) {
  return ::fsetxattr(fd, name, value, size, 0, 0);
}
int remove_attribute(int fd, const char* name) { return ::fremovexattr(fd, name, 0); }

#else

// The comma sets errno first and then yields -1 as the result.
ssize_t list_attributes(int, char*, size_t) { return errno = ENOTSUP, -1; }
ssize_t list_attributes_of_name(const char*, char*, size_t) { return errno = ENOTSUP, -1; }
ssize_t get_attribute(int, const char*, void*, size_t) { return errno = ENOTSUP, -1; }
ssize_t get_attribute_of_name(const char*, const char*, void*, size_t) { return errno = ENOTSUP, -1; }
int set_attribute(int, const char*, const void*, size_t) { return errno = ENOTSUP, -1; }
int remove_attribute(int, const char*) { return errno = ENOTSUP, -1; }

#endif

int exchange_names(int folder_fd, const char* first, const char* second) {
#if defined(__linux__) && defined(RENAME_EXCHANGE)
  if (::renameat2(folder_fd, first, folder_fd, second, RENAME_EXCHANGE) == 0) return 0;
  // Older kernels lack the call, some file systems the flag.
  if (errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP) errno = ENOTSUP;
  // Any other errno, such as ENOENT for a missing name, reaches the caller as it is.
  return -1;
#else
  (void)folder_fd, (void)first, (void)second;
  return errno = ENOTSUP, -1;
#endif
}

int flush_to_drive(int fd) {
#ifdef F_FULLFSYNC
  if (::fcntl(fd, F_FULLFSYNC) == 0) return 0;  // some file systems refuse it: fsync then
#endif
  return ::fsync(fd);
}

mode_t current_umask(int folder_fd) {
  if (std::FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned value = 0;
    bool found = false;
    // Lines are tried until one starts with "Umask:"; %o reads the number as octal, so "0022"
    // gives 022, not decimal 22.
    while (!found && std::fgets(line, sizeof line, status) != nullptr)
      found = std::sscanf(line, "Umask: %o", &value) == 1;
    std::fclose(status);
    if (found) return static_cast<mode_t>(value);
  }
  // A probe file asked for every permission bit gets those the umask leaves.
  std::random_device random;
  const std::string probe = ".quelvix-umask-" + std::to_string(random());
  // O_EXCL makes the open fail rather than reuse a file or link of that name, so the mode read
  // below is a new file's.
  const int fd = ::openat(folder_fd, probe.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0777);
  if (fd < 0) return 022;
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  ::close(fd);
  ::unlinkat(folder_fd, probe.c_str(), 0);
  // With a umask of 027 the probe gets 0750, and the bits it lacks, ~0750 & 0777, are 027 again.
  return known ? static_cast<mode_t>(~st.st_mode & 0777) : 022;
}

#ifdef __APPLE__
// The same three times under macOS's field names.
timespec access_time(const struct stat& st) { return st.st_atimespec; }
timespec modification_time(const struct stat& st) { return st.st_mtimespec; }
timespec change_time(const struct stat& st) { return st.st_ctimespec; }
#else
timespec access_time(const struct stat& st) { return st.st_atim; }
timespec modification_time(const struct stat& st) { return st.st_mtim; }
timespec change_time(const struct stat& st) { return st.st_ctim; }
#endif

}  // namespace plorvex
