// SPDX-License-Identifier: GPL-3.0-or-later
#include "authoring/script_check.h"

#include <algorithm>
#include <array>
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
constexpr char kMark = '\x1f';  // brackets a script offset in a message being made
}  // namespace

std::string PositionMark(uint32_t offset) { return kMark + std::to_string(offset) + kMark; }

void ResolvePositions(Finding& finding, std::span<const uint8_t> text) {
  std::string resolved;
  const std::string& message = finding.message;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const std::size_t close = message[i] == kMark ? message.find(kMark, i + 1) : std::string::npos;
    if (close == std::string::npos) {
      resolved += message[i];
      continue;
    }
    const auto offset = static_cast<uint32_t>(std::stoul(message.substr(i + 1, close - i - 1)));
    const auto [line, column] = LineAndColumn(text, offset);
    const std::string where = std::to_string(line) + ":" + std::to_string(column);
    finding.mentions.push_back({resolved.size(), where.size(), line, column});
    resolved += where;
    i = close;
  }
  finding.message = std::move(resolved);
}

void ShiftMentions(Finding& finding, int lines) {
  for (auto it = finding.mentions.rbegin(); it != finding.mentions.rend(); ++it) {
    it->line += lines;
    const std::string where = std::to_string(it->line) + ":" + std::to_string(it->column);
    finding.message.replace(it->at, it->length, where);
    const auto grown =
        static_cast<std::ptrdiff_t>(where.size()) - static_cast<std::ptrdiff_t>(it->length);
    it->length = where.size();
    for (auto later = finding.mentions.rbegin(); later != it; ++later)
      later->at += static_cast<std::size_t>(grown);
  }
}

namespace {

constexpr std::size_t kQuoteLimit = 40;  // bytes of skipped text quoted in a message

class Checker {
 public:
  explicit Checker(CScenarioEngine& e) : e_(e), s_(e.state()) {}

