// Bit-exact tests of the progressive Huffman encoder, driven directly with a hand-built
// compressor state. The Huffman tables give every symbol s the 8-bit code s, so the expected
// streams can be written down symbol by symbol.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "codec/common/band_preparation.h"
#include "codec/common/codec_common.h"
#include "codec/common/error_manager.h"
#include "codec/encode/compressor.h"
#include "codec/encode/destination.h"
#include "codec/encode/entropy_encoder.h"
#include "codec/encode/huffman_tables.h"
#include "codec/encode/progressive_prepare.h"
#include "support/test_destinations.h"

namespace plorvex {
namespace {

// The expected entropy-coded bytes: bits most significant first, 0xFF followed by 0x00,
// flushing with 1-bits.
class ExpectedStream {
 public:
  ExpectedStream& bits(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      pending_ = (pending_ << 1) | ((value >> i) & 1);
      if (++count_ == 8) {
        bytes_.push_back(static_cast<uint8_t>(pending_));
        if (pending_ == 0xFF) bytes_.push_back(0);
        pending_ = 0;
        count_ = 0;
        if (++byte_count_ % 8 == 0) word_end_ = bytes_.size();
      }
    }
    return *this;
  }
  ExpectedStream& symbol(int s) { return bits(static_cast<uint32_t>(s), 8); }
  ExpectedStream& flush() {
    if (count_ > 0) bits(0x7F, 8 - count_);
    return *this;
  }
  ExpectedStream& marker(int code) {
    flush();
    bytes_.push_back(0xFF);
    bytes_.push_back(static_cast<uint8_t>(code));
    return *this;
  }
  const std::vector<uint8_t>& bytes() const { return bytes_; }
  // The bytes of the whole 64-bit words so far: what the encoder has written before a flush.
  std::vector<uint8_t> whole_words() const {
    return std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(word_end_));
  }

 private:
  std::vector<uint8_t> bytes_;
  size_t byte_count_ = 0;  // without stuffed bytes
  size_t word_end_ = 0;
  uint32_t pending_ = 0;
  int count_ = 0;
};

// A table of 8-bit codes for symbols 0 .. count - 1 (code = symbol); omitted lists symbols
// that get no code.
HuffTable* identity_table(Compressor& c, int count, std::vector<int> omitted = {}) {
  auto* table = pool_new<HuffTable>(c, pool_permanent);
  int n = 0;
  for (int s = 0; s < count; ++s) {
    bool skip = false;
    for (int o : omitted) skip = skip || o == s;
    if (!skip) table->symbols[n++] = static_cast<uint8_t>(s);
  }
  table->counts[8] = static_cast<uint8_t>(n);
  return table;
}

class ProgressiveEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_error_manager(&errors_);
    c_.error_manager = &errors_;
    init_memory_manager(c_);
    c_.state = GlobalState::encoder_writing_coefficients;
    c_.progressive = true;
    c_.destination = &destination_;
    destination_.reset();
    components_ = pool_array<ComponentInfo>(c_, pool_permanent, max_scan_components);
    for (int i = 0; i < max_scan_components; ++i) {
      components_[i].index = i;
      components_[i].dc_table_no = 0;
      components_[i].ac_table_no = 1;
    }
    // DC symbols 0..15, AC symbols 0..254 (255 would need the all-ones code of length 8).
    c_.dc_huff_tables[0] = identity_table(c_, 16);
    c_.ac_huff_tables[1] = identity_table(c_, 255);
    encoder_ = create_progressive_encoder(c_);
  }
  void TearDown() override {
    if (c_.memory_manager != nullptr) destroy_codec(c_);
  }

  // One-block MCUs of the given number of scan components (AC scans take one).
  void scan(int Ss, int Se, int Ah, int Al, int components = 1) {
    c_.Ss = Ss;
    c_.Se = Se;
    c_.Ah = Ah;
    c_.Al = Al;
    c_.layout.scan_component_count = components;
    c_.layout.mcu_total_blocks = components;
    for (int i = 0; i < components; ++i) {
      c_.layout.scan_components[i] = &components_[i];
      c_.layout.mcu_block_owner[i] = i;
    }
  }

  // Runs one pass over MCUs of mcu_total_blocks blocks each, taken in order from blocks.
  void run_pass(bool gather, const std::vector<CoefBlock>& blocks) {
    encoder_->start_pass(c_, gather);
    encode(blocks);
    encoder_->finish_pass(c_);
  }
  void encode(const std::vector<CoefBlock>& blocks) {
    const int per_mcu = c_.layout.mcu_total_blocks;
    for (size_t b = 0; b + per_mcu <= blocks.size(); b += per_mcu) {
      const CoefBlock* mcu[max_blocks_per_mcu];
      for (int i = 0; i < per_mcu; ++i) mcu[i] = &blocks[b + i];
      encoder_->encode_mcu(c_, mcu);
    }
  }

  MessageCode error_of(bool gather, const std::vector<CoefBlock>& blocks) {
    try {
      run_pass(gather, blocks);
    } catch (const CodecError& e) {
      return e.code();
    }
    return msg_bogus_message_code;
  }

  ErrorManager errors_;
  Compressor c_;
  test::SmallBufferDestination destination_{5};
  ComponentInfo* components_ = nullptr;
  EntropyEncoder* encoder_ = nullptr;
};

