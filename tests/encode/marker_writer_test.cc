/*
 * Checks byte for byte the JPEG marker segments that a marker writer produces from a compressor
 * whose fields are set by hand. A test adjusts the compressor, calls the writer, and then takes
 * the finished bytes to compare them with a literal stream. The sent flags of the tables and the
 * last restart interval live on between calls within a test, so the order of calls decides which
 * segments appear. The last test joins the headers to hand-packed entropy data and has stb_image
 * decode the result.
 */
#include "codec/encode/marker_writer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "codec/common/standard_tables.h"
#include "codec/encode/compression_params.h"
#include "codec/encode/destination.h"
#include "encode/bare_compressor.h"
#include "support/codec_errors.h"

// The independent decoder, compiled privately into this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace plorvex {
namespace {

using Bytes = std::vector<uint8_t>;

// A 3-component YCbCr frame (tables 0, 1, 1) with the standard defaults, writing into a
// memory destination whose contents `take` returns.
class MarkerWriterTest : public BareCompressorTest {
 protected:
  // Also starts afresh after a fatal error has released the object.
  void SetUp() override {
    BareCompressorTest::SetUp();
    c_.input_color_space = ColorSpace::ycbcr;
    c_.input_component_count = 3;
    set_defaults(c_);
    c_.width = 0x123;
    c_.height = 0x45;
    for (int n = 0; n < 2; ++n) {
      // Table 0 holds 1 to 64 and table 1 holds 101 to 164, so every entry fits in one byte and a
      // swapped table or a wrong scan order shows up in the output.
      for (int k = 0; k < 64; ++k) c_.quant_tables[n]->values[k] = static_cast<uint16_t>(100 * n + k + 1);
    }
    buffer_ = nullptr;
    size_ = 0;
    use_memory_destination(c_, &buffer_, &size_);
    writer_ = create_marker_writer(c_);
  }

  // Ends the current output and opens a new, empty one. The sent flags and the writer's restart
  // interval are left alone, which the tests that write two headers in a row rely on.
  Bytes take() {
    // Must come before the copy: buffer_ and size_ are read only once the destination has been
    // finished.
    c_.destination->finish(c_);
    Bytes bytes(buffer_, buffer_ + size_);
    std::free(buffer_);
    buffer_ = nullptr;
    size_ = 0;
    use_memory_destination(c_, &buffer_, &size_);
    return bytes;
  }

  // The components are indices into c_.components, not the ids in the stream: index 0 appears
  // there as id 1. Ah and Al share the last byte of the scan header, so Ah 1 with Al 0 reads 0x10.
  void scan(std::initializer_list<int> components, int Ss, int Se, int Ah, int Al) {
    c_.layout.scan_component_count = 0;
    for (int i : components) c_.layout.scan_components[c_.layout.scan_component_count++] = &c_.components[i];
    c_.Ss = Ss;
    c_.Se = Se;
    c_.Ah = Ah;
    c_.Al = Al;
  }

  // With all four flags set, a Huffman scan header has no table left to write, which keeps the
  // expected bytes short.
  void mark_huffman_tables_sent() {
    for (HuffTable* t :
         {c_.dc_huff_tables[0], c_.dc_huff_tables[1], c_.ac_huff_tables[0], c_.ac_huff_tables[1]}) {
      t->sent = true;
    }
  }

  // Gives the code of the fatal error that the operation raises. The error releases the
  // compressor, so SetUp() has to run before c_ or writer_ is used again; err_ can still be read.
  template <class F>
  int fatal_code(F operation) {
    return test::fatal_code([&] { operation(); });
  }

  // The marker bytes of DQT table n as filled in SetUp, in zigzag order.
  Bytes zigzag_values(int n) {
    Bytes out;
    // The tables are stored in natural order but written in zigzag order. Position 2 maps to
    // natural index 8, so table 0 gives 9 there.
    for (int i = 0; i < 64; ++i) out.push_back(static_cast<uint8_t>(100 * n + natural_order[i] + 1));
    return out;
  }

