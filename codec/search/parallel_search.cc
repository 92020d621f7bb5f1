#include "codec/search/parallel_search.h"

#include <algorithm>
#include <cstdlib>

#include "codec/encode/compression_master.h"
#include "codec/search/scan_optimization.h"

namespace plorvex {

namespace {

// How far beyond what the rules are sure to need is coded: one more shift while the shift
// trials are undecided, one more split trial while the split trials are.
constexpr int shift_lookahead = 1;
constexpr int split_lookahead = 1;

}  // namespace

// One group of alternatives, luma or chroma, as the candidate layout places it.
struct ParallelSearch::Side {
  bool luma;
  int max_al;
  const int32_t* bands;
  int band_count;
  const int32_t* refinement;
  int refinement_count;
  int unsplit;
  int unsplit_count;
  const int32_t* splits;
};

ParallelSearch::ParallelSearch(const Compressor& job, int threads, int borrowed)
    : source_(std::make_unique<CandidateSource>(candidate_source(job))),
      layout_(job.candidate_layout),
      share_(job.params.processor_share) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The scans the job has coded itself are behind it; their sizes are known.
    const CompressionMaster& m = *job.compression_master;
    for (int i = 0; i < std::min(m.scan_index, layout_.scan_count); ++i) {
      candidates_[i].state = State::passed;
      candidates_[i].sized = m.scan_sizes[i] != 0;
      candidates_[i].result.size = m.scan_sizes[i];
    }
    plan();
  }
  const int own = threads - borrowed;
  try {
    for (int i = 0; i < own; ++i) threads_.emplace_back([this] { work(); });
  } catch (...) {
    if (threads_.empty()) throw;  // with one thread or more the search goes on
    if (share_ != nullptr) share_->give(borrowed);
    return;
  }
  add_borrowed_threads(borrowed);
}

void ParallelSearch::add_borrowed_threads(int count) {
  int started = 0;
  try {
    for (; started < count; ++started) threads_.emplace_back([this] { work(); });
  } catch (...) {  // the search goes on with the threads it has
  }
  borrowed_ += started;
  if (share_ != nullptr) share_->give(count - started);
}

ParallelSearch::~ParallelSearch() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  work_queued_.notify_all();
  for (std::thread& t : threads_) t.join();
  for (Candidate& candidate : candidates_) std::free(candidate.result.buffer);
  if (share_ != nullptr) share_->give(borrowed_);
}

void ParallelSearch::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    int scan = -1;
    work_queued_.wait(lock, [&] {
      if (stop_) return true;
      // The job takes scans in script order: the earliest queued one is needed first.
      for (int i = 0; i < layout_.scan_count && scan < 0; ++i) {
        if (candidates_[i].state == State::queued) scan = i;
      }
      return scan >= 0;
    });
    if (stop_) return;
    Candidate& candidate = candidates_[scan];
    candidate.state = State::running;
    const int32_t luma_al = candidate.luma_al;
    const int32_t chroma_al = candidate.chroma_al;
    lock.unlock();
    CodedCandidate result;
    const bool coded = code_candidate(*source_, scan, luma_al, chroma_al, stop_, result);
    lock.lock();
    candidate.result = result;
    candidate.sized = coded;
    candidate.state = coded ? State::done : State::failed;
    candidate_finished_.notify_all();
  }
}

// Queues a scan that was never queued; the mutex is held.
void ParallelSearch::queue(int scan, int32_t luma_al, int32_t chroma_al) {
  Candidate& candidate = candidates_[scan];
  if (candidate.state != State::unqueued) return;
  candidate.state = State::queued;
  candidate.luma_al = luma_al;
  candidate.chroma_al = chroma_al;
  work_queued_.notify_one();
}

bool ParallelSearch::known(int first, int count, uint32_t& total) const {
  total = 0;
  for (int i = first; i < first + count; ++i) {
    if (!candidates_[i].sized) return false;
    total += candidates_[i].result.size;
  }
  return true;
}

