/*
 * Compiles stb_image into this unit and wraps its in-memory loader in two functions, one returning
 * the pixels and one just the success of decoding. The buffer belongs to the library, so each
 * successful path must release it with stbi_image_free.
 */
#include "support/stb_decoder.h"

// The one translation unit that holds the decoder's implementation; only its JPEG path is
// built.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_FAILURE_USERMSG
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#pragma GCC diagnostic ignored "-Wdouble-promotion"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wcast-qual"
#pragma GCC diagnostic ignored "-Wconversion"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace plorvex::test {

Pixels decode_pixels(const std::vector<uint8_t>& bytes) {
  Pixels pixels;
  int width = 0;
  int height = 0;
  int channels = 0;
  // The final 0 asks for the file's own channel count instead of a forced one. The library takes
  // the size as an int, so the input must fit in that type.
  stbi_uc* data =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 0);
  if (data == nullptr) {
    const char* reason = stbi_failure_reason();
    pixels.failure = reason != nullptr ? reason : "unknown failure";
    return pixels;
  }
  pixels.ok = true;
  pixels.width = width;
  pixels.height = height;
  pixels.channels = channels;
  // Copied before the buffer is freed; the factors are widened first so the product is not
  // computed in int.
  pixels.samples.assign(data, data + size_t(width) * size_t(height) * size_t(channels));
  stbi_image_free(data);
  return pixels;
}

bool decode_and_discard(const std::vector<uint8_t>& bytes) {
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* data =
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, &channels, 0);
  // There is no buffer to free after a failure.
  if (data == nullptr) return false;
  stbi_image_free(data);
  return true;
}

}  // namespace plorvex::test
