// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/sdl_wave_device.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

namespace velm {

namespace {

// About 16 ms of sound at the fixed rate: what SDL holds when a reset stops the output.
constexpr Uint16 kBufferSamples = 256;
constexpr int64_t kNsPerSecond = 1'000'000'000;
using u128 = unsigned __int128;

void ReportSoundOff(const std::string& why) {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  std::fprintf(stderr, "WinVELM: no audio output device (%s); sound is off\n", why.c_str());
}

void MarkDone(WaveHeader& header) { header.flags = (header.flags & ~WHDR_INQUEUE) | WHDR_DONE; }

// The samples `level` percent as loud, around the silence level 128.
void ApplyLevel(uint8_t* samples, std::size_t n, int level) {
  if (level >= 100) return;
  for (std::size_t i = 0; i < n; ++i) {
    samples[i] = static_cast<uint8_t>(128 + (samples[i] - 128) * level / 100);
  }
}

}  // namespace

SdlWaveDevice::SdlWaveDevice() : epoch_(Clock::now()) {}

void SdlWaveDevice::LeaveSignalsToProgram() { SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1"); }

SdlWaveDevice::~SdlWaveDevice() {
  if (audioDevice_ != 0) SDL_CloseAudioDevice(audioDevice_);
  if (audioInitialised_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool SdlWaveDevice::OpenAudio(uint32_t rate, std::string& why) {
  if (!audioInitialised_) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      why = SDL_GetError();
      return false;
    }
    audioInitialised_ = true;
  }
  SDL_AudioSpec want{};
  want.freq = static_cast<int>(rate);
  want.format = AUDIO_U8;
  want.channels = 1;
  want.samples = kBufferSamples;
  want.callback = &SdlWaveDevice::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts our unsigned 8-bit mono for the hardware itself.
  audioDevice_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (audioDevice_ == 0) {
    why = SDL_GetError();
    return false;
  }
  SDL_PauseAudioDevice(audioDevice_, 0);
  return true;
}

int SdlWaveDevice::Open(const WaveFormat& format) {
  if (open_) Close();
  if (!IsPlayableFormat(format)) return WAVERR_BADFORMAT;
  std::string why;
  if (!OpenAudio(format.samplesPerSec, why)) {
    ReportSoundOff(why);
    const int result = Silent().Open(format);
    if (result != MMSYSERR_NOERROR) return result;
  }
  std::lock_guard lock(mutex_);
  if (paused_) {
    pausedTotal_ += Clock::now() - pausedAt_;
    paused_ = false;
  }
  open_ = true;
  rate_ = format.samplesPerSec;
  ForgetPositionLocked();
  return MMSYSERR_NOERROR;
}

int SdlWaveDevice::Close() {
  if (!open_) return MMSYSERR_INVALHANDLE;
  if (audioDevice_ != 0) {
    // Waits for the audio thread to leave the callback, so it runs outside the lock.
    SDL_CloseAudioDevice(audioDevice_);
    audioDevice_ = 0;
    std::lock_guard lock(mutex_);
    ReturnAllLocked();
  } else {
    Silent().Close();
  }
  open_ = false;
  rate_ = 0;
  return MMSYSERR_NOERROR;
}

int SdlWaveDevice::PrepareHeader(WaveHeader& header) {
  if (!open_) return MMSYSERR_INVALHANDLE;
  if (audioDevice_ == 0) return Silent().PrepareHeader(header);
  if (header.data == nullptr && header.bufferLength != 0) return MMSYSERR_INVALPARAM;
  header.flags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

int SdlWaveDevice::UnprepareHeader(WaveHeader& header) {
  if (!open_) return MMSYSERR_INVALHANDLE;
  if (audioDevice_ == 0) return Silent().UnprepareHeader(header);
  if (header.flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header.flags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

int SdlWaveDevice::Write(WaveHeader& header) {
  if (!open_) return MMSYSERR_INVALHANDLE;
  if (audioDevice_ == 0) return Silent().Write(header);
  std::lock_guard lock(mutex_);
  const uint32_t flags = header.flags;
  if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header.flags = (flags & ~WHDR_DONE) | WHDR_INQUEUE;
  if (queue_.empty() && header.bufferLength == 0) {
    // Nothing to play: done once what is in front of it has been heard.
    awaiting_.push_back({&header, handed_});
    UpdateHeardLocked(PlayingNs());
    return MMSYSERR_NOERROR;
  }
  queue_.push_back(&header);
  if (queue_.size() == 1) StartFront();
  return MMSYSERR_NOERROR;
}

int SdlWaveDevice::Reset() {
  if (!open_) return MMSYSERR_INVALHANDLE;
  if (audioDevice_ == 0) return Silent().Reset();
  std::lock_guard lock(mutex_);
  ReturnAllLocked();
  ForgetPositionLocked();
  return MMSYSERR_NOERROR;
}

int SdlWaveDevice::GetPosition(uint32_t& bytes) {
  if (!open_) return MMSYSERR_INVALHANDLE;
  if (audioDevice_ == 0) return Silent().GetPosition(bytes);
  std::lock_guard lock(mutex_);
  const uint64_t heard = UpdateHeardLocked(PlayingNs());
  bytes = static_cast<uint32_t>(std::min<uint64_t>(heard, std::numeric_limits<uint32_t>::max()));
  return MMSYSERR_NOERROR;
}

int SdlWaveDevice::Pause() {
  if (!open_) return MMSYSERR_INVALHANDLE;
  if (paused_) return MMSYSERR_NOERROR;
  // SDL feeds silence from now on; what it took before still sounds out.
  if (audioDevice_ != 0) SDL_PauseAudioDevice(audioDevice_, 1);
  Silent();  // the silent device's clock stops where it is
  std::lock_guard lock(mutex_);
  UpdateHeardLocked(PlayingNs());
  paused_ = true;
  pausedAt_ = Clock::now();
  return MMSYSERR_NOERROR;
}

int SdlWaveDevice::Restart() {
  if (!open_) return MMSYSERR_INVALHANDLE;
  if (!paused_) return MMSYSERR_NOERROR;
  {
    std::lock_guard lock(mutex_);
    pausedTotal_ += Clock::now() - pausedAt_;
    paused_ = false;
  }
  if (audioDevice_ != 0) SDL_PauseAudioDevice(audioDevice_, 0);
  return MMSYSERR_NOERROR;
}

int SdlWaveDevice::SkipPaused(uint32_t ms) {
  if (!open_) return MMSYSERR_INVALHANDLE;
  if (!paused_) return MMSYSERR_ERROR;
  std::lock_guard lock(mutex_);
  const int64_t from = PlayingNs();
  // The playing clock moves on by the slice; Restart keeps it counted as played.
  pausedTotal_ -= std::chrono::milliseconds(ms);
  if (audioDevice_ == 0) {
    Silent();
    return MMSYSERR_NOERROR;
  }
  // SDL stays paused: the slice's bytes are taken as one buffer of its own, never heard.
  UpdateHeardLocked(from);
  handedBeforeFill_ = handed_;
  fillNs_ = from;
  // The slice's bytes rounded up, the excess kept for the next slice: the heard position
  // moves on by the exact time and is never held back by a byte not yet taken.
  const int64_t need = int64_t{rate_} * ms - skipAhead_;
  const int64_t take = need <= 0 ? 0 : (need + 999) / 1000;
  skipAhead_ = take * 1000 - need;
  TakeLocked(nullptr, static_cast<std::size_t>(take));
  UpdateHeardLocked(PlayingNs());
  return MMSYSERR_NOERROR;
}

void SdlWaveDevice::SetOutputLevel(int percent) { level_ = std::clamp(percent, 0, 100); }

int64_t SdlWaveDevice::PlayingNs() const {
  const Clock::time_point now = paused_ ? pausedAt_ : Clock::now();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(now - epoch_ - pausedTotal_).count();
}

uint64_t SdlWaveDevice::UpdateHeardLocked(int64_t nowNs) {
  // The latest buffer starts sounding when SDL takes it, its samples (the clip's bytes come
  // first in it) at the device's rate; the playhead never runs ahead of real time.
  const auto bytesIn = [this](int64_t ns) {
    return ns <= 0 ? u128{0} : u128{static_cast<uint64_t>(ns)} * rate_;  // bytes * 1e9
  };
  const u128 target =
      u128{handedBeforeFill_} * kNsPerSecond +
      std::min(u128{handed_ - handedBeforeFill_} * kNsPerSecond, bytesIn(nowNs - fillNs_));
  heardScaled_ = std::max(heardScaled_, std::min(target, heardScaled_ + bytesIn(nowNs - heardNs_)));
  heardNs_ = std::max(heardNs_, nowNs);
  const auto heard = static_cast<uint64_t>(heardScaled_ / kNsPerSecond);
  while (!awaiting_.empty() && awaiting_.front().end <= heard) {
    MarkDone(*awaiting_.front().header);
    awaiting_.pop_front();
  }
  return heard;
}

void SdlWaveDevice::ForgetPositionLocked() {
  handed_ = 0;
  handedBeforeFill_ = 0;
  heardScaled_ = 0;
  skipAhead_ = 0;
  fillNs_ = heardNs_ = PlayingNs();
}

void SdlWaveDevice::Callback(void* self, uint8_t* stream, int len) {
  static_cast<SdlWaveDevice*>(self)->Fill(stream, len > 0 ? static_cast<std::size_t>(len) : 0);
}

void SdlWaveDevice::Fill(uint8_t* out, std::size_t len) {
  std::lock_guard lock(mutex_);
  const int64_t now = PlayingNs();
  UpdateHeardLocked(now);  // the buffer before this one, up to now
  handedBeforeFill_ = handed_;
  fillNs_ = now;
  TakeLocked(out, len);
}

void SdlWaveDevice::TakeLocked(uint8_t* out, std::size_t len) {
  const int level = level_;
  while (len > 0 && !queue_.empty()) {
    WaveHeader& front = *queue_.front();
    const std::size_t n = std::min<std::size_t>(len, front.bufferLength - offset_);
    if (n > 0 && out != nullptr) {
      std::memcpy(out, front.data + offset_, n);
      if (tap_) tap_({out, n});
      ApplyLevel(out, n, level);
    }
    if (out != nullptr) out += n;
    len -= n;
    offset_ += static_cast<uint32_t>(n);
    handed_ += n;
    if (offset_ < front.bufferLength) break;
    offset_ = 0;
    if (--loopsLeft_ == 0 || front.bufferLength == 0) {
      awaiting_.push_back({&front, handed_});
      queue_.pop_front();
      if (!queue_.empty()) StartFront();
    }
  }
  if (len > 0 && out != nullptr) {
    std::memset(out, 128, len);
    if (tap_) tap_({out, len});
  }
}

void SdlWaveDevice::SetPlayedTap(PlayedTap tap) {
  std::lock_guard lock(mutex_);  // Fill calls the tap under this lock
  tap_ = std::move(tap);
}

void SdlWaveDevice::StartFront() {
  offset_ = 0;
  loopsLeft_ = PlayCount(*queue_.front());
}

void SdlWaveDevice::ReturnAllLocked() {
  for (const Awaiting& handed : awaiting_) MarkDone(*handed.header);
  awaiting_.clear();
  for (WaveHeader* header : queue_) MarkDone(*header);
  queue_.clear();
  offset_ = 0;
  loopsLeft_ = 0;
}

VirtualWaveDevice& SdlWaveDevice::Silent() {
  silent_.SetTime(static_cast<uint64_t>(PlayingNs() / 1'000'000));
  return silent_;
}

}  // namespace velm