  MarkerWriter* writer_ = nullptr;
  uint8_t* buffer_ = nullptr;
  uint32_t size_ = 0;
};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST_F(MarkerWriterTest, FileStartWithJfifAndAdobe) {
  // The length 16 counts itself but not the two marker bytes. Then come the name, version 1.2, the
  // unit, the densities 300 (0x012C) and 72 (0x0048), and a thumbnail of size 0 by 0.
  const Bytes jfif = {0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 2, 1, 0x01, 0x2C, 0x00, 0x48, 0, 0};
  // The final byte is the colour transform, the one byte that differs between colour spaces; 1
  // stands for YCbCr.
  const Bytes adobe_ycbcr = {0xFF, 0xEE, 0, 14, 'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1};
  c_.jfif.minor = 2;
  c_.jfif.units = 1;
  c_.jfif.x_density = 300;
  c_.jfif.y_density = 72;
  // A stale value, so that the zero expected below proves that starting a file resets it.
  // Otherwise the first scan would compare its interval with that of an earlier file.
  writer_->last_restart_mcus = 9;
  writer_->put_file_start(c_);
  EXPECT_EQ(writer_->last_restart_mcus, 0u);
  EXPECT_EQ(take(), concat({{0xFF, 0xD8}, jfif}));

  c_.emit_adobe = true;
  writer_->put_file_start(c_);
  EXPECT_EQ(take(), concat({{0xFF, 0xD8}, jfif, adobe_ycbcr}));

  const std::pair<ColorSpace, uint8_t> transforms[] = {
      {ColorSpace::ycck, 2}, {ColorSpace::cmyk, 0}, {ColorSpace::rgb, 0}};
  for (const auto& [space, transform] : transforms) {
    // In these three colour spaces the JFIF segment is expected to disappear, leaving the Adobe
    // segment to tell the decoder the transform.
    set_colorspace(c_, space);
    writer_->put_file_start(c_);
    Bytes adobe = adobe_ycbcr;
    adobe.back() = transform;
    EXPECT_EQ(take(), concat({{0xFF, 0xD8}, adobe})) << static_cast<int32_t>(space);
  }
}

TEST_F(MarkerWriterTest, CombinedDqtWritesEachTableOnceThenSof0) {
  c_.components[1].quant_table_no = 0;  // two components share table 0, one uses table 1
  writer_->put_frame_header(c_);
  // One segment holds both tables: 132 = 2 + 2 * (1 + 64). The frame header puts the height 0x45
  // before the width 0x123, and its length is 8 + 3 * 3 = 17.
  const Bytes expected = concat({{0xFF, 0xDB, 0, 132, 0x00},
                                 zigzag_values(0),
                                 {0x01},
                                 zigzag_values(1),
                                 {0xFF, 0xC0, 0, 17, 8, 0x00, 0x45, 0x01, 0x23, 3},
                                 {1, 0x22, 0, 2, 0x11, 0, 3, 0x11, 1}});
  EXPECT_EQ(take(), expected);
  EXPECT_TRUE(c_.quant_tables[0]->sent);
  EXPECT_TRUE(c_.quant_tables[1]->sent);
}

TEST_F(MarkerWriterTest, DeclinedCombinedDqtFallsBackToSeparateUnsentTables) {
  // One table already sent is enough to rule out the combined segment. Table 1 then gets a segment
  // of 2 + 1 + 64 = 67 bytes, written once although two components use it.
  c_.quant_tables[0]->sent = true;
  writer_->put_frame_header(c_);
  const Bytes expected = concat({{0xFF, 0xDB, 0, 67, 0x01},
                                 zigzag_values(1),
                                 {0xFF, 0xC0, 0, 17, 8, 0x00, 0x45, 0x01, 0x23, 3},
                                 {1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}});
  EXPECT_EQ(take(), expected);
}

TEST_F(MarkerWriterTest, SixteenBitTableMakesTheFrameExtendedWithMessage75) {
  // 256 is the smallest value that no longer fits in a byte, so all 64 entries of this table take
  // two bytes and baseline coding is ruled out.
  c_.quant_tables[1]->values[0] = 256;
  ::testing::internal::CaptureStderr();
  writer_->put_frame_header(c_);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed, "Caution: quantization tables are too coarse for baseline JPEG\n");
  const Bytes out = take();
  // Marker and length, the 8-bit table (1 + 64), the 16-bit table (1 + 128), and the frame header
  // (2 + 17).
  ASSERT_EQ(out.size(), 4u + 65 + 129 + 19);
  EXPECT_EQ(out[3], 196);  // 2 + 65 + 129
  EXPECT_EQ(out[4 + 65], 0x11);
  EXPECT_EQ(out[4 + 66], 0x01);  // 256, high byte first
  EXPECT_EQ(out[4 + 67], 0x00);
  EXPECT_EQ(out[4 + 68], 0x00);  // natural index 1 holds 102
  EXPECT_EQ(out[4 + 69], 102);
  EXPECT_EQ(out[4 + 65 + 129 + 1], 0xC1);

  // The separate DQT of a 16-bit table.
  c_.quant_tables[0]->sent = true;
  // The first frame header set this flag; without clearing it no DQT would be written at all. The
  // segment length is 2 + 1 + 128 = 131.
  c_.quant_tables[1]->sent = false;
  c_.progressive = true;
  ::testing::internal::CaptureStderr();
  writer_->put_frame_header(c_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // not baseline anyway
  const Bytes separate = take();
  EXPECT_EQ(Bytes(separate.begin(), separate.begin() + 5), Bytes({0xFF, 0xDB, 0, 131, 0x11}));
  EXPECT_EQ(separate[5 + 128 + 1], 0xC2);
}

TEST_F(MarkerWriterTest, SofCodeFollowsCodingMode) {
  struct Case {
    bool arithmetic, progressive;
    int precision, table_no;
    uint8_t code;
  };
  // Baseline (0xC0) needs Huffman coding, a sequential scan, 8-bit samples and table numbers of at
  // most 1. The second and third cases each break one of these conditions and become extended
  // (0xC1).
  const Case cases[] = {
      {false, false, 8, 1, 0xC0}, {false, false, 8, 2, 0xC1}, {false, false, 12, 0, 0xC1},
      {false, true, 8, 0, 0xC2},  {true, false, 8, 0, 0xC9},  {true, true, 8, 0, 0xCA},
  };
  for (const Case& k : cases) {
    c_.quant_tables[0]->sent = c_.quant_tables[1]->sent = true;  // frame header = SOF only
    c_.params.arithmetic_coding = k.arithmetic;
    c_.progressive = k.progressive;
    c_.precision = k.precision;
    // Set on the last component, so a check that looked only at the first one would miss it.
    c_.components[2].ac_table_no = k.table_no;
    writer_->put_frame_header(c_);
    const Bytes out = take();
    ASSERT_EQ(out.size(), 19u);
    EXPECT_EQ(out[1], k.code);
    EXPECT_EQ(out[4], k.precision);
  }
}

TEST_F(MarkerWriterTest, FrameHeaderErrors) {
  c_.components[2].quant_table_no = 3;
  EXPECT_EQ(fatal_code([&] { writer_->put_frame_header(c_); }), msg_no_quant_table);
  EXPECT_EQ(err_.message_params.i[0], 3);
  SetUp();
  // One more than the 16-bit size field can hold. The message parameter is the limit, 65535, not
  // the width that was refused.
  c_.width = 65536;
  EXPECT_EQ(fatal_code([&] { writer_->put_frame_header(c_); }), msg_image_too_big);
  EXPECT_EQ(err_.message_params.i[0], 65535);
}

TEST_F(MarkerWriterTest, ScanHeadersOfAProgressiveYCbCrFrame) {
  mark_huffman_tables_sent();
  // The combined DHT is written even with nothing left to send; its length of 2 covers only the
  // length field.
  const Bytes empty_dht = {0xFF, 0xC4, 0, 2};
  // A DC scan names only DC tables: component 2 gives 0x10, DC table 1 in the high half and 0 in
  // the AC half, although its AC table is also 1.
  scan({0, 1, 2}, 0, 0, 0, 1);  // interleaved DC first scan
  writer_->put_scan_header(c_);
  EXPECT_EQ(take(), concat({empty_dht, {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x10, 3, 0x10, 0, 0, 0x01}}));

  scan({1}, 1, 63, 0, 0);  // AC first scan of the second component
  writer_->put_scan_header(c_);
  EXPECT_EQ(take(), concat({empty_dht, {0xFF, 0xDA, 0, 8, 1, 2, 0x01, 1, 63, 0x00}}));

  scan({0, 1, 2}, 0, 0, 1, 0);  // DC refinement: no tables at all
  // Left unsent on purpose: the DHT must still be empty, which shows that a refinement scan does
  // not collect DC tables.
  c_.dc_huff_tables[0]->sent = false;
  writer_->put_scan_header(c_);
  EXPECT_EQ(take(), concat({empty_dht, {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x00, 3, 0x00, 0, 0, 0x10}}));
}

TEST_F(MarkerWriterTest, CombinedDhtCollectsEachUnsentTableOnce) {
  scan({0, 1, 2}, 0, 63, 0, 0);  // sequential: DC and AC tables 0 and 1
  writer_->put_scan_header(c_);
  const Bytes out = take();
  // Each table takes a class-and-number byte and 16 counts, hence 17, followed by its symbols: 12
  // for a DC table and 162 for an AC table. The total is 418.
  const size_t dht_length = 2 + 4 * 17 + 12 + 162 + 12 + 162;
  ASSERT_EQ(out.size(), 2 + dht_length + 2 + 12);
  EXPECT_EQ(out[2] * 256 + out[3], static_cast<int>(dht_length));
  // Class-and-number bytes in collection order: DC 0, AC 0, DC 1, AC 1.
  EXPECT_EQ(out[4], 0x00);
  EXPECT_EQ(out[4 + 17 + 12], 0x10);
  EXPECT_EQ(out[4 + 17 + 12 + 17 + 162], 0x01);
  EXPECT_EQ(out[4 + 2 * 17 + 12 + 162 + 17 + 12], 0x11);
  // Counts and symbols of DC table 0 (T.81 Table K.3).
  EXPECT_EQ(Bytes(out.begin() + 5, out.begin() + 21),
            Bytes({0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(Bytes(out.begin() + 21, out.begin() + 33), Bytes({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  for (HuffTable* t :
       {c_.dc_huff_tables[0], c_.dc_huff_tables[1], c_.ac_huff_tables[0], c_.ac_huff_tables[1]}) {
    EXPECT_TRUE(t->sent);
  }

  // A second scan whose tables were all written: an empty DHT, and none under -best.
  writer_->put_scan_header(c_);
  // The empty DHT takes 4 bytes and the scan header 14.
  EXPECT_EQ(Bytes(take()).size(), 4u + 14);
  c_.params.best_coding = true;
  writer_->put_scan_header(c_);
  EXPECT_EQ(Bytes(take()).size(), 14u);
}

TEST_F(MarkerWriterTest, AcScanOfTwoComponentsSharingATable) {
  // Both components use AC table 1, so it is written once. AC table 0 and the DC tables play no
  // part in this scan and must stay unsent.
  scan({1, 2}, 1, 5, 0, 0);
  writer_->put_scan_header(c_);
  const Bytes out = take();
  EXPECT_EQ(out[2] * 256 + out[3], 2 + 17 + 162);
  EXPECT_EQ(out[4], 0x11);
  EXPECT_FALSE(c_.ac_huff_tables[0]->sent);
  EXPECT_FALSE(c_.dc_huff_tables[1]->sent);
}

TEST_F(MarkerWriterTest, MissingHuffmanTableNamesClassAndNumber) {
  // The message carries the same class-and-number byte as a DHT: AC table 2 is reported as 0x12,
  // and DC table 3 below as plain 3.
  c_.components[2].ac_table_no = 2;
  scan({2}, 1, 63, 0, 0);
  EXPECT_EQ(fatal_code([&] { writer_->put_scan_header(c_); }), msg_no_huff_table);
  EXPECT_EQ(err_.message_params.i[0], 0x12);
  SetUp();
  c_.components[0].dc_table_no = 3;
  scan({0}, 0, 0, 0, 0);
  EXPECT_EQ(fatal_code([&] { writer_->put_scan_header(c_); }), msg_no_huff_table);
  EXPECT_EQ(err_.message_params.i[0], 3);
}

TEST_F(MarkerWriterTest, DriOnlyWhenTheIntervalChanges) {
  mark_huffman_tables_sent();
  scan({0}, 1, 63, 0, 0);
  const Bytes sos = {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 1, 63, 0};
  const Bytes dht = {0xFF, 0xC4, 0, 2};
  // Two different bytes show that the high one goes first. The second header repeats the interval
  // and so has no DRI; the change back to 0 must be written, or a decoder would go on expecting
  // restart markers.
  c_.params.restart_mcus = 0x105;
  writer_->put_scan_header(c_);
  EXPECT_EQ(take(), concat({dht, {0xFF, 0xDD, 0, 4, 0x01, 0x05}, sos}));
  writer_->put_scan_header(c_);
  EXPECT_EQ(take(), concat({dht, sos}));
  c_.params.restart_mcus = 0;
  writer_->put_scan_header(c_);
  EXPECT_EQ(take(), concat({dht, {0xFF, 0xDD, 0, 4, 0, 0}, sos}));
}

TEST_F(MarkerWriterTest, DacForArithmeticScans) {
  c_.params.arithmetic_coding = true;
  scan({0, 1, 2}, 0, 63, 0, 0);
  writer_->put_scan_header(c_);
  // Arithmetic scans carry a DAC in place of the DHT: 2 + 4 pairs of 2 bytes = 10. A DC pair holds
  // the upper bound in the high half and the lower in the low half, so 0x10 means upper 1, lower
  // 0.
  EXPECT_EQ(take(), concat({{0xFF, 0xCC, 0, 10, 0, 0x10, 0x10, 5, 1, 0x10, 0x11, 5},
                            {0xFF, 0xDA, 0, 12, 3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}}));

  c_.conditioning.dc_lower[1] = 2;
  c_.conditioning.dc_upper[1] = 7;
  scan({1, 2}, 0, 0, 0, 0);  // DC only, one shared table
  writer_->put_scan_header(c_);
  EXPECT_EQ(take(), concat({{0xFF, 0xCC, 0, 4, 1, 0x72}, {0xFF, 0xDA, 0, 10, 2, 2, 0x10, 3, 0x10, 0, 0, 0}}));

  scan({1, 2}, 0, 0, 1, 0);  // DC refinement uses no conditioning
  writer_->put_scan_header(c_);
  EXPECT_EQ(take(), Bytes({0xFF, 0xDA, 0, 10, 2, 2, 0x00, 3, 0x00, 0, 0, 0x10}));
}

TEST_F(MarkerWriterTest, ExtraMarkerLengthLimit) {
  // The length field counts its own two bytes, so 65533 data bytes give 65535, the most that 16
  // bits can hold. One byte more is refused below, as the last step because the error releases the
  // compressor.
  writer_->write_marker_header(c_, 0xE1, 65533);
  for (int i = 0; i < 65533; ++i) writer_->write_marker_byte(c_, i);
  writer_->put_file_end(c_);
  const Bytes out = take();
  ASSERT_EQ(out.size(), 4u + 65533 + 2);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 4), Bytes({0xFF, 0xE1, 0xFF, 0xFF}));
  EXPECT_EQ(out[4 + 65532], static_cast<uint8_t>(65532));
  EXPECT_EQ(Bytes(out.end() - 2, out.end()), Bytes({0xFF, 0xD9}));

  EXPECT_EQ(fatal_code([&] { writer_->write_marker_header(c_, 0xE1, 65534); }), msg_bad_marker_length);
}

// Appends bits most significant first, with 0xFF stuffing, padding the last byte with ones.
Bytes pack_bits(const std::string& bits) {
  // "101" becomes 10111111, or 0xBF. Padding comes before stuffing, so a last byte that the
  // padding turns into 0xFF also gets its zero byte.
  Bytes out;
  std::string padded = bits;
  while (padded.size() % 8 != 0) padded += '1';
  for (size_t i = 0; i < padded.size(); i += 8) {
    out.push_back(static_cast<uint8_t>(std::stoi(padded.substr(i, 8), nullptr, 2)));
    if (out.back() == 0xFF) out.push_back(0);
  }
  return out;
}

TEST_F(MarkerWriterTest, WholeBaselineFileDecodesWithAnIndependentDecoder) {
  // A 16 x 16 4:2:0 frame, one MCU, with the default tables; only the first luminance block
  // has a coefficient: DC 2, which at quantizer 8 lifts its samples from 128 to 130.
  c_.width = 16;
  c_.height = 16;
  // Replaces the test pattern from SetUp with real tables. The DC step becomes 8, so coefficient 2
  // gives 16, and 16 / 8 = 2 is added to each sample of the block.
  set_scaled_quant_table(c_, 0, luminance_quant_table, 50);
  set_scaled_quant_table(c_, 1, chrominance_quant_table, 50);
  writer_->put_file_start(c_);
  writer_->put_frame_header(c_);
  scan({0, 1, 2}, 0, 63, 0, 0);
  writer_->put_scan_header(c_);
  // T.81 Tables K.3 to K.6: luminance DC category 2 is 011, category 0 is 00 (also for
  // chrominance), DC is coded as differences, EOB is 1010 (luminance) and 00 (chrominance).
  const std::string y0 = "011" + std::string("10") + "1010";  // DC difference +2, EOB
  // The second block has DC 0, so its difference from the first is -2, coded as the ones'
  // complement of 2 in two bits: 01.
  const std::string y1 = "011" + std::string("01") + "1010";  // DC difference -2, EOB
  const std::string y_zero = "00" + std::string("1010");      // DC difference 0, EOB
  const std::string c_zero = "00" + std::string("00");        // the same in chrominance
  // The MCU order is four luminance blocks, then one block of each chrominance component. That
  // makes 9 + 9 + 6 + 6 + 4 + 4 = 38 bits, padded to 5 bytes.
  for (uint8_t byte : pack_bits(y0 + y1 + y_zero + y_zero + c_zero + c_zero)) {
    writer_->write_marker_byte(c_, byte);
  }
  writer_->put_file_end(c_);
  const Bytes file = take();

  int width = 0, height = 0, channels = 0;
  uint8_t* pixels =
      stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 3);
  ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
  EXPECT_EQ(width, 16);
  EXPECT_EQ(height, 16);
  EXPECT_EQ(channels, 3);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      // Only the top left 8 x 8 block is raised. Chrominance is neutral, so red, green and blue
      // all equal the luminance.
      const int expected = x < 8 && y < 8 ? 130 : 128;
      for (int k = 0; k < 3; ++k) ASSERT_EQ(pixels[(y * 16 + x) * 3 + k], expected) << x << "," << y;
    }
  }
  stbi_image_free(pixels);
}

}  // namespace
}  // namespace plorvex
