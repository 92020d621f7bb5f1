/*
 * Collects the job's output in one block and writes it to the FILE that use_stream_destination
 * attached before start: empty writes a full block and finish the rest, with next_byte and
 * free_bytes tracking the fill level.
 */
#include "codec/encode/stream_destination.h"

#include "codec/encode/compressor.h"

namespace plorvex {

void StreamDestination::start(Compressor& c) {
  // The block buffer lives for one job, so every job takes a fresh one.
  buffer = static_cast<uint8_t*>(c.memory_manager->alloc_small(c, pool_image, output_block_size));
  next_byte = buffer;
  free_bytes = output_block_size;
}

void StreamDestination::empty(Compressor& c) {
  if (std::fwrite(buffer, 1, output_block_size, stream) != output_block_size) fatal(c, msg_file_write);
  next_byte = buffer;
  free_bytes = output_block_size;
}

void StreamDestination::finish(Compressor& c) {
  const size_t pending = output_block_size - free_bytes;
  if (pending != 0 && std::fwrite(buffer, 1, pending, stream) != pending) fatal(c, msg_file_write);
  // Flushing pushes out what stdio still buffers, so that a write failing only now shows up in
  // ferror before the job ends.
  std::fflush(stream);
  if (std::ferror(stream)) fatal(c, msg_file_write);
}

void use_stream_destination(Compressor& c, std::FILE* stream) {
  StreamDestination* dest;
  if (c.destination == nullptr) {
    dest = pool_new<StreamDestination>(c, pool_permanent);
    c.destination = dest;
  } else {
    dest = dynamic_cast<StreamDestination*>(c.destination);
    if (dest == nullptr) fatal(c, msg_buffer_size);
  }
  dest->stream = stream;
}

}  // namespace plorvex
