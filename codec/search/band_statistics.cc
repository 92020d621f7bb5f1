// One pass over a component's blocks gathers the symbol counts of the scans of all bands
// Ss..Se for a range of Ss. For one block the symbols of the scan of band Ss..Se are:
//
// - the code of each non-zero coefficient (in a refinement scan: each coefficient that
//   becomes non-zero) at a position up to Se, preceded by its zero run. The run of the first
//   one in the band depends on Ss; every later one's run is fixed by the block alone, so it
//   counts for every Ss up to the position before it and every Se from its own position:
//   one count in a table summed over Ss downwards and over Se upwards;
// - an end of band unless the coefficient at Se is coded, which adds to the end-of-band run.
//   A run ends at the next block with a coded coefficient in the band, at a restart marker
//   and at the end of the scan, and is then coded as EOBn symbols.
//
// For a fixed Ss the block that last ended a run is the same for a whole range of Se and
// never decreases with Se, so the Se for which a block ends runs form a stack of segments,
// each with the block that started its current run; a block with its first coded
// coefficient at F ends the runs of the segments above F and starts one new segment. The
// codes of the ended runs go into a table summed over Se, as a range and a correction at
// each position where that block's coefficient was coded (its run is one shorter there).
// The work per block is thus its coded coefficients and the segments it ends, not the
// number of bands.

#include "codec/search/band_statistics.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <memory>
#include <new>

#include "codec/common/band_preparation.h"
#include "codec/common/bit_count.h"
#include "codec/encode/progressive_prepare.h"
#include "codec/search/optimal_code_lengths.h"

namespace plorvex {

namespace {

// Symbols of the AC alphabet by run (0..15) and size (0..10): run * 11 + size.
constexpr int sizes_per_run = 11;
constexpr int alphabet = 16 * sizes_per_run;
constexpr int zero_run_index = 15 * sizes_per_run;  // ZRL, sixteen zeros
constexpr int max_size = 10;
constexpr uint32_t max_eob_run = 0x7FFF;
constexpr int longest_eob_category = 14;
constexpr int eob_categories = longest_eob_category + 1;
constexpr int se_slots = 65;  // Se 0 .. 63 and one past it for the ends of ranges
// The codes of coefficients whose run the table's indexes fix (first scans: the distance from
// Ss or from the coefficient before) are kept by size, and those of refinement scans (size 1)
// by run % 16, with the ZRL count after them: 17 entries, not the whole alphabet.
constexpr int code_slots = 17;
constexpr int zero_run_slot = 16;
constexpr uint64_t all_coded = ~uint64_t{0};
// A single-component scan header: marker, length, Ns, Cs and Td/Ta, Ss, Se, Ah/Al.
constexpr uint64_t scan_header_bytes = 10;
constexpr uint64_t table_segment_bytes = 4;  // DHT marker and length
constexpr uint64_t restart_marker_bytes = 2;

int symbol_value(int index) { return (index / sizes_per_run) << 4 | (index % sizes_per_run); }

// Extra bits after a symbol: the value's bits, a sign bit in refinement scans (size 1), or
// the run length bits of EOBn.
int extra_bits_of(int index) {
  const int run = index / sizes_per_run;
  const int size = index % sizes_per_run;
  return size != 0 ? size : (run < 15 ? run : 0);
}

uint64_t load_mask(const uint32_t (&words)[2]) { return uint64_t{words[1]} << 32 | words[0]; }

int bit_size(uint32_t v) { return std::min(max_size, static_cast<int>(std::bit_width(v))); }

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The gathering's tables, from calloc: most of a large table stays untouched for a small
// frame, and fresh zeroed pages cost nothing until they are used.
template <typename T>
struct Table {
  std::unique_ptr<T[], FreeDeleter> data;
  T& operator[](size_t i) { return data[i]; }
  const T& operator[](size_t i) const { return data[i]; }
};

template <typename T>
Table<T> zeroed_table(size_t count) {
  T* p = static_cast<T*>(std::calloc(count, sizeof(T)));
  if (p == nullptr) throw std::bad_alloc();
  return Table<T>{std::unique_ptr<T[], FreeDeleter>(p)};
}

struct Segment {
  int32_t start;      // first Se of the segment; it ends where the one above starts, or at 63
  int64_t run_start;  // the block that last ended its runs (-1: none yet in the interval)
  uint64_t coded;     // bit k: that block's coefficient k was coded; all bits: no block yet
};

class BandGatherer {
 public:
  BandGatherer(const ComponentBlocks& blocks, int32_t Al, bool refinement, int first_ss, int last_ss)
      : blocks_(blocks), Al_(Al), refinement_(refinement), first_ss_(first_ss), last_ss_(last_ss) {
    const size_t rows = static_cast<size_t>(last_ss - first_ss + 1);
    by_se_ = zeroed_table<uint32_t>(rows * se_slots * code_slots);
    eob_runs_ = zeroed_table<uint32_t>(rows * se_slots * eob_categories);
    eob0_fixed_ = zeroed_table<int32_t>(rows * se_slots);
    fixed_ = zeroed_table<uint32_t>(rows * se_slots * code_slots);
    fixed_above_ = zeroed_table<uint32_t>(se_slots * alphabet);
    stacks_.resize(rows);
    for (int Ss = first_ss; Ss <= last_ss; ++Ss) reset(Ss, -1);
  }

