// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/picture_view.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>

#include "shell/magnifier.h"

namespace velm {

namespace {

// Keeps a surface the size of the client area and shows it on screen, magnified and with black
// margins. Invalidate marks a paint as pending; RunPendingPaint, reached from paintEvent or
// UpdateNow, erases if asked and calls onPaint to draw into the surface. paintEvent then lays the
// surface out and writes it straight into the window's image where it can, or through a QPainter
// otherwise, with the hint on top. SyncSurfaceSize runs before the surface is used, so a change of
// size is met wherever it is first noticed.
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

QSize DeviceSize(QSize logical, qreal ratio) {
  return {static_cast<int>(std::lround(logical.width() * ratio)),
          static_cast<int>(std::lround(logical.height() * ratio))};
}

// The device pixels that cover a logical rectangle.
QRect DeviceRect(const QRect& logical, qreal ratio) {
  // Rounded outwards so that no partly covered pixel is missed: at ratio 1.5, x = 1 and width 1
  // span 1.5 to 3, which gives pixels 1 and 2. The corners of a QRect are inclusive, hence the - 1
  // below.
  const int left = static_cast<int>(std::floor(logical.x() * ratio));
  const int top = static_cast<int>(std::floor(logical.y() * ratio));
  const int right = static_cast<int>(std::ceil((logical.x() + logical.width()) * ratio));
  const int bottom = static_cast<int>(std::ceil((logical.y() + logical.height()) * ratio));
  return {QPoint(left, top), QPoint(right - 1, bottom - 1)};
}

// The parts of `area` outside `picture`: the black around the picture.
QList<QRect> MarginsOf(const QRect& area, const QRect& picture) {
  QList<QRect> margins;
  const QRect inside = area & picture;
  if (inside.isEmpty()) return {area};
  // The top and bottom strips take the full width and the side strips only the picture's rows, so
  // the margins never overlap.
  if (area.top() < inside.top())
    margins.append(QRect(QPoint(area.left(), area.top()), QPoint(area.right(), inside.top() - 1)));
  if (inside.bottom() < area.bottom()) {
    margins.append(
        QRect(QPoint(area.left(), inside.bottom() + 1), QPoint(area.right(), area.bottom())));
  }
  if (area.left() < inside.left()) {
    margins.append(
        QRect(QPoint(area.left(), inside.top()), QPoint(inside.left() - 1, inside.bottom())));
  }
  if (inside.right() < area.right()) {
    margins.append(
        QRect(QPoint(inside.right() + 1, inside.top()), QPoint(area.right(), inside.bottom())));
  }
  return margins;
}

// In these formats an opaque pixel is the same 0xFFRRGGBB word; premultiplying changes nothing at
// full alpha.
bool HoldsOpaqueWords(QImage::Format format) {
  return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32 ||
         format == QImage::Format_ARGB32_Premultiplied;
}

}  // namespace

PictureView::PictureView(QWidget* parent) : QWidget(parent) {
  // Qt no longer clears the background, so each paint has to cover its whole area, margins
  // included.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::StrongFocus);
  SyncSurfaceSize();
}

// A mode with a client size of its own fixes the surface's size; otherwise it follows the widget.
QSize PictureView::ClientArea() const { return mode_.client.value_or(size()); }

ClientSize PictureView::GetClientSize() const {
  const QSize client = ClientArea();
  return {client.width(), client.height()};
}

void PictureView::Invalidate(bool erase) {
  paintPending_ = true;
  // A request to erase is kept until the paint runs, even if a later call passes false.
  erasePending_ = erasePending_ || erase;
  update();
}

// Runs the handler at once, even while handlerBlocked_ is set: only paintEvent looks at that flag.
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
  // A paint event that came while blocked has been used up, so the pending paint needs a new one.
  if (!blocked && paintPending_) update();
}

