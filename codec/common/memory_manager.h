#pragma once

// Two memory pools per codec object (permanent and per-image), released wholesale, and the
// whole-image arrays of samples and coefficient blocks with their memory budget.

#include <cstddef>
#include <cstdint>

#include "codec/common/records.h"

namespace plorvex {

struct CodecCommon;

// Unscoped on purpose: a pool is an index into the manager's pools, checked as a number.
enum PoolId : int32_t {
  pool_permanent = 0,  // lives until the codec object is destroyed
  pool_image = 1,      // lives until the end of the current image
};
inline constexpr int pool_count = 2;

inline constexpr size_t memory_alignment = 32;
inline constexpr size_t max_alloc_chunk = 1000000000;

// Control record of a whole-image array of coefficient blocks (RowArray: the array of row
// pointers); rows below first_undef_row hold defined data.
template <class RowArray>
struct VirtualArray {
  RowArray buffer = nullptr;  // row pointers, none until realized
  uint32_t rows_in_array = 0;
  uint32_t units_per_row = 0;
  uint32_t max_access = 0;
  uint32_t first_undef_row = 0;
  bool pre_zero = false;
  // Bytes per unit that the array's user keeps beside it (set before realizing): made
  // zero-filled with the array, units_per_row * rows_in_array * side_bytes_per_unit bytes
  // from side, and counted against the memory limit as part of it.
  uint32_t side_bytes_per_unit = 0;
  void* side = nullptr;
  VirtualArray* next = nullptr;
};

using VirtualBlockArray = VirtualArray<CoefBlockArray>;

struct PoolBlockHeader;
struct ReleaseHook;

// A byte limit for the whole-image arrays, as wide as a pointer: on 64-bit builds a frame
// whose coefficient arrays pass 4 GB (a 65500 x 65500 grayscale frame needs 8.6 GB) can be
// budgeted like any other, while 32-bit builds keep the 32-bit range of the budget rule.
using MemoryLimit = std::ptrdiff_t;

class MemoryManager {
 public:
  void* alloc_small(CodecCommon& codec, int32_t pool, size_t size);
  void* alloc_large(CodecCommon& codec, int32_t pool, size_t size);
  CoefBlockArray alloc_block_array(CodecCommon& codec, int32_t pool, uint32_t blocks_per_row,
                                   uint32_t num_rows);
  VirtualBlockArray* request_virt_block_array(CodecCommon& codec, int32_t pool, bool pre_zero,
                                              uint32_t blocks_per_row, uint32_t num_rows,
                                              uint32_t max_access);
  void realize_virt_arrays(CodecCommon& codec);
  CoefBlockArray access_virt_block_array(CodecCommon& codec, VirtualBlockArray* array, uint32_t start_row,
                                         uint32_t num_rows, bool writable);
  void free_pool(CodecCommon& codec, int32_t pool);
  void self_destruct(CodecCommon& codec);

  // Runs release(context) when the pool is freed (before its memory goes), so that heap
  // buffers whose only owner lives in the pool are not lost when a job stops early.
  void add_release_hook(CodecCommon& codec, int32_t pool, void (*release)(void*), void* context);

  // Byte limit for the whole-image arrays; 0 means no limit.
  MemoryLimit max_memory_to_use = 0;
  size_t max_alloc_chunk = plorvex::max_alloc_chunk;

  // Bytes obtained from the heap and not yet returned, the manager record included.
  uint64_t total_allocated() const { return total_allocated_; }

 private:
  friend void init_memory_manager(CodecCommon& codec);

  // Rows of stride bytes in chunks of at most max_alloc_chunk bytes.
  template <class RowArray>
  RowArray alloc_rows(CodecCommon& codec, int32_t pool, size_t stride, uint32_t num_rows);
  // The side storage of a realized array, when it asks for any.
  template <class RowArray>
  void alloc_side(CodecCommon& codec, VirtualArray<RowArray>& array);
  template <class RowArray>
  VirtualArray<RowArray>* request_virt_array(CodecCommon& codec, int32_t pool, bool pre_zero,
                                             uint32_t units_per_row, uint32_t num_rows, uint32_t max_access,
                                             VirtualArray<RowArray>*& list);

  PoolBlockHeader* small_pools_[pool_count] = {};
  PoolBlockHeader* large_objects_[pool_count] = {};
  ReleaseHook* release_hooks_[pool_count] = {};
  VirtualBlockArray* virt_block_arrays_ = nullptr;
  uint64_t total_allocated_ = 0;
};

// Creates the manager of a codec object and reads the JPEGMEM limit from the environment.
void init_memory_manager(CodecCommon& codec);

// Parses a memory limit as JPEGMEM and -maxmemory write it: a signed decimal number and one
// optional unit letter, in thousands of bytes ("m" or "M": millions). Returns false when
// no number converts. Values beyond the limit's range saturate.
bool parse_memory_limit(const char* text, MemoryLimit* limit);

}  // namespace plorvex
