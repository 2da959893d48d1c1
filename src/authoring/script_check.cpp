// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/script_check.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>

#include "sound/wave_device.h"

namespace velm {

std::string_view SeverityName(Severity severity) {
  switch (severity) {
    case Severity::Note: return "note";
    case Severity::Warning: return "warning";
    default: return "error";
  }
}

std::pair<int, int> LineAndColumn(std::span<const uint8_t> text, uint32_t offset) {
  int line = 1;
  uint32_t lineStart = 0;
  const std::size_t end = std::min<std::size_t>(offset, text.size());
  for (std::size_t i = 0; i + 1 < end; ++i) {
    if (text[i] == '\r' && text[i + 1] == '\n') {
      ++line;
      lineStart = static_cast<uint32_t>(i + 2);
    }
  }
  return {line, static_cast<int>(offset - lineStart) + 1};
}

namespace {

constexpr std::size_t kQuoteLimit = 40;  // bytes of skipped text quoted in a message

class Checker {
 public:
  explicit Checker(CScenarioEngine& e) : e_(e), s_(e.state()) {}

  std::vector<Finding> Run() {
    CheckHeader();
    CheckBody();
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
    return std::move(findings_);
  }

 private:
  void Add(uint32_t offset, Severity severity, std::string message) {
    Finding finding;
    finding.offset = offset;
    std::tie(finding.line, finding.column) = LineAndColumn(s_.script, offset);
    finding.severity = severity;
    finding.message = std::move(message);
    findings_.push_back(std::move(finding));
  }

  std::string Quote(uint32_t from, uint32_t to) const {
    std::string text(s_.script.begin() + from,
                     s_.script.begin() + std::min<uint32_t>(to, from + kQuoteLimit));
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < ' ') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (to - from > kQuoteLimit) text += "...";
    return "'" + text + "'";
  }

  // The four header numbers: the clock rate is the third and fourth.
  void CheckHeader() {
    const uint32_t rateAt = e_.NumberAt(e_.NumberAt(4).end).end;
    const Reading whole = e_.NumberAt(rateAt);
    const uint32_t restFrom = e_.NumberAt(whole.end).end;
    char rate[64];
    std::snprintf(rate, sizeof rate, "clock rate %u.%02u ticks per second", s_.tickRate / 100,
                  s_.tickRate % 100);
    Add(rateAt, Severity::Note, rate);
    if (whole.value < 10 || whole.value > 600) {
      Add(rateAt, Severity::Warning,
          "clock rate " + std::to_string(whole.value) + " is outside 10 to 600 and is taken as " +
              std::to_string(s_.tickRate / 100));
    }
    // The rest of the first line is passed over by the header scan.
    uint32_t lineEnd = restFrom;
    while (lineEnd < s_.body && !(e_.ByteAt(lineEnd) == '\r' && e_.ByteAt(lineEnd + 1) == '\n')) {
      ++lineEnd;
    }
    uint32_t first = restFrom;
    while (first < lineEnd && (e_.ByteAt(first) == ' ' || e_.ByteAt(first) == '\t')) ++first;
    if (first < lineEnd) {
      Add(first, Severity::Warning,
          "the header passes over " + Quote(first, lineEnd) + " after the clock numbers");
    }
    CheckSectionLines(lineEnd);
  }

  // The section list: a line names a section by the three letters after its first '.'; the
  // loader reads .AK5 and .PKN (either case) and passes over every other name.
  void CheckSectionLines(uint32_t from) {
    uint32_t lineStart = from + 2;
    while (lineStart < s_.body) {
      uint32_t lineEnd = lineStart;
      while (lineEnd < s_.body && !(e_.ByteAt(lineEnd) == '\r' && e_.ByteAt(lineEnd + 1) == '\n')) {
        ++lineEnd;
      }
      uint32_t dot = lineStart;
      while (dot < lineEnd && e_.ByteAt(dot) != '.') ++dot;
      const bool lone = dot == lineStart && lineEnd == lineStart + 1;
      const bool read = e_.ReadsSection(dot);
      if (dot < lineEnd && !lone && !read) {
        Add(lineStart, Severity::Warning,
            "the header passes over the section line " + Quote(lineStart, lineEnd) +
                ": only .AK5 and .PKN sections are read");
      }
      lineStart = lineEnd + 2;
    }
  }

