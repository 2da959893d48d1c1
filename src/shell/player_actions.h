// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's commands as one table: a row a command with its menu, text, shortcuts,
// handler and the rules that enable and check it. The menus are made from the table, and one
// update pass applies every rule (each menu runs it when it opens).

#include <QKeySequence>
#include <QList>
#include <QMap>
#include <QString>
#include <array>
#include <functional>
#include <vector>

#include "shell/view_options.h"

class QAction;
class QActionGroup;
class QMainWindow;
class QMenu;

namespace velm {

enum class MenuCommand {
  Open,
  Play,
  Stop,
  Pause,
  NextFrame,
  Screenshot,
  Record,
  Exit,
  Reduce,
  Multitask,
  PauseWhenInactive,
  Mute,
  VolumeUp,
  VolumeDown,
  Scale1,
  Scale2,
  Scale3,
  Scale4,
  Larger,
  Smaller,
  ScaleToFit,
  FullScreen,
  FullScreenScale,
  WholePixels,
  FillScreen,
  Aspect,
  HelpIndex,
  About,
  kCount
};

enum class MenuId { File, Options, View, Help, kCount };

// What the rules look at.
struct CommandState {
  bool loaded = false;
  bool playing = false;
  bool paused = false;
  bool userPause = false;
  bool recording = false;
  bool reduce = false;
  bool multitask = false;
  bool pauseWhenInactive = false;
  bool muted = false;
  int volume = 0;
  // Full-screen play: without its menu the window takes only the pause, sound and
  // screenshot commands.
  bool fullScreenPlay = false;
  bool fullScreenView = false;
  ViewOptions view;
  int windowScale = 1;
  std::function<bool(int scale)> scaleFits;
  bool reachable() const { return !fullScreenPlay; }
};

using CommandRule = std::function<bool(const CommandState&)>;

struct MenuCommandRow {
  MenuCommand command;
  MenuId menu;
  QString text;
  QList<QKeySequence> shortcuts;  // the window holds them, so they work without the menu bar
  std::function<void()> handler;
  CommandRule enabled;  // none: always enabled
  CommandRule checked;  // none: not checkable
  bool separatorBefore = false;
  // Not 0: one of the group of that number, of which at most one is checked (the scales).
  int exclusiveGroup = 0;
};

class PlayerActions {
 public:
  // Makes the menus in the window's menu bar from the rows, in their order; the recent files'
  // menu follows Open. `beforeShow` runs when a menu opens.
  PlayerActions(QMainWindow& window, std::vector<MenuCommandRow> rows,
                const std::function<void()>& beforeShow);

  QAction* action(MenuCommand command) const;
  QMenu* menu(MenuId id) const { return menus_.at(static_cast<std::size_t>(id)); }
  QMenu* recentMenu() const { return recentMenu_; }
  // The one update pass: every row's rules.
  void Update(const CommandState& state) const;

 private:
  std::vector<MenuCommandRow> rows_;
  std::array<QAction*, static_cast<std::size_t>(MenuCommand::kCount)> actions_{};
  std::array<QMenu*, static_cast<std::size_t>(MenuId::kCount)> menus_{};
  QMap<int, QActionGroup*> groups_;
  QMenu* recentMenu_ = nullptr;
};

}  // namespace velm
