#pragma once

// Error reporting by message code: fatal errors, counted corrupt-data warnings and trace
// output, one line each on standard error.

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "codec/common/message_codes.h"

namespace plorvex {

struct CodecCommon;

inline constexpr int message_buffer_size = 200;

// Thrown by error_exit after the message has been printed and the failing codec object
// released; only the tool's main() turns it into an exit status.
class CodecError : public std::runtime_error {
 public:
  CodecError(MessageCode code, const std::string& text) : std::runtime_error(text), code_(code) {}
  MessageCode code() const { return code_; }

 private:
  MessageCode code_;
};

class ErrorManager {
 public:
  virtual ~ErrorManager() = default;

  // Prints the pending message, destroys the codec object and throws CodecError.
  [[noreturn]] virtual void error_exit(CodecCommon& codec);
  // level < 0: a corrupt-data warning (counted); level >= 0: trace output.
  virtual void emit_message(CodecCommon& codec, int level);
  virtual void output_message(CodecCommon& codec);
  // Writes the pending message's text into buffer (message_buffer_size characters).
  virtual void format_message(CodecCommon& codec, char* buffer);
  virtual void reset_error_manager(CodecCommon& codec);

  int32_t message_code = 0;
  struct {
    int32_t i[8];
  } message_params{};
  int32_t trace_level = 0;
  int32_t num_warnings = 0;
  const char* const* message_table = nullptr;
  int32_t last_message = 0;
};

// Installs the standard behaviour and the built-in message table; returns err.
ErrorManager* init_error_manager(ErrorManager* err);

// Reporting helpers used by every codec module: store the code and its integer (or text)
// parameters in the object's manager, then raise, warn or trace.
[[noreturn]] void fatal(CodecCommon& codec, MessageCode code, std::initializer_list<int32_t> params = {});
void warn(CodecCommon& codec, MessageCode code, std::initializer_list<int32_t> params = {});
void trace(CodecCommon& codec, int level, MessageCode code, std::initializer_list<int32_t> params = {});

}  // namespace plorvex
