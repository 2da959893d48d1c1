// SPDX-License-Identifier: GPL-3.0-or-later
// The presentation: where the shown rectangle of the display page lands in the window
// surface, at full and half size, in 400- and 200-line mode, and when nothing is copied.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/script_harness.h"

namespace velm::test {
namespace {

constexpr uint32_t kUntouched = 0xFF00FF;  // no page colour below is this

constexpr uint8_t PatternByte(int32_t x, int32_t y) { return static_cast<uint8_t>(x + 3 * y); }

// Both pages carry a pattern through a colour table in which every byte has its own colour.
struct PresentHarness : ScriptHarness {
  PresentHarness(int32_t width, int32_t height, int16_t reduce) {
    window.Resize(width, height);
    fields().reduced = reduce;
    fields().idle = 0;
    for (int page = 0; page < 2; ++page) {
      Page& p = *fields().pageBitmap[static_cast<std::size_t>(page)];
      for (int i = 0; i < 256; ++i) {
        p.colorTable[static_cast<std::size_t>(i)] =
            RGBQuad{static_cast<uint8_t>(7 + page), static_cast<uint8_t>(255 - i),
                    static_cast<uint8_t>(i), 0};
      }
      uint8_t* bytes = PageBytes(page);
      for (int32_t y = 0; y < kPageRows; ++y) {
        for (int32_t x = 0; x < kPageWidth; ++x) bytes[y * kPageWidth + x] = PatternByte(x, y);
      }
    }
    window.surface().Fill(kUntouched);
  }
  uint32_t PageColour(int page, int32_t x, int32_t y) {
    const Page& p = *engine->state().pageBitmap[static_cast<std::size_t>(page)];
    return ToRgb(p.colorTable[PatternByte(x, y)]);
  }
};

struct Box {
  int32_t x, y, w, h;
};

struct GeometryCase {
  const char* name;
  int32_t clientWidth, clientHeight;
  int16_t reduced;
  int32_t blitMode;
  std::array<int32_t, 4> mask;
  Box destination;  // in the surface; w 0 for no copy
  Box source;       // in the page
};

class Geometry : public testing::TestWithParam<GeometryCase> {};

// Every surface pixel inside the destination shows a page pixel near the one that nearest-
// pixel scaling maps it to (within one source step), and every pixel outside is untouched.
TEST_P(Geometry, CopiesTheShownRectangle) {
  const GeometryCase& c = GetParam();
  PresentHarness h(c.clientWidth, c.clientHeight, c.reduced);
  h.fields().blitMode = c.blitMode;
  h.fields().maskRect = c.mask;
  PresentToDC(*h.engine, h.window.surface());

  const Surface& s = h.window.surface();
  const Box& d = c.destination;
  const Box& src = c.source;
  int wrong = 0;
  for (int32_t y = 0; y < s.height(); ++y) {
    for (int32_t x = 0; x < s.width(); ++x) {
      const bool inside = d.w > 0 && x >= d.x && x < d.x + d.w && y >= d.y && y < d.y + d.h;
      const uint32_t pixel = s.At(x, y);
      if (!inside) {
        wrong += pixel != kUntouched;
        continue;
      }
      const int32_t u0 = src.x + (x - d.x) * src.w / d.w;
      const int32_t v0 = src.y + (y - d.y) * src.h / d.h;
      const int32_t du = (src.w + d.w - 1) / d.w;
      const int32_t dv = (src.h + d.h - 1) / d.h;
      bool found = false;
      for (int32_t v = v0; v <= v0 + dv && !found; ++v) {
        for (int32_t u = u0; u <= u0 + du && !found; ++u) found = pixel == h.PageColour(0, u, v);
      }
      wrong += !found;
    }
  }
  EXPECT_EQ(wrong, 0);
}

const GeometryCase kGeometryCases[] = {
    {"FullSizeWholePage", 640, 400, 0, 0, {0, 0, 640, 400}, {0, 0, 640, 400}, {0, 0, 640, 400}},
    {"HalfSizeWholePage", 320, 200, 1, 0, {0, 0, 640, 400}, {0, 0, 320, 200}, {0, 0, 640, 400}},
    {"FullScreenFullSize", 800, 600, 0, 0, {0, 0, 640, 400}, {80, 100, 640, 400}, {0, 0, 640, 400}},
    {"FullScreenHalfSize",
     800,
     600,
     1,
     0,
     {0, 0, 640, 400},
     {240, 200, 320, 200},
     {0, 0, 640, 400}},
    {"MaskAtHalfSize", 320, 200, 1, 0, {101, 51, 301, 151}, {50, 25, 100, 50}, {101, 51, 200, 100}},
    {"MaskAtFullSize", 640, 400, 0, 0, {0, 0, 320, 200}, {0, 0, 320, 200}, {0, 0, 320, 200}},
    {"TwoHundredLinesMask",
     640,
     400,
     0,
     1,
     {0, 100, 640, 300},
     {0, 100, 640, 200},
     {0, 100, 640, 100}},
    {"TwoHundredLinesWholePage",
     640,
     400,
     0,
     1,
     {0, 0, 640, 400},
     {0, 0, 640, 400},
     {0, 0, 640, 200}},
    {"TwoHundredLinesHalfSize",
     320,
     200,
     1,
     1,
     {0, 0, 640, 400},
     {0, 0, 320, 200},
     {0, 0, 640, 200}},
    // A client area narrower than the picture cuts it on both sides.
    {"NarrowClient", 600, 400, 0, 0, {0, 0, 640, 400}, {0, 0, 600, 400}, {20, 0, 600, 400}},
    {"OddOffsetsTruncate", 641, 401, 0, 0, {0, 0, 640, 400}, {0, 0, 640, 400}, {0, 0, 640, 400}},
    // A rectangle reaching out of the page is cut to its 640 x 410 pixels.
    {"MaskOutsideThePage",
     640,
     420,
     0,
     0,
     {-50, -50, 700, 500},
     {0, 10, 640, 410},
     {0, 0, 640, 410}},
    {"InvertedMask", 640, 400, 0, 0, {300, 0, 100, 400}, {0, 0, 0, 0}, {}},
    {"EmptyMask", 640, 400, 0, 0, {10, 10, 10, 200}, {0, 0, 0, 0}, {}},
    {"BlitModeTwoCopiesNothing", 640, 400, 0, 2, {0, 0, 640, 400}, {0, 0, 0, 0}, {}},
    {"ReducedUsesBitZeroOnly",
     640,
     400,
     2,
     0,
     {0, 0, 640, 400},
     {0, 0, 640, 400},
     {0, 0, 640, 400}},
};
INSTANTIATE_TEST_SUITE_P(Presentation, Geometry, testing::ValuesIn(kGeometryCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Presentation, NothingWhileIdleOffOrWithoutAPage) {
  struct Case {
    const char* name;
    void (*set)(CScenarioEngine&);
  };
  const Case cases[] = {
      {"idle", [](CScenarioEngine& e) { TestFields(e).idle = 1; }},
      {"displayOff", [](CScenarioEngine& e) { TestFields(e).displayOn = 0; }},
      {"missingPage",
       [](CScenarioEngine& e) {
         TestFields(e).displayPage = 1;
         TestFields(e).pageBitmap[1].reset();
       }},
      {"pageNumberTwo", [](CScenarioEngine& e) { TestFields(e).displayPage = 2; }},
      {"pageNumberNegative", [](CScenarioEngine& e) { TestFields(e).displayPage = -1; }},
  };
  for (const Case& c : cases) {
    PresentHarness h(640, 400, 0);
    c.set(*h.engine);
    Present(*h.engine);
    const auto& pixels = h.window.surface().pixels();
    EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) {
      return p == kUntouched;
    })) << c.name;
    EXPECT_EQ(h.window.presents, 1) << c.name;  // Present still tells the window
  }
}

TEST(Presentation, ShowsTheDisplayPageThroughItsColourTable) {
  PresentHarness h(640, 400, 0);
  h.fields().displayPage = 1;
  Present(*h.engine);
  EXPECT_EQ(h.window.surface().At(5, 7), h.PageColour(1, 5, 7));
  EXPECT_NE(h.PageColour(1, 5, 7), h.PageColour(0, 5, 7));
  EXPECT_EQ(h.window.presents, 1);
}

TEST(Presentation, AfterResetBeforeTheFirstPaletteNothingIsDrawn) {
  PresentHarness h(640, 400, 0);
  h.Load("d0 gon pd0");
  h.AddImage();
  EXPECT_EQ(h.RunToEnd(), 1);
  const auto& pixels = h.window.surface().pixels();
  EXPECT_TRUE(
      std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p == kUntouched; }));
}

}  // namespace
}  // namespace velm::test
