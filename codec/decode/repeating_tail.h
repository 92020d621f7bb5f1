#pragma once

// The tail of an arithmetic-coded scan whose data has ended: every further byte the decoder
// reads is zero fill, so its whole state at the start of an MCU (the registers, the DC
// predictors and contexts and every statistics bin the scan uses) decides everything it
// decodes from there on. Once that state at one MCU start equals the state P MCUs earlier,
// the MCUs repeat with period P up to the next restart marker or the scan's end: the blocks
// of one period are decoded and recorded, and the rest are filled from the record without
// decoding. A tiny file that declares a huge frame no longer costs minutes of decoding the
// zero fill scan after scan, and the blocks are exactly those decoding would give.

#include <cstddef>
#include <cstdint>

#include "codec/decode/decompressor.h"

namespace plorvex {

// What the tracker needs of a decoder whose MCUs are decided by its state alone: it writes
// its blocks without reading them.
class RepeatableDecoder {
 public:
  static constexpr size_t max_head_bytes = 64;
  static constexpr size_t max_bins_bytes = 4 * (64 + 256);

  // The decoder's whole state in two parts, each returning its size: a few words that change
  // at almost every MCU (compared first, over all max_head_bytes: the size is the same
  // throughout a scan), and the statistics bins.
  virtual size_t save_head(uint8_t* out) = 0;
  virtual size_t save_bins(uint8_t* out) = 0;
  virtual void restore_state(const uint8_t* head, const uint8_t* bins) = 0;
  // Decodes one MCU into blocks (no restart handling).
  virtual void decode_blocks(Decompressor& d, CoefBlock** blocks) = 0;
  // The non-zero history of the MCU's one block, where the decoder keeps one (nullptr
  // otherwise); decode_blocks updates it for every coefficient it writes.
  virtual uint64_t* block_history() = 0;

 protected:
  ~RepeatableDecoder() = default;
};

class RepeatingTail {
 public:
  // At each scan start and restart: watching begins anew where it applies (the decoder
  // never reads the blocks it writes), and is off otherwise.
  void reset(bool applies);
  bool active() const { return phase_ != Phase::off; }
  // Decodes the MCU at whose start the decoder stands, all its further input being zero
  // fill, or fills it from the recorded period.
  void decode_mcu(Decompressor& d, RepeatableDecoder& decoder, CoefBlock** blocks);

 private:
  // Periods longer than this are not looked for; a record holds at most max_writes values.
  static constexpr uint32_t max_period = 1u << 16;
  static constexpr uint32_t max_writes = 1u << 18;

  enum class Phase { off, watching, recording, filling };
  struct Snapshot {
    void save(RepeatableDecoder& decoder) {
      decoder.save_head(head);
      bins_size = decoder.save_bins(bins);
    }
    size_t bins_size = 0;
    uint8_t head[RepeatableDecoder::max_head_bytes] = {};
    uint8_t bins[RepeatableDecoder::max_bins_bytes] = {};
  };
  // One coefficient the decoder wrote: block within the MCU, position, value.
  struct Write {
    uint8_t block;
    uint8_t position;
    int16_t value;
  };

  void watch(Decompressor& d, RepeatableDecoder& decoder, CoefBlock** blocks);
  void record(Decompressor& d, RepeatableDecoder& decoder, CoefBlock** blocks);
  void fill(RepeatableDecoder& decoder, CoefBlock** blocks);

  Phase phase_ = Phase::off;
  // Watching (Brent's cycle finding): the state at the mark, and the MCUs since it.
  Snapshot mark_;
  Snapshot current_;
  bool marked_ = false;
  uint32_t steps_ = 0;
  uint32_t power_ = 1;
  // Recording and filling: the period, the MCU within it, and the writes of each of its
  // MCUs (those of MCU i are writes_[offsets_[i]] up to writes_[offsets_[i + 1]]).
  uint32_t period_ = 0;
  uint32_t index_ = 0;
  uint32_t* offsets_ = nullptr;
  Write* writes_ = nullptr;
  CoefBlock zeroed_[max_blocks_per_mcu];
  CoefBlock ones_[max_blocks_per_mcu];
};

}  // namespace plorvex
