// SPDX-License-Identifier: GPL-3.0-or-later
// The sound commands: start, stop and wait for clips, and re-open the device at a rate.

#include <algorithm>

#include "engine/commands.h"

namespace velm {

namespace {

CSoundClip* ClipAt(CScenarioEngine& e, int32_t n) {
  if (n < 0 || n >= Fields(e).soundCount || n >= kMaxSounds) return nullptr;
  return Fields(e).sounds[static_cast<std::size_t>(n)].get();
}

int ClipCount(const CScenarioEngine& e) {
  return std::clamp<int>(e.state().soundCount, 0, kMaxSounds);
}

}  // namespace

// A number that names no clip stops the sound as "pst" does, so that nothing counts as
// playing afterwards.
Flow PlayClip(CScenarioEngine& e) {
  const int32_t n = e.ReadValue();
  int loop = 0;
  if (e.Peek() == '.') {
    MovePast(e, 1);
    loop = 1;
  }
  if (CSoundClip* clip = ClipAt(e, n)) {
    Fields(e).currentSound = static_cast<int16_t>(n);
    clip->Play(loop);
  } else {
    e.StopSound();
    Fields(e).currentSound = -1;
  }
  return Flow::Position;
}

Flow StopClip(CScenarioEngine& e) {
  e.StopSound();
  Fields(e).currentSound = -1;
  e.ReadValue();
  return Flow::Position;
}

// The clip counts as playing only while the device really plays it: after a reset or a
// re-opening by anything else than "pst", or when the device cannot tell its position,
// the wait is over.
Flow WaitClip(CScenarioEngine& e) {
  const CSoundClip* clip = ClipAt(e, Fields(e).currentSound);
  if (clip != nullptr && clip->IsPlaying()) {
    Fields(e).cursor -= 3;  // back on the 'p' of "pwt"
    return Flow::Wait;
  }
  e.ReadValue();
  return Flow::Position;
}

// A rate the device refuses (0, negative, too high) leaves it closed; the clips' calls then
// fail harmlessly and nothing counts as playing.
Flow SetRate(CScenarioEngine& e) {
  const int32_t v = e.ReadValue();
  const int count = ClipCount(e);
  for (int i = 0; i < count; ++i) {
    if (CSoundClip* clip = ClipAt(e, i)) clip->Unprepare();
  }
  if (Fields(e).waveOut)
    Reopen(*Fields(e).waveOut, WaveFormat::AtRate(v > 0 ? static_cast<uint32_t>(v) : 0u));
  for (int i = 0; i < count; ++i) {
    if (CSoundClip* clip = ClipAt(e, i)) clip->Prepare(Fields(e).waveOut.get());
  }
  return Flow::Position;
}

}  // namespace velm
