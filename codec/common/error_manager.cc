/*
 * Turns a message code and up to eight integers, stored in the manager by the reporting helpers,
 * into one line of text on standard error. A fatal report goes through error_exit and ends in an
 * exception, while warnings and traces share emit_message, where the sign of the level tells them
 * apart. The manager holds one pending message, so each report overwrites the code of the last.
 */
#include "codec/common/error_manager.h"

#include <cstdint>
#include <cstdio>

#include "codec/common/codec_common.h"

namespace plorvex {

void ErrorManager::error_exit(CodecCommon& codec) {
  output_message(codec);
  // Text and code are copied to the stack before the codec's memory is released, so the exception
  // needs nothing from the codec.
  char text[message_buffer_size];
  format_message(codec, text);
  const auto code = static_cast<MessageCode>(message_code);
  // The same steps as destroy_codec: the failing object's memory is released first.
  if (codec.memory_manager != nullptr) codec.memory_manager->self_destruct(codec);
  codec.memory_manager = nullptr;
  codec.state = GlobalState::destroyed;
  throw CodecError(code, text);
}

void ErrorManager::emit_message(CodecCommon& codec, int level) {
  if (level < 0) {
    // Only the first warning is shown unless tracing is detailed, but all are counted.
    if (num_warnings == 0 || trace_level >= 3) output_message(codec);
    if (num_warnings < INT32_MAX) ++num_warnings;  // a hostile file can raise billions
  } else if (trace_level >= level) {
    output_message(codec);
  }
}

void ErrorManager::output_message(CodecCommon& codec) {
  char buffer[message_buffer_size];
  format_message(codec, buffer);
  std::fprintf(stderr, "%s\n", buffer);
}

void ErrorManager::format_message(CodecCommon&, char* buffer) {
  const int32_t code = message_code;
  const char* text = nullptr;
  if (code > 0 && code <= last_message) text = message_table[code];
  if (text == nullptr || *text == '\0') {
    // Code 0, a code past last_message or an empty entry falls back to entry 0, with the code
    // replacing the first parameter.
    message_params.i[0] = code;
    text = message_table[0];
  }

  const auto& p = message_params.i;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // All eight values are passed whatever the text uses, since printf ignores surplus arguments;
  // longer text is cut to 199 characters plus the terminator.
  std::snprintf(buffer, message_buffer_size, text, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7]);
#pragma GCC diagnostic pop
}

void ErrorManager::reset_error_manager(CodecCommon&) {
  num_warnings = 0;
  message_code = 0;
}

ErrorManager* init_error_manager(ErrorManager* err) {
  err->trace_level = 0;
  err->num_warnings = 0;
  err->message_code = 0;
  err->message_table = plorvex::message_table;
  err->last_message = last_message_code;
  return err;
}

namespace {

void set_params(ErrorManager& err, MessageCode code, std::initializer_list<int32_t> params) {
  err.message_code = code;
  int i = 0;
  for (int32_t value : params) {
    // Values past the eighth are dropped, and slots not supplied keep their earlier contents.
    if (i < 8) err.message_params.i[i++] = value;
  }
}

}  // namespace

void fatal(CodecCommon& codec, MessageCode code, std::initializer_list<int32_t> params) {
  set_params(*codec.error_manager, code, params);
  codec.error_manager->error_exit(codec);
  throw CodecError(code, "");  // a replacement error_exit must not return
}

void warn(CodecCommon& codec, MessageCode code, std::initializer_list<int32_t> params) {
  set_params(*codec.error_manager, code, params);
  codec.error_manager->emit_message(codec, -1);
}

void trace(CodecCommon& codec, int level, MessageCode code, std::initializer_list<int32_t> params) {
  set_params(*codec.error_manager, code, params);
  codec.error_manager->emit_message(codec, level);
}

}  // namespace plorvex
