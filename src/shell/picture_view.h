// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The client area of the main window: the window surface that the engine presents into,
// the paint handler that invalidations run, and the surface's magnified view on screen.

#include <QWidget>
#include <functional>

#include "engine/host.h"
#include "graphics/surface.h"
#include "shell/view_layout.h"

class QImage;

namespace velm {

class PictureView : public QWidget, public IWindow {
  Q_OBJECT

 public:
  explicit PictureView(QWidget* parent = nullptr);

  // IWindow
  ClientSize GetClientSize() const override;
  void Invalidate(bool erase) override;
  void UpdateNow() override;
  Surface& surface() override;
  void SurfaceChanged() override;

  // The paint handler's drawing: present the picture again (erasing is done here).
  std::function<void()> onPaint;

  // While the engine is inside a call (a step, a load), repaints that the window system
  // asks for show the surface as it is and leave a pending paint for later.
  void SetPaintHandlerBlocked(bool blocked);
  bool paintPending() const { return paintPending_; }
  // Runs a paint that an invalidation left pending: erase if asked, then present again.
  void RunPendingPaint();

  // How the surface shows on screen. A new client size is a new, black surface.
  void SetViewMode(const ViewMode& mode);
  const ViewMode& viewMode() const { return mode_; }
  // Where the surface shows now, in device pixels of this view.
  ViewLayout CurrentLayout() const;

  // One line drawn over the middle of the view (empty: none). It is the view's own: the
  // surface, and so every screenshot and recording, never holds it.
  void SetHint(const QString& hint);
  const QString& hint() const { return hint_; }

  // How often the engine presented, the toolkit repainted the screen, and the paint
  // handler ran.
  int surfaceChanges() const { return surfaceChanges_; }
  int screenPaints() const { return screenPaints_; }
  int handlerRuns() const { return handlerRuns_; }
  // Repaints that wrote into the window's own pixels (rather than through a painter).
  int directPaints() const { return directPaints_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QSize ClientArea() const;
  void SyncSurfaceSize();
  void RequestScreenUpdate();
  bool PaintIntoWindowPixels(const QRect& area, const ViewLayout& layout);
  void PaintThroughPainter(const QRect& area, const ViewLayout& layout);
  void DrawHint();

  Surface surface_;
  ViewMode mode_;
  QString hint_;
  bool paintPending_ = false;
  bool erasePending_ = false;
  bool handlerBlocked_ = false;
  bool inPaintEvent_ = false;
  int surfaceChanges_ = 0;
  int screenPaints_ = 0;
  int handlerRuns_ = 0;
  int directPaints_ = 0;
};

}  // namespace velm
