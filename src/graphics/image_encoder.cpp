// SPDX-License-Identifier: GPL-3.0-or-later
#include "graphics/image_encoder.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <string>

namespace velm {
namespace {

constexpr int32_t kGroupsPerRow = 80;
constexpr uint32_t kRingGroups = 32'768;
constexpr int32_t kMaxRepeat = 63;    // Repeat: b >> 2
constexpr int32_t kMaxRun = 255;      // Run: g = (n + 2) mod 256
constexpr int32_t kMaxWideRows = 63;  // WideRepeat: n div 4, n a byte
constexpr int32_t kSkipCost = 2;

// One group in planar form: plane k's byte in bits 8k..8k+7.
using Planes = uint32_t;

struct Cell {
  bool drawn = false;
  Planes planes = 0;
};
using Column = std::vector<Cell>;

enum class OpKind { Repeat, WideRepeat, Group, Pair, Run };

// One code that draws `count` groups of a column down from `row`.
struct Op {
  OpKind kind = OpKind::Group;
  int32_t row = 0;
  int32_t count = 1;
  uint8_t mask = 0;  // planes written by Group, Pair and Run
};

struct ColumnPlan {
  std::vector<Op> ops;
  int64_t cost = 0;  // stored bytes, skips estimated
};

uint8_t ChangedPlanes(Planes a, Planes b) {
  const Planes x = a ^ b;
  uint8_t mask = 0;
  for (int k = 0; k < 4; ++k) {
    if ((x >> (8 * k)) & 0xFF) mask |= static_cast<uint8_t>(1 << k);
  }
  return mask;
}

uint8_t PlaneByte(Planes planes, int k) { return static_cast<uint8_t>(planes >> (8 * k)); }

std::string GroupName(int32_t column, int32_t row) {
  return std::to_string(column * 8) + "-" + std::to_string(column * 8 + 7) + " of row " +
         std::to_string(row);
}

// The cells of one 8-pixel column. Throws for partly transparent groups and bad colours.
Column ReadColumn(const IndexedPicture& picture, int32_t column) {
  Column cells(static_cast<std::size_t>(picture.height));
  for (int32_t y = 0; y < picture.height; ++y) {
    int transparent = 0;
    Planes planes = 0;
    for (int i = 0; i < 8; ++i) {
      const int32_t x = column * 8 + i;
      const int8_t colour = picture.at(x, y);
      if (colour == kTransparentPixel) {
        ++transparent;
        continue;
      }
      if (colour < 0 || colour > 15) {
        throw ImageEncodeError("pixel " + std::to_string(x) + "," + std::to_string(y) +
                               " has colour number " + std::to_string(colour) +
                               "; colour numbers run from 0 to 15");
      }
      for (int k = 0; k < 4; ++k) {
        if ((colour >> k) & 1) planes |= Planes{1} << (8 * k + 7 - i);
      }
    }
    if (transparent != 0 && transparent != 8) {
      throw ImageEncodeError("pixels " + GroupName(column, y) +
                             " are partly transparent; a picture is drawn in whole groups of 8 "
                             "pixels, so each such group must be all transparent or all drawn");
    }
    cells[static_cast<std::size_t>(y)] = {transparent == 0, planes};
  }
  return cells;
}

// The cheapest sequence of codes for one column, given the last group drawn before it.
// Every drawn cell must be drawn and every other skipped, so the last group before each cell
// is fixed, and a shortest-path pass over the rows finds the best split into codes.
ColumnPlan PlanColumn(const Column& cells, Planes stateIn) {
  const auto height = static_cast<int32_t>(cells.size());
  constexpr int64_t kNone = std::numeric_limits<int64_t>::max();
  std::vector<int64_t> best(static_cast<std::size_t>(height) + 1, kNone);
  std::vector<Op> how(static_cast<std::size_t>(height) + 1);
  std::vector<int32_t> from(static_cast<std::size_t>(height) + 1, -1);
  best[0] = 0;

  auto relax = [&](int32_t start, int32_t end, int64_t cost, const Op& op) {
    if (best[start] + cost < best[end]) {
      best[end] = best[start] + cost;
      how[end] = op;
      from[end] = start;
    }
  };
  auto cell = [&](int32_t row) -> const Cell& { return cells[static_cast<std::size_t>(row)]; };

  // changes[r]: the planes in which row r differs from row r - 1 (when both are drawn).
  std::vector<uint8_t> changes(static_cast<std::size_t>(height), 0);
  for (int32_t r = 1; r < height; ++r)
    changes[r] = ChangedPlanes(cell(r - 1).planes, cell(r).planes);

  Planes state = stateIn;  // last group drawn before row i
  for (int32_t i = 0; i < height; ++i) {
    if (i > 0 && cell(i - 1).drawn) state = cell(i - 1).planes;
    if (best[i] == kNone) continue;
    if (!cell(i).drawn) {
      int32_t end = i;
      while (end < height && !cell(end).drawn) ++end;
      // A skip at the top or bottom merges with the move between columns.
      const int64_t cost = (i == 0 || end == height) ? 0 : kSkipCost;
      relax(i, end, cost, Op{OpKind::Repeat, i, 0, 0});  // count 0: a skip, no code
      continue;
    }
    for (int32_t k = 1; k <= kMaxRepeat && i + k <= height; ++k) {
      const Cell& c = cell(i + k - 1);
      if (!c.drawn || c.planes != state) break;
      relax(i, i + k, 1, Op{OpKind::Repeat, i, k, 0});
    }
    uint8_t mask = ChangedPlanes(state, cell(i).planes);
    relax(i, i + 1, 1 + std::popcount(mask), Op{OpKind::Group, i, 1, mask});
    for (int32_t g = 2; g <= kMaxRun && i + g <= height; ++g) {
      const Cell& c = cell(i + g - 1);
      if (!c.drawn) break;
      mask |= changes[static_cast<std::size_t>(i + g - 1)];
      const int p = std::popcount(mask);
      if (g == 2) {
        relax(i, i + 2, 1 + 2 * p, Op{OpKind::Pair, i, 2, mask});
      } else {
        relax(i, i + g, 2 + int64_t{g} * p, Op{OpKind::Run, i, g, mask});
      }
    }
  }

  ColumnPlan plan;
  plan.cost = best[static_cast<std::size_t>(height)];
  for (int32_t end = height; end > 0; end = from[static_cast<std::size_t>(end)]) {
    const Op& op = how[static_cast<std::size_t>(end)];
    if (op.count > 0) plan.ops.push_back(op);
  }
  std::reverse(plan.ops.begin(), plan.ops.end());
  return plan;
}

Planes LastDrawn(const Column& cells, Planes stateIn) {
  for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
    if (it->drawn) return it->planes;
  }
  return stateIn;
}

// Bytes of the cheapest codes that draw the last group n more times: Runs without plane bytes
// (two bytes for up to 255 groups) while they beat Repeats (one byte for up to 63).
int64_t RepeatCost(int32_t n) {
  int64_t cost = 0;
  for (; n > 2 * kMaxRepeat; n -= kMaxRun) cost += 2;
  return cost + (std::max(n, 0) + kMaxRepeat - 1) / kMaxRepeat;
}

void AppendRepeats(std::vector<Op>& ops, int32_t row, int32_t n) {
  while (n > 2 * kMaxRepeat) {
    const int32_t g = std::min(n, kMaxRun);
    ops.push_back(Op{OpKind::Run, row, g, 0});
    row += g;
    n -= g;
  }
  for (; n > 0; n -= kMaxRepeat) {
    const int32_t k = std::min(n, kMaxRepeat);
    ops.push_back(Op{OpKind::Repeat, row, k, 0});
    row += k;
  }
}

bool RepeatsLastGroup(const Op& op) {
  return op.kind == OpKind::Repeat || (op.kind == OpKind::Run && op.mask == 0);
}

// Where column c draws the same group over and over and the next column holds that group on
// the same rows, a WideRepeat can draw both columns at once. Takes that where it makes the
// two columns shorter together; the rows it draws become skipped cells of `next`. Returns
// the plan of `next` as it is left.
ColumnPlan UseWideRepeats(ColumnPlan& plan, const Column& cells, Planes stateIn, Column& next) {
  const Planes nextIn = LastDrawn(cells, stateIn);
  ColumnPlan nextPlan = PlanColumn(next, nextIn);
  std::vector<Op> ops;
  Planes state = stateIn;  // the group that the op at hand repeats
  int32_t row = 0;
  for (const Op& op : plan.ops) {
    for (; row < op.row; ++row) {
      if (cells[static_cast<std::size_t>(row)].drawn)
        state = cells[static_cast<std::size_t>(row)].planes;
    }
    auto same = [&](int32_t r) {
      const Cell& c = next[static_cast<std::size_t>(r)];
      return c.drawn && c.planes == state;
    };
    // The longest stretch of this op's rows that the next column repeats.
    int32_t from = op.row, to = op.row;
    if (RepeatsLastGroup(op)) {
      for (int32_t r = op.row; r < op.row + op.count;) {
        if (!same(r)) {
          ++r;
          continue;
        }
        int32_t e = r;
        while (e < op.row + op.count && same(e)) ++e;
        if (e - r > to - from) {
          from = r;
          to = e;
        }
        r = e;
      }
    }
    // The next column gains only where it would otherwise have to set up this group anew.
    if (to - from < 2 || LastDrawn(Column(next.begin(), next.begin() + from), nextIn) == state) {
      ops.push_back(op);
      continue;
    }
    const int32_t wide = to - from;
    const int32_t end = op.row + op.count;
    const int64_t here = RepeatCost(from - op.row) +
                         2 * ((wide + kMaxWideRows - 1) / kMaxWideRows) + RepeatCost(end - to) -
                         RepeatCost(op.count);
    Column covered = next;
    for (int32_t r = from; r < to; ++r) covered[static_cast<std::size_t>(r)].drawn = false;
    ColumnPlan coveredPlan = PlanColumn(covered, nextIn);
    if (here + coveredPlan.cost >= nextPlan.cost) {
      ops.push_back(op);
      continue;
    }
    AppendRepeats(ops, op.row, from - op.row);
    for (int32_t r = from; r < to; r += kMaxWideRows) {
      ops.push_back(Op{OpKind::WideRepeat, r, std::min(kMaxWideRows, to - r), 0});
    }
    AppendRepeats(ops, to, end - to);
    next = std::move(covered);
    nextPlan = std::move(coveredPlan);
  }
  plan.ops = std::move(ops);
  return nextPlan;
}

class StreamWriter {
 public:
  // Moves the drawing position to group `target` (relative to where drawing starts).
  void MoveTo(uint32_t target) {
    const uint32_t groups = (target - position_) % kRingGroups;
    if (groups != 0) {
      bytes_.push_back(static_cast<uint8_t>((groups >> 8) << 1));
      bytes_.push_back(static_cast<uint8_t>(groups & 0xFF));
    }
    position_ = target % kRingGroups;
  }

