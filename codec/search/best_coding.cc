#include "codec/search/best_coding.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "codec/common/memory_manager.h"
#include "codec/encode/coefficient_feeder.h"
#include "codec/encode/compression_master.h"
#include "codec/encode/compression_params.h"
#include "codec/encode/destination.h"
#include "codec/encode/marker_writer.h"
#include "codec/search/band_partition.h"
#include "codec/search/candidate_coder.h"
#include "codec/search/scan_optimization.h"
#include "codec/search/table_sharing.h"

namespace plorvex {

namespace {

// The band gathering works in each processor's caches, so it gains from more threads than the
// scan search takes; each of them holds up to 1 MiB of tables.
constexpr int max_best_threads = 15;
// Up to this many blocks in the frame the tables are a large part of a file, and sequential
// coding often wins: the variants of table sharing are tried too.
constexpr uint64_t small_frame_blocks = 16384;
constexpr uint64_t restart_interval_bytes = 6;  // a DRI segment
// Up to this many blocks the AC scans are coded a second time with shared tables: in larger
// frames the tables are too small a part of the file to pay for the time.
constexpr uint64_t shared_tables_max_blocks = 1 << 17;

// Tasks 0 .. count - 1, taken in order by whichever threads work on the queue, also from
// several calls at once. A task's exception (an allocation that failed) stops the others
// taking more; rethrow() throws it on the caller's thread once every worker has ended.
class TaskQueue {
 public:
  explicit TaskQueue(size_t count) : count_(count) {}

  // Works on the queue on up to `threads` threads counting the caller's, until it is empty.
  template <typename Task>
  void work(int threads, Task task) {
    auto worker = [&] {
      for (;;) {
        ++running_;  // before the task is taken, so that finished() cannot miss it
        const size_t i = next_++;
        if (i >= count_) {
          --running_;
          return;
        }
        try {
          task(i);
        } catch (...) {
          const std::lock_guard<std::mutex> hold(failure_lock_);
          if (!failure_) failure_ = std::current_exception();
          next_ = count_;
        }
        --running_;
      }
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads && static_cast<size_t>(t) < count_; ++t) {
      try {
        helpers.emplace_back(worker);
      } catch (const std::system_error&) {
        break;  // the threads started so far and the caller share the rest
      }
    }
    worker();
    for (std::thread& helper : helpers) helper.join();
  }

  void stop() { next_ = count_; }

  // Every task has been taken and has ended (or a failure stopped the rest).
  bool finished() const { return next_ >= count_ && running_ == 0; }

  void rethrow() {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  const size_t count_;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> running_{0};
  std::mutex failure_lock_;
  std::exception_ptr failure_;
};

// Runs task(i) for every i < count, on up to `threads` threads counting the caller's.
template <typename Task>
void run_tasks(size_t count, int threads, Task task) {
  TaskQueue queue(count);
  queue.work(threads, task);
  queue.rethrow();
}

// The threads -best may keep busy: the job's share, and one thread under a memory limit or
// with trace lines, as for the scan search.
int best_threads(const Compressor& c) {
  if (c.memory_manager->max_memory_to_use != 0) return 1;
  return std::clamp(c.params.search_threads, 1, max_best_threads);
}

// The restart interval of a single-component scan of a component, in blocks.
uint32_t restart_blocks(const Compressor& c, const ComponentInfo& info) {
  if (c.params.restart_rows > 0) {
    return static_cast<uint32_t>(std::min<uint64_t>(
        uint64_t{static_cast<uint32_t>(c.params.restart_rows)} * info.blocks_across, 65535));
  }
  return c.params.restart_mcus;
}

// The sizes of every AC band of every component, for each first-scan shift and refinement.
// Each task gathers one step of one component, all bands at once: its tables (under 1 MiB)
// stay in the processor's caches, and one pass over the blocks serves every Ss. The tasks
// only read the coefficients, so they may run while the job codes its own frame.
class BandGathering {
 public:
  static constexpr int steps = 2 * max_band_al + 1;

  struct Component {
    ComponentBlocks blocks;
    std::vector<const CoefBlock*> rows;
    BandSizes first[max_band_al + 1];
    BandSizes refinement[max_band_al];
  };

