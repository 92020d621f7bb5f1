// Scan optimization: every candidate scan of the search_progression script is coded into a
// heap buffer of its own; after each scan the sizes of alternative codings are compared,
// alternatives that can no longer win are skipped without being coded, a buffer that cannot
// be part of the result is freed as soon as the choice rules decide so, and at the end the
// chosen buffers are copied, in a valid progression order, to the real destination, each
// freed once it is copied. The split trial whose scans equal the chosen shift's bands takes
// their buffers instead of coding them again.

#include "codec/search/scan_optimization.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <system_error>

#include "codec/encode/compression_master.h"
#include "codec/encode/destination.h"
#include "codec/encode/marker_writer.h"
#include "codec/encode/scan_search.h"
#include "codec/search/best_coding.h"
#include "codec/search/parallel_search.h"

namespace plorvex {

namespace {

// Frees every scan buffer the search still holds. Runs when the image pool is released, so
// a job stopped by a fatal error midway loses none; after the final copy nothing is left.
// The buffer of a scan being coded belongs to its memory destination, which frees it.
void release_scan_buffers(void* context) {
  auto* m = static_cast<CompressionMaster*>(context);
  for (int i = 0; i < max_candidate_scans; ++i) {
    if (i == m->active_candidate) continue;
    std::free(m->scan_buffers[i]);
    m->scan_buffers[i] = nullptr;
  }
}

// Frees the buffers of scans first .. first + count - 1, which are coded and will not be
// copied. Their sizes stay: later costs may still add them up.
void release_scans(CompressionMaster& m, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    std::free(m.scan_buffers[i]);
    m.scan_buffers[i] = nullptr;
  }
}

void copy_scan_buffer(Compressor& c, int scan) {
  CompressionMaster& m = *c.compression_master;
  if (m.scan_buffers[scan] == nullptr || m.scan_sizes[scan] == 0) return;  // never coded
  c.destination->put_bytes(c, m.scan_buffers[scan], m.scan_sizes[scan]);
  release_scans(m, scan, 1);
}

// Copies the chosen scans in progression order. The candidates were coded without DRI
// markers of their own, so a DRI (T.81 B.2.4.4) goes before each copied scan whose restart
// interval differs from the one last announced in the assembled file.
class FinalCopy {
 public:
  explicit FinalCopy(Compressor& c) : c_(c), m_(*c.compression_master) {}

  void scan(int index) {
    const uint32_t interval = m_.scan_restart_mcus[index];
    if (interval != announced_) {
      write_restart_interval(c_, interval);
      announced_ = interval;
    }
    copy_scan_buffer(c_, index);
  }
  uint32_t announced() const { return announced_; }

