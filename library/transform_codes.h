#pragma once

// The library's Transform and the engine's TransformCode: the same eight transforms.

#include "plorvex/rewrite.h"
#include "transform/transform.h"

namespace plorvex {

inline TransformCode engine_transform(Transform t) {
  switch (t) {
    case Transform::none:
      return none;
    case Transform::flip_horizontal:
      return flip_horizontal;
    case Transform::flip_vertical:
      return flip_vertical;
    case Transform::transpose:
      return transpose;
    case Transform::transverse:
      return transverse;
    case Transform::rotate_90:
      return rotate_90;
    case Transform::rotate_180:
      return rotate_180;
    case Transform::rotate_270:
      return rotate_270;
  }
  return none;
}

inline Transform public_transform(TransformCode t) {
  switch (t) {
    case none:
      return Transform::none;
    case flip_horizontal:
      return Transform::flip_horizontal;
    case flip_vertical:
      return Transform::flip_vertical;
    case transpose:
      return Transform::transpose;
    case transverse:
      return Transform::transverse;
    case rotate_90:
      return Transform::rotate_90;
    case rotate_180:
      return Transform::rotate_180;
    case rotate_270:
      return Transform::rotate_270;
  }
  return Transform::none;
}

}  // namespace plorvex
