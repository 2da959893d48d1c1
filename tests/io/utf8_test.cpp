// SPDX-License-Identifier: GPL-3.0-or-later
// Where a well-formed UTF-8 sequence starts, and where a byte must be written otherwise.

#include "io/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace velm {
namespace {

TEST(Utf8SequenceLength, FollowsTheTableOfWellFormedForms) {
  struct Case {
    std::string bytes;
    std::size_t length;
  } const cases[] = {
      {"a", 1},
      {"\x7F", 1},
      {"\xC3\xA9t", 2},         // é
      {"\xE2\x82\xAC", 3},      // €
      {"\xF0\x9F\x98\x80", 4},  // U+1F600
      {"\xF4\x8F\xBF\xBF", 4},  // U+10FFFF, the last
      {"", 0},
      {"\x80", 0},              // a continuation byte alone
      {"\xC0\xAF", 0},          // overlong
      {"\xC1\xBF", 0},          // overlong
      {"\xE0\x9F\xBF", 0},      // overlong three bytes
      {"\xED\xA0\x80", 0},      // a surrogate
      {"\xF0\x8F\xBF\xBF", 0},  // overlong four bytes
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xE9t\xE9", 0},  // Latin-1 é before a letter
      {"\xE2\x82", 0},   // cut short
      {"\xFF", 0},
      {"\xFE", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(Utf8SequenceLength(c.bytes), c.length);
  }
}

}  // namespace
}  // namespace velm
