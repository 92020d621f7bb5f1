/*
 * Tests how the error manager formats messages, counts and filters warnings and traces, and ends a
 * fatal error. The current message code and parameters live in the manager, so tests either set
 * them directly and format, or go through warn, trace and fatal. The recording manager replaces
 * only the output step, so the decision whether to print remains that of the base class, and its
 * lines show exactly what got through.
 */
#include "codec/common/error_manager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/common/codec_common.h"
#include "codec/common/memory_manager.h"

namespace plorvex {
namespace {

// Keeps each printed message instead of writing it to standard error.
class RecordingErrorManager : public ErrorManager {
 public:
  void output_message(CodecCommon& codec) override {
    char buffer[message_buffer_size];
    format_message(codec, buffer);
    lines.emplace_back(buffer);
  }
  std::vector<std::string> lines;
};

class ErrorManagerTest : public ::testing::Test {
 protected:
  // Initializing through the base class resets the settings but leaves the overridden output in
  // place. The codec gets no memory manager here; the one test that needs it creates its own.
  ErrorManagerTest() {
    init_error_manager(&err);
    codec.error_manager = &err;
  }

  // Formats the current code and parameters directly, without the output step, so nothing is added
  // to lines.
  std::string format() {
    char buffer[message_buffer_size];
    err.format_message(codec, buffer);
    return buffer;
  }

