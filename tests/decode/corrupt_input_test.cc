// Damaged files (tests/data/corrupt, made by make_corrupt.py there) end in exactly the
// warnings or the fatal message defined for their defect, never in a crash.

#include <gtest/gtest.h>

#include <string>

#include "decode/decoder_fixture.h"
#include "support/test_files.h"

namespace plorvex::test {
namespace {

struct CorruptCase {
  const char* file;
  int fatal;                  // expected fatal message, or -1 when the file must read
  std::vector<int> warnings;  // codes of the corrupt-data warnings, in order (when read)
};

class CorruptInput : public testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptInput, GivesItsDefinedMessages) {
  const CorruptCase& c = GetParam();
  DecoderFixture f(read_file(data_path(std::string("corrupt/") + c.file)));
  const int code = f.fatal_code([&] {
    read_header(f.d);
    read_coefficients(f.d);
    finish_decompress(f.d);
  });
  EXPECT_EQ(code, c.fatal);
  if (c.fatal < 0) {
    std::vector<int> warnings;
    for (const Message& m : f.errors.messages) {
      if (m.level < 0) warnings.push_back(m.code);
    }
    EXPECT_EQ(warnings, c.warnings);
  }
}

std::string case_name(const testing::TestParamInfo<CorruptCase>& info) {
  std::string name = info.param.file;
  return name.substr(0, name.find('.'));
}

INSTANTIATE_TEST_SUITE_P(
    Files, CorruptInput,
    testing::Values(
        CorruptCase{"truncated_in_scan.jpg", -1, {msg_warn_jpeg_eof, msg_warn_hit_marker}},
        CorruptCase{"truncated_in_header.jpg", msg_no_image, {}},
        CorruptCase{"missing_eoi.jpg", -1, {msg_warn_jpeg_eof}},
        CorruptCase{"garbage_before_dqt.jpg", -1, {msg_warn_extraneous_data}},
        CorruptCase{"garbage_before_eoi.jpg", -1, {msg_warn_extraneous_data}},
        CorruptCase{"wrong_restart_number.jpg", -1, {msg_warn_must_resync}},
        CorruptCase{
            "missing_restart.jpg", -1, {msg_warn_extraneous_data, msg_warn_must_resync, msg_warn_hit_marker}},
        CorruptCase{"oversubscribed_dht.jpg", msg_bad_huff_table, {}},
        CorruptCase{"oversized_dht.jpg", msg_bad_huff_table, {}},
        CorruptCase{"frame_too_wide.jpg", msg_image_too_big, {}},
        // The second MCU meets EOI: its few buffered padding bits (ones) followed by the zero
        // fill form no valid code.
        CorruptCase{"frame_huge_little_data.jpg", -1, {msg_warn_hit_marker, msg_warn_huff_bad_code}},
        CorruptCase{"twelve_bit.jpg", msg_bad_precision, {}},
        CorruptCase{"sos_unknown_component.jpg", msg_bad_component_id, {}},
        CorruptCase{"undefined_huffman_table.jpg", msg_no_huff_table, {}}),
    case_name);

// Every prefix of the file ends in warnings (at least the inserted EOI's) or a clean fatal
// message.
void expect_clean_truncations(const Bytes& whole) {
  for (size_t size = 1; size < whole.size(); ++size) {
    DecoderFixture f(Bytes(whole.begin(), whole.begin() + static_cast<long>(size)));
    const int code = f.fatal_code([&] {
      read_header(f.d);
      read_coefficients(f.d);
    });
    if (code < 0) {
      EXPECT_GT(f.errors.num_warnings, 0) << "prefix of " << size << " bytes";
    } else {
      // Truncation may well be fatal, but never through a fault of the reader itself.
      for (int internal : {msg_bogus_message_code, msg_bad_state, msg_bad_virtual_access}) {
        EXPECT_NE(code, internal) << "prefix of " << size << " bytes";
      }
    }
  }
}

TEST(CorruptInput, EveryTruncationOfASmallFileEndsCleanly) {
  for (const char* file : {"conformance/baseline/32x32x8_restarts.jpg",
                           "conformance/progressive_huffman/32x32x8_ycbcr_2x2_1x1_1x1.jpg"}) {
    SCOPED_TRACE(file);
    expect_clean_truncations(read_file(data_path(file)));
  }
}

}  // namespace
}  // namespace plorvex::test
