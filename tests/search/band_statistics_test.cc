// The band gathering against a plain model of the progressive AC coder that codes one band
// at a time, block by block, as T.81 G.1.2.2 and G.1.2.3 describe it: the symbol counts and
// extra bits of every band must agree, for first and refinement scans at several shifts, with
// and without restart intervals, and with end-of-band runs longer than one EOBn can carry.

#include "codec/search/band_statistics.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <random>
#include <vector>

#include "codec/common/records.h"

namespace plorvex {
namespace {

struct Fixture {
  std::vector<CoefBlock> blocks;
  std::vector<const CoefBlock*> rows;
  ComponentBlocks component;
};

// Blocks whose coefficients thin out with frequency, with whole stretches of empty blocks, so
// that runs of every length up to a few hundred occur.
Fixture make_fixture(uint32_t across, uint32_t down, uint32_t restart_blocks, uint32_t seed, double density) {
  Fixture f;
  f.blocks.assign(size_t{across} * down, CoefBlock{});
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  for (size_t b = 0; b < f.blocks.size(); ++b) {
    if (unit(random) < 0.3) continue;  // an empty block
    for (int k = 1; k < 64; ++k) {
      if (unit(random) > density / (1 + k / 6.0)) continue;
      const int magnitude = 1 + static_cast<int>(unit(random) * unit(random) * (k < 6 ? 300 : 20));
      f.blocks[b][natural_order[k]] = static_cast<int16_t>(unit(random) < 0.5 ? -magnitude : magnitude);
    }
  }
  for (uint32_t y = 0; y < down; ++y) f.rows.push_back(&f.blocks[size_t{y} * across]);
  f.component = ComponentBlocks{f.rows.data(), across, down, restart_blocks};
  return f;
}

int bit_size(uint32_t v) { return static_cast<int>(std::bit_width(v)); }

// One band coded block by block; no limit on pending correction bits (the gathering has
// none either).
class PlainBandModel {
 public:
  PlainBandModel(int Ss, int Se, int Al, bool refinement)
      : Ss_(Ss), Se_(Se), Al_(Al), refinement_(refinement) {}

  void run(const ComponentBlocks& c) {
    uint64_t g = 0;
    for (uint32_t y = 0; y < c.blocks_down; ++y) {
      for (uint32_t x = 0; x < c.blocks_across; ++x, ++g) {
        if (c.restart_blocks != 0 && g != 0 && g % c.restart_blocks == 0) flush();
        block(c.rows[y][x]);
      }
    }
    flush();
  }

  std::vector<uint64_t> counts = std::vector<uint64_t>(256, 0);
  uint64_t extra_bits = 0;

 private:
  void symbol(int value, int extra) {
    ++counts[static_cast<size_t>(value)];
    extra_bits += static_cast<uint64_t>(extra);
  }
  void flush() {
    if (eob_run_ == 0) return;
    const int n = bit_size(eob_run_) - 1;
    symbol(n << 4, n);
    eob_run_ = 0;
  }
  void end_of_band() {
    if (++eob_run_ == 0x7FFF) flush();
  }
  void block(const CoefBlock& block) {
    uint32_t v[64];
    int last_new = 0;
    for (int k = Ss_; k <= Se_; ++k) {
      const int value = block[natural_order[k]];
      v[k] = static_cast<uint32_t>(value < 0 ? -value : value) >> Al_;
      if (refinement_ ? v[k] == 1 : v[k] != 0) last_new = k;
    }
    int run = 0;
    for (int k = Ss_; k <= Se_; ++k) {
      if (v[k] == 0) {
        ++run;
        continue;
      }
      if (refinement_ && v[k] > 1) {
        ++extra_bits;  // a correction bit
        continue;
      }
      flush();
      while (run > 15) {
        symbol(0xF0, 0);
        run -= 16;
      }
      const int size = refinement_ ? 1 : bit_size(v[k]);
      symbol(run << 4 | size, size);
      run = 0;
    }
    if (last_new < Se_) end_of_band();
  }

  const int Ss_, Se_, Al_;
  const bool refinement_;
  uint32_t eob_run_ = 0;
};

struct Case {
  const char* name;
  uint32_t across, down, restart_blocks;
  double density;
};

TEST(BandStatistics, EveryBandMatchesThePlainModel) {
  const Case cases[] = {
      {"sparse, no restarts", 23, 17, 0, 0.6},
      {"dense, restart every 7 blocks", 19, 11, 7, 2.5},
      {"restart every block", 9, 5, 1, 1.0},
  };
  for (const Case& test : cases) {
    const Fixture f = make_fixture(test.across, test.down, test.restart_blocks, 7, test.density);
    for (const bool refinement : {false, true}) {
      for (int Al = 0; Al <= 2; ++Al) {
        for (int Ss = 1; Ss <= 63; Ss += 3) {
          for (int Se = Ss; Se <= 63; Se += (Se < 12 ? 1 : 5)) {
            SCOPED_TRACE(::testing::Message() << test.name << ", band " << Ss << ".." << Se << " Al " << Al
                                              << (refinement ? " refinement" : " first"));
            PlainBandModel model(Ss, Se, Al, refinement);
            model.run(f.component);
            BandSymbolCounts counts;
            uint64_t extra_bits = 0;
            gather_band_counts(f.component, Al, refinement, Ss, Se, counts, extra_bits);
            ASSERT_EQ(counts, model.counts);
            ASSERT_EQ(extra_bits, model.extra_bits);
          }
        }
      }
    }
  }
}

// 40000 blocks, nearly all empty: runs of more than 0x7FFF blocks are coded as several EOBn.
TEST(BandStatistics, LongRunsSplitAsTheCoderSplitsThem) {
  Fixture f = make_fixture(250, 160, 0, 3, 0.0);
  for (CoefBlock& block : f.blocks) block = CoefBlock{};
  f.blocks[5][natural_order[3]] = 4;
  f.blocks[39000][natural_order[1]] = -9;
  for (const auto& [Ss, Se] : {std::pair{1, 63}, std::pair{2, 5}, std::pair{4, 63}}) {
    PlainBandModel model(Ss, Se, 0, false);
    model.run(f.component);
    BandSymbolCounts counts;
    uint64_t extra_bits = 0;
    gather_band_counts(f.component, 0, false, Ss, Se, counts, extra_bits);
    EXPECT_EQ(counts, model.counts) << Ss << ".." << Se;
    EXPECT_EQ(extra_bits, model.extra_bits) << Ss << ".." << Se;
  }
}

}  // namespace
}  // namespace plorvex
