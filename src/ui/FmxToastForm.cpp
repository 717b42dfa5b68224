#include "ui/FmxToastForm.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <mutex>
#include <utility>

#include "platform/TickCount.h"
#include "ui/FormLanguageHook.h"
#include "util/UiThread.h"

namespace {

constexpr int kClientWidth = 234;
constexpr int kClientHeight = 184;
constexpr int kTimerIntervalMs = 300;
constexpr int kMaxParts = 256;
constexpr int kFadeStep = 10;
constexpr int kMinAlpha = 50;
constexpr TAlphaColor kTextColor = 0xFFD3F9FF;

// Toast requests from other threads are handed to gReceiver, a plain object living on the UI
// thread from the application's start until its end, through gHandOver, which the application's end
// closes. gMutex guards both, and the sink.
std::mutex gMutex;
QObject* gReceiver = nullptr;
THandOverGuard gHandOver;
std::function<void(const QString&)> gSink;

// The one toast window; only touched on the UI thread.
TFmxToastForm* gForm = nullptr;

std::function<void(const QString&)> CurrentSink() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gSink;
}

bool Ended() {
  std::lock_guard<std::mutex> lock(gMutex);
  return !gReceiver || !gHandOver.IsOpen();
}

bool OnUiThread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Runs as the first step of the application object's destruction, while the event loop's objects
// are still alive and before the global thread pool is waited for.
void EndToasts() {
  QObject* receiver = nullptr;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    // Releases the pool tasks waiting for a toast: the pool's final wait cannot hang on one.
    gHandOver.Close();
    receiver = std::exchange(gReceiver, nullptr);
  }
  // Deleting the receiver discards the requests still queued for it.
  delete receiver;
  delete std::exchange(gForm, nullptr);
}

void StartToasts() {
  std::lock_guard<std::mutex> lock(gMutex);
  if (gReceiver) return;
  gHandOver = THandOverGuard();
  gReceiver = new QObject;
  gReceiver->setObjectName(QStringLiteral("ToastRequests"));
  qAddPostRoutine(EndToasts);
}

// The body of a toast task: run ShowToastText on the UI thread and wait until it has run, or until
// the application's end calls it off.
void ShowOnUiThreadAndWait(const QString& text, uint32_t displayMs) {
  QObject* receiver = nullptr;
  THandOverGuard handOver;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    receiver = gReceiver;
    handOver = gHandOver;
  }
  // The guard is closed before the receiver is deleted, so a closed guard never reaches it.
  if (receiver)
    RunOnUiThreadAndWait(
        receiver, [text, displayMs] { ShowToastText(text, displayMs); }, handOver);
}

}  // namespace

// The requests' receiver comes into being with the application object (on the UI thread).
Q_COREAPP_STARTUP_FUNCTION(StartToasts)

TFmxToastForm::TFmxToastForm(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      FTickSource(TickCount) {
  setObjectName(QStringLiteral("FmxToastForm"));
  setWindowTitle(QStringLiteral("Toast Message"));
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // A toast on screen never keeps the program running.
  setAttribute(Qt::WA_QuitOnClose, false);
  setFixedSize(kClientWidth, kClientHeight);

  lblMessage = new QLabel(this);
  lblMessage->setObjectName(QStringLiteral("lblMessage"));
  lblMessage->setAlignment(Qt::AlignCenter);
  lblMessage->setWordWrap(true);
  lblMessage->setMargin(5);
  QFont font = lblMessage->font();
  // A pixel size, not a point size: the toast must look the same on every screen density setting.
  font.setPixelSize(20);
  font.setBold(true);
  lblMessage->setFont(font);
  QPalette palette = lblMessage->palette();
  palette.setColor(QPalette::WindowText, QColor::fromRgba(kTextColor));
  lblMessage->setPalette(palette);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(5, 5, 5, 5);
  layout->addWidget(lblMessage, 0, Qt::AlignVCenter);

  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  Timer1->setInterval(kTimerIntervalMs);
  connect(Timer1, &QTimer::timeout, this, &TFmxToastForm::Timer1Timer);

  FDisplayMSec = 1000;
  CenterOnScreen();
}

QString TFmxToastForm::LabelTextFor(const QString& text) {
  QString label;
  int parts = 0;
  qsizetype start = 0;
  while (start <= text.size() && parts < kMaxParts) {
    qsizetype end = text.indexOf(QLatin1Char('\r'), start);
    if (end < 0) end = text.size();
    if (end > start) {
      label += QStringLiteral("   ");
      label += QStringView(text).mid(start, end - start);
      ++parts;
    }
    start = end + 1;
  }
  return label;
}

void TFmxToastForm::SetTickSource(TTickSource source) {
  FTickSource = source ? std::move(source) : TTickSource(TickCount);
}

void TFmxToastForm::ShowText(const QString& text, uint32_t displayMs) {
  FDisplayMSec = displayMs;
  lblMessage->setText(LabelTextFor(text));
  if (Timer1) {
    if (!isVisible()) CenterOnScreen();
    show();
    raise();
  }
}

void TFmxToastForm::Timer1Timer() {
  // A tick already queued when the timer was stopped does not count.
  if (!Timer1->isActive()) return;
  const uint32_t elapsed = FTickSource() - FStartTime;
  if (elapsed >= FDisplayMSec) {
    Timer1->stop();
    close();
    return;
  }
  int alpha = AlphaOf(FFillColor) - kFadeStep;
  if (alpha < kMinAlpha) alpha = kMinAlpha;
  FFillColor = (static_cast<TAlphaColor>(alpha) << 24) | (FFillColor & 0x00FFFFFFu);
  update();
}

void TFmxToastForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The window system's own show events (e.g. when the window gets mapped) are not a new toast.
  if (event->spontaneous()) return;
  FStartTime = FTickSource();
  Timer1->start();
}

void TFmxToastForm::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.fillRect(rect(), QColor::fromRgba(FFillColor));
}

void TFmxToastForm::CenterOnScreen() {
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  QRect frame(QPoint(0, 0), size());
  frame.moveCenter(screen->availableGeometry().center());
  move(frame.topLeft());
}

// --- the program's one toast window ----------------------------------------------------------------

TFmxToastForm* FmxToastForm() {
  return gForm;
}

void SetToastSink(std::function<void(const QString&)> sink) {
  std::lock_guard<std::mutex> lock(gMutex);
  gSink = std::move(sink);
}

void ShowToastText(const QString& text, uint32_t displayMs) {
  if (auto sink = CurrentSink()) {
    sink(text);
    return;
  }
  if (!OnUiThread() || !qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  if (Ended()) return;
  if (!gForm) {
    gForm = new TFmxToastForm;
    ApplyFormLanguage(gForm);
  }
  gForm->ShowText(text, displayMs);
}

void Toast(const QString& text, uint32_t displayMs) {
  if (auto sink = CurrentSink()) {
    sink(text);
    return;
  }
  if (!QCoreApplication::instance() || QCoreApplication::closingDown() || Ended()) return;
  QThreadPool::globalInstance()->start([text, displayMs] { ShowOnUiThreadAndWait(text, displayMs); });
}
