#pragma once

// Output byte sinks: a stream written in 4096-byte blocks, or a heap buffer that doubles.

#include <cstdint>
#include <cstdio>

namespace plorvex {

struct Compressor;

// Writers put bytes through put_byte and put_bytes, or store at next_byte themselves,
// decrement free_bytes and call make_room() when it reaches 0. A destination always makes
// room or throws: no writer suspends.
class DestinationManager {
 public:
  virtual ~DestinationManager() = default;
  virtual void start(Compressor& c) = 0;
  // Makes room and resets next_byte and free_bytes.
  virtual void empty(Compressor& c) = 0;
  virtual void finish(Compressor& c) = 0;
  // About `bytes` more are coming: a destination that grows may make room for them in one
  // step instead of several.
  virtual void expect(Compressor&, uint64_t /*bytes*/) {}

  // Makes room once free_bytes is 0.
  void make_room(Compressor& c) { empty(c); }
  void put_byte(Compressor& c, uint8_t value) {
    if (free_bytes == 0) make_room(c);  // a destination handed over full
    *next_byte++ = value;
    if (--free_bytes == 0) make_room(c);
  }
  void put_bytes(Compressor& c, const uint8_t* data, uint64_t count);

  uint8_t* next_byte = nullptr;
  uint32_t free_bytes = 0;
};

inline constexpr uint32_t output_block_size = 4096;

void use_stream_destination(Compressor& c, std::FILE* stream);
// *buffer and *size receive the result at finish; when *buffer is null or *size is 0 the
// destination obtains its own heap buffer, which then belongs to the caller (std::free).
void use_memory_destination(Compressor& c, uint8_t** buffer, uint32_t* size);

}  // namespace plorvex