void PictureView::RunPendingPaint() {
  if (!paintPending_) return;
  const bool erase = erasePending_;
  // Cleared before the handler runs, so that an Invalidate made inside it stays pending and is not
  // lost.
  paintPending_ = false;
  erasePending_ = false;
  ++handlerRuns_;
  SyncSurfaceSize();
  if (erase) surface_.Fill(0);
  if (onPaint) onPaint();
  RequestScreenUpdate();
}

void PictureView::SetViewMode(const ViewMode& mode) {
  if (mode == mode_) return;
  mode_ = mode;
  SyncSurfaceSize();
  update();
}

void PictureView::SetHint(const QString& hint) {
  if (hint == hint_) return;
  hint_ = hint;
  update();
}

void PictureView::DrawHint() {
  if (hint_.isEmpty()) return;
  QPainter painter(this);
  painter.setPen(QColor(0xA0, 0xA0, 0xA0));
  const QRect room = rect().adjusted(4, 0, -4, 0);
  painter.drawText(room, Qt::AlignCenter | Qt::TextSingleLine,
                   painter.fontMetrics().elidedText(hint_, Qt::ElideRight, room.width()));
}

ViewLayout PictureView::CurrentLayout() const {
  const qreal ratio = devicePixelRatioF();
  return LayoutFor(mode_, QSize(surface_.width(), surface_.height()), DeviceSize(size(), ratio),
                   ratio);
}

void PictureView::SyncSurfaceSize() {
  const QSize client = ClientArea();
  // At an unchanged size the pixels are kept, so this can be called freely.
  if (surface_.width() == client.width() && surface_.height() == client.height()) return;
  surface_.Resize(client.width(), client.height());
  surface_.Fill(0);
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
    // Keeps RequestScreenUpdate from scheduling another repaint for what this one is about to
    // show.
    inPaintEvent_ = true;
    RunPendingPaint();
    inPaintEvent_ = false;
    // The handler may have changed more than this paint covers.
    if (event->rect() != rect()) update();
  }
  const QRect area = event->rect() & rect();
  if (area.isEmpty()) return;
  // Taken after the handler has run, so that it fits the surface as it is now.
  const ViewLayout layout = CurrentLayout();
  if (PaintIntoWindowPixels(area, layout)) {
    ++directPaints_;
  } else {
    PaintThroughPainter(area, layout);
  }
  DrawHint();
}

// The window's pixels are an image in memory on every raster window system: the surface is
// magnified straight into them, one pass over the screen's pixels and no copy in between.
bool PictureView::PaintIntoWindowPixels(const QRect& area, const ViewLayout& layout) {
  QPoint redirection;
  // During a paint event this gives the device that really receives the pixels, and the view's
  // offset in it.
  QPaintDevice* device = redirected(&redirection);
  if (device == nullptr || device->devType() != QInternal::Image) return false;
  auto* window = static_cast<QImage*>(device);
  const qreal ratio = window->devicePixelRatio();
  // The layout is in this view's device pixels, so the image must share its ratio. The refusals
  // all come before the first write, which leaves the whole area to PaintThroughPainter.
  if (!HoldsOpaqueWords(window->format()) || ratio != devicePixelRatioF()) return false;

  // Painting at the view's (0, 0) lands at -redirection in the window's image.
  const QPoint origin = DeviceRect(QRect(-redirection, QSize(1, 1)), ratio).topLeft();
  const QRect view = DeviceRect(rect(), ratio);
  const QRect dirty = DeviceRect(area, ratio) & view;
  auto* pixels = reinterpret_cast<uint32_t*>(window->bits());
  // The accepted formats have four bytes to a pixel; the stride is counted in pixels.
  const std::ptrdiff_t stride = window->bytesPerLine() / 4;
  // The image's own rectangle in the view's coordinates; cutting the margins to it keeps the fills
  // inside the image's memory.
  const QRect bounds = window->rect().translated(-origin);
  for (const QRect& margin : MarginsOf(dirty, layout.target)) {
    const QRect fill = margin & bounds;
    for (int y = fill.top(); y <= fill.bottom(); ++y) {
      uint32_t* row = pixels + (y + origin.y()) * stride + origin.x();
      std::fill(row + fill.left(), row + fill.right() + 1, kOpaqueBlack);
    }
  }
  if (layout.source.isEmpty()) return true;
  // The surface's rows follow one another without gaps, so its width is also its stride.
  const PixelRows source{surface_.row(layout.source.top()) + layout.source.left(),
                         layout.source.width(), layout.source.height(), surface_.width()};
  const MutablePixelRows dest{pixels, window->width(), window->height(), stride};
  // From here on, coordinates are the window image's and no longer the view's.
  const QRect clip = dirty.translated(origin);
  const MagnifyTarget target{layout.target.x() + origin.x(),
                             layout.target.y() + origin.y(),
                             clip.left(),
                             clip.top(),
                             clip.right() + 1,
                             clip.bottom() + 1};
  if (layout.smooth) {
    MagnifyToSize(source, dest, layout.target.width(), layout.target.height(), layout.aspect,
                  target);
  } else {
    Magnify(source, dest, layout.scale, layout.aspect, target);
  }
  return true;
}

