#pragma once

// What the caller asks of the compressor for one job: the kind of coding, the scan search and
// its resources, and the restart interval. The compressor's defaults fill it; the caller then
// changes what it asks for, before write_coefficients.

#include <cstddef>
#include <cstdint>

namespace plorvex {

inline constexpr size_t default_symbol_record_limit = size_t{1} << 20;

class ScanSearch;
class ProcessorShare;

struct CompressorParameters {
  bool arithmetic_coding = false;
  bool optimize_huffman = false;
  bool tuned_defaults = false;
  bool scan_optimization = false;
  // Threads the scan search may code candidates on; 1 codes them all on the caller's.
  int32_t search_threads = 1;
  // Processors other jobs have left free, which the search may take as further threads and
  // gives back when it ends; null: only search_threads.
  ProcessorShare* processor_share = nullptr;
  // The scan search writes the smallest of the job's own coding and other Huffman-coded
  // candidate frames; no effect with arithmetic coding or without a search.
  bool best_coding = false;
  // Bytes the record of a progressive scan's statistics pass may hold, which its output pass
  // then writes without coding the blocks again; 0 records nothing. The bound of the memory
  // each candidate scan in flight adds.
  size_t symbol_record_limit = default_symbol_record_limit;
  // The search over candidate scripts, when the caller installed one (use_scan_search).
  const ScanSearch* scan_search = nullptr;
  // Optimal Huffman tables list the symbols of each code length by falling count instead of
  // by value: the same lengths, but within a length the most frequent symbols take the codes
  // with the most 0-bits, so the coded data holds fewer 0xFF bytes to stuff (-best's own
  // candidates).
  bool symbols_by_count = false;
  // Restart interval in MCUs; restart_rows > 0 sets it to that many MCU rows of each scan
  // instead.
  uint32_t restart_mcus = 0;
  int32_t restart_rows = 0;
};

}  // namespace plorvex
