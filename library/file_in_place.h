#pragma once

// rewrite_file_in_place with the rewrite of the bytes left to the caller, for a caller (the
// tool) whose requests RewriteOptions cannot all express.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "plorvex/collection.h"

namespace plorvex {

class ProcessorShare;

// Rewrites the input; every warning and trace line goes to on_message as it happens.
using RewriteBytes = std::function<RewriteResult(const std::vector<uint8_t>& input,
                                                 const std::function<void(const std::string&)>& on_message)>;

struct InPlaceRequest {
  bool dry_run = false;
  size_t tree_length = std::string::npos;  // as SelectedFile's
  uint64_t memory_limit = 0;               // bytes, each job's; 0: none
  // Called between the rewrite and the replacement: where tests change the file, as another
  // program could, at a moment they choose.
  std::function<void()> before_replacing;
};

// rewrite_file_in_place, with the scan search taking processors that share has free beside
// its own threads (a run over many files at once); share may be null.
FileOutcome rewrite_file_in_place(const std::string& path, const RewriteOptions& options, bool dry_run,
                                  size_t tree_length, ProcessorShare* share);

FileOutcome rewrite_file_in_place_with(const std::string& path, const InPlaceRequest& request,
                                       const RewriteBytes& rewrite_bytes);

}  // namespace plorvex
