#pragma once

// The error manager of a rewrite done for a caller: warning and trace lines go to the
// caller's callback and the result, never to standard error, and a fatal error leaves its
// text to the exception alone.

#include <functional>
#include <string>
#include <vector>

#include "codec/common/error_manager.h"

namespace plorvex {

class CollectingErrorManager : public ErrorManager {
 public:
  // A hostile file can raise billions of warnings under detailed tracing: the callback sees
  // every line, the collected list keeps the first collected_message_limit.
  static constexpr size_t collected_message_limit = 10000;

  // messages may be null (nothing collected); on_message may be empty.
  CollectingErrorManager(std::vector<std::string>* messages,
                         std::function<void(const std::string&)> on_message)
      : messages_(messages), on_message_(std::move(on_message)) {}

  // Releases the object and throws CodecError with the message text, printing nothing.
  [[noreturn]] void error_exit(CodecCommon& codec) override;
  void output_message(CodecCommon& codec) override;

 private:
  std::vector<std::string>* messages_;
  std::function<void(const std::string&)> on_message_;
};

}  // namespace plorvex
