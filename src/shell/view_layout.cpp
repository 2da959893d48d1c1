// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/view_layout.h"

#include <algorithm>
#include <cmath>

#include "graphics/picture_placement.h"
#include "graphics/sharp_bilinear.h"
#include "shell/magnifier.h"

namespace velm {

QRect CentredPictureRect(QSize client, bool reduced) {
  const PicturePlacement placed = PlacePicture(client.width(), client.height(), reduced);
  return {placed.x, placed.y, placed.width, placed.height};
}

QSize MagnifiedSize(QSize shown, int scale, bool aspect) {
  return {shown.width() * scale, AspectRows(shown.height(), aspect) * scale};
}

int LargestScaleThatFits(QSize shown, bool aspect, QSize area) {
  const QSize one = MagnifiedSize(shown, 1, aspect);
  if (one.isEmpty()) return 1;
  return std::max(1, std::min(area.width() / one.width(), area.height() / one.height()));
}

namespace {

// `layout` with its source and aspect: the target as large as the view allows.
ViewLayout FilledLayout(ViewLayout layout, QSize deviceSize) {
  const QSize one = MagnifiedSize(layout.source.size(), 1, layout.aspect);
  const SharpSize size =
      FitWithin(one.width(), one.height(), deviceSize.width(), deviceSize.height());
  layout.smooth = true;
  layout.scale = SharpBlockScale(one.width(), one.height(), size.width, size.height);
  layout.target =
      QRect(QPoint((deviceSize.width() - size.width) / 2, (deviceSize.height() - size.height) / 2),
            QSize(size.width, size.height));
  return layout;
}

}  // namespace

ViewLayout LayoutFor(const ViewMode& mode, QSize surfaceSize, QSize deviceSize,
                     qreal devicePixelRatio) {
  ViewLayout layout;
  const QRect whole(QPoint(0, 0), surfaceSize);
  layout.source = mode.pictureOnly ? CentredPictureRect(surfaceSize, mode.reduced) & whole : whole;
  layout.aspect = mode.aspect;
  if (mode.fill) return FilledLayout(layout, deviceSize);
  const int ownScale = std::max(1, static_cast<int>(std::floor(devicePixelRatio + 1e-6)));
  if (mode.scale <= 0) {
    layout.scale = LargestScaleThatFits(layout.source.size(), mode.aspect, deviceSize);
    // A picture that cannot grow shows with the whole surface around it, as presented.
    if (mode.pictureOnly && !mode.aspect && layout.scale <= ownScale) {
      layout.source = whole;
      layout.scale = ownScale;
    }
  } else {
    // A small allowance, so that 1.5 x 2 is 3 whatever the rounding of the ratio.
    layout.scale = std::max(1, static_cast<int>(std::floor(mode.scale * devicePixelRatio + 1e-6)));
  }
  const QSize size = MagnifiedSize(layout.source.size(), layout.scale, layout.aspect);
  // Centred; a picture larger than the view is cut equally on both sides.
  layout.target = QRect(
      QPoint((deviceSize.width() - size.width()) / 2, (deviceSize.height() - size.height()) / 2),
      size);
  return layout;
}

}  // namespace velm
