#include "tool/switches.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "library/memory_size.h"
#include "library/option_names.h"
#include "library/restart_interval.h"
#include "tool/tool_exit.h"
#include "tool/usage.h"
#include "transform/transform.h"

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
    {"maxmemory", 3, Switch::maxmemory, memory_size_form},
    {"optimize", 1, Switch::optimize},
    {"optimise", 1, Switch::optimise},
    {"outfile", 4, Switch::outfile, "a file name"},
    {"perfect", 2, Switch::perfect},
    {"progressive", 2, Switch::progressive},
    {"restart", 1, Switch::restart, restart_interval_form},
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

// Takes the name without its first "-". For "ver" the search stops at verbose; "vers" fails there
// on its fourth letter and goes on to version, which needs four. A lone "-" gives an empty name,
// which matches no row.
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
  // row.value must not be null here. That holds because values are taken, and can be refused, only
  // for rows that describe one. The message spells the keyword in full even if it was abbreviated.
  std::string problem = std::string("-") + row.keyword + " needs " + row.value;
  if (value != nullptr) problem += std::string(", not '") + value + "'";
  print_usage_error(settings, problem);
}

// The value of a switch: the next argument, or the usage text when there is none.
const char* take_value(const ToolSettings& settings, const SwitchRow& row, int argc, char** argv, int* argn) {
  // Moves the caller's index onto the value, so the loop does not read it as a switch. A value
  // that itself starts with "-" is taken as it stands.
  if (++*argn >= argc) reject_value(settings, row, nullptr);
  return argv[*argn];
}

bool apply_copy(RewriteOptions& options, const char* value) {
  for (const auto& [name, copy] : marker_copy_names()) {
    if (keyword_match(value, std::string(name).c_str(), 1)) {
      options.copy = copy;
      return true;
    }
  }
  return false;
}

// -flip and -rotate take the rest of their transform's name: "-flip horizontal" is
// flip_horizontal, "-rotate 90" rotate_90. A word may be shortened to its first letter, an
// angle not at all.
bool apply_named_transform(ToolSettings& settings, std::string_view prefix, const char* value) {
  for (const auto& [name, transform] : transform_names()) {
    if (!name.starts_with(prefix)) continue;
    const std::string rest(name.substr(prefix.size()));
    const bool angle = rest[0] >= '0' && rest[0] <= '9';
    if (keyword_match(value, rest.c_str(), angle ? static_cast<int>(rest.size()) : 1)) {
      select_transform(settings, transform);
      return true;
    }
  }
  return false;
}

void apply_crop(ToolSettings& settings, const char* value) {
  TransformInfo checked;
  if (!parse_crop_spec(checked, value)) {
    std::fprintf(stderr, "%s: bogus -crop argument '%s'\n", settings.program_name, value);
    throw ToolExit(1);
  }
  settings.options.crop = value;
}

bool apply_max_memory(RewriteOptions& options, const char* value) {
  const auto bytes = parse_memory_size(value);
  if (bytes) options.max_memory = *bytes;
  return bytes.has_value();
}

bool apply_restart(RewriteOptions& options, const char* value) {
  const auto interval = parse_restart_interval(value);
  if (!interval) return false;
  // An interval in MCU rows replaces one in MCUs, except 0 rows, which leaves it in force.
  const auto before = parse_restart_interval(options.restart.c_str());
  const bool keeps_mcus = before && before->in_mcus && !interval->in_mcus && interval->count == 0;
  if (!keeps_mcus) options.restart = value;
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

}  // namespace

// Accepts any prefix of keyword with at least min_chars characters: "FL" matches "flip" with a
// minimum of 1, while "flips" does not. Only the argument is lowered, so keywords must be written
// in lower case. An empty argument never matches, whatever the minimum.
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

void select_transform(ToolSettings& settings, Transform transform) {
  Transform& chosen = settings.options.transform;
  if (chosen == Transform::none || chosen == transform) {
    chosen = transform;
    return;
  }
  std::fprintf(stderr, "%s: can only do one image transformation at a time\n", settings.program_name);
  print_usage(settings);
}

int parse_switches(ToolSettings& settings, int argc, char** argv) {
  RewriteOptions& options = settings.options;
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
        options.arithmetic = true;
        break;
      case Switch::copy:
        accepted = apply_copy(options, value);
        break;
      case Switch::crop:
        apply_crop(settings, value);
        break;
      case Switch::debug:
      case Switch::verbose:
        print_banner_once(settings);
        ++options.trace_level;
        break;
      case Switch::version:
        write_version_line(stderr);
        throw ToolExit(0);
      case Switch::flip:
        accepted = apply_named_transform(settings, "flip_", value);
        break;
      case Switch::fastcrush:
        options.fastcrush = true;
        break;
      case Switch::grayscale:
      case Switch::greyscale:
        options.grayscale = true;
        break;
      case Switch::icc:
        settings.icc_file_name = value;
        break;
      case Switch::maxmemory:
        accepted = apply_max_memory(options, value);
        break;
      case Switch::optimize:
      case Switch::optimise:
        options.optimize = true;
        break;
      case Switch::outfile:
        settings.output_file_name = value;
        break;
      case Switch::perfect:
        options.perfect = true;
        break;
      case Switch::progressive:
        options.progressive = true;
        break;
      case Switch::restart:
        accepted = apply_restart(options, value);
        break;
      case Switch::revert:
        options.revert = true;
        break;
      case Switch::rotate:
        accepted = apply_named_transform(settings, "rotate_", value);
        break;
      case Switch::scans:
        settings.scan_file_name = value;
        break;
      case Switch::transpose:
        select_transform(settings, Transform::transpose);
        break;
      case Switch::transverse:
        select_transform(settings, Transform::transverse);
        break;
      case Switch::trim:
        options.trim = true;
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
        options.autorotate = true;
        break;
      case Switch::quiet:
        settings.collection.quiet = true;
        break;
      case Switch::threads:
        accepted = apply_threads(settings, value);
        break;
      case Switch::best:
        options.best = true;
        break;
      case Switch::help:
      case Switch::long_help:
        print_help(settings);
      case Switch::long_version:
        print_version_to_stdout(settings);
    }
    if (!accepted) reject_value(settings, *row, value);
  }

  return argn;
}

}  // namespace plorvex
