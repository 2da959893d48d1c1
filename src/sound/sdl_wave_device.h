#pragma once
// The wave device of the player: plays through SDL 2 audio, or, where no audio output can
// be opened, silently on the steady clock so that scripts waiting for sounds keep their
// timing.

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
class SdlWaveDevice final : public WaveDevice {
 public:
  SdlWaveDevice();
  // Stops SDL's playback; touches no header, since those still queued may be gone.
  ~SdlWaveDevice() override;

  SdlWaveDevice(const SdlWaveDevice&) = delete;
  SdlWaveDevice& operator=(const SdlWaveDevice&) = delete;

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

  // Whether the device is open without sound output.
  bool IsSilent() const { return open_ && audioDevice_ == 0; }

 private:
  static void Callback(void* self, uint8_t* stream, int len);
  void Fill(uint8_t* out, std::size_t len);
  bool OpenAudio(uint32_t rate, std::string& why);
  // Brings the silent device's clock up to the steady clock.
  VirtualWaveDevice& Silent();
  void StartFront();
  void ReturnAllLocked();

  bool open_ = false;
  uint32_t rate_ = 0;
  bool audioInitialised_ = false;
  uint32_t audioDevice_ = 0;  // SDL's id, 0 when playing silently

  std::mutex mutex_;  // guards what the audio thread reads and writes, below
  std::deque<WaveHeader*> queue_;
  uint32_t offset_ = 0;     // next byte of the front header
  uint32_t loopsLeft_ = 0;  // passes of the front header still to play, this one included
  uint64_t played_ = 0;     // bytes handed to SDL since the last reset

  VirtualWaveDevice silent_;
  std::chrono::steady_clock::time_point epoch_;
};

}  // namespace velm
