// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wave device of the player: plays through SDL 2 audio, or, where no audio output can
// be opened, silently on the steady clock so that scripts waiting for sounds keep their
// timing.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "sound/virtual_wave_device.h"
#include "sound/wave_device.h"

namespace velm {

// Every operation may be called from one thread while SDL's audio thread plays; the queue
// and the position are guarded by a mutex, the header flags are atomics. The device
// initialises SDL's audio subsystem alone, on its first Open, and quits it when destroyed.
//
// The position is that of the sample being heard, not of the bytes handed to SDL: it moves
// on at the device's rate from the moment SDL takes a buffer, never faster than real time,
// never back, and never past what SDL has taken. A header counts as done once its last
// byte has been heard.
class SdlWaveDevice final : public WaveDevice {
 public:
  SdlWaveDevice();
  // Stops SDL's playback; touches no header, since those still queued may be gone.
  ~SdlWaveDevice() override;

  SdlWaveDevice(const SdlWaveDevice&) = delete;
  SdlWaveDevice& operator=(const SdlWaveDevice&) = delete;

  // Keeps SDL, once its audio starts, from turning SIGINT and SIGTERM into quit events of
  // its own. Call before the first Open of any device.
  static void LeaveSignalsToProgram();

  // Opens SDL audio at the format's rate, unsigned 8-bit mono, SDL converting for the
  // hardware. When that fails the device opens silent (and says so once per process).
  int Open(const WaveFormat& format) override;
  int Close() override;
  bool IsOpen() const override { return open_; }
  uint32_t rate() const override { return open_ ? rate_ : 0; }

  int PrepareHeader(WaveHeader& header) override;
  int UnprepareHeader(WaveHeader& header) override;
  int Write(WaveHeader& header) override;
  int Reset() override;
  int GetPosition(uint32_t& bytes) override;
  int Pause() override;
  int Restart() override;
  int SkipPaused(uint32_t ms) override;
  void SetOutputLevel(int percent) override;
  void SetPlayedTap(PlayedTap tap) override;

  // Whether the device is open without sound output.
  bool IsSilent() const { return open_ && audioDevice_ == 0; }
  bool paused() const { return paused_; }

 private:
  using Clock = std::chrono::steady_clock;
  struct Awaiting {
    WaveHeader* header;
    uint64_t end;  // the position at which its last byte has been heard
  };

  static void Callback(void* self, uint8_t* stream, int len);
  void Fill(uint8_t* out, std::size_t len);
  // Takes `len` bytes off the queue as SDL would take them, copied to `out` (and tapped)
  // unless it is null; the rest of `out` is silence.
  void TakeLocked(uint8_t* out, std::size_t len);
  bool OpenAudio(uint32_t rate, std::string& why);
  // Brings the silent device's clock up to the steady clock (paused time left out).
  VirtualWaveDevice& Silent();
  void StartFront();
  void ReturnAllLocked();
  void ForgetPositionLocked();
  // Nanoseconds on the steady clock with the paused stretches left out.
  int64_t PlayingNs() const;
  // Moves the heard position on to `nowNs`, marks the headers heard out as done, and
  // returns the position.
  uint64_t UpdateHeardLocked(int64_t nowNs);

  bool open_ = false;
  uint32_t rate_ = 0;
  bool audioInitialised_ = false;
  uint32_t audioDevice_ = 0;  // SDL's id, 0 when playing silently
  std::atomic<int> level_{100};

  // The paused stretches, on the caller's thread and read by the audio thread under the
  // mutex.
  bool paused_ = false;
  Clock::time_point pausedAt_{};
  Clock::duration pausedTotal_{};
  Clock::time_point epoch_;

  std::mutex mutex_;  // guards what the audio thread reads and writes, below
  PlayedTap tap_;
  std::deque<WaveHeader*> queue_;  // headers not yet wholly handed to SDL, front first
  std::deque<Awaiting> awaiting_;  // handed to SDL, not yet heard out
  uint32_t offset_ = 0;            // next byte of the front header
  uint32_t loopsLeft_ = 0;         // passes of the front header still to play, this one included
  uint64_t handed_ = 0;            // bytes handed to SDL since the last reset
  uint64_t handedBeforeFill_ = 0;  // handed_ when SDL took its latest buffer
  int64_t fillNs_ = 0;             // when it took it (PlayingNs)
  unsigned __int128 heardScaled_ = 0;  // the position heard, in bytes * 1e9 (no rounding lost)
  int64_t heardNs_ = 0;                // when it was brought up to date
  int64_t skipAhead_ = 0;              // thousandths of a byte SkipPaused took ahead of its slices

  VirtualWaveDevice silent_;
};

}  // namespace velm
