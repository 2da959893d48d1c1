#pragma once
// The client area of the main window: the window surface that the engine presents into,
// and the paint handler that invalidations run.

#include <QImage>
#include <QWidget>
#include <functional>

#include "engine/host.h"
#include "graphics/surface.h"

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

  // How often the engine presented, the toolkit repainted the screen, and the paint
  // handler ran.
  int surfaceChanges() const { return surfaceChanges_; }
  int screenPaints() const { return screenPaints_; }
  int handlerRuns() const { return handlerRuns_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void SyncSurfaceSize();
  void RequestScreenUpdate();

  Surface surface_;
  QImage screenImage_;
  bool paintPending_ = false;
  bool erasePending_ = false;
  bool handlerBlocked_ = false;
  bool inPaintEvent_ = false;
  int surfaceChanges_ = 0;
  int screenPaints_ = 0;
  int handlerRuns_ = 0;
};

}  // namespace velm
