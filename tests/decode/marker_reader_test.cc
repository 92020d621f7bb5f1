/*
 * Feeds the marker reader JPEG headers built byte by byte and checks what it stores, what it warns
 * or traces, and which malformed segments stop it. Many tests put one segment of interest into a
 * minimal grayscale stream, run read_header, then look at the decoder's fields and the fixture's
 * message log. Tests that keep segments register their codes with save_markers first, because the
 * segments are consumed while the header is read. The restart marker tests at the end skip
 * read_header and call read_restart_marker directly on input and state set by hand.
 */
#include "codec/decode/marker_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "decode/decoder_fixture.h"
#include "support/test_files.h"

namespace plorvex::test {
namespace {

const Bytes gray_frame = sof(0xC0, 8, 8, {{1, 0x11, 0}});
// Names the id 1 that gray_frame declares; an id absent from the frame would end in
// msg_bad_component_id.
const Bytes gray_scan = sos({{1, 0x00}});

// SOI and a grayscale frame, then the given segments, then a scan: enough for read_header.
Bytes header_with(const Bytes& segments) { return join({soi(), gray_frame, segments, gray_scan}); }

// Ids run in frame order, so id n sits at frame position n - 1. The tests on the order of scan
// components rely on this.
const Bytes three_components = sof(0xC0, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}});

struct FatalCase {
  // Also becomes the suffix of the test's name, so it must be unique and hold only letters, digits
  // and underscores.
  const char* name;
  Bytes file;
  int code;
  int first_param;  // -1: not checked
};

class MarkerReaderFatal : public testing::TestWithParam<FatalCase> {};

TEST_P(MarkerReaderFatal, StopsWithItsMessage) {
  DecoderFixture f(GetParam().file);
  // Only read_header runs, so each fault has to be noticed by the time the first SOS has been
  // read.
  EXPECT_EQ(f.fatal_code([&] { read_header(f.d); }), GetParam().code);
  if (GetParam().first_param >= 0) {
    EXPECT_EQ(f.errors.message_params.i[0], GetParam().first_param);
  }
}

// Counts are given from code length 1 upward and the remaining lengths get 0; more than 16 would
// not fit into c. The number of symbol bytes is set apart from the counts, so a segment can
// announce more or fewer symbols than it carries.
Bytes dht_with_counts(uint8_t table_byte, std::initializer_list<uint8_t> counts, size_t symbol_bytes) {
  Bytes p = {table_byte};
  Bytes c(16, 0);
  size_t k = 0;
  for (uint8_t n : counts) c[k++] = n;
  p.insert(p.end(), c.begin(), c.end());
  p.insert(p.end(), symbol_bytes, 0);
  return segment(0xC4, p);
}

// The segment with n more zero bytes of payload, its length field adjusted.
Bytes with_extra_bytes(Bytes seg, size_t n) {
  seg.insert(seg.end(), n, 0);
  // The length field counts itself but not the two marker bytes. A DHT with one symbol is 22 bytes
  // long with length 20; three extra bytes make it 25 with length 23.
  const size_t length = seg.size() - 2;
  seg[2] = static_cast<uint8_t>(length >> 8);
  seg[3] = static_cast<uint8_t>(length);
  return seg;
}

