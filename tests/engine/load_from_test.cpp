// SPDX-License-Identifier: GPL-3.0-or-later
// Loading from a source that the caller gives: the same as from a file or from memory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/byte_source.h"
#include "support/engine_harness.h"
#include "support/qrx_builder.h"

namespace velm {
namespace {

using Message = VirtualHost::Message;

// A front end's own source: bytes in memory that say when they were let go.
class TrackedSource : public ByteSource {
 public:
  TrackedSource(std::vector<uint8_t> bytes, bool& released)
      : memory_(std::move(bytes)), released_(released) {}
  ~TrackedSource() override { released_ = true; }
  std::size_t Read(std::span<uint8_t> out) override { return memory_.Read(out); }
  uint64_t Skip(uint64_t n) override { return memory_.Skip(n); }
  uint64_t Remaining() const override { return memory_.Remaining(); }

 private:
  MemorySource memory_;
  bool& released_;
};

std::vector<uint8_t> Scenario() {
  return test::QrxBuilder(test::ComposeScript(" 0 0 60 0", {}, "=@1,1\\")).Build();
}

TEST(LoadFrom, NoSourceIsAFileThatDoesNotExist) {
  test::EngineHarness h;
  EXPECT_EQ(h.engine->LoadFrom(nullptr), 0);
  EXPECT_EQ(h.host.messages, (std::vector<Message>{{"Specified file is not exist.", "Error"}}));
}

// The loader reads the source as it would the file's bytes, and lets it go when done, so
// that a file behind it is closed before play.
TEST(LoadFrom, ReadsTheCallersSourceAndLetsItGo) {
  bool released = false;
  test::EngineHarness h;
  EXPECT_EQ(h.engine->LoadFrom(std::make_unique<TrackedSource>(Scenario(), released)), 1);
  EXPECT_TRUE(released);
  EXPECT_TRUE(h.host.messages.empty());

  std::vector<uint8_t> notQrx = Scenario();
  notQrx[0] = 'X';
  released = false;
  EXPECT_EQ(h.engine->LoadFrom(std::make_unique<TrackedSource>(notQrx, released)), 0);
  EXPECT_TRUE(released);
  EXPECT_EQ(h.host.messages, (std::vector<Message>{{"This is not QRX file.", "Error"}}));
}

}  // namespace
}  // namespace velm