  // A literal number where ReadValue would read next (after `from`), or nullopt for a
  // value that is computed (a variable, a random number, a register, the clock).
  std::optional<int32_t> LiteralAfter(uint32_t from) {
    uint32_t pos = from;
    while (pos < s_.scriptLength) {
      const uint8_t b = s_.script[pos];
      if ((b >= '0' && b <= '9') || b == '-') break;
      if (b == 'r' || b == '@' || b == 'k' || b == 'o' || b == 't' || b == 'p') return {};
      ++pos;
    }
    if (pos >= s_.scriptLength) return {};
    return e_.NumberAt(pos).value;
  }

  void CheckNumber(uint32_t at, uint32_t argsFrom, std::string_view what, int count) {
    const auto n = LiteralAfter(argsFrom);
    if (n && (*n < 0 || *n >= count)) {
      Add(at, Severity::Warning,
          std::string(what) + " " + std::to_string(*n) + " is outside the table (the file has " +
              std::to_string(count) + ")");
    }
  }

  void CheckLabel(uint32_t at, uint32_t labelFrom, std::string_view how) {
    const auto label = LiteralAfter(labelFrom);
    if (label && !e_.LabelPosition(*label)) {
      Add(at, Severity::Error,
          std::string(how) + " to label " + std::to_string(*label) +
              ", which no '#' label matches: the script beeps and ends there");
    }
  }

  // The row of the test that `run` stands for, as the text at its start reads.
  const CommandRow* RowOf(const DispatchRecord::Run& run) const {
    return RowAt(kCommands, run.test, [&](uint32_t i) { return e_.ByteAt(run.from + i); });
  }

  // Where the command that `run` began ends in the text, for the commands whose handler
  // moves the cursor elsewhere (jumps, loops, blocks) or waits; nullopt for the others.
  std::optional<uint32_t> StaticEnd(const DispatchRecord::Run& run,
                                    DispatchRecord::Outcome outcome) {
    const CommandRow* row = RowOf(run);
    if (row == nullptr) return {};
    const uint32_t at = run.from;
    const uint32_t after = at + static_cast<uint32_t>(row->name.size());
    switch (row->exit) {
      case Exit::Jump:
      case Exit::Call: return LabelCommandEnd(*row, at, after);
      case Exit::Return: return after;
      case Exit::LoopStart:
        OpenBracket(loops_, at, "loop");
        if (IsDigit(e_.ByteAt(after))) return e_.NumberAt(after).end;
        return e_.ConditionEnd(after);
      case Exit::LoopEnd:
        CloseBracket(loops_, at, Exit::LoopEnd, Exit::LoopStart);
        return e_.ConditionEnd(after);
      case Exit::BlockStart: OpenBracket(blocks_, at, "block"); return e_.ConditionEnd(after);
      case Exit::BlockEnd: return BlockEndAt(at);
      case Exit::End: return {};
      case Exit::None: break;
    }
    if (row->waits && outcome == DispatchRecord::Outcome::Wait) return e_.FinishWait(at, *row);
    return {};
  }

  // "j" or "call": [condition] label.
  uint32_t LabelCommandEnd(const CommandRow& row, uint32_t at, uint32_t after) {
    const bool call = row.exit == Exit::Call;
    const uint32_t labelFrom = e_.ConditionEnd(after);
    CheckLabel(at, labelFrom, call ? "call" : "jump");
    if (call) {
      if (labelFrom == after) CheckSelfCall(at, LiteralAfter(labelFrom));
      leavesSinceLabel_ = true;
    }
    return e_.ValueAt(labelFrom).end;
  }

  static constexpr bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }

