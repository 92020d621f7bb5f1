#pragma once

// The scan search as the encoder sees it. The search codes candidates with this encoder, so
// it sits above it and comes in as a module: a compressor without one codes its script as
// given. The search's per-job state lives in the compression master, its script layout in
// the compressor; the module holds none.

namespace plorvex {

struct Compressor;

class ScanSearch {
 public:
  virtual ~ScanSearch() = default;
  // simple_progression under scan_optimization: installs the candidate script and records
  // its layout; false when the frame has none.
  virtual bool install_candidate_script(Compressor& c) const = 0;
  // init_compression_master of a job whose script is the candidate script.
  virtual void start_job(Compressor& c) const = 0;
  // At the start of a scan's passes: true when the scan is coded already (by another
  // thread) and the search has done what the end of its output pass does.
  virtual bool take_coded_scan(Compressor& c) const = 0;
  // Around each candidate's output pass.
  virtual void start_candidate_scan(Compressor& c) const = 0;
  virtual void end_candidate_scan(Compressor& c) const = 0;
  // In place of the job's passes: writes the frame and its scans (not EOI) and returns true,
  // or returns false and the passes write them.
  virtual bool write_frame(Compressor& c) const = 0;
};

}  // namespace plorvex
