#include "tool/collection_run.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "library/available_processors.h"
#include "library/transform_codes.h"
#include "plorvex/collection.h"
#include "tool/input_reader.h"
#include "tool/tool_exit.h"
#include "tool/usage.h"

namespace plorvex {

namespace {

[[noreturn]] void refuse(const ToolSettings& settings, const char* message) {
  std::fprintf(stderr, "%s: %s\n", settings.program_name, message);
  print_usage(settings);
}

// The switches of the first pass as the options of every file's rewrite. The compression
// parameters are not defaulted yet, so the switches are read from the settings where the
// Compressor's field would not tell.
RewriteOptions rewrite_options(const ToolSettings& settings, const Compressor& c) {
  RewriteOptions options;
  switch (settings.copy_option) {
    case copy_none:
      options.copy = MarkerCopy::none;
      break;
    case copy_comments:
      options.copy = MarkerCopy::comments;
      break;
    case copy_all:
    case copy_all_but_icc:
      options.copy = MarkerCopy::all;
      break;
  }
  const TransformInfo& info = settings.transform_info;
  options.transform = public_transform(info.transform);
  if (settings.crop_text != nullptr) options.crop = settings.crop_text;
  options.trim = info.trim;
  options.perfect = info.perfect;
  options.grayscale = info.force_grayscale;
  options.autorotate = settings.autorotate;
  if (settings.icc_file_name != nullptr)
    options.icc_profile = read_icc_file(settings, settings.icc_file_name);
  if (c.arithmetic_coding) {
    options.coding = Coding::arithmetic;
  } else if (!c.tuned_defaults) {
    options.coding = Coding::revert;
  } else if (settings.fastcrush) {
    options.coding = Coding::fastcrush;
  }
  if (!c.tuned_defaults && (c.arithmetic_coding || settings.optimize || settings.simple_progressive)) {
    refuse(settings, "-inplace takes -revert only without -arithmetic, -optimize and -progressive");
  }
  if (settings.restart_text != nullptr) options.restart = settings.restart_text;
  if (settings.scan_file_name != nullptr) {
    std::ifstream script(settings.scan_file_name);
    if (!script) {
      std::fprintf(stderr, "%s: can't open %s\n", settings.program_name, settings.scan_file_name);
      throw ToolExit(1);
    }
    options.scan_script.assign(std::istreambuf_iterator<char>(script), std::istreambuf_iterator<char>());
  }
  options.max_memory = static_cast<uint64_t>(c.memory_manager->max_memory_to_use);  // per job
  options.trace_level = c.error_manager->trace_level;
  return options;
}

// The line "files done of total, bytes saved so far", redrawn in place on a terminal.
class Progress {
 public:
  Progress(bool shown, size_t total) : shown_(shown), total_(total) {}
  void clear() {
    if (drawn_) std::fputs("\r\033[K", stderr);
    drawn_ = false;
  }
  void draw(size_t done, const CollectionSummary& summary) {
    if (!shown_) return;
    const long long saved =
        static_cast<long long>(summary.bytes_before) - static_cast<long long>(summary.bytes_after);
    std::fprintf(stderr, "\r\033[K%zu of %zu files, %lld bytes saved", done, total_, saved);
    std::fflush(stderr);
    drawn_ = true;
  }

 private:
  bool shown_;
  size_t total_;
  bool drawn_ = false;
};

// Outcomes computed by the workers in any order, handed out in the order of the files.
class OrderedOutcomes {
 public:
  explicit OrderedOutcomes(size_t count) : outcomes_(count), ready_(count, false) {}
  void put(size_t i, FileOutcome outcome) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      outcomes_[i] = std::move(outcome);
      ready_[i] = true;
    }
    changed_.notify_all();
  }
  FileOutcome take(size_t i) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return ready_[i]; });
    return std::move(outcomes_[i]);
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FileOutcome> outcomes_;
  std::vector<bool> ready_;
};

}  // namespace

int run_collection(ToolSettings& settings, const Compressor& c, int argc, char** argv, int file_index) {
  const CollectionSettings& collection = settings.collection;
  if (settings.output_file_name != nullptr)
    refuse(settings, "-outfile cannot be used with -inplace or -dryrun");
  if (file_index >= argc) refuse(settings, "-inplace and -dryrun need the names of files or folders");
  const auto start = std::chrono::steady_clock::now();
  RewriteOptions options = rewrite_options(settings, c);

  std::vector<FileOutcome> problems;
  const std::vector<std::string> files =
      select_files(std::vector<std::string>(argv + file_index, argv + argc), collection.recursive, problems);

  const int processors = available_processors();
  const size_t jobs = std::min<size_t>(collection.jobs > 0 ? collection.jobs : processors, files.size());
  // The scan search's own threads share the processors the jobs leave.
  if (jobs > 1) options.threads = std::max(1, processors / static_cast<int>(jobs));

  OrderedOutcomes outcomes(files.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (size_t w = 0; w < jobs; ++w) {
    workers.emplace_back([&] {
      for (size_t i; (i = next.fetch_add(1)) < files.size();) {
        try {
          outcomes.put(i, rewrite_file_in_place(files[i], options, collection.dry_run));
        } catch (const std::exception& error) {  // one file's failure never ends the run
          FileOutcome failed;
          failed.path = files[i];
          failed.reason = error.what();
          outcomes.put(i, std::move(failed));
        }
      }
    });
  }

  CollectionSummary summary;
  Progress progress(!collection.quiet && ::isatty(STDERR_FILENO), files.size());
  auto report = [&](const FileOutcome& outcome) {
    summary.add(outcome);
    if (collection.quiet) return;
    progress.clear();
    for (const std::string& message : outcome.messages) {
      std::fprintf(stderr, "%s: %s\n", outcome.path.c_str(), message.c_str());
    }
    std::printf("%s\n", format_report_line(outcome).c_str());
    std::fflush(stdout);
  };
  for (const FileOutcome& problem : problems) report(problem);
  for (size_t i = 0; i < files.size(); ++i) {
    report(outcomes.take(i));
    progress.draw(i + 1, summary);
  }
  for (std::thread& worker : workers) worker.join();
  progress.clear();

  summary.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s\n", format_summary(summary).c_str());
  std::fflush(stdout);
  return collection_exit_status(summary);
}

}  // namespace plorvex
