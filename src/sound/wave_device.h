#pragma once
// The wave output device: what the engine and the clips need of a sound output.

#include <atomic>
#include <cstdint>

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
inline constexpr uint32_t WHDR_DONE = 1;       // returned by the device (played out or reset)
inline constexpr uint32_t WHDR_PREPARED = 2;
inline constexpr uint32_t WHDR_BEGINLOOP = 4;
inline constexpr uint32_t WHDR_ENDLOOP = 8;
inline constexpr uint32_t WHDR_INQUEUE = 16;   // written and not yet returned

// One buffer handed to the device. The device reads `data` while the header is queued;
// its owner keeps both at fixed addresses while the header is prepared.
struct WaveHeader {
  const uint8_t* data = nullptr;
  uint32_t bufferLength = 0;
  std::atomic<uint32_t> flags{0};  // the device's playback thread updates DONE and INQUEUE
  uint32_t loops = 0;
};

// Results: 0 is success, anything else an error.
inline constexpr int MMSYSERR_NOERROR = 0;
inline constexpr int MMSYSERR_ERROR = 1;
inline constexpr int MMSYSERR_INVALHANDLE = 5;
inline constexpr int WAVERR_UNPREPARED = 34;

class WaveDevice {
 public:
  virtual ~WaveDevice() = default;

  // Opens the device at a format (PCM, 1 channel, 8 bits, any rate). An open device is
  // closed first. Fails for formats it cannot play (rate 0 included).
  virtual int Open(const WaveFormat& format) = 0;
  virtual int Close() = 0;
  virtual bool IsOpen() const = 0;
  virtual uint32_t rate() const = 0;  // samples per second while open, 0 when closed

  virtual int PrepareHeader(WaveHeader& header) = 0;
  // Fails with WAVERR_STILLPLAYING-like error when the header is queued; callers reset first.
  virtual int UnprepareHeader(WaveHeader& header) = 0;
  // Returns at once; the buffer plays from its start, the whole buffer `loops` times when
  // the header carries WHDR_BEGINLOOP | WHDR_ENDLOOP, once otherwise. Headers play in order.
  virtual int Write(WaveHeader& header) = 0;
  // Stops output at once, marks every written header done, and sets the position to 0.
  virtual int Reset() = 0;
  // Bytes played since the last reset (or open); keeps growing through loops.
  virtual int GetPosition(uint32_t& bytes) = 0;
};

}  // namespace velm