// A block with the given (zigzag position, value) pairs.
CoefBlock block_with(std::initializer_list<std::pair<int, int>> entries) {
  CoefBlock b{};
  for (auto [k, v] : entries) b.coef[natural_order[k]] = static_cast<int16_t>(v);
  return b;
}

struct EobRunCase {
  int run;
  int symbol;
  uint32_t extra;
  int extra_count;
};

// The test that lets a block with no AC coefficient skip the band preparation: any one
// non-zero AC coefficient, whichever word it shares, makes the block count as non-zero.
TEST(AcCoefficientsZero, OnlyTheDcCoefficientMayBeNonZero) {
  for (int k = 0; k < 64; ++k) {
    for (const int16_t value : {int16_t{1}, int16_t{-1}, int16_t{-32768}}) {
      CoefBlock block{};
      block[k] = value;
      EXPECT_EQ(ac_coefficients_zero(block), k == 0) << "coefficient " << k << " = " << value;
    }
  }
}

TEST_F(ProgressiveEncoderTest, EndOfBandRunIsWrittenBeforeTheNextNonZeroBlock) {
  const EobRunCase cases[] = {{1, 0x00, 0, 0}, {2, 0x10, 0, 1}, {3, 0x10, 1, 1}, {5, 0x20, 1, 2}};
  for (const EobRunCase& t : cases) {
    SCOPED_TRACE(t.run);
    destination_.bytes.clear();
    destination_.reset();
    scan(1, 63, 0, 0);
    std::vector<CoefBlock> blocks(t.run, CoefBlock{});
    blocks.push_back(block_with({{1, 1}}));
    run_pass(false, blocks);
    ExpectedStream expected;
    expected.symbol(t.symbol).bits(t.extra, t.extra_count);
    expected.symbol(0x01).bits(1, 1);  // run 0, size 1, value +1
    expected.symbol(0x00);             // its own band ends early: a run of 1 at the end
    EXPECT_EQ(destination_.written(), expected.flush().bytes());
  }
}

TEST_F(ProgressiveEncoderTest, RunOf32767BlocksIsWrittenAsEob14AtOnce) {
  scan(1, 5, 0, 0);
  encoder_->start_pass(c_, false);
  std::vector<CoefBlock> zeros(0x7FFF, CoefBlock{});
  encode(zeros);
  ExpectedStream at_limit;
  at_limit.symbol(0xE0).bits(0x3FFF, 14);
  // Only whole 64-bit words are out yet: none of these 22 bits.
  EXPECT_EQ(destination_.written(), at_limit.whole_words());

  encode({CoefBlock{}});  // starts a new run
  encoder_->finish_pass(c_);
  at_limit.symbol(0x00);
  EXPECT_EQ(destination_.written(), at_limit.flush().bytes());
}

struct RangeCase {
  const char* name;
  bool dc;
  int value;
  int Al;
  bool accepted;
};

