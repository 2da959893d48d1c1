// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The wave output device: what the engine and the clips need of a sound output.

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>

namespace velm {

inline constexpr uint16_t WAVE_FORMAT_PCM = 1;
inline constexpr uint32_t kFixedRate = 15600;

struct WaveFormat {
  uint16_t formatTag = WAVE_FORMAT_PCM;
  uint16_t channels = 1;
  uint32_t samplesPerSec = kFixedRate;
  uint32_t avgBytesPerSec = kFixedRate;
  uint16_t blockAlign = 1;
  uint16_t bitsPerSample = 8;

  static constexpr WaveFormat AtRate(uint32_t rate) {
    WaveFormat f;
    f.samplesPerSec = rate;
    f.avgBytesPerSec = rate;
    return f;
  }
};

inline constexpr WaveFormat kFixedWaveFormat{};

// Header flags.
inline constexpr uint32_t WHDR_DONE = 1;  // returned by the device (played out or reset)
inline constexpr uint32_t WHDR_PREPARED = 2;
inline constexpr uint32_t WHDR_BEGINLOOP = 4;
inline constexpr uint32_t WHDR_ENDLOOP = 8;
inline constexpr uint32_t WHDR_INQUEUE = 16;  // written and not yet returned

// One buffer handed to the device. The device reads `data` while the header is queued;
// its owner keeps both at fixed addresses while the header is prepared.
struct WaveHeader {
  const uint8_t* data = nullptr;
  uint32_t bufferLength = 0;
  std::atomic<uint32_t> flags{0};  // the device's playback thread updates DONE and INQUEUE
  uint32_t loops = 0;
};

// How many times a written header plays its buffer: its loop count (at least 1) when it
// carries both loop flags, else once.
inline uint32_t PlayCount(const WaveHeader& header) {
  constexpr uint32_t kLoopFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
  if ((header.flags.load() & kLoopFlags) != kLoopFlags) return 1;
  return header.loops == 0 ? 1 : header.loops;
}

// Results: 0 is success, anything else an error.
inline constexpr int MMSYSERR_NOERROR = 0;
inline constexpr int MMSYSERR_ERROR = 1;
inline constexpr int MMSYSERR_INVALHANDLE = 5;
inline constexpr int MMSYSERR_NOTSUPPORTED = 8;
inline constexpr int MMSYSERR_INVALPARAM = 11;
inline constexpr int WAVERR_BADFORMAT = 32;
inline constexpr int WAVERR_STILLPLAYING = 33;
inline constexpr int WAVERR_UNPREPARED = 34;

// The highest rate the devices accept; Open refuses 0 and anything above this.
inline constexpr uint32_t kMaxRate = 1'000'000;

// Whether a device can play `format`: 8-bit mono PCM at a rate of 1 to kMaxRate, with
// bytes per second equal to the rate.
constexpr bool IsPlayableFormat(const WaveFormat& f) {
  return f.formatTag == WAVE_FORMAT_PCM && f.channels == 1 && f.bitsPerSample == 8 &&
         f.blockAlign == 1 && f.samplesPerSec >= 1 && f.samplesPerSec <= kMaxRate &&
         f.avgBytesPerSec == f.samplesPerSec;
}

class WaveDevice {
 public:
  virtual ~WaveDevice() = default;

  // Opens the device at a format (see IsPlayableFormat). An open device is closed first,
  // so a failed Open leaves it closed. A closed device fails every call harmlessly.
  virtual int Open(const WaveFormat& format) = 0;
  // Stops output and returns every written header as done.
  virtual int Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual uint32_t rate() const = 0;  // samples per second while open, 0 when closed

  virtual int PrepareHeader(WaveHeader& header) = 0;
  // Fails with WAVERR_STILLPLAYING when the header is queued; callers reset first.
  virtual int UnprepareHeader(WaveHeader& header) = 0;
  // Returns at once; the buffer plays from its start, the whole buffer `loops` times when
  // the header carries WHDR_BEGINLOOP | WHDR_ENDLOOP, once otherwise (a loop count of 0
  // plays once). Headers play in order. When a header has played out it is marked
  // WHDR_DONE and loses WHDR_INQUEUE.
  virtual int Write(WaveHeader& header) = 0;
  // Stops output at once, marks every written header done, and sets the position to 0.
  virtual int Reset() = 0;
  // Bytes played since the last reset (or open); keeps growing through loops and stops at
  // UINT32_MAX rather than wrapping, so a long loop never looks as if it started again.
  virtual int GetPosition(uint32_t& bytes) = 0;

  // Holds the output where it is; Restart goes on from the same sample. The position does
  // not move while the device is paused. A device that cannot pause says so.
  virtual int Pause() { return MMSYSERR_NOTSUPPORTED; }
  virtual int Restart() { return MMSYSERR_NOTSUPPORTED; }
  // While paused: `ms` of output go by in silence, as if played and not heard. The position
  // moves on by the bytes of that time and headers that end within it are done; the device
  // stays paused. A device that is not paused, or whose time its owner drives, says so.
  virtual int SkipPaused(uint32_t /*ms*/) { return MMSYSERR_NOTSUPPORTED; }
  // How loud the output is, in percent (0 is silent). Only what is heard changes: the
  // bytes played and the position stay exactly as they are. A device that plays nothing
  // aloud ignores it.
  virtual void SetOutputLevel(int /*percent*/) {}

  // Receives the bytes the device hands to the sound output, in order, as they go out
  // (before the output level), on the device's own playback thread. An empty function
  // ends that; once the call returns the old one is no longer called. A device without a
  // playback of its own ignores it.
  using PlayedTap = std::function<void(std::span<const uint8_t> bytes)>;
  // A sink, taken by value and moved into place by the devices that keep it.
  // NOLINTNEXTLINE(performance-unnecessary-value-param)
  virtual void SetPlayedTap(PlayedTap /*tap*/) {}
};

// Close, then Open at `format`, as one step. A device already open at the format's rate is
// reset instead: the same effects on the device and its headers (output stopped, every
// written header done, position 0), without closing it, which for a real device means
// waiting for its playback thread.
inline int Reopen(WaveDevice& device, const WaveFormat& format) {
  if (device.IsOpen() && IsPlayableFormat(format) && device.rate() == format.samplesPerSec) {
    return device.Reset();
  }
  device.Close();
  return device.Open(format);
}

}  // namespace velm
