#include "tool/switches.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "codec/common/memory_manager.h"
#include "codec/encode/compression_params.h"
#include "tool/scan_script_reader.h"
#include "tool/tool_exit.h"
#include "tool/usage.h"

namespace plorvex {

namespace {

enum class Switch {
  arithmetic,
  copy,
  crop,
  debug,
  verbose,
  version,
  flip,
  fastcrush,
  grayscale,
  greyscale,
  icc,
  maxmemory,
  optimize,
  optimise,
  outfile,
  perfect,
  progressive,
  restart,
  revert,
  rotate,
  scans,
  transpose,
  transverse,
  trim,
  help,
  long_help,
  long_version,
  inplace,
  recursive,
  jobs,
  dryrun,
  autorotate,
  quiet,
  threads,
  best,
};

struct SwitchRow {
  const char* keyword;
  int min_chars;
  Switch id;
  // What the switch's value must be, for the message when it is missing or not accepted;
  // none for switches without a value.
  const char* value = nullptr;
};

// Tried in this order; the first match wins, so the order settles ambiguous abbreviations.
constexpr SwitchRow switch_table[] = {
    {"arithmetic", 1, Switch::arithmetic},
    {"copy", 2, Switch::copy, "none, comments or all"},
    {"crop", 2, Switch::crop, "WxH+X+Y"},
    {"debug", 1, Switch::debug},
    {"verbose", 1, Switch::verbose},
    {"version", 4, Switch::version},
    {"flip", 1, Switch::flip, "horizontal or vertical"},
    {"fastcrush", 4, Switch::fastcrush},
    {"grayscale", 1, Switch::grayscale},
    {"greyscale", 1, Switch::greyscale},
    {"icc", 1, Switch::icc, "a file name"},
    {"maxmemory", 3, Switch::maxmemory, "a number (thousands of bytes, or millions with M)"},
    {"optimize", 1, Switch::optimize},
    {"optimise", 1, Switch::optimise},
    {"outfile", 4, Switch::outfile, "a file name"},
    {"perfect", 2, Switch::perfect},
    {"progressive", 2, Switch::progressive},
    {"restart", 1, Switch::restart, "a number from 0 to 65535 (MCU rows, or MCUs with B)"},
    {"revert", 3, Switch::revert},
    {"rotate", 2, Switch::rotate, "90, 180 or 270"},
    {"scans", 1, Switch::scans, "a file name"},
    {"transpose", 1, Switch::transpose},
    {"transverse", 6, Switch::transverse},
    {"trim", 3, Switch::trim},
    {"help", 1, Switch::help},
    // --help and --version, matched whole: the switch is what follows the first "-".
    {"-help", 5, Switch::long_help},
    {"-version", 8, Switch::long_version},
    // Collections and -autorotate: after the table above, so every abbreviation of it keeps
    // its meaning ("-i" is -icc, "-re" -restart, "-d" -debug, "-a" -arithmetic).
    {"inplace", 2, Switch::inplace},
    {"recursive", 3, Switch::recursive},
    {"jobs", 1, Switch::jobs, "a number of files from 1 to 1024"},
    {"dryrun", 2, Switch::dryrun},
    {"autorotate", 2, Switch::autorotate},
    {"quiet", 1, Switch::quiet},
    // After every row above: "-t" stays -transpose and "-tr" -transpose or -trim.
    {"threads", 2, Switch::threads, "a number of threads from 1 to 1024"},
    {"best", 4, Switch::best},
};

const SwitchRow* find_switch(const char* name) {
  for (const SwitchRow& row : switch_table) {
    if (keyword_match(name, row.keyword, row.min_chars)) return &row;
  }
  return nullptr;
}

// The switch an argument names: the table's one-dash form, else the same name with two
// dashes (--copy, --outf), where --version, however abbreviated, is the one on standard
// output.
std::optional<Switch> switch_named(const char* arg, const SwitchRow** row) {
  *row = find_switch(arg + 1);
  if (*row != nullptr) return (*row)->id;
  if (arg[1] != '-') return std::nullopt;
  *row = find_switch(arg + 2);
  if (*row == nullptr) return std::nullopt;
  return (*row)->id == Switch::version ? Switch::long_version : (*row)->id;
}

// A value the switch of row does not accept (none: no value was given), named on one line
// before the usage text.
[[noreturn]] void reject_value(const ToolSettings& settings, const SwitchRow& row, const char* value) {
  std::string problem = std::string("-") + row.keyword + " needs " + row.value;
  if (value != nullptr) problem += std::string(", not '") + value + "'";
  print_usage_error(settings, problem);
}

// The value of a switch: the next argument, or the usage text when there is none.
const char* take_value(const ToolSettings& settings, const SwitchRow& row, int argc, char** argv, int* argn) {
  if (++*argn >= argc) reject_value(settings, row, nullptr);
  return argv[*argn];
}

bool apply_copy(ToolSettings& settings, const char* value) {
  if (keyword_match(value, "none", 1)) {
    settings.copy_option = copy_none;
  } else if (keyword_match(value, "comments", 1)) {
    settings.copy_option = copy_comments;
  } else if (keyword_match(value, "all", 1)) {
    settings.copy_option = copy_all;
  } else {
    return false;
  }
  settings.copy_chosen = true;
  return true;
}

bool apply_flip(ToolSettings& settings, const char* value) {
  if (keyword_match(value, "horizontal", 1)) {
    select_transform(settings, flip_horizontal);
  } else if (keyword_match(value, "vertical", 1)) {
    select_transform(settings, flip_vertical);
  } else {
    return false;
  }
  return true;
}

bool apply_rotate(ToolSettings& settings, const char* value) {
  if (keyword_match(value, "90", 2)) {
    select_transform(settings, rotate_90);
  } else if (keyword_match(value, "180", 3)) {
    select_transform(settings, rotate_180);
  } else if (keyword_match(value, "270", 3)) {
    select_transform(settings, rotate_270);
  } else {
    return false;
  }
  return true;
}

void apply_crop(ToolSettings& settings, const char* value) {
  if (!parse_crop_spec(settings.transform_info, value)) {
    std::fprintf(stderr, "%s: bogus -crop argument '%s'\n", settings.program_name, value);
    throw ToolExit(1);
  }
}

bool apply_max_memory(Compressor& c, const char* value) {
  MemoryLimit limit = 0;
  if (!parse_memory_limit(value, &limit)) return false;
  c.memory_manager->max_memory_to_use = limit;
  return true;
}

// A whole number from 1 to most, or 0 when the value is anything else.
int count_value(const char* value, long most) {
  char* end = nullptr;
  errno = 0;
  const long count = std::strtol(value, &end, 10);
  if (end == value || *end != '\0' || errno != 0 || count < 1 || count > most) return 0;
  return static_cast<int>(count);
}

bool apply_jobs(ToolSettings& settings, const char* value) {
  settings.collection.jobs = count_value(value, max_jobs);
  return settings.collection.jobs != 0;
}

bool apply_threads(ToolSettings& settings, const char* value) {
  settings.threads = count_value(value, max_threads);
  return settings.threads != 0;
}

void reset_pass_settings(ToolSettings& settings) {
  settings.copy_option = copy_comments;
  settings.copy_chosen = false;
  TransformInfo& info = settings.transform_info;
  info.transform = none;
  info.perfect = info.trim = info.force_grayscale = info.crop = false;
  settings.icc_file_name = nullptr;
  settings.scan_file_name = nullptr;
  settings.scan_script_installed = false;
  settings.output_file_name = nullptr;
  settings.collection = {};
  settings.autorotate = false;
  settings.threads = 0;
  settings.switches_ended = false;
}

}  // namespace

bool keyword_match(const char* arg, const char* keyword, int min_chars) {
  int length = 0;
  for (; *arg != '\0'; ++arg, ++keyword, ++length) {
    if (*keyword == '\0') return false;  // the argument is longer than the keyword
    char ch = *arg;
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    if (ch != *keyword) return false;
  }
  return length > 0 && length >= min_chars;
}

void select_transform(ToolSettings& settings, TransformCode transform) {
  TransformInfo& info = settings.transform_info;
  if (info.transform == none || info.transform == transform) {
    info.transform = transform;
    return;
  }
  std::fprintf(stderr, "%s: can only do one image transformation at a time\n", settings.program_name);
  print_usage(settings);
}

int parse_switches(ToolSettings& settings, Compressor& c, int argc, char** argv, bool second_pass) {
  reset_pass_settings(settings);
  c.error_manager->trace_level = 0;
  bool simple_progressive = c.scan_count != 0;

  int argn = 1;
  for (; argn < argc; ++argn) {
    const char* arg = argv[argn];
    if (arg[0] != '-' || arg[1] == '\0') break;  // "-" is a file: standard input
    if (std::strcmp(arg, "--") == 0) {           // the end of the switches
      settings.switches_ended = true;
      ++argn;
      break;
    }
    const SwitchRow* row = nullptr;
    const std::optional<Switch> id = switch_named(arg, &row);
    if (!id) print_usage_error(settings, std::string("unknown switch '") + arg + "'");
    const char* value = row->value != nullptr ? take_value(settings, *row, argc, argv, &argn) : nullptr;
    bool accepted = true;
    switch (*id) {
      case Switch::arithmetic:
        c.arithmetic_coding = true;
        break;
      case Switch::copy:
        accepted = apply_copy(settings, value);
        break;
      case Switch::crop:
        apply_crop(settings, value);
        break;
      case Switch::debug:
      case Switch::verbose:
        print_banner_once(settings);
        ++c.error_manager->trace_level;
        break;
      case Switch::version:
        write_version_line(stderr);
        throw ToolExit(0);
      case Switch::flip:
        accepted = apply_flip(settings, value);
        break;
      case Switch::fastcrush:
        c.scan_optimization = false;
        break;
      case Switch::grayscale:
      case Switch::greyscale:
        settings.transform_info.force_grayscale = true;
        break;
      case Switch::icc:
        settings.icc_file_name = value;
        break;
      case Switch::maxmemory:
        accepted = apply_max_memory(c, value);
        break;
      case Switch::optimize:
      case Switch::optimise:
        c.optimize_huffman = true;
        break;
      case Switch::outfile:
        settings.output_file_name = value;
        break;
      case Switch::perfect:
        settings.transform_info.perfect = true;
        break;
      case Switch::progressive:
        simple_progressive = true;
        break;
      case Switch::restart:
        accepted = apply_restart_value(c, value);
        break;
      case Switch::revert:
        c.tuned_defaults = false;
        break;
      case Switch::rotate:
        accepted = apply_rotate(settings, value);
        break;
      case Switch::scans:
        settings.scan_file_name = value;
        break;
      case Switch::transpose:
        select_transform(settings, transpose);
        break;
      case Switch::transverse:
        select_transform(settings, transverse);
        break;
      case Switch::trim:
        settings.transform_info.trim = true;
        break;
      case Switch::inplace:
        settings.collection.in_place = true;
        break;
      case Switch::recursive:
        settings.collection.recursive = true;
        break;
      case Switch::jobs:
        accepted = apply_jobs(settings, value);
        break;
      case Switch::dryrun:
        settings.collection.dry_run = true;
        break;
      case Switch::autorotate:
        settings.autorotate = true;
        break;
      case Switch::quiet:
        settings.collection.quiet = true;
        break;
      case Switch::threads:
        accepted = apply_threads(settings, value);
        break;
      case Switch::best:
        c.best_coding = true;
        break;
      case Switch::help:
      case Switch::long_help:
        print_help(settings);
      case Switch::long_version:
        print_version_to_stdout(settings);
    }
    if (!accepted) reject_value(settings, *row, value);
  }

  if (second_pass) {
    if (simple_progressive) simple_progression(c);
    if (settings.scan_file_name != nullptr) {
      const ScanInfo* before = c.scan_script;
      if (!read_scan_script(c, settings.scan_file_name)) print_usage(settings);
      settings.scan_script_installed = c.scan_script != before;  // a file without entries installs none
    }
  }
  return argn;
}

}  // namespace plorvex