// Follows the choice rules of one side over the sizes known so far, queuing each scan they
// are sure to code and a little beyond the first one whose outcome is still open.
void ParallelSearch::plan_side(const Side& s) {
  auto queue_scans = [&](int first, int count, int32_t al) {
    for (int i = first; i < first + count; ++i) queue(i, s.luma ? al : 0, s.luma ? 0 : al);
  };
  auto queue_shift = [&](int al) {
    if (al > 0) queue_scans(s.refinement[al], s.refinement_count, 0);
    queue_scans(s.bands[al], s.band_count, 0);
  };

  // Shift trials: shift 0 starts the comparison and shift 1 is always tried after it.
  uint32_t best = 0;
  uint32_t refinements = 0;
  int best_al = 0;
  int al = 0;
  for (; al <= s.max_al; ++al) {
    queue_shift(al);
    uint32_t bands = 0;
    uint32_t refinement = 0;
    if (!known(s.bands[al], s.band_count, bands) ||
        (al > 0 && !known(s.refinement[al], s.refinement_count, refinement))) {
      const int last = std::min(s.max_al, std::max(al, 1) + shift_lookahead);
      for (int a = al + 1; a <= last; ++a) queue_shift(a);
      return;
    }
    refinements += refinement;
    const uint32_t cost = bands + refinements;
    if (al > 0 && cost >= best) break;
    best = cost;
    best_al = al;
  }

  // Split trials at the chosen shift; the band split takes the chosen shift's bands.
  auto split_first = [&](int k) { return k == 0 ? s.unsplit : s.splits[k]; };
  auto split_scans = [&](int k) { return k == 0 ? s.unsplit_count : s.band_count; };
  auto queue_split = [&](int k) {
    if (k != band_split_trial) queue_scans(split_first(k), split_scans(k), best_al);
  };
  int best_split = 0;
  for (int k = 0; k <= split_count; ++k) {
    queue_split(k);
    uint32_t cost = 0;
    const bool sized = k == band_split_trial ? known(s.bands[best_al], s.band_count, cost)
                                             : known(split_first(k), split_scans(k), cost);
    if (!sized) {
      const int last = std::min<int>(split_count, std::max(k, 1) + split_lookahead);
      for (int j = k + 1; j <= last; ++j) queue_split(j == band_split_trial ? j + 1 : j);
      return;
    }
    if (k == 0 || cost < best) {
      best = cost;
      best_split = k;
    }
    if (k > 0 && split_trials_end(k, best_split)) return;
  }
}

// The mutex is held.
void ParallelSearch::plan() {
  const CandidateLayout& l = layout_;
  plan_side({true, l.luma_max_al, l.luma_bands, 2, l.luma_refinement, 1, l.luma_unsplit, 1, l.luma_splits});
  if (!l.colour) return;
  for (int i = l.chroma_dc_joint; i < l.chroma_dc_separate + 2; ++i) queue(i, 0, 0);
  plan_side({false, l.chroma_max_al, l.chroma_bands, 4, l.chroma_refinement, 2, l.chroma_unsplit, 2,
             l.chroma_splits});
}

bool ParallelSearch::take(int scan, int32_t Al, int32_t luma_al, int32_t chroma_al, CodedCandidate& result) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The job has gone past every earlier scan: what it did not take is no longer wanted.
  for (int i = 0; i < scan; ++i) {
    Candidate& passed = candidates_[i];
    if (passed.state == State::running) continue;  // freed when it ends, or at the end
    if (passed.state == State::done) {
      std::free(passed.result.buffer);
      passed.result.buffer = nullptr;
    }
    passed.state = State::passed;
  }
  Candidate& wanted = candidates_[scan];
  for (;;) {
    plan();
    if (wanted.state == State::unqueued) queue(scan, luma_al, chroma_al);
    if (wanted.state == State::failed) {
      wanted.state = State::passed;
      return false;
    }
    if (wanted.state == State::done) {
      if (wanted.result.Al == Al) {
        result = wanted.result;
        wanted.result.buffer = nullptr;
        wanted.state = State::passed;
        return true;
      }
      // Coded at a shift the rules did not choose (never expected): code it again.
      std::free(wanted.result.buffer);
      wanted.result = CodedCandidate{};
      wanted.sized = false;
      wanted.state = State::unqueued;
      continue;
    }
    if (wanted.state == State::queued) {
      wanted.luma_al = luma_al;
      wanted.chroma_al = chroma_al;
    }
    candidate_finished_.wait(lock);
  }
}

}  // namespace plorvex
