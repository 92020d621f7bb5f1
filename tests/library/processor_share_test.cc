// A search that takes free processors as threads while it runs (a collection run's jobs hand
// theirs on when their files run out) writes the bytes of the one-thread search, and gives
// back every processor it took.

#include "codec/common/processor_share.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <vector>

#include "codec/encode/compression_params.h"
#include "library/rewrite_job.h"
#include "support/test_files.h"

namespace plorvex::test {
namespace {

// The tuned defaults: the scan search over the candidate script.
class DefaultCoding : public RewriteSteps {
 public:
  bool choose_coding(Compressor& c) override {
    if (c.scan_count != 0) simple_progression(c);
    return false;
  }
};

// Processors become free from the search's `free_from`-th look on, `count` at a time.
class LateProcessors final : public ProcessorShare {
 public:
  LateProcessors(int free_from, int count) : free_from_(free_from), count_(count) {}
  int take(int most) override {
    if (looks_++ < free_from_) return 0;
    const int taken = std::min(most, count_);
    out_ += taken;
    taken_ += taken;
    return taken;
  }
  void give(int count) override { out_ -= count; }
  int out() const { return out_; }
  int looks() const { return looks_; }
  int taken() const { return taken_; }

 private:
  int free_from_;
  int count_;
  int looks_ = 0;
  int out_ = 0;
  int taken_ = 0;
};

struct HandoverCase {
  int own_threads;
  int free_from;  // the share's look at which processors become free
  int count;
};

void PrintTo(const HandoverCase& h, std::ostream* os) {
  *os << h.own_threads << " own, " << h.count << " free from look " << h.free_from;
}

std::vector<uint8_t> rewritten(const std::vector<uint8_t>& input, int threads, ProcessorShare* share) {
  RewriteRequest request;
  request.search_threads = threads;
  request.processor_share = share;
  DefaultCoding coding;
  return run_rewrite(input.data(), input.size(), request, coding).output;
}

class ProcessorHandoverTest : public ::testing::TestWithParam<HandoverCase> {};

TEST_P(ProcessorHandoverTest, WritesTheOneThreadBytesAndGivesEveryProcessorBack) {
  const HandoverCase& h = GetParam();
  for (const char* file :
       {"generated/384x256x8_ycbcr_420_interleaved.jpg", "samples/rocket-640x427-baseline-444-icc.jpg"}) {
    const std::vector<uint8_t> input = read_file(data_path(file));
    const std::vector<uint8_t> serial = rewritten(input, 1, nullptr);
    LateProcessors share(h.free_from, h.count);
    EXPECT_TRUE(rewritten(input, h.own_threads, &share) == serial) << file;
    EXPECT_GT(share.taken(), 0) << file << ": no processor was taken";
    EXPECT_EQ(share.out(), 0) << file;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ProcessorHandoverTest,
                         ::testing::Values(HandoverCase{1, 0, 3},    // free at the start
                                           HandoverCase{1, 1, 1},    // from the second scan on
                                           HandoverCase{1, 6, 2},    // in the shift trials
                                           HandoverCase{1, 20, 5},   // late in the search
                                           HandoverCase{2, 0, 1},    // beside the job's own
                                           HandoverCase{3, 4, 9}));  // up to the most threads

}  // namespace
}  // namespace plorvex::test
