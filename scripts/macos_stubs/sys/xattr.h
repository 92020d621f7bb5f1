#pragma once
// macOS's extended attribute calls: a position (for resource forks) and options, and no
// l* variants (XATTR_NOFOLLOW instead). glibc's own header is not taken, so that a call in
// its Linux form fails to compile.
#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#define XATTR_NOFOLLOW 0x0001

extern "C" {
ssize_t listxattr(const char* path, char* names, size_t size, int options);
ssize_t flistxattr(int fd, char* names, size_t size, int options);
ssize_t getxattr(const char* path, const char* name, void* value, size_t size, uint32_t position,
                 int options);
ssize_t fgetxattr(int fd, const char* name, void* value, size_t size, uint32_t position, int options);
int fsetxattr(int fd, const char* name, const void* value, size_t size, uint32_t position, int options);
int fremovexattr(int fd, const char* name, int options);
}