  explicit BandGathering(Compressor& c)
      : components_(static_cast<size_t>(c.component_count)),
        queue_(static_cast<size_t>(c.component_count) * steps) {
    VirtualBlockArray** arrays = c.coefficient_feeder->arrays;
    for (int i = 0; i < c.component_count; ++i) {
      const ComponentInfo& info = c.components[i];
      Component& component = components_[static_cast<size_t>(i)];
      for (uint32_t y = 0; y < info.blocks_down; ++y) {
        component.rows.push_back(c.memory_manager->access_virt_block_array(c, arrays[i], y, 1, false)[0]);
      }
      component.blocks = ComponentBlocks{component.rows.data(), info.blocks_across, info.blocks_down,
                                         restart_blocks(c, info)};
      for (BandSizes& sizes : component.first) sizes.assign(64 * 64, 0);
      for (BandSizes& sizes : component.refinement) sizes.assign(64 * 64, 0);
    }
    // The longest tasks first, so that none of them is left to end long after the others:
    // the components with the most blocks, and the lowest shifts (the most coded
    // coefficients) first; first scans at even steps, refinements at odd ones.
    for (int i = 0; i < c.component_count; ++i) {
      for (int step = 0; step < steps; ++step) tasks_.push_back(Task{i, step});
    }
    std::stable_sort(tasks_.begin(), tasks_.end(), [&](const Task& a, const Task& b) {
      const uint64_t blocks_a = block_count(components_[static_cast<size_t>(a.component)].blocks);
      const uint64_t blocks_b = block_count(components_[static_cast<size_t>(b.component)].blocks);
      return blocks_a != blocks_b ? blocks_a > blocks_b : a.step < b.step;
    });
  }

  // Works on the tasks left; every call may run beside the others.
  void work(int threads) {
    queue_.work(threads, [&](size_t i) {
      const Task& task = tasks_[i];
      Component& component = components_[static_cast<size_t>(task.component)];
      const bool refinement = task.step % 2 == 1;
      const int32_t Al = task.step / 2;
      BandSizes& sizes = refinement ? component.refinement[Al] : component.first[Al];
      gather_band_sizes(component.blocks, Al, refinement, 1, last_ac, sizes);
    });
  }

  // Starts work on a thread of its own, beside the caller's.
  void work_beside(int threads) {
    try {
      beside_ = std::thread([this, threads] { work(threads); });
    } catch (const std::system_error&) {
      // the tasks wait for the next call of work
    }
  }

  // When the job's coding failed: no more tasks, and the thread beside ends.
  ~BandGathering() {
    if (!beside_.joinable()) return;
    queue_.stop();
    beside_.join();
  }
  BandGathering(const BandGathering&) = delete;
  BandGathering& operator=(const BandGathering&) = delete;

  // Every task has ended, also those of the thread beside.
  bool finished() const { return queue_.finished(); }

  // After a call of work on this thread: every task has been taken, and the thread beside
  // ends its last.
  const std::vector<Component>& components() {
    if (beside_.joinable()) beside_.join();
    queue_.rethrow();
    return components_;
  }

 private:
  struct Task {
    int component;
    int step;
  };

  static uint64_t block_count(const ComponentBlocks& blocks) {
    return uint64_t{blocks.blocks_across} * blocks.blocks_down;
  }

  std::vector<Component> components_;
  std::vector<Task> tasks_;
  TaskQueue queue_;
  std::thread beside_;
};

// One way of coding scans: the job's settings with a script and table numbers of its own.
// Each scan of the script is coded once, into a buffer of its own.
struct Coding {
  CandidateSource source;
  std::vector<ScanInfo> script;
  std::vector<CodedCandidate> coded;
  std::vector<uint8_t> ok;  // bytes, not bits: threads set them side by side
  // Single-component AC scans only: per scan, its table given or its counts gathered.
  std::vector<ScanTable> tables;
  std::vector<SymbolCounts> counts;
  std::vector<HuffTable> shared;  // the given tables

