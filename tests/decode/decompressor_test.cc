/*
 * Drives the decoder's top-level calls on small JPEG streams built in memory and checks the state
 * it ends in, the color space it picks and the fatal codes it raises. Each test hands its bytes to
 * a DecoderFixture, calls read_header and, where the case needs them, read_coefficients and
 * finish_decompress, then reads the results from the fixture's decoder d and its message log. The
 * order of calls matters: the decoder's state decides what is allowed, and a call made too early
 * or too late ends in msg_bad_state.
 */
#include "codec/decode/decompressor.h"

#include <gtest/gtest.h>

#include "codec/decode/coefficient_controller.h"
#include "codec/decode/input_controller.h"
#include "codec/decode/marker_reader.h"
#include "decode/decoder_fixture.h"

namespace plorvex::test {
namespace {

// Sampling and table numbers are the same for all three components, so only the ids and the
// application segments can sway the color decision. The stream ends after SOS because read_header
// goes no further.
Bytes three_component_header(const Bytes& app_segments, uint8_t id0, uint8_t id1, uint8_t id2) {
  return join({soi(), app_segments, sof(0xC0, 8, 8, {{id0, 0x11, 0}, {id1, 0x11, 0}, {id2, 0x11, 0}}),
               sos({{id0, 0}, {id1, 0}, {id2, 0}})});
}

// The ids stay 1 to 4, which leaves the application segments as the only thing that varies.
Bytes four_component_header(const Bytes& app_segments) {
  return join({soi(), app_segments, sof(0xC0, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {4, 0x11, 0}}),
               sos({{1, 0}, {2, 0}, {3, 0}, {4, 0}})});
}

struct ColorCase {
  const char* name;
  Bytes header;
  ColorSpace expected;
  int adobe_warnings;  // warnings 114
  bool unknown_ids;    // trace 111
};

TEST(Decompressor, ChoosesTheColorSpaceFromMarkersAndComponents) {
  // With three components a JFIF segment decides first, then the Adobe transform, then the ids:
  // jfif_beats_adobe gives ycbcr although both its transform 0 and its ids point to rgb.
  // Unfamiliar ids such as 0, 1, 2 are taken as ycbcr and traced. With four components JFIF has no
  // say, and transform 1 is read as ycck with a warning.
  const ColorCase cases[] = {
      {"gray", join({soi(), sof(0xC0, 8, 8, {{9, 0x11, 0}}), sos({{9, 0}})}), ColorSpace::grayscale, 0,
       false},
      {"two_components", join({soi(), sof(0xC0, 8, 8, {{1, 0x11, 0}, {2, 0x11, 0}}), sos({{1, 0}, {2, 0}})}),
       ColorSpace::unknown, 0, false},
      {"ids_123", three_component_header({}, 1, 2, 3), ColorSpace::ycbcr, 0, false},
      {"ids_rgb", three_component_header({}, 'R', 'G', 'B'), ColorSpace::rgb, 0, false},
      {"ids_012", three_component_header({}, 0, 1, 2), ColorSpace::ycbcr, 0, true},
      {"adobe_0", three_component_header(adobe(0), 1, 2, 3), ColorSpace::rgb, 0, false},
      {"adobe_1", three_component_header(adobe(1), 'R', 'G', 'B'), ColorSpace::ycbcr, 0, false},
      {"adobe_7", three_component_header(adobe(7), 1, 2, 3), ColorSpace::ycbcr, 1, false},
      {"jfif_beats_adobe", three_component_header(join({jfif(), adobe(0)}), 'R', 'G', 'B'), ColorSpace::ycbcr,
       0, false},
      {"cmyk", four_component_header({}), ColorSpace::cmyk, 0, false},
      {"cmyk_with_jfif", four_component_header(jfif()), ColorSpace::cmyk, 0, false},
      {"adobe_cmyk", four_component_header(adobe(0)), ColorSpace::cmyk, 0, false},
      {"adobe_ycck", four_component_header(adobe(2)), ColorSpace::ycck, 0, false},
      {"adobe_1_on_four", four_component_header(adobe(1)), ColorSpace::ycck, 1, false},
  };
  for (const ColorCase& c : cases) {
    DecoderFixture f(c.header);
    ASSERT_EQ(read_header(f.d), InputStatus::reached_sos) << c.name;
    EXPECT_EQ(f.d.state, GlobalState::decoder_ready) << c.name;
    EXPECT_EQ(f.d.color_space, c.expected) << c.name;
    EXPECT_EQ(f.errors.warnings_with_code(msg_warn_adobe_transform), c.adobe_warnings) << c.name;
    const auto traces = f.errors.with_code(msg_trace_unknown_ids);
    // Asserted, not just expected, because traces[0] is read below.
    ASSERT_EQ(traces.size(), c.unknown_ids ? 1u : 0u) << c.name;
    if (c.unknown_ids) {
      EXPECT_EQ(traces[0].level, 1);
      // The extra parentheses keep the commas of the array types and initializers from splitting
      // the macro's arguments.
      EXPECT_EQ((std::array<int32_t, 3>{traces[0].params[0], traces[0].params[1], traces[0].params[2]}),
                (std::array<int32_t, 3>{0, 1, 2}));
    }
  }
}

// Tables alone count as no image, the same as an empty file; once a frame header has been read,
// EOI raises a code of its own.
TEST(Decompressor, FilesWithoutAnImageAreRefused) {
  const struct {
    const char* name;
    Bytes file;
    int code;
  } cases[] = {
      {"soi_eoi", join({soi(), eoi()}), msg_no_image},
      {"tables_only", join({soi(), dqt(0), eoi()}), msg_no_image},
      {"frame_without_scan", join({soi(), dqt(0), sof(0xC0, 8, 8, {{1, 0x11, 0}}), eoi()}), msg_sof_no_sos},
  };
  for (const auto& c : cases) {
    DecoderFixture f(c.file);
    EXPECT_EQ(f.fatal_code([&] { read_header(f.d); }), c.code) << c.name;
  }
}

TEST(Decompressor, StateChecks) {
  {
    DecoderFixture f(tiny_grayscale());
    EXPECT_EQ(f.fatal_code([&] { read_coefficients(f.d); }), msg_bad_state);
    // The message carries the state the decoder was in, here still the start state because no
    // header was read.
    EXPECT_EQ(f.errors.message_params.i[0], static_cast<int32_t>(GlobalState::decoder_start));
  }
  {
    DecoderFixture f(tiny_grayscale());
    EXPECT_EQ(f.fatal_code([&] { finish_decompress(f.d); }), msg_bad_state);
  }
}

TEST(Decompressor, RunsTheWholeLifecycle) {
  DecoderFixture f(join({soi(), segment(0xFE, {'x'}), dqt(0), sof(0xC0, 8, 8, {{1, 0x11, 0}}),
                         sos({{1, 0x00}}), zero_blocks(1), eoi()}));
  // Must come before read_header, which is where the COM segment is met and either kept or passed
  // over.
  save_markers(f.d, 0xFE);
  ASSERT_EQ(read_header(f.d), InputStatus::reached_sos);
  ASSERT_NE(f.d.saved_markers, nullptr);

  VirtualBlockArray** arrays = read_coefficients(f.d);
  EXPECT_EQ(f.d.state, GlobalState::decoder_stopping);
  EXPECT_EQ(f.errors.num_warnings, 0);
  EXPECT_TRUE(f.d.input_controller->eoi_seen);
  // A second call reads nothing and returns the same arrays.
  EXPECT_EQ(read_coefficients(f.d), arrays);
  // The caller gets the coefficient controller's own arrays, not a copy.
  EXPECT_EQ(arrays, f.d.coefficient_controller->whole_image);

  EXPECT_EQ(f.fatal_code([&] { read_header(f.d); }), msg_bad_state);
  EXPECT_EQ(f.errors.message_params.i[0], static_cast<int32_t>(GlobalState::decoder_stopping));
}

TEST(Decompressor, FinishReturnsToTheStartStateKeepingTables) {
  DecoderFixture f(tiny_grayscale());
  read_header(f.d);
  read_coefficients(f.d);
  EXPECT_TRUE(finish_decompress(f.d));
  EXPECT_EQ(f.d.state, GlobalState::decoder_start);
  EXPECT_EQ(f.d.saved_markers, nullptr);
  // Tables outlive the image, so a later file may rely on ones sent earlier.
  EXPECT_NE(f.d.quant_tables[0], nullptr);

  // The same object reads the next image.
  use_memory_source(f.d, f.bytes.data(), f.bytes.size());
  // The source had to be set again because the first image was read through to its end; the
  // decoder itself needs no new setup.
  EXPECT_EQ(read_header(f.d), InputStatus::reached_sos);
  read_coefficients(f.d);
  EXPECT_EQ(f.errors.num_warnings, 0);
}

TEST(Decompressor, ArithmeticFramesChooseTheArithmeticDecoder) {
  // SOF9 is the sequential arithmetic frame. EOI follows SOS at once, so the scan has no data, yet
  // the read must still return its arrays and reach the stopping state.
  DecoderFixture f(join({soi(), dqt(0), sof(0xC9, 8, 8, {{1, 0x11, 0}}), sos({{1, 0x00}}), eoi()}));
  ASSERT_EQ(read_header(f.d), InputStatus::reached_sos);
  EXPECT_TRUE(f.d.arithmetic);
  EXPECT_FALSE(f.d.progressive);
  ASSERT_NE(read_coefficients(f.d), nullptr);
  EXPECT_EQ(f.d.state, GlobalState::decoder_stopping);
}

}  // namespace
}  // namespace plorvex::test