// Each case has one fault that its numbers show. The DHT with 128 + 129 = 257 codes does carry 257
// symbols, so the count alone is wrong, while the one beyond its segment counts 3 codes and brings
// 2 symbols. Table byte 0x14 is reported as number 4, but 0x21 whole, as 33, since its class is
// neither DC nor AC. The DAC value 0x12 has lower bound 2 above upper bound 1. A DRI must have
// length 4, and an 8-bit quantization table needs 65 bytes, not 40.
INSTANTIATE_TEST_SUITE_P(
    Segments, MarkerReaderFatal,
    testing::Values(
        FatalCase{"starts_with_eoi", join({eoi(), soi()}), msg_no_soi, 0xFF},
        FatalCase{"garbage_before_soi", join({{0x00}, soi()}), msg_no_soi, 0x00},
        FatalCase{"two_soi", join({soi(), soi()}), msg_soi_duplicate, -1},
        FatalCase{"two_sof", header_with(gray_frame), msg_sof_duplicate, -1},
        FatalCase{"zero_width", join({soi(), sof(0xC0, 0, 8, {{1, 0x11, 0}}), gray_scan}), msg_empty_image,
                  -1},
        FatalCase{"zero_components", join({soi(), segment(0xC0, {8, 0, 8, 0, 8, 0})}), msg_empty_image, -1},
        FatalCase{"sof_length", join({soi(), segment(0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0})}),
                  msg_bad_marker_length, -1},
        FatalCase{"sos_before_sof", join({soi(), gray_scan}), msg_sos_no_sof, -1},
        FatalCase{"sos_length", join({soi(), gray_frame, segment(0xDA, {1, 1, 0, 0, 63})}),
                  msg_bad_marker_length, -1},
        FatalCase{"sos_no_components", join({soi(), gray_frame, segment(0xDA, {0, 0, 63, 0})}),
                  msg_bad_marker_length, -1},
        FatalCase{"sos_unknown_id", join({soi(), gray_frame, sos({{7, 0}})}), msg_bad_component_id, 7},
        // At scan position 1 only frame positions 1 and up are searched.
        FatalCase{"sos_out_of_frame_order", join({soi(), three_components, sos({{2, 0}, {1, 0}})}),
                  msg_bad_component_id, 1},
        FatalCase{
            "sos_fifth_component",
            join({soi(),
                  sof(0xC0, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {4, 0x11, 0}, {5, 0x11, 0}}),
                  sos({{5, 0}})}),
            msg_bad_component_id, 5},
        FatalCase{"sos_repeated_component", join({soi(), three_components, sos({{3, 0}, {3, 0}})}),
                  msg_bad_component_id, 3},
        FatalCase{"dht_ac_table_4", header_with(dht_with_counts(0x14, {1}, 1)), msg_bad_dht_index, 4},
        FatalCase{"dht_table_byte_0x21", header_with(dht_with_counts(0x21, {1}, 1)), msg_bad_dht_index, 33},
        FatalCase{
            "dht_more_than_256_codes",
            header_with(dht_with_counts(0x10, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 128, 129}, 257)),
            msg_bad_huff_table, -1},
        FatalCase{"dht_codes_beyond_segment", header_with(dht_with_counts(0x00, {0, 3}, 2)),
                  msg_bad_huff_table, -1},
        FatalCase{"dht_trailing_bytes", header_with(with_extra_bytes(dht_with_counts(0x00, {1}, 1), 3)),
                  msg_bad_marker_length, -1},
        FatalCase{"dqt_table_4", header_with(dqt(4)), msg_bad_dqt_index, 4},
        FatalCase{"dqt_short", header_with(segment(0xDB, Bytes(40, 0))), msg_bad_marker_length, -1},
        FatalCase{"dri_length_5", header_with(segment(0xDD, {0, 4, 0})), msg_bad_marker_length, -1},
        FatalCase{"dac_index_32", header_with(segment(0xCC, {32, 0})), msg_bad_dac_index, 32},
        FatalCase{"dac_lower_above_upper", header_with(segment(0xCC, {0, 0x12})), msg_bad_dac_value, 0x12},
        FatalCase{"dac_odd_payload", header_with(segment(0xCC, {16, 5, 1})), msg_bad_marker_length, -1},
        FatalCase{"lossless_sof3", join({soi(), sof(0xC3, 8, 8, {{1, 0x11, 0}})}), msg_sof_unsupported, 0xC3},
        FatalCase{"hierarchical_sof5", join({soi(), sof(0xC5, 8, 8, {{1, 0x11, 0}})}), msg_sof_unsupported,
                  0xC5},
        FatalCase{"unknown_marker", header_with(segment(0xF7, {})), msg_unknown_marker, 0xF7}),
    [](const testing::TestParamInfo<FatalCase>& info) { return std::string(info.param.name); });

