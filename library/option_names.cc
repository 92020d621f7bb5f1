/*
 * Two constant tables give each enumerator its spelling. They are static, so the spans stay valid
 * for the whole run, and their order is the order in which value_named searches them and
 * quoted_names lists them in a message.
 */
#include "library/option_names.h"

namespace plorvex {

std::span<const NamedValue<MarkerCopy>> marker_copy_names() {
  static constexpr NamedValue<MarkerCopy> names[] = {
      {"none", MarkerCopy::none},
      {"comments", MarkerCopy::comments},
      {"all", MarkerCopy::all},
  };
  return names;
}

std::span<const NamedValue<Transform>> transform_names() {
  static constexpr NamedValue<Transform> names[] = {
      {"none", Transform::none},
      {"flip_horizontal", Transform::flip_horizontal},
      {"flip_vertical", Transform::flip_vertical},
      {"transpose", Transform::transpose},
      {"transverse", Transform::transverse},
      {"rotate_90", Transform::rotate_90},
      {"rotate_180", Transform::rotate_180},
      {"rotate_270", Transform::rotate_270},
  };
  return names;
}

}  // namespace plorvex