  void gather() {
    const uint64_t total = uint64_t{blocks_.blocks_across} * blocks_.blocks_down;
    uint64_t g = 0;
    for (uint32_t y = 0; y < blocks_.blocks_down; ++y) {
      const CoefBlock* row = blocks_.rows[y];
      for (uint32_t x = 0; x < blocks_.blocks_across; ++x, ++g) {
        if (blocks_.restart_blocks != 0 && g != 0 && g % blocks_.restart_blocks == 0) {
          end_interval();
          for (int Ss = first_ss_; Ss <= last_ss_; ++Ss) {
            end_runs(Ss, static_cast<int64_t>(g));
            reset(Ss, static_cast<int64_t>(g) - 1);
          }
        }
        add_block(row[x], static_cast<int64_t>(g));
      }
    }
    end_interval();
    for (int Ss = first_ss_; Ss <= last_ss_; ++Ss) end_runs(Ss, static_cast<int64_t>(total));
  }

  void end_interval() {
    if (previous_coded_ != 0) adjacent_block_ends(previous_coded_, all_coded);
    previous_coded_ = 0;
  }

  // Calls band(Ss, Se, counts, correction_bits) for every band in range, counts indexed by
  // the alphabet.
  template <typename Band>
  void for_each_band(Band band) {
    std::vector<uint32_t> fixed_sum(&fixed_above_[0], &fixed_above_[0] + se_slots * alphabet);
    int32_t eob0_sum[se_slots] = {};
    uint32_t counts[alphabet];
    for (int Ss = last_ss_; Ss >= first_ss_; --Ss) {
      for (int p = Ss + 1; p <= last_ac; ++p) {
        add_codes(&fixed_[row_offset(Ss, p)], p - Ss - 1, &fixed_sum[static_cast<size_t>(p) * alphabet]);
      }
      const int32_t* eob0_row = &eob0_fixed_[static_cast<size_t>(Ss - first_ss_) * se_slots];
      for (int i = 0; i < se_slots; ++i) eob0_sum[i] += eob0_row[i];
      std::fill(std::begin(counts), std::end(counts), 0);
      uint64_t corrections = 0;
      for (int Se = Ss; Se <= last_ac; ++Se) {
        add_codes(&by_se_[row_offset(Ss, Se)], Se - Ss, counts);
        const uint32_t* add_fixed = &fixed_sum[static_cast<size_t>(Se) * alphabet];
        for (int i = 0; i < alphabet; ++i) counts[i] += add_fixed[i];
        const uint32_t* runs = &eob_runs_[eob_offset(Ss, Se)];
        for (int n = 0; n < eob_categories; ++n) counts[n * sizes_per_run] += runs[n];
        counts[0] += static_cast<uint32_t>(eob0_sum[Se]);
        corrections += correction_counts_[Se];
        band(Ss, Se, counts, corrections);
      }
    }
  }

 private:
  size_t row_offset(int Ss, int Se) const {
    return (static_cast<size_t>(Ss - first_ss_) * se_slots + static_cast<size_t>(Se)) * code_slots;
  }