 private:
  Compressor& c_;
  CompressionMaster& m_;
  uint32_t announced_ = 0;  // no DRI before the first scan of a file
};

void copy_chosen_scans(Compressor& c) {
  CompressionMaster& m = *c.compression_master;
  const CandidateLayout& layout = c.candidate_layout;
  const int shared_al = std::min(m.best_luma_al, m.best_chroma_al);
  // Every scan still held may be copied, each after a DRI at most, then the EOI.
  uint64_t held = 2;
  for (int i = 0; i < c.scan_count; ++i) {
    if (m.scan_buffers[i] != nullptr) held += m.scan_sizes[i] + restart_interval_segment_bytes;
  }
  c.destination->expect(c, held);
  FinalCopy copy(c);
  auto chroma_refinement = [&](int Al) {
    copy.scan(layout.chroma_refinement[Al]);
    copy.scan(layout.chroma_refinement[Al] + 1);
  };

  copy.scan(layout.luma_dc);  // after the DQT and SOF it carries
  if (layout.colour) {
    if (m.chroma_dc_interleaved) {
      copy.scan(layout.chroma_dc_joint);
    } else {
      copy.scan(layout.chroma_dc_separate);
      copy.scan(layout.chroma_dc_separate + 1);
    }
  }
  const int luma_first = m.best_luma_split == 0 ? layout.luma_unsplit : layout.luma_splits[m.best_luma_split];
  const int luma_scans = m.best_luma_split == 0 ? 1 : 2;
  for (int i = 0; i < luma_scans; ++i) copy.scan(luma_first + i);
  for (int Al = m.best_luma_al; Al > shared_al; --Al) copy.scan(layout.luma_refinement[Al]);
  if (layout.colour) {
    const int chroma_first =
        m.best_chroma_split == 0 ? layout.chroma_unsplit : layout.chroma_splits[m.best_chroma_split];
    const int chroma_scans = m.best_chroma_split == 0 ? 2 : 4;
    for (int i = 0; i < chroma_scans; ++i) copy.scan(chroma_first + i);
    for (int Al = m.best_chroma_al; Al > shared_al; --Al) chroma_refinement(Al);
  }
  for (int Al = shared_al; Al >= 1; --Al) {
    copy.scan(layout.luma_refinement[Al]);
    if (layout.colour) chroma_refinement(Al);
  }
  // The real file has now announced this interval; later headers must not repeat a DRI.
  if (c.marker_writer != nullptr) c.marker_writer->last_restart_mcus = copy.announced();

  for (int i = 0; i < c.scan_count; ++i) {
    std::free(m.scan_buffers[i]);
    m.scan_buffers[i] = nullptr;
    m.scan_sizes[i] = 0;
  }
}

// Abandoning the remaining alternatives: position the master on the last pass of the scan
// before `next_scan`, so that finish_pass advances straight to it.
void skip_to(Compressor& c, int next_scan) {
  CompressionMaster& m = *c.compression_master;
  const int passes_per_scan = m.statistics_passes ? 2 : 1;
  m.scan_index = next_scan - 1;
  m.pass_index = passes_per_scan * next_scan - 1;
}

// Shift Al's scans are complete at this cost. Shift 0 starts the comparison; a deeper shift
// wins only when strictly cheaper, and once one does not, the deeper ones are not tried.
// The bands of the best shift so far are kept: at the chosen shift they are the scans of
// split trial band_split_trial, which the file may take. A losing shift's bands go, with its
// refinement, which brings Al back to Al - 1.
void weigh_shift(Compressor& c, int Al, uint32_t cost, int32_t& best_al, int after_shifts,
                 const int32_t* band_starts, int band_count, int refinement, int refinement_count) {
  CompressionMaster& m = *c.compression_master;
  if (Al == 0 || cost < m.best_cost) {
    if (Al > 0) release_scans(m, band_starts[best_al], band_count);
    m.best_cost = cost;
    best_al = Al;
  } else {
    release_scans(m, band_starts[Al], band_count);
    release_scans(m, refinement, refinement_count);
    skip_to(c, after_shifts);
  }
}

// Split k's scans are complete at this cost: it wins only when strictly cheaper, and the
// trial order decides whether further splits are tried (returns whether they are).
// first_scan(j) gives the first scan of split j (0: the unsplit ones, unsplit_count of them;
// a split has split_scans); of the previous best and split k, the loser's buffers are freed.
template <typename FirstScan>
bool weigh_split(Compressor& c, int k, uint32_t cost, int32_t& best_split, int after_splits,
                 FirstScan first_scan, int unsplit_count, int split_scans) {
  CompressionMaster& m = *c.compression_master;
  const int loser = cost < m.best_cost ? best_split : k;
  release_scans(m, first_scan(loser), loser == 0 ? unsplit_count : split_scans);
  if (cost < m.best_cost) {
    m.best_cost = cost;
    best_split = k;
  }
  if (split_trials_end(k, best_split)) {
    skip_to(c, after_splits);
    m.last_pass = m.pass_index == m.pass_total - 1;
    return false;
  }
  return true;
}

// Split trial band_split_trial at the chosen shift is the chosen shift's bands, scan for
// scan (same spectral bands, shift, component and restart interval): their buffers move to
// the split's places instead of being coded again.
void take_band_scans(CompressionMaster& m, int bands, int split, int count) {
  for (int i = 0; i < count; ++i) {
    m.scan_buffers[split + i] = m.scan_buffers[bands + i];
    m.scan_buffers[bands + i] = nullptr;
    m.scan_sizes[split + i] = m.scan_sizes[bands + i];
    m.scan_restart_mcus[split + i] = m.scan_restart_mcus[bands + i];
  }
}

// Below this many blocks in the frame, starting threads costs more than it saves.
constexpr uint64_t parallel_search_min_blocks = 2048;

void end_parallel_search(void* context) {
  auto* m = static_cast<CompressionMaster*>(context);
  delete m->parallel_search;
  m->parallel_search = nullptr;
}

// Trace output and the arithmetic coder's single passes stay on one thread, and so does a
// job under a memory limit: candidates coded ahead hold buffers of their own.
bool parallel_search_allowed(const Compressor& c) {
  if (c.params.arithmetic_coding || !c.compression_master->statistics_passes ||
      c.error_manager->trace_level > 0 || c.memory_manager->max_memory_to_use != 0) {
    return false;
  }
  uint64_t blocks = 0;
  for (int i = 0; i < c.component_count; ++i) {
    blocks += uint64_t{c.components[i].blocks_across} * c.components[i].blocks_down;
  }
  return blocks >= parallel_search_min_blocks;
}

// Processors free in the job's share, up to the search's most threads beside `running`.
int borrow_processors(const Compressor& c, int running) {
  if (c.params.processor_share == nullptr || running >= max_search_threads) return 0;
  return c.params.processor_share->take(max_search_threads - running);
}

void start_parallel_search(Compressor& c, int threads, int borrowed) {
  CompressionMaster& m = *c.compression_master;
  try {
    m.parallel_search = new ParallelSearch(c, threads, borrowed);
  } catch (const std::bad_alloc&) {
    if (c.params.processor_share != nullptr) c.params.processor_share->give(borrowed);
    return;  // the search runs on this thread alone
  } catch (const std::system_error&) {
    if (c.params.processor_share != nullptr) c.params.processor_share->give(borrowed);
    return;
  }
  c.memory_manager->add_release_hook(c, pool_image, end_parallel_search, &m);
}

// At the start of scan 0 the search starts on the job's threads and any free processors;
// at the start of each later scan it takes what has become free since, starting then if the
// job had only its own thread.
void grow_parallel_search(Compressor& c) {
  CompressionMaster& m = *c.compression_master;
  if (m.pass_kind != PassKind::statistics_pass || !parallel_search_allowed(c)) return;
  if (m.parallel_search != nullptr) {
    if (const int borrowed = borrow_processors(c, m.parallel_search->thread_count()); borrowed > 0)
      m.parallel_search->add_borrowed_threads(borrowed);
    return;
  }
  const int own = std::min(std::max(c.params.search_threads, 1), max_search_threads);
  if (m.scan_index > 0 && own >= 2) return;  // it could not start at scan 0
  const int borrowed = borrow_processors(c, own);
  if (own + borrowed >= 2) start_parallel_search(c, own + borrowed, borrowed);
}

}  // namespace

