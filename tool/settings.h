#pragma once

// The tool's settings for one run: what the switches chose and what every message needs.

#include "metadata/marker_copy.h"
#include "transform/transform.h"

namespace plorvex {

// The collection switches: -inplace, -recursive, -jobs, -dryrun, -quiet.
struct CollectionSettings {
  bool in_place = false;
  bool recursive = false;
  bool dry_run = false;
  bool quiet = false;
  int jobs = 0;  // 0: the processors available
};

// The most files -jobs lets a run rewrite at once, and the most threads -threads allows.
inline constexpr int max_jobs = 1024;
inline constexpr int max_threads = 1024;

struct ToolSettings {
  // Argument 0 of the command line; starts every message of the tool. Not reset by a pass.
  const char* program_name = "quelvix";
  CopyOption copy_option = copy_comments;
  bool copy_chosen = false;                // by -copy; otherwise a run in place keeps every marker
  const char* output_file_name = nullptr;  // none: standard output
  const char* icc_file_name = nullptr;
  const char* scan_file_name = nullptr;  // -scans
  // The second pass installed the entries of the -scans file as the scan script.
  bool scan_script_installed = false;
  TransformInfo transform_info;
  bool autorotate = false;
  CollectionSettings collection;
  // -threads: the most threads busy at once in the whole run; 0: the processors available.
  int threads = 0;
  // "--" ended the switches: what follows is file names, even those that begin with "-".
  bool switches_ended = false;
  // The banner of -verbose/-debug has been printed; not reset by a pass.
  bool version_printed = false;
};

// argv[0], or "quelvix" when it is absent or empty.
const char* choose_program_name(int argc, char** argv);

}  // namespace plorvex
