/*
 * Checks how a decoder reads from a buffer in memory, mainly at and beyond its end. Tests attach
 * bytes through DecoderFixture or use_memory_source, then read or skip and compare the bytes and
 * warnings. Running past the end is not fatal: each refill supplies a two-byte EOI marker and logs
 * a warning, so a reader of a truncated file still finds an end.
 */
#include "codec/decode/memory_source.h"

#include <gtest/gtest.h>

#include "decode/decoder_fixture.h"

namespace plorvex::test {
namespace {

// Takes one byte the way every reader does.
uint8_t take_byte(Decompressor& d) {
  SourceManager& src = *d.source;
  // Refilling waits until a byte is wanted, so using up the last byte does not warn. fill replaces
  // next_byte and bytes_left, hence both are used after it.
  if (src.bytes_left == 0) src.fill(d);
  --src.bytes_left;
  return *src.next_byte++;
}

TEST(MemorySource, ServesEoiMarkersAfterTheEndWithOneWarningPerRefill) {
  DecoderFixture f(Bytes{1, 2, 3});
  Bytes read;
  for (int i = 0; i < 7; ++i) read.push_back(take_byte(f.d));
  EXPECT_EQ(read, (Bytes{1, 2, 3, 0xFF, 0xD9, 0xFF, 0xD9}));
  EXPECT_EQ(f.errors.warnings_with_code(msg_warn_jpeg_eof), 2);
}

TEST(MemorySource, SkipBeyondTheEndLandsInTheInsertedEoi) {
  // Skipping 3 just empties the buffer. Skipping 6 goes 3 bytes beyond it, which takes two EOI
  // blocks and stops at the second one's 0xD9. Zero and negative counts move nothing.
  const struct {
    long count;
    int warnings;
    uint8_t next;
  } cases[] = {{2, 0, 3}, {3, 0, 0xFF}, {4, 1, 0xD9}, {6, 2, 0xD9}, {0, 0, 1}, {-5, 0, 1}};
  for (const auto& c : cases) {
    DecoderFixture f(Bytes{1, 2, 3});
    f.d.source->skip(f.d, c.count);
    // Checked before take_byte, which can refill and add a warning of its own.
    EXPECT_EQ(f.errors.num_warnings, c.warnings) << "skip " << c.count;
    EXPECT_EQ(take_byte(f.d), c.next) << "skip " << c.count;
  }
}

TEST(MemorySource, AttachingTwiceReplacesTheBuffer) {
  DecoderFixture f(Bytes{1, 2});
  const SourceManager* first = f.d.source;
  const Bytes second = {7, 8, 9};
  use_memory_source(f.d, second.data(), second.size());
  EXPECT_EQ(f.d.source, first);
  EXPECT_EQ(f.d.source->bytes_left, 3u);
  EXPECT_EQ(take_byte(f.d), 7);
}

TEST(MemorySource, RefusesEmptyBuffers) {
  const uint8_t byte = 0;
  {
    DecoderFixture f;
    EXPECT_EQ(f.fatal_code([&] { use_memory_source(f.d, &byte, 0); }), msg_input_empty);
  }
  {
    DecoderFixture f;
    EXPECT_EQ(f.fatal_code([&] { use_memory_source(f.d, nullptr, 5); }), msg_input_empty);
  }
}

class OtherSource final : public SourceManager {
 public:
  void start(Decompressor&) override {}
  bool fill(Decompressor&) override { return true; }
  void skip(Decompressor&, long) override {}
  bool resync(Decompressor&, int) override { return true; }
  void finish(Decompressor&) override {}
};

TEST(MemorySource, RefusesToReplaceASourceOfAnotherKind) {
  DecoderFixture f;
  OtherSource other;
  f.d.source = &other;
  const uint8_t byte = 0;
  EXPECT_EQ(f.fatal_code([&] { use_memory_source(f.d, &byte, 1); }), msg_buffer_size);
}

TEST(MemorySource, TruncatedSegmentEndsTheImageAtTheInsertedEoi) {
  // The file stops inside a DQT segment: its rest is read from EOI blocks, the next marker
  // found is EOI, and the header read ends with "no image".
  Bytes file = join({soi(), dqt(0)});
  file.resize(file.size() - 30);
  DecoderFixture f(file);
  EXPECT_EQ(f.fatal_code([&] { read_header(f.d); }), msg_no_image);
  // The 30 missing bytes take 15 two-byte EOI blocks, and the search for the next marker takes one
  // more.
  EXPECT_EQ(f.errors.warnings_with_code(msg_warn_jpeg_eof), 15 + 1);
}

}  // namespace
}  // namespace plorvex::test
