#include "tool/collection_run.h"

#include <unistd.h>

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "codec/common/processor_share.h"
#include "library/available_processors.h"
#include "library/file_in_place.h"
#include "library/search_threads.h"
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

// Several jobs free and allocate large buffers at once (candidate scans, outputs, coefficient
// arrays): handing each back to the system and mapping it afresh makes every job wait on the
// others' unmapping and fault in zeroed pages again. Kept by the allocator, the memory is
// reused by the next candidates and files of the same job; each job's heap then stays at the
// size of its largest file, which the run holds at once in any case.
void keep_freed_memory() {
#if defined(M_MMAP_THRESHOLD) && defined(M_TRIM_THRESHOLD)
  constexpr int kept_block_bytes = 64 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kept_block_bytes);
  mallopt(M_TRIM_THRESHOLD, kept_block_bytes);
#endif
}

}  // namespace

int run_collection(ToolSettings& settings, int argc, char** argv, int file_index) {
  const CollectionSettings& collection = settings.collection;
  if (settings.output_file_name != nullptr)
    refuse(settings, "-outfile cannot be used with -inplace or -dryrun");
  if (file_index >= argc) refuse(settings, "-inplace and -dryrun need the names of files or folders");
  const auto start = std::chrono::steady_clock::now();
  // Every file is rewritten with the same options (a file rewritten in place keeps its
  // metadata unless -copy says otherwise).
  RewriteOptions& options = settings.options;
  if (settings.icc_file_name != nullptr)
    options.icc_profile = read_icc_file(settings, settings.icc_file_name);
  keep_freed_memory();
  ProcessorShare* processor_share = nullptr;
  auto rewrite_one = [&](const SelectedFile& file) {
    return rewrite_file_in_place(file.path, options, collection.dry_run, file.tree_length, processor_share);
  };

  std::vector<FileOutcome> problems;
  const std::vector<SelectedFile> files =
      select_files(std::vector<std::string>(argv + file_index, argv + argc), collection.recursive, problems);

  const int processors = available_processors();
  // -threads bounds the busy threads of the whole run: no more jobs than threads, and the
  // jobs share them among their searches (without it, the processors available).
  const bool bounded = settings.threads > 0;
  size_t jobs = collection.jobs > 0 ? collection.jobs : (bounded ? settings.threads : processors);
  if (bounded) jobs = std::min<size_t>(jobs, settings.threads);
  jobs = std::min(jobs, files.size());
  const int job_count = static_cast<int>(std::max<size_t>(jobs, 1));
  // Jobs and search threads share the processors instead of multiplying.
  options.threads = bounded ? std::max(1, settings.threads / job_count) : search_threads(0, job_count);
  // What the jobs leave free, and the processors of each job that finds no file left, go to
  // the searches still running. A thread count set by QUELVIX_THREADS stays as it is.
  const int shared = bounded ? settings.threads : processors;
  FreeProcessors free_processors(shared - job_count * options.threads);
  if (bounded || search_threads_from_environment() == 0) processor_share = &free_processors;

  // The largest files start first, so that the run does not end with one large file alone;
  // the report keeps the files' own order.
  const std::vector<size_t> order = largest_first(files);
  OrderedOutcomes outcomes(files.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (size_t w = 0; w < jobs; ++w) {
    workers.emplace_back([&] {
      for (size_t k; (k = next.fetch_add(1)) < files.size();) {
        const size_t i = order[k];
        try {
          outcomes.put(i, rewrite_one(files[i]));
        } catch (const std::exception& error) {  // one file's failure never ends the run
          FileOutcome failed;
          failed.path = files[i].path;
          failed.reason = error.what();
          outcomes.put(i, std::move(failed));
        }
      }
      free_processors.give(options.threads);
    });
  }

  CollectionSummary summary;
  summary.dry_run = collection.dry_run;
  Progress progress(!collection.quiet && ::isatty(STDERR_FILENO), files.size());
  auto report = [&](const FileOutcome& outcome) {
    summary.add(outcome);
    if (collection.quiet) return;
    progress.clear();
    for (const std::string& message : outcome.messages) {
      std::fprintf(stderr, "%s: %s\n", printable_name(outcome.path).c_str(), message.c_str());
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
  // A report that could not be written is a failure, whatever the files' outcomes.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: can't write to stdout\n", settings.program_name);
    return 1;
  }
  return collection_exit_status(summary);
}

}  // namespace plorvex