  size_t eob_offset(int Ss, int Se) const {
    return (static_cast<size_t>(Ss - first_ss_) * se_slots + static_cast<size_t>(Se)) * eob_categories;
  }

  void reset(int Ss, int64_t run_start) {
    std::vector<Segment>& stack = stacks_[static_cast<size_t>(Ss - first_ss_)];
    stack.clear();
    stack.push_back(Segment{Ss, run_start, all_coded});
  }

  // Codes of a coefficient after `run` zeros: a ZRL per sixteen, then run % 16 and size,
  // into the whole alphabet ...
  static void add_coefficient(uint32_t* table, int run, int size) {
    table[zero_run_index] += static_cast<uint32_t>(run / 16);
    table[(run % 16) * sizes_per_run + size] += 1;
  }

  // ... or into code slots whose indexes fix the run of a first scan.
  void add_code(uint32_t* slots, int run, int size) const {
    slots[zero_run_slot] += static_cast<uint32_t>(run / 16);
    slots[refinement_ ? run % 16 : size] += 1;
  }

  // Adds code slots to counts over the alphabet; `run` is that of a first scan's codes.
  void add_codes(const uint32_t* slots, int run, uint32_t* counts) const {
    counts[zero_run_index] += slots[zero_run_slot];
    if (refinement_) {
      for (int r = 0; r < 16; ++r) counts[r * sizes_per_run + 1] += slots[r];
    } else {
      uint32_t* row = &counts[(run % 16) * sizes_per_run];
      for (int size = 1; size <= max_size; ++size) row[size] += slots[size];
    }
  }

  // EOBn codes of a run of `run` blocks, added (sign +1) or taken away (sign -1) for Se from
  // `from` on. They are counted apart from the other codes, in a table small enough to stay
  // in the processor's caches.
  void add_eob_run(int Ss, int from, uint64_t run, uint32_t sign) {
    if (run == 0) return;
    uint32_t* table = &eob_runs_[eob_offset(Ss, from)];
    if (run < max_eob_run) {
      table[std::bit_width(run) - 1] += sign;
      return;
    }
    table[longest_eob_category] += sign * static_cast<uint32_t>(run / max_eob_run);
    const uint64_t rest = run % max_eob_run;
    if (rest != 0) table[std::bit_width(rest) - 1] += sign;
  }

  // The runs of Se in from..to end at block g: each is the empty blocks since the segment's
  // block, plus that block where it left Se uncoded.
  void end_segment(int Ss, const Segment& s, int from, int to, int64_t g) {
    const uint64_t empty = static_cast<uint64_t>(g - s.run_start - 1);
    if (s.coded == all_coded) {  // the start of an interval: the runs are the empty blocks
      add_eob_run(Ss, from, empty, 1);
      add_eob_run(Ss, to + 1, empty, ~uint32_t{0});
      return;
    }
    add_eob_run(Ss, from, empty + 1, 1);
    add_eob_run(Ss, to + 1, empty + 1, ~uint32_t{0});
    // Where the block coded Se its run is one shorter. After a block next to this one the
    // corrections are made per pair of blocks (adjacent_block_ends); where both runs have
    // the same code nothing needs correcting.
    if (empty == 0 || (std::bit_width(empty) == std::bit_width(empty + 1) && empty + 1 < max_eob_run)) return;
    uint64_t coded = s.coded & (all_coded << from);
    if (to < 63) coded &= ~(all_coded << (to + 1));
    while (coded != 0) {
      const int p = std::countr_zero(coded);
      coded &= coded - 1;
      add_eob_run(Ss, p, empty + 1, ~uint32_t{0});
      add_eob_run(Ss, p + 1, empty + 1, 1);
      add_eob_run(Ss, p, empty, 1);
      add_eob_run(Ss, p + 1, empty, ~uint32_t{0});
    }
  }

  void end_runs(int Ss, int64_t g) {
    std::vector<Segment>& stack = stacks_[static_cast<size_t>(Ss - first_ss_)];
    int end = last_ac;
    for (size_t i = stack.size(); i-- > 0;) {
      end_segment(Ss, stack[i], stack[i].start, end, g);
      end = stack[i].start - 1;
    }
  }