  Coding() = default;
  Coding(const Coding&) = delete;
  Coding& operator=(const Coding&) = delete;
  ~Coding() {
    for (CodedCandidate& scan : coded) std::free(scan.buffer);
  }
};

struct ScanRef {
  Coding* coding;
  size_t scan;
};

// A whole frame: the scans after the frame header, in file order.
struct Frame {
  std::vector<ScanRef> scans;
  const Coding* header = nullptr;  // whose coding mode and table numbers the SOF follows
};

class BestSearch {
 public:
  explicit BestSearch(Compressor& c) : c_(c), base_(candidate_source(c)) {
    base_.settings.candidate_layout = CandidateLayout{};
    base_.settings.params.scan_optimization = false;
    // The search's threads have ended; trace lines and a memory limit keep it on one thread.
    threads_ = best_threads(c);
    for (int i = 0; i < c.component_count; ++i) {
      blocks_ += uint64_t{c.components[i].blocks_across} * c.components[i].blocks_down;
    }
  }

  Coding& add_coding(bool progressive, std::vector<ScanInfo> script) {
    codings_.push_back(std::make_unique<Coding>());
    Coding& coding = *codings_.back();
    coding.source = base_;
    coding.script = std::move(script);
    coding.source.settings.progressive = progressive;
    coding.source.settings.scan_script = coding.script.data();
    coding.source.settings.scan_count = static_cast<int32_t>(coding.script.size());
    return coding;
  }

  static Frame frame_of(Coding& coding) {
    Frame frame;
    frame.header = &coding;
    for (size_t i = 0; i < coding.script.size(); ++i) frame.scans.push_back(ScanRef{&coding, i});
    return frame;
  }

  void set_tables(Coding& coding, const int32_t* dc, const int32_t* ac) {
    for (int i = 0; i < c_.component_count; ++i) {
      coding.source.components[i].dc_table_no = dc[i];
      coding.source.components[i].ac_table_no = ac[i];
    }
  }

  // Table numbers: as the job has them, all in table 0, or one table per component.
  enum class Tables { job, shared, own };
  int32_t table_number(Tables tables, int component, bool ac) const {
    if (tables == Tables::shared) return 0;
    if (tables == Tables::own) return component;
    return ac ? c_.components[component].ac_table_no : c_.components[component].dc_table_no;
  }

  void use_tables(Coding& coding, Tables tables) {
    int32_t dc[max_components];
    int32_t ac[max_components];
    for (int i = 0; i < c_.component_count; ++i) {
      dc[i] = table_number(tables, i, false);
      ac[i] = table_number(tables, i, true);
    }
    set_tables(coding, dc, ac);
  }

  ScanInfo all_components_scan(int32_t Se) const {
    ScanInfo scan{c_.component_count, {0, 0, 0, 0}, 0, Se, 0, 0};
    for (int i = 0; i < c_.component_count; ++i) scan.component_indexes[i] = i;
    return scan;
  }

  std::vector<ScanInfo> one_scan_per_component(int32_t Se) const {
    std::vector<ScanInfo> script;
    for (int i = 0; i < c_.component_count; ++i) script.push_back(ScanInfo{1, {i, 0, 0, 0}, 0, Se, 0, 0});
    return script;
  }

  void add_fixed_progression() {
    Compressor builder = c_;
    builder.state = GlobalState::encoder_start;
    builder.params.scan_optimization = false;
    builder.script_storage = nullptr;  // the job's storage holds the script it has coded
    builder.script_storage_capacity = 0;
    simple_progression(builder);
    std::vector<ScanInfo> script(builder.scan_script, builder.scan_script + builder.scan_count);
    frames_.push_back(frame_of(add_coding(true, std::move(script))));
  }

