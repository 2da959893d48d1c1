// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The scenario engine: one loaded scenario, its resources, and the interpreter that runs it.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/command_table.h"
#include "engine/host.h"
#include "graphics/color_set.h"
#include "graphics/image.h"
#include "graphics/page.h"
#include "io/byte_source.h"
#include "sound/sound_clip.h"
#include "sound/wave_device.h"

namespace velm {

class ScenarioFile;

inline constexpr int kMaxImages = 1024;
inline constexpr int kMaxPalettes = 256;
inline constexpr int kMaxSounds = 256;
inline constexpr int kStackDepth = 64;
inline constexpr int kVariableCount = 282;
inline constexpr int kFirstRegister = 256;  // vars 256..281 are read as "o2a".."o2z"
// A stored image stream can expand about a thousandfold (a Run of groups that name no
// plane), so a hostile file of a few megabytes could ask for tens of gigabytes. The images
// of one scenario may take this much together; 1,024 full-screen pictures need about 600 MB.
inline constexpr std::size_t kMaxExpandedImageBytes = std::size_t{1} << 30;

// Lead bytes of the double-byte characters of the scenarios' code page (Shift-JIS).
constexpr bool IsDBCSLeadByte(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

class CScenarioEngine;

// What happened at one command position: the tests that ran, in order, each with the text
// it consumed, and how the position ended.
struct DispatchRecord {
  struct Run {
    uint8_t test;   // the test's number in dispatch order, from 0 (see RowsOf)
    uint32_t from;  // the cursor before and after the test
    uint32_t to;
  };
  std::array<Run, kDispatchTestCount> runs{};
  std::size_t count = 0;
  enum class Outcome : uint8_t { Position, Wait, End } outcome = Outcome::Position;
  uint32_t end = 0;  // the cursor after the dispatch
  std::span<const Run> Runs() const { return std::span(runs).first(count); }
};

// Told about each command position that Step carries out (the tracer of `velm render`).
// Unset, it costs Step one test of a pointer.
class CommandObserver {
 public:
  virtual ~CommandObserver() = default;
  // Blanks and comments passed, before the dispatch table runs at `position`.
  virtual void BeforeCommand(const CScenarioEngine& engine, uint32_t position) = 0;
  // After the dispatch; `record` says which tests ran and whether Step waits or ends here.
  virtual void AfterCommand(const CScenarioEngine& engine, uint32_t position,
                            const DispatchRecord& record) = 0;
};

// Everything the engine keeps about the loaded scenario and its play. Outside the engine it
// is read-only: tools read it through CScenarioEngine::state().
struct EngineFields {
  // The script text, scriptLength bytes; empty before the first load.
  std::vector<uint8_t> script;
  uint32_t cursor = 0;  // offset into script
  uint32_t body = 0;    // offset of the body
  std::array<uint32_t, kStackDepth> callStack{};
  int16_t callDepth = 0;
  std::array<int16_t, kStackDepth> loopCount{};
  int16_t loopDepth = 0;
  std::array<std::unique_ptr<CImage>, kMaxImages> images;
  std::array<std::unique_ptr<CColorSet>, kMaxPalettes> palettes;
  std::array<std::unique_ptr<CSoundClip>, kMaxSounds> sounds;
  int16_t imageCount = 0;
  int16_t paletteCount = 0;
  int16_t soundCount = 0;
  int16_t writePage = 0;
  int16_t displayPage = 0;
  int16_t currentPalette = 0;
  int16_t currentSound = -1;
  std::array<int16_t, kVariableCount> vars{};
  uint16_t tickRate = 0;
  uint32_t timeBase = 0;
  int32_t scroll = 0;
  uint16_t scriptLength = 0;
  int16_t reduced = 0;
  std::unique_ptr<WaveDevice> waveOut;
  int32_t idle = 1;
  int32_t timedWait = 0;
  int32_t blitMode = 0;
  int32_t displayOn = 0;
  std::array<int32_t, 4> maskRect{};  // left, top, right, bottom
  std::array<std::unique_ptr<Page>, 2> pageBitmap;
  std::array<uint8_t*, 2> pageBits{};

  // The memory the expanded image streams of the loaded scenario take together; the loader
  // keeps it within expandedImageBudget.
  std::size_t expandedImageBytes = 0;
  std::size_t expandedImageBudget = kMaxExpandedImageBytes;
  // The images left blank because they would have taken the memory past that budget: their
  // numbers, in order, and the bytes each would have expanded to.
  struct ImageOverBudget {
    int16_t index;
    std::size_t expandedBytes;
  };
  std::vector<ImageOverBudget> imagesOverBudget;

  // interpreter
  // Where each label number first ends in the text, by number: the result of the label scan
  // from the text's first byte, run once. Jumps and calls look their labels up here. Built
  // by the loader and by Reset, since the text does not change while it plays; until then
  // (labelIndexBuilt false) jumps run the scan.
  struct LabelEntry {
    int32_t number;
    uint32_t end;
  };
  std::vector<LabelEntry> labelIndex;
  std::vector<uint32_t> smallLabelEnds;  // the same for numbers 0 to 65535; 0 for none
  bool labelIndexBuilt = false;
  // Bytes the label searches and bracket matches of the current command went over; Step
  // counts them against its budget, so that no step runs long however the text jumps.
  uint32_t scanned = 0;
  // The work one Step may do before it returns 1 (command positions plus scanned bytes / 64).
  // Tools that run many short plays, such as the fuzzers, set it lower.
  int64_t stepBudget = 1'000'000;
  // When set, told about every command position that Step carries out.
  CommandObserver* commandObserver = nullptr;
};

// A value read from the text at a position, and where its reading ended.
struct Reading {
  int32_t value = 0;
  uint32_t end = 0;
};

class CScenarioEngine : private EngineFields {
 public:
  // `hwnd` and `host` outlive the engine. The engine owns `device` and opens it with the
  // fixed format.
  CScenarioEngine(IWindow& hwnd, int16_t reduce, IHost& host, std::unique_ptr<WaveDevice> device);
  ~CScenarioEngine();

  CScenarioEngine(const CScenarioEngine&) = delete;
  CScenarioEngine& operator=(const CScenarioEngine&) = delete;

  // --- engine state ---
  // The file is opened as io/byte_source.h's OpenFileSource opens it.
  int Load(const std::string& path);
  // The same for a file already read into memory (standard input, say).
  int LoadBytes(std::vector<uint8_t> bytes);
  // The same for a source the caller opened; nullptr is a file that does not exist.
  int LoadFrom(std::unique_ptr<ByteSource> source);
  void Reset();
  void StopSound();
  PaletteHandle CurrentPaletteHandle() const;
  // The whole state, for reading.
  const EngineFields& state() const { return *this; }

  // --- what the front ends change ---
  // Half size (bit 0 set) or full size, from the next presentation on.
  void SetReduced(int16_t reduce) { reduced = reduce; }
  // The loudness of the engine's wave device, in percent.
  void SetOutputLevel(int percent) {
    if (waveOut) waveOut->SetOutputLevel(percent);
  }
  // The wave device the engine owns, for the front end's pause, restart and recording tap;
  // nullptr when it was made without one.
  WaveDevice* waveDevice() { return waveOut.get(); }
  // Told about every command position Step carries out; nullptr for none.
  void SetCommandObserver(CommandObserver* observer) { commandObserver = observer; }
  // The work one Step may do before it returns 1.
  void SetStepBudget(int64_t budget) { stepBudget = budget; }
  // The memory the expanded images of the next load may take together.
  void SetExpandedImageBudget(std::size_t bytes) { expandedImageBudget = bytes; }

  // --- a scenario put together in memory (fuzzers, benchmarks): then Reset ---
  // `text` as the script, its body at `bodyOffset`, the cursor at its start.
  void SetScript(std::span<const uint8_t> text, uint32_t bodyOffset, uint16_t rate);
  // Each puts its entry at the end of its table and returns its number (-1 when full).
  int AddImage(std::unique_ptr<CImage> image);
  int AddColorSet(std::unique_ptr<CColorSet> colorSet);
  // A clip of `data` and `type` on the engine's wave device.
  int AddSound(std::span<const uint8_t> data, uint8_t type);

  // --- interpreter ---
  int Step();
  // Runs the dispatch table once at `position`, as Step does at a command position, and
  // reports what ran. For tools that read a script without playing it.
  DispatchRecord DispatchAt(uint32_t position);
  // Where the command at `position`, whose dispatch waited on test row `row` (a wait of the
  // clock or of the sound), ends once its wait is over; the clock's timed wait is set or
  // cleared as that end would, without touching the clock. For tools that read a script.
  uint32_t FinishWait(uint32_t position, const CommandRow& row);
  // Where the first label `label` of the text ends, as a jump finds it; nullopt when no
  // label matches. The cursor is kept.
  std::optional<uint32_t> LabelPosition(int32_t label);

  // --- reading at a position, the cursor kept (tools) ---
  Reading NumberAt(uint32_t pos);
  Reading ValueAt(uint32_t pos);
  // Where a condition read at `pos` ends (at `pos` when none begins there).
  uint32_t ConditionEnd(uint32_t pos);
  // Where the blanks and comments from `pos` end.
  uint32_t BlanksEnd(uint32_t pos);
  // Whether the text at `pos` reads `word`.
  bool ReadsAt(uint32_t pos, std::string_view word) const {
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (ByteAt(pos + static_cast<uint32_t>(i)) != static_cast<uint8_t>(word[i])) return false;
    }
    return true;
  }
  // Whether the section line whose '.' is at `dot` names a section the loader reads (.AK5 or
  // .PKN, either case); the others are passed over.
  bool ReadsSection(uint32_t dot) const;

  // --- script reader: work at `cursor` (the command handlers) ---
  int SkipBlanks();
  int32_t ReadNumber();
  int32_t ReadValue();
  int ReadCondition();
  // Ticks since timeBase, computed without overflow.
  int64_t ScriptClock();
  // Whether the script clock has reached n ticks (a negative or zero n counts as reached).
  bool ClockReached(int32_t n);

  // Byte of the script text at `pos`, or 0 at and past the end of the text.
  uint8_t ByteAt(uint32_t pos) const { return pos < scriptLength ? script[pos] : 0; }
  uint8_t Peek(uint32_t ahead = 0) const { return ByteAt(cursor + ahead); }
  bool InText() const { return cursor < scriptLength; }
  bool HasScript() const { return !script.empty(); }

  // The variable with number i, or nullptr outside 0..281: writes to such a number do
  // nothing and reads give 0.
  int16_t* VarRef(int32_t i) {
    return i >= 0 && i < kVariableCount ? &vars[static_cast<std::size_t>(i)] : nullptr;
  }
  int16_t ReadVar(int32_t i) const {
    return i >= 0 && i < kVariableCount ? vars[static_cast<std::size_t>(i)] : int16_t{0};
  }
  // Page i (0 or 1), or nullptr when it does not exist: a page that could not be created
  // stays missing, and everything that writes or shows a page checks for it.
  Page* PageAt(int32_t i) {
    return i == 0 || i == 1 ? pageBitmap[static_cast<std::size_t>(i)].get() : nullptr;
  }

  // Builds labelIndex from the text as it stands (the loader and Reset do).
  void IndexLabels();

  IHost& host() { return host_; }
  IWindow& window() const { return hwnd; }

 private:
  // The command handlers and the presentation work on the fields directly.
  friend EngineFields& Fields(CScenarioEngine& engine);
  // Tests set up states that no script reaches.
  friend struct EngineTestAccess;

  // Loader sections (the file's position is at the container's signature).
  int ReadAK5Container(uint32_t size, ScenarioFile& file);
  int ReadPKNContainer(uint32_t size, ScenarioFile& file);
  void DiscardScenario();
  // Opens the file and loads it; `open` returns false when there is no file to read.
  int LoadGuarded(const std::function<bool(ScenarioFile&)>& open);
  int LoadFile(const std::function<bool(ScenarioFile&)>& open);
  int ReadSectionList(ScenarioFile& file);
  void BlankBodyComments();
  std::unique_ptr<CImage> MakeImageWithinBudget(std::span<const uint8_t> stored);
  int32_t ReadValueAt(int depth);
  // Runs `read` from `pos` and puts the cursor back: what it read and where it stopped.
  template <typename Read>
  Reading ReadKeepingCursor(uint32_t pos, Read read) {
    const uint32_t kept = cursor;
    cursor = pos;
    const Reading reading{static_cast<int32_t>(read()), cursor};
    cursor = kept;
    return reading;
  }
  bool SoundPlaying() const;
  // Elapsed milliseconds since timeBase times tickRate, without overflow.
  uint64_t ElapsedTimesRate() const;

  IWindow& hwnd;
  IHost& host_;
};

// Shows the display page's shown rectangle in the engine's window (through its surface).
void Present(CScenarioEngine& engine);
void PresentToDC(CScenarioEngine& engine, Surface& surface);

}  // namespace velm