  // Block `coded` (a block's coded coefficients) is followed at once by a block coding `next`.
  // For Se at a position p that the first block codes, the next block ends that block's run
  // (of length 0: no code) exactly when it codes something in Ss..p, so for every Ss up to the
  // last position q <= p it codes; the EOB0 that end_segment counted at p for those Ss is
  // taken back. A restart marker or the end of the scan ends every run, as a next block
  // coding everything would.
  void adjacent_block_ends(uint64_t coded, uint64_t next) {
    while (coded != 0) {
      const int p = std::countr_zero(coded);
      coded &= coded - 1;
      const uint64_t up_to_p = p == 63 ? next : next & ((uint64_t{2} << p) - 1);
      if (up_to_p == 0) continue;
      const int q = 63 - std::countl_zero(up_to_p);
      if (q < first_ss_) continue;
      int32_t* row = &eob0_fixed_[static_cast<size_t>(std::min(q, last_ss_) - first_ss_) * se_slots];
      --row[p];
      ++row[p + 1];
    }
  }

  void add_block(const CoefBlock& block, int64_t g) {
    // Coded coefficients (first scan: non-zero at this shift; refinement: becoming non-zero)
    // from first_ss on, their sizes, and in refinement scans the coefficients already
    // non-zero, which the zero runs skip; from the encoder's preparation of the whole band
    // 1..63. A block coding nothing from first_ss on is empty for every band in range.
    uint64_t coded = 0;
    uint64_t skipped = 0;
    uint8_t size[64];
    const uint64_t in_range = all_coded << first_ss_ >> 1;  // bit k: position k + 1
    if (!ac_coefficients_zero(block)) {
      if (refinement_) {
        prepare_refine_(block, natural_order + 1, last_ac, Al_, refine_prep_);
        for (uint64_t rest = load_mask(refine_prep_.nonzero_mask) & in_range; rest != 0; rest &= rest - 1) {
          const int k = std::countr_zero(rest);
          if (refine_prep_.magnitudes[k] == 1) {
            coded |= uint64_t{2} << k;
            size[k + 1] = 1;
          } else {
            skipped |= uint64_t{2} << k;
            ++correction_counts_[k + 1];
          }
        }
      } else {
        prepare_first_(block, natural_order + 1, last_ac, Al_, first_prep_);
        const uint64_t nonzero = load_mask(first_prep_.nonzero_mask) & in_range;
        coded = nonzero << 1;
        for (uint64_t rest = nonzero; rest != 0; rest &= rest - 1) {
          const int k = std::countr_zero(rest);
          size[k + 1] = static_cast<uint8_t>(bit_size(first_prep_.magnitudes[k]));
        }
      }
    }
    // Zero coefficients at positions from..to - 1 (from >= first_ss), none of them coded.
    auto zeros_between = [skipped](int from, int to) {
      return to - from - portable_bit_count(skipped & ((uint64_t{1} << to) - (uint64_t{1} << from)));
    };
    if (previous_coded_ != 0 && coded != 0) adjacent_block_ends(previous_coded_, coded);
    previous_coded_ = coded;
    if (coded == 0) return;  // empty for every band: its runs go on

    // Codes whose run is fixed by the block: each coded coefficient after the first, for every
    // Ss up to the one before it.
    uint64_t rest = coded;
    int previous = std::countr_zero(rest);
    rest &= rest - 1;
    while (rest != 0) {
      const int p = std::countr_zero(rest);
      rest &= rest - 1;
      if (previous <= last_ss_) {
        add_code(&fixed_[row_offset(previous, p)], zeros_between(previous + 1, p), size[p]);
      } else {
        add_coefficient(&fixed_above_[static_cast<size_t>(p) * alphabet], zeros_between(previous + 1, p),
                        size[p]);
      }
      previous = p;
    }

    for (int Ss = first_ss_; Ss <= last_ss_; ++Ss) {
      const uint64_t in_band = coded & (all_coded << Ss);
      if (in_band == 0) break;  // nor in any band starting later
      const int F = std::countr_zero(in_band);
      add_code(&by_se_[row_offset(Ss, F)], zeros_between(Ss, F), size[F]);
      std::vector<Segment>& stack = stacks_[static_cast<size_t>(Ss - first_ss_)];
      int end = last_ac;
      while (!stack.empty() && stack.back().start >= F) {
        end_segment(Ss, stack.back(), stack.back().start, end, g);
        end = stack.back().start - 1;
        stack.pop_back();
      }
      if (!stack.empty() && end >= F) end_segment(Ss, stack.back(), F, end, g);
      stack.push_back(Segment{F, g, coded});
    }
  }

