// Toasts: short messages in a small borderless window in the middle of the screen that fade a
// little and close by themselves. There is one toast window for the program; Toast may be called
// from any thread, and the window is only ever touched on the UI thread.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>

#include "platform/AlphaColor.h"

class QLabel;
class QTimer;

class TFmxToastForm : public QWidget {
  Q_OBJECT

 public:
  using TTickSource = std::function<uint32_t()>;

  explicit TFmxToastForm(QWidget* parent = nullptr);

  // The label text for a message: the message split at carriage returns (a run of them separates
  // like one, empty parts dropped, at most 256 parts), each part preceded by three spaces.
  static QString LabelTextFor(const QString& text);

  // The UI-thread part of a toast: takes the text and the display time, then shows the window and
  // brings it to the front. While the window is visible, the time still counts from when it was
  // shown.
  void ShowText(const QString& text, uint32_t displayMs);

  // The millisecond clock the window reads (TickCount unless replaced, e.g. by a test).
  void SetTickSource(TTickSource source);

  TAlphaColor FillColor() const { return FFillColor; }
  uint32_t StartTime() const { return FStartTime; }
  uint32_t DisplayMSec() const { return FDisplayMSec; }

  QLabel* lblMessage = nullptr;
  QTimer* Timer1 = nullptr;

 public slots:
  // Every 300 ms while shown: close once the display time has passed, otherwise fade a little.
  void Timer1Timer();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void CenterOnScreen();

  uint32_t FStartTime = 0;
  uint32_t FDisplayMSec = 1000;
  // Black at alpha $BE; the alpha fades and is not reset between toasts.
  TAlphaColor FFillColor = 0xBE000000;
  TTickSource FTickSource;
};

// Requests a toast and returns at once; callable from any thread. The request runs on a task of
// the global thread pool, which hands ShowToastText to the UI thread and waits for it. Called on
// the UI thread itself this cannot deadlock: the UI thread only starts the task and returns, so it
// is free to run the request the task is waiting for. Requests made before the application object
// exists or once it is being destroyed show nothing and never wait.
void Toast(const QString& text, uint32_t displayMs);

// The UI-thread part of Toast: shows the text on the one toast window, creating the window on
// first use. Does nothing off the UI thread, without a QApplication, or after the window was freed.
void ShowToastText(const QString& text, uint32_t displayMs);

// The one toast window, or nullptr before the first toast and after it was freed.
TFmxToastForm* FmxToastForm();

// When set, every toast text goes to the sink (on the calling thread) instead of to the window:
// a program without a display mirrors toasts on its console this way. An empty function restores
// the window.
void SetToastSink(std::function<void(const QString&)> sink);
