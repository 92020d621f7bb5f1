#pragma once

// The fuzz targets' error manager: messages are still formatted, so their parameters are
// exercised, but never printed.

#include "codec/common/error_manager.h"

namespace plorvex {

class QuietErrorManager : public ErrorManager {
 public:
  void output_message(CodecCommon& codec) override {
    char text[message_buffer_size];
    format_message(codec, text);
  }
};

}  // namespace plorvex
