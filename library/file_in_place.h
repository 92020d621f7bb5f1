#pragma once

// rewrite_file_in_place with the rewrite of the bytes left to the caller, for a caller (the
// tool) whose requests RewriteOptions cannot all express.

#include <functional>
#include <string>
#include <vector>

#include "plorvex/collection.h"

namespace plorvex {

// Rewrites the input; every warning and trace line goes to on_message as it happens.
using RewriteBytes = std::function<RewriteResult(const std::vector<uint8_t>& input,
                                                 const std::function<void(const std::string&)>& on_message)>;

FileOutcome rewrite_file_in_place_with(const std::string& path, bool dry_run,
                                       const RewriteBytes& rewrite_bytes);

}  // namespace plorvex