// Whole files meet the same two refusals as the built headers: a frame type that is known but not
// supported has its own code, apart from a marker the reader does not know at all.
TEST(MarkerReader, RefusesUnsupportedConformanceFiles) {
  const struct {
    const char* file;
    int code;
  } cases[] = {{"lossless_huffman_32x32x8_ycbcr.jpg", msg_sof_unsupported},
               {"lossless_arithmetic_32x32x8_grayscale.jpg", msg_sof_unsupported},
               {"ls_32x32x8_grayscale.jpg", msg_unknown_marker}};
  for (const auto& c : cases) {
    DecoderFixture f(read_file(data_path(std::string("conformance/unsupported/") + c.file)));
    EXPECT_EQ(f.fatal_code([&] { read_header(f.d); }), c.code) << c.file;
  }
}

TEST(MarkerReader, CountsGarbageAndStuffedZerosBeforeAMarker) {
  DecoderFixture f(join({soi(), {0x12, 0x34, 0x56, 0xFF, 0x00}, dqt(0), gray_frame, gray_scan}));
  EXPECT_EQ(read_header(f.d), InputStatus::reached_sos);
  const auto warnings = f.errors.with_code(msg_warn_extraneous_data);
  ASSERT_EQ(warnings.size(), 1u);
  // Three stray bytes plus the stuffed pair FF 00 make 5; the second parameter is the marker found
  // after them. The whole run gives one warning, not one per byte.
  EXPECT_EQ(warnings[0].params[0], 5);
  EXPECT_EQ(warnings[0].params[1], 0xDB);
  EXPECT_EQ(f.errors.num_warnings, 1);
}

// The standard lets any number of 0xFF bytes precede a marker, so the three here must pass without
// a count.
TEST(MarkerReader, FillBytesBeforeAMarkerAreNotGarbage) {
  DecoderFixture f(join({soi(), {0xFF, 0xFF, 0xFF}, dqt(0), gray_frame, gray_scan}));
  EXPECT_EQ(read_header(f.d), InputStatus::reached_sos);
  EXPECT_EQ(f.errors.num_warnings, 0);
}

TEST(MarkerReader, SosAcceptsComponentsInLaterFramePositions) {
  // The search for scan position 1 starts at frame position 1, which is where id 2 sits, so 3 then
  // 2 is accepted although it runs backwards. 2 then 1 is refused, since id 1 is at position 0.
  DecoderFixture f(join({soi(), three_components, sos({{3, 0x01}, {2, 0x10}})}));
  EXPECT_EQ(read_header(f.d), InputStatus::reached_sos);
  ASSERT_EQ(f.d.layout.scan_component_count, 2);
  EXPECT_EQ(f.d.layout.scan_components[0], &f.d.components[2]);
  EXPECT_EQ(f.d.layout.scan_components[1], &f.d.components[1]);
  // The high half of the table byte picks the DC table and the low half the AC table: 0x01 gives
  // AC 1 for id 3, and 0x10 gives DC 1 for id 2.
  EXPECT_EQ(f.d.components[2].ac_table_no, 1);
  EXPECT_EQ(f.d.components[1].dc_table_no, 1);
}

