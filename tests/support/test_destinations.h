#pragma once

// Destinations for encoder tests: one that hands out a few bytes of room at a time and keeps
// everything written, and one that refuses to make room.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "codec/encode/destination.h"

namespace plorvex::test {

// Collects the output through a deliberately small buffer, so that writers call empty()
// often; refuse = true makes empty() fail.
class SmallBufferDestination : public DestinationManager {
 public:
  explicit SmallBufferDestination(size_t room) : buffer_(room) {}

  void start(Compressor&) override { reset(); }
  bool empty(Compressor&) override {
    if (refuse) return false;
    bytes.insert(bytes.end(), buffer_.begin(), buffer_.end());
    reset();
    return true;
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

  bool refuse = false;
  std::vector<uint8_t> bytes;

 private:
  std::vector<uint8_t> buffer_;
};

// Room for `room` bytes from start(), and no more.
class RefusingDestination final : public DestinationManager {
 public:
  explicit RefusingDestination(size_t room) : bytes(room) {}

  void start(Compressor&) override {
    next_byte = bytes.data();
    free_bytes = static_cast<uint32_t>(bytes.size());
  }
  bool empty(Compressor&) override { return false; }
  void finish(Compressor&) override {}

  std::vector<uint8_t> bytes;
};

}  // namespace plorvex::test