  void add_sequential() {
    const int n = c_.component_count;
    const bool small = blocks_ <= small_frame_blocks;
    constexpr Tables all_tables[] = {Tables::job, Tables::shared, Tables::own};
    if (n <= max_scan_components) {
      for (Tables tables : all_tables) {
        if (tables != Tables::job && !small) break;
        if (tables == Tables::own && n == 1) break;
        Coding& coding = add_coding(false, {all_components_scan(63)});
        use_tables(coding, tables);
        frames_.push_back(frame_of(coding));
      }
    }
    if (small || n > max_scan_components) {
      Coding& coding = add_coding(false, one_scan_per_component(63));
      use_tables(coding, Tables::shared);  // each scan defines its own
      frames_.push_back(frame_of(coding));
    }
    // In small frames the tables weigh: every grouping of the components into DC tables, and
    // apart from it into AC tables (for up to three components: 25 frames; for four, the
    // three kinds of Tables, 9 frames).
    if (!small || n == 1 || n > max_scan_components) return;
    std::vector<std::vector<int32_t>> dc_groupings;
    std::vector<std::vector<int32_t>> ac_groupings;
    if (n <= 3) {
      dc_groupings = ac_groupings = table_groupings(n);
    } else {
      for (Tables tables : all_tables) {
        dc_groupings.emplace_back();
        ac_groupings.emplace_back();
        for (int i = 0; i < n; ++i) {
          dc_groupings.back().push_back(table_number(tables, i, false));
          ac_groupings.back().push_back(table_number(tables, i, true));
        }
      }
    }
    for (const std::vector<int32_t>& dc : dc_groupings) {
      for (const std::vector<int32_t>& ac : ac_groupings) {
        Coding& coding = add_coding(false, {all_components_scan(63)});
        set_tables(coding, dc.data(), ac.data());
        frames_.push_back(frame_of(coding));
      }
    }
  }

  // Every way of grouping n components into tables, as table numbers numbered in order of
  // first use (0, then 1, ...).
  static std::vector<std::vector<int32_t>> table_groupings(int n) {
    std::vector<std::vector<int32_t>> all{{0}};
    for (int i = 1; i < n; ++i) {
      std::vector<std::vector<int32_t>> longer;
      for (const std::vector<int32_t>& g : all) {
        const int32_t used = *std::max_element(g.begin(), g.end()) + 1;
        for (int32_t t = 0; t <= used; ++t) {
          longer.push_back(g);
          longer.back().push_back(t);
        }
      }
      all = std::move(longer);
    }
    return all;
  }

  // The DC scans of a progressive frame, in several arrangements; the cheapest goes with the
  // AC bands.
  void add_dc_arrangements() {
    const int n = c_.component_count;
    if (n <= max_scan_components) {
      for (Tables tables : {Tables::job, Tables::shared, Tables::own}) {
        if (tables == Tables::own && n == 1) break;
        use_tables(add_dc_coding({all_components_scan(0)}), tables);
      }
    }
    if (n > 1) use_tables(add_dc_coding(one_scan_per_component(0)), Tables::shared);
    if (n == 3) {
      use_tables(
          add_dc_coding({ScanInfo{1, {0, 0, 0, 0}, 0, 0, 0, 0}, ScanInfo{2, {1, 2, 0, 0}, 0, 0, 0, 0}}),
          Tables::job);
    }
  }

  // The band frame's codings list table symbols by count: the other candidates stand for the
  // bytes of other modes (-fastcrush, -revert -optimize), which -best is never larger than.
  Coding& add_dc_coding(std::vector<ScanInfo> script) {
    Coding& coding = add_coding(true, std::move(script));
    coding.source.settings.params.symbols_by_count = true;
    dc_codings_.push_back(&coding);
    return coding;
  }

  // The AC scans of the cheapest split of every component, from the gathered band sizes.
  void add_ac_bands(BandGathering& gathering) {
    const int n = c_.component_count;
    const std::vector<BandGathering::Component>& components = gathering.components();
    std::vector<ScanInfo> script;
    for (int i = 0; i < n; ++i) {
      const BandGathering::Component& component = components[static_cast<size_t>(i)];
      for (const Band& band : cheapest_progression(component.first, component.refinement, nullptr)) {
        script.push_back(ScanInfo{1, {i, 0, 0, 0}, band.Ss, band.Se, band.Ah, band.Al});
      }
    }
    // Refinements after every first scan, the highest bits first.
    std::stable_sort(script.begin(), script.end(), [](const ScanInfo& a, const ScanInfo& b) {
      return (a.Ah == 0 ? -100 : -a.Ah) < (b.Ah == 0 ? -100 : -b.Ah);
    });
    ac_coding_ = &add_coding(true, std::move(script));
    ac_coding_->source.settings.params.symbols_by_count = true;
    ac_coding_->counts.assign(ac_coding_->script.size(), SymbolCounts{});
    ac_coding_->tables.assign(ac_coding_->script.size(), ScanTable{});
    for (size_t i = 0; i < ac_coding_->script.size(); ++i)
      ac_coding_->tables[i].counts = &ac_coding_->counts[i];
  }