TEST(MarkerReader, ReadsFrameScanAndTables) {
  Bytes two_byte_dqt = {0x12};  // precision 1, table 2
  // High byte k, low byte 1: each value is k * 256 + 1, so a swapped byte order or a misplaced
  // entry shows up.
  for (int k = 0; k < 64; ++k) two_byte_dqt.insert(two_byte_dqt.end(), {static_cast<uint8_t>(k), 0x01});
  // Built without symbols, so that the three real ones can be appended and the length raised to
  // match the counts 2 + 1.
  Bytes dht = dht_with_counts(0x11, {0, 2, 1}, 0);
  dht.insert(dht.end(), {0x01, 0x11, 0xF0});
  dht[3] += 3;  // the length field now covers the three symbols
  // The figures differ from one another so that a mixed-up field cannot pass unnoticed, such as
  // height for width, which SOF stores in the opposite order.
  DecoderFixture f(
      join({soi(), segment(0xDB, two_byte_dqt), dht, segment(0xDD, {0x01, 0x02}),
            segment(0xCC, {0x01, 0x52, 0x13, 7}), sof(0xC1, 300, 200, {{10, 0x21, 2}, {11, 0x11, 1}}),
            sos({{10, 0x11}, {11, 0x00}}, 1, 5, 0x21)}));
  ASSERT_EQ(read_header(f.d), InputStatus::reached_sos);

  EXPECT_EQ(f.d.width, 300u);
  EXPECT_EQ(f.d.height, 200u);
  EXPECT_EQ(f.d.precision, 8);
  ASSERT_EQ(f.d.component_count, 2);
  EXPECT_EQ(f.d.components[0].id, 10);
  EXPECT_EQ(f.d.components[0].h_sampling, 2);
  EXPECT_EQ(f.d.components[0].v_sampling, 1);
  EXPECT_EQ(f.d.components[0].quant_table_no, 2);
  EXPECT_EQ(f.d.components[1].index, 1);
  EXPECT_FALSE(f.d.progressive);
  EXPECT_FALSE(f.d.arithmetic);
  EXPECT_EQ(f.d.Ss, 1);
  EXPECT_EQ(f.d.Se, 5);
  // From the last SOS byte, 0x21: high half Ah, low half Al. The scan parameters are stored as
  // sent, though this frame is not progressive.
  EXPECT_EQ(f.d.Ah, 2);
  EXPECT_EQ(f.d.Al, 1);
  EXPECT_EQ(f.d.restart_interval, 0x0102u);
  // DAC index 0x01 is DC table 1, and its value 0x52 holds upper bound 5 and lower bound 2. Index
  // 0x13 is 16 + 3, so AC table 3 gets the 7.
  EXPECT_EQ(f.d.conditioning.dc_lower[1], 2);
  EXPECT_EQ(f.d.conditioning.dc_upper[1], 5);
  EXPECT_EQ(f.d.conditioning.ac_split[3], 7);
  EXPECT_EQ(f.d.conditioning.ac_split[0], 5);  // SOI's default

  // A two-byte table takes 129 bytes; the k-th value read lands at natural_order[k].
  ASSERT_NE(f.d.quant_tables[2], nullptr);
  for (int k = 0; k < 64; ++k) EXPECT_EQ(f.d.quant_tables[2]->values[natural_order[k]], k * 256 + 1);

  const HuffTable* ac1 = f.d.ac_huff_tables[1];
  ASSERT_NE(ac1, nullptr);
  // Counts are indexed by code length, from 1 to 16, so entry 0 stands for no code and must be 0.
  EXPECT_EQ(ac1->counts[0], 0);
  EXPECT_EQ(ac1->counts[2], 2);
  EXPECT_EQ(ac1->counts[3], 1);
  EXPECT_EQ(ac1->symbols[0], 0x01);
  EXPECT_EQ(ac1->symbols[2], 0xF0);
  // Places beyond the three symbols sent are zero, not left undefined.
  EXPECT_EQ(ac1->symbols[3], 0);
  EXPECT_FALSE(ac1->sent);
}

TEST(MarkerReader, TracesTheFileStructure) {
  DecoderFixture f(tiny_grayscale());
  read_header(f.d);
  std::vector<int> codes;
  for (const Message& m : f.errors.messages) codes.push_back(m.code);
  // One DQT trace is followed by eight lines of eight values, 64 in all. The list stops at the
  // scan header because read_header returns there.
  const std::vector<int> expected = {msg_trace_soi,          msg_trace_dqt,           msg_trace_quant_values,
                                     msg_trace_quant_values, msg_trace_quant_values,  msg_trace_quant_values,
                                     msg_trace_quant_values, msg_trace_quant_values,  msg_trace_quant_values,
                                     msg_trace_quant_values, msg_trace_sof,           msg_trace_sof_component,
                                     msg_trace_sos,          msg_trace_sos_component, msg_trace_sos_params};
  EXPECT_EQ(codes, expected);
  const Message sof_trace = f.errors.with_code(msg_trace_sof)[0];
  EXPECT_EQ(sof_trace.level, 1);
  EXPECT_EQ(sof_trace.params[0], 0xC0);
  // The values are traced one level deeper than the segments, so level 1 shows the structure
  // without them.
  EXPECT_EQ(f.errors.with_code(msg_trace_quant_values)[0].level, 2);
}

