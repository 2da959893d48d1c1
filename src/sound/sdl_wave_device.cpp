#include "sound/sdl_wave_device.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>

namespace velm {

namespace {

// About 30 ms of sound at the fixed rate: short enough for the position to follow closely.
constexpr Uint16 kBufferSamples = 512;

void ReportSoundOff(const std::string& why) {
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  std::fprintf(stderr, "WinVELM: no audio output device (%s); sound is off\n", why.c_str());
}

void MarkDone(WaveHeader& header) { header.flags = (header.flags & ~WHDR_INQUEUE) | WHDR_DONE; }

}  // namespace

SdlWaveDevice::SdlWaveDevice() : epoch_(std::chrono::steady_clock::now()) {}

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
  played_ = 0;
  open_ = true;
  rate_ = format.samplesPerSec;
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
    MarkDone(header);  // nothing to play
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
  played_ = 0;
  return MMSYSERR_NOERROR;
}

int SdlWaveDevice::GetPosition(uint32_t& bytes) {
  if (!open_) return MMSYSERR_INVALHANDLE;
  if (audioDevice_ == 0) return Silent().GetPosition(bytes);
  std::lock_guard lock(mutex_);
  bytes = static_cast<uint32_t>(std::min<uint64_t>(played_, std::numeric_limits<uint32_t>::max()));
  return MMSYSERR_NOERROR;
}

void SdlWaveDevice::Callback(void* self, uint8_t* stream, int len) {
  static_cast<SdlWaveDevice*>(self)->Fill(stream, len > 0 ? static_cast<std::size_t>(len) : 0);
}

void SdlWaveDevice::Fill(uint8_t* out, std::size_t len) {
  std::lock_guard lock(mutex_);
  while (len > 0 && !queue_.empty()) {
    WaveHeader& front = *queue_.front();
    const std::size_t n = std::min<std::size_t>(len, front.bufferLength - offset_);
    if (n > 0) std::memcpy(out, front.data + offset_, n);
    out += n;
    len -= n;
    offset_ += static_cast<uint32_t>(n);
    played_ += n;
    if (offset_ < front.bufferLength) break;
    offset_ = 0;
    if (--loopsLeft_ == 0 || front.bufferLength == 0) {
      MarkDone(front);
      queue_.pop_front();
      if (!queue_.empty()) StartFront();
    }
  }
  if (len > 0) std::memset(out, 128, len);
}

void SdlWaveDevice::StartFront() {
  offset_ = 0;
  loopsLeft_ = PlayCount(*queue_.front());
}

void SdlWaveDevice::ReturnAllLocked() {
  for (WaveHeader* header : queue_) MarkDone(*header);
  queue_.clear();
  offset_ = 0;
  loopsLeft_ = 0;
}

VirtualWaveDevice& SdlWaveDevice::Silent() {
  const auto elapsed = std::chrono::steady_clock::now() - epoch_;
  silent_.SetTime(static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()));
  return silent_;
}

}  // namespace velm
