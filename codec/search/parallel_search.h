#pragma once

// Codes the candidate scans of the search on several threads, ahead of the job, which still
// takes them one by one in script order and applies its choice rules to them as before: the
// result is byte for byte the one-thread search's. Scans the rules are sure to need are
// queued as soon as the sizes they depend on are known; a little further is coded
// speculatively, and what the rules never ask for is dropped unseen.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "codec/common/processor_share.h"
#include "codec/search/candidate_coder.h"

namespace plorvex {

class ParallelSearch {
 public:
  // Starts `threads` threads and queues the first candidates the job has not coded yet (the
  // search may start after the job has coded some scans itself: their sizes guide the plan).
  // `borrowed` of the threads (fewer than `threads`) run on processors taken from the job's
  // processor share, which gets them back when the search ends. Throws std::system_error
  // when no thread can be started; the borrowed processors are then the caller's to give
  // back.
  ParallelSearch(const Compressor& job, int threads, int borrowed = 0);
  // Stops the threads (a scan being coded is abandoned), frees every result not taken and
  // gives the borrowed processors back.
  ~ParallelSearch();
  ParallelSearch(const ParallelSearch&) = delete;
  ParallelSearch& operator=(const ParallelSearch&) = delete;

  // Scan `scan`, the next one the job's search codes, as coded with shift `Al` (after the
  // substitution) under the chosen shifts given: waits for it, queuing it first if need be.
  // False when it could not be coded apart: the job then codes it itself.
  bool take(int scan, int32_t Al, int32_t luma_al, int32_t chroma_al, CodedCandidate& result);

  int thread_count() const { return static_cast<int>(threads_.size()); }
  // Starts `count` more threads on processors taken from the share; those that cannot be
  // started are given back at once.
  void add_borrowed_threads(int count);

 private:
  enum class State { unqueued, queued, running, done, failed, passed };
  struct Candidate {
    State state = State::unqueued;
    int32_t luma_al = 0;
    int32_t chroma_al = 0;
    CodedCandidate result;
    bool sized = false;  // result.size stays known once the buffer is taken or freed
  };

  void work();
  void queue(int scan, int32_t luma_al, int32_t chroma_al);
  void plan();
  struct Side;
  void plan_side(const Side& side);
  bool known(int first, int count, uint32_t& total) const;

  std::unique_ptr<CandidateSource> source_;
  CandidateLayout layout_;
  std::mutex mutex_;
  std::condition_variable work_queued_;
  std::condition_variable candidate_finished_;
  Candidate candidates_[max_candidate_scans];
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
  ProcessorShare* share_;
  int borrowed_ = 0;  // of threads_, those on processors of the share
};

}  // namespace plorvex
