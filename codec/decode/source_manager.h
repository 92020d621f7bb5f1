#pragma once

// The decompressor's byte supplier: one contiguous window of input bytes.

#include <cstddef>
#include <cstdint>

namespace plorvex {

struct Decompressor;

class SourceManager {
 public:
  virtual ~SourceManager() = default;
  virtual void start(Decompressor& d) = 0;
  // Called when bytes_left is 0 and another byte is needed; makes at least one available.
  virtual bool fill(Decompressor& d) = 0;
  virtual void skip(Decompressor& d, long count) = 0;
  // Recovery when the marker found is not the expected restart marker RST<expected>.
  virtual bool resync(Decompressor& d, int expected) = 0;
  virtual void finish(Decompressor& d) = 0;

  const uint8_t* next_byte = nullptr;
  size_t bytes_left = 0;
};

// The next input byte, asking the source for more when the window is empty.
inline uint8_t read_source_byte(Decompressor& d, SourceManager& source) {
  if (source.bytes_left == 0) source.fill(d);
  --source.bytes_left;
  return *source.next_byte++;
}

// Serves a buffer that already holds the whole file; the buffer stays the caller's.
void use_memory_source(Decompressor& d, const uint8_t* buffer, size_t size);

}  // namespace plorvex