TEST_F(ProgressiveEncoderTest, CoefficientCategoriesAreCheckedInBothPassKinds) {
  const RangeCase cases[] = {
      {"AC -32768, Al 0", false, -32768, 0, false},
      {"AC 1024, Al 0", false, 1024, 0, false},
      {"AC 1023, Al 0", false, 1023, 0, true},
      {"AC -32768, Al 6", false, -32768, 6, true},  // 512: category 10
      {"AC -32768, Al 5", false, -32768, 5, false},
      {"DC -2048, Al 0", true, -2048, 0, false},
      {"DC 2047, Al 0", true, 2047, 0, true},
      {"DC -4095, Al 1", true, -4095, 1, false},  // shifts to -2048, not -2047
      {"DC 4095, Al 1", true, 4095, 1, true},
  };
  for (const RangeCase& t : cases) {
    for (bool gather : {true, false}) {
      SCOPED_TRACE(std::string(t.name) + (gather ? " gather" : " output"));
      TearDown();
      SetUp();
      if (t.dc) {
        scan(0, 0, 0, t.Al);
      } else {
        scan(1, 63, 0, t.Al);
      }
      const CoefBlock b = t.dc ? block_with({{0, t.value}}) : block_with({{7, t.value}});
      const MessageCode code = error_of(gather, {b});
      EXPECT_EQ(code, t.accepted ? msg_bogus_message_code : msg_dct_coefficient_out_of_range);
    }
  }
}

TEST_F(ProgressiveEncoderTest, ZeroRunOf20InFirstScanGivesOneZrl) {
  scan(1, 63, 0, 0);
  run_pass(false, {block_with({{21, -3}})});  // band position 20
  ExpectedStream expected;
  expected.symbol(0xF0).symbol(0x42).bits(0, 2);  // -3: ones' complement of 3 in 2 bits
  expected.symbol(0x00);                          // trailing zeros: EOB, never ZRL
  EXPECT_EQ(destination_.written(), expected.flush().bytes());
}

TEST_F(ProgressiveEncoderTest, DcFirstScanShiftsArithmetically) {
  scan(0, 0, 0, 1);
  run_pass(false,
           {block_with({{0, -1}}), block_with({{0, -1}}), block_with({{0, 3}}), block_with({{0, -4}})});
  // Shifted values -1, -1, 1, -2: differences -1, 0, 2, -3.
  ExpectedStream expected;
  expected.symbol(1).bits(0, 1).symbol(0).symbol(2).bits(2, 2).symbol(2).bits(0, 2);
  EXPECT_EQ(destination_.written(), expected.flush().bytes());
}

TEST_F(ProgressiveEncoderTest, InterleavedDcScanPredictsEachComponentAndResetsAtRestarts) {
  scan(0, 0, 0, 0, 2);
  c_.params.restart_mcus = 1;
  run_pass(false, {block_with({{0, 5}}), block_with({{0, -3}}), block_with({{0, 6}}), block_with({{0, -3}})});
  ExpectedStream expected;
  expected.symbol(3).bits(5, 3).symbol(2).bits(0, 2);
  expected.marker(0xD0);
  expected.symbol(3).bits(6, 3).symbol(2).bits(0, 2);
  EXPECT_EQ(destination_.written(), expected.flush().bytes());
}

TEST_F(ProgressiveEncoderTest, DcRefinementWritesOneBitPerBlockAndCountsNothing) {
  scan(0, 0, 1, 1);
  components_[0].dc_table_no = 7;  // never looked at
  const std::vector<CoefBlock> blocks = {block_with({{0, 3}}), block_with({{0, -3}}), block_with({{0, 2}}),
                                         block_with({{0, -1}})};
  run_pass(true, blocks);
  EXPECT_TRUE(destination_.written().empty());
  for (int t = 1; t < 4; ++t) EXPECT_EQ(c_.dc_huff_tables[t], nullptr);  // none generated
  EXPECT_EQ(c_.dc_huff_tables[0]->counts[8], 16);

  run_pass(false, blocks);
  ExpectedStream expected;
  expected.bits(0b1011, 4);  // bit 1 of 3, -3 (= ...101), 2, -1
  EXPECT_EQ(destination_.written(), expected.flush().bytes());
}

