#pragma once

// A compressor in its start state, built by hand rather than through the whole job, so that
// one part of the encoder is tested alone.

#include <gtest/gtest.h>

#include "codec/common/codec_common.h"
#include "codec/encode/compressor.h"

namespace plorvex {

class BareCompressorTest : public ::testing::Test {
 protected:
  // Also used to start afresh after a fatal error has released the object.
  void SetUp() override {
    destroy_codec(c_);
    c_ = Compressor{};
    init_error_manager(&err_);
    c_.error_manager = &err_;
    init_memory_manager(c_);
    c_.state = GlobalState::encoder_start;
  }
  void TearDown() override { destroy_codec(c_); }

  ErrorManager err_;
  Compressor c_;
};

}  // namespace plorvex