  void Write(const Op& op, const Column& cells) {
    auto planeSet = [&](int32_t row) {
      const Planes planes = cells[static_cast<std::size_t>(row)].planes;
      for (int k = 0; k < 4; ++k) {
        if ((op.mask >> k) & 1) bytes_.push_back(PlaneByte(planes, k));
      }
    };
    const auto high = static_cast<uint8_t>(op.mask << 4);
    switch (op.kind) {
      case OpKind::Repeat: bytes_.push_back(static_cast<uint8_t>((op.count << 2) | 1)); break;
      case OpKind::WideRepeat:
        bytes_.push_back(0x2F);
        bytes_.push_back(static_cast<uint8_t>(op.count * 4));
        break;
      case OpKind::Group:
        bytes_.push_back(high | 0x03);
        planeSet(op.row);
        break;
      case OpKind::Pair:
        bytes_.push_back(high | 0x0B);
        planeSet(op.row);
        planeSet(op.row + 1);
        break;
      case OpKind::Run:
        bytes_.push_back(high | 0x07);
        bytes_.push_back(static_cast<uint8_t>(op.count - 2));
        for (int32_t r = op.row; r < op.row + op.count; ++r) planeSet(r);
        break;
    }
    position_ = (position_ + static_cast<uint32_t>(op.count * kGroupsPerRow)) % kRingGroups;
  }

