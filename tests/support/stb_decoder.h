#pragma once

// The independent decoder of the tests: decodes a JPEG file to pixels.

#include <cstdint>
#include <string>
#include <vector>

namespace plorvex::test {

struct Pixels {
  bool ok = false;
  std::string failure;  // the decoder's reason when ok is false
  int width = 0;
  int height = 0;
  int channels = 0;
  std::vector<uint8_t> samples;  // height rows of width * channels bytes
};

Pixels decode_pixels(const std::vector<uint8_t>& bytes);

// Decodes the file fully and throws the pixels away, for timing the decoder alone; false
// when it fails.
bool decode_and_discard(const std::vector<uint8_t>& bytes);

}  // namespace plorvex::test