  // The AC scans again with tables shared between them, when that is estimated smaller.
  void add_shared_ac_tables() {
    if (ac_coding_ == nullptr || blocks_ > shared_tables_max_blocks) return;
    for (uint8_t ok : ac_coding_->ok) {
      if (!ok) return;
    }
    const TableSharing sharing = share_tables(ac_coding_->counts);
    if (sharing.saved_bits < 8) return;
    Coding& coding = add_coding(true, ac_coding_->script);
    coding.shared.resize(sharing.group_counts.size());
    for (size_t g = 0; g < coding.shared.size(); ++g) {
      SymbolCounts counts = sharing.group_counts[g];
      generate_optimal_table(c_, coding.shared[g], counts);
    }
    std::vector<uint8_t> defined(coding.shared.size(), 0);
    for (size_t i = 0; i < coding.script.size(); ++i) {
      const auto g = static_cast<size_t>(sharing.group[i]);
      coding.tables.push_back(ScanTable{&coding.shared[g], sharing.table_no[i], defined[g] == 0, nullptr});
      defined[g] = 1;
    }
    shared_ac_coding_ = &coding;
  }

  // The scans of the codings from index `from` on, each with room for its result.
  std::vector<ScanRef> scans_from(size_t from) {
    std::vector<ScanRef> scans;
    for (size_t k = from; k < codings_.size(); ++k) {
      Coding& coding = *codings_[k];
      coding.coded.assign(coding.script.size(), CodedCandidate{});
      coding.ok.assign(coding.script.size(), 0);
      for (size_t i = 0; i < coding.script.size(); ++i) scans.push_back(ScanRef{&coding, i});
    }
    return scans;
  }

  static void code_scan(const ScanRef& ref) {
    const std::atomic<bool> stop{false};
    CodedCandidate result;
    const ScanTable* table = ref.coding->tables.empty() ? nullptr : &ref.coding->tables[ref.scan];
    const bool ok = code_candidate(ref.coding->source, static_cast<int>(ref.scan), 0, 0, stop, result, table);
    ref.coding->coded[ref.scan] = result;
    ref.coding->ok[ref.scan] = ok;
  }

  // Coefficients a scan codes, as a measure of the time its coding takes.
  uint64_t scan_work(const ScanRef& ref) const {
    const ScanInfo& scan = ref.coding->script[ref.scan];
    uint64_t blocks = 0;
    for (int i = 0; i < scan.component_count; ++i) {
      const ComponentInfo& info = c_.components[scan.component_indexes[i]];
      blocks += uint64_t{info.blocks_across} * info.blocks_down;
    }
    return blocks * static_cast<uint64_t>(scan.Se - scan.Ss + 1);
  }

  // The longest first, so that none of them starts last and ends long after the others.
  void longest_first(std::vector<ScanRef>& scans) const {
    std::stable_sort(scans.begin(), scans.end(),
                     [&](const ScanRef& a, const ScanRef& b) { return scan_work(a) > scan_work(b); });
  }

  // Once every gathering task has ended, the first thread to see it chooses the AC bands and
  // publishes their scans; null until then, and for the others while it chooses.
  TaskQueue* band_queue(BandGathering& gathering) {
    if (bands_published_.load()) return band_queue_.get();
    if (!gathering.finished() || choosing_bands_.exchange(true)) return nullptr;
    try {
      const size_t band_coding = codings_.size();
      add_ac_bands(gathering);
      band_scans_ = scans_from(band_coding);
      longest_first(band_scans_);
      band_queue_ = std::make_unique<TaskQueue>(band_scans_.size());
    } catch (...) {
      band_queue_ = std::make_unique<TaskQueue>(0);
      publish_bands();
      throw;
    }
    publish_bands();
    return band_queue_.get();
  }

  void publish_bands() {
    {
      const std::lock_guard<std::mutex> hold(bands_lock_);
      bands_published_ = true;
    }
    bands_ready_.notify_all();
  }

