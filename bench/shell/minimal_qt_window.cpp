// SPDX-License-Identifier: GPL-3.0-or-later
// The reference for the player's start-up time: the smallest Qt 6 window of the player's
// layout, a menu bar over a 640 x 400 picture, which shows its picture (all 0xF000F0, the
// colour of the first-picture scenario) at its first paint.

#include <QApplication>
#include <QImage>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QWidget>

namespace {

class Picture : public QWidget {
 public:
  Picture() : image_(640, 400, QImage::Format_RGB32) {
    image_.fill(QColor(0xF0, 0x00, 0xF0));
    setFixedSize(640, 400);
  }

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, image_); }

 private:
  QImage image_;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Peer"));
  QMenu* file = window.menuBar()->addMenu(QStringLiteral("&File"));
  for (const char* item : {"&Open", "&Play", "&Stop"}) file->addAction(QString::fromUtf8(item));
  file->addSeparator();
  file->addAction(QStringLiteral("e&Xit"), &app, &QApplication::quit);
  QMenu* options = window.menuBar()->addMenu(QStringLiteral("&Options"));
  for (const char* item : {"&Reduce", "&Multitask"})
    options->addAction(QString::fromUtf8(item))->setCheckable(true);
  QMenu* help = window.menuBar()->addMenu(QStringLiteral("&Help"));
  help->addAction(QStringLiteral("Help &index"));
  help->addSeparator();
  help->addAction(QStringLiteral("&About"));
  window.setCentralWidget(new Picture);
  window.show();
  return QApplication::exec();
}
