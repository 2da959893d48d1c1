// SPDX-License-Identifier: GPL-3.0-or-later
// The presentation: the shown rectangle of the display page, centred in the client area,
// at full or half size, in 400- or 200-line mode, copied into the window surface.

#include <algorithm>

#include "engine/commands.h"
#include "graphics/picture_placement.h"

namespace velm {

namespace {

// maskRect cut to the page's 640 x 410 pixels, so that no value of it can address memory
// outside the page or overflow the geometry below. Empty when nothing of it is left.
Rect ShownRect(const CScenarioEngine& e) {
  Rect r{e.state().maskRect[0], e.state().maskRect[1], e.state().maskRect[2],
         e.state().maskRect[3]};
  r.left = std::clamp(r.left, 0, kPageWidth);
  r.right = std::clamp(r.right, 0, kPageWidth);
  r.top = std::clamp(r.top, 0, kPageRows);
  r.bottom = std::clamp(r.bottom, 0, kPageRows);
  return r;
}

}  // namespace

void PresentToDC(CScenarioEngine& engine, Surface& surface) {
  if (Fields(engine).idle != 0 || Fields(engine).displayOn == 0) return;
  const Page* page = engine.PageAt(Fields(engine).displayPage);
  if (page == nullptr) return;

  const ClientSize client = engine.window().GetClientSize();
  const bool half = (Fields(engine).reduced & 1) != 0;
  const PicturePlacement placed = PlacePicture(client.width, client.height, half);
  const int32_t ox = placed.x;
  const int32_t oy = placed.y;

  const Rect r = ShownRect(engine);
  const int32_t w = r.right - r.left;
  const int32_t h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return;

  // The page's colour table holds the loaded colour set, so the blit shows its colours.
  switch (Fields(engine).blitMode) {
    case 0:
      if (half) {
        BlitPage(*page, r.left, r.top, w, h, surface, r.left / 2 + ox, r.top / 2 + oy, w / 2,
                 h / 2);
      } else {
        BlitPage(*page, r.left, r.top, w, h, surface, r.left + ox, r.top + oy, w, h);
      }
      break;
    case 1:  // the upper half of the rectangle's rows at double height
      if (half) {
        BlitPage(*page, r.left, r.top, w, h / 2, surface, r.left / 2 + ox, r.top / 2 + oy, w / 2,
                 h / 2);
      } else {
        BlitPage(*page, r.left, r.top, w, h / 2, surface, r.left + ox, r.top + oy, w, h);
      }
      break;
    default:  // no copy
      break;
  }
}

void Present(CScenarioEngine& engine) {
  if (engine.window().PixelsSeen()) PresentToDC(engine, engine.window().surface());
  // A presentation costs about as much as a page copy: it counts against the step's budget.
  Fields(engine).scanned += static_cast<uint32_t>(kPictureBytes);
  engine.window().SurfaceChanged();
}

}  // namespace velm
