// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Clipping of a span that is read in one space and written in another.

#include <algorithm>
#include <cstdint>

namespace velm {

// A span of `length` cells starts at a in a space of `extentA` cells and at b in one of
// `extentB`; both move together. Cuts it to the part inside both spaces. Returns false when
// nothing is left.
inline bool ClipTogether(int64_t& a, int64_t extentA, int64_t& b, int64_t extentB,
                         int64_t& length) {
  const int64_t cut = std::max({int64_t{0}, -a, -b});
  a += cut;
  b += cut;
  length = std::min({length - cut, extentA - a, extentB - b});
  return length > 0;
}

}  // namespace velm
