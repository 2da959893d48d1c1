// SPDX-License-Identifier: GPL-3.0-or-later
// The command table against the manual's lists of commands, and the keyword order of its tests.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "engine/command_table.h"

namespace velm {
namespace {

std::string ReadFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The command a code of the manual writes: up to its first blank, without trailing digits
// ("pwt0" is "pwt", "} else {" is "}").
std::string CommandOfCode(std::string code) {
  code = code.substr(0, code.find(' '));
  while (!code.empty() && code.back() >= '0' && code.back() <= '9') code.pop_back();
  return code;
}

// The codes in the first cell of every row of the manual's tables headed "Command", except
// those right after an argument, which finish the command before it ("t" n "c").
std::set<std::string> ManualCommands(const std::string& html) {
  std::set<std::string> commands;
  const std::regex table(R"(<table[^>]*>([\s\S]*?)</table>)");
  const std::regex row(R"(<tr><td>([\s\S]*?)</td>)");
  const std::regex code(R"(<code>([^<]*)</code>)");
  for (std::sregex_iterator t(html.begin(), html.end(), table), end; t != end; ++t) {
    const std::string body = (*t)[1];
    if (body.find("<tr><th>Command</th>") == std::string::npos) continue;
    for (std::sregex_iterator r(body.begin(), body.end(), row); r != end; ++r) {
      const std::string cell = (*r)[1];
      for (std::sregex_iterator c(cell.begin(), cell.end(), code); c != end; ++c) {
        const auto at = static_cast<std::size_t>(c->position());
        if (at >= 4 && cell.compare(at - 4, 4, "</i>") == 0) continue;
        commands.insert(CommandOfCode((*c)[1]));
      }
    }
  }
  return commands;
}

TEST(CommandTable, TheManualListsExactlyTheCommandsOfTheTable) {
  const std::string html = ReadFile(VELM_MANUAL_FILE);
  ASSERT_FALSE(html.empty()) << VELM_MANUAL_FILE;
  const std::vector<std::string> listed = ListedCommands(kCommands);
  const std::set<std::string> table(listed.begin(), listed.end());
  EXPECT_EQ(ManualCommands(html), table);
}

// The fuzzer starts from its corpus: a command that no seed holds is found only by chance.
TEST(CommandTable, TheScriptCorpusHoldsEveryCommand) {
  std::string corpus;
  for (const auto& entry : std::filesystem::directory_iterator(VELM_SCRIPT_CORPUS_DIR)) {
    corpus += ReadFile(entry.path().c_str());
  }
  ASSERT_FALSE(corpus.empty()) << VELM_SCRIPT_CORPUS_DIR;
  for (const std::string& command : ListedCommands(kCommands)) {
    EXPECT_NE(corpus.find(command), std::string::npos) << command;
  }
}

TEST(CommandTable, CommandOfCodeDropsTheValueAndWhatFollowsABlank) {
  EXPECT_EQ(CommandOfCode("pwt0"), "pwt");
  EXPECT_EQ(CommandOfCode("} else {"), "}");
  EXPECT_EQ(CommandOfCode("o2u"), "o2u");
  EXPECT_EQ(CommandOfCode("=@"), "=@");
}

// A keyword that an earlier keyword of its test matches first ("pw" before "pwt") could never
// run: every command's own text must be read as that command.
TEST(CommandTable, EveryCommandIsReadAsItselfAtItsName) {
  for (std::size_t test = 0; test < kDispatchTestCount; ++test) {
    const TestRows rows = RowsOf(kCommands, test);
    for (std::size_t i = rows.first; i < rows.first + rows.count; ++i) {
      const CommandRow& row = kCommands[i];
      if (!row.keyword) continue;
      const std::string_view name = row.name;
      const CommandRow* read = RowAt(kCommands, test, [&](uint32_t k) {
        return k < name.size() ? static_cast<uint8_t>(name[k]) : uint8_t{0};
      });
      EXPECT_EQ(read, &row) << name;
    }
  }
}

TEST(CommandTable, TestsAreTheKeywordsOfOneFirstByteOrOneRow) {
  // "gon" and "goff" are one test; "d" and "j" one each; the skips end the table.
  const std::size_t gTest = [] {
    for (std::size_t t = 0; t < kDispatchTestCount; ++t) {
      if (kCommands[RowsOf(kCommands, t).first].name == "gon") return t;
    }
    return kDispatchTestCount;
  }();
  ASSERT_LT(gTest, kDispatchTestCount);
  EXPECT_EQ(RowsOf(kCommands, gTest).count, 2u);
  EXPECT_EQ(kCommands[RowsOf(kCommands, gTest).first + 1].name, "goff");
  EXPECT_EQ(RoleOf(kCommands, kDispatchTestCount - 1), Role::Skip);
  EXPECT_TRUE(kCommands[RowsOf(kCommands, kDispatchTestCount - 1).first].firstBytes.empty());
}

}  // namespace
}  // namespace velm
