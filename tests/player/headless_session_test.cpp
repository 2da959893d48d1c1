// SPDX-License-Identifier: GPL-3.0-or-later
// The headless session without a picture to draw: everything but the window's pixels stays.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "player/headless_session.h"
#include "player/state_record.h"

namespace velm {
namespace {

struct Outcome {
  std::string state;  // the --state record
  int presents = 0;
  int paints = 0;
  int invalidations = 0;
  int colouredCalls = 0;  // calls after which the window showed something not black
};

// Counts the calls whose picture holds a colour, looking at every 97th pixel.
class ColourWatch : public RenderObserver {
 public:
  void AfterCall(uint32_t, const Surface& surface, bool touched) override {
    if (!touched) return;
    const auto& pixels = surface.pixels();
    for (std::size_t i = 0; i < pixels.size(); i += 97) {
      if (pixels[i] != 0) {
        ++coloured;
        return;
      }
    }
  }
  int coloured = 0;
};

Outcome Play(SessionOptions options, bool drawPicture) {
  options.drawPicture = drawPicture;
  HeadlessSession session(options);
  EXPECT_EQ(session.Load(VELM_DEMO_FILE), 1);
  ColourWatch watch;
  const RenderResult result = session.Run(&watch);
  return {EngineState(session, result).dump(), session.window().presents, session.window().paints,
          session.window().invalidations, watch.coloured};
}

// The demo shows colour sets, page flips, a roll, 200-line mode, a mask and goff/gon (an
// erasing repaint), in the window, reduced and full screen.
TEST(HeadlessSessionTest, NotDrawingThePictureChangesNothingElse) {
  struct Case {
    const char* name;
    bool fullscreen;
    bool reduce;
    ClientSize screen;
  } const cases[] = {
      {"window", false, false, {640, 400}},
      {"reduced", false, true, {640, 400}},
      {"full screen", true, false, {640, 400}},
      {"full screen, larger screen", true, false, {800, 600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionOptions options;
    options.fullscreen = c.fullscreen;
    options.reduce = c.reduce;
    options.screen = c.screen;
    options.limitMs = 60'000;
    const Outcome drawn = Play(options, true);
    const Outcome undrawn = Play(options, false);
    EXPECT_EQ(undrawn.state, drawn.state);
    EXPECT_EQ(undrawn.presents, drawn.presents);
    EXPECT_EQ(undrawn.paints, drawn.paints);
    EXPECT_EQ(undrawn.invalidations, drawn.invalidations);
    EXPECT_GT(drawn.presents, 100);
    // The picture was drawn in the one and left black in the other.
    EXPECT_GT(drawn.colouredCalls, 100);
    EXPECT_EQ(undrawn.colouredCalls, 0);
  }
}

}  // namespace
}  // namespace velm
