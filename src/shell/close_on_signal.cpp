// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/close_on_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace velm {

namespace {

// Carries a signal from its handler, where little is allowed, into the Qt event loop, where the
// close callback can run ordinary code. The constructor sets up the pipe and its notifier, then
// the handlers; the destructor takes the handlers out first. The handler finds the pipe through
// file-level atomics, which is why only one object may live at a time.
constexpr int kSignals[] = {SIGTERM, SIGHUP};

// What the handler may touch: a signal handler has no object to reach but these.
std::atomic<int> signalPipe{-1};
std::atomic<bool> signalPending{false};

extern "C" void WriteSignalByte(int signal) {
  if (signalPending.exchange(true)) {
    // Still serving the first: the second ends the player as it would have without us.
    ::signal(signal, SIG_DFL);
    ::raise(signal);
    return;
  }
  // The handler can interrupt code that is about to read errno, and write may change it.
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t written = ::write(signalPipe.load(), &byte, 1);
  errno = saved;
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction previous {};
  if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

CloseOnSignals::CloseOnSignals(std::function<void()> close) : close_(std::move(close)) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  readFd_ = fds[0];
  writeFd_ = fds[1];
  // Stored before the handlers go in, since a signal can arrive as soon as they do.
  signalPipe.store(writeFd_);
  signalPending.store(false);
  notifier_ = std::make_unique<QSocketNotifier>(readFd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { Serve(); });
  for (const int signal : kSignals) Handle(signal, WriteSignalByte);
}

CloseOnSignals::~CloseOnSignals() {
  if (!notifier_) return;
  for (const int signal : kSignals) {
    struct sigaction current {};
    // A signal that was left ignored, or has another handler by now, is not touched.
    if (::sigaction(signal, nullptr, &current) == 0 && current.sa_handler == WriteSignalByte) {
      ::signal(signal, SIG_DFL);
    }
  }
  notifier_.reset();
  signalPipe.store(-1);
  ::close(readFd_);
  ::close(writeFd_);
}

void CloseOnSignals::Serve() {
  char bytes[16];
  // Empties the pipe, or the notifier would fire again; the pipe is non-blocking, so the read
  // fails once nothing is left and ends the loop.
  while (::read(readFd_, bytes, sizeof bytes) > 0) {
  }
  close_();
}

}  // namespace velm
