// SPDX-License-Identifier: GPL-3.0-or-later
#include "media/yuv_conversion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velm {

// Turns a picture of 0x00RRGGBB pixels into Y, Cb and Cr planes, repeating as little work as it
// can. Convert first has Prepare map frame rows and columns to source ones, then takes one of two
// paths. ConvertWholeBlocks fills the planes straight from the source; otherwise TakeSource
// converts the changed rows into sourceYuv_ and the planes are built from there. Both paths
// compare with last_ and get their colours from Lookup, which caches what Bt601LimitedOf computes.
Yuv Bt601LimitedOf(uint32_t rgb) {
  const double r = (rgb >> 16) & 0xFF;
  const double g = (rgb >> 8) & 0xFF;
  const double b = rgb & 0xFF;
  const double luma = 0.299 * r + 0.587 * g + 0.114 * b;  // 0..255
  auto level = [](double value, double low, double high) {
    return static_cast<uint8_t>(
        std::clamp(std::lround(value), std::lround(low), std::lround(high)));
  };
  // b - luma spans at most 0.886 * 255 either way, so dividing by 1.772 * 255 gives -0.5..0.5 and
  // the chroma lands in 16..240. Pure red has luma 76.245 and comes out as Y 81, Cb 90, Cr 240.
  return {level(16 + 219 * luma / 255, 16, 235),
          level(128 + 224 * (b - luma) / (1.772 * 255), 16, 240),
          level(128 + 224 * (r - luma) / (1.402 * 255), 16, 240)};
}

uint32_t Yuv420Converter::Lookup(uint32_t rgb) {
  // Black is colour 0, so keys are stored one higher to keep 0 free as the mark of an empty slot.
  const uint32_t key = rgb + 1;
  // The shift leaves the top 10 bits of the 32-bit product, a slot from 0 to 1023. Collisions move
  // on to the next slot, wrapping at the end; the table is never more than half full, so the
  // search always meets a free slot.
  std::size_t slot = (rgb * 2654435761u) >> 22 & (kSlots - 1);
  for (;; slot = (slot + 1) & (kSlots - 1)) {
    if (keys_[slot] == key) return values_[slot];
    if (keys_[slot] == 0) break;
  }
  // Clearing the keys is enough, as a value is read only after its key matched. The second call
  // finds an empty table and so cannot clear again.
  if (used_ >= kSlots / 2) {  // many colours: start again rather than probe long
    keys_.fill(0);
    used_ = 0;
    return Lookup(rgb);
  }
  const Yuv yuv = Bt601LimitedOf(rgb);
  keys_[slot] = key;
  values_[slot] = yuv.y | uint32_t{yuv.cb} << 8 | uint32_t{yuv.cr} << 16;
  ++used_;
  return values_[slot];
}

bool Yuv420Converter::Prepare(const FrameLayout& layout) {
  const FrameLayout& p = prepared_;
  if (p.sourceWidth == layout.sourceWidth && p.sourceHeight == layout.sourceHeight &&
      p.scale == layout.scale && p.aspect == layout.aspect && p.width == layout.width &&
      p.height == layout.height && !sourceRow_.empty()) {
    return true;
  }
  // p refers to prepared_, so the comparison above has to be finished before this assignment.
  prepared_ = layout;
  const std::size_t pixels = static_cast<std::size_t>(layout.sourceWidth) * layout.sourceHeight;
  sourceYuv_.resize(pixels);
  last_.resize(pixels);
  changed_.resize(static_cast<std::size_t>(layout.sourceHeight));
  sourceColumn_.resize(static_cast<std::size_t>(layout.width));
  for (int32_t x = 0; x < layout.width; ++x) {
    // With scale 3, frame column 7 shows source column 2; columns from pictureWidth on are
    // padding.
    sourceColumn_[x] = x < layout.pictureWidth ? x / layout.scale : -1;
  }
  sourceRow_.resize(static_cast<std::size_t>(layout.height));
  for (int32_t y = 0; y < layout.height; ++y) {
    const int32_t row = y / layout.scale;
    sourceRow_[y] = y >= layout.pictureHeight ? -1 : layout.aspect ? AspectSourceRow(row) : row;
  }
  return false;
}

