// SPDX-License-Identifier: GPL-3.0-or-later
#include "sound/sound_clip.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velm {

namespace {

// What one code does at one step index: the predictor change and the next index.
struct AdpcmStep {
  int16_t delta;
  int16_t nextIndex;
};
using StepGrid = std::array<std::array<AdpcmStep, 16>, 49>;

// The whole decoding step precomputed, so that decoding a nibble is one lookup and a clamp.
// The four additions of a step all share one sign, so clamping their sum equals clamping
// after the last of them.
constexpr StepGrid MakeStepGrid() {
  constexpr auto steps = CSoundClip::ComputeStepTable();
  StepGrid grid{};
  for (int index = 0; index < 49; ++index) {
    const int s = steps[index];
    for (int code = 0; code < 16; ++code) {
      int magnitude = s / 8;
      if (code & 1) magnitude += s / 4;
      if (code & 2) magnitude += s / 2;
      if (code & 4) magnitude += s;
      const int next = std::clamp(index + CSoundClip::indexTable[code], 0, 48);
      grid[index][code] = {static_cast<int16_t>((code & 8) ? -magnitude : magnitude),
                           static_cast<int16_t>(next)};
    }
  }
  return grid;
}

constexpr StepGrid kStepGrid = MakeStepGrid();

inline void Step(int& predictor, int& stepIndex, unsigned code) {
  const AdpcmStep& step = kStepGrid[stepIndex][code];
  predictor = std::clamp(predictor + step.delta, 0, 4095);
  stepIndex = step.nextIndex;
}

std::vector<uint8_t> AllocateSamples(std::size_t count) { return std::vector<uint8_t>(count); }

constexpr uint32_t kLoopFlags = WHDR_BEGINLOOP | WHDR_ENDLOOP;
constexpr uint32_t kLoopForever = 65535;

}  // namespace

CSoundClip::CSoundClip(std::span<const uint8_t> data, uint8_t type, WaveDevice* device)
    : CSoundClip(data, type, device, &AllocateSamples) {}

CSoundClip::CSoundClip(std::span<const uint8_t> data, uint8_t type, WaveDevice* device,
                       SampleAllocator allocate)
    : device(device), stepTable(ComputeStepTable()), type(type) {
  try {
    header = std::make_unique<WaveHeader>();
    Decode(data, type, allocate);
  } catch (const std::bad_alloc&) {
    samples = {};
    length = 0;
  } catch (const std::length_error&) {
    samples = {};
    length = 0;
  }
  SetUpHeader();
  if (device != nullptr && header) device->PrepareHeader(*header);
}

CSoundClip::~CSoundClip() {
  if (device == nullptr || !header) return;
  device->Reset();
  device->UnprepareHeader(*header);
}

void CSoundClip::Decode(std::span<const uint8_t> data, uint8_t type, SampleAllocator allocate) {
  const std::optional<uint32_t> count = SampleCount(data.size(), type);
  if (!count) return;  // too large to describe: an empty clip
  std::vector<uint8_t> storage = allocate(*count);
  if (storage.size() != *count) return;
  if (IsAdpcm(type)) {
    predictor = 2047;
    stepIndex = 0;
    DecodeAdpcm(data, storage.data());
  } else {
    ConvertPcm(data, storage.data());
  }
  samples = std::move(storage);
  length = *count;
}

std::optional<uint32_t> CSoundClip::SampleCount(std::size_t n, uint8_t type) {
  constexpr std::size_t kMax = std::numeric_limits<uint32_t>::max();
  if (IsAdpcm(type)) {
    if (n > kMax / 2) return std::nullopt;
    return static_cast<uint32_t>(2 * n);
  }
  if (n > kMax) return std::nullopt;
  return static_cast<uint32_t>(n);
}

void CSoundClip::SetUpHeader() {
  if (!header) return;
  header->data = samples.empty() ? nullptr : samples.data();
  header->bufferLength = length;
  header->flags = kLoopFlags;
  header->loops = 1;
}

int CSoundClip::Play(int loop) {
  if (device == nullptr || !header) return MMSYSERR_INVALHANDLE;
  device->Reset();
  header->loops = loop != 0 ? kLoopForever : 1;
  return device->Write(*header);
}

int CSoundClip::Unprepare() {
  if (device == nullptr || !header) return MMSYSERR_INVALHANDLE;
  device->Reset();
  return device->UnprepareHeader(*header);
}

int CSoundClip::Prepare(WaveDevice* newDevice) {
  // A header still queued on the old device must not stay referenced by it.
  if (device != nullptr && header && (header->flags & WHDR_INQUEUE)) device->Reset();
  device = newDevice;
  if (device == nullptr || !header) return MMSYSERR_INVALHANDLE;
  SetUpHeader();
  return device->PrepareHeader(*header);
}

bool CSoundClip::IsPlaying() const {
  if (device == nullptr || !header) return false;
  uint32_t position = 0;
  if (device->GetPosition(position) != MMSYSERR_NOERROR) return false;
  // Read after the query: the query may have brought the header's flags up to date.
  const uint32_t flags = header->flags;
  return (flags & WHDR_INQUEUE) && !(flags & WHDR_DONE) && length > position;
}

void CSoundClip::DecodeNibble(uint8_t code) {
  int p = predictor;
  int index = std::clamp<int>(stepIndex, 0, 48);
  Step(p, index, code & 0x0F);
  predictor = static_cast<int16_t>(p);
  stepIndex = static_cast<int16_t>(index);
}

void CSoundClip::DecodeAdpcm(std::span<const uint8_t> in, uint8_t* out) {
  int p = std::clamp<int>(predictor, 0, 4095);
  int index = std::clamp<int>(stepIndex, 0, 48);
  for (const uint8_t byte : in) {
    Step(p, index, byte & 0x0F);
    *out++ = static_cast<uint8_t>(p >> 4);
    Step(p, index, byte >> 4);
    *out++ = static_cast<uint8_t>(p >> 4);
  }
  predictor = static_cast<int16_t>(p);
  stepIndex = static_cast<int16_t>(index);
}

void CSoundClip::ConvertPcm(std::span<const uint8_t> in, uint8_t* out) {
  // Flipping the top bit turns signed into unsigned. Sixteen bytes at a time where the
  // processor has them, so that the conversion runs at copying speed in every build.
  const uint8_t* src = in.data();
  const std::size_t n = in.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i topBits = _mm_set1_epi8(static_cast<char>(0x80));
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(a, topBits));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 16), _mm_xor_si128(b, topBits));
  }
#endif
  for (; i < n; ++i) out[i] = src[i] ^ 0x80;
}

}  // namespace velm
