// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A wave device on a virtual clock: it plays nothing aloud, but knows at every virtual
// millisecond which byte is playing, and can record what it plays as a sample stream.

#include <cstdint>
#include <deque>
#include <vector>

#include "sound/wave_device.h"

namespace velm {

// Time is set by the owner with SetTime (virtual milliseconds, never going back). A header
// written at time W plays its byte i at W + i * 1000 / rate ms; headers written while
// others are queued follow them without a gap. Every operation happens at the current
// time. Single-threaded: the owner drives both the clock and the calls.
class VirtualWaveDevice final : public WaveDevice {
 public:
  VirtualWaveDevice() = default;
  // Touches no header: those still queued may already be gone.
  ~VirtualWaveDevice() override = default;

  VirtualWaveDevice(const VirtualWaveDevice&) = delete;
  VirtualWaveDevice& operator=(const VirtualWaveDevice&) = delete;

  int Open(const WaveFormat& format) override;
  int Close() override;
  bool IsOpen() const override { return open_; }
  uint32_t rate() const override { return open_ ? rate_ : 0; }

  int PrepareHeader(WaveHeader& header) override;
  int UnprepareHeader(WaveHeader& header) override;
  int Write(WaveHeader& header) override;
  int Reset() override;
  int GetPosition(uint32_t& bytes) override;

  // Moves the clock forward to `ms`; an earlier time is ignored. Bytes whose instants lie
  // before `ms` count as played, headers that have played out are marked done, and while
  // recording the output samples of every instant before `ms` are kept.
  void SetTime(uint64_t ms);
  uint64_t time() const { return now_; }

  // Starts (or restarts) keeping what the device plays, from the current time on, as
  // unsigned 8-bit samples at `outputRate` per second. Sample j stands for the instant
  // start + j * 1000 / outputRate ms and holds the byte playing at that instant (no
  // filtering), or 128 (silence) when nothing plays. A rate of 0 stops recording.
  void StartRecording(uint32_t outputRate = kFixedRate);
  // Moves the samples kept so far (every instant before time()) to the end of `out`.
  void AppendOutput(std::vector<uint8_t>& out);

 private:
  struct Queued {
    WaveHeader* header;
    uint64_t bytes;  // buffer length times play count
  };

  // Bytes of the current run played by now, not capped at its end.
  uint64_t RunBytesNow() const;
  uint64_t QueuedBytes() const;
  // The byte the run plays at run offset `played`, or 128 past its end.
  uint8_t ByteAt(uint64_t played) const;
  // Marks the headers that have played out by now as done.
  void Settle();
  void Record(uint64_t untilMs);
  void ReturnAll();

  bool open_ = false;
  uint32_t rate_ = 0;
  uint64_t now_ = 0;

  // Headers queued, the front one playing. A run is one stretch of back-to-back playing;
  // it starts when a header is written to an empty queue.
  std::deque<Queued> queue_;
  uint64_t runStart_ = 0;      // ms
  uint64_t runPopped_ = 0;     // bytes of headers of this run already returned
  uint64_t positionBase_ = 0;  // bytes played since the last reset before this run

  uint32_t outputRate_ = 0;  // 0 while not recording
  uint64_t recordStart_ = 0;
  uint64_t recorded_ = 0;  // samples produced since recording started
  std::vector<uint8_t> output_;
};

}  // namespace velm
