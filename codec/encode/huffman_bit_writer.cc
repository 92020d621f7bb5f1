#include "codec/encode/huffman_bit_writer.h"

#include <cstring>

#include "codec/common/markers.h"

namespace plorvex {

// The stretch went to the staging area: copy it in pieces, asking for room as the buffer fills.
void HuffmanBitWriter::end_staged_stretch() {
  uint32_t produced = static_cast<uint32_t>(bits_.out - stretch_start_);
  const uint8_t* from = stretch_start_;
  while (produced > 0) {
    if (free_bytes_ == 0) refill();  // a destination that started out full
    const uint32_t piece = produced < free_bytes_ ? produced : free_bytes_;
    std::memcpy(next_byte_, from, piece);
    next_byte_ += piece;
    free_bytes_ -= piece;
    from += piece;
    produced -= piece;
  }
  if (free_bytes_ == 0) refill();
  open_stretch();
}

void HuffmanBitWriter::put_restart_marker(int number) {
  pad_to_byte(bits_);
  *bits_.out++ = marker_prefix;
  *bits_.out++ = static_cast<uint8_t>(marker_rst0 + number);
}

// Hands the filled buffer to the destination and takes its fresh position.
void HuffmanBitWriter::refill() {
  DestinationManager& destination = *compressor_->destination;
  destination.next_byte = next_byte_;
  destination.free_bytes = 0;
  destination.make_room(*compressor_);
  next_byte_ = destination.next_byte;
  free_bytes_ = destination.free_bytes;
}

}  // namespace plorvex
