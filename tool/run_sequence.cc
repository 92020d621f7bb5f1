#include "tool/run_sequence.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "library/file_reading.h"
#include "library/file_state.h"
#include "library/option_request.h"
#include "tool/collection_run.h"
#include "tool/input_reader.h"
#include "tool/output_file.h"
#include "tool/scan_script_reader.h"
#include "tool/settings.h"
#include "tool/switches.h"
#include "tool/tool_exit.h"
#include "tool/usage.h"

namespace plorvex {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Whether the output file named is the input file as opened (same device and inode).
bool is_same_file(const FileState& input, const char* output_name) {
  if (output_name == nullptr) return false;
  const std::optional<FileState> out = state_of_path(output_name);
  return out && out->same_file(input);
}

// The tool's part in the rewrite: its files; the coding is the options'.
class ToolSteps : public OptionCoding {
 public:
  // replaced_input: when the output file named was the input file as it was opened, that
  // file's state then (before it was read).
  ToolSteps(ToolSettings& settings, std::unique_ptr<std::FILE, FileCloser>& input_file,
            const char* input_name, const std::optional<FileState>& replaced_input)
      : OptionCoding(settings.options),
        settings_(settings),
        input_file_(input_file),
        input_name_(input_name),
        replaced_input_(replaced_input) {}

  void input_read(int64_t reader_warnings) override {
    // The recovery of a damaged file holds zeros where the file still has bytes the reader
    // could not use: replacing the file with it would destroy them.
    const bool replaces_input = replaced_input_.has_value();
    if (reader_warnings != 0 && replaces_input) {
      std::fprintf(stderr, "%s: %s has corrupt data: left unchanged\n", settings_.program_name, input_name_);
      throw ToolExit(2);
    }
    input_file_.reset();  // the input is in memory: the output may replace the input file
    output_.emplace(settings_, settings_.output_file_name);
    if (replaces_input) output_->expect_unchanged(*replaced_input_);
  }

  std::FILE* direct_stream() override {
    streamed_ = true;
    return output_->stream();
  }

  OutputFile& output() { return *output_; }
  bool streamed() const { return streamed_; }

 private:
  ToolSettings& settings_;
  std::unique_ptr<std::FILE, FileCloser>& input_file_;
  const char* input_name_;
  const std::optional<FileState>& replaced_input_;
  std::optional<OutputFile> output_;
  bool streamed_ = false;
};

// The library's refusals read as the tool's own messages; the codec's are printed as the
// codec prints them.
[[noreturn]] void report_failure(const ToolSettings& settings, const RewriteError& error) {
  if (error.code() == 0) {
    std::fprintf(stderr, "%s: %s\n", settings.program_name, error.what());
  } else {
    std::fprintf(stderr, "%s\n", error.what());
  }
  throw ToolExit(1);
}

}  // namespace

int run_quelvix(int argc, char** argv) {
  ToolSettings settings;
  settings.program_name = choose_program_name(argc, argv);

  const int file_index = parse_switches(settings, argc, argv);
  RewriteOptions& options = settings.options;
  if (settings.scan_file_name != nullptr) {
    std::vector<ScanInfo> entries;
    if (!load_scan_script(settings.scan_file_name, entries, &options.scan_script)) print_usage(settings);
  }
  // The options' own checks, before any file is touched.
  try {
    request_from_options(options);
  } catch (const RewriteError& error) {
    std::fprintf(stderr, "%s: %s\n", settings.program_name, error.what());
    print_usage(settings);
  }
  const CollectionSettings& collection = settings.collection;
  if (collection.in_place || collection.dry_run) return run_collection(settings, argc, argv, file_index);
  if (collection.recursive || collection.quiet || collection.jobs != 0) {
    std::fprintf(stderr, "%s: -recursive, -jobs and -quiet need -inplace or -dryrun\n",
                 settings.program_name);
    print_usage(settings);
  }

  if (file_index < argc - 1) {
    // A switch after the file name is a habit worth naming (after "--" it is a file name).
    const char* next = argv[file_index + 1];
    const bool switch_after_file = !settings.switches_ended && next[0] == '-' && next[1] != '\0';
    std::fprintf(stderr, "%s: %s\n", settings.program_name,
                 switch_after_file ? "switches go before the input file" : "only one input file");
    print_usage(settings);
  }
  // "-" names standard input, unless "--" made it a file name.
  const bool from_standard_input =
      file_index >= argc || (!settings.switches_ended && std::strcmp(argv[file_index], "-") == 0);
  const char* input_name = from_standard_input ? nullptr : argv[file_index];
  std::unique_ptr<std::FILE, FileCloser> input_file;
  std::optional<FileState> replaced_input;
  std::FILE* input = stdin;  // binary and untranslated on this platform
  if (input_name != nullptr) {
    input_file.reset(open_stream_for_reading(input_name));
    if (!input_file) {
      std::fprintf(stderr, "%s: can't open %s for reading: %s\n", settings.program_name, input_name,
                   std::strerror(errno));
      throw ToolExit(1);
    }
    // A folder opens like a file and then reads as an error: say what it is instead.
    const std::optional<FileState> opened = state_of_stream(input_file.get());
    if (opened && opened->folder) {
      std::fprintf(stderr, "%s: %s is a folder (-recursive walks folders, with -inplace or -dryrun)\n",
                   settings.program_name, input_name);
      throw ToolExit(1);
    }
    // Decided now: a save by another program later makes the name another file.
    if (opened && is_same_file(*opened, settings.output_file_name)) replaced_input = opened;
    input = input_file.get();
  } else if (settings.output_file_name == nullptr && ::isatty(STDIN_FILENO)) {
    // From the keyboard to the screen: refused now rather than after the typing.
    refuse_terminal_output(settings);
  }

  if (settings.icc_file_name != nullptr)
    options.icc_profile = read_icc_file(settings, settings.icc_file_name);
  const std::vector<uint8_t> input_bytes =
      read_whole_input(settings, input, input_name, memory_limit_bytes(options));

  options.threads = settings.threads;  // -threads: the search's, with one file
  options.on_message = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  std::optional<ToolSteps> steps;
  RewriteResult result;
  try {
    RewriteRequest request = request_from_options(options);
    request.collect_messages = false;
    steps.emplace(settings, input_file, input_name, replaced_input);
    result = run_rewrite(input_bytes.data(), input_bytes.size(), request, *steps);
  } catch (const RewriteError& error) {
    report_failure(settings, error);
  }

  bool written = steps->streamed() || steps->output().write(result.output.data(), result.output.size());
  if (!steps->output().commit()) written = false;
  if (!written) return 1;
  return result.warning_count != 0 ? 2 : 0;
}

}  // namespace plorvex