TEST_F(ProgressiveEncoderTest, RefinementBitsOfOldCoefficientsWaitForTheNextEob) {
  scan(1, 63, 1, 0);
  run_pass(false, {
                      block_with({{1, 2}, {2, -3}}),  // corrections 0 and 1, no symbol
                      block_with({{1, -1}, {2, 3}}),  // newly non-zero at 0, correction 1
                  });
  ExpectedStream expected;
  expected.symbol(0x00).bits(0b01, 2);  // EOB run of the first block with its bits
  expected.symbol(0x01).bits(0, 1);     // run 0, negative
  expected.symbol(0x00).bits(1, 1);     // the second block's tail and its correction bit
  EXPECT_EQ(destination_.written(), expected.flush().bytes());
}

TEST_F(ProgressiveEncoderTest, RefinementZeroRunsFoldIntoEobUnlessANewCoefficientFollows) {
  struct Case {
    const char* name;
    CoefBlock block;
    ExpectedStream expected;
  };
  std::vector<Case> cases;
  cases.push_back({"old only", block_with({{21, 2}}), ExpectedStream()});
  cases.back().expected.symbol(0x00).bits(0, 1);
  cases.push_back({"new", block_with({{21, 1}}), ExpectedStream()});
  cases.back().expected.symbol(0xF0).symbol(0x41).bits(1, 1).symbol(0x00);
  // 18 zeros, an old coefficient (bit 1), 3 zeros, a new one: the ZRL goes out before the old
  // coefficient's bit is taken, and the new one has run 18 - 16 + 3 = 5.
  cases.push_back({"old then new", block_with({{19, 3}, {23, -1}}), ExpectedStream()});
  cases.back().expected.symbol(0xF0).symbol(0x51).bits(0, 1).bits(1, 1).symbol(0x00);
  for (Case& t : cases) {
    SCOPED_TRACE(t.name);
    destination_.bytes.clear();
    destination_.reset();
    scan(1, 63, 1, 0);
    run_pass(false, {t.block});
    EXPECT_EQ(destination_.written(), t.expected.flush().bytes());
  }
}

// A block of band 1..63 whose first count positions were non-zero before (magnitude 2 or 3,
// giving correction bits 0 or 1).
CoefBlock old_coefficients(int count, int pattern) {
  CoefBlock b{};
  for (int k = 0; k < count; ++k)
    b.coef[natural_order[1 + k]] = static_cast<int16_t>(2 + ((k + pattern) & 1));
  return b;
}

TEST_F(ProgressiveEncoderTest, CorrectionBitsAreWrittenOnceMoreThan937AreHeld) {
  scan(1, 63, 1, 0);
  encoder_->start_pass(c_, false);
  std::vector<CoefBlock> blocks(14, old_coefficients(63, 0));  // 882 bits
  blocks.push_back(old_coefficients(55, 1));                   // 937: still held
  encode(blocks);
  EXPECT_TRUE(destination_.written().empty());

  encode({old_coefficients(1, 0)});  // 938: the run of 16 goes out at once
  ExpectedStream expected;
  expected.symbol(0x40).bits(0, 4);  // EOB4, run 16
  for (int b = 0; b < 14; ++b) {
    for (int k = 0; k < 63; ++k) expected.bits(k & 1, 1);
  }
  for (int k = 0; k < 55; ++k) expected.bits((k + 1) & 1, 1);
  expected.bits(0, 1);
  EXPECT_EQ(destination_.written(), expected.whole_words());

  encoder_->finish_pass(c_);
  EXPECT_EQ(destination_.written(), expected.flush().bytes());  // nothing more was pending
}

TEST_F(ProgressiveEncoderTest, RestartMarkerWritesThePendingRunFirst) {
  scan(1, 63, 0, 0);
  c_.params.restart_mcus = 2;
  run_pass(false, std::vector<CoefBlock>(5, CoefBlock{}));
  ExpectedStream expected;
  expected.symbol(0x10).bits(0, 1).marker(0xD0);
  expected.symbol(0x10).bits(0, 1).marker(0xD1);
  expected.symbol(0x00);
  EXPECT_EQ(destination_.written(), expected.flush().bytes());
}