TEST(MarkerReader, JfifOfAnotherMajorVersionWarnsAndIsRecognised) {
  DecoderFixture f(join({soi(), jfif(2, 1), gray_frame, gray_scan}));
  read_header(f.d);
  EXPECT_TRUE(f.d.jfif_seen);
  EXPECT_EQ(f.d.jfif.major, 2);
  // Asserted because the next line reads the first such message; its second parameter is the minor
  // version.
  ASSERT_EQ(f.errors.warnings_with_code(msg_warn_jfif_major), 1);
  EXPECT_EQ(f.errors.with_code(msg_warn_jfif_major)[0].params[1], 1);
}

// Segments that are cut short or unfamiliar are traced and passed over, and the header is still
// read to the end. The short Adobe segment has 11 bytes where 12 are needed. The JFIF segment
// announces a 2x2 thumbnail, which takes 2 * 2 * 3 = 12 bytes, but 1 byte follows its 14-byte
// header, and that 1 is what the trace reports.
TEST(MarkerReader, ExaminesApplicationSegments) {
  const struct {
    const char* name;
    Bytes segment_bytes;
    int trace_code;
    int trace_param;  // first parameter of the trace
  } cases[] = {
      {"short_adobe", segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0}), msg_trace_app14_unknown,
       11},
      {"adobe", adobe(2), msg_trace_adobe, 100},
      {"not_jfif", segment(0xE0, {'J', 'F', 'I', 'F'}), msg_trace_app0_unknown, 4},
      {"jfxx_jpeg_thumbnail", segment(0xE0, {'J', 'F', 'X', 'X', 0, 0x10, 1, 2}), msg_trace_thumb_jpeg, 8},
      {"jfxx_other", segment(0xE0, {'J', 'F', 'X', 'X', 0, 0x42}), msg_trace_jfif_extension, 0x42},
      {"jfif_thumbnail_short", segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 2, 2, 9}),
       msg_trace_jfif_bad_thumbnail_size, 1},
      {"app1_skipped", segment(0xE1, {1, 2, 3}), msg_trace_misc_marker, 0xE1},
  };
  for (const auto& c : cases) {
    DecoderFixture f(join({soi(), c.segment_bytes, gray_frame, gray_scan}));
    EXPECT_EQ(read_header(f.d), InputStatus::reached_sos) << c.name;
    const auto traces = f.errors.with_code(c.trace_code);
    ASSERT_EQ(traces.size(), 1u) << c.name;
    EXPECT_EQ(traces[0].params[0], c.trace_param) << c.name;
  }
}

TEST(MarkerReader, AdobeSegmentSetsTransform) {
  DecoderFixture f(join({soi(), adobe(2), gray_frame, gray_scan}));
  read_header(f.d);
  EXPECT_TRUE(f.d.adobe_seen);
  EXPECT_EQ(f.d.adobe_transform, 2);
}