  // Codes the band scans left, if they have been chosen; true when they have.
  bool code_bands(BandGathering& gathering) {
    TaskQueue* bands = band_queue(gathering);
    if (bands == nullptr) return false;
    bands->work(1, [&](size_t i) { code_scan(band_scans_[i]); });
    return true;
  }

  // Every thread first codes the whole-frame sequential scans, the longest of the candidates
  // that do not wait for the gathering (while the others gather), then takes gathering tasks
  // while there are any, then the band scans as soon as they are chosen, and between them the
  // other candidates' scans, the longest first; so none stands idle before the bands are
  // chosen, and the longest band scans start as soon as they can.
  void gather_and_code(BandGathering& gathering) {
    std::vector<ScanRef> sequential;
    std::vector<ScanRef> progressive;
    for (const ScanRef& ref : scans_from(0)) {
      (ref.coding->source.settings.progressive ? progressive : sequential).push_back(ref);
    }
    longest_first(sequential);
    longest_first(progressive);
    TaskQueue first(sequential.size());
    TaskQueue later(progressive.size());
    run_tasks(static_cast<size_t>(threads_), threads_, [&](size_t helper) {
      if (helper < sequential.size()) first.work(1, [&](size_t i) { code_scan(sequential[i]); });
      gathering.work(1);
      first.work(1, [&](size_t i) { code_scan(sequential[i]); });
      later.work(1, [&](size_t i) {
        code_bands(gathering);
        code_scan(progressive[i]);
      });
      // Nothing left to take but the band scans: wait until they are chosen.
      while (!code_bands(gathering)) {
        std::unique_lock<std::mutex> hold(bands_lock_);
        bands_ready_.wait_for(hold, std::chrono::milliseconds(1), [&] { return bands_published_.load(); });
      }
    });
    first.rethrow();
    later.rethrow();
    band_queue_->rethrow();
  }

  // Bytes of a frame after its header, DRI segments included; max when a scan failed.
  static uint64_t frame_size(const Frame& frame) {
    uint64_t total = 0;
    uint32_t announced = 0;
    for (const ScanRef& ref : frame.scans) {
      if (!ref.coding->ok[ref.scan]) return std::numeric_limits<uint64_t>::max();
      const CodedCandidate& scan = ref.coding->coded[ref.scan];
      if (scan.restart_mcus != announced) {
        total += restart_interval_bytes;
        announced = scan.restart_mcus;
      }
      total += scan.size;
    }
    return total;
  }

  // The progressive frame of the cheapest DC arrangement and the AC bands.
  void add_band_frame() {
    Coding* best_dc = nullptr;
    uint64_t best_size = std::numeric_limits<uint64_t>::max();
    for (Coding* coding : dc_codings_) {
      const uint64_t size = frame_size(frame_of(*coding));
      if (size < best_size) {
        best_size = size;
        best_dc = coding;
      }
    }
    if (best_dc == nullptr) return;
    for (Coding* ac : {ac_coding_, shared_ac_coding_}) {
      if (ac == nullptr) continue;
      Frame frame = frame_of(*best_dc);
      for (size_t i = 0; i < ac->script.size(); ++i) frame.scans.push_back(ScanRef{ac, i});
      frames_.push_back(std::move(frame));
    }
  }

  void put_bytes(const uint8_t* data, uint64_t count) {
    c_.destination->expect(c_, count);
    c_.destination->put_bytes(c_, data, count);
  }

  void write_frame(const Frame& frame) {
    for (QuantTable* table : c_.quant_tables) {
      if (table != nullptr) table->sent = false;
    }
    c_.progressive = frame.header->source.settings.progressive;
    for (int i = 0; i < c_.component_count; ++i) {
      c_.components[i].dc_table_no = frame.header->source.components[i].dc_table_no;
      c_.components[i].ac_table_no = frame.header->source.components[i].ac_table_no;
    }
    c_.marker_writer->put_frame_header(c_);
    uint32_t announced = 0;
    for (const ScanRef& ref : frame.scans) {
      const CodedCandidate& scan = ref.coding->coded[ref.scan];
      if (scan.restart_mcus != announced) {
        write_restart_interval(c_, scan.restart_mcus);
        announced = scan.restart_mcus;
      }
      put_bytes(scan.buffer, scan.size);
    }
    c_.marker_writer->last_restart_mcus = announced;
  }

