/*
 * Formats a codec message into a fixed buffer, then either throws it as a CodecError once the
 * codec's memory is released, or passes it to the collected list and the callback.
 */
#include "library/collecting_error_manager.h"

#include "codec/common/codec_common.h"

namespace plorvex {

void CollectingErrorManager::error_exit(CodecCommon& codec) {
  char text[message_buffer_size];
  // Formatted first, while the codec still has its memory.
  format_message(codec, text);
  // The same steps as destroy_codec: the failing object's memory is released first.
  if (codec.memory_manager != nullptr) codec.memory_manager->self_destruct(codec);
  codec.memory_manager = nullptr;
  codec.state = GlobalState::destroyed;
  throw CodecError(static_cast<MessageCode>(message_code), text);
}

void CollectingErrorManager::output_message(CodecCommon& codec) {
  char text[message_buffer_size];
  format_message(codec, text);
  const std::string line(text);
  if (messages_ != nullptr && messages_->size() < collected_message_limit) messages_->push_back(line);
  if (on_message_) on_message_(line);
}

}  // namespace plorvex
