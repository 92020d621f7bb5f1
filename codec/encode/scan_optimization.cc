// Scan optimization: every candidate scan of the search_progression script is coded into a
// heap buffer of its own; after each scan the sizes of alternative codings are compared,
// alternatives that can no longer win are skipped without being coded, and at the end the
// chosen buffers are copied, in a valid progression order, to the real destination.

#include "codec/encode/scan_optimization.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "codec/encode/compression_master.h"
#include "codec/encode/destination.h"
#include "codec/encode/marker_writer.h"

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

// Writes bytes to a destination by the usual convention: empty() whenever free_bytes
// reaches 0.
void put_bytes(Compressor& c, DestinationManager& dest, const uint8_t* data, uint32_t count) {
  while (count >= dest.free_bytes) {
    const uint32_t chunk = dest.free_bytes;
    if (chunk > 0) std::memcpy(dest.next_byte, data, chunk);
    dest.next_byte += chunk;
    dest.free_bytes = 0;
    data += chunk;
    count -= chunk;
    if (!dest.empty(c)) fatal(c, msg_cant_suspend);
    if (count == 0) return;
  }
  std::memcpy(dest.next_byte, data, count);
  dest.next_byte += count;
  dest.free_bytes -= count;
}

void copy_scan_buffer(Compressor& c, int scan) {
  CompressionMaster& m = *c.compression_master;
  if (m.scan_buffers[scan] == nullptr || m.scan_sizes[scan] == 0) return;  // never coded
  put_bytes(c, *c.destination, m.scan_buffers[scan], m.scan_sizes[scan]);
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
      const uint8_t dri[6] = {
          0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(interval >> 8), static_cast<uint8_t>(interval & 0xFF)};
      put_bytes(c_, *c_.destination, dri, sizeof dri);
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
  const CandidateShape s = candidate_shape(c);
  const bool colour = c.scan_count > s.luma_end;
  const int shared_al = std::min(m.best_luma_al, m.best_chroma_al);
  const int b = s.chroma_ac_base;
  FinalCopy copy(c);

  copy.scan(0);  // luminance DC, after the DQT and SOF it carries
  if (colour) {
    if (m.chroma_dc_interleaved) {
      copy.scan(s.luma_end);
    } else {
      copy.scan(s.luma_end + 1);
      copy.scan(s.luma_end + 2);
    }
  }
  if (m.best_luma_split == 0) {
    copy.scan(s.luma_unsplit);
  } else {
    copy.scan(s.luma_unsplit + 2 * m.best_luma_split - 1);
    copy.scan(s.luma_unsplit + 2 * m.best_luma_split);
  }
  for (int shift = m.best_luma_al; shift > shared_al; --shift) copy.scan(3 * shift);
  if (colour) {
    if (m.best_chroma_split == 0) {
      copy.scan(s.chroma_unsplit);
      copy.scan(s.chroma_unsplit + 1);
    } else {
      for (int i = -2; i <= 1; ++i) copy.scan(s.chroma_unsplit + 4 * m.best_chroma_split + i);
    }
    for (int shift = m.best_chroma_al; shift > shared_al; --shift) {
      copy.scan(b + 4 + 6 * (shift - 1));
      copy.scan(b + 5 + 6 * (shift - 1));
    }
  }
  for (int shift = shared_al; shift >= 1; --shift) {
    copy.scan(3 * shift);
    if (colour) {
      copy.scan(b + 4 + 6 * (shift - 1));
      copy.scan(b + 5 + 6 * (shift - 1));
    }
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

// The split trial order 2, 8, 5, 12, 18 stops early: after 8 unless a split beat the
// unsplit scans, after 5 unless 8 is still best, after 12 unless 12 is best.
bool abandon_splits(int k, int best_split) {
  return (k == 2 && best_split == 0) || (k == 3 && best_split != 2) || (k == 4 && best_split != 4);
}

}  // namespace

CandidateShape candidate_shape(const Compressor& c) {
  CandidateShape s{};
  s.luma_end = c.luma_scan_count;
  s.luma_unsplit = c.luma_dc_scan_count + 3 * c.luma_max_al + 2;
  s.chroma_ac_base = c.luma_scan_count + c.chroma_dc_scan_count;
  s.chroma_unsplit = s.chroma_ac_base + 6 * c.chroma_max_al + 4;
  return s;
}

int shift_substitution_al(const Compressor& c, int scan_index, int written_al) {
  const CandidateShape s = candidate_shape(c);
  if (scan_index >= s.luma_unsplit && scan_index < s.luma_end) {
    return c.compression_master->best_luma_al;
  }
  if (scan_index >= s.chroma_unsplit && scan_index < c.scan_count) {
    return c.compression_master->best_chroma_al;
  }
  return written_al;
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
  m.scan_restart_mcus[scan] = c.restart_mcus;
  if (c.marker_writer != nullptr) c.marker_writer->last_restart_mcus = c.restart_mcus;
}

void end_candidate_scan(Compressor& c) {
  CompressionMaster& m = *c.compression_master;
  c.destination->finish(c);
  m.active_candidate = -1;
  c.destination = m.real_destination;
  choose_scans(c, m.scan_index + 1);
}

void choose_scans(Compressor& c, int n) {
  CompressionMaster& m = *c.compression_master;
  const CandidateShape s = candidate_shape(c);
  const int Y = s.luma_end;
  const int L = s.luma_unsplit;
  const int b = s.chroma_ac_base;
  const int S = s.chroma_unsplit;
  const uint32_t* size = m.scan_sizes;

  if (n > 1 && n <= L) {
    // Luminance shift a is complete after its two bands; it must also pay for the
    // refinement scans that bring it back to full precision.
    if ((n - 1) % 3 == 2) {
      const int a = (n - 1) / 3;
      uint32_t cost = size[n - 1] + size[n - 2];
      for (int i = 0; i < a; ++i) cost += size[3 + 3 * i];
      if (a == 0 || cost < m.best_cost) {
        m.best_cost = cost;
        m.best_luma_al = a;
      } else {
        skip_to(c, L);  // deeper shifts are not tried
      }
    }
  } else if (n > L && n <= Y) {
    if (n == L + 1) {
      m.best_luma_split = 0;
      m.best_cost = size[L];
    } else if ((n - L) % 2 == 1) {
      const int k = (n - L) / 2;
      const uint32_t cost = size[n - 1] + size[n - 2];
      if (cost < m.best_cost) {
        m.best_cost = cost;
        m.best_luma_split = k;
      }
      if (abandon_splits(k, m.best_luma_split)) {
        skip_to(c, Y);
        m.last_pass = m.pass_index == m.pass_total - 1;
      }
    }
  } else if (c.scan_count > Y) {
    if (n == b) {
      m.chroma_dc_interleaved = size[Y] <= size[Y + 1] + size[Y + 2];
    } else if (n > b && n <= S) {
      if ((n - b) % 6 == 4) {
        const int a = (n - b) / 6;
        uint32_t cost = size[n - 1] + size[n - 2] + size[n - 3] + size[n - 4];
        for (int i = 0; i < a; ++i) cost += size[b + 4 + 6 * i] + size[b + 5 + 6 * i];
        if (a == 0 || cost < m.best_cost) {
          m.best_cost = cost;
          m.best_chroma_al = a;
        } else {
          skip_to(c, S);
        }
      }
    } else if (n > S && n <= c.scan_count) {
      if (n == S + 2) {
        m.best_chroma_split = 0;
        m.best_cost = size[S] + size[S + 1];
      } else if ((n - S) % 4 == 2) {
        const int k = (n - S) / 4;
        const uint32_t cost = size[n - 1] + size[n - 2] + size[n - 3] + size[n - 4];
        if (cost < m.best_cost) {
          m.best_cost = cost;
          m.best_chroma_split = k;
        }
        if (abandon_splits(k, m.best_chroma_split)) {
          skip_to(c, c.scan_count);
          m.last_pass = m.pass_index == m.pass_total - 1;
        }
      }
    }
  }

  if (m.scan_index == c.scan_count - 1) copy_chosen_scans(c);
}

}  // namespace plorvex
