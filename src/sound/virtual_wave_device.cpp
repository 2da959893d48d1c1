// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/virtual_wave_device.h"

#include <algorithm>
#include <limits>

namespace velm {

namespace {
using u128 = unsigned __int128;

// Bytes played at `rate` from runStart ms to the instant num / den ms (not before runStart).
uint64_t BytesSince(uint64_t runStart, uint32_t rate, u128 num, uint64_t den) {
  // Both times are scaled by den, so a fractional instant is subtracted without rounding. An
  // instant before runStart would wrap the unsigned difference.
  const u128 elapsed = num - u128{runStart} * den;
  // The single division comes last, so the result is rounded down once: at 15600 bytes per second,
  // 5 ms give 78 bytes, where five separate steps of 1 ms would give 75.
  return static_cast<uint64_t>(elapsed * rate / (u128{1000} * den));
}
}  // namespace

int VirtualWaveDevice::Open(const WaveFormat& format) {
  if (open_) Close();
  if (!IsPlayableFormat(format)) return WAVERR_BADFORMAT;
  open_ = true;
  rate_ = format.samplesPerSec;
  positionBase_ = 0;
  return MMSYSERR_NOERROR;
}

int VirtualWaveDevice::Close() {
  if (!open_) return MMSYSERR_INVALHANDLE;
  // Write refuses a closed device, so the queue stays empty until the next Open, and Record gives
  // silence without using the zero rate.
  ReturnAll();
  open_ = false;
  rate_ = 0;
  positionBase_ = 0;
  return MMSYSERR_NOERROR;
}

int VirtualWaveDevice::PrepareHeader(WaveHeader& header) {
  if (!open_) return MMSYSERR_INVALHANDLE;
  if (header.data == nullptr && header.bufferLength != 0) return MMSYSERR_INVALPARAM;
  header.flags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

int VirtualWaveDevice::UnprepareHeader(WaveHeader& header) {
  if (!open_) return MMSYSERR_INVALHANDLE;
  if (header.flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  header.flags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

int VirtualWaveDevice::Write(WaveHeader& header) {
  if (!open_) return MMSYSERR_INVALHANDLE;
  const uint32_t flags = header.flags;
  if (!(flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  // A header that joins others must leave runStart_ alone, as the bytes played by those ahead of
  // it are counted from there.
  if (queue_.empty()) {
    runStart_ = now_;
    runPopped_ = 0;
  }
  header.flags = (flags & ~WHDR_DONE) | WHDR_INQUEUE;
  // The product needs 64 bits: 100,000 bytes looped 65,535 times make 6,553,500,000. Only the
  // header's address is kept, so it must outlive its time in the queue.
  queue_.push_back({&header, uint64_t{header.bufferLength} * PlayCount(header)});
  Settle();  // a header with nothing to play is done at once
  return MMSYSERR_NOERROR;
}

int VirtualWaveDevice::Reset() {
  if (!open_) return MMSYSERR_INVALHANDLE;
  ReturnAll();
  positionBase_ = 0;
  return MMSYSERR_NOERROR;
}

int VirtualWaveDevice::GetPosition(uint32_t& bytes) {
  if (!open_) return MMSYSERR_INVALHANDLE;
  uint64_t played = positionBase_;
  if (!queue_.empty()) played += std::min(RunBytesNow(), runPopped_ + QueuedBytes());
  bytes = static_cast<uint32_t>(std::min<uint64_t>(played, std::numeric_limits<uint32_t>::max()));
  return MMSYSERR_NOERROR;
}

void VirtualWaveDevice::SetTime(uint64_t ms) {
  if (ms <= now_) return;
  // Record needs the queue as it was during the interval. Settle drops headers that end within it,
  // and their samples would then come out as silence.
  Record(ms);
  now_ = ms;
  Settle();
}

void VirtualWaveDevice::StartRecording(uint32_t outputRate) {
  outputRate_ = outputRate;
  recordStart_ = now_;
  recorded_ = 0;
}

void VirtualWaveDevice::AppendOutput(std::vector<uint8_t>& out) {
  out.insert(out.end(), output_.begin(), output_.end());
  output_.clear();
}

uint64_t VirtualWaveDevice::RunBytesNow() const { return BytesSince(runStart_, rate_, now_, 1); }

uint64_t VirtualWaveDevice::QueuedBytes() const {
  uint64_t total = 0;
  for (const Queued& q : queue_) total += q.bytes;
  return total;
}

uint8_t VirtualWaveDevice::ByteAt(uint64_t played) const {
  if (played < runPopped_) return 128;
  uint64_t offset = played - runPopped_;
  for (const Queued& q : queue_) {
    // The remainder folds the loops back onto the buffer: offset 250 of a 100-byte buffer played
    // three times reads byte 50. An empty buffer has 0 bytes queued and never gets here.
    if (offset < q.bytes) return q.header->data[offset % q.header->bufferLength];
    offset -= q.bytes;
  }
  return 128;
}

void VirtualWaveDevice::Settle() {
  if (queue_.empty()) return;
  const uint64_t played = RunBytesNow();
  while (!queue_.empty() && played >= runPopped_ + queue_.front().bytes) {
    WaveHeader& h = *queue_.front().header;
    h.flags = (h.flags & ~WHDR_INQUEUE) | WHDR_DONE;
    runPopped_ += queue_.front().bytes;
    queue_.pop_front();
  }
  // A run that has played out ends at its own end, not at now.
  if (queue_.empty()) {
    positionBase_ += runPopped_;
    runPopped_ = 0;
  }
}

void VirtualWaveDevice::Record(uint64_t untilMs) {
  if (outputRate_ == 0) return;
  const uint64_t R = outputRate_;
  // Sample j stands for (recordStart_ * R + j * 1000) / R ms; keep those before untilMs.
  const u128 span = u128{untilMs - recordStart_} * R;
  // Rounded up, so a sample exactly at untilMs waits for the next call: 1 ms at 15600 gives 16
  // samples (the last at about 0.96 ms), 5 ms give 78.
  const uint64_t target = static_cast<uint64_t>((span + 999) / 1000);
  output_.reserve(output_.size() + (target - recorded_));
  for (; recorded_ < target; ++recorded_) {
    if (queue_.empty()) {
      output_.push_back(128);
      continue;
    }
    // The instant is kept as the fraction num / R ms, so rounding errors do not build up over a
    // long recording.
    const u128 num = u128{recordStart_} * R + u128{recorded_} * 1000;
    output_.push_back(ByteAt(BytesSince(runStart_, rate_, num, R)));
  }
}

// Leaves positionBase_ to its callers, which both set it to 0. runStart_ may go stale, as Write
// sets it again for the next run.
void VirtualWaveDevice::ReturnAll() {
  for (const Queued& q : queue_) {
    q.header->flags = (q.header->flags & ~WHDR_INQUEUE) | WHDR_DONE;
  }
  queue_.clear();
  runPopped_ = 0;
}

}  // namespace velm
