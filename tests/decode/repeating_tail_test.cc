// The filling of a scan's repeating tail, with a model decoder whose states run into a cycle:
// the blocks and the non-zero histories must be exactly those that decoding every MCU
// gives, while only about two periods are decoded.

#include "codec/decode/repeating_tail.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/decode/nonzero_history.h"
#include "decode/decoder_fixture.h"

namespace plorvex::test {
namespace {

// States 0, 1, ... lead_in - 1 once, then lead_in .. lead_in + period - 1 over and over.
// Each MCU writes a value that depends on the state (0 and 1 among them, the values an
// unwritten position of the record's two blocks holds) to one or two positions of its
// blocks, and keeps a one-block MCU's non-zero history as the arithmetic decoder does.
class CyclingDecoder final : public RepeatableDecoder {
 public:
  CyclingDecoder(int lead_in, int period, bool cycle_in_bins)
      : lead_in_(lead_in), period_(period), cycle_in_bins_(cycle_in_bins) {}

  // With cycle_in_bins the head is always the same, so the bins alone tell states apart.
  size_t save_head(uint8_t* out) override {
    const int head = cycle_in_bins_ ? 0 : state_;
    std::memcpy(out, &head, sizeof head);
    return sizeof head;
  }
  size_t save_bins(uint8_t* out) override {
    std::memcpy(out, &state_, sizeof state_);
    return sizeof state_;
  }
  void restore_state(const uint8_t* /*head*/, const uint8_t* bins) override {
    std::memcpy(&state_, bins, sizeof state_);
  }
  void decode_blocks(Decompressor& d, CoefBlock** blocks) override {
    ++decoded;
    for (int32_t b = 0; b < d.layout.mcu_total_blocks; ++b) {
      write(*blocks[b], b, (state_ * 7 + b) % 64, static_cast<int16_t>(state_ % 5 - 1));
      if (state_ % 3 == 0) write(*blocks[b], b, 63, static_cast<int16_t>(state_));
    }
    state_ = state_ + 1 < lead_in_ + period_ ? state_ + 1 : lead_in_;
  }
  uint64_t* block_history() override { return history; }

  int decoded = 0;
  uint64_t* history = nullptr;  // of the MCU's block, when it has one block

 private:
  void write(CoefBlock& block, int b, int position, int16_t value) {
    block[position] = value;
    int k = 0;
    while (natural_order[k] != position) ++k;
    if (history != nullptr && b == 0 && k != 0) {
      *history = value != 0 ? *history | history_bit(k) : *history & ~history_bit(k);
    }
  }

  int lead_in_;
  int period_;
  bool cycle_in_bins_;
  int state_ = 0;
};

struct Outcome {
  std::vector<CoefBlock> blocks;
  std::vector<uint64_t> histories;  // one a block, for one-block MCUs
};

// What earlier scans left: 9 everywhere, and histories that do not match it.
Outcome run(Decompressor& d, int mcus, CyclingDecoder& decoder, bool fill) {
  RepeatingTail tail;
  tail.reset(fill);
  Outcome out;
  out.blocks.resize(static_cast<size_t>(mcus * d.layout.mcu_total_blocks));
  out.histories.assign(static_cast<size_t>(mcus), 0x5555555555555555u);
  for (CoefBlock& block : out.blocks) {
    for (int16_t& v : block.coef) v = 9;
  }
  for (int m = 0; m < mcus; ++m) {
    CoefBlock* mcu[max_blocks_per_mcu];
    for (int32_t b = 0; b < d.layout.mcu_total_blocks; ++b) {
      mcu[b] = &out.blocks[static_cast<size_t>(m * d.layout.mcu_total_blocks + b)];
    }
    decoder.history = d.layout.mcu_total_blocks == 1 ? &out.histories[static_cast<size_t>(m)] : nullptr;
    tail.decode_mcu(d, decoder, mcu);
  }
  return out;
}

void expect_same(const Outcome& expected, const Outcome& actual) {
  ASSERT_EQ(expected.blocks.size(), actual.blocks.size());
  for (size_t i = 0; i < expected.blocks.size(); ++i) {
    ASSERT_EQ(std::memcmp(&expected.blocks[i], &actual.blocks[i], sizeof(CoefBlock)), 0) << "block " << i;
  }
  EXPECT_TRUE(expected.histories == actual.histories);
}

TEST(RepeatingTail, FillsExactlyWhatDecodingGivesAfterAboutTwoPeriods) {
  struct Case {
    int lead_in;
    int period;
    int blocks_per_mcu;
    bool cycle_in_bins;
  };
  for (const Case& c :
       {Case{0, 1, 1, false}, Case{5, 7, 1, false}, Case{300, 1000, 3, false}, Case{17, 64, 10, true}}) {
    SCOPED_TRACE(::testing::Message() << "lead-in " << c.lead_in << ", period " << c.period);
    DecoderFixture f;
    f.d.layout.mcu_total_blocks = c.blocks_per_mcu;
    constexpr int mcus = 20000;
    CyclingDecoder every(c.lead_in, c.period, c.cycle_in_bins);
    CyclingDecoder filled(c.lead_in, c.period, c.cycle_in_bins);
    const Outcome expected = run(f.d, mcus, every, false);
    const Outcome actual = run(f.d, mcus, filled, true);
    ASSERT_EQ(every.decoded, mcus);
    expect_same(expected, actual);
    // Brent's method finds a period of at most period x stride MCUs within lead_in + 2 such
    // periods (rounded up to powers of two); one more is decoded twice for the record.
    constexpr int stride = RepeatingTail::watch_stride;
    const int found = c.period * stride;
    EXPECT_LE(filled.decoded, 4 * (c.lead_in + found) + 2 * found + 2 * stride);
  }
}

// A period longer than the search looks for, and one whose record would hold too many
// values: decoded as usual (the second after part of its record), with the same blocks.
TEST(RepeatingTail, PeriodsBeyondTheLimitsAreDecodedAsUsual) {
  struct Case {
    int period;
    int blocks_per_mcu;
  };
  // An odd period repeats in the compared MCUs only after as many of them as it is long.
  constexpr int beyond = static_cast<int>(RepeatingTail::max_period / RepeatingTail::watch_stride) + 1;
  for (const Case& c : {Case{beyond, 1}, Case{30000, 10}}) {
    SCOPED_TRACE(::testing::Message() << "period " << c.period);
    DecoderFixture f;
    f.d.layout.mcu_total_blocks = c.blocks_per_mcu;
    const int mcus = 3 * c.period;
    CyclingDecoder every(0, c.period, false);
    CyclingDecoder filled(0, c.period, false);
    const Outcome expected = run(f.d, mcus, every, false);
    const Outcome actual = run(f.d, mcus, filled, true);
    EXPECT_GE(filled.decoded, mcus);
    expect_same(expected, actual);
  }
}

}  // namespace
}  // namespace plorvex::test
