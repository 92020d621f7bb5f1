#pragma once

// Output to an open file stream, written in whole 4096-byte blocks.

#include <cstdint>
#include <cstdio>

#include "codec/encode/destination.h"

namespace plorvex {

class StreamDestination : public DestinationManager {
 public:
  void start(Compressor& c) override;
  void empty(Compressor& c) override;
  void finish(Compressor& c) override;

  std::FILE* stream = nullptr;  // owned by the caller
  uint8_t* buffer = nullptr;    // output_block_size bytes of the image pool, set by start
};

}  // namespace plorvex
