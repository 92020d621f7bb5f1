// Property: random coefficients written through the whole compressor with random valid
// progressive scripts read back unchanged with our decompressor. The values reach the
// largest categories the scans allow (DC differences of category 11, AC magnitudes up to
// 1023 after the point transform), and the scripts vary spectral splits, successive
// approximation depths, interleaving of the DC scans and restart intervals.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "codec/common/codec_common.h"
#include "codec/common/error_manager.h"
#include "codec/encode/compression_params.h"
#include "codec/encode/compressor.h"
#include "codec/encode/destination.h"
#include "support/coefficient_reader.h"

namespace plorvex {
namespace {

using Rng = std::mt19937;

// Both bounds are inclusive and low must not exceed high, so a caller that passes a computed
// bound, such as Se - 1, has to rule out an empty range first.
int uniform(Rng& rng, int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng); }
bool chance(Rng& rng, double p) { return std::bernoulli_distribution(p)(rng); }

struct Sampling {
  int h;
  int v;
};

// What one trial writes: the frame, the script, and for every component and coefficient the
// Al of the first scan that codes it (which bounds the values that scan can carry).
struct Trial {
  uint32_t width = 0;
  uint32_t height = 0;
  ColorSpace space = ColorSpace::grayscale;
  std::vector<Sampling> sampling;
  uint32_t restart_mcus = 0;
  // compress hands the compressor a pointer into this vector, so it must stay alive and unchanged
  // until finish_compress has returned.
  std::vector<ScanInfo> script;
  // fill_block takes its value limits from here and not from script, so the two must agree; entry
  // 0 is the DC coefficient.
  std::vector<std::array<int, 64>> first_al;  // per component, natural order
};

ScanInfo scan_of(std::vector<int> components, int Ss, int Se, int Ah, int Al) {
  ScanInfo s{};
  s.component_count = static_cast<int32_t>(components.size());
  for (size_t i = 0; i < components.size(); ++i) s.component_indexes[i] = components[i];
  s.Ss = Ss;
  s.Se = Se;
  s.Ah = Ah;
  s.Al = Al;
  return s;
}

// Successive-approximation refinements of one band, each optionally split in two.
void add_refinements(Rng& rng, int component, int Ss, int Se, int al, std::vector<ScanInfo>& chain) {
  // Each round lowers the point transform by one bit, so al 3 appends scans with Ah/Al 3/2, 2/1
  // and 1/0, and al 0 appends nothing.
  for (int Ah = al; Ah > 0; --Ah) {
    if (Se > Ss && chance(rng, 0.3)) {
      // The cut stops at Se - 1 so that the second half keeps at least one coefficient. Both
      // halves go into the same chain, so the next bit level cannot start before this one covers
      // the whole band.
      const int cut = uniform(rng, Ss, Se - 1);
      chain.push_back(scan_of({component}, Ss, cut, Ah, Ah - 1));
      chain.push_back(scan_of({component}, cut + 1, Se, Ah, Ah - 1));
    } else {
      chain.push_back(scan_of({component}, Ss, Se, Ah, Ah - 1));
    }
  }
}

Trial random_trial(Rng& rng) {
  Trial t;
  const int shape = uniform(rng, 0, 2);
  if (shape == 0) {
    t.space = ColorSpace::grayscale;
    t.sampling = {{1, 1}};
  } else if (shape == 1) {
    t.space = ColorSpace::ycbcr;
    const Sampling luma[] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
    t.sampling = {luma[uniform(rng, 0, 3)], {1, 1}, {1, 1}};
  } else {
    t.space = ColorSpace::cmyk;
    t.sampling = {{uniform(rng, 1, 2), 1}, {1, 1}, {1, 1}, {1, uniform(rng, 1, 2)}};
  }
  t.width = static_cast<uint32_t>(uniform(rng, 1, 90));
  t.height = static_cast<uint32_t>(uniform(rng, 1, 90));
  t.restart_mcus = chance(rng, 0.3) ? static_cast<uint32_t>(uniform(rng, 1, 5)) : 0;
  const int n = static_cast<int>(t.sampling.size());
  t.first_al.assign(n, {});

  // DC first scans come before everything else; the rest is a random merge of per-band chains.
  std::vector<std::vector<ScanInfo>> chains;
  const bool interleave_dc = n > 1 && chance(rng, 0.6);
  if (interleave_dc) {
    const int al = uniform(rng, 0, 3);
    std::vector<int> all;
    for (int i = 0; i < n; ++i) {
      all.push_back(i);
      t.first_al[i][0] = al;
    }
    t.script.push_back(scan_of(all, 0, 0, 0, al));
    std::vector<ScanInfo> chain;
    for (int Ah = al; Ah > 0; --Ah) {
      if (chance(rng, 0.5)) {
        chain.push_back(scan_of(all, 0, 0, Ah, Ah - 1));
      } else {
        for (int i = 0; i < n; ++i) chain.push_back(scan_of({i}, 0, 0, Ah, Ah - 1));
      }
    }
    chains.push_back(chain);
  } else {
    for (int i = 0; i < n; ++i) {
      const int al = uniform(rng, 0, 3);
      t.first_al[i][0] = al;
      t.script.push_back(scan_of({i}, 0, 0, 0, al));
      std::vector<ScanInfo> chain;
      for (int Ah = al; Ah > 0; --Ah) chain.push_back(scan_of({i}, 0, 0, Ah, Ah - 1));
      chains.push_back(chain);
    }
  }
  for (int i = 0; i < n; ++i) {
    // Split 1..63 into up to four bands.
    std::vector<int> cuts = {0, 63};
    const int bands = uniform(rng, 1, 4);
    while (static_cast<int>(cuts.size()) < bands + 1) {
      const int cut = uniform(rng, 1, 62);
      if (std::find(cuts.begin(), cuts.end(), cut) == cuts.end()) cuts.push_back(cut);
    }
    std::sort(cuts.begin(), cuts.end());
    for (size_t b = 0; b + 1 < cuts.size(); ++b) {
      const int Ss = cuts[b] + 1;
      const int Se = cuts[b + 1];
      const int al = uniform(rng, 0, 4);
      for (int k = Ss; k <= Se; ++k) t.first_al[i][natural_order[k]] = al;
      std::vector<ScanInfo> chain = {scan_of({i}, Ss, Se, 0, al)};
      add_refinements(rng, i, Ss, Se, al, chain);
      chains.push_back(chain);
    }
  }
  std::vector<size_t> next(chains.size(), 0);
  for (;;) {
    std::vector<size_t> open;
    for (size_t ch = 0; ch < chains.size(); ++ch) {
      if (next[ch] < chains[ch].size()) open.push_back(ch);
    }
    if (open.empty()) break;
    const size_t ch = open[uniform(rng, 0, static_cast<int>(open.size()) - 1)];
    t.script.push_back(chains[ch][next[ch]++]);
  }
  return t;
}

// The largest magnitude whose point transform by al is still at most limit.
int largest_value(int limit, int al) { return std::min(32767, ((limit + 1) << al) - 1); }

// Coefficients of one block. DC values stay within -1024 .. 1023 after the point transform,
// so neighbouring differences reach category 11 but not 12.
void fill_block(Rng& rng, int profile, const std::array<int, 64>& first_al, CoefBlock& block) {
  // With al 1 the limits are 2047 and -2048, which shift to 1023 and -1024. The low end reaches
  // one further because DC values are shifted arithmetically, whereas AC values are shifted by
  // magnitude. The widest difference is 2047, still category 11.
  const int dc_high = largest_value(1023, first_al[0]);
  const int dc_low = std::max(-32768, -(1024 << first_al[0]));
  block.coef[0] = static_cast<int16_t>(chance(rng, 0.3) ? (chance(rng, 0.5) ? dc_high : dc_low)
                                                        : uniform(rng, dc_low, dc_high));
  for (int i = 1; i < 64; ++i) {
    const int high = largest_value(1023, first_al[i]);
    int v = 0;
    switch (profile) {
      case 0:  // all zero: long end-of-band runs
        break;
      case 1:  // sparse, small
        // Many of these are still zero after the first scan: with al 2 the range is 1..12, and 1
        // to 3 become non-zero only in a refinement.
        if (chance(rng, 0.1)) v = uniform(rng, 1, 3 << first_al[i]);
        break;
      case 2:  // dense, already non-zero in every refinement: correction bits only
        // The lower bound leaves a magnitude of at least 2 after the first scan's shift; with al 1
        // the values start at 4.
        v = uniform(rng, 2 << first_al[i], high);
        break;
      default:  // mixed, with extremes
        if (chance(rng, 0.4)) v = chance(rng, 0.2) ? high : uniform(rng, 1, high);
        break;
    }
    block.coef[i] = static_cast<int16_t>(chance(rng, 0.5) ? -v : v);
  }
}

// holder.error_manager points at the errors member of the same object, so an Arrays must not be
// copied or moved; make_arrays fills one in place.
struct Arrays {
  ErrorManager errors;
  CodecCommon holder;  // owns the arrays, as the decompressor does in the tool
  std::vector<VirtualBlockArray*> arrays;
  // Counts of real blocks without the padding to whole MCUs; the arrays themselves can be larger.
  std::vector<uint32_t> blocks_across;
  std::vector<uint32_t> blocks_down;

