#include "shell/picture_view.h"

#include <QPaintEvent>
#include <QPainter>

namespace velm {

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  SyncSurfaceSize();
}

ClientSize PictureView::GetClientSize() const { return {width(), height()}; }

void PictureView::Invalidate(bool erase) {
  paintPending_ = true;
  erasePending_ = erasePending_ || erase;
  update();
}

void PictureView::UpdateNow() { RunPendingPaint(); }

Surface& PictureView::surface() {
  SyncSurfaceSize();
  return surface_;
}

void PictureView::SurfaceChanged() {
  ++surfaceChanges_;
  RequestScreenUpdate();
}

void PictureView::RequestScreenUpdate() {
  // A paint in progress shows the surface as it is at its end.
  if (!inPaintEvent_) update();
}

void PictureView::SetPaintHandlerBlocked(bool blocked) {
  handlerBlocked_ = blocked;
  if (!blocked && paintPending_) update();
}

void PictureView::RunPendingPaint() {
  if (!paintPending_) return;
  const bool erase = erasePending_;
  paintPending_ = false;
  erasePending_ = false;
  ++handlerRuns_;
  SyncSurfaceSize();
  if (erase) surface_.Fill(0);
  if (onPaint) onPaint();
  RequestScreenUpdate();
}

void PictureView::SyncSurfaceSize() {
  if (surface_.width() == width() && surface_.height() == height()) return;
  surface_.Resize(width(), height());
  surface_.Fill(0);
  screenImage_ = QImage(width(), height(), QImage::Format_RGB32);
  // A new size is a new client area: paint it anew.
  paintPending_ = true;
  erasePending_ = true;
}

void PictureView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  SyncSurfaceSize();
  update();
}

void PictureView::paintEvent(QPaintEvent* event) {
  ++screenPaints_;
  SyncSurfaceSize();
  if (paintPending_ && !handlerBlocked_) {
    inPaintEvent_ = true;
    RunPendingPaint();
    inPaintEvent_ = false;
    // The handler may have changed more than this paint covers.
    if (event->rect() != rect()) update();
  }
  const QRect area = event->rect() & rect();
  if (area.isEmpty()) return;
  // The surface leaves the top byte 0; the screen image wants it opaque.
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const uint32_t* from = surface_.row(y);
    auto* to = reinterpret_cast<uint32_t*>(screenImage_.scanLine(y));
    for (int x = area.left(); x <= area.right(); ++x) to[x] = from[x] | 0xFF000000u;
  }
  QPainter painter(this);
  painter.drawImage(area.topLeft(), screenImage_, area);
}

}  // namespace velm