  RecordingErrorManager err;
  CodecCommon codec;
};

TEST_F(ErrorManagerTest, InitInstallsTheBuiltInTable) {
  // Nonzero values first, so that the zeros expected below must come from the second
  // initialization.
  err.trace_level = 5;
  err.num_warnings = 7;
  err.message_code = 9;
  init_error_manager(&err);
  EXPECT_EQ(err.trace_level, 0);
  EXPECT_EQ(err.num_warnings, 0);
  EXPECT_EQ(err.message_code, 0);
  // This bounds the codes but does not promise a text: 127 itself is formatted as bogus in a later
  // test.
  EXPECT_EQ(err.last_message, 127);
  EXPECT_EQ(err.message_table, message_table);
}

TEST_F(ErrorManagerTest, FormatsIntegerParametersInPlaceholderOrder) {
  struct Case {
    MessageCode code;
    std::vector<int32_t> params;
    const char* text;
  };
  const Case cases[] = {
      {msg_sof_unsupported, {0xc3}, "Unsupported JPEG process: SOF type 0xc3"},
      {msg_bad_progression, {1, 63, 0, 2}, "Invalid progressive parameters Ss=1 Se=63 Ah=0 Al=2"},
      {msg_image_too_big, {65500}, "Maximum supported image dimension is 65500 pixels"},
      {msg_bad_state, {-1}, "Improper call to JPEG library in state -1"},
      {msg_input_empty, {}, "Empty input file"},
  };
  for (const Case& c : cases) {
    err.message_code = c.code;
    // Parameters left over from an earlier case stay in the array. They do no harm, because a text
    // uses only as many as it has placeholders.
    for (size_t i = 0; i < c.params.size(); ++i) err.message_params.i[i] = c.params[i];
    EXPECT_EQ(format(), c.text) << c.code;
  }
  // Hexadecimal with leading zeros and right-aligned columns.
  err.message_code = 100;
  err.message_params.i[0] = 0xc2;
  err.message_params.i[1] = 640;
  err.message_params.i[2] = 427;
  err.message_params.i[3] = 3;
  EXPECT_EQ(format(), "Start Of Frame 0xc2: width=640, height=427, components=3");
  err.message_code = 86;
  // Gives -100, -63, -26 and so on up to 159, which uses all eight parameters. Each fills four
  // columns after an indent of eight spaces, so -100 leaves no gap of its own.
  for (int i = 0; i < 8; ++i) err.message_params.i[i] = i * 37 - 100;
  EXPECT_EQ(format(), "        -100 -63 -26  11  48  85 122 159");
}

TEST_F(ErrorManagerTest, CodesWithoutTextAreBogus) {
  // Reserved numbers (63: a temporary file, which this codec never makes) have no text.
  for (int32_t code : {0, -1, 63, 127, 128, 1000}) {
    err.message_code = code;
    // A leftover parameter that must not show: the bogus text reports the code itself, not 12345.
    err.message_params.i[0] = 12345;
    EXPECT_EQ(format(), "Bogus message code " + std::to_string(code));
  }
}

// Every warning is counted, printed or not. At trace level 0 the second stays silent; at level 3
// both appear.
TEST_F(ErrorManagerTest, WarningsPrintOnlyTheFirstAtLowTraceLevels) {
  warn(codec, msg_warn_jpeg_eof);
  warn(codec, msg_warn_huff_bad_code);
  EXPECT_EQ(err.num_warnings, 2);
  ASSERT_EQ(err.lines.size(), 1u);
  EXPECT_EQ(err.lines[0], "Premature end of JPEG file");

  // Clears the count as well as the code, so the two warnings that follow are counted from zero
  // again.
  err.reset_error_manager(codec);
  EXPECT_EQ(err.num_warnings, 0);
  EXPECT_EQ(err.message_code, 0);
  err.lines.clear();
  err.trace_level = 3;
  warn(codec, msg_warn_jpeg_eof);
  warn(codec, msg_warn_extraneous_data, {4, 0xd9});
  EXPECT_EQ(err.num_warnings, 2);
  EXPECT_EQ(err.lines,
            (std::vector<std::string>{"Premature end of JPEG file",
                                      "Corrupt JPEG data: 4 extraneous bytes before marker 0xd9"}));
}

TEST_F(ErrorManagerTest, TraceMessagesFollowTheTraceLevel) {
  for (int level = 0; level <= 3; ++level) {
    err.lines.clear();
    err.trace_level = level;
    // A trace message of level 2 is printed once the manager's trace level is 2 or more, and never
    // counts as a warning.
    trace(codec, 2, msg_trace_dri, {16});
    EXPECT_EQ(err.lines.size(), level >= 2 ? 1u : 0u) << level;
  }
  EXPECT_EQ(err.lines.back(), "Define Restart Interval 16");
  EXPECT_EQ(err.num_warnings, 0);
}

TEST_F(ErrorManagerTest, OutputMessageWritesOneLineOnStandardError) {
  // The base class itself is needed here, since the recording manager writes nothing to standard
  // error.
  ErrorManager plain;
  init_error_manager(&plain);
  codec.error_manager = &plain;
  testing::internal::CaptureStderr();
  warn(codec, msg_warn_jpeg_eof);
  warn(codec, msg_warn_jpeg_eof);
  // The repeated warning above is suppressed, but a trace of level 0 passes even at trace level 0.
  trace(codec, 0, msg_trace_soi);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Premature end of JPEG file\nStart of Image\n");
}

// A fatal error prints its message once, destroys the codec and then throws. The exception still
// carries the code and the full text after the codec's memory is gone.
TEST_F(ErrorManagerTest, ErrorExitPrintsReleasesAndThrows) {
  init_memory_manager(codec);
  // Gives the permanent pool something to hold, so the release covers more than an empty manager.
  codec.memory_manager->alloc_small(codec, pool_permanent, 1000);
  codec.state = GlobalState::decoder_start;
  try {
    fatal(codec, msg_bad_precision, {12});
    FAIL() << "fatal returned";
  } catch (const CodecError& e) {
    EXPECT_EQ(e.code(), msg_bad_precision);
    EXPECT_STREQ(e.what(), "Unsupported JPEG data precision 12");
  }
  EXPECT_EQ(err.lines, std::vector<std::string>{"Unsupported JPEG data precision 12"});
  EXPECT_EQ(codec.memory_manager, nullptr);
  EXPECT_EQ(codec.state, GlobalState::destroyed);
}

}  // namespace
}  // namespace plorvex