namespace {

// One source row's luma, each pixel `scale` times.
void ExpandLuma(const uint32_t* row, const FrameLayout& layout, uint8_t* out) {
  const int32_t width = layout.sourceWidth;
  switch (layout.scale) {
    case 1:
      for (int32_t x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(row[x]);
      break;
    case 2:
      for (int32_t x = 0; x < width; ++x)
        out[2 * x] = out[2 * x + 1] = static_cast<uint8_t>(row[x]);
      break;
    default:
      for (int32_t x = 0; x < width; ++x) {
        std::memset(out + static_cast<std::ptrdiff_t>(x) * layout.scale,
                    static_cast<uint8_t>(row[x]), static_cast<std::size_t>(layout.scale));
      }
  }
}

}  // namespace

bool Yuv420Converter::TakeSource(std::span<const uint32_t> source, bool onlyChanged) {
  const auto width = static_cast<std::size_t>(prepared_.sourceWidth);
  bool any = false;
  for (int32_t row = 0; row < prepared_.sourceHeight; ++row) {
    const std::size_t start = static_cast<std::size_t>(row) * width;
    const uint32_t* in = source.data() + start;
    const bool changed =
        !onlyChanged ||
        !std::equal(in, in + width, last_.begin() + static_cast<std::ptrdiff_t>(start));
    // Convert reads these flags through RowChanged, so they are set for unchanged rows too,
    // replacing the last call's.
    changed_[row] = changed;
    if (!changed) continue;
    any = true;
    std::copy(in, in + width, last_.begin() + static_cast<std::ptrdiff_t>(start));
    // No 0x00RRGGBB pixel equals this value, so the first pixel of a row always goes through
    // Lookup. After that a run of one colour costs one lookup.
    uint32_t lastColour = ~0u;
    uint32_t lastValue = 0;
    for (std::size_t x = 0; x < width; ++x) {
      if (in[x] != lastColour) {
        lastColour = in[x];
        lastValue = Lookup(lastColour);
      }
      sourceYuv_[start + x] = lastValue;
    }
  }
  return any;
}

namespace {

// `count` bytes of `value`; a loop for the short runs of busy pictures.
void FillBytes(uint8_t* out, uint8_t value, std::size_t count) {
  if (count <= 16) {
    for (std::size_t i = 0; i < count; ++i) out[i] = value;
  } else {
    std::memset(out, value, count);
  }
}

}  // namespace

// Without padding or repeated aspect rows, an even scale puts every 2 x 2 block inside one source
// pixel, so no chroma has to be averaged.
bool Yuv420Converter::WholeBlocksOfOnePixel() const {
  const FrameLayout& p = prepared_;
  return !p.aspect && p.scale % 2 == 0 && p.width == p.pictureWidth && p.height == p.pictureHeight;
}

void Yuv420Converter::ConvertWholeBlocks(std::span<const uint32_t> source, Yuv420Planes planes,
                                         bool onlyChanged) {
  const auto width = static_cast<std::size_t>(prepared_.sourceWidth);
  const auto scale = static_cast<std::size_t>(prepared_.scale);
  const std::size_t half = scale / 2;
  for (std::size_t row = 0; row < static_cast<std::size_t>(prepared_.sourceHeight); ++row) {
    const uint32_t* in = source.data() + row * width;
    uint32_t* last = last_.data() + row * width;
    // Skipping leaves the planes' rows untouched, which is right only while they still hold the
    // previous output.
    if (onlyChanged && std::equal(in, in + width, last)) continue;
    std::copy(in, in + width, last);
    uint8_t* luma = planes.data[0] + static_cast<std::ptrdiff_t>(row * scale) * planes.stride[0];
    uint8_t* cb = planes.data[1] + static_cast<std::ptrdiff_t>(row * half) * planes.stride[1];
    uint8_t* cr = planes.data[2] + static_cast<std::ptrdiff_t>(row * half) * planes.stride[2];
    // Each run of one colour: its values looked up once, its bytes filled.
    for (std::size_t x = 0; x < width;) {
      const uint32_t colour = in[x];
      std::size_t end = x + 1;
      while (end < width && in[end] == colour) ++end;
      const uint32_t value = Lookup(colour);
      // At scale 4, a run of 3 equal pixels fills 12 luma bytes and 6 bytes in each chroma plane.
      FillBytes(luma + x * scale, static_cast<uint8_t>(value), (end - x) * scale);
      FillBytes(cb + x * half, static_cast<uint8_t>(value >> 8), (end - x) * half);
      FillBytes(cr + x * half, static_cast<uint8_t>(value >> 16), (end - x) * half);
      x = end;
    }
    // Only the first frame row of each source row is built; the others are copies. Scale 4 needs 3
    // luma copies and 1 copy of each chroma row.
    for (std::size_t k = 1; k < scale; ++k) {
      std::memcpy(luma + static_cast<std::ptrdiff_t>(k) * planes.stride[0], luma, width * scale);
    }
    for (std::size_t k = 1; k < half; ++k) {
      std::memcpy(cb + static_cast<std::ptrdiff_t>(k) * planes.stride[1], cb, width * half);
      std::memcpy(cr + static_cast<std::ptrdiff_t>(k) * planes.stride[2], cr, width * half);
    }
  }
}

void Yuv420Converter::Convert(std::span<const uint32_t> source, const FrameLayout& layout,
                              Yuv420Planes planes, bool planesHoldLast) {
  // Prepare stands first so that it runs even when planesHoldLast is false; the tables are needed
  // either way.
  const bool same = Prepare(layout) && planesHoldLast;
  // A source smaller than the layout's picture would be read past its end, so the planes are left
  // unwritten.
  if (source.size() < last_.size()) return;
  if (WholeBlocksOfOnePixel()) {
    ConvertWholeBlocks(source, planes, same);
    return;
  }
  if (!same) paddingDone_ = false;
  // TakeSource must run before paddingDone_ is looked at, since it also updates last_, changed_
  // and sourceYuv_.
  if (!TakeSource(source, same) && paddingDone_) return;
  // Black in limited range is Y 16, Cb 128, Cr 128, not three zeros.
  const uint32_t black = Lookup(0);
  const auto width = static_cast<std::size_t>(layout.width);
  const uint32_t* rows = sourceYuv_.data();
  auto rowOf = [&](int32_t y) {
    const int32_t row = sourceRow_[y];
    return row < 0 ? nullptr : rows + static_cast<std::size_t>(row) * layout.sourceWidth;
  };
  auto at = [&](const uint32_t* row, int32_t column) {
    return row == nullptr || column < 0 ? black : row[column];
  };

  for (int32_t y = 0; y < layout.height; ++y) {
    if (!RowChanged(y)) continue;
    uint8_t* out = planes.data[0] + static_cast<std::ptrdiff_t>(y) * planes.stride[0];
    // Equal source rows share one changed flag, so the row above was written in this same pass and
    // can be copied. Padding rows, all -1, match each other in the same way.
    if (y > 0 && sourceRow_[y] == sourceRow_[y - 1]) {
      std::memcpy(out, out - planes.stride[0], width);
      continue;
    }
    const uint32_t* row = rowOf(y);
    if (row == nullptr) {
      std::memset(out, static_cast<int>(black & 0xFF), width);
      continue;
    }
    ExpandLuma(row, layout, out);
    const auto picture = static_cast<std::size_t>(layout.pictureWidth);
    if (picture < width)
      std::memset(out + picture, static_cast<int>(black & 0xFF), width - picture);
  }

  const std::size_t chromaWidth = width / 2;
  for (int32_t cy = 0; cy < layout.height / 2; ++cy) {
    const int32_t top = 2 * cy;
    // A chroma row draws on two frame rows, so a change in either one means making it again.
    if (!RowChanged(top) && !RowChanged(top + 1)) continue;
    uint8_t* cb = planes.data[1] + static_cast<std::ptrdiff_t>(cy) * planes.stride[1];
    uint8_t* cr = planes.data[2] + static_cast<std::ptrdiff_t>(cy) * planes.stride[2];
    // The row above came from the same pair of source rows. At scale 4, frame rows 0 to 3 all show
    // source row 0, so chroma row 1 copies chroma row 0.
    if (cy > 0 && sourceRow_[top] == sourceRow_[top - 2] &&
        sourceRow_[top + 1] == sourceRow_[top - 1]) {
      std::memcpy(cb, cb - planes.stride[1], chromaWidth);
      std::memcpy(cr, cr - planes.stride[2], chromaWidth);
      continue;
    }
    const uint32_t* upper = rowOf(top);
    const uint32_t* lower = rowOf(top + 1);
    std::size_t cx = 0;
    if (upper != nullptr && upper == lower && layout.scale % 2 == 0) {
      // Every block lies in one source pixel.
      cx = static_cast<std::size_t>(layout.pictureWidth) / 2;
      // At scale 4 each source pixel covers 2 chroma samples, so sample 5 comes from pixel 2.
      // Padding to the right is left to the loop below, which goes on from cx.
      const std::size_t blocksPerPixel = static_cast<std::size_t>(layout.scale) / 2;
      for (std::size_t i = 0; i < cx; ++i) {
        const uint32_t value = upper[blocksPerPixel == 1 ? i : i / blocksPerPixel];
        cb[i] = static_cast<uint8_t>(value >> 8);
        cr[i] = static_cast<uint8_t>(value >> 16);
      }
    }
    // Blocks here may straddle source pixels: at scale 3, frame columns 2 and 3 show source
    // columns 0 and 1. Padding counts as black in the mean.
    for (; cx < chromaWidth; ++cx) {
      const int32_t left = sourceColumn_[2 * cx];
      const int32_t right = sourceColumn_[2 * cx + 1];
      const uint32_t a = at(upper, left);
      const uint32_t b = at(upper, right);
      const uint32_t c = at(lower, left);
      const uint32_t d = at(lower, right);
      auto mean = [&](int shift) {
        const uint32_t sum =
            (a >> shift & 0xFF) + (b >> shift & 0xFF) + (c >> shift & 0xFF) + (d >> shift & 0xFF);
        // Adding 2 rounds to nearest: 90, 90, 90 and 91 sum to 361 and give 90.
        return static_cast<uint8_t>((sum + 2) / 4);
      };
      cb[cx] = mean(8);
      cr[cx] = mean(16);
    }
  }
  // Set only after both loops, because RowChanged consults it for padding rows; set any earlier,
  // the chroma padding would be skipped.
  paddingDone_ = true;
}

}  // namespace velm