TEST_F(ProgressiveEncoderTest, RestartMarkerInRefinementWritesTheHeldCorrectionBits) {
  scan(1, 63, 1, 0);
  c_.params.restart_mcus = 1;
  run_pass(false, {block_with({{1, 2}, {2, 3}}), block_with({{1, 1}})});
  ExpectedStream expected;
  expected.symbol(0x00).bits(0b01, 2).marker(0xD0);
  expected.symbol(0x01).bits(1, 1).symbol(0x00);
  EXPECT_EQ(destination_.written(), expected.flush().bytes());
}

TEST_F(ProgressiveEncoderTest, GatheringCountsWhatTheOutputPassWrites) {
  // One symbol only in the table that results: it gets the 1-bit code 0.
  scan(1, 63, 0, 0);
  c_.ac_huff_tables[1] = nullptr;
  run_pass(true, std::vector<CoefBlock>(3, CoefBlock{}));
  ASSERT_NE(c_.ac_huff_tables[1], nullptr);
  EXPECT_FALSE(c_.ac_huff_tables[1]->sent);
  EXPECT_EQ(c_.ac_huff_tables[1]->counts[1], 1);
  EXPECT_EQ(c_.ac_huff_tables[1]->symbols[0], 0x10);  // EOB1 for the run of 3
  EXPECT_TRUE(destination_.written().empty());

  run_pass(false, std::vector<CoefBlock>(3, CoefBlock{}));
  ExpectedStream expected;
  expected.bits(0, 1).bits(1, 1);
  EXPECT_EQ(destination_.written(), expected.flush().bytes());
}

TEST_F(ProgressiveEncoderTest, FailuresStopWithTheirCodes) {
  scan(1, 63, 0, 0);
  c_.ac_huff_tables[1] = identity_table(c_, 255, {0x00});
  EXPECT_EQ(error_of(false, {CoefBlock{}}), msg_huff_missing_code);

  SetUp();
  scan(1, 63, 0, 0);
  components_[0].ac_table_no = 4;
  EXPECT_EQ(error_of(true, {CoefBlock{}}), msg_no_huff_table);
}

// Blocks for row feeding: DC values of every category up to 10, and bands that are empty for
// runs of every length (a long stretch when long_run is set, past two 0x7FFF runs), else
// non-zero at a few positions, some of them with magnitudes above 1 for correction bits.
std::vector<CoefBlock> row_blocks(size_t count, bool long_run) {
  std::mt19937 rng(20261224);
  std::uniform_int_distribution<int> dc(-1023, 1023);
  std::uniform_int_distribution<int> position(1, 63);
  std::uniform_int_distribution<int> value(-5, 5);
  std::geometric_distribution<int> empty_run(0.1);
  std::vector<CoefBlock> blocks;
  while (blocks.size() < count) {
    const size_t empty =
        long_run && blocks.size() == 500 ? 2 * 0x7FFF + 3 : static_cast<size_t>(empty_run(rng));
    for (size_t i = 0; i < empty && blocks.size() < count; ++i) blocks.push_back(block_with({{0, dc(rng)}}));
    CoefBlock b = block_with({{0, dc(rng)}});
    for (int n = value(rng) + 6; n > 0; --n)
      b.coef[natural_order[position(rng)]] = static_cast<int16_t>(value(rng));
    blocks.push_back(b);
  }
  blocks.resize(count);
  return blocks;
}

// A pass fed a row of `width` blocks per call (0: one MCU per call): the bytes written and
// the table it generated.
struct PassResult {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> table;
  bool operator==(const PassResult&) const = default;
};

