// SPDX-License-Identifier: GPL-3.0-or-later
// The script reader: numbers, values and conditions read in place at the cursor.

#include <array>
#include <string_view>

#include "engine/scenario_engine.h"

namespace velm {

namespace {

// Parses the script text by moving one shared cursor forward. ReadValueAt passes over bytes that
// cannot start a value, then reads a number or acts on a letter, calling itself for the prefix
// forms; ReadCondition builds on it to compare two values. The lookups that take a position run
// these readers through ReadKeepingCursor. The clock methods scale the host's time by tickRate.
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;

// Prefix forms ("r", "@") nest; past this depth a further prefix reads as 0, so that a
// text of thousands of '@' cannot exhaust the stack.
constexpr int kMaxValueNesting = 256;

constexpr bool IsDigit(uint8_t b) { return b >= '0' && b <= '9'; }
constexpr bool IsBlank(uint8_t b) { return b == ' ' || b == '\t' || b == kCr || b == kLf; }

// A letter listed here needs its own case in ReadValueAt, whose default treats whatever is left as
// 'p'.
constexpr std::array<bool, 256> MakeValueStarts() {
  std::array<bool, 256> table{};
  for (char c : std::string_view("-0123456789r@kotp")) table[static_cast<uint8_t>(c)] = true;
  return table;
}
constexpr std::array<bool, 256> kValueStart = MakeValueStarts();

}  // namespace

int CScenarioEngine::SkipBlanks() {
  const uint32_t end = scriptLength;
  while (cursor < end) {
    const uint8_t b = script[cursor];
    if (b == ';') {
      // The comment runs to just after its CR LF, or to the end of the text.
      ++cursor;
      while (cursor < end) {
        const uint8_t c = script[cursor];
        // A CR or an LF alone does not end the comment; only the pair does.
        if (c == kCr && cursor + 1 < end && script[cursor + 1] == kLf) {
          cursor += 2;
          break;
        }
        // A lead byte takes its trail byte with it, so that the trail byte is not examined by
        // itself.
        cursor += IsDBCSLeadByte(c) ? 2 : 1;
      }
      // A lead byte as the last byte of the text moves the cursor one past the end.
      if (cursor > end) cursor = end;
    } else if (IsBlank(b)) {
      ++cursor;
    } else {
      break;
    }
  }
  return cursor < end ? 1 : 0;
}

// Passes over everything before the first digit or '-': "ab-12x" gives -12 and leaves the cursor
// on the 'x'. Without digits the result is 0.
int32_t CScenarioEngine::ReadNumber() {
  const uint32_t end = scriptLength;
  const uint8_t* text = script.data();
  uint32_t pos = cursor;
  while (pos < end && !IsDigit(text[pos]) && text[pos] != '-') ++pos;
  bool negative = false;
  if (pos < end && text[pos] == '-') {
    negative = true;
    ++pos;
  }
  uint32_t value = 0;  // wraps like the 32-bit arithmetic it stands for
  while (pos < end && IsDigit(text[pos])) {
    value = value * 10u + static_cast<uint32_t>(text[pos] - '0');
    ++pos;
  }
  cursor = pos;
  // Negated while unsigned, so that "-2147483648" does not overflow a signed integer.
  return static_cast<int32_t>(negative ? 0u - value : value);
}

int32_t CScenarioEngine::ReadValue() { return ReadValueAt(0); }

Reading CScenarioEngine::NumberAt(uint32_t pos) {
  return ReadKeepingCursor(pos, [this] { return ReadNumber(); });
}

Reading CScenarioEngine::ValueAt(uint32_t pos) {
  return ReadKeepingCursor(pos, [this] { return ReadValue(); });
}

uint32_t CScenarioEngine::ConditionEnd(uint32_t pos) {
  return ReadKeepingCursor(pos,
                           [this] {
                             // Without an operator here nothing is read and the cursor does not
                             // move.
                             const uint8_t b = Peek();
                             return b == '=' || b == '!' || b == '<' || b == '>' ? ReadCondition()
                                                                                 : 0;
                           })
      .end;
}

uint32_t CScenarioEngine::BlanksEnd(uint32_t pos) {
  return ReadKeepingCursor(pos, [this] { return SkipBlanks(); }).end;
}

int32_t CScenarioEngine::ReadValueAt(int depth) {
  const uint32_t end = scriptLength;
  while (cursor < end && !kValueStart[script[cursor]]) ++cursor;
  if (cursor >= end) return 0;

  const uint8_t first = script[cursor];
  if (IsDigit(first) || first == '-') return ReadNumber();
  ++cursor;
  switch (first) {
    case 'r': {
      // Drawn before the bound is read, so that nested prefixes draw from left to right, and drawn
      // even if the result is then 0.
      const int32_t x = host_.Rand();
      if (depth >= kMaxValueNesting) return 0;
      const int32_t n = ReadValueAt(depth + 1);
      return n == 0 ? 0 : x % n;  // a bound of 0 gives 0
    }
    case '@':
      if (depth >= kMaxValueNesting) return 0;
      // "@@5" reads the variable whose number is held in variable 5.
      return ReadVar(ReadValueAt(depth + 1));
    case 'k': {
      if (cursor >= end) return 0;
      // The letter after 'k' is consumed even when it names no key.
      const uint8_t which = script[cursor++];
      if (which == 'A') return host_.IsKeyDown(Key::Space) || host_.IsKeyDown(Key::Enter) ? 1 : 0;
      if (which == 'S') return host_.IsKeyDown(Key::Space) ? 1 : 0;
      return 0;
    }
    case 'o': {
      if (Peek() != '2') return 0;
      ++cursor;
      if (cursor >= end) return 0;
      const uint8_t c = script[cursor++];
      // 'a' gives kFirstRegister, 'c' gives kFirstRegister + 2.
      return ReadVar(int32_t{c} + (kFirstRegister - 'a'));
    }
    case 't': return static_cast<int32_t>(static_cast<uint32_t>(ScriptClock()));
    default:  // 'p'
      return SoundPlaying() ? 1 : 0;
  }
}

// An index outside the table, such as the -1 set when a sound is stopped, counts as silence, and
// so does an empty slot.
bool CScenarioEngine::SoundPlaying() const {
  if (currentSound < 0 || currentSound >= soundCount) return false;
  const auto& clip = sounds[static_cast<std::size_t>(currentSound)];
  return clip && clip->IsPlaying();
}

// The operator comes before its operands: "<=3,5" passes two bytes, reads 3, passes the comma,
// reads 5 and gives 1. With no operator the condition holds and the cursor stays.
int CScenarioEngine::ReadCondition() {
  const uint8_t op = Peek();
  const bool orEqual = Peek(1) == '=';
  int width = 0;
  switch (op) {
    case '=':
    case '!': width = 1; break;
    case '<':
    case '>': width = orEqual ? 2 : 1; break;
    default: return 1;
  }
  cursor += static_cast<uint32_t>(width);
  const int32_t a = ReadValue();
  // Because this byte is passed unread, a '-' here is not taken as a sign: "=5-5" compares 5 with
  // 5.
  if (cursor < scriptLength) ++cursor;  // the separator, whatever it is
  const int32_t b = ReadValue();
  switch (op) {
    case '=': return a == b ? 1 : 0;
    case '!': return a != b ? 1 : 0;
    case '<': return (orEqual ? a <= b : a < b) ? 1 : 0;
    default: return (orEqual ? a >= b : a > b) ? 1 : 0;
  }
}

uint64_t CScenarioEngine::ElapsedTimesRate() const {
  const uint32_t elapsed = host_.TimeGetTime() - timeBase;  // wraps like the millisecond clock
  return uint64_t{elapsed} * tickRate;
}

int64_t CScenarioEngine::ScriptClock() {
  return static_cast<int64_t>(ElapsedTimesRate() / 100000u);
}

// Agrees with ScriptClock() >= n but needs no division: at tickRate 100, 2500 ms give 250000,
// which reaches 2 but not 3. The early return also keeps a negative n from becoming a huge
// unsigned number.
bool CScenarioEngine::ClockReached(int32_t n) {
  if (n <= 0) return true;
  return ElapsedTimesRate() >= static_cast<uint64_t>(n) * 100000u;
}

}  // namespace velm
