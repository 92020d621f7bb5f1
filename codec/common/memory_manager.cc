/*
 * Hands out memory from two pools that are freed as a whole, and builds the whole-image block
 * arrays on top of them. Small requests are carved from shared heap blocks, while a large one gets
 * a zero-filled block of its own; both kinds are chained per pool so that free_pool can find them.
 * Virtual arrays take three steps in order: a request only records the dimensions,
 * realize_virt_arrays checks all new arrays against the memory limit and allocates them, and only
 * then does access hand out rows. The running total of heap bytes ties the pools to that limit.
 */
#include "codec/common/memory_manager.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "codec/common/codec_common.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace plorvex {

// Header of every heap block the manager obtains. A small-pool block serves many objects
// from its aligned area; a large object holds exactly one (bytes_left is then 0).
struct PoolBlockHeader {
  PoolBlockHeader* next;
  // Counted from the aligned area, not from the header, so it is also the offset of the next
  // object.
  size_t bytes_used;
  size_t bytes_left;
  size_t heap_size;  // what the block added to total_allocated
};

// A callback to run when its pool is freed. The record itself lives in that same pool, so it needs
// no separate release.
struct ReleaseHook {
  ReleaseHook* next;
  void (*release)(void*);
  void* context;
};

namespace {

constexpr size_t header_size = sizeof(PoolBlockHeader);
// Room obtained beyond a request, for later small objects: first block / later blocks.
constexpr size_t first_pool_slop[pool_count] = {1600, 16000};
// Permanent-pool blocks after the first get no slop: each is sized for the one request that did
// not fit elsewhere.
constexpr size_t extra_pool_slop[pool_count] = {0, 5000};
constexpr size_t min_slop = 50;

// Rounds up to a multiple of memory_alignment by masking, which works because that is a power of
// two: 1 and 32 give 32, 33 gives 64, 0 stays 0. The addition can wrap for sizes near the top of
// size_t, so the allocators compare against max_alloc_chunk first.
size_t round_up(size_t size) { return (size + memory_alignment - 1) & ~(memory_alignment - 1); }

// The first aligned address after the header. The rounding can skip up to memory_alignment - 1
// bytes, which is why each heap request includes that many extra.
uint8_t* aligned_area(PoolBlockHeader* block) {
  auto address = reinterpret_cast<uintptr_t>(block) + header_size;
  return reinterpret_cast<uint8_t*>(round_up(address));
}

// The pool number indexes the manager's arrays directly, so it has to be checked before the first
// lookup.
void check_pool(CodecCommon& codec, int32_t pool) {
  if (pool < 0 || pool >= pool_count) fatal(codec, msg_bad_pool_id, {pool});
}

// Large objects of at least this size ask for transparent huge pages on Linux: the
// whole-image coefficient arrays are written once from start to end, and 2 MB pages cut
// the page faults of their first touch by a factor of 512. Memory that the allocator takes
// fresh from the system arrives zero-filled and untouched, so the advice still applies.
void advise_huge_pages([[maybe_unused]] void* block, [[maybe_unused]] size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr size_t huge_page_threshold = size_t{4} << 20;
  constexpr uintptr_t huge_page_size = uintptr_t{2} << 20;
  if (size < huge_page_threshold) return;
  // Only the whole huge pages inside the block; the advice may fail without harm.
  const auto start = reinterpret_cast<uintptr_t>(block);
  // The start is rounded up and the end down, so the advice never covers memory outside the block.
  // A block from 3 MB to 8 MB is advised from 4 MB to 8 MB.
  const uintptr_t first = (start + huge_page_size - 1) & ~(huge_page_size - 1);
  const uintptr_t last = (start + size) & ~(huge_page_size - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
#endif
}

}  // namespace

// First fit: takes the first block in the pool's chain with enough room left, or appends a new
// block at the tail. The contents are not cleared. An object cannot be freed alone; its space
// comes back only with the whole pool.
void* MemoryManager::alloc_small(CodecCommon& codec, int32_t pool, size_t size) {
  // Inside the class this name means the manager's own member, which hides the namespace constant
  // and can be set per manager. The test comes before the rounding so that round_up cannot wrap.
  if (size > max_alloc_chunk) fatal(codec, msg_out_of_memory, {7});
  size = round_up(size);
  if (size + header_size + memory_alignment - 1 > max_alloc_chunk) fatal(codec, msg_out_of_memory, {1});
  check_pool(codec, pool);

  PoolBlockHeader* previous = nullptr;
  PoolBlockHeader* block = small_pools_[pool];
  while (block != nullptr && block->bytes_left < size) {
    previous = block;
    block = block->next;
  }
  if (block == nullptr) {
    // previous is null only when the pool has no block yet, since otherwise the search ended on
    // the last one.
    size_t slop = previous == nullptr ? first_pool_slop[pool] : extra_pool_slop[pool];
    // Keeps request at or below max_alloc_chunk; the subtraction cannot go negative because of the
    // check on the same sum above.
    const size_t limit = max_alloc_chunk - (size + header_size + memory_alignment - 1);
    if (slop > limit) slop = limit;
    for (;;) {
      const size_t request = size + header_size + memory_alignment - 1 + slop;
      block = static_cast<PoolBlockHeader*>(std::malloc(request));
      if (block != nullptr) {
        total_allocated_ += request;
        block->heap_size = request;
        break;
      }
      // When the heap refuses, the request is retried with half the slop, down to min_slop. From
      // 16000 that means nine attempts, the last with 62; the next half, 31, is fatal. A slop of 0
      // gets a single attempt.
      slop /= 2;
      if (slop < min_slop) fatal(codec, msg_out_of_memory, {2});
    }
    block->next = nullptr;
    block->bytes_used = 0;
    block->bytes_left = size + slop;
    if (previous == nullptr) {
      small_pools_[pool] = block;
    } else {
      previous->next = block;
    }
  }
  // Sizes are multiples of memory_alignment and the area starts aligned, so each object in the
  // block is aligned too.
  uint8_t* object = aligned_area(block) + block->bytes_used;
  block->bytes_used += size;
  block->bytes_left -= size;
  return object;
}

// Large objects come zero-filled from the allocator: whole-image arrays then cost physical
// memory only for the rows that are touched, and pre-zeroed arrays need no clearing.
void* MemoryManager::alloc_large(CodecCommon& codec, int32_t pool, size_t size) {
  if (size > max_alloc_chunk) fatal(codec, msg_out_of_memory, {8});
  size = round_up(size);
  if (size + header_size + memory_alignment - 1 > max_alloc_chunk) fatal(codec, msg_out_of_memory, {3});
  check_pool(codec, pool);
  const size_t request = size + header_size + memory_alignment - 1;
  auto* block = static_cast<PoolBlockHeader*>(std::calloc(1, request));
  if (block == nullptr) fatal(codec, msg_out_of_memory, {4});
  // Given before anything else here writes to the block, so that the advice precedes the first
  // touch of the pages.
  advise_huge_pages(block, request);
  total_allocated_ += request;
  block->heap_size = request;
  block->bytes_used = size;
  block->bytes_left = 0;
  // Pushed at the front: a large block is never searched for room, so its place in the chain does
  // not matter.
  block->next = large_objects_[pool];
  large_objects_[pool] = block;
  return aligned_area(block);
}

// Allocates an array of row pointers from the small pool and the rows themselves from large
// blocks. Rows are adjacent within a chunk but not from one chunk to the next, so callers must go
// through the pointers rather than step from row to row.
template <class RowArray>
RowArray MemoryManager::alloc_rows(CodecCommon& codec, int32_t pool, size_t stride, uint32_t num_rows) {
  using Row = std::remove_pointer_t<RowArray>;
  // Whole rows only. With the default chunk limit and a stride of 300,000,000 bytes, three rows
  // fit, so seven rows become chunks of 3, 3 and 1. A row too wide for one chunk gives 0 and is
  // refused.
  size_t rows_per_chunk = stride == 0 ? num_rows : (max_alloc_chunk - header_size) / stride;
  if (rows_per_chunk == 0) fatal(codec, msg_width_overflow);
  if (rows_per_chunk > num_rows) rows_per_chunk = num_rows;

  auto* rows = static_cast<RowArray>(alloc_small(codec, pool, num_rows * sizeof(Row)));
  for (uint32_t row = 0; row < num_rows;) {
    const size_t count = rows_per_chunk < num_rows - row ? rows_per_chunk : num_rows - row;
    auto* chunk = static_cast<uint8_t*>(alloc_large(codec, pool, count * stride));
    for (size_t i = 0; i < count; ++i) rows[row++] = reinterpret_cast<Row>(chunk + i * stride);
  }
  return rows;
}

CoefBlockArray MemoryManager::alloc_block_array(CodecCommon& codec, int32_t pool, uint32_t blocks_per_row,
                                                uint32_t num_rows) {
  return alloc_rows<CoefBlockArray>(codec, pool, static_cast<size_t>(blocks_per_row) * sizeof(CoefBlock),
                                    num_rows);
}

// Only records the wanted dimensions and links the record into list; buffer stays null until
// realize_virt_arrays. In between, the caller can still set side_bytes_per_unit, which the space
// calculation reads.
template <class RowArray>
VirtualArray<RowArray>* MemoryManager::request_virt_array(CodecCommon& codec, int32_t pool, bool pre_zero,
                                                          uint32_t units_per_row, uint32_t num_rows,
                                                          uint32_t max_access,
                                                          VirtualArray<RowArray>*& list) {
  // The records are forgotten only when the image pool is freed, and their storage is taken from
  // that pool, so no other pool is accepted.
  if (pool != pool_image) fatal(codec, msg_bad_pool_id, {pool});
  auto* array = pool_new<VirtualArray<RowArray>>(codec, pool);
  array->rows_in_array = num_rows;
  array->units_per_row = units_per_row;
  array->max_access = max_access;
  array->pre_zero = pre_zero;
  array->next = list;
  list = array;
  return array;
}

VirtualBlockArray* MemoryManager::request_virt_block_array(CodecCommon& codec, int32_t pool, bool pre_zero,
                                                           uint32_t blocks_per_row, uint32_t num_rows,
                                                           uint32_t max_access) {
  return request_virt_array(codec, pool, pre_zero, blocks_per_row, num_rows, max_access, virt_block_arrays_);
}

template <class RowArray>
void MemoryManager::alloc_side(CodecCommon& codec, VirtualArray<RowArray>& array) {
  if (array.side_bytes_per_unit == 0) return;
  // Computed in 64 bits and compared before the cast to size_t, which may be narrower. Unlike the
  // rows, the side storage is one contiguous block and so has to fit a single chunk.
  const uint64_t size = uint64_t{array.units_per_row} * array.rows_in_array * array.side_bytes_per_unit;
  if (size > max_alloc_chunk) fatal(codec, msg_out_of_memory, {8});
  array.side = alloc_large(codec, pool_image, static_cast<size_t>(size));
}

// Allocates the arrays requested since the last call; those that already have a buffer are
// skipped, so it can be called again after further requests. The first pass adds up the space, the
// second allocates.
void MemoryManager::realize_virt_arrays(CodecCommon& codec) {
  // The arrays' total must be addressable: 4 GB on 32-bit builds.
  constexpr uint64_t space_limit = std::numeric_limits<size_t>::max();
  uint64_t space_per_minheight = 0;
  uint64_t maximum_space = 0;
  for (auto* a = virt_block_arrays_; a != nullptr; a = a->next) {
    if (a->buffer != nullptr) continue;
    const uint64_t row_bytes = uint64_t{a->units_per_row} * (sizeof(CoefBlock) + a->side_bytes_per_unit);
    // The bytes needed if each array held just max_access rows, its largest single access;
    // maximum_space counts all rows.
    space_per_minheight += a->max_access * row_bytes;
    maximum_space += a->rows_in_array * row_bytes;
    if (maximum_space > space_limit) fatal(codec, msg_out_of_memory, {11});
  }
  if (space_per_minheight == 0) return;

  // Stands for no restriction unless the limit below turns out too small.
  uint64_t max_minheights = 1000000000;
  // Without backing store every array must be held whole: the refusal says how much that
  // takes beside the limit, in thousands of bytes (as -maxmemory counts).
  const auto thousands = [](uint64_t bytes) {
    // Rounds up, so 12,500,001 bytes count as 12501, and saturates because the message parameters
    // are 32 bits wide.
    return static_cast<int32_t>(
        std::min<uint64_t>((bytes + 999) / 1000, std::numeric_limits<int32_t>::max()));
  };
  const int32_t needed_thousands = thousands(total_allocated_ + maximum_space);
  const int32_t limit_thousands = thousands(static_cast<uint64_t>(max_memory_to_use));
  if (max_memory_to_use != 0) {
    // Compared unsigned, as wide as the limit: a negative limit allows everything.
    const uint64_t limit = static_cast<std::make_unsigned_t<MemoryLimit>>(max_memory_to_use);
    const uint64_t used = total_allocated_;
    // What the pools already hold counts against the limit; the test keeps the unsigned difference
    // from wrapping when they exceed it.
    const uint64_t available = limit > used ? limit - used : 0;
    if (available < maximum_space) {
      max_minheights = available / space_per_minheight;
      if (max_minheights == 0) max_minheights = 1;
    }
  }

  for (auto* a = virt_block_arrays_; a != nullptr; a = a->next) {
    if (a->buffer != nullptr) continue;
    // The array's height in units of max_access, rounded up. With 100 rows, max_access 8 and
    // 1,000,000 bytes per 8 rows, the array takes 12,500,000 bytes and 13 units; with 10,000,000
    // available only 10 are allowed, so it is refused. An array no taller than max_access is one
    // unit and passes however small the budget.
    const uint64_t minheights = (uint64_t{a->rows_in_array} - 1) / a->max_access + 1;
    if (minheights > max_minheights) fatal(codec, msg_no_backing_store, {needed_thousands, limit_thousands});
    a->buffer = alloc_block_array(codec, pool_image, a->units_per_row, a->rows_in_array);
    alloc_side(codec, *a);
    a->first_undef_row = 0;
  }
}

namespace {

// The range, gap and undefined-read rules common to both array kinds. The storage comes
// zero-filled from alloc_large and rows at or beyond first_undef_row have never been
// written, so pre-zeroed rows need no clearing here.
template <class Array>
void check_access(CodecCommon& codec, Array* array, uint32_t start_row, uint32_t num_rows, bool writable) {
  // Widened to 64 bits so that a large start_row plus num_rows cannot wrap past the range check.
  const uint64_t end_row = uint64_t{start_row} + num_rows;
  if (end_row > array->rows_in_array || num_rows > array->max_access || array->buffer == nullptr) {
    fatal(codec, msg_bad_virtual_access);
  }
  // Defined rows form one unbroken run from row 0. With first_undef_row at 8, writing 4 rows from
  // row 6 moves it to 10, while writing from row 9 would leave a gap and is fatal. Reading past
  // the mark is allowed only for pre-zeroed arrays and does not move it. Rows count as defined
  // once writable access is granted, before the caller has filled them.
  if (array->first_undef_row < end_row) {
    if (array->first_undef_row < start_row && writable) fatal(codec, msg_bad_virtual_access);
    if (!array->pre_zero && !writable) fatal(codec, msg_bad_virtual_access);
    if (writable) array->first_undef_row = static_cast<uint32_t>(end_row);
  }
}

}  // namespace

// The result is indexed from 0 for start_row, and the rows stay owned by the image pool. Access
// for writing has to be asked for with writable set, or the mark of defined rows does not advance.
CoefBlockArray MemoryManager::access_virt_block_array(CodecCommon& codec, VirtualBlockArray* array,
                                                      uint32_t start_row, uint32_t num_rows, bool writable) {
  check_access(codec, array, start_row, num_rows, writable);
  return array->buffer + start_row;
}

void MemoryManager::add_release_hook(CodecCommon& codec, int32_t pool, void (*release)(void*),
                                     void* context) {
  // alloc_small also checks the pool number, before it is used as an index below. The memory comes
  // uncleared, so each field is set.
  auto* hook = static_cast<ReleaseHook*>(alloc_small(codec, pool, sizeof(ReleaseHook)));
  hook->release = release;
  hook->context = context;
  // Pushed at the front, so hooks run in the reverse order of their registration.
  hook->next = release_hooks_[pool];
  release_hooks_[pool] = hook;
}

void MemoryManager::free_pool(CodecCommon& codec, int32_t pool) {
  check_pool(codec, pool);
  // Hooks run before any block is freed, because the hook records, and possibly their contexts,
  // lie in those blocks.
  for (ReleaseHook* hook = release_hooks_[pool]; hook != nullptr; hook = hook->next) {
    hook->release(hook->context);
  }
  release_hooks_[pool] = nullptr;
  // The array records belong to the image pool, so the list must not outlive it.
  if (pool == pool_image) {
    virt_block_arrays_ = nullptr;
  }
  for (PoolBlockHeader* list : {large_objects_[pool], small_pools_[pool]}) {
    while (list != nullptr) {
      // The link is in the block itself and has to be read before the block is freed.
      PoolBlockHeader* next = list->next;
      total_allocated_ -= list->heap_size;
      std::free(list);
      list = next;
    }
  }
  // With empty lists the pool can be used again at once; its next small block counts as a first
  // block.
  large_objects_[pool] = nullptr;
  small_pools_[pool] = nullptr;
}

// The image pool goes first, so its hooks can still use permanent objects. The manager was built
// by placement new in malloc memory, hence the explicit destructor call and free. After that only
// codec may be touched, no member.
void MemoryManager::self_destruct(CodecCommon& codec) {
  free_pool(codec, pool_image);
  free_pool(codec, pool_permanent);
  this->~MemoryManager();
  std::free(this);
  codec.memory_manager = nullptr;
}

bool parse_memory_limit(const char* text, MemoryLimit* limit) {
  long value = 0;
  char unit = 'x';
  // "64m" gives 64,000,000 and "64" gives 64,000. Without a letter unit keeps its 'x', and a
  // letter other than m or M also means thousands. Empty or non-numeric text converts nothing and
  // leaves *limit untouched.
  if (std::sscanf(text, "%ld%c", &value, &unit) < 1) return false;
  const long long scale = (unit == 'm' || unit == 'M') ? 1000LL * 1000 : 1000;
  long long bytes;
  if (__builtin_mul_overflow(static_cast<long long>(value), scale, &bytes)) {
    bytes = value < 0 ? LLONG_MIN : LLONG_MAX;
  }
  // A second clamp for builds where MemoryLimit is narrower than long long: with 32 bits, "3000m"
  // becomes 2,147,483,647.
  constexpr long long most = std::numeric_limits<MemoryLimit>::max();
  constexpr long long least = std::numeric_limits<MemoryLimit>::min();
  if (bytes > most) bytes = most;
  if (bytes < least) bytes = least;
  *limit = static_cast<MemoryLimit>(bytes);
  return true;
}

void init_memory_manager(CodecCommon& codec) {
  // Cleared first so that a failure of the allocation below does not leave a stale pointer in
  // codec.
  codec.memory_manager = nullptr;
  void* record = std::malloc(sizeof(MemoryManager));
  if (record == nullptr) fatal(codec, msg_out_of_memory, {0});
  auto* manager = new (record) MemoryManager();
  manager->total_allocated_ = sizeof(MemoryManager);
  codec.memory_manager = manager;
  // A value that does not parse leaves max_memory_to_use at 0, which means no limit.
  if (const char* env = std::getenv("JPEGMEM")) {
    MemoryLimit limit = 0;
    if (parse_memory_limit(env, &limit)) manager->max_memory_to_use = limit;
  }
}

}  // namespace plorvex
