#pragma once

// Running a codec call that is expected to stop with a message.

#include "codec/common/error_manager.h"

namespace plorvex::test {

// The code of the message the call stopped with, or -1 when it returned normally.
template <class F>
int fatal_code(F&& call) {
  try {
    call();
  } catch (const CodecError& e) {
    return e.code();
  }
  return -1;
}

}  // namespace plorvex::test