// Any other paint device (a grab into a pixmap, a printer): the painter magnifies an image
// that reads the surface's own pixels, whole numbers and no smoothing, in device pixels; a
// filled view draws the sharp bilinear picture made as for the window's pixels.
void PictureView::PaintThroughPainter(const QRect& area, const ViewLayout& layout) {
  QPainter painter(this);
  const qreal ratio = devicePixelRatioF();
  // Makes one painter unit one device pixel: at ratio 2, a scale of 0.5.
  painter.scale(1 / ratio, 1 / ratio);
  const QRect dirty = DeviceRect(area, ratio);
  painter.setClipRect(dirty);
  for (const QRect& margin : MarginsOf(dirty, layout.target)) painter.fillRect(margin, Qt::black);
  if (layout.source.isEmpty()) return;
  if (layout.smooth) {
    // The whole target is stretched even for a small dirty area; the painter's clip limits what is
    // drawn.
    QImage stretched(layout.target.size(), QImage::Format_RGB32);
    const QRect& from = layout.source;
    MagnifyToSize(
        {surface_.row(from.top()) + from.left(), from.width(), from.height(), surface_.width()},
        {reinterpret_cast<uint32_t*>(stretched.bits()), stretched.width(), stretched.height(),
         stretched.bytesPerLine() / 4},
        stretched.width(), stretched.height(), layout.aspect,
        {0, 0, 0, 0, stretched.width(), stretched.height()});
    painter.drawImage(layout.target.topLeft(), stretched);
    return;
  }
  // Wraps the surface's memory without copying it, so the surface must not be resized while this
  // image is in use.
  const QImage pixels(reinterpret_cast<const uchar*>(surface_.row(0)), surface_.width(),
                      surface_.height(), surface_.width() * 4, QImage::Format_RGB32);
  // Runs of source rows that show equally often, each drawn as one block.
  const QRect& source = layout.source;
  int targetY = layout.target.y();
  for (int row = 0; row < source.height();) {
    // How often this source row is shown, as the difference of two running totals. Five rows shown
    // as six at scale 2 give runs whose heights add up to 4 x 1 x 2 + 1 x 2 x 2 = 12, wherever the
    // doubled row falls.
    const int repeats = AspectRows(row + 1, layout.aspect) - AspectRows(row, layout.aspect);
    int end = row + 1;
    while (end < source.height() &&
           AspectRows(end + 1, layout.aspect) - AspectRows(end, layout.aspect) == repeats) {
      ++end;
    }
    const int height = (end - row) * repeats * layout.scale;
    painter.drawImage(QRect(layout.target.x(), targetY, layout.target.width(), height), pixels,
                      QRect(source.x(), source.y() + row, source.width(), end - row));
    targetY += height;
    row = end;
  }
}

}  // namespace velm
