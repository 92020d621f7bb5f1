#pragma once

// What a progressive scan's statistics pass produces, kept so that the output pass writes it
// with the optimal tables instead of preparing and scanning every block again.
//
// The record is a bit string in the order of the output: each symbol as one record byte
// followed by its extra bits (the number of extra bits follows from the byte), a run of raw
// bits (correction bits, up to 16) as the byte raw_bits_byte, four bits holding the count
// minus 1 and the bits themselves, and a restart marker as restart_byte and three bits of
// its number. A record byte is the symbol in an AC scan and table << 4 | category in a DC
// scan, so that neither ever equals the two escape bytes (AC categories stop at 10 and DC
// categories at 11). Bytes are not stuffed.
//
// A record holds at most `limit` bytes, so that each candidate scan in flight holds a bounded
// record: a pass that would need more stops recording and keeps the record up to the last
// point its encoder marked (the start of an iMCU row), from where its output pass codes the
// blocks again.

#include <cstddef>
#include <cstdint>

namespace plorvex {

inline constexpr int restart_byte = 0x0E;
inline constexpr int raw_bits_byte = 0x0F;

class SymbolRecord {
 public:
  SymbolRecord() = default;
  SymbolRecord(const SymbolRecord&) = delete;
  SymbolRecord& operator=(const SymbolRecord&) = delete;
  ~SymbolRecord();

  // Starts an empty record of at most limit bytes (0: records nothing).
  void start(size_t limit);
  // Recording: started, neither finished nor out of room.
  bool recording() const { return recording_; }
  // The bits recorded so far, a point that finish() can cut the record back to.
  size_t position() const { return used_ * 64 + static_cast<size_t>(count_); }
  // Ends the record, which then holds its first `length` bits (at most position() when still
  // recording, else at most the position when it ran out of room).
  void finish(size_t length);
  // Finished; cleared by start() and forget().
  bool complete() const { return complete_; }
  void forget() { complete_ = false; }

  // The bits not yet stored as a word, as a working copy that a coder keeps in registers
  // across a block: taken by pending(), given back by set_pending() before any other call.
  // (Left in the record, they would be reloaded after every counter and word the block stores.)
  struct Pending {
    uint64_t acc;
    int count;
  };
  Pending pending() const { return {acc_, count_}; }
  void set_pending(Pending p) {
    acc_ = p.acc;
    count_ = p.count;
  }

  // Appends the n low bits of value (n = 0 .. 32; no bits set above them).
  void put(Pending& p, uint32_t value, int n) {
    const int room = 64 - p.count;
    if (n < room) {
      p.acc = (p.acc << n) | value;
      p.count += n;
      return;
    }
    const int left = n - room;
    store((p.acc << room) | (uint64_t{value} >> left));
    p.acc = value;
    p.count = left;
  }
  void put(uint32_t value, int n) {
    Pending p = pending();
    put(p, value, n);
    set_pending(p);
  }
  void put_symbol(Pending& p, int byte, uint32_t value, int n) {
    put(p, (uint32_t{static_cast<uint8_t>(byte)} << n) | value, 8 + n);
  }
  void put_symbol(int byte, uint32_t value, int n) {
    put((uint32_t{static_cast<uint8_t>(byte)} << n) | value, 8 + n);
  }
  void put_raw_bits(Pending& p, uint32_t value, int n) {
    put(p, static_cast<uint32_t>(raw_bits_byte << 4 | (n - 1)), 12);
    put(p, value, n);
  }
  void put_raw_bits(uint32_t value, int n) {
    put(static_cast<uint32_t>(raw_bits_byte << 4 | (n - 1)), 12);
    put(value, n);
  }
  void put_restart(int number) { put(static_cast<uint32_t>(restart_byte << 3 | number), 11); }

  // The finished record: words of 64 bits, most significant bit first, and its bit length.
  const uint64_t* words() const { return words_; }
  size_t bit_length() const { return bit_length_; }
  // Bytes held by the record's buffer.
  size_t capacity_bytes() const { return capacity_ * sizeof(uint64_t); }

 private:
  // While recording, two words stay free behind the used ones for what finish() adds; the
  // word that leaves fewer stops the recording, and later ones are dropped.
  void store(uint64_t word) {
    if (!recording_) return;
    words_[used_++] = word;
    if (used_ + 2 > capacity_ && !grow()) recording_ = false;
  }
  // Doubles the buffer within the limit; false when it may not.
  bool grow();

  uint64_t* words_ = nullptr;  // std::malloc'ed
  size_t capacity_ = 0;        // words
  size_t used_ = 0;
  size_t limit_words_ = 0;
  size_t bit_length_ = 0;
  uint64_t acc_ = 0;
  int count_ = 0;
  bool recording_ = false;
  bool complete_ = false;
};

// Reads a finished record from its start; the reader asks for no more bits than it holds.
class SymbolRecordReader {
 public:
  explicit SymbolRecordReader(const SymbolRecord& record)
      : words_(record.words()), end_(record.bit_length()) {}

  bool at_end() const { return position_ >= end_; }
  // The next 64 bits, the next one highest (beyond the end: anything). finish() leaves a zero
  // word behind the last, so that a window that starts in the last word may look at the next.
  uint64_t window() const {
    const size_t index = position_ >> 6;
    const int offset = static_cast<int>(position_ & 63);
    return (words_[index] << offset) | ((words_[index + 1] >> 1) >> (63 - offset));
  }
  void skip(int n) { position_ += static_cast<size_t>(n); }

 private:
  const uint64_t* words_;
  size_t end_;
  size_t position_ = 0;
};

}  // namespace plorvex
