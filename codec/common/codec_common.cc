#include "codec/common/codec_common.h"

namespace plorvex {

void check_state(CodecCommon& codec, std::initializer_list<int32_t> accepted) {
  for (int32_t state : accepted) {
    if (codec.state == state) return;
  }
  fatal(codec, msg_bad_state, {codec.state});
}

void abort_codec(CodecCommon& codec) {
  if (codec.memory_manager == nullptr) return;
  codec.memory_manager->free_pool(codec, pool_image);
  // Whatever pointed into the image pool was cleared by the pool's release hooks.
  codec.state = codec.is_decoder ? decoder_start : encoder_start;
}

void destroy_codec(CodecCommon& codec) {
  if (codec.memory_manager != nullptr) codec.memory_manager->self_destruct(codec);
  codec.memory_manager = nullptr;
  codec.state = destroyed;
}

}  // namespace plorvex