// The split trial order 2, 8, 5, 12, 18 stops early: after 8 unless a split beat the
// unsplit scans, after 5 unless 8 is still best, after 12 unless 12 is best.
bool split_trials_end(int k, int best_split) {
  return (k == 2 && best_split == 0) || (k == 3 && best_split != 2) || (k == 4 && best_split != 4);
}

void setup_scan_search(Compressor& c) {
  CompressionMaster& m = *c.compression_master;
  m.best_chroma_al = 0;
  for (int i = 0; i < std::min<int>(c.scan_count, max_candidate_scans); ++i) {
    m.scan_buffers[i] = nullptr;
    m.scan_sizes[i] = 0;
    m.scan_restart_mcus[i] = 0;
  }
  m.active_candidate = -1;
  c.memory_manager->add_release_hook(c, pool_image, release_scan_buffers, &m);
}

void start_candidate_scan(Compressor& c) {
  CompressionMaster& m = *c.compression_master;
  const int scan = m.scan_index;
  m.real_destination = c.destination;
  // A null destination makes use_memory_destination create a record of its own instead of
  // re-aiming the caller's.
  c.destination = nullptr;
  // Each candidate is coded once; a stale buffer would only leak.
  std::free(m.scan_buffers[scan]);
  m.scan_buffers[scan] = nullptr;
  m.scan_sizes[scan] = 0;
  m.active_candidate = scan;
  use_memory_destination(c, &m.scan_buffers[scan], &m.scan_sizes[scan]);
  c.destination->start(c);
  // The DRI this scan needs is written by the final copy, which knows the scan that really
  // precedes it; keep the marker writer from putting one into the candidate buffer.
  m.scan_restart_mcus[scan] = c.params.restart_mcus;
  if (c.marker_writer != nullptr) c.marker_writer->last_restart_mcus = c.params.restart_mcus;
}

