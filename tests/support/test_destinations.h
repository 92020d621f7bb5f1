#pragma once

// A destination for encoder tests: it hands out a few bytes of room at a time and keeps
// everything written.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/encode/destination.h"

namespace plorvex::test {

// Collects the output through a deliberately small buffer, so that writers call empty()
// often.
class SmallBufferDestination : public DestinationManager {
 public:
  explicit SmallBufferDestination(size_t room) : buffer_(room) {}

  void start(Compressor&) override { reset(); }
  void empty(Compressor&) override {
    bytes.insert(bytes.end(), buffer_.begin(), buffer_.end());
    reset();
  }
  void finish(Compressor&) override {}

  // Everything written so far, the partly filled buffer included.
  std::vector<uint8_t> written() const {
    std::vector<uint8_t> all = bytes;
    all.insert(all.end(), buffer_.begin(),
               buffer_.begin() + static_cast<std::ptrdiff_t>(buffer_.size() - free_bytes));
    return all;
  }

  void reset() {
    next_byte = buffer_.data();
    free_bytes = static_cast<uint32_t>(buffer_.size());
  }

  std::vector<uint8_t> bytes;

 private:
  std::vector<uint8_t> buffer_;
};

}  // namespace plorvex::test
