// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SIGTERM and SIGHUP close the player as File > Exit does, so that its settings are saved:
// the signal handler only writes a byte into a pipe, whose other end the event loop watches.
// A signal that whoever started the player ignores (nohup) stays ignored. A second signal
// while the first is still being served ends the player at once, as without this.

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace velm {

class CloseOnSignals : public QObject {
  Q_OBJECT

 public:
  // `close` runs in the event loop, once per signal served. Only one may live at a time.
  explicit CloseOnSignals(std::function<void()> close);
  ~CloseOnSignals() override;
  CloseOnSignals(const CloseOnSignals&) = delete;
  CloseOnSignals& operator=(const CloseOnSignals&) = delete;

  // False when the pipe could not be made (the signals then keep their usual effect).
  bool active() const { return notifier_ != nullptr; }

 private:
  void Serve();

  std::function<void()> close_;
  int readFd_ = -1;
  int writeFd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace velm
