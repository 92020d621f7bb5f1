#include "codec/common/codec_common.h"

namespace plorvex {

void check_state(CodecCommon& codec, std::initializer_list<GlobalState> accepted) {
  for (GlobalState state : accepted) {
    if (codec.state == state) return;
  }
  fatal(codec, msg_bad_state, {static_cast<int32_t>(codec.state)});
}

void abort_codec(CodecCommon& codec) {
  if (codec.memory_manager == nullptr) return;
  codec.memory_manager->free_pool(codec, pool_image);
  // Whatever pointed into the image pool was cleared by the pool's release hooks.
  codec.state = codec.is_decoder ? GlobalState::decoder_start : GlobalState::encoder_start;
}

void destroy_codec(CodecCommon& codec) {
  if (codec.memory_manager != nullptr) codec.memory_manager->self_destruct(codec);
  codec.memory_manager = nullptr;
  codec.state = GlobalState::destroyed;
}

}  // namespace plorvex