// Rows give exactly the symbols, tables and bytes of one block per call, wherever rows end:
// end-of-band runs and held correction bits that cross row ends and restart markers, runs that
// reach 0x7FFF inside a row, restart intervals shorter and longer than a row.
TEST_F(ProgressiveEncoderTest, RowsCodeLikeOneBlockPerCall) {
  struct Scan {
    int Ss, Se, Ah, Al;
  };
  const Scan scans[] = {{0, 0, 0, 1},  {0, 0, 1, 0},  {1, 5, 0, 0},
                        {6, 63, 0, 2}, {1, 63, 1, 0}, {6, 63, 2, 1}};
  struct Case {
    bool long_run;
    size_t blocks;
    uint32_t restart_mcus;
    uint32_t width;
  };
  std::vector<Case> cases;
  for (uint32_t restart : {0u, 1u, 7u, 200u}) {
    for (uint32_t width : {3u, 64u, 1000u}) cases.push_back({false, 2500, restart, width});
  }
  cases.push_back({true, 2 * 0x7FFF + 1000, 0, 4099});
  cases.push_back({true, 2 * 0x7FFF + 1000, 40000, 4099});

  for (const Case& t : cases) {
    const std::vector<CoefBlock> blocks = row_blocks(t.blocks, t.long_run);
    for (const Scan& sc : scans) {
      for (size_t room : {size_t{5}, size_t{3000}}) {
        auto run = [&](uint32_t width) {
          test::SmallBufferDestination destination(room);
          c_.destination = &destination;
          scan(sc.Ss, sc.Se, sc.Ah, sc.Al);
          c_.params.restart_mcus = t.restart_mcus;
          PassResult result;
          HuffTable*& table = sc.Ss == 0 ? c_.dc_huff_tables[0] : c_.ac_huff_tables[1];
          for (bool gather : {true, false}) {
            encoder_->start_pass(c_, gather);
            destination.reset();
            for (size_t b = 0; b < blocks.size();) {
              const auto n =
                  static_cast<uint32_t>(std::min<size_t>(width == 0 ? 1 : width, blocks.size() - b));
              if (width == 0) {
                const CoefBlock* mcu = &blocks[b];
                encoder_->encode_mcu(c_, &mcu);
              } else {
                encoder_->encode_row(c_, &blocks[b], n);
              }
              b += n;
            }
            encoder_->finish_pass(c_);
            if (gather && table != nullptr) {
              result.table.assign(table->counts, table->counts + 17);
              result.table.insert(result.table.end(), table->symbols, table->symbols + 256);
            }
          }
          result.bytes = destination.written();
          c_.destination = &destination_;
          return result;
        };
        const PassResult one_by_one = run(0);
        const PassResult rows = run(t.width);
        ASSERT_EQ(rows, one_by_one) << "scan " << sc.Ss << "-" << sc.Se << " Ah " << sc.Ah << " Al " << sc.Al
                                    << ", restart " << t.restart_mcus << ", width " << t.width << ", room "
                                    << room;
        EXPECT_FALSE(rows.bytes.empty());
      }
    }
  }
}

// The symbols of an AC refinement pass counted coefficient by coefficient, as T.81 G.1.2.3
// walks the band: the reference for the gathering pass, which counts from bit masks.
struct ReferenceRefinementCounts {
  SymbolCounts counts{};
  int eob_run = 0;
  int held_bits = 0;

  void write_eob_run() {
    if (eob_run == 0) return;
    int n = 0;
    while ((eob_run >> (n + 1)) != 0) ++n;
    ++counts.counts[16 * n];
    eob_run = 0;
    held_bits = 0;
  }
  void block(const CoefBlock& b, int Ss, int Se, int Al) {
    int a[64] = {};
    int last_new = 0;
    for (int k = Ss; k <= Se; ++k) {
      const int v = b.coef[natural_order[k]];
      a[k] = (v < 0 ? -v : v) >> Al;
      if (a[k] == 1) last_new = k;
    }
    int r = 0;
    int bits = 0;
    for (int k = Ss; k <= Se; ++k) {
      if (a[k] == 0) {
        ++r;
        continue;
      }
      while (r > 15 && k <= last_new) {
        write_eob_run();
        ++counts.counts[0xF0];
        r -= 16;
        bits = 0;
      }
      if (a[k] > 1) {
        ++bits;
        continue;
      }
      write_eob_run();
      ++counts.counts[16 * r + 1];
      bits = 0;
      r = 0;
    }
    if (r > 0 || bits > 0) {
      ++eob_run;
      held_bits += bits;
      if (eob_run == 0x7FFF || held_bits > 1000 - 64 + 1) write_eob_run();
    }
  }
};

