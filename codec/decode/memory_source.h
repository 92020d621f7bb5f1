#pragma once

// The in-memory data source: the caller holds the whole file in one buffer, so running out
// of bytes means the file is truncated, and the source then supplies EOI markers.

#include "codec/decode/source_manager.h"

namespace plorvex {

class MemorySource final : public SourceManager {
 public:
  void start(Decompressor&) override {}
  // The buffer is exhausted: warns and serves the two bytes of an inserted EOI marker.
  bool fill(Decompressor& d) override;
  void skip(Decompressor& d, long count) override;
  // Restart-marker resynchronisation (see marker_reader.cc for the rule's use).
  bool resync(Decompressor& d, int expected) override;
  void finish(Decompressor&) override {}
};

}  // namespace plorvex
