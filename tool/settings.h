#pragma once

// The tool's settings for one run: what the switches chose and what every message needs.

#include "plorvex/rewrite.h"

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
  // Argument 0 of the command line; starts every message of the tool.
  const char* program_name = "quelvix";
  // What each rewrite is asked, as the library takes it; the -icc and -scans files' contents
  // are read into it once the switches are parsed.
  RewriteOptions options;
  const char* output_file_name = nullptr;  // none: standard output
  const char* icc_file_name = nullptr;
  const char* scan_file_name = nullptr;  // -scans
  CollectionSettings collection;
  // -threads: the most threads busy at once in the whole run; 0: the processors available.
  int threads = 0;
  // "--" ended the switches: what follows is file names, even those that begin with "-".
  bool switches_ended = false;
  // The banner of -verbose/-debug has been printed.
  bool version_printed = false;
};

// argv[0], or "quelvix" when it is absent or empty.
const char* choose_program_name(int argc, char** argv);

}  // namespace plorvex
