#include "codec/encode/memory_destination.h"

#include <cstdlib>
#include <cstring>

#include "codec/encode/compressor.h"

namespace plorvex {

namespace {

constexpr int32_t heap_failure_case = 10;  // parameter of message 54

void release_owned_buffer(void* context) {
  auto* dest = static_cast<MemoryDestination*>(context);
  std::free(dest->owned_buffer);
  dest->owned_buffer = nullptr;
}

}  // namespace

void MemoryDestination::start(Compressor&) {}

void MemoryDestination::empty(Compressor& c) { grow(c, uint64_t{buffer_size} * 2); }

// Straight to the size that doubling would reach for the bytes expected, so that the
// buffer is never copied while its larger successor is filled.
void MemoryDestination::expect(Compressor& c, uint64_t bytes) {
  if (bytes <= free_bytes) return;
  const uint64_t needed = uint64_t{buffer_size} - free_bytes + bytes;
  uint64_t new_size = buffer_size;
  while (new_size < needed) new_size *= 2;
  grow(c, new_size);
}

void MemoryDestination::grow(Compressor& c, uint64_t new_size) {
  // Past 4 GiB the 32-bit size would wrap; treat it as running out of memory.
  if (new_size > UINT32_MAX) fatal(c, msg_out_of_memory, {heap_failure_case});
  const uint32_t used = buffer_size - free_bytes;
  auto* grown = static_cast<uint8_t*>(std::malloc(new_size));
  if (grown == nullptr) fatal(c, msg_out_of_memory, {heap_failure_case});
  std::memcpy(grown, buffer, used);
  // A buffer the caller handed in is never released; only our own previous one is.
  std::free(owned_buffer);
  owned_buffer = grown;
  next_byte = grown + used;
  free_bytes = static_cast<uint32_t>(new_size) - used;
  buffer = grown;
  buffer_size = static_cast<uint32_t>(new_size);
}

void MemoryDestination::finish(Compressor&) {
  *result_buffer = buffer;
  *result_size = buffer_size - free_bytes;
  // The buffer is the caller's from now on.
  owned_buffer = nullptr;
}

void use_memory_destination(Compressor& c, uint8_t** buffer, uint32_t* size) {
  if (buffer == nullptr || size == nullptr) fatal(c, msg_buffer_size);
  MemoryDestination* dest;
  if (c.destination == nullptr) {
    dest = pool_new<MemoryDestination>(c, pool_permanent);
    c.memory_manager->add_release_hook(c, pool_permanent, release_owned_buffer, dest);
    c.destination = dest;
  } else {
    dest = dynamic_cast<MemoryDestination*>(c.destination);
    if (dest == nullptr) fatal(c, msg_buffer_size);
  }
  dest->result_buffer = buffer;
  dest->result_size = size;
  dest->owned_buffer = nullptr;
  if (*buffer == nullptr || *size == 0) {
    auto* fresh = static_cast<uint8_t*>(std::malloc(output_block_size));
    if (fresh == nullptr) fatal(c, msg_out_of_memory, {heap_failure_case});
    *buffer = fresh;
    dest->owned_buffer = fresh;
    *size = output_block_size;
  }
  dest->buffer = *buffer;
  dest->next_byte = *buffer;
  dest->buffer_size = *size;
  dest->free_bytes = *size;
}

}  // namespace plorvex