void end_candidate_scan(Compressor& c) {
  CompressionMaster& m = *c.compression_master;
  c.destination->finish(c);
  m.active_candidate = -1;
  c.destination = m.real_destination;
  choose_scans(c, m.scan_index + 1);
}

bool take_parallel_scan(Compressor& c) {
  CompressionMaster& m = *c.compression_master;
  const int scan = m.scan_index;
  grow_parallel_search(c);
  // The job codes scan 0, which carries the frame header, while the threads start. The
  // threads are asked only at a scan's start: once a scan they could not code (a thread out
  // of memory) has had its statistics pass here, its output pass is the job's too, and
  // asking for it again would wait for a result that never comes.
  if (scan == 0 || m.parallel_search == nullptr || m.pass_kind != PassKind::statistics_pass) return false;
  const int32_t Al = shift_substitution_al(c, scan, c.scan_script[scan].Al);
  CodedCandidate coded;
  if (!m.parallel_search->take(scan, Al, m.best_luma_al, m.best_chroma_al, coded)) return false;
  // What the statistics and output passes of the scan would have done.
  ++m.pass_index;
  m.last_pass = m.pass_index == m.pass_total - 1;
  std::free(m.scan_buffers[scan]);
  m.scan_buffers[scan] = coded.buffer;
  m.scan_sizes[scan] = coded.size;
  m.scan_restart_mcus[scan] = coded.restart_mcus;
  choose_scans(c, scan + 1);
  ++m.scan_index;
  ++m.pass_index;
  return true;
}

