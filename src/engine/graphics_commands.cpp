// SPDX-License-Identifier: GPL-3.0-or-later
// The graphics commands: drawing, pages, palettes, scrolling, line mode, mask and move.
// Numbers that name no image, palette or page leave the tables and pages alone.

#include <algorithm>
#include <cstdint>

#include "engine/commands.h"
#include "graphics/page_ops.h"

namespace velm {

namespace {

// The wrap of "roll" for each mode, in 16-byte units; other modes keep the value.
constexpr int32_t kRollWrap[] = {16000, 16384, 16320};
constexpr int32_t kRingUnits = 16384;

int32_t ReadAfterSeparator(CScenarioEngine& e) {
  MovePast(e, 1);  // one byte, unread, whatever it is
  return e.ReadValue();
}

// 32-bit products and sums that wrap instead of overflowing.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

const CImage* ImageAt(const CScenarioEngine& e, int32_t n) {
  if (n < 0 || n >= e.state().imageCount || n >= kMaxImages) return nullptr;
  return e.state().images[static_cast<std::size_t>(n)].get();
}

const CColorSet* ColorSetAt(const CScenarioEngine& e, int32_t n) {
  if (n < 0 || n >= e.state().paletteCount || n >= kMaxPalettes) return nullptr;
  return e.state().palettes[static_cast<std::size_t>(n)].get();
}

bool IsPageNumber(int32_t n) { return n == 0 || n == 1; }

Flow CopyPageOnto(CScenarioEngine& e, int32_t from, int32_t to) {
  Page* source = e.PageAt(from);
  Page* destination = e.PageAt(to);
  if (source != nullptr && destination != nullptr) CopyPage(source->bits(), destination->bits());
  ChargeScan(e, kRingBytes);
  return Flow::Position;
}

// The rectangle is kept as read; the presentation clips it to the page.
Flow SetMask(CScenarioEngine& e) {
  const int32_t left = e.ReadValue();
  const int32_t top = ReadAfterSeparator(e);
  const int32_t right = ReadAfterSeparator(e);
  const int32_t bottom = ReadAfterSeparator(e);
  Fields(e).maskRect = {left, top, right, bottom};
  return Flow::Position;
}

}  // namespace

Flow DrawImage(CScenarioEngine& e) {
  MovePast(e, 1);
  const int32_t n = e.ReadValue();
  int32_t x = 0;
  int32_t y = 0;
  if (e.Peek() == ',') {
    x = ReadAfterSeparator(e);
    if (e.Peek() == ',') y = ReadAfterSeparator(e);
  }
  const CImage* image = ImageAt(e, n);
  Page* page = e.PageAt(Fields(e).writePage);
  if (image != nullptr && page != nullptr) {
    const int64_t offset =
        int64_t{y} * kPageWidth + int64_t{x} * 8 - int64_t{Fields(e).scroll} * 16;
    image->Draw(Wrap(offset), page->bits());
    ChargeScan(e, static_cast<uint32_t>(std::min<std::size_t>(image->memory.size(), kPageBytes)));
  }
  if (Fields(e).writePage == Fields(e).displayPage && Fields(e).idle == 0) Present(e);
  return Flow::Position;
}

Flow GraphicsOn(CScenarioEngine& e) {
  Fields(e).displayOn = 1;
  Present(e);
  return Flow::Position;
}

Flow GraphicsOff(CScenarioEngine& e) {
  Fields(e).displayOn = 0;
  e.window().Invalidate(true);
  e.window().UpdateNow();
  return Flow::Position;
}

// A page number other than 0 or 1 leaves the page as it was.
Flow SetWritePage(CScenarioEngine& e) {
  const int32_t n = e.ReadValue();
  if (IsPageNumber(n)) Fields(e).writePage = static_cast<int16_t>(n);
  return Flow::Position;
}

Flow SetDisplayPage(CScenarioEngine& e) {
  const int32_t n = e.ReadValue();
  if (IsPageNumber(n)) Fields(e).displayPage = static_cast<int16_t>(n);
  if (Fields(e).idle == 0) Present(e);
  return Flow::Position;
}

// A palette number that names no colour set keeps `currentPalette` and both colour
// tables; the command still presents and ends the idle state.
Flow SelectPalette(CScenarioEngine& e) {
  int32_t n = Fields(e).currentPalette;
  if (e.Peek() == '_') {
    MovePast(e, 1);
  } else {
    n = e.ReadValue();
  }
  if (const CColorSet* colorSet = ColorSetAt(e, n)) {
    Fields(e).currentPalette = static_cast<int16_t>(n);
    for (int32_t i = 0; i < 2; ++i) {
      if (Page* page = e.PageAt(i)) LoadColorTable(*colorSet, *page);
    }
  }
  Present(e);
  Fields(e).idle = 0;
  return Flow::Position;
}

Flow ClearWritePage(CScenarioEngine& e) {
  if (Page* page = e.PageAt(Fields(e).writePage)) ClearPage(page->bits());
  ChargeScan(e, kRingBytes);
  return Flow::Position;
}

Flow CopyPage0To1(CScenarioEngine& e) { return CopyPageOnto(e, 0, 1); }
Flow CopyPage1To0(CScenarioEngine& e) { return CopyPageOnto(e, 1, 0); }

Flow Roll(CScenarioEngine& e) {
  if (e.Peek() == ',') MovePast(e, 1);
  const int32_t old = Fields(e).scroll;
  int32_t scroll = e.ReadValue();
  int32_t mode = 0;
  if (e.Peek() == ',') mode = ReadAfterSeparator(e);
  if (mode >= 0 && mode < static_cast<int32_t>(std::size(kRollWrap))) {
    scroll %= kRollWrap[mode];
  }
  Fields(e).scroll = scroll;
  // A whole turn of the ring changes nothing, so the difference is taken modulo a turn.
  const auto amount = static_cast<int32_t>((int64_t{scroll} - old) % kRingUnits);
  for (int32_t i = 0; i < 2; ++i) {
    if (Page* page = e.PageAt(i)) RotatePage(amount, page->bits());
  }
  if (amount != 0) ChargeScan(e, 2 * kRingBytes);
  return Flow::Position;
}

// Presents whatever the value was; the tests go on with the next row.
Flow SetLineMode(CScenarioEngine& e) {
  const int32_t v = e.ReadValue();
  if (v == 2 || v == 200) {
    Fields(e).blitMode = 1;
  } else if (v == 4 || v == 400) {
    Fields(e).blitMode = 0;
  } else {
    e.host().MessageBeep();
  }
  Present(e);
  return Flow::NextTest;
}

// CopyPageRect copies only what lies inside the page.
Flow MoveRect(CScenarioEngine& e) {
  const int32_t x1 = e.ReadValue();
  const int32_t y1 = ReadAfterSeparator(e);
  const int32_t x2 = ReadAfterSeparator(e);
  const int32_t y2 = ReadAfterSeparator(e);
  const int32_t x3 = ReadAfterSeparator(e);
  const int32_t y3 = ReadAfterSeparator(e);
  if (Page* page = e.PageAt(Fields(e).writePage)) {
    const Rect source{Wrap(int64_t{x1} * 8), y1, Wrap(int64_t{x2} * 8 + 7), y2};
    CopyPageRect(Point{Wrap(int64_t{x3} * 8), y3}, source, page->bits());
    ChargeScan(e, kPageBytes);
  }
  if (Fields(e).writePage == Fields(e).displayPage) Present(e);
  return Flow::Position;
}

// "mask" goes on with the "ove" test of its row.
Flow MaskThenMove(CScenarioEngine& e) {
  SetMask(e);
  if (!LookingAt(e, "ove")) return Flow::Position;
  MovePast(e, 3);
  return MoveRect(e);
}

}  // namespace velm
