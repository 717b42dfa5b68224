/*
 * Tests TFmxToastForm, a frameless, always-on-top, translucent tool window. It shows text with
 * each carriage-return segment set off by three spaces, centres itself on the primary screen, and
 * fades its black fill on each 300 ms tick until the display time has passed. The fixture swaps
 * the clock for a counter the test sets and calls Timer1Timer itself, so each fade and the close
 * happen at exact times. Toast and ShowToastText pass text to the shared window from any thread,
 * or to a sink while one is set.
 */
#include "ui/FmxToastForm.h"

#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <thread>

namespace {

// A toast window of its own (the program's one window keeps its fade between tests) on a clock the
// test sets.
struct ToastFixture {
  TFmxToastForm form;
  uint32_t now = 5000;
  ToastFixture() {
    // The form reads time only from this source, so elapsed time is whatever now says.
    form.SetTickSource([this] { return now; });
  }
  // Advances the clock by ms and runs one timer tick.
  void TickAt(uint32_t ms) {
    // ms is an absolute time: the clock is set to it, not advanced by it.
    now = ms;
    form.Timer1Timer();
  }
};

}  // namespace

// Non-empty segments between carriage returns each get three leading spaces and are joined. Empty
// segments vanish, so text of only carriage returns gives an empty label, and a line feed is no
// separator.
TEST(Toast, LabelTextSplitsAtCarriageReturns) {
  struct Case {
    const char* text;
    const char* label;
  };
  const Case cases[] = {
      {"Start Camera.", "   Start Camera."},
      {"A\rB", "   A   B"},
      {"A\r\rB", "   A   B"},
      {"\rA\r", "   A"},
      {"\r\r\r", ""},
      {"", ""},
      {"A\nB", "   A\nB"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TFmxToastForm::LabelTextFor(QString::fromLatin1(c.text)), QString::fromLatin1(c.label))
        << c.text;

  QString many;
  for (int i = 0; i < 300; ++i)
    many += QStringLiteral("x\r");
  // Of 300 segments, only 256 reach the label.
  EXPECT_EQ(TFmxToastForm::LabelTextFor(many), QStringLiteral("   x").repeated(256));
}

TEST(Toast, WindowLooksAsDesigned) {
  TFmxToastForm form;
  EXPECT_EQ(form.size(), QSize(234, 184));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Toast Message"));
  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
  // Qt::Tool is a window type, not a single flag, so it is compared after masking.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(form.testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_FALSE(form.testAttribute(Qt::WA_QuitOnClose));
  EXPECT_EQ(form.FillColor(), 0xBE000000u);
  EXPECT_EQ(form.DisplayMSec(), 1000u);

  auto* label = form.findChild<QLabel*>(QStringLiteral("lblMessage"));
  ASSERT_EQ(label, form.lblMessage);
  EXPECT_EQ(label->font().pixelSize(), 20);
  EXPECT_TRUE(label->font().bold());
  EXPECT_EQ(label->palette().color(QPalette::WindowText).rgba(), 0xFFD3F9FFu);
  EXPECT_TRUE(label->alignment().testFlag(Qt::AlignHCenter));
  EXPECT_TRUE(label->wordWrap());
  EXPECT_EQ(label->margin(), 5);

  auto* timer = form.findChild<QTimer*>(QStringLiteral("Timer1"));
  ASSERT_EQ(timer, form.Timer1);
  EXPECT_EQ(timer->interval(), 300);
  EXPECT_FALSE(timer->isActive());

  form.ShowText(QStringLiteral("Hi"), 1000);
  EXPECT_EQ(form.geometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
  // The fill colour is what the window shows, label aside: black at alpha $BE.
  const QImage shot = form.grab().toImage();
  EXPECT_EQ(qAlpha(shot.pixel(2, 2)), 0xBE);
  EXPECT_EQ(qRed(shot.pixel(2, 2)), 0);
}

// From a show at 1000 lasting 1000 ms, ticks at 1300, 1600 and 1900 take alpha from 190 to 180,
// 170 and 160, and the tick at 1999 takes it to 150. At 2000 the elapsed time reaches the
// duration, so the window hides and the timer stops without another fade.
TEST(Toast, FadesUntilTheDurationThenCloses) {
  ToastFixture t;
  t.now = 1000;
  t.form.ShowText(QStringLiteral("Start Camera."), 1000);
  EXPECT_TRUE(t.form.isVisible());
  EXPECT_TRUE(t.form.Timer1->isActive());
  EXPECT_EQ(t.form.StartTime(), 1000u);
  EXPECT_EQ(t.form.lblMessage->text(), QStringLiteral("   Start Camera."));

  const uint8_t expected[] = {180, 170, 160};
  for (int i = 0; i < 3; ++i) {
    t.TickAt(1000 + 300 * (i + 1));
    EXPECT_EQ(AlphaOf(t.form.FillColor()), expected[i]);
    EXPECT_TRUE(t.form.isVisible());
  }
  t.TickAt(1999);  // just short of the duration: one more fade
  EXPECT_EQ(AlphaOf(t.form.FillColor()), 150);
  t.TickAt(2000);
  EXPECT_FALSE(t.form.isVisible());
  EXPECT_FALSE(t.form.Timer1->isActive());
  EXPECT_EQ(AlphaOf(t.form.FillColor()), 150);
  EXPECT_EQ(t.form.FillColor() & 0x00FFFFFFu, 0u);
}

// The alpha carries over from toast to toast and stops at 50: fade n gives 190 - 10n, so the 14th
// fade reaches 50 and the 15th stays there.
TEST(Toast, FadeCarriesOverToTheNextToastAndStopsAt50) {
  ToastFixture t;
  int fades = 0;
  for (int toast = 0; toast < 5; ++toast) {
    t.now = 10000 * (toast + 1);
    t.form.ShowText(QStringLiteral("x"), 1000);
    if (toast == 1) {
      EXPECT_EQ(AlphaOf(t.form.FillColor()), 160);  // the second toast starts fainter
    }
    for (uint32_t at = 300; at < 1000; at += 300) {
      // Each tick moves now 300 ms on, so the three ticks land 300, 600 and 900 ms after the show.
      t.TickAt(t.now + 300);
      ++fades;
      const int expected = fades >= 14 ? 50 : 190 - 10 * fades;
      EXPECT_EQ(AlphaOf(t.form.FillColor()), expected) << "fade " << fades;
    }
    t.TickAt(t.now + 300);
    EXPECT_FALSE(t.form.isVisible());
  }
  EXPECT_EQ(fades, 15);
}

// A show while visible takes the new text and duration but keeps the first start time, so the
// window lasts until 100 + 2000 = 2100.
TEST(Toast, SecondToastWhileVisibleReplacesTextAndDuration) {
  ToastFixture t;
  t.now = 100;
  t.form.ShowText(QStringLiteral("First"), 1000);
  t.now = 150;
  t.form.ShowText(QStringLiteral("Second\rline"), 2000);
  EXPECT_EQ(t.form.StartTime(), 100u);  // still counts from the first show
  EXPECT_EQ(t.form.lblMessage->text(), QStringLiteral("   Second   line"));
  t.TickAt(1300);
  t.TickAt(2099);
  EXPECT_TRUE(t.form.isVisible());
  t.TickAt(2100);
  EXPECT_FALSE(t.form.isVisible());
}

TEST(Toast, ElapsedTimeIsAnUnsignedDifferenceAcrossTheWrap) {
  ToastFixture t;
  // 0xFFFFFF00 is 256 ms before the 32-bit count wraps; elapsed time is the unsigned difference.
  t.now = 0xFFFFFF00u;
  t.form.ShowText(QStringLiteral("x"), 1000);
  t.TickAt(0xFFFFFF00u + 300);  // wrapped past zero: 300 ms, not billions
  EXPECT_TRUE(t.form.isVisible());
  t.TickAt(0xFFFFFF00u + 1000);
  EXPECT_FALSE(t.form.isVisible());
}

TEST(Toast, ToastFromAWorkerThreadReachesTheWindow) {
  std::thread worker([] { Toast(QStringLiteral("From\ra worker"), 1000); });
  worker.join();
  // The text reaches the window through the event loop, so the test polls with qWait, up to 500
  // times at 10 ms each.
  for (int i = 0; i < 500 && !(FmxToastForm() && FmxToastForm()->isVisible()); ++i)
    QTest::qWait(10);
  TFmxToastForm* form = FmxToastForm();
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->isVisible());
  EXPECT_EQ(form->lblMessage->text(), QStringLiteral("   From   a worker"));

  // From the UI thread too: the pool task waits for the UI thread, which is free.
  Toast(QStringLiteral("From the UI thread"), 1000);
  for (int i = 0; i < 500 && form->lblMessage->text() != QStringLiteral("   From the UI thread"); ++i)
    QTest::qWait(10);
  EXPECT_EQ(form->lblMessage->text(), QStringLiteral("   From the UI thread"));
  // Closed so that the shared window does not stay visible into later tests.
  form->close();
}

// While a sink is set, text from a worker's Toast and from ShowToastText goes to it raw, carriage
// returns included, and the window does not show. An empty function removes the sink.
TEST(Toast, SinkReceivesTheTextInPlaceOfTheWindow) {
  QStringList seen;
  SetToastSink([&](const QString& text) { seen << text; });
  std::thread worker([] { Toast(QStringLiteral("Camera Off."), 1000); });
  worker.join();
  ShowToastText(QStringLiteral("A\rB"), 1000);
  SetToastSink({});
  EXPECT_EQ(seen, (QStringList{QStringLiteral("Camera Off."), QStringLiteral("A\rB")}));
  EXPECT_TRUE(!FmxToastForm() || !FmxToastForm()->isVisible());
}