TEST(MarkerReader, SavesMarkersWholeAndInOrder) {
  // Large, but still within the 16-bit length field, which will hold 40002.
  Bytes big(40000, 0x5A);
  DecoderFixture f(join({soi(), segment(0xFE, {'h', 'i'}), segment(0xE1, big), jfif(), segment(0xE2, {}),
                         gray_frame, gray_scan}));
  save_markers(f.d, 0xFE);
  save_markers(f.d, 0xE1);
  save_markers(f.d, 0xE0);
  read_header(f.d);
  EXPECT_TRUE(f.d.jfif_seen);  // a saved APP0 is still examined
  std::vector<std::pair<int, uint32_t>> kept;
  for (SavedMarker* m = f.d.saved_markers; m != nullptr; m = m->next) {
    kept.emplace_back(m->code, m->data_length);
    // Equal lengths show that nothing was cut off when the segment was stored.
    EXPECT_EQ(m->data_length, m->original_length);
  }
  // APP2 is missing because its code was not registered. The 14 bytes of APP0 are the JFIF header
  // without a thumbnail.
  const std::vector<std::pair<int, uint32_t>> expected = {{0xFE, 2u}, {0xE1, 40000u}, {0xE0, 14u}};
  EXPECT_EQ(kept, expected);
  EXPECT_EQ(f.d.saved_markers->data[1], 'i');
  EXPECT_EQ(f.d.saved_markers->next->data[39999], 0x5A);
}

TEST(MarkerReader, KeepsTensOfThousandsOfMarkersInFileOrder) {
  // Each marker holds its own number, so the order of the list is checked one by one. (Such
  // files once took time quadratic in the number of markers.)
  constexpr uint32_t count = 60000;
  Bytes file = soi();
  for (uint32_t i = 0; i < count; ++i) {
    // The number is stored in three bytes, highest first. The codes alternate so that two
    // registered kinds have to share one list in file order.
    const Bytes m = segment(i % 2 == 0 ? 0xFE : 0xE3, {uint8_t(i >> 16), uint8_t(i >> 8), uint8_t(i)});
    // Appends in place; calling join on every turn would copy the growing file 60000 times.
    file.insert(file.end(), m.begin(), m.end());
  }
  DecoderFixture f(join({file, gray_frame, gray_scan}));
  save_markers(f.d, 0xFE);
  save_markers(f.d, 0xE3);
  read_header(f.d);
  uint32_t seen = 0;
  for (const SavedMarker* m = f.d.saved_markers; m != nullptr; m = m->next, ++seen) {
    // Stops at the first wrong marker and guards the three data bytes read next.
    ASSERT_EQ(m->data_length, 3u);
    ASSERT_EQ(uint32_t{m->data[0]} << 16 | uint32_t{m->data[1]} << 8 | m->data[2], seen);
    ASSERT_EQ(m->code, seen % 2 == 0 ? 0xFE : 0xE3);
  }
  // The loop alone would also pass for a list that ends early.
  EXPECT_EQ(seen, count);
}

TEST(MarkerReader, SavedSegmentsWithTinyLengthFields) {
  // Length 2: kept with no data. Length 1: not kept, and the bytes after the field (here
  // the next marker) are not skipped.
  DecoderFixture f(join({soi(), {0xFF, 0xFE, 0x00, 0x02}, {0xFF, 0xFE, 0x00, 0x01}, gray_frame, gray_scan}));
  save_markers(f.d, 0xFE);
  EXPECT_EQ(read_header(f.d), InputStatus::reached_sos);
  ASSERT_NE(f.d.saved_markers, nullptr);
  // The length field counts its own two bytes, so 2 means an empty payload.
  EXPECT_EQ(f.d.saved_markers->data_length, 0u);
  // The segment of length 1 left no entry, and the frame right behind it was still found, or
  // read_header would not have reached SOS.
  EXPECT_EQ(f.d.saved_markers->next, nullptr);
  EXPECT_EQ(f.errors.num_warnings, 0);
}

TEST(MarkerReader, SaveMarkersRefusesOtherCodes) {
  // No input is needed: the code is refused when it is registered, before anything is read. DQT is
  // a table segment, not a comment or application segment.
  DecoderFixture f;
  EXPECT_EQ(f.fatal_code([&] { save_markers(f.d, 0xDB); }), msg_unknown_marker);
}