  void run(BandGathering& gathering, const uint8_t* job_frame, uint64_t job_frame_size,
           uint64_t header_size) {
    add_fixed_progression();
    add_sequential();
    add_dc_arrangements();
    gather_and_code(gathering);
    const size_t shared_coding = codings_.size();
    add_shared_ac_tables();
    const std::vector<ScanRef> shared_scans = scans_from(shared_coding);
    run_tasks(shared_scans.size(), threads_, [&](size_t i) { code_scan(shared_scans[i]); });
    add_band_frame();

    const Frame* best = nullptr;
    uint64_t best_size = job_frame_size;
    for (const Frame& frame : frames_) {
      const uint64_t size = frame_size(frame);
      if (size != std::numeric_limits<uint64_t>::max() && header_size + size < best_size) {
        best_size = header_size + size;
        best = &frame;
      }
    }
    if (best == nullptr) {
      put_bytes(job_frame, job_frame_size);
    } else {
      write_frame(*best);
    }
  }

 private:
  Compressor& c_;
  CandidateSource base_;
  int threads_ = 1;
  uint64_t blocks_ = 0;
  std::vector<std::unique_ptr<Coding>> codings_;
  std::vector<Coding*> dc_codings_;
  Coding* ac_coding_ = nullptr;
  Coding* shared_ac_coding_ = nullptr;
  std::vector<Frame> frames_;
  // The band scans, chosen by one of the threads once the gathering has ended.
  std::atomic<bool> choosing_bands_{false};
  std::atomic<bool> bands_published_{false};
  std::mutex bands_lock_;
  std::condition_variable bands_ready_;
  std::vector<ScanRef> band_scans_;
  std::unique_ptr<TaskQueue> band_queue_;
};

struct FreeDeleter {
  void operator()(uint8_t* p) const { std::free(p); }
};

// Bytes of the quantization tables and the frame header at the start of a coded frame.
uint64_t frame_header_bytes(const uint8_t* frame, uint64_t size) {
  uint64_t at = 0;
  while (at + 4 <= size && frame[at] == 0xFF) {
    const int code = frame[at + 1];
    at += 2 + (uint64_t{frame[at + 2]} << 8 | frame[at + 3]);
    if (code >= 0xC0 && code <= 0xC2) return at;
  }
  return at;
}

// Components whose quantization tables hold the same values take the lowest-numbered of
// them, so that it is defined once: the same dequantization, 65 or 129 bytes fewer per table.
void share_identical_quant_tables(Compressor& c) {
  for (int i = 0; i < c.component_count; ++i) {
    ComponentInfo& component = c.components[i];
    const QuantTable* own = c.quant_tables[component.quant_table_no];
    for (int32_t n = 0; n < component.quant_table_no; ++n) {
      const QuantTable* other = c.quant_tables[n];
      if (other != nullptr && std::equal(std::begin(other->values), std::end(other->values), own->values)) {
        component.quant_table_no = n;
        break;
      }
    }
  }
}

}  // namespace

void write_best_frame(Compressor& c) {
  share_identical_quant_tables(c);
  // The band gathering starts on the threads the job's own coding leaves free, and the job's
  // coding goes into memory.
  BandGathering gathering(c);
  const int beside_job = best_threads(c) - std::min(std::max(c.params.search_threads, 1), max_search_threads);
  if (beside_job > 0) gathering.work_beside(beside_job);
  DestinationManager* destination = c.destination;
  uint8_t* job_frame = nullptr;
  uint32_t job_frame_size = 0;
  c.destination = nullptr;  // a record of its own, not the job's re-aimed
  use_memory_destination(c, &job_frame, &job_frame_size);
  c.destination->start(c);
  run_passes(c);
  c.destination->finish(c);
  c.destination = destination;
  const std::unique_ptr<uint8_t, FreeDeleter> owner(job_frame);

  BestSearch search(c);
  search.run(gathering, job_frame, job_frame_size, frame_header_bytes(job_frame, job_frame_size));
}

}  // namespace plorvex
