#include "codec/encode/symbol_record.h"

#include <algorithm>
#include <cstdlib>

namespace plorvex {

namespace {

constexpr size_t first_capacity_words = 4096;  // 32 KiB

}  // namespace

SymbolRecord::~SymbolRecord() { std::free(words_); }

void SymbolRecord::start(size_t limit) {
  limit_words_ = limit / sizeof(uint64_t);
  used_ = 0;
  bit_length_ = 0;
  acc_ = 0;
  count_ = 0;
  complete_ = false;
  recording_ = false;
  // The buffer of an earlier pass is used again, but never kept beyond the new limit.
  if (capacity_ > limit_words_) {
    std::free(words_);
    words_ = nullptr;
    capacity_ = 0;
  }
  if (limit_words_ < 4) return;
  recording_ = true;
  if (capacity_ == 0) recording_ = grow();
}

void SymbolRecord::finish(size_t length) {
  if (capacity_ == 0 || length == 0) {
    recording_ = false;
    return;
  }
  // Back to the word holding the end, with the bits before it in the accumulator: a word
  // already stored, or the accumulator itself.
  if (length < used_ * 64) {
    used_ = length / 64;
    count_ = static_cast<int>(length % 64);
    acc_ = count_ == 0 ? 0 : words_[used_] >> (64 - count_);
  } else {
    const int drop = count_ - static_cast<int>(length - used_ * 64);
    acc_ >>= drop;
    count_ -= drop;
  }
  if (count_ > 0) words_[used_++] = acc_ << (64 - count_);
  words_[used_] = 0;  // the reader may look one word beyond the last bit
  bit_length_ = length;
  recording_ = false;
  complete_ = length > 0;
}

bool SymbolRecord::grow() {
  if (!recording_) return false;
  const size_t wanted = std::min(limit_words_, std::max(first_capacity_words, capacity_ * 2));
  if (wanted <= capacity_) return false;
  auto* larger = static_cast<uint64_t*>(std::realloc(words_, wanted * sizeof(uint64_t)));
  if (larger == nullptr) return false;
  words_ = larger;
  capacity_ = wanted;
  return true;
}

}  // namespace plorvex
