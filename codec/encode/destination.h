#pragma once

// Output byte sinks: a stream written in 4096-byte blocks, or a heap buffer that doubles.

#include <cstdint>
#include <cstdio>

namespace plorvex {

struct Compressor;

// Writers store at next_byte, decrement free_bytes and call empty() when it reaches 0.
class DestinationManager {
 public:
  virtual ~DestinationManager() = default;
  virtual void start(Compressor& c) = 0;
  // Makes room and resets next_byte and free_bytes; true means room was made.
  virtual bool empty(Compressor& c) = 0;
  virtual void finish(Compressor& c) = 0;
  // About `bytes` more are coming: a destination that grows may make room for them in one
  // step instead of several.
  virtual void expect(Compressor&, uint64_t /*bytes*/) {}

  uint8_t* next_byte = nullptr;
  uint32_t free_bytes = 0;
};

inline constexpr uint32_t output_block_size = 4096;

void use_stream_destination(Compressor& c, std::FILE* stream);
// *buffer and *size receive the result at finish; when *buffer is null or *size is 0 the
// destination obtains its own heap buffer, which then belongs to the caller (std::free).
void use_memory_destination(Compressor& c, uint8_t** buffer, uint32_t* size);

}  // namespace plorvex
