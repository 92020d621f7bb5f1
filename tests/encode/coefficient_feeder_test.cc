#include "codec/encode/coefficient_feeder.h"

#include <gtest/gtest.h>

#include <vector>

#include "codec/encode/compression_master.h"
#include "codec/encode/entropy_encoder.h"

namespace plorvex {
namespace {

// Records every MCU offered to it: the DC of each block, whether its AC is all zero, and
// whether it is one of the feeder's dummy blocks. Can refuse one chosen MCU once.
class RecordingEncoder final : public EntropyEncoder {
 public:
  struct Block {
    int dc;
    bool ac_zero;
    bool dummy;
    bool operator==(const Block&) const = default;
  };

  void start_pass(Compressor&, bool) override {}
  void encode_mcu(Compressor& c, const CoefBlock* const* blocks) override {
    std::vector<Block> mcu;
    for (int b = 0; b < c.layout.mcu_total_blocks; ++b) {
      bool ac_zero = true;
      for (int k = 1; k < 64; ++k) ac_zero = ac_zero && blocks[b]->coef[k] == 0;
      bool dummy = false;
      for (CoefBlock* d : c.coefficient_feeder->dummy_blocks) dummy = dummy || d == blocks[b];
      mcu.push_back({blocks[b]->coef[0], ac_zero, dummy});
    }
    mcus.push_back(mcu);
  }
  void finish_pass(Compressor&) override {}

  std::vector<std::vector<Block>> mcus;
};

// A 17 x 17 YCbCr 4:2:0 frame: luminance has 3 x 3 blocks in 2 x 2 MCUs, so the last MCU
// column and the last MCU row each reach one block past the image.
class CoefficientFeederTest : public ::testing::Test {
 protected:
  void SetUp() override {
    init_error_manager(&err_);
    c_.error_manager = &err_;
    create_compressor(c_);
    c_.width = 17;
    c_.height = 17;
    c_.component_count = 3;
    c_.input_component_count = 1;
    c_.precision = 8;
    c_.components = pool_array<ComponentInfo>(c_, pool_permanent, max_components);
    const int sampling[3] = {2, 1, 1};
    for (int i = 0; i < 3; ++i) c_.components[i].h_sampling = c_.components[i].v_sampling = sampling[i];
    setup_frame_geometry(c_);

    for (int i = 0; i < 3; ++i) {
      const ComponentInfo& comp = c_.components[i];
      const uint32_t rows = c_.layout.imcu_rows * static_cast<uint32_t>(comp.v_sampling);
      arrays_[i] = c_.memory_manager->request_virt_block_array(c_, pool_image, true, comp.blocks_across, rows,
                                                               static_cast<uint32_t>(comp.v_sampling));
    }
    c_.memory_manager->realize_virt_arrays(c_);
    // DC = 1000 x component + 10 x block row + block column; one AC value in every block.
    for (int i = 0; i < 3; ++i) {
      const ComponentInfo& comp = c_.components[i];
      for (uint32_t row = 0; row < comp.blocks_down; ++row) {
        CoefBlockArray rows = c_.memory_manager->access_virt_block_array(c_, arrays_[i], row, 1, true);
        for (uint32_t col = 0; col < comp.blocks_across; ++col) {
          rows[0][col][0] = static_cast<int16_t>(1000 * i + 10 * row + col);
          rows[0][col][5] = 7;
        }
      }
    }
    c_.coefficient_feeder = create_coefficient_feeder(c_, arrays_);
    c_.entropy_encoder = &encoder_;
  }
  void TearDown() override { destroy_codec(c_); }

  void scan_of(std::vector<int> components) {
    c_.layout.scan_component_count = static_cast<int32_t>(components.size());
    for (size_t i = 0; i < components.size(); ++i)
      c_.layout.scan_components[i] = &c_.components[components[i]];
    setup_scan_geometry(c_);
  }

  void feed_all() {
    c_.coefficient_feeder->start_pass(c_, BufferMode::replay_arrays);
    for (uint32_t row = 0; row < c_.layout.imcu_rows; ++row) c_.coefficient_feeder->feed_imcu_row(c_);
  }

  ErrorManager err_;
  Compressor c_;
  VirtualBlockArray* arrays_[3] = {};
  RecordingEncoder encoder_;
};

using Block = RecordingEncoder::Block;

Block real(int dc) { return {dc, false, false}; }
Block dummy(int dc) { return {dc, true, true}; }

TEST_F(CoefficientFeederTest, InterleavedScanPadsRightAndBottomEdgesWithDummies) {
  scan_of({0, 1, 2});
  feed_all();
  const std::vector<std::vector<Block>> expected = {
      {real(0), real(1), real(10), real(11), real(1000), real(2000)},
      // Right edge: luminance column 3 lies outside; each dummy repeats the DC before it.
      {real(2), dummy(2), real(12), dummy(12), real(1001), real(2001)},
      // Bottom edge: luminance block row 3 lies outside.
      {real(20), real(21), dummy(21), dummy(21), real(1010), real(2010)},
      {real(22), dummy(22), dummy(22), dummy(22), real(1011), real(2011)},
  };
  EXPECT_EQ(encoder_.mcus, expected);
}

TEST_F(CoefficientFeederTest, SingleComponentScanCodesOnlyRealBlocks) {
  scan_of({0});
  feed_all();
  ASSERT_EQ(encoder_.mcus.size(), 9u);  // 3 x 3 blocks; the last iMCU row has one block row
  for (size_t n = 0; n < 9; ++n) {
    EXPECT_EQ(encoder_.mcus[n], std::vector<Block>{real(static_cast<int>(10 * (n / 3) + n % 3))}) << n;
  }
}

TEST_F(CoefficientFeederTest, OnlyReplayModeIsAccepted) {
  scan_of({0});
  try {
    c_.coefficient_feeder->start_pass(c_, static_cast<BufferMode>(1));
    FAIL();
  } catch (const CodecError& e) {
    EXPECT_EQ(e.code(), msg_bad_buffer_mode);
  }
}

}  // namespace
}  // namespace plorvex