  std::vector<uint8_t> Finish() {
    bytes_.push_back(0x0F);
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t position_ = 0;
};

void CheckSize(const IndexedPicture& picture) {
  if (picture.width <= 0 || picture.height <= 0) {
    throw ImageEncodeError("the picture is empty");
  }
  if (picture.width % 8 != 0 || picture.width > kMaxImageWidth) {
    throw ImageEncodeError("width " + std::to_string(picture.width) +
                           " is not a multiple of 8 from 8 to 640 (pictures are drawn in "
                           "groups of 8 pixels; pad the picture)");
  }
  if (picture.height > kMaxImageRows) {
    throw ImageEncodeError("height " + std::to_string(picture.height) + " is more than " +
                           std::to_string(kMaxImageRows) + " rows");
  }
  if (picture.pixels.size() != static_cast<std::size_t>(picture.width) * picture.height) {
    throw ImageEncodeError("the pixel count does not match the size");
  }
}

}  // namespace

std::vector<uint8_t> EncodeImage(const IndexedPicture& picture) {
  CheckSize(picture);
  const int32_t columns = picture.width / 8;
  StreamWriter writer;
  Planes state = 0;  // drawing starts from a group of colour 0, plane state all zero
  Column cells = ReadColumn(picture, 0);
  ColumnPlan plan = PlanColumn(cells, state);
  for (int32_t c = 0; c < columns; ++c) {
    Column next = c + 1 < columns ? ReadColumn(picture, c + 1) : Column();
    ColumnPlan nextPlan = next.empty() ? ColumnPlan() : UseWideRepeats(plan, cells, state, next);
    for (const Op& op : plan.ops) {
      writer.MoveTo(static_cast<uint32_t>(c + op.row * kGroupsPerRow));
      writer.Write(op, cells);
    }
    state = LastDrawn(cells, state);
    cells = std::move(next);
    plan = std::move(nextPlan);
  }
  return writer.Finish();
}

}  // namespace velm
