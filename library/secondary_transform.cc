#include "library/secondary_transform.h"

namespace plorvex {

namespace {

struct Region {
  uint64_t x, y, width, height;  // in the transformed frame
  uint64_t full_width, full_height;
};

Region result_region(const TransformInfo& planned, uint32_t width, uint32_t height) {
  const bool transposes = transform_traits(planned.transform).transposes;
  return {uint64_t{planned.x_crop_imcus} * static_cast<uint32_t>(planned.imcu_width),
          uint64_t{planned.y_crop_imcus} * static_cast<uint32_t>(planned.imcu_height),
          planned.output_width,
          planned.output_height,
          transposes ? height : width,
          transposes ? width : height};
}

// value * to / from when that is whole.
std::optional<uint32_t> scaled(uint64_t value, uint64_t to, uint64_t from) {
  if (from == 0 || (value * to) % from != 0) return std::nullopt;
  return static_cast<uint32_t>(value * to / from);
}

// A partial iMCU at the far edge of a mirrored direction, kept in the result: it stays
// unmirrored.
bool partial_at_far_edge(uint64_t crop_imcus, uint64_t size, uint64_t imcu, uint64_t full) {
  return size % imcu != 0 && crop_imcus + size / imcu == full / imcu;
}

}  // namespace

bool changes_geometry(const TransformInfo& planned) { return planned.transform != none || planned.crop; }

std::optional<TransformInfo> secondary_request(const PrimaryGeometry& primary, uint32_t width,
                                               uint32_t height) {
  const TransformInfo& p = primary.planned;
  TransformInfo s;
  s.transform = p.transform;
  s.trim = p.trim;
  s.perfect = p.perfect;
  if (!p.crop) return s;
  const Region from = result_region(p, primary.width, primary.height);
  const Region to = result_region(s, width, height);
  const auto x = scaled(from.x, to.full_width, from.full_width);
  const auto y = scaled(from.y, to.full_height, from.full_height);
  const auto w = scaled(from.width, to.full_width, from.full_width);
  const auto h = scaled(from.height, to.full_height, from.full_height);
  if (!x || !y || !w || !h || *w == 0 || *h == 0) return std::nullopt;
  s.crop = true;
  s.crop_x_offset = *x;
  s.crop_y_offset = *y;
  s.crop_width = *w;
  s.crop_height = *h;
  s.crop_x_offset_set = s.crop_y_offset_set = set;
  s.crop_width_set = s.crop_height_set = forced;
  return s;
}

bool follows_primary(const PrimaryGeometry& primary, const TransformInfo& planned, uint32_t width,
                     uint32_t height) {
  const Region p = result_region(primary.planned, primary.width, primary.height);
  const Region s = result_region(planned, width, height);
  const bool same_region = s.x * p.full_width == p.x * s.full_width &&
                           s.y * p.full_height == p.y * s.full_height &&
                           s.width * p.full_width == p.width * s.full_width &&
                           s.height * p.full_height == p.height * s.full_height;
  const TransformTraits traits = transform_traits(planned.transform);
  const auto imcu_width = static_cast<uint64_t>(planned.imcu_width);
  const auto imcu_height = static_cast<uint64_t>(planned.imcu_height);
  const bool unturned_edge = (traits.mirrors_across &&
                              partial_at_far_edge(planned.x_crop_imcus, s.width, imcu_width, s.full_width)) ||
                             (traits.mirrors_down && partial_at_far_edge(planned.y_crop_imcus, s.height,
                                                                         imcu_height, s.full_height));
  return same_region && !unturned_edge;
}

}  // namespace plorvex
