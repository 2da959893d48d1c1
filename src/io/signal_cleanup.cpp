// SPDX-License-Identifier: GPL-3.0-or-later
#include "io/signal_cleanup.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <new>

namespace velm {

// ---- The paths a signal handler removes ----
//
// Fixed slots with the path copied in, so that the handler reads no memory that its owner
// may free meanwhile, and calls nothing but unlink, rmdir and the signal functions.
namespace {

enum SlotState : int { kFree = 0, kFilling = 1, kTemporary = 2, kFolder = 3 };

}  // namespace

struct CleanupSlot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};

namespace {

// Blocks of slots in a list that only grows, so that the handler can walk it at any time.
struct CleanupBlock {
  std::array<CleanupSlot, 64> slots;
  std::atomic<CleanupBlock*> next{nullptr};
};
CleanupBlock firstCleanupBlock;

}  // namespace

CleanupSlot* RegisterForCleanup(const std::string& path, CleanupKind kind) {
  const SlotState state = kind == CleanupKind::kTemporary ? kTemporary : kFolder;
  if (path.size() >= PATH_MAX) return nullptr;
  for (CleanupBlock* block = &firstCleanupBlock; block != nullptr;) {
    for (CleanupSlot& slot : block->slots) {
      int expected = kFree;
      if (slot.state.compare_exchange_strong(expected, kFilling)) {
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.state.store(state);
        return &slot;
      }
    }
    CleanupBlock* next = block->next.load();
    if (next == nullptr) {
      auto* fresh = new (std::nothrow) CleanupBlock;
      if (fresh == nullptr) return nullptr;
      if (!block->next.compare_exchange_strong(next, fresh)) delete fresh;  // another came first
      next = block->next.load();
    }
    block = next;
  }
  return nullptr;
}

void Unregister(CleanupSlot*& slot) {
  if (slot != nullptr) slot->state.store(kFree);
  slot = nullptr;
}

namespace {

template <typename Visit>
void ForEachCleanupSlot(Visit visit) {
  for (CleanupBlock* block = &firstCleanupBlock; block != nullptr; block = block->next.load()) {
    for (CleanupSlot& slot : block->slots) visit(slot);
  }
}

extern "C" void RemoveTemporariesAndRaise(int signal) {
  ForEachCleanupSlot([](CleanupSlot& slot) {
    if (slot.state.load() == kTemporary) ::unlink(slot.path);
  });
  // Folders inside folders: repeat while some went, so that children go before parents.
  for (bool removed = true; removed;) {
    removed = false;
    ForEachCleanupSlot([&](CleanupSlot& slot) {
      if (slot.state.load() == kFolder && ::rmdir(slot.path) == 0) {
        slot.state.store(kFree);
        removed = true;
      }
    });
  }
  ::signal(signal, SIG_DFL);
  ::raise(signal);
}

}  // namespace

void RemoveTemporariesOnSignals() {
  struct sigaction action {};
  action.sa_handler = RemoveTemporariesAndRaise;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction previous {};
    // A signal ignored by whoever started us (nohup) stays ignored.
    if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace velm