  // The name of the command that leaves as `exit` ("[", "}").
  static std::string_view NameOf(Exit exit) {
    for (const CommandRow& row : kCommands) {
      if (row.exit == exit) return row.name;
    }
    return {};
  }

  void OpenBracket(std::vector<uint32_t>& stack, uint32_t at, std::string_view what) {
    stack.push_back(at);
    if (&stack == &loops_ && stack.size() == kStackDepth + 1) {
      Add(at, Severity::Error,
          "a " + std::string(what) + " nested deeper than " + std::to_string(kStackDepth) +
              " loops: the script beeps and ends there");
    }
  }

  void CloseBracket(std::vector<uint32_t>& stack, uint32_t at, Exit close, Exit open) {
    if (stack.empty()) {
      Add(at, Severity::Error,
          "stray '" + std::string(NameOf(close)) + "' with no '" + std::string(NameOf(open)) +
              "' before it");
      return;
    }
    stack.pop_back();
  }

  uint32_t BlockEndAt(uint32_t at) {
    CloseBracket(blocks_, at, Exit::BlockEnd, Exit::BlockStart);
    const uint32_t elseAt = e_.BlanksEnd(at + 1);
    if (!e_.ReadsAt(elseAt, "else")) return at + 1;
    const uint32_t next = e_.BlanksEnd(elseAt + 4);
    if (e_.ByteAt(next) != '{') {
      Add(elseAt, Severity::Error,
          "'else' without a '{' after it: the script beeps and ends there");
    }
    return next;  // the else block's '{' is the next command position
  }

  // The literal arguments of the commands that name a table entry, a page or a rate.
  void CheckArguments(const DispatchRecord::Run& run) {
    const CommandRow* row = RowOf(run);
    if (row == nullptr) return;
    const uint32_t at = run.from;
    const uint32_t after = at + static_cast<uint32_t>(row->name.size());
    switch (row->names) {
      case Names::Image: CheckNumber(at, after, "image", s_.imageCount); break;
      case Names::Palette:
        if (row->shape != Shape::ValueOrUnderscore || e_.ByteAt(after) != '_') {
          CheckNumber(at, after, "palette", s_.paletteCount);
        }
        break;
      case Names::Sound: CheckNumber(at, after, "sound", s_.soundCount); break;
      case Names::Page:
        if (const auto n = LiteralAfter(after); n && *n != 0 && *n != 1) {
          Add(at, Severity::Warning,
              Quote(at, after) + " " + std::to_string(*n) +
                  ": pages are 0 and 1; the command changes nothing");
        }
        break;
      case Names::Rate:
        if (const auto v = LiteralAfter(after);
            v && (*v <= 0 || static_cast<uint32_t>(*v) > kMaxRate)) {
          Add(at, Severity::Warning,
              "rate " + std::to_string(*v) +
                  ": the device refuses it and stays closed; no "
                  "sound plays until another rate");
        }
        break;
      case Names::Nothing: break;
    }
  }

  static bool IsSkip(uint8_t test) { return RoleOf(kCommands, test) == Role::Skip; }
  // A test that took only its first byte: a keyword test that found no keyword, an
  // operator without its '@'.
  static bool TookFirstByteOnly(const DispatchRecord::Run& run) {
    return run.to == run.from + 1 && !IsSkip(run.test) &&
           !kCommands[RowsOf(kCommands, run.test).first].firstByteComplete;
  }

  // Text that no test took as a command: from the first test that took only its first
  // byte or skipped, to the end of the position. Labels ("#12") are skipped by design.
  void ReportSkipped(const DispatchRecord& record, uint32_t end) {
    std::optional<uint32_t> from;
    for (const auto& run : record.Runs()) {
      if (run.to <= run.from) continue;
      if (!IsSkip(run.test) && !TookFirstByteOnly(run)) {
        from.reset();  // a command took this text
      } else if (!from) {
        from = run.from;
      }
    }
    if (!from || e_.ByteAt(*from) == '#') return;
    Add(*from, Severity::Warning, Quote(*from, end) + " is no command and is skipped");
  }

