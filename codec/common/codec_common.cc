#include "codec/common/codec_common.h"

#include "codec/decode/decompressor.h"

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
  if (codec.is_decoder) {
    codec.state = decoder_start;
    // The kept markers lived in the image pool.
    static_cast<Decompressor&>(codec).saved_markers = nullptr;
  } else {
    codec.state = encoder_start;
  }
}

void destroy_codec(CodecCommon& codec) {
  if (codec.memory_manager != nullptr) codec.memory_manager->self_destruct(codec);
  codec.memory_manager = nullptr;
  codec.state = destroyed;
}

}  // namespace plorvex