  Arrays() {
    init_error_manager(&errors);
    holder.error_manager = &errors;
    init_memory_manager(holder);
  }
  ~Arrays() { destroy_codec(holder); }
};

uint32_t ceil_div(uint32_t a, uint32_t b) { return (a + b - 1) / b; }

// Requests every array before realizing them together, and only then accesses the rows to fill
// them.
void make_arrays(const Trial& t, Rng& rng, int profile, Arrays& a) {
  int h_max = 1;
  int v_max = 1;
  for (const Sampling& s : t.sampling) {
    h_max = std::max(h_max, s.h);
    v_max = std::max(v_max, s.v);
  }
  for (const Sampling& s : t.sampling) {
    // The component's size in samples is rounded up first, then its size in blocks. For width 17
    // and h 1 of 2 that is 9 samples and 2 blocks.
    const uint32_t across = ceil_div(ceil_div(t.width * s.h, h_max), 8);
    const uint32_t down = ceil_div(ceil_div(t.height * s.v, v_max), 8);
    a.blocks_across.push_back(across);
    a.blocks_down.push_back(down);
    const uint32_t rows = ceil_div(down, s.v) * s.v;  // whole iMCU rows
    a.arrays.push_back(a.holder.memory_manager->request_virt_block_array(
        a.holder, pool_image, true, ceil_div(across, s.h) * s.h, rows, rows));
  }
  a.holder.memory_manager->realize_virt_arrays(a.holder);
  for (size_t i = 0; i < t.sampling.size(); ++i) {
    CoefBlockArray rows = a.holder.memory_manager->access_virt_block_array(a.holder, a.arrays[i], 0,
                                                                           a.arrays[i]->rows_in_array, true);
    // Only real blocks are filled, and reads_back compares the same ones; padding blocks take no
    // part in the test.
    for (uint32_t y = 0; y < a.blocks_down[i]; ++y) {
      for (uint32_t x = 0; x < a.blocks_across[i]; ++x) {
        // Profile 3 turns about a third of its blocks to zero AC, so that end-of-band runs start
        // and stop between busy blocks.
        const int block_profile = profile == 3 && chance(rng, 0.3) ? 0 : profile;
        fill_block(rng, block_profile, t.first_al[i], rows[y][x]);
      }
    }
  }
}

// Writes the arrays with the trial's script into memory; the file's bytes.
std::vector<uint8_t> compress(const Trial& t, Arrays& a, size_t record_limit = default_symbol_record_limit) {
  ErrorManager errors;
  init_error_manager(&errors);
  Compressor c;
  c.error_manager = &errors;
  create_compressor(c);
  c.width = t.width;
  c.height = t.height;
  c.input_component_count = static_cast<int32_t>(t.sampling.size());
  c.input_color_space = t.space;
  set_defaults(c);
  set_colorspace(c, t.space);
  for (size_t i = 0; i < t.sampling.size(); ++i) {
    c.components[i].h_sampling = t.sampling[i].h;
    c.components[i].v_sampling = t.sampling[i].v;
  }
  c.scan_script = t.script.data();
  c.scan_count = static_cast<int32_t>(t.script.size());
  c.params.optimize_huffman = true;
  c.params.scan_optimization = false;
  c.params.restart_mcus = t.restart_mcus;
  c.params.symbol_record_limit = record_limit;

  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  use_memory_destination(c, &buffer, &size);
  write_coefficients(c, a.arrays.data());
  finish_compress(c);
  std::vector<uint8_t> bytes(buffer, buffer + size);
  std::free(buffer);
  destroy_codec(c);
  return bytes;
}

// Gives enough to identify a failing trial, for example "40x30 profile 1 restart 0 sampling 1x1;
// script: [0 0-0 0/0] [0 1-63 0/0]", where a scan reads as components, band and Ah/Al.
std::string describe(const Trial& t, int profile) {
  std::string text = std::to_string(t.width) + "x" + std::to_string(t.height) + " profile " +
                     std::to_string(profile) + " restart " + std::to_string(t.restart_mcus) + " sampling";
  for (const Sampling& s : t.sampling) text += " " + std::to_string(s.h) + "x" + std::to_string(s.v);
  text += "; script:";
  for (const ScanInfo& s : t.script) {
    text += " [";
    for (int i = 0; i < s.component_count; ++i) text += std::to_string(s.component_indexes[i]);
    text += " " + std::to_string(s.Ss) + "-" + std::to_string(s.Se) + " " + std::to_string(s.Ah) + "/" +
            std::to_string(s.Al) + "]";
  }
  return text;
}

::testing::AssertionResult reads_back(const Trial& t, int profile, Rng& rng) {
  Arrays a;
  make_arrays(t, rng, profile, a);
  const std::vector<uint8_t> bytes = compress(t, a);
  const test::ReadResult read = test::read_coefficient_image(bytes);
  if (!read.ok) return ::testing::AssertionFailure() << "read failed: " << read.error_text;
  if (!read.image.progressive) return ::testing::AssertionFailure() << "not progressive";
  // A reader can warn and carry on over damaged data, so a warning fails the trial even if the
  // coefficients would match.
  if (read.image.warnings != 0) return ::testing::AssertionFailure() << read.image.warnings << " warnings";
  if (read.image.components.size() != t.sampling.size()) {
    return ::testing::AssertionFailure() << read.image.components.size() << " components";
  }
  for (size_t i = 0; i < t.sampling.size(); ++i) {
    const test::ComponentCoefficients& got = read.image.components[i];
    // Must come before the comparison, which uses the reader's block counts to index both sides.
    if (got.blocks_across != a.blocks_across[i] || got.blocks_down != a.blocks_down[i]) {
      return ::testing::AssertionFailure()
             << "component " << i << " has " << got.blocks_across << "x" << got.blocks_down << " blocks";
    }
    CoefBlockArray rows = a.holder.memory_manager->access_virt_block_array(a.holder, a.arrays[i], 0,
                                                                           a.arrays[i]->rows_in_array, false);
    for (uint32_t y = 0; y < got.blocks_down; ++y) {
      for (uint32_t x = 0; x < got.blocks_across; ++x) {
        const std::array<int16_t, 64>& block = got.blocks[size_t{y} * got.blocks_across + x];
        for (int k = 0; k < 64; ++k) {
          if (block[k] != rows[y][x].coef[k]) {
            return ::testing::AssertionFailure()
                   << "component " << i << " block (" << x << ", " << y << ") coefficient " << k << ": wrote "
                   << rows[y][x].coef[k] << ", read " << block[k];
          }
        }
      }
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(ProgressiveRoundTrip, RandomCoefficientsAndScriptsReadBackUnchanged) {
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    // The script and then the coefficients are drawn from this one generator, so the seed alone
    // reproduces a trial. The 120 seeds give each of the four profiles 30 trials.
    Rng rng(seed);
    const Trial t = random_trial(rng);
    const int profile = static_cast<int>(seed % 4);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + describe(t, profile));
    EXPECT_TRUE(reads_back(t, profile, rng));
  }
}

// 32,768 all-zero blocks: an EOB14 run at the limit, then a run of one; and dense blocks of
// old coefficients, whose correction bits cross the 937-bit threshold again and again.
TEST(ProgressiveRoundTrip, LongRunsAndHeldCorrectionBitsReadBackUnchanged) {
  struct Case {
    uint32_t width;
    uint32_t height;
    int profile;
  };
  // 2048x1024 gives 256 * 128 = 32,768 blocks, one more than a run can hold. 256x64 gives 256
  // blocks of 63 correction bits: 14 hold 882 and the 15th makes 945, so the limit is passed 17
  // times.
  for (const Case& k : {Case{2048, 1024, 0}, Case{256, 64, 2}}) {
    // An interval of 20000 cuts the zero run into 20,000 and 12,768 blocks, both below the limit;
    // the 256 dense blocks never reach it.
    for (uint32_t restart : {0u, 20000u}) {
      Trial t;
      t.width = k.width;
      t.height = k.height;
      t.sampling = {{1, 1}};
      t.restart_mcus = restart;
      t.first_al.assign(1, {});
      // Matches the Al 1 of the first AC scan in the script below; entry 0 stays 0 for the DC
      // scan.
      for (int i = 1; i < 64; ++i) t.first_al[0][i] = 1;
      t.script = {scan_of({0}, 0, 0, 0, 0), scan_of({0}, 1, 63, 0, 1), scan_of({0}, 1, 63, 1, 0)};
      Rng rng(7);
      SCOPED_TRACE(describe(t, k.profile));
      EXPECT_TRUE(reads_back(t, k.profile, rng));
    }
  }
}

// The output pass writes what the statistics pass recorded, whole or cut back to the start of
// the iMCU row where the record ran out of room, after which it codes the blocks again: with
// every record limit the file is the one two passes over the blocks write (limit 0).
TEST(ProgressiveRoundTrip, RecordedSymbolsWriteWhatTwoPassesWrite) {
  struct Case {
    const char* name;
    std::vector<ScanInfo> script;  // after an interleaved DC first scan at Al 1
    uint32_t restart_mcus;
  };
  const std::vector<Case> cases = {
      {"AC first", {scan_of({0}, 1, 63, 0, 0), scan_of({1}, 1, 63, 0, 0), scan_of({2}, 1, 63, 0, 0)}, 0},
      {"AC first, restart every 3", {scan_of({0}, 1, 5, 0, 0), scan_of({0}, 6, 63, 0, 0)}, 3},
      {"AC refinement", {scan_of({0}, 1, 63, 0, 2), scan_of({0}, 1, 63, 2, 1), scan_of({0}, 1, 63, 1, 0)}, 0},
      {"AC refinement, restart every MCU", {scan_of({1}, 1, 63, 0, 1), scan_of({1}, 1, 63, 1, 0)}, 1},
      {"DC refinement, interleaved", {scan_of({0, 1, 2}, 0, 0, 1, 0)}, 0},
      {"DC first per component, restart every 7", {}, 7},
  };
  for (const Case& k : cases) {
    for (int profile = 1; profile <= 3; ++profile) {
      Trial t;
      t.width = 150;
      t.height = 90;
      t.space = ColorSpace::ycbcr;
      t.sampling = {{2, 2}, {1, 1}, {1, 1}};
      t.restart_mcus = k.restart_mcus;
      t.first_al.assign(3, {});
      if (k.script.empty()) {
        for (int i = 0; i < 3; ++i) t.script.push_back(scan_of({i}, 0, 0, 0, 0));
      } else {
        t.script = {scan_of({0, 1, 2}, 0, 0, 0, 1)};
        t.script.insert(t.script.end(), k.script.begin(), k.script.end());
      }
      Rng rng(static_cast<uint32_t>(profile));
      Arrays a;
      make_arrays(t, rng, profile, a);
      const std::vector<uint8_t> two_passes = compress(t, a, 0);
      for (size_t limit : {size_t{40}, size_t{300}, size_t{3000}, default_symbol_record_limit}) {
        SCOPED_TRACE(std::string(k.name) + ", profile " + std::to_string(profile) + ", record limit " +
                     std::to_string(limit));
        EXPECT_EQ(compress(t, a, limit), two_passes);
      }
    }
  }
  // Random scripts of every scan kind.
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    Rng rng(seed);
    const Trial t = random_trial(rng);
    const int profile = static_cast<int>(seed % 4);
    SCOPED_TRACE("seed " + std::to_string(seed) + ": " + describe(t, profile));
    Arrays a;
    make_arrays(t, rng, profile, a);
    const std::vector<uint8_t> two_passes = compress(t, a, 0);
    EXPECT_EQ(compress(t, a, 200), two_passes);
    EXPECT_EQ(compress(t, a), two_passes);
  }
}

}  // namespace
}  // namespace plorvex