// The gathering pass of refinement scans builds the table that the coefficient-by-coefficient
// counts give: ZRLs before old and new coefficients, runs held across restart markers and row
// ends, the correction-bit limit, bands that end with a new coefficient.
TEST_F(ProgressiveEncoderTest, RefinementGatheringCountsEverySymbol) {
  struct Scan {
    int Ss, Se, Ah, Al;
  };
  const Scan scans[] = {{1, 63, 1, 0}, {1, 5, 1, 0}, {6, 63, 2, 1}, {1, 63, 3, 2}};
  std::vector<CoefBlock> mixed = row_blocks(3000, false);
  // Old coefficients only, 63 of them: the held correction bits pass the limit.
  for (int i = 0; i < 40; ++i) mixed.push_back(old_coefficients(63, i));
  // A new coefficient at the end of the band after long zero runs with old ones in between.
  mixed.push_back(block_with({{19, 3}, {40, 2}, {63, 1}}));
  mixed.push_back(block_with({{5, 1}, {63, 1}}));
  // In band 1-63 at Al 0: a new coefficient with 55 correction bits behind it, then blocks of
  // 63: the held bits reach exactly 937 after 14 of them, and the run of 16 goes out after the
  // 15th, as EOB4.
  CoefBlock new_then_old = old_coefficients(56, 0);
  new_then_old.coef[natural_order[1]] = 1;
  std::vector<CoefBlock> at_limit = {new_then_old};
  for (int i = 0; i < 15; ++i) at_limit.push_back(old_coefficients(63, i));
  for (const Scan& sc : scans) {
    for (const auto& [blocks, restart] :
         {std::pair{&mixed, 0u}, std::pair{&mixed, 5u}, std::pair{&at_limit, 0u}}) {
      SCOPED_TRACE(std::to_string(sc.Ss) + "-" + std::to_string(sc.Se) + " Al " + std::to_string(sc.Al) +
                   " restart " + std::to_string(restart) + (blocks == &at_limit ? ", at the limit" : ""));
      scan(sc.Ss, sc.Se, sc.Ah, sc.Al);
      c_.params.restart_mcus = restart;
      encoder_->start_pass(c_, true);
      for (size_t b = 0; b < blocks->size(); b += 7) {
        const auto n = static_cast<uint32_t>(std::min<size_t>(7, blocks->size() - b));
        encoder_->encode_row(c_, &(*blocks)[b], n);
      }
      encoder_->finish_pass(c_);
      const HuffTable gathered = *c_.ac_huff_tables[1];

      ReferenceRefinementCounts reference;
      for (size_t b = 0; b < blocks->size(); ++b) {
        if (restart != 0 && b != 0 && b % restart == 0) reference.write_eob_run();
        reference.block((*blocks)[b], sc.Ss, sc.Se, sc.Al);
      }
      reference.write_eob_run();
      HuffTable expected{};
      generate_optimal_table(c_, expected, reference.counts);
      EXPECT_EQ(std::vector<uint8_t>(gathered.counts, gathered.counts + 17),
                std::vector<uint8_t>(expected.counts, expected.counts + 17));
      EXPECT_EQ(std::vector<uint8_t>(gathered.symbols, gathered.symbols + 256),
                std::vector<uint8_t>(expected.symbols, expected.symbols + 256));
    }
  }
}

TEST(ProgressivePrepare, FirstScanResults) {
  CoefBlock b{};
  b.coef[natural_order[1]] = -32768;
  b.coef[natural_order[2]] = 5;
  b.coef[natural_order[40]] = -3;
  b.coef[natural_order[63]] = 1;  // beyond the band 1..40
  FirstScanPrep prep;
  prepare_first_portable(b, natural_order + 1, 40, 1, prep);
  EXPECT_EQ(prep.nonzero_mask[0], 0b11u);
  EXPECT_EQ(prep.nonzero_mask[1], 1u << (39 - 32));
  EXPECT_EQ(prep.magnitudes[0], 16384);
  EXPECT_EQ(prep.extra_bits[0], static_cast<uint16_t>(~16384));
  EXPECT_EQ(prep.magnitudes[1], 2);
  EXPECT_EQ(prep.extra_bits[1], 2);
  EXPECT_EQ(prep.magnitudes[39], 1);  // |-3| >> 1, rounding toward zero
  EXPECT_EQ(prep.extra_bits[39] & 1, 0);

  prepare_first_portable(b, natural_order + 1, 63, 0, prep);
  EXPECT_EQ(prep.magnitudes[0], 32768);
}

