#pragma once

// Plans and sequences the passes of one transcoding job, and holds the state of the
// progressive scan search.

#include <cstdint>

#include "codec/encode/compressor.h"

namespace plorvex {

class ParallelSearch;
struct SymbolCounts;

enum class PassKind : int32_t {
  statistics_pass = 1,  // the entropy encoder only gathers symbol statistics
  output_pass = 2,      // the scan is written
};

class CompressionMaster {
 public:
  void prepare_pass(Compressor& c);
  void finish_pass(Compressor& c);

  bool last_pass = false;
  PassKind pass_kind = PassKind::statistics_pass;
  int32_t pass_index = 0;
  int32_t pass_total = 0;
  int32_t scan_index = 0;
  // Each scan has a statistics pass before its output pass (optimized Huffman tables).
  bool statistics_passes = false;

  // Scan search.
  uint8_t* scan_buffers[max_candidate_scans] = {};
  uint32_t scan_sizes[max_candidate_scans] = {};
  uint32_t best_cost = 0;
  int32_t best_luma_split = 0;
  int32_t best_chroma_split = 0;
  int32_t best_luma_al = 0;
  int32_t best_chroma_al = 0;
  bool chroma_dc_interleaved = false;
  DestinationManager* real_destination = nullptr;
  // The search runs only over the candidate script of search_progression.
  bool search_active = false;
  // Where a candidate AC scan's symbol counts are copied before its table is made, when set:
  // -best shares tables between scans from them.
  SymbolCounts* gathered_counts = nullptr;
  // Restart interval each candidate was coded with; the final copy announces it with a DRI
  // wherever it differs from the interval announced before.
  uint32_t scan_restart_mcus[max_candidate_scans] = {};
  // Candidate whose buffer the current memory destination still owns, or -1.
  int32_t active_candidate = -1;
  // Codes candidates on other threads when the job asks for them and it pays; owned here and
  // deleted when the image pool goes.
  ParallelSearch* parallel_search = nullptr;
};

void init_compression_master(Compressor& c);

// Steps of the master, reachable on their own for tests.
void setup_frame_geometry(Compressor& c);
void validate_scan_script(Compressor& c);
void select_scan(Compressor& c);
void setup_scan_geometry(Compressor& c);

// The shift substitution of the scan search: Al with which scan scan_index of the
// candidate script is coded. The unsplit and split AC scans of luma and chroma take the
// shift the search has chosen, every other scan keeps the Al written in the script.
int shift_substitution_al(const Compressor& c, int scan_index, int written_al);

}  // namespace plorvex
