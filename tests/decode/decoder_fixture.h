#pragma once

// Shared by the decoder tests: builders for small JPEG byte streams, and a decompressor
// whose error manager records every message instead of printing it.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "codec/common/codec_common.h"
#include "codec/decode/decompressor.h"
#include "codec/decode/source_manager.h"
#include "support/codec_errors.h"

namespace plorvex::test {

using Bytes = std::vector<uint8_t>;

// --- Byte-stream builders -------------------------------------------------------------

inline Bytes join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes marker(uint8_t code) { return {0xFF, code}; }

// A marker segment whose length field is right for the payload.
inline Bytes segment(uint8_t code, const Bytes& payload) {
  const size_t length = payload.size() + 2;
  Bytes out = {0xFF, code, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

inline Bytes soi() { return marker(0xD8); }
inline Bytes eoi() { return marker(0xD9); }

struct FrameComponent {
  uint8_t id;
  uint8_t sampling;  // Hi << 4 | Vi
  uint8_t quant_table_no;
};

inline Bytes sof(uint8_t code, uint32_t width, uint32_t height,
                 std::initializer_list<FrameComponent> components, uint8_t precision = 8) {
  Bytes p = {precision,
             static_cast<uint8_t>(height >> 8),
             static_cast<uint8_t>(height),
             static_cast<uint8_t>(width >> 8),
             static_cast<uint8_t>(width),
             static_cast<uint8_t>(components.size())};
  for (const FrameComponent& c : components) p.insert(p.end(), {c.id, c.sampling, c.quant_table_no});
  return segment(code, p);
}

struct ScanComponent {
  uint8_t id;
  uint8_t tables;  // Td << 4 | Ta
};

inline Bytes sos(std::initializer_list<ScanComponent> components, uint8_t Ss = 0, uint8_t Se = 63,
                 uint8_t AhAl = 0) {
  Bytes p = {static_cast<uint8_t>(components.size())};
  for (const ScanComponent& c : components) p.insert(p.end(), {c.id, c.tables});
  p.insert(p.end(), {Ss, Se, AhAl});
  return segment(0xDA, p);
}

// One 8-bit quantization table whose k-th value in zigzag order is first + k.
inline Bytes dqt(uint8_t number, uint8_t first = 1) {
  Bytes p = {number};
  for (int k = 0; k < 64; ++k) p.push_back(static_cast<uint8_t>(first + k));
  return segment(0xDB, p);
}

inline Bytes jfif(uint8_t major = 1, uint8_t minor = 1) {
  return segment(0xE0, {'J', 'F', 'I', 'F', 0, major, minor, 0, 0, 1, 0, 1, 0, 0});
}

inline Bytes adobe(uint8_t transform) {
  return segment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, transform});
}

// Entropy-coded data of blocks that are all zero under the standard Annex K tables: per
// block the luminance DC code 00 (category 0) and the AC code 1010 (EOB), padded with 1s.
inline Bytes zero_blocks(int block_count) {
  Bytes out;
  uint32_t bits = 0;
  int count = 0;
  for (int b = 0; b < block_count; ++b) {
    bits = (bits << 6) | 0x0A;  // 00 1010
    count += 6;
    while (count >= 8) {
      out.push_back(static_cast<uint8_t>(bits >> (count - 8)));
      count -= 8;
    }
  }
  if (count > 0) out.push_back(static_cast<uint8_t>((bits << (8 - count)) | ((1u << (8 - count)) - 1)));
  return out;
}

// A valid 8x8 grayscale baseline file with one zero block.
inline Bytes tiny_grayscale() {
  return join({soi(), dqt(0), sof(0xC0, 8, 8, {{1, 0x11, 0}}), sos({{1, 0x00}}), zero_blocks(1), eoi()});
}

// --- A decompressor that records its messages -------------------------------------------

struct Message {
  int code;
  int level;
  std::array<int32_t, 8> params;
};

class RecordingErrorManager : public ErrorManager {
 public:
  RecordingErrorManager() {
    init_error_manager(this);
    trace_level = 10;
  }
  void emit_message(CodecCommon&, int level) override {
    std::array<int32_t, 8> params{};
    for (int i = 0; i < 8; ++i) params[i] = message_params.i[i];
    messages.push_back({message_code, level, params});
    if (level < 0) ++num_warnings;
  }
  void output_message(CodecCommon&) override {}

  // Messages with this code, in order.
  std::vector<Message> with_code(int code) const {
    std::vector<Message> out;
    for (const Message& m : messages) {
      if (m.code == code) out.push_back(m);
    }
    return out;
  }
  int warnings_with_code(int code) const {
    int n = 0;
    for (const Message& m : messages) n += m.code == code && m.level < 0;
    return n;
  }

  std::vector<Message> messages;
};

struct DecoderFixture {
  DecoderFixture() {
    d.error_manager = &errors;
    create_decompressor(d);
  }
  explicit DecoderFixture(Bytes file) : DecoderFixture() {
    bytes = std::move(file);
    use_memory_source(d, bytes.data(), bytes.size());
  }
  ~DecoderFixture() {
    if (d.state != GlobalState::destroyed) destroy_codec(d);
  }
  DecoderFixture(const DecoderFixture&) = delete;
  DecoderFixture& operator=(const DecoderFixture&) = delete;

  // The code of the fatal message raised by f, or -1 if none was raised.
  template <class F>
  int fatal_code(F f) {
    return test::fatal_code([&] { f(); });
  }

  RecordingErrorManager errors;
  Decompressor d;
  Bytes bytes;
};

}  // namespace plorvex::test
