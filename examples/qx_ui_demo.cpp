// A developer's look at the UI building blocks, one at a time:
//   qx_ui_demo renderbox          a render box whose render handler draws a gradient
//   qx_ui_demo toast [ms]         toasts, one at start and then one every 1.5 s (ms: display time)
//   qx_ui_demo listdialog         the list selection dialog
// Not part of the program.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <thread>

#include "ui/FmxListBoxForm.h"
#include "ui/FmxToastForm.h"
#include "ui/RenderBoxFmx.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: qx_ui_demo renderbox | toast [ms] | listdialog\n");
  return 1;
}

// --- renderbox -----------------------------------------------------------------------------------

int RunRenderBox(QApplication& app) {
  QWidget window;
  window.setWindowTitle(QStringLiteral("Render box"));
  auto* layout = new QVBoxLayout(&window);
  auto* status = new QLabel(QStringLiteral("Drag with the left button; hold still for a long press."));
  auto* box = new TRenderBoxFmx;
  box->setObjectName(QStringLiteral("rbMain"));
  layout->addWidget(box, 1);
  layout->addWidget(status);

  // Red grows to the right, green downwards, blue along the diagonal.
  box->SetOnRender([](QObject*, TBitmap& bmp) {
    const int w = bmp.Width(), h = bmp.Height();
    for (int y = 0; y < h; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(bmp.ScanLine(y));
      for (int x = 0; x < w; ++x) {
        const auto r = static_cast<uint8_t>(255 * x / (w > 1 ? w - 1 : 1));
        const auto g = static_cast<uint8_t>(255 * y / (h > 1 ? h - 1 : 1));
        const auto b = static_cast<uint8_t>((r + g) / 2);
        row[x] = MakeAlphaColor(255, r, g, b);
      }
    }
  });
  // An overlay drawn with the widget's painter after the bitmap.
  box->SetOnPaint([box](QPainter& canvas) {
    canvas.setPen(Qt::white);
    canvas.drawText(QPoint(10, 20), QStringLiteral("render bitmap %1 x %2")
                                        .arg(box->RenderCanvas()->Width())
                                        .arg(box->RenderCanvas()->Height()));
  });
  box->SetOnLongTimeDown([status](QObject*, float x, float y) {
    status->setText(QStringLiteral("Long press at %1, %2").arg(x).arg(y));
  });
  QObject::connect(box, &TRenderBoxFmx::mouseMove, status, [status](TMouseShift shift, float x, float y) {
    status->setText(
        QStringLiteral("Move %1, %2%3").arg(x).arg(y).arg(shift.Has(Qt::LeftButton) ? " (left)" : ""));
  });
  QObject::connect(box, &TRenderBoxFmx::clicked, status, [box, status] {
    if (box->GetXY1) status->setText(QStringLiteral("Picked %1, %2").arg(box->XY1.X).arg(box->XY1.Y));
    box->GetXY1 = box->GetXY2 = false;
  });

  window.resize(640, 440);
  window.show();
  return app.exec();
}

// --- toast ---------------------------------------------------------------------------------------

int RunToast(QApplication& app, uint32_t displayMs) {
  QWidget window;
  window.setWindowTitle(QStringLiteral("Toasts"));
  auto* layout = new QHBoxLayout(&window);
  auto* fromUi = new QPushButton(QStringLiteral("Toast"));
  auto* fromWorker = new QPushButton(QStringLiteral("Toast from a thread"));
  layout->addWidget(fromUi);
  layout->addWidget(fromWorker);
  QObject::connect(fromUi, &QPushButton::clicked,
                   [displayMs] { Toast(QStringLiteral("Start Camera."), displayMs); });
  QObject::connect(fromWorker, &QPushButton::clicked, [displayMs] {
    std::thread([displayMs] { Toast(QStringLiteral("Camera On\rBack"), displayMs); }).detach();
  });
  // Large enough to lie behind the toast, so the toast is seen against something.
  layout->setAlignment(Qt::AlignTop);
  window.resize(900, 600);
  window.move(190, 100);
  window.show();

  Toast(QStringLiteral("Start Camera."), displayMs);
  int count = 0;
  QTimer repeat;
  QObject::connect(&repeat, &QTimer::timeout, [&count, displayMs] {
    ++count;
    Toast(count % 2 ? QStringLiteral("Motion Bitmap\r480 x 320") : QStringLiteral("Start Camera."),
          displayMs);
  });
  repeat.start(1500);
  return app.exec();
}

// --- listdialog ----------------------------------------------------------------------------------

int RunListDialog(QApplication& /*app*/) {
  const QStringList voices{QStringLiteral("Alarm 1 (Beep)"),  QStringLiteral("Alarm 2 (Siren)"),
                           QStringLiteral("Alarm 3 (Bell)"),  QStringLiteral("Alarm 4 (Horn)"),
                           QStringLiteral("Alarm 5 (Voice)"), QStringLiteral("Alarm 6 (Chime)"),
                           QStringLiteral("Alarm 7 (Buzzer)")};
  // The callback runs inside the dialog's modal loop; the result comes after it closed.
  const int32_t result =
      ShowListBoxDialog(QStringLiteral("Select Alarm Music."), voices,
                        [](QObject*, int32_t index) { std::printf("OK pressed with item %d\n", index); });
  std::printf("dialog returned %d\n", result);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The choice is read before the application object exists, so a wrong one needs no display.
  const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (what != QLatin1String("renderbox") && what != QLatin1String("toast") &&
      what != QLatin1String("listdialog"))
    return Usage();
  QApplication app(argc, argv);
  if (what == QLatin1String("renderbox")) return RunRenderBox(app);
  if (what == QLatin1String("toast")) {
    const uint32_t ms = argc > 2 ? QString::fromLocal8Bit(argv[2]).toUInt() : 1000;
    return RunToast(app, ms ? ms : 1000);
  }
  return RunListDialog(app);
}