  // The first '\\' in [from, to), or `to`.
  uint32_t FirstEndMark(uint32_t from, uint32_t to) const {
    for (uint32_t pos = from; pos < to; ++pos) {
      if (e_.ByteAt(pos) == '\\') return pos;
    }
    return to;
  }

  // A label at the position ('#' and digits, which the interpreter skips as a word): the
  // routine that the commands after it belong to.
  void NoteLabel(uint32_t at) {
    if (e_.ByteAt(at) != '#' || e_.ByteAt(at + 1) < '0' || e_.ByteAt(at + 1) > '9') return;
    uint32_t pos = at + 1;
    uint32_t value = 0;
    while (e_.ByteAt(pos) >= '0' && e_.ByteAt(pos) <= '9' && pos < s_.scriptLength) {
      value = value * 10u + (e_.ByteAt(pos++) - '0');
    }
    label_ = {static_cast<int32_t>(value), pos};
    leavesSinceLabel_ = false;
  }

  // An unconditional call of the routine's own label, with nothing between the label and the
  // call that could leave it, calls again every time: the call stack runs out after 64.
  void CheckSelfCall(uint32_t at, std::optional<int32_t> target) {
    if (!target || !label_ || leavesSinceLabel_ || label_->first != *target) return;
    if (e_.LabelPosition(*target) != label_->second) return;  // a jump finds another label
    Add(at, Severity::Error,
        "call " + std::to_string(*target) +
            " calls its own routine each time: the calls nest "
            "past the " +
            std::to_string(kStackDepth) +
            " the call stack holds, and the script beeps and ends there");
  }

  void CheckBody() {
    uint32_t pos = s_.body;
    // The text after an end mark is read too: jumps and calls reach the labels there.
    bool endMarkSeen = false;
    for (;;) {
      const uint32_t start = e_.BlanksEnd(pos);
      if (start >= s_.scriptLength) {
        if (!endMarkSeen) {
          Add(s_.scriptLength, Severity::Warning,
              "the body ends without an end mark ('\\'); the script ends at the end of the text");
        }
        break;
      }
      const DispatchRecord record = e_.DispatchAt(start);
      uint32_t end = record.end;
      bool ended = false;
      NoteLabel(start);
      for (const auto& run : record.Runs()) {
        if (RoleOf(kCommands, run.test) == Role::EndMark) ended = true;
        if (TestMayLeave(kCommands, run.test)) leavesSinceLabel_ = true;
        CheckArguments(run);
        if (const auto staticEnd = StaticEnd(run, record.outcome)) end = *staticEnd;
      }
      if (ended) {
        endMarkSeen = true;
        leavesSinceLabel_ = true;
        pos = start + 1;
        continue;
      }
      ReportSkipped(record, end);
      if (const uint32_t mark = FirstEndMark(start, end); mark < end) {
        Add(start, Severity::Warning,
            Quote(start, mark) + " reads its value past the end mark at " +
                std::to_string(LineAndColumn(s_.script, mark).first) + ":" +
                std::to_string(LineAndColumn(s_.script, mark).second) +
                ", so the script goes on after it");
      }
      pos = std::max(end, start + 1);
    }
    for (uint32_t at : loops_) Add(at, Severity::Error, "'[' without its ']'");
    for (uint32_t at : blocks_) Add(at, Severity::Error, "'{' without its '}'");
  }

  CScenarioEngine& e_;
  const EngineFields& s_;
  std::vector<Finding> findings_;
  std::vector<uint32_t> loops_;                        // the '[' open at the position
  std::vector<uint32_t> blocks_;                       // the '{' open at the position
  std::optional<std::pair<int32_t, uint32_t>> label_;  // the last label: number, where it ends
  bool leavesSinceLabel_ = true;  // a command since that label may have left its routine
};

}  // namespace

std::vector<Finding> CheckScript(CScenarioEngine& engine) { return Checker(engine).Run(); }

}  // namespace velm
