// SPDX-License-Identifier: GPL-3.0-or-later
// The extra row of this build is dispatched, checked, traced and listed like every other.

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "authoring/script_check.h"
#include "engine/commands.h"
#include "support/engine_harness.h"
#include "tools/script_tracer.h"

namespace velm {

Flow Zap(CScenarioEngine& e) {
  *e.VarRef(0) = static_cast<int16_t>(e.ReadValue());
  return Flow::Position;
}

namespace {

constexpr std::string_view kHeader = "VELM 0 0 60 0\r\n.\r\n";

struct ZapHarness : test::EngineHarness {
  explicit ZapHarness(std::string_view body) {
    const std::string text = std::string(kHeader) + std::string(body);
    engine->SetScript({reinterpret_cast<const uint8_t*>(text.data()), text.size()},
                      static_cast<uint32_t>(kHeader.size()), 6000);
    engine->Reset();
  }
};

TEST(ExtraCommand, IsDispatchedInItsPlace) {
  ZapHarness h("zap7 =@1,2 \\");
  EXPECT_EQ(h.engine->Step(), 0);
  EXPECT_EQ(h.engine->state().vars[0], 7);
  EXPECT_EQ(h.engine->state().vars[1], 2);
}

TEST(ExtraCommand, IsCheckedByItsRow) {
  ZapHarness h("zap0 zap9 \\");
  std::string messages;
  for (const Finding& finding : CheckScript(*h.engine)) messages += finding.message + "\n";
  // No image in the file: both numbers are outside the table, and neither is skipped text.
  EXPECT_NE(messages.find("image 0 is outside the table (the file has 0)"), std::string::npos)
      << messages;
  EXPECT_NE(messages.find("image 9 is outside the table (the file has 0)"), std::string::npos)
      << messages;
  EXPECT_EQ(messages.find("is no command"), std::string::npos) << messages;
}

TEST(ExtraCommand, IsTracedWithWhatItChanged) {
  ZapHarness h("zap5 \\");
  std::string trace;
  ScriptTracer tracer(h.host, [&trace](std::string_view line) { trace += line; });
  h.engine->SetCommandObserver(&tracer);
  h.engine->Step();
  tracer.Flush();
  EXPECT_NE(trace.find(" zap5 | @0 0 -> 5\n"), std::string::npos) << trace;
}

TEST(ExtraCommand, IsListedWithTheOtherCommands) {
  const std::vector<std::string> listed = ListedCommands(kCommands);
  ASSERT_FALSE(listed.empty());
  EXPECT_NE(std::find(listed.begin(), listed.end(), "zap"), listed.end());
  // Before the end mark, which stays the last command test before the skips.
  EXPECT_EQ(listed.back(), "zap");
}

}  // namespace
}  // namespace velm
