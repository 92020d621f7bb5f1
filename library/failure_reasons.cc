#include "library/failure_reasons.h"

#include <string>

namespace plorvex {

namespace {

// The crop request in the form it is written: WxH+X+Y, with "f" for a size kept exactly
// and "-" for an offset from the far edge; parts not given are left out.
std::string crop_request_text(const TransformInfo& info) {
  std::string text;
  auto size = [&](uint32_t value, CropValueState state) {
    if (state == CropValueState::unset) return;
    text += std::to_string(value);
    if (state == CropValueState::forced) text += 'f';
  };
  auto offset = [&](uint32_t value, CropValueState state) {
    if (state == CropValueState::unset) return;
    text += state == CropValueState::from_far_edge ? '-' : '+';
    text += std::to_string(value);
  };
  size(info.crop_width, info.crop_width_set);
  if (info.crop_height_set != CropValueState::unset) text += 'x';
  size(info.crop_height, info.crop_height_set);
  offset(info.crop_x_offset, info.crop_x_offset_set);
  offset(info.crop_y_offset, info.crop_y_offset_set);
  return text;
}

std::string crop_reason(const TransformInfo& requested, const TransformInfo& planned) {
  std::string reason = crop_request_text(requested);
  reason += " is not inside the ";
  reason += std::to_string(planned.output_width);
  reason += 'x';
  reason += std::to_string(planned.output_height);
  reason += " picture";
  if (requested.transform != TransformCode::none) reason += " (its size after the transform)";
  return reason;
}

// The memory manager's figures: thousands of bytes needed, and the limit in thousands.
std::string memory_reason(const ErrorManager& failing) {
  const int32_t needed = failing.message_params.i[0];
  const int32_t limit = failing.message_params.i[1];
  if (needed <= 0) return {};
  return "the file needs " + std::to_string(needed) + " thousand bytes of memory, the limit is " +
         std::to_string(limit) + " thousand";
}

}  // namespace

std::string with_failure_reason(const CodecError& error, const ErrorManager& failing,
                                const TransformInfo& requested, const TransformInfo& planned) {
  std::string reason;
  if (error.code() == msg_bad_crop_spec) reason = crop_reason(requested, planned);
  if (error.code() == msg_no_backing_store && failing.message_code == msg_no_backing_store)
    reason = memory_reason(failing);
  if (reason.empty()) return error.what();
  return std::string(error.what()) + ": " + reason;
}

}  // namespace plorvex
