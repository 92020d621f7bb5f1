// Windows: a closed standard handle is given the null device, and standard input and output
// are binary, so that image data passes unchanged (text mode would turn a 0x0A byte into
// 0x0D 0x0A on output and end the input at the first 0x1A byte). Messages stay text.

#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "tool/standard_descriptors.h"

namespace plorvex {

bool open_closed_standard_descriptors() {
  FILE* const streams[] = {stdin, stdout, stderr};
  for (int fd = 0; fd <= 2; ++fd) {
    if (_get_osfhandle(fd) == -1 || _get_osfhandle(fd) == -2) {
      if (std::freopen("NUL", fd == 0 ? "rb" : "wb", streams[fd]) == nullptr) return false;
    }
    if (fd < 2 && _setmode(fd, _O_BINARY) == -1) return false;
  }
  return true;
}

}  // namespace plorvex
