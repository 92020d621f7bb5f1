#pragma once

// The head shared by both codec objects, their lifecycle states and the operations that work
// on either kind.

#include <cstdint>
#include <new>
#include <utility>

#include "codec/common/error_manager.h"
#include "codec/common/memory_manager.h"

namespace plorvex {

// Lifecycle states; the numbers appear in message 20.
enum class GlobalState : int32_t {
  destroyed = 0,
  encoder_start = 100,
  encoder_writing_coefficients = 103,
  decoder_start = 200,
  decoder_in_header = 201,
  decoder_ready = 202,
  decoder_reading_coefficients = 209,
  decoder_stopping = 210,
};

struct CodecCommon {
  ErrorManager* error_manager = nullptr;
  MemoryManager* memory_manager = nullptr;
  bool is_decoder = false;
  GlobalState state = GlobalState::destroyed;
};

// Raises message 20 with the current state unless it is one of the accepted ones.
void check_state(CodecCommon& codec, std::initializer_list<GlobalState> accepted);

// Abandons the current image: frees the image pool and returns to the start state.
void abort_codec(CodecCommon& codec);
// Releases all memory of the object; state becomes 0.
void destroy_codec(CodecCommon& codec);

// Constructs a codec module inside a pool. Pool memory is released wholesale and no
// destructor runs, so such objects must not own heap memory of their own.
template <class T, class... Args>
T* pool_new(CodecCommon& codec, int32_t pool, Args&&... args) {
  static_assert(alignof(T) <= memory_alignment, "pool objects are 32-byte aligned at most");
  void* place = codec.memory_manager->alloc_small(codec, pool, sizeof(T));
  return new (place) T(std::forward<Args>(args)...);
}

// An array of n zero-initialized T in a pool.
template <class T>
T* pool_array(CodecCommon& codec, int32_t pool, size_t n) {
  static_assert(alignof(T) <= memory_alignment, "pool objects are 32-byte aligned at most");
  T* first = static_cast<T*>(codec.memory_manager->alloc_small(codec, pool, sizeof(T) * n));
  for (size_t i = 0; i < n; ++i) new (first + i) T();
  return first;
}

}  // namespace plorvex