TEST(MarkerReader, IgnoresStrayRestartMarkersBetweenSegments) {
  // RST3 and marker 0x01 stand alone without a length field. If the reader took the next two bytes
  // for a length, it would swallow the start of the frame.
  DecoderFixture f(join({soi(), marker(0xD3), marker(0x01), gray_frame, gray_scan}));
  EXPECT_EQ(read_header(f.d), InputStatus::reached_sos);
  const auto traces = f.errors.with_code(msg_trace_unexpected_marker);
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[0].params[0], 0xD3);
  EXPECT_EQ(traces[1].params[0], 0x01);
}

// read_restart_marker with RST3 expected and the given marker found.
struct RestartCase {
  // Handed over as the pending marker, so it is not among the bytes of following.
  int found;
  Bytes following;           // input after the found marker
  std::vector<int> actions;  // recovery actions traced, in order
  int pending_after;         // marker left pending
};

TEST(MarkerReader, ResynchronisesAfterAWrongRestartMarker) {
  // Action 1 drops the marker and goes on as if the expected one had come, 2 skips to the next
  // marker, and 3 leaves the marker pending. Restart numbers are compared modulo 8: with 3
  // expected, 5 is two ahead and kept, 7 is four away and dropped, and 2 is one behind, so the
  // search goes on and finds 4, which is one ahead and kept.
  const RestartCase cases[] = {
      {0xD5, {}, {3}, 0xD5},                  // a later RST: keep it for its boundary
      {0xD7, {}, {1}, 0},                     // far off: taken as the expected one
      {0xD9, {}, {3}, 0xD9},                  // EOI: left for the marker reader
      {0xD2, {0xFF, 0xD4}, {2, 3}, 0xD4},     // an old RST: search on
      {0x05, {0x77, 0xFF, 0xD3}, {2, 1}, 0},  // not a marker: search on, and RST3 follows
  };
  for (const RestartCase& c : cases) {
    // The closing EOI gives a search a marker to stop at if it runs past the bytes of the case.
    DecoderFixture f(join({c.following, {0xFF, 0xD9}}));
    f.d.marker_reader->next_restart = 3;
    f.d.pending_marker = c.found;
    EXPECT_TRUE(f.d.marker_reader->read_restart_marker(f.d));
    std::vector<int> actions;
    // The second parameter holds the action, and a case that searches on traces several.
    for (const Message& m : f.errors.with_code(msg_trace_recovery_action)) actions.push_back(m.params[1]);
    EXPECT_EQ(actions, c.actions) << "found 0x" << std::hex << c.found;
    EXPECT_EQ(f.d.pending_marker, c.pending_after) << "found 0x" << std::hex << c.found;
    // One warning per lost boundary, however many actions the recovery takes.
    EXPECT_EQ(f.errors.warnings_with_code(msg_warn_must_resync), 1);
    // The count moves on whichever way the recovery went, so a marker left pending, such as RST4,
    // is matched against the right number at the next boundary.
    EXPECT_EQ(f.d.marker_reader->next_restart, 4);
  }
}

TEST(MarkerReader, ConsumesTheExpectedRestartMarker) {
  // No marker is pending here, so the reader has to find each one in the input; a fresh reader
  // expects RST0 first.
  DecoderFixture f(Bytes{0x00, 0xFF, 0xD0, 0xFF, 0xD1});
  EXPECT_TRUE(f.d.marker_reader->read_restart_marker(f.d));
  // Zero means none pending: the marker was used up, so the second call looks for RST1 in the
  // input.
  EXPECT_EQ(f.d.pending_marker, 0);
  EXPECT_EQ(f.errors.warnings_with_code(msg_warn_extraneous_data), 1);  // the 0x00 before RST0
  EXPECT_TRUE(f.d.marker_reader->read_restart_marker(f.d));
  EXPECT_EQ(f.errors.with_code(msg_trace_rst).size(), 2u);
  EXPECT_EQ(f.errors.warnings_with_code(msg_warn_must_resync), 0);
  EXPECT_EQ(f.d.marker_reader->next_restart, 2);
}

}  // namespace
}  // namespace plorvex::test