TEST(ProgressivePrepare, RefineScanResults) {
  CoefBlock b{};
  b.coef[natural_order[1]] = -7;   // 3 after Al 1: old
  b.coef[natural_order[5]] = 2;    // 1: new, positive
  b.coef[natural_order[36]] = -3;  // 1: new, negative
  b.coef[natural_order[37]] = 1;   // 0
  RefineScanPrep prep;
  const int last_new = prepare_refine_portable(b, natural_order + 1, 63, 1, prep);
  EXPECT_EQ(last_new, 35);
  EXPECT_EQ(prep.nonzero_mask[0], (1u << 0) | (1u << 4));
  EXPECT_EQ(prep.nonzero_mask[1], 1u << 3);
  EXPECT_EQ(prep.sign_mask[0], 1u << 4);
  EXPECT_EQ(prep.sign_mask[1], 0u);
  EXPECT_EQ(prep.magnitudes[0], 3);
  EXPECT_EQ(prep.magnitudes[36], 0);

  const CoefBlock old_only = block_with({{1, 6}});
  EXPECT_EQ(prepare_refine_portable(old_only, natural_order + 1, 63, 1, prep), 0);
}

// The preparation routines against a plain per-position model of their results, over random
// bands, point transforms and values, extremes included.
TEST(ProgressivePrepare, MatchesPlainModelOnRandomBlocks) {
  std::mt19937 rng(5);
  const int16_t extremes[] = {-32768, 32767, -1, 1, 0, -2, 2, 1023, -1024};
  for (int trial = 0; trial < 20000; ++trial) {
    const int Ss = std::uniform_int_distribution<int>(1, 63)(rng);
    const int Se = std::uniform_int_distribution<int>(Ss, 63)(rng);
    const int Sl = Se - Ss + 1;
    const int Al = std::uniform_int_distribution<int>(0, 13)(rng);
    CoefBlock b{};
    const int density = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int i = 0; i < 64; ++i) {
      if (std::uniform_int_distribution<int>(0, 3)(rng) >= density) continue;
      b.coef[i] = std::uniform_int_distribution<int>(0, 1)(rng) != 0
                      ? extremes[std::uniform_int_distribution<int>(0, 8)(rng)]
                      : static_cast<int16_t>(std::uniform_int_distribution<int>(-40, 40)(rng));
    }
    SCOPED_TRACE("trial " + std::to_string(trial));
    FirstScanPrep first;
    RefineScanPrep refine;
    prepare_first_portable(b, natural_order + Ss, Sl, Al, first);
    const int last_new = prepare_refine_portable(b, natural_order + Ss, Sl, Al, refine);
    uint64_t nonzero = 0;
    uint64_t positive = 0;
    int expected_last_new = 0;
    for (int k = 0; k < Sl; ++k) {
      const int v = b.coef[natural_order[Ss + k]];
      const unsigned a = static_cast<unsigned>(v < 0 ? -v : v) >> Al;
      ASSERT_EQ(refine.magnitudes[k], a);
      if (a == 0) continue;
      nonzero |= uint64_t{1} << k;
      if (v > 0) positive |= uint64_t{1} << k;
      if (a == 1) expected_last_new = k;
      ASSERT_EQ(first.magnitudes[k], a);
      ASSERT_EQ(first.extra_bits[k], static_cast<uint16_t>(v < 0 ? ~a : a));
    }
    ASSERT_EQ(first.nonzero_mask[0] | (uint64_t{first.nonzero_mask[1]} << 32), nonzero);
    ASSERT_EQ(refine.nonzero_mask[0] | (uint64_t{refine.nonzero_mask[1]} << 32), nonzero);
    ASSERT_EQ(refine.sign_mask[0] | (uint64_t{refine.sign_mask[1]} << 32), positive);
    ASSERT_EQ(last_new, expected_last_new);
  }
}

}  // namespace
}  // namespace plorvex
