// Scans whose data ends early: the rest of such a scan decodes nothing, and the decoder
// accounts for it at once instead of walking every remaining MCU, with the same warnings.

#include <gtest/gtest.h>

#include "codec/common/standard_tables.h"
#include "decoder_fixture.h"

namespace plorvex::test {
namespace {

class QuietErrorManager : public ErrorManager {
 public:
  explicit QuietErrorManager(int level) {
    init_error_manager(this);
    trace_level = level;
  }
  void output_message(CodecCommon&) override {}
};

Bytes dht_luminance_dc() {
  Bytes p = {0x00};
  for (int k = 1; k <= 16; ++k) p.push_back(luminance_dc_table.counts[k]);
  p.insert(p.end(), luminance_dc_table.symbols, luminance_dc_table.symbols + luminance_dc_table.symbol_count);
  return segment(0xC4, p);
}

Bytes dri(uint16_t interval) {
  return segment(0xDD, {static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(interval)});
}

// A progressive grayscale file whose DC scans carry almost no data: each ends at the next
// SOS (or at EOI) long before its last MCU.
Bytes empty_progressive_scans(uint32_t side, int scans, uint16_t restart_interval) {
  Bytes file = join({soi(), dqt(0), sof(0xC2, side, side, {{1, 0x11, 0}}), dht_luminance_dc()});
  if (restart_interval != 0) file = join({file, dri(restart_interval)});
  for (int s = 0; s < scans; ++s) file = join({file, sos({{1, 0x00}}, 0, 0, 0), Bytes{0x00, 0x00}});
  return join({file, eoi()});
}

struct Outcome {
  int warnings = 0;
  GlobalState state = GlobalState::destroyed;
};

Outcome read_with_trace_level(const Bytes& file, int level) {
  QuietErrorManager errors(level);
  Decompressor d;
  d.error_manager = &errors;
  create_decompressor(d);
  use_memory_source(d, file.data(), file.size());
  read_header(d);
  read_coefficients(d);
  Outcome outcome{errors.num_warnings, d.state};
  finish_decompress(d);
  destroy_codec(d);
  return outcome;
}

// Tracing at level 3 prints every warning, so the decoder walks every MCU there; both ways
// must count the same warnings (117 per scan, 121 per restart boundary after the data ended).
TEST(ExhaustedScan, SkippingGivesTheSameWarningsAsWalking) {
  for (uint16_t interval : {0, 1, 3, 7}) {
    SCOPED_TRACE(interval);
    const Bytes file = empty_progressive_scans(40, 3, interval);
    const Outcome walked = read_with_trace_level(file, 3);
    const Outcome skipped = read_with_trace_level(file, 0);
    EXPECT_EQ(walked.warnings, skipped.warnings);
    EXPECT_EQ(walked.state, skipped.state);
    EXPECT_GT(skipped.warnings, 0);
  }
}

// Many empty scans over a large frame must not cost time in proportion to scans x blocks.
TEST(ExhaustedScan, ManyEmptyScansOfALargeFrameFinish) {
  const Bytes file = empty_progressive_scans(16000, 1000, 1);
  const Outcome outcome = read_with_trace_level(file, 0);
  EXPECT_EQ(GlobalState::decoder_stopping, outcome.state);
  EXPECT_GE(outcome.warnings, 1000);
}

}  // namespace
}  // namespace plorvex::test
