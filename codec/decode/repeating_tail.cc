#include "codec/decode/repeating_tail.h"

#include <array>
#include <cstring>

#include "codec/decode/nonzero_history.h"

namespace plorvex {

namespace {

// The zigzag position of each natural coefficient index, for the non-zero history.
constexpr std::array<uint8_t, 64> zigzag_position = [] {
  std::array<uint8_t, 64> position{};
  for (int k = 0; k < 64; ++k) position[static_cast<size_t>(natural_order[k])] = static_cast<uint8_t>(k);
  return position;
}();

}  // namespace

void RepeatingTail::reset(bool applies) {
  phase_ = applies ? Phase::watching : Phase::off;
  // The heads are compared whole: what lies past this scan's head size must match too.
  std::memset(mark_.head, 0, sizeof mark_.head);
  std::memset(current_.head, 0, sizeof current_.head);
  marked_ = false;
  unsampled_ = watch_stride - 1;  // the first MCU is compared
  steps_ = 0;
  power_ = 1;
}

void RepeatingTail::decode_mcu(Decompressor& d, RepeatableDecoder& decoder, CoefBlock** blocks) {
  switch (phase_) {
    case Phase::watching:
      watch(d, decoder, blocks);
      break;
    case Phase::recording:
      record(d, decoder, blocks);
      break;
    case Phase::filling:
      fill(decoder, blocks);
      break;
    case Phase::off:
      decoder.decode_blocks(d, blocks);
      break;
  }
}

// Brent's method: the mark moves to the current compared MCU whenever the compared MCUs
// since it reach a power of two (capped so that the period stays within max_period), so a
// period up to the cap is found soon after the states have begun to repeat. The bins are
// compared only when the head already matches.
void RepeatingTail::watch(Decompressor& d, RepeatableDecoder& decoder, CoefBlock** blocks) {
  if (++unsampled_ < watch_stride) {
    decoder.decode_blocks(d, blocks);
    return;
  }
  unsampled_ = 0;
  if (!marked_) {
    mark_.save(decoder);
    marked_ = true;
  } else {
    ++steps_;
    decoder.save_head(current_.head);
    bool repeats = std::memcmp(current_.head, mark_.head, sizeof current_.head) == 0;
    if (repeats) {
      current_.bins_size = decoder.save_bins(current_.bins);
      repeats = current_.bins_size == mark_.bins_size &&
                std::memcmp(current_.bins, mark_.bins, current_.bins_size) == 0;
    }
    if (repeats) {
      if (offsets_ == nullptr) {
        offsets_ = pool_array<uint32_t>(d, pool_image, max_period + 1);
        writes_ = pool_array<Write>(d, pool_image, max_writes);
      }
      period_ = steps_ * watch_stride;
      index_ = 0;
      offsets_[0] = 0;
      phase_ = Phase::recording;
      record(d, decoder, blocks);
      return;
    }
    if (steps_ == power_) {
      mark_.save(decoder);
      steps_ = 0;
      if (power_ < max_period / watch_stride) power_ *= 2;
    }
  }
  decoder.decode_blocks(d, blocks);
}

// One MCU of the period, decoded twice from the same state: into zeroed blocks and into
// blocks of ones. A position holds the same value in both exactly when the decoder wrote it
// (a written 0 included). No warning can come from the repeat: the decoder was not in its
// error state at either end of the period, and nothing but a restart leaves that state.
void RepeatingTail::record(Decompressor& d, RepeatableDecoder& decoder, CoefBlock** blocks) {
  current_.save(decoder);
  CoefBlock* zeroed[max_blocks_per_mcu];
  CoefBlock* ones[max_blocks_per_mcu];
  for (int32_t b = 0; b < d.layout.mcu_total_blocks; ++b) {
    zeroed_[b] = CoefBlock{};
    for (int16_t& v : ones_[b].coef) v = 1;
    zeroed[b] = &zeroed_[b];
    ones[b] = &ones_[b];
  }
  decoder.decode_blocks(d, zeroed);
  decoder.restore_state(current_.head, current_.bins);
  decoder.decode_blocks(d, ones);

  uint32_t count = offsets_[index_];
  for (int32_t b = 0; b < d.layout.mcu_total_blocks; ++b) {
    for (int k = 0; k < 64; ++k) {
      const int16_t value = zeroed_[b].coef[k];
      if (value != ones_[b].coef[k]) continue;
      (*blocks[b])[k] = value;
      if (count == max_writes) {
        // Too much to record: the rest of the period is decoded as usual.
        phase_ = Phase::off;
      } else {
        writes_[count++] = {static_cast<uint8_t>(b), static_cast<uint8_t>(k), value};
      }
    }
  }
  if (phase_ == Phase::off) return;
  offsets_[++index_] = count;
  if (index_ == period_) {
    index_ = 0;
    phase_ = Phase::filling;
  }
}

// The writes of the MCU's place in the period, and their marks in the block's non-zero
// history as the decoder would leave them (the DC coefficient has no mark).
void RepeatingTail::fill(RepeatableDecoder& decoder, CoefBlock** blocks) {
  const Write* write = writes_ + offsets_[index_];
  const Write* const end = writes_ + offsets_[index_ + 1];
  uint64_t* const history = decoder.block_history();
  for (; write != end; ++write) {
    (*blocks[write->block])[write->position] = write->value;
    const int k = zigzag_position[write->position];
    if (history != nullptr && k != 0)
      *history = write->value != 0 ? *history | history_bit(k) : *history & ~history_bit(k);
  }
  if (++index_ == period_) index_ = 0;
}

}  // namespace plorvex