// n is the index of the next scan: every scan before it that was not skipped is coded. A
// group of alternatives is compared once its last scan is coded; ties keep the earlier one.
void choose_scans(Compressor& c, int n) {
  CompressionMaster& m = *c.compression_master;
  const CandidateLayout& layout = c.candidate_layout;
  const uint32_t* size = m.scan_sizes;
  auto sum = [size](int first, int count) {
    uint32_t total = 0;
    for (int i = 0; i < count; ++i) total += size[first + i];
    return total;
  };

  if (n > layout.luma_dc + 1 && n <= layout.luma_unsplit) {
    // Luminance shift Al is complete after its two bands; it must also pay for the
    // refinement scans that bring it back to full precision.
    for (int Al = 0; Al <= layout.luma_max_al; ++Al) {
      if (n != layout.luma_bands[Al] + 2) continue;
      uint32_t cost = sum(layout.luma_bands[Al], 2);
      for (int r = 1; r <= Al; ++r) cost += size[layout.luma_refinement[r]];
      weigh_shift(c, Al, cost, m.best_luma_al, layout.luma_unsplit, layout.luma_bands, 2,
                  layout.luma_refinement[Al], Al == 0 ? 0 : 1);
    }
  } else if (n > layout.luma_unsplit && n <= layout.luma_end) {
    if (n == layout.luma_unsplit + 1) {
      m.best_luma_split = 0;
      m.best_cost = size[layout.luma_unsplit];
    }
    auto luma_first = [&layout](int j) { return j == 0 ? layout.luma_unsplit : layout.luma_splits[j]; };
    auto weigh_luma_split = [&](int k) {
      return weigh_split(c, k, sum(layout.luma_splits[k], 2), m.best_luma_split, layout.luma_end, luma_first,
                         1, 2);
    };
    for (int k = 1; k <= split_count; ++k) {
      if (n == layout.luma_splits[k] + 2 && weigh_luma_split(k) && k + 1 == band_split_trial) {
        take_band_scans(m, layout.luma_bands[m.best_luma_al], layout.luma_splits[band_split_trial], 2);
        if (weigh_luma_split(band_split_trial)) skip_to(c, layout.luma_splits[band_split_trial + 1]);
      }
    }
  } else if (layout.colour) {
    if (n == layout.chroma_dc_separate + 2) {
      m.chroma_dc_interleaved = size[layout.chroma_dc_joint] <= sum(layout.chroma_dc_separate, 2);
      if (m.chroma_dc_interleaved) {
        release_scans(m, layout.chroma_dc_separate, 2);
      } else {
        release_scans(m, layout.chroma_dc_joint, 1);
      }
    } else if (n > layout.chroma_dc_separate + 2 && n <= layout.chroma_unsplit) {
      for (int Al = 0; Al <= layout.chroma_max_al; ++Al) {
        if (n != layout.chroma_bands[Al] + 4) continue;
        uint32_t cost = sum(layout.chroma_bands[Al], 4);
        for (int r = 1; r <= Al; ++r) cost += sum(layout.chroma_refinement[r], 2);
        weigh_shift(c, Al, cost, m.best_chroma_al, layout.chroma_unsplit, layout.chroma_bands, 4,
                    layout.chroma_refinement[Al], Al == 0 ? 0 : 2);
      }
    } else if (n > layout.chroma_unsplit && n <= layout.scan_count) {
      if (n == layout.chroma_unsplit + 2) {
        m.best_chroma_split = 0;
        m.best_cost = sum(layout.chroma_unsplit, 2);
      }
      auto chroma_first = [&layout](int j) {
        return j == 0 ? layout.chroma_unsplit : layout.chroma_splits[j];
      };
      auto weigh_chroma_split = [&](int k) {
        return weigh_split(c, k, sum(layout.chroma_splits[k], 4), m.best_chroma_split, layout.scan_count,
                           chroma_first, 2, 4);
      };
      for (int k = 1; k <= split_count; ++k) {
        if (n == layout.chroma_splits[k] + 4 && weigh_chroma_split(k) && k + 1 == band_split_trial) {
          take_band_scans(m, layout.chroma_bands[m.best_chroma_al], layout.chroma_splits[band_split_trial],
                          4);
          if (weigh_chroma_split(band_split_trial)) skip_to(c, layout.chroma_splits[band_split_trial + 1]);
        }
      }
    }
  }

  if (m.scan_index == c.scan_count - 1) copy_chosen_scans(c);
}

namespace {

class CandidateSearch final : public ScanSearch {
 public:
  bool install_candidate_script(Compressor& c) const override { return search_progression(c); }
  void start_job(Compressor& c) const override { setup_scan_search(c); }
  bool take_coded_scan(Compressor& c) const override { return take_parallel_scan(c); }
  void start_candidate_scan(Compressor& c) const override { plorvex::start_candidate_scan(c); }
  void end_candidate_scan(Compressor& c) const override { plorvex::end_candidate_scan(c); }
  // -best: the smallest of the job's coding and other candidate frames.
  bool write_frame(Compressor& c) const override {
    if (!c.params.best_coding || c.params.arithmetic_coding) return false;
    write_best_frame(c);
    return true;
  }
};

// The module holds no state, so every compressor shares one.
const CandidateSearch candidate_search;

}  // namespace

void use_scan_search(Compressor& c) { c.params.scan_search = &candidate_search; }

}  // namespace plorvex
