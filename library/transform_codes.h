/*
 * Pairs the two enumerations name by name in both directions, so neither side relies on the
 * other's numeric values or order. A transform added to one must be added to both switches, or it
 * silently converts to none.
 */
#pragma once

// The library's Transform and the engine's TransformCode: the same eight transforms.

#include "plorvex/rewrite.h"
#include "transform/transform.h"

namespace plorvex {

// The switch has no default label, so a compiler that checks enum switches can point out an
// enumerator left without a case.
inline TransformCode engine_transform(Transform t) {
  switch (t) {
    case Transform::none:
      return TransformCode::none;
    case Transform::flip_horizontal:
      return TransformCode::flip_horizontal;
    case Transform::flip_vertical:
      return TransformCode::flip_vertical;
    case Transform::transpose:
      return TransformCode::transpose;
    case Transform::transverse:
      return TransformCode::transverse;
    case Transform::rotate_90:
      return TransformCode::rotate_90;
    case Transform::rotate_180:
      return TransformCode::rotate_180;
    case Transform::rotate_270:
      return TransformCode::rotate_270;
  }
  // Reached only by a value outside the listed enumerators, for instance one cast from an integer.
  return TransformCode::none;
}

// The inverse of engine_transform: converting there and back gives the same transform for all
// eight.
inline Transform public_transform(TransformCode t) {
  switch (t) {
    case TransformCode::none:
      return Transform::none;
    case TransformCode::flip_horizontal:
      return Transform::flip_horizontal;
    case TransformCode::flip_vertical:
      return Transform::flip_vertical;
    case TransformCode::transpose:
      return Transform::transpose;
    case TransformCode::transverse:
      return Transform::transverse;
    case TransformCode::rotate_90:
      return Transform::rotate_90;
    case TransformCode::rotate_180:
      return Transform::rotate_180;
    case TransformCode::rotate_270:
      return Transform::rotate_270;
  }
  return Transform::none;
}

}  // namespace plorvex
