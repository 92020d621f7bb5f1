/*
 * Tests the coefficient order table and the life cycle of a codec object: pool allocation, state
 * check, abort and destroy. One fixture drives a bare codec head put by hand into an encoder
 * state, the other a real decompressor that reads a file. Both attach the error manager before
 * creating anything else. A refused call arrives as a CodecError, and its parameters are read back
 * from the fixture's error manager, which outlives the release of the codec's memory.
 */
#include "codec/common/codec_common.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "codec/common/error_manager.h"
#include "codec/common/records.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/marker_reader.h"
#include "codec/decode/source_manager.h"
#include "support/test_files.h"

namespace plorvex {
namespace {

// The zigzag sequence of T.81 Figure A.6 walks the anti-diagonals u + v = s, downwards
// (v growing) on odd s and upwards on even s.
TEST(NaturalOrder, IsTheZigzagSequenceWithASafeTail) {
  // Diagonal s = 1 gives (v, u) = (0, 1) then (1, 0), so indices 1 and 8 take positions 1 and 2.
  std::vector<int> zigzag;
  for (int s = 0; s <= 14; ++s) {
    for (int i = 0; i <= s; ++i) {
      const int v = s % 2 == 1 ? i : s - i;
      const int u = s - v;
      // Diagonals beyond s = 7 run partly outside the block. On s = 14 only v = u = 7 is left,
      // index 63.
      if (u < 8 && v < 8) zigzag.push_back(8 * v + u);
    }
  }
  ASSERT_EQ(zigzag.size(), 64u);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(natural_order[k], zigzag[k]) << "position " << k;
  EXPECT_EQ(natural_order[2], 8);
  EXPECT_EQ(natural_order[63], 63);
  // The 16 extra entries repeat the last index, so a position that overruns 63 by up to 16 still
  // lands inside the block.
  for (int k = 64; k < 80; ++k) EXPECT_EQ(natural_order[k], 63) << "position " << k;
}

class CodecObjectTest : public ::testing::Test {
 protected:
  CodecObjectTest() {
    init_error_manager(&errors_);
    codec_.error_manager = &errors_;
    init_memory_manager(codec_);
    codec_.state = GlobalState::encoder_writing_coefficients;
  }
  // This also runs after tests that have already destroyed the codec, so it relies on a repeated
  // destroy being harmless.
  ~CodecObjectTest() override { destroy_codec(codec_); }

  ErrorManager errors_;
  CodecCommon codec_;
};

TEST_F(CodecObjectTest, AbortKeepsThePermanentPool) {
  auto* table = pool_new<QuantTable>(codec_, pool_permanent);
  for (int k = 0; k < 64; ++k) table->values[k] = static_cast<uint16_t>(k + 1);
  auto* scratch = pool_array<int32_t>(codec_, pool_image, 1000);
  scratch[999] = 7;
  // Taken while both pools hold memory, so the drop after the abort can only come from the image
  // pool. scratch dangles from then on.
  const uint64_t with_image = codec_.memory_manager->total_allocated();
  abort_codec(codec_);
  EXPECT_EQ(codec_.state, GlobalState::encoder_start);
  EXPECT_LT(codec_.memory_manager->total_allocated(), with_image);
  for (int k = 0; k < 64; ++k) ASSERT_EQ(table->values[k], k + 1);
  // The image pool serves again after the abort.
  EXPECT_NE(pool_array<int32_t>(codec_, pool_image, 10), nullptr);
}

TEST_F(CodecObjectTest, DestroyTwiceOnlyResetsTheState) {
  destroy_codec(codec_);
  EXPECT_EQ(codec_.memory_manager, nullptr);
  EXPECT_EQ(codec_.state, GlobalState::destroyed);
  // The state is changed by hand so that the second destroy, which finds no memory manager, has
  // something visible to reset.
  codec_.state = GlobalState::encoder_start;
  destroy_codec(codec_);
  EXPECT_EQ(codec_.state, GlobalState::destroyed);
  abort_codec(codec_);  // nothing to free: no effect
  EXPECT_EQ(codec_.state, GlobalState::destroyed);
}

TEST_F(CodecObjectTest, PoolArraysAreZeroed) {
  auto* values = pool_array<int64_t>(codec_, pool_image, 500);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(values[i], 0);
}

// The fixture's state is 103. The first list contains it and passes; the second does not, and the
// error carries the current state as its first parameter and in its text.
TEST_F(CodecObjectTest, StateCheckNamesTheCurrentState) {
  check_state(codec_, {GlobalState::encoder_start, GlobalState::encoder_writing_coefficients});
  try {
    check_state(codec_, {GlobalState::encoder_start});
    ADD_FAILURE() << "state 103 accepted";
  } catch (const CodecError& error) {
    EXPECT_EQ(error.code(), msg_bad_state);
    EXPECT_EQ(errors_.message_params.i[0], 103);
    EXPECT_NE(std::strstr(error.what(), "103"), nullptr) << error.what();
  }
}

class DecompressorObjectTest : public ::testing::Test {
 protected:
  DecompressorObjectTest() {
    init_error_manager(&errors_);
    d_.error_manager = &errors_;
    create_decompressor(d_);
  }
  ~DecompressorObjectTest() override { destroy_codec(d_); }

  ErrorManager errors_;
  Decompressor d_;
};

TEST_F(DecompressorObjectTest, ReadingCoefficientsBeforeTheHeaderIsMessage20) {
  EXPECT_EQ(d_.state, GlobalState::decoder_start);
  try {
    read_coefficients(d_);
    ADD_FAILURE() << "accepted";
  } catch (const CodecError& error) {
    EXPECT_EQ(error.code(), msg_bad_state);
    EXPECT_EQ(errors_.message_params.i[0], 200);
  }
  // The refusal has already released the object, not just thrown.
  EXPECT_EQ(d_.memory_manager, nullptr);
}

TEST_F(DecompressorObjectTest, AbortAfterTheHeaderKeepsTablesAndDropsMarkers) {
  const std::vector<uint8_t> file =
      test::read_file(test::data_path("conformance/baseline/32x32x8_comment.jpg"));
  use_memory_source(d_, file.data(), file.size());
  // Marker saving must be requested before the header is read, or the comment (0xFE) would not be
  // in saved_markers.
  save_markers(d_, 0xFE);
  read_header(d_);
  ASSERT_NE(d_.saved_markers, nullptr);
  ASSERT_NE(d_.quant_tables[0], nullptr);
  // A copy by value, so the comparison after the abort does not read the same memory twice.
  QuantTable before = *d_.quant_tables[0];

  abort_codec(d_);
  EXPECT_EQ(d_.state, GlobalState::decoder_start);
  EXPECT_EQ(d_.saved_markers, nullptr);
  ASSERT_NE(d_.quant_tables[0], nullptr);
  EXPECT_EQ(std::memcmp(d_.quant_tables[0]->values, before.values, sizeof before.values), 0);

  // The object reads the next image from the start state.
  use_memory_source(d_, file.data(), file.size());
  EXPECT_EQ(read_header(d_), InputStatus::reached_sos);
}

}  // namespace
}  // namespace plorvex
