#pragma once

// The bit writer of the sequential and progressive Huffman encoders: puts the bits of one
// stretch of output (a block, an MCU, a restart marker or the final flush) straight into the
// destination's buffer when it has room for the stretch's worst case, else into a staging area
// that is then copied in pieces.
//
// Bit state and position are working copies while a coder call runs: begin() takes them from
// the last commit() and the destination.

#include <cstdint>

#include "codec/common/huffman_bit_cursor.h"
#include "codec/encode/compressor.h"
#include "codec/encode/destination.h"

namespace plorvex {

class HuffmanBitWriter {
 public:
  // Largest output of one stretch, stuffing included: with this much room the destination
  // cannot overflow while the stretch is coded straight into it.
  static constexpr uint32_t max_stretch_bytes = 1024;

  // Starts a pass: nothing is pending.
  void reset() {
    committed_acc_ = 0;
    committed_count_ = 0;
  }

  // Takes the destination's position and the committed bit state, and opens a stretch.
  void begin(Compressor& c) {
    compressor_ = &c;
    next_byte_ = c.destination->next_byte;
    free_bytes_ = c.destination->free_bytes;
    bits_.acc = committed_acc_;
    bits_.count = committed_count_;
    open_stretch();
  }
  // The cursor of the open stretch, for the coders and the vector kernels.
  BitCursor& bits() { return bits_; }
  // Ends the stretch: its bytes go to the destination (which is asked for room as it fills),
  // and the next stretch opens.
  void end_stretch() {
    if (stretch_start_ != next_byte_) {
      end_staged_stretch();
      return;
    }
    const auto produced = static_cast<uint32_t>(bits_.out - stretch_start_);
    next_byte_ += produced;
    free_bytes_ -= produced;
    if (free_bytes_ == 0) refill();
    open_stretch();
  }
  // Writes the working position back to the destination and keeps the bit state.
  void commit() {
    compressor_->destination->next_byte = next_byte_;
    compressor_->destination->free_bytes = free_bytes_;
    committed_acc_ = bits_.acc;
    committed_count_ = bits_.count;
  }

  // Completes the last byte with 1-bits and writes the marker RSTn (T.81 B.2.1); bytes of a
  // marker are not stuffed. Part of the open stretch.
  void put_restart_marker(int number);

 private:
  void open_stretch() {
    stretch_start_ = free_bytes_ >= max_stretch_bytes ? next_byte_ : staging_;
    bits_.out = stretch_start_;
  }
  void end_staged_stretch();
  void refill();

  Compressor* compressor_ = nullptr;
  uint8_t* next_byte_ = nullptr;
  uint32_t free_bytes_ = 0;
  uint8_t* stretch_start_ = nullptr;
  BitCursor bits_{};
  uint64_t committed_acc_ = 0;
  int committed_count_ = 0;
  uint8_t staging_[max_stretch_bytes];
};

}  // namespace plorvex