  std::vector<Finding> Run() {
    CheckHeader();
    CheckBody();
    CheckUnusedParts();
    std::stable_sort(findings_.begin(), findings_.end(),
                     [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
    return std::move(findings_);
  }

 private:
  void Add(uint32_t offset, Severity severity, std::string_view rule, std::string message) {
    Finding finding;
    finding.rule = rule;
    finding.offset = offset;
    std::tie(finding.line, finding.column) = LineAndColumn(s_.script, offset);
    finding.severity = severity;
    finding.message = std::move(message);
    ResolvePositions(finding, s_.script);
    findings_.push_back(std::move(finding));
  }

  std::string Quote(uint32_t from, uint32_t to) const { return "'" + Excerpt(from, to) + "'"; }

  // The text from `from` to `to` on one line (control bytes as blanks), at most kQuoteLimit
  // bytes of it.
  std::string Excerpt(uint32_t from, uint32_t to) const {
    std::string text(s_.script.begin() + from,
                     s_.script.begin() + std::min<uint32_t>(to, from + kQuoteLimit));
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < ' ') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (to - from > kQuoteLimit) text += "...";
    return text;
  }

  static std::string Where(uint32_t offset) { return PositionMark(offset); }

  // The four header numbers: the clock rate is the third and fourth.
  void CheckHeader() {
    uint32_t rateAt = e_.NumberAt(e_.NumberAt(4).end).end;
    const Reading whole = e_.NumberAt(rateAt);
    // Findings about the rate point at its first digit (or sign), past what the number
    // reader passes over before it.
    while (rateAt < whole.end && e_.ByteAt(rateAt) != '-' &&
           (e_.ByteAt(rateAt) < '0' || e_.ByteAt(rateAt) > '9')) {
      ++rateAt;
    }
    const uint32_t restFrom = e_.NumberAt(whole.end).end;
    char rate[64];
    std::snprintf(rate, sizeof rate, "clock rate %u.%02u ticks per second", s_.tickRate / 100,
                  s_.tickRate % 100);
    Add(rateAt, Severity::Note, "clock-rate", rate);
    if (whole.value < 10 || whole.value > 600) {
      Add(rateAt, Severity::Warning, "clock-rate-range",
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
      Add(first, Severity::Warning, "header-text-passed",
          "the header passes over " + Quote(first, lineEnd) + " after the clock numbers");
    }
    CheckSectionLines(lineEnd);
    CheckHeaderEnd(lineEnd);
  }

  // Where the line that begins at `lineStart` ends (at its CR LF, or at the end of the text).
  uint32_t LineEndFrom(uint32_t lineStart) const {
    uint32_t lineEnd = lineStart;
    while (lineEnd < s_.scriptLength &&
           !(e_.ByteAt(lineEnd) == '\r' && e_.ByteAt(lineEnd + 1) == '\n')) {
      ++lineEnd;
    }
    return lineEnd;
  }
  bool LoneDotLine(uint32_t lineStart) const {
    return e_.ByteAt(lineStart) == '.' && LineEndFrom(lineStart) == lineStart + 1;
  }

  // The header ends with two '.' lines after its section list. Without the second, the
  // loader's search for the end of the header runs on to the next line that ends in '.', or
  // to the end of the text, and the body the author wrote is read as header.
  void CheckHeaderEnd(uint32_t firstLineEnd) {
    const uint32_t body = s_.body;
    const bool closed = body >= 3 && LoneDotLine(body - 3) &&
                        (body == 3 || (e_.ByteAt(body - 5) == '\r' && e_.ByteAt(body - 4) == '\n'));
    if (closed) return;
    // The list opens on the first line that begins with '.', and closes on the next lone '.'.
    uint32_t line = firstLineEnd + 2;
    while (line < s_.scriptLength && e_.ByteAt(line) != '.') line = LineEndFrom(line) + 2;
    line = LineEndFrom(line) + 2;
    while (line < s_.scriptLength && !LoneDotLine(line)) line = LineEndFrom(line) + 2;
    const uint32_t meant = std::min<uint32_t>(LineEndFrom(line) + 2, s_.scriptLength);
    const auto [bodyLine, bodyColumn] = LineAndColumn(s_.script, body);
    Add(meant, Severity::Warning, "header-unclosed",
        body >= s_.scriptLength
            ? std::string("the header's last '.' line is missing: the header runs on to the end "
                          "of the text, and no command of it plays")
            : "the header's last '.' line is missing: the header runs on to " +
                  std::to_string(bodyLine) + ":" + std::to_string(bodyColumn) +
                  ", and the text before it does not play");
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
        Add(lineStart, Severity::Warning, "section-passed",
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
    PartUse& use = uses_[static_cast<std::size_t>(KindOf(what))];
    if (!n) {
      use.computed = true;
    } else if (*n >= 0 && *n < count) {
      use.named.resize(static_cast<std::size_t>(count));
      use.named[static_cast<std::size_t>(*n)] = true;
    }
    if (n && (*n < 0 || *n >= count)) {
      Add(at, Severity::Warning, "table-number",
          std::string(what) + " " + std::to_string(*n) + " is outside the table (the file has " +
              std::to_string(count) + ")");
    }
  }

  static PartKind KindOf(std::string_view what) {
    return what == "image"     ? PartKind::Image
           : what == "palette" ? PartKind::Palette
                               : PartKind::Sound;
  }

  // A part that no command can name: every command of its kind names a number, and none
  // names this one. (A computed number might name any, and then none is reported.)
  void CheckUnusedParts() {
    const struct {
      PartKind kind;
      int count;
      const char* text;
    } kinds[] = {
        {PartKind::Image, s_.imageCount, "image %d is never drawn: no `d` names it"},
        {PartKind::Palette, s_.paletteCount, "palette %d is never chosen: no `pal` names it"},
        {PartKind::Sound, s_.soundCount, "sound %d is never played: no `pcm` names it"}};
    for (const auto& kind : kinds) {
      const PartUse& use = uses_[static_cast<std::size_t>(kind.kind)];
      if (use.computed) continue;
      for (int i = 0; i < kind.count; ++i) {
        if (static_cast<std::size_t>(i) < use.named.size() &&
            use.named[static_cast<std::size_t>(i)]) {
          continue;
        }
        char text[96];
        std::snprintf(text, sizeof text, kind.text, i);
        Add(s_.scriptLength, Severity::Warning, "unused-part", text);
        findings_.back().part = Part{kind.kind, i};
      }
    }
  }

  void CheckLabel(uint32_t at, uint32_t labelFrom, std::string_view how) {
    const auto label = LiteralAfter(labelFrom);
    if (label && !e_.LabelPosition(*label)) {
      Add(at, Severity::Error, "no-such-label",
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
      Add(at, Severity::Error, "loop-stack-full",
          "a " + std::string(what) + " nested deeper than " + std::to_string(kStackDepth) +
              " loops: the script beeps and ends there");
    }
  }

  void CloseBracket(std::vector<uint32_t>& stack, uint32_t at, Exit close, Exit open) {
    if (stack.empty()) {
      Add(at, Severity::Error, "unmatched-bracket",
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
      Add(elseAt, Severity::Error, "else-without-block",
          "'else' without a '{' after it: the script beeps and ends there");
    }
    return next;  // the else block's '{' is the next command position
  }

  static bool IsValueStart(uint8_t b) {
    return b != 0 && std::string_view("-0123456789r@kotp").find(static_cast<char>(b)) !=
                         std::string_view::npos;
  }
  static bool IsBlank(uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

  // Where the value of a command that reads one begins to be read, after its name at
  // `after`; nullopt for the commands and forms that read none ("pal_", "tc").
  std::optional<uint32_t> ValueReadFrom(const CommandRow& row, uint32_t after) {
    switch (row.shape) {
      case Shape::Value:
      case Shape::Values: return after;
      case Shape::ValueOrUnderscore:
        if (e_.ByteAt(after) == '_') return {};
        return after;
      case Shape::ClockValue:
        if (e_.ByteAt(after) == 'c') return {};
        return after;
      case Shape::ConditionThenLabel: return e_.ConditionEnd(after);
      default: return {};
    }
  }

  // A value that the reading finds only past other text: on a later line, or after the
  // first letters of the next command (which then never runs as written).
  void CheckValueSource(const DispatchRecord::Run& run) {
    const CommandRow* row = RowOf(run);
    if (row == nullptr || row->name.empty() || !e_.ReadsAt(run.from, row->name)) return;
    const uint32_t after = run.from + static_cast<uint32_t>(row->name.size());
    const auto from = ValueReadFrom(*row, after);
    if (!from) return;
    uint32_t start = *from;
    while (start < s_.scriptLength && !IsValueStart(e_.ByteAt(start))) ++start;
    if (start >= s_.scriptLength) return;
    uint32_t taken = *from;
    bool nextLine = false;
    for (; taken < start && IsBlank(e_.ByteAt(taken)); ++taken) {
      nextLine = nextLine || e_.ByteAt(taken) == '\n';
    }
    if (taken == start && !nextLine) return;         // the value on its line, after blanks
    if (FirstEndMark(*from, start) < start) return;  // told as a value past the end mark
    const uint32_t end = e_.ValueAt(*from).end;
    Add(run.from, Severity::Warning, "value-from-next",
        "`" + std::string(row->name) + "` has no value " +
            (nextLine ? "on its line" : "of its own") + "; it takes `" + Excerpt(taken, end) +
            "` from " + Where(taken) + " as its value");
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
          Add(at, Severity::Warning, "page-number",
              Quote(at, after) + " " + std::to_string(*n) +
                  ": pages are 0 and 1; the command changes nothing");
        }
        break;
      case Names::Rate:
        if (const auto v = LiteralAfter(after);
            v && (*v <= 0 || static_cast<uint32_t>(*v) > kMaxRate)) {
          Add(at, Severity::Warning, "rate-refused",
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
    Add(*from, Severity::Warning, "skipped-text",
        Quote(*from, end) + " is no command and is skipped");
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
    Add(at, Severity::Error, "call-stack-full",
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
          Add(s_.scriptLength, Severity::Warning, "no-end-mark",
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
        CheckValueSource(run);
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
        Add(start, Severity::Warning, "value-past-end-mark",
            Quote(start, mark) + " reads its value past the end mark at " + Where(mark) +
                ", so the script goes on after it");
      }
      pos = std::max(end, start + 1);
    }
    for (uint32_t at : loops_) Add(at, Severity::Error, "unmatched-bracket", "'[' without its ']'");
    for (uint32_t at : blocks_)
      Add(at, Severity::Error, "unmatched-bracket", "'{' without its '}'");
  }

  struct PartUse {
    std::vector<bool> named;  // by number
    bool computed = false;    // a command of the kind names a computed number
  };

  CScenarioEngine& e_;
  const EngineFields& s_;
  std::vector<Finding> findings_;
  std::array<PartUse, 3> uses_;                        // by PartKind
  std::vector<uint32_t> loops_;                        // the '[' open at the position
  std::vector<uint32_t> blocks_;                       // the '{' open at the position
  std::optional<std::pair<int32_t, uint32_t>> label_;  // the last label: number, where it ends
  bool leavesSinceLabel_ = true;  // a command since that label may have left its routine
};

}  // namespace

std::vector<Finding> CheckScript(CScenarioEngine& engine) { return Checker(engine).Run(); }

namespace {

constexpr CheckRule kRules[] = {
    {"no-such-label", "a jump or call to a label that no '#' label matches"},
    {"ret-without-call", "`ret` with no open call"},
    {"call-stack-full", "calls nested past the 64 the call stack holds"},
    {"loop-stack-full", "loops open past the 64 the loop stack holds"},
    {"unmatched-bracket", "a '[', ']', '{' or '}' without its partner"},
    {"else-without-block", "'else' without a '{' after it"},
    {"no-such-line-mode", "`line` with a value other than 2, 200, 4 and 400"},
    {"value-from-next", "a command whose value is read from the next line or command"},
    {"value-past-end-mark", "a command whose value is read past the end mark"},
    {"no-end-mark", "a body without its end mark"},
    {"header-unclosed", "a header without its last '.' line"},
    {"header-text-passed", "text after the clock numbers that the header passes over"},
    {"section-passed", "a section line the loader passes over"},
    {"clock-rate-range", "a clock rate outside 10 to 600"},
    {"table-number", "an image, palette or sound number outside its table"},
    {"page-number", "a page other than 0 and 1"},
    {"rate-refused", "a sound rate the device refuses"},
    {"skipped-text", "text that is no command and is skipped"},
    {"unused-part", "an image, palette or sound that no command names (manifests only)"},
    {"clock-rate", "the clock rate (a note)"},
};

std::string_view RuleOf(BeepReason reason) {
  switch (reason) {
    case BeepReason::ReturnWithoutCall: return "ret-without-call";
    case BeepReason::CallStackFull: return "call-stack-full";
    case BeepReason::CallToNoLabel:
    case BeepReason::JumpToNoLabel: return "no-such-label";
    case BeepReason::LoopStackFull: return "loop-stack-full";
    case BeepReason::ElseWithoutBlock: return "else-without-block";
    case BeepReason::NoLineMode: return "no-such-line-mode";
    default: return "unmatched-bracket";
  }
}

std::string Where(const CScenarioEngine& /*engine*/, uint32_t offset) {
  return PositionMark(offset);
}

constexpr std::size_t kCallSitesNamed = 4;  // call sites a full call stack's finding names
constexpr std::size_t kPlayFindingLimit = 100;

}  // namespace

const std::span<const CheckRule> kCheckRules{kRules};

void PlayFaults::BeforeCommand(const CScenarioEngine& engine, uint32_t position) {
  position_ = position;
  callDepth_ = engine.state().callDepth;
  loopDepth_ = engine.state().loopDepth;
}

void PlayFaults::Follow(std::vector<uint32_t>& opened, int16_t before, int16_t now,
                        uint32_t position) {
  for (int16_t d = before; d < now; ++d) opened.push_back(position);
  for (int16_t d = now; d < before && !opened.empty(); ++d) opened.pop_back();
}

void PlayFaults::AfterCommand(const CScenarioEngine& engine, uint32_t position,
                              const DispatchRecord& /*record*/) {
  ++commands_;
  Follow(calls_, callDepth_, engine.state().callDepth, position);
  Follow(loops_, loopDepth_, engine.state().loopDepth, position);
}

std::string PlayFaults::Explain(const CScenarioEngine& engine, const Beep& beep) const {
  const std::string n = std::to_string(beep.value);
  switch (beep.reason) {
    case BeepReason::ReturnWithoutCall: return "`ret` with no open call";
    case BeepReason::CallStackFull: {
      // The call sites, innermost first, each once with how many of the open calls it made.
      std::vector<std::pair<uint32_t, int>> sites;
      for (auto it = calls_.rbegin(); it != calls_.rend(); ++it) {
        auto site =
            std::find_if(sites.begin(), sites.end(), [&](const auto& s) { return s.first == *it; });
        if (site == sites.end()) {
          sites.emplace_back(*it, 1);
        } else {
          ++site->second;
        }
      }
      std::string text = "call stack full (" + std::to_string(engine.state().callDepth) +
                         " open calls) \u2014 called from ";
      for (std::size_t i = 0; i < sites.size() && i < kCallSitesNamed; ++i) {
        text += (i == 0 ? "" : ", ") + Where(engine, sites[i].first);
        if (sites[i].second > 1) text += " (" + std::to_string(sites[i].second) + " times)";
      }
      if (sites.size() > kCallSitesNamed) text += ", \u2026";
      return text;
    }
    case BeepReason::CallToNoLabel: return "call to label " + n + ", which no label matches";
    case BeepReason::JumpToNoLabel: return "jump to label " + n + ", which no label matches";
    case BeepReason::LoopStackFull:
      return "loop stack full (" + std::to_string(engine.state().loopDepth) +
             " open loops; the innermost opened at " +
             (loops_.empty() ? std::string("?") : Where(engine, loops_.back())) + ")";
    case BeepReason::LoopEndMissing: return "a loop that does not run finds no `]` to go past";
    case BeepReason::LoopEndWithoutLoop: return "`]` with no open loop";
    case BeepReason::LoopStartMissing: return "`]` finds no `[` to go back to";
    case BeepReason::BlockEndMissing: return "a block that does not run finds no `}` to go past";
    case BeepReason::ElseWithoutBlock: return "`else` without a `{` after it";
    case BeepReason::NoLineMode: return "`line " + n + "`: no such line mode";
  }
  return {};
}

void PlayFaults::Beeped(const CScenarioEngine& engine, const Beep& beep) {
  Finding finding;
  finding.offset = beep.at.value_or(position_);
  std::tie(finding.line, finding.column) = LineAndColumn(engine.state().script, finding.offset);
  finding.severity = Severity::Error;
  finding.message = Explain(engine, beep);
  finding.rule = RuleOf(beep.reason);
  ResolvePositions(finding, engine.state().script);
  if (beep.reason != BeepReason::NoLineMode) endingBeep_ = finding.message;
  const bool known = std::any_of(findings_.begin(), findings_.end(), [&](const Finding& f) {
    return f.offset == finding.offset && f.rule == finding.rule;
  });
  if (known || findings_.size() >= kPlayFindingLimit) return;
  findings_.push_back(std::move(finding));
}

std::vector<Finding> MergeFindings(std::vector<Finding> found, const std::vector<Finding>& played) {
  const std::size_t known = found.size();
  for (const Finding& finding : played) {
    const auto same = [&](const Finding& f) {
      return f.offset == finding.offset && f.rule == finding.rule;
    };
    if (std::none_of(found.begin(), found.begin() + static_cast<std::ptrdiff_t>(known), same)) {
      found.push_back(finding);
    }
  }
  std::stable_sort(found.begin(), found.end(),
                   [](const Finding& a, const Finding& b) { return a.offset < b.offset; });
  return found;
}

}  // namespace velm
