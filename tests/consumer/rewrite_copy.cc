// rewrite_copy IN OUT: rewrites IN with the default options into OUT; a file that is no JPEG
// must give a RewriteError with the codec's message code.

#include <plorvex/rewrite.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: rewrite_copy IN OUT\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  const std::vector<uint8_t> input((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const plorvex::RewriteResult result = plorvex::rewrite(input, plorvex::RewriteOptions{});
  std::ofstream(argv[2], std::ios::binary)
      .write(reinterpret_cast<const char*>(result.output.data()),
             static_cast<std::streamsize>(result.output.size()));

  try {
    plorvex::rewrite(std::vector<uint8_t>{'n', 'o', 't'}, plorvex::RewriteOptions{});
  } catch (const plorvex::RewriteError& error) {
    if (error.code() != 0) return 0;
  }
  std::fprintf(stderr, "a file that is no JPEG was not refused with a message code\n");
  return 1;
}
