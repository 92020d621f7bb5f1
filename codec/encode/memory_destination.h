#pragma once

// Output collected in one heap buffer that doubles whenever it fills.

#include <cstdint>

#include "codec/encode/destination.h"

namespace plorvex {

class MemoryDestination : public DestinationManager {
 public:
  void start(Compressor& c) override;
  void empty(Compressor& c) override;
  void finish(Compressor& c) override;
  void expect(Compressor& c, uint64_t bytes) override;

  uint8_t** result_buffer = nullptr;  // caller's place for the buffer address
  uint32_t* result_size = nullptr;    // caller's place for the byte count
  // Heap buffer this destination obtained itself and has not yet handed to the caller; a
  // release hook frees it if the job stops before finish.
  uint8_t* owned_buffer = nullptr;
  uint8_t* buffer = nullptr;  // buffer in use (the caller's or owned_buffer)
  uint32_t buffer_size = 0;

 private:
  void grow(Compressor& c, uint64_t new_size);
};

}  // namespace plorvex
