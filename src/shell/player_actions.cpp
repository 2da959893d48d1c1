// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/player_actions.h"

#include <QAction>
#include <QActionGroup>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QProxyStyle>

namespace velm {

namespace {

// Indexed by MenuId, so the titles must stand in the enum's order. The array's size follows
// MenuId::kCount, and a new menu without a title here would get an empty one.
const std::array<QString, static_cast<std::size_t>(MenuId::kCount)> kMenuTitles = {
    QStringLiteral("&File"), QStringLiteral("&Options"), QStringLiteral("&View"),
    QStringLiteral("&Help")};

// The menu bar's own style: the menus after a separator of the bar stand at its right end,
// as the menu bars of some styles keep them, so that Help is right-justified on every style.
class RightJustifyingStyle : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_DrawMenuBarSeparator) return 1;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

// The menus come first because each row looks up its own with menu(). The rows are kept in rows_,
// since Update() evaluates their rules again on each pass.
PlayerActions::PlayerActions(QMainWindow& window, std::vector<MenuCommandRow> rows,
                             const std::function<void()>& beforeShow)
    : rows_(std::move(rows)) {
  QMenuBar* bar = window.menuBar();
  auto* style = new RightJustifyingStyle;
  // A widget does not take ownership of the style it is given, so the bar is made its parent and
  // deletes it.
  style->setParent(bar);
  bar->setStyle(style);
  for (std::size_t m = 0; m < menus_.size(); ++m) {
    if (static_cast<MenuId>(m) == MenuId::Help) bar->addSeparator();
    menus_.at(m) = bar->addMenu(kMenuTitles.at(m));
    QObject::connect(menus_.at(m), &QMenu::aboutToShow, &window, beforeShow);
  }
  for (const MenuCommandRow& row : rows_) {
    QMenu* into = menu(row.menu);
    if (row.separatorBefore) into->addSeparator();
    QAction* action = into->addAction(row.text);
    QObject::connect(action, &QAction::triggered, &window, row.handler);
    action->setCheckable(static_cast<bool>(row.checked));
    if (row.exclusiveGroup != 0) {
      // The map yields a null pointer for a number it has not seen, and the reference lets the new
      // group be stored in place. Scale 1 thus makes group 1, and the later scales and "Scale to
      // fit" join it.
      QActionGroup*& group = groups_[row.exclusiveGroup];
      if (group == nullptr) {
        group = new QActionGroup(&window);
        // The update pass may leave none checked (a scale beyond the menu's).
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
      }
      action->setActionGroup(group);
    }
    if (!row.shortcuts.isEmpty()) {
      action->setShortcuts(row.shortcuts);
      action->setShortcutContext(Qt::WindowShortcut);
      window.addAction(action);
    }
    // The slot is chosen by command, not by row position, so rows may be reordered freely. A
    // command without a row keeps a null pointer.
    actions_.at(static_cast<std::size_t>(row.command)) = action;
  }
  recentMenu_ = new QMenu(QStringLiteral("R&ecent files"), menu(MenuId::File));
  // Inserting before Play puts the submenu after Open. It has to wait until the loop has made the
  // Play action.
  menu(MenuId::File)->insertMenu(action(MenuCommand::Play), recentMenu_);
}

QAction* PlayerActions::action(MenuCommand command) const {
  return actions_.at(static_cast<std::size_t>(command));
}

// setChecked() emits toggled but not triggered, so applying the rules never runs a row's handler.
// A click has already flipped a checkable item's mark, and this pass sets it back to what the
// state says.
void PlayerActions::Update(const CommandState& state) const {
  for (const MenuCommandRow& row : rows_) {
    QAction* each = action(row.command);
    if (row.enabled) each->setEnabled(row.enabled(state));
    if (row.checked) each->setChecked(row.checked(state));
  }
  // The submenu has no row in the table, so its rule is applied by hand.
  recentMenu_->setEnabled(state.reachable());
}

}  // namespace velm
