// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the window surface shows inside the picture view: which part of it, at which whole-
// number scale, with or without the 4:3 aspect, centred on black. All in device pixels.

#include <QRect>
#include <QSize>
#include <optional>

namespace velm {

// The part of a client area of `client` in which the engine centres its picture (full size,
// or half size with `reduced`), as the presentation computes it.
QRect CentredPictureRect(QSize client, bool reduced);

// What the view shows of its surface.
struct ViewMode {
  // The engine's client area (the surface's size); none: the view's own size.
  std::optional<QSize> client;
  // Only the picture is shown, where the presentation centres it in the client area (half
  // size with `reduced`); otherwise the whole surface.
  bool pictureOnly = false;
  bool reduced = false;
  // Whole-number magnification in the view's own pixels; 0: the largest that fits the view.
  int scale = 1;
  bool aspect = false;
  // Instead of a whole-number scale: as large as the view allows, the proportions kept, drawn
  // sharp bilinear.
  bool fill = false;

  bool operator==(const ViewMode&) const = default;
};

// The size of `shown` magnified by `scale` pixels per pixel, with the aspect's extra rows.
QSize MagnifiedSize(QSize shown, int scale, bool aspect);

// The largest scale at which `shown` fits into `area`; at least 1.
int LargestScaleThatFits(QSize shown, bool aspect, QSize area);

struct ViewLayout {
  QRect source;   // in surface pixels
  int scale = 1;  // device pixels per surface pixel (with `smooth`, the whole-number part)
  bool aspect = false;
  QRect target;         // in the view's device pixels, the magnified source
  bool smooth = false;  // the source stretched to the target's size by sharp bilinear
};

// The layout in a view of `deviceSize` device pixels at `devicePixelRatio`, for a surface of
// `surfaceSize`. A fixed scale is given in logical pixels and becomes the whole number of
// device pixels that it covers (at least 1), so that every block stays crisp.
ViewLayout LayoutFor(const ViewMode& mode, QSize surfaceSize, QSize deviceSize,
                     qreal devicePixelRatio);

}  // namespace velm
