/*
 * Drives the stream and memory destinations directly, without encoding an image. write_bytes takes
 * the place of the compressor's writers: it stores through next_byte, counts free_bytes down and
 * calls empty when no room is left. This lets the tests see exactly when a 4096-byte block goes to
 * the stream or a memory buffer doubles. Calling finish then writes out the rest of a block, or
 * hands the memory buffer over to the caller.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "codec/encode/compressor.h"
#include "codec/encode/memory_destination.h"
#include "codec/encode/stream_destination.h"
#include "encode/bare_compressor.h"
#include "support/codec_errors.h"

namespace plorvex {
namespace {

class DestinationsTest : public BareCompressorTest {
 protected:
  // Writes n bytes (i & 0xFF) with the writers' convention.
  void write_bytes(uint32_t n) {
    DestinationManager& d = *c_.destination;
    for (uint32_t i = 0; i < n; ++i) {
      *d.next_byte++ = static_cast<uint8_t>(i);
      // The call comes right after the last free byte is used, not before the next one is stored.
      // So empty must always leave new room behind, even if no byte follows.
      if (--d.free_bytes == 0) d.empty(c_);
    }
  }

  // Takes a function pointer, so variables shared with an operation have to be static.
  int fatal_code(void (*operation)(Compressor&)) {
    return test::fatal_code([&] { operation(c_); });
  }
};

std::vector<uint8_t> stream_contents(std::FILE* f) {
  std::vector<uint8_t> bytes;
  // C requires a repositioning between writing to a stream and reading from it; this also moves
  // back to the first byte.
  std::rewind(f);
  // The result stays an int until it is compared, so a data byte of 0xFF is not taken for EOF.
  for (int ch; (ch = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(ch));
  return bytes;
}

TEST_F(DestinationsTest, StreamOfExactlyOneBlock) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  use_stream_destination(c_, f);
  c_.destination->start(c_);
  write_bytes(4095);
  // The position also counts bytes still in the C library's own buffer, so 0 means that the
  // destination has passed nothing on yet.
  EXPECT_EQ(std::ftell(f), 0);  // nothing written before the block is full
  write_bytes(1);
  EXPECT_EQ(std::ftell(f), 4096);
  c_.destination->finish(c_);
  const std::vector<uint8_t> bytes = stream_contents(f);
  // With the last block just emptied, finish has nothing to add. The second write_bytes call began
  // again at 0, which is why the last byte is 0 and the one before it 4094 & 0xFF = 254.
  ASSERT_EQ(bytes.size(), 4096u);
  EXPECT_EQ(bytes[4094], 254);
  EXPECT_EQ(bytes[4095], 0);
  std::fclose(f);
}

TEST_F(DestinationsTest, StreamFinishWritesTheRestAndIsReusedByTheNextJob) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  use_stream_destination(c_, f);
  DestinationManager* first = c_.destination;
  c_.destination->start(c_);
  // One full block of 4096 goes out on the way, and the remaining 904 bytes wait for finish.
  write_bytes(5000);
  c_.destination->finish(c_);
  EXPECT_EQ(stream_contents(f).size(), 5000u);

  use_stream_destination(c_, f);
  EXPECT_EQ(c_.destination, first);
  c_.destination->start(c_);
  // The first job ended with 3192 bytes free in its block; start must offer the whole block again.
  EXPECT_EQ(c_.destination->free_bytes, 4096u);
  std::fclose(f);
}

TEST_F(DestinationsTest, StreamWriteFailureIsMessage37) {
  // A stream opened for reading only: every write fails.
  std::FILE* f = std::fopen("/dev/null", "rb");
  ASSERT_NE(f, nullptr);
  use_stream_destination(c_, f);
  c_.destination->start(c_);
  try {
    // Exactly one block, so that the last byte triggers the write that fails.
    write_bytes(4096);
    FAIL() << "no error";
  } catch (const CodecError& e) {
    EXPECT_EQ(e.code(), msg_file_write);
  }
  std::fclose(f);

  // The same on the final flush of a partial block.
  SetUp();
  f = std::fopen("/dev/null", "rb");
  use_stream_destination(c_, f);
  c_.destination->start(c_);
  // Ten bytes do not fill the block, so nothing is written, and nothing can fail, before finish.
  write_bytes(10);
  EXPECT_EQ(fatal_code([](Compressor& c) { c.destination->finish(c); }), msg_file_write);
  std::fclose(f);
}

TEST_F(DestinationsTest, MemoryOutputGrowsOnceFor5000Bytes) {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  use_memory_destination(c_, &buffer, &size);
  // A null buffer makes the destination allocate its first 4096 bytes and report them through both
  // pointers at once.
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(size, 4096u);
  auto* dest = dynamic_cast<MemoryDestination*>(c_.destination);
  ASSERT_NE(dest, nullptr);
  EXPECT_EQ(dest->owned_buffer, buffer);
  c_.destination->start(c_);
  write_bytes(5000);
  EXPECT_EQ(dest->buffer_size, 8192u);
  c_.destination->finish(c_);
  EXPECT_EQ(size, 5000u);
  EXPECT_EQ(buffer, dest->buffer);
  EXPECT_EQ(dest->owned_buffer, nullptr);  // the caller owns it now
  for (uint32_t i = 0; i < 5000; ++i) ASSERT_EQ(buffer[i], static_cast<uint8_t>(i)) << i;
  std::free(buffer);
}

// Told what is coming, the buffer grows once, to the size its doublings would reach, and
// holds the same bytes; past 4 GiB it runs out of memory as doubling does.
TEST_F(DestinationsTest, MemoryOutputGrowsOnceForTheBytesExpected) {
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  use_memory_destination(c_, &buffer, &size);
  auto* dest = dynamic_cast<MemoryDestination*>(c_.destination);
  write_bytes(100);
  dest->expect(c_, 3996);  // fits
  EXPECT_EQ(dest->buffer, buffer);
  // 100 + 10000 bytes do not fit in 4096 or 8192, so the size goes straight to 16384.
  dest->expect(c_, 10000);
  EXPECT_EQ(dest->buffer_size, 16384u);
  const uint8_t* grown = dest->buffer;
  write_bytes(10000);
  EXPECT_EQ(dest->buffer, grown);
  c_.destination->finish(c_);
  EXPECT_EQ(size, 10100u);
  for (uint32_t i = 0; i < 10100; ++i) ASSERT_EQ(buffer[i], static_cast<uint8_t>(i < 100 ? i : i - 100)) << i;
  std::free(buffer);

  SetUp();
  EXPECT_EQ(fatal_code([](Compressor& c) {
              static uint8_t* buffer = nullptr;
              static uint32_t size = 0;
              use_memory_destination(c, &buffer, &size);
              // Doubling from 4096 gets as far as 2^31; the next step, 2^32, does not fit the
              // 32-bit size, so this has to end in an error rather than wrap to 0.
              c.destination->expect(c, UINT32_MAX);
            }),
            msg_out_of_memory);
}

TEST_F(DestinationsTest, CallerBufferIsFilledThenReplacedButNeverReleased) {
  std::vector<uint8_t> mine(100);
  uint8_t* buffer = mine.data();
  uint32_t size = 100;
  use_memory_destination(c_, &buffer, &size);
  auto* dest = dynamic_cast<MemoryDestination*>(c_.destination);
  EXPECT_EQ(dest->owned_buffer, nullptr);
  write_bytes(100);
  // The hundredth byte fills the caller's buffer, so it is replaced at once, before any further
  // byte arrives.
  EXPECT_EQ(dest->buffer_size, 200u);
  EXPECT_EQ(mine[99], 99);
  write_bytes(250);
  EXPECT_EQ(dest->buffer_size, 400u);
  c_.destination->finish(c_);
  // The vector still owns its own memory, so only the replacement buffer may be passed to free.
  EXPECT_NE(buffer, mine.data());
  EXPECT_EQ(size, 350u);
  for (uint32_t i = 0; i < 350; ++i) ASSERT_EQ(buffer[i], i < 100 ? i : i - 100) << i;
  std::free(buffer);
}

TEST_F(DestinationsTest, UnfinishedMemoryBufferIsReleasedWithTheCompressor) {
  // Run under the leak checker: the buffer the destination still owns must be freed.
  uint8_t* buffer = nullptr;
  uint32_t size = 0;
  use_memory_destination(c_, &buffer, &size);
  // Grows the buffer twice, from 4096 to 8192 and 16384, so the outgrown ones must be freed as
  // well. Without finish, the last one is never handed over.
  write_bytes(10000);
  destroy_codec(c_);
}

TEST_F(DestinationsTest, WrongKindOrMissingPlaceIsMessage23) {
  EXPECT_EQ(fatal_code([](Compressor& c) {
              uint32_t size = 0;
              use_memory_destination(c, nullptr, &size);
            }),
            msg_buffer_size);
  SetUp();
  EXPECT_EQ(fatal_code([](Compressor& c) {
              uint8_t* buffer = nullptr;
              use_memory_destination(c, &buffer, nullptr);
            }),
            msg_buffer_size);
  SetUp();
  static uint8_t* buffer = nullptr;
  static uint32_t size = 0;
  EXPECT_EQ(fatal_code([](Compressor& c) {
              use_memory_destination(c, &buffer, &size);
              // A destination of one kind is already in place and cannot be exchanged for the
              // other; the last case tries the opposite order.
              use_stream_destination(c, stdout);
            }),
            msg_buffer_size);
  SetUp();
  // The address left by the case above belongs to a compressor that has been released, so it must
  // not be offered as a caller's buffer.
  buffer = nullptr;
  EXPECT_EQ(fatal_code([](Compressor& c) {
              use_stream_destination(c, stdout);
              use_memory_destination(c, &buffer, &size);
            }),
            msg_buffer_size);
}

}  // namespace
}  // namespace plorvex