  const ComponentBlocks& blocks_;
  const int32_t Al_;
  const bool refinement_;
  const int first_ss_;
  const int last_ss_;
  // Per Ss in range and Se: counts to be summed over Se (runs, first codes) ...
  Table<uint32_t> by_se_;
  Table<uint32_t> eob_runs_;  // the same for the EOBn codes, by run category
  // EOB0 corrections between adjacent blocks, summed over Se and, downwards, over Ss.
  Table<int32_t> eob0_fixed_;
  uint64_t previous_coded_ = 0;  // the last block's coded coefficients, in this interval
  // ... and counts to be summed over Se and, downwards, over Ss (the fixed codes).
  Table<uint32_t> fixed_;
  // The fixed codes after a coefficient beyond last_ss, which count for every Ss in range.
  Table<uint32_t> fixed_above_;
  std::vector<std::vector<Segment>> stacks_;
  uint64_t correction_counts_[64] = {};  // refinement: coefficients already non-zero, per k
  const PrepareFirstFn prepare_first_ = select_prepare_first();
  const PrepareRefineFn prepare_refine_ = select_prepare_refine();
  FirstScanPrep first_prep_;
  RefineScanPrep refine_prep_;
};

uint64_t restart_overhead_bytes(const ComponentBlocks& blocks) {
  if (blocks.restart_blocks == 0) return 0;
  const uint64_t total = uint64_t{blocks.blocks_across} * blocks.blocks_down;
  const uint64_t intervals = (total + blocks.restart_blocks - 1) / blocks.restart_blocks;
  // A marker between intervals, and on average half a byte of fill bits before each.
  return (intervals - 1) * restart_marker_bytes + intervals / 2;
}

}  // namespace

void gather_band_sizes(const ComponentBlocks& blocks, int32_t Al, bool refinement, int first_ss, int last_ss,
                       BandSizes& sizes) {
  BandGatherer gatherer(blocks, Al, refinement, first_ss, last_ss);
  gatherer.gather();
  const uint64_t restarts = restart_overhead_bytes(blocks);
  uint64_t counts[huffman_symbols];
  CodeLengths lengths;
  gatherer.for_each_band([&](int Ss, int Se, const uint32_t* band, uint64_t corrections) {
    std::fill(std::begin(counts), std::end(counts), 0);
    for (int i = 0; i < alphabet; ++i) counts[symbol_value(i)] = band[i];
    optimal_code_lengths(counts, lengths);
    uint64_t bits = corrections;
    for (int i = 0; i < alphabet; ++i) {
      if (band[i] != 0) bits += uint64_t{band[i]} * (lengths.length[symbol_value(i)] + extra_bits_of(i));
    }
    const uint64_t data = (bits + 7) / 8;
    sizes[static_cast<size_t>(Ss) * 64 + static_cast<size_t>(Se)] = scan_header_bytes + table_segment_bytes +
                                                                    table_definition_bytes(lengths) + data +
                                                                    data / 256 + restarts;
  });
}

void gather_band_counts(const ComponentBlocks& blocks, int32_t Al, bool refinement, int Ss, int Se,
                        BandSymbolCounts& counts, uint64_t& extra_bits) {
  BandGatherer gatherer(blocks, Al, refinement, Ss, Ss);
  gatherer.gather();
  counts.assign(huffman_symbols, 0);
  extra_bits = 0;
  gatherer.for_each_band([&](int, int end, const uint32_t* band, uint64_t corrections) {
    if (end != Se) return;
    extra_bits = corrections;
    for (int i = 0; i < alphabet; ++i) {
      counts[static_cast<size_t>(symbol_value(i))] = band[i];
      extra_bits += uint64_t{band[i]} * static_cast<uint64_t>(extra_bits_of(i));
    }
  });
}

}  // namespace plorvex
