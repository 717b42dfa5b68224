/*
 * Exercises TRenderBoxFmx, a widget that keeps a BGRA bitmap sized to itself and lets an OnRender
 * handler draw into it. It paints that bitmap unscaled under an OnPaint overlay and on-screen
 * rubber bands, and it turns mouse input into rounded positions, a shift state, long presses,
 * point picks and polylines. The helpers deliver mouse events with sendEvent, so the box has
 * handled each one by the time the helper returns. The long-press timer is driven by calling
 * LongTimerTick directly, so no test waits for real time.
 */
#include "ui/RenderBoxFmx.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "TestImages.h"

namespace {

void SendMouse(QWidget& w, QEvent::Type type, QPointF pos, Qt::MouseButton button, Qt::MouseButtons buttons,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  // The global position is mapped from the widget-local one so that both agree, as they would in a
  // real event.
  QMouseEvent event(type, pos, w.mapToGlobal(pos), button, buttons, modifiers);
  QApplication::sendEvent(&w, &event);
}

void Press(QWidget& w, QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
  // A press names its button both as the changing button and in the set of held buttons.
  SendMouse(w, QEvent::MouseButtonPress, pos, button, button);
}
void Move(QWidget& w, QPointF pos, Qt::MouseButtons buttons = Qt::LeftButton) {
  // A move changes no button; buttons is the set held during it, and passing Qt::NoButton imitates
  // a hover or a platform that leaves the flag out.
  SendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}
void Release(QWidget& w, QPointF pos, Qt::MouseButton button = Qt::LeftButton) {
  SendMouse(w, QEvent::MouseButtonRelease, pos, button, Qt::NoButton);
}

// A pattern in which every pixel of a 1024 x 1024 area differs, so a shifted or scaled copy shows.
TAlphaColor PatternAt(int x, int y) {
  // The second and third colour bytes are the low bytes of x and y, and the last byte packs x >> 8
  // into its upper four bits and y >> 8 into its lower four: (399, 299) gives 143, 43 and 0x11.
  return MakeAlphaColor(255, static_cast<uint8_t>(x), static_cast<uint8_t>(y),
                        static_cast<uint8_t>(((x >> 8) << 4) | (y >> 8)));
}

void FillPattern(TBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x)
      testimg::Set32(bmp, x, y, PatternAt(x, y));
}

}  // namespace

// Each side is rounded to the nearest integer with halves going to the even one, then raised to at
// least 1: 2.5 gives 2, 3.5 gives 4, 0.4 gives 0 and so 1, -3 gives 1, and a NaN width gives 1.
TEST(RenderBox, RenderSizeRoundsEachSideHalvesToEvenAtLeastOne) {
  struct Case {
    double w, h;
    QSize expected;
  };
  const Case cases[] = {
      {0.4, 0.4, QSize(1, 1)},          {0, -3, QSize(1, 1)},
      {2.5, 3.5, QSize(2, 4)},          {640.5, 479.5, QSize(640, 480)},
      {100.49, 99.51, QSize(100, 100)}, {NAN, 7, QSize(1, 7)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TRenderBoxFmx::RenderSizeFor(c.w, c.h), c.expected) << c.w << " x " << c.h;
}

TEST(RenderBox, RenderBitmapFollowsTheWidgetSize) {
  QWidget parent;
  parent.resize(300, 200);
  auto* box = new TRenderBoxFmx(&parent);
  box->resize(40, 30);
  parent.show();
  ASSERT_NE(box->RenderCanvas(), nullptr);
  EXPECT_EQ(box->PRenderCanvas()[0], box->RenderCanvas());
  EXPECT_EQ(box->RenderCanvas()->PixelFormat(), TPixelFormat::BGRA);
  EXPECT_EQ(QSize(box->RenderCanvas()->Width(), box->RenderCanvas()->Height()), QSize(40, 30));

  std::vector<QSize> resizes;
  box->SetOnRenderCanvasResize([&](TBitmap& bmp) { resizes.emplace_back(bmp.Width(), bmp.Height()); });
  // A 0 x 0 widget still gets a 1 x 1 bitmap, the same minimum RenderSizeFor keeps, and each
  // change of size calls the resize handler once with the reallocated bitmap.
  box->resize(0, 0);
  box->resize(7, 5);
  EXPECT_EQ(resizes, (std::vector<QSize>{QSize(1, 1), QSize(7, 5)}));

  // Matching again at the same size reallocates nothing and tells nobody.
  bool reallocated = true;
  // reallocated starts true so that false afterwards proves the call wrote it.
  box->UpdateBitmapSize(reallocated);
  EXPECT_FALSE(reallocated);
  EXPECT_EQ(resizes.size(), 2u);

  // An owner that replaced the contents with another size gets the box's size back.
  box->RenderCanvas()->SetSize(800, 600);
  // The bitmap is compared with the widget's 7 x 5, so the 800 x 600 contents are resized back and
  // the handler is called a third time.
  box->UpdateBitmapSize(reallocated);
  EXPECT_TRUE(reallocated);
  EXPECT_EQ(resizes.back(), QSize(7, 5));
}

// Render hands the handler the box as sender and the box's own bitmap, then shows what was drawn,
// so the grab sees the cleared colour.
TEST(RenderBox, RenderLetsTheHandlerDrawThenShowsTheBitmap) {
  TRenderBoxFmx box;
  box.resize(20, 10);
  box.show();
  int calls = 0;
  box.SetOnRender([&](QObject* sender, TBitmap& bmp) {
    ++calls;
    EXPECT_EQ(sender, &box);
    EXPECT_EQ(&bmp, box.RenderCanvas());
    bmp.Clear(0xFF2040C0);
  });
  box.Render();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(box.grab().toImage().pixel(19, 9), 0xFF2040C0u);
}

// A bitmap larger than the widget is drawn from its top-left corner without scaling, so the unique
// pattern at each corner and at the centre must match the widget's own coordinates.
TEST(RenderBox, PaintShowsTheTopLeftOfABiggerBitmapUnscaled) {
  TRenderBoxFmx box;
  box.resize(400, 300);
  box.show();
  box.RenderCanvas()->SetSize(800, 600);
  FillPattern(*box.RenderCanvas());
  const QImage shot = box.grab().toImage();
  ASSERT_EQ(shot.size(), QSize(400, 300));
  for (const QPoint p : {QPoint(0, 0), QPoint(399, 299), QPoint(200, 150), QPoint(399, 0), QPoint(0, 299)})
    EXPECT_EQ(shot.pixel(p), PatternAt(p.x(), p.y())) << p.x() << "," << p.y();
}

// The overlay handler runs after the bitmap and before DrawLine's line. The painter is restored
// after the handler, so its translate does not move later drawing, and its exception does not
// escape grab.
TEST(RenderBox, OverlayRunsAfterTheBitmapAndItsExceptionIsSwallowed) {
  TRenderBoxFmx box;
  box.resize(30, 20);
  box.show();
  box.RenderCanvas()->Clear(0xFF0000FF);
  box.SetOnPaint([](QPainter& canvas) {
    canvas.fillRect(QRect(0, 0, 10, 10), QColor(0, 255, 0));
    canvas.translate(100, 100);  // left behind by the failing handler: painting restores it
    throw std::runtime_error("overlay failed");
  });
  box.DrawLine({0, 15}, {29, 15});  // drawn after the overlay, so it shows the painter was restored
  box.MoveX = box.MoveY = 7;
  QImage shot;
  EXPECT_NO_THROW(shot = box.grab().toImage());
  // The overlay's green square covers (5, 5); (20, 5), outside it, still shows the blue bitmap.
  EXPECT_EQ(shot.pixel(5, 5), 0xFF00FF00u);
  EXPECT_EQ(shot.pixel(20, 5), 0xFF0000FFu);
  // The line along y 15 is Color, 0xFF100000, with its lower three bytes inverted, which gives
  // 0xFFEFFFFF.
  EXPECT_EQ(shot.pixel(20, 15), 0xFFEFFFFFu);
  EXPECT_EQ(box.MoveX, -500);
  EXPECT_EQ(box.MoveY, -500);

  // Hidden: a refresh has no position either.
  box.hide();
  box.MoveX = box.MoveY = 7;
  box.Refresh();
  EXPECT_EQ(box.MoveX, -500);
}

// The box keeps a TMouseShift of modifiers and buttons from the press until the release. The
// pressed button stays in it through moves that lack the button flag, and a modifier from a later
// event is added. mouseUp gets the collected state before it is cleared.
TEST(RenderBox, OwnerSeesTheShiftStateAccumulatedUntilRelease) {
  TRenderBoxFmx box;
  box.resize(100, 100);
  std::vector<TMouseShift> moves;
  TMouseShift down, up;
  QObject::connect(&box, &TRenderBoxFmx::mouseDown,
                   [&](Qt::MouseButton, TMouseShift s, float, float) { down = s; });
  QObject::connect(&box, &TRenderBoxFmx::mouseMove, [&](TMouseShift s, float, float) { moves.push_back(s); });
  QObject::connect(&box, &TRenderBoxFmx::mouseUp,
                   [&](Qt::MouseButton, TMouseShift s, float, float) { up = s; });

  Press(box, {10, 10});
  Move(box, {12, 11}, Qt::NoButton);  // a platform move without the button flag
  // Only this move carries Shift, and the release sends none, so Shift in the up state shows it
  // was kept from the move.
  SendMouse(box, QEvent::MouseMove, {14, 12}, Qt::NoButton, Qt::NoButton, Qt::ShiftModifier);
  Release(box, {14, 12});

  EXPECT_EQ(down, (TMouseShift{Qt::NoModifier, Qt::LeftButton}));
  ASSERT_EQ(moves.size(), 2u);
  EXPECT_EQ(moves[0], (TMouseShift{Qt::NoModifier, Qt::LeftButton}));
  EXPECT_EQ(moves[1], (TMouseShift{Qt::ShiftModifier, Qt::LeftButton}));
  EXPECT_EQ(up, (TMouseShift{Qt::ShiftModifier, Qt::LeftButton}));
  EXPECT_TRUE(box.MouseShift().IsEmpty());

  // A hover move after the release starts from nothing.
  Move(box, {20, 20}, Qt::NoButton);
  // The hover move reports an empty state, not the left button of the finished press.
  EXPECT_TRUE(moves.back().IsEmpty());
}

// Press, move and release positions are rounded with halves to even: 10.5 gives 10, 11.5 gives 12,
// 12.5 gives 12 and 13.5 gives 14, while 2.49 simply rounds down to 2.
TEST(RenderBox, PositionsAreRoundedHalvesToEven) {
  TRenderBoxFmx box;
  box.resize(100, 100);
  Press(box, {10.5, 11.5});
  EXPECT_EQ(box.DownX, 10);
  EXPECT_EQ(box.DownY, 12);
  EXPECT_EQ(box.MoveX, 10);
  Move(box, {12.5, 2.49});
  EXPECT_EQ(box.MoveX, 12);
  EXPECT_EQ(box.MoveY, 2);
  Release(box, {13.5, 3.5});
  EXPECT_EQ(box.UpX, 14);
  EXPECT_EQ(box.UpY, 4);
}

// The press starts a 300 ms timer, and each tick adds 300 ms. At 1200 ms the handler gets the
// press position with the timer as sender, after which the timer stops; no later tick, move or
// release fires it again.
TEST(RenderBox, LongPressFiresOnceOnTheFourthTick) {
  TRenderBoxFmx box;
  box.resize(200, 200);
  std::vector<QPointF> fired;
  QObject* firedBy = nullptr;
  box.SetOnLongTimeDown([&](QObject* sender, float x, float y) {
    firedBy = sender;
    fired.emplace_back(x, y);
  });

  Press(box, {50, 60});
  EXPECT_TRUE(box.LongTimer()->isActive());
  EXPECT_EQ(box.LongTimer()->interval(), 300);
  for (int tick = 0; tick < 3; ++tick)
    box.LongTimerTick();  // 900 ms counted
  EXPECT_TRUE(fired.empty());
  box.LongTimerTick();  // 1200 ms
  ASSERT_EQ(fired.size(), 1u);
  EXPECT_EQ(fired[0], QPointF(50, 60));
  EXPECT_EQ(firedBy, box.LongTimer());
  EXPECT_FALSE(box.LongTimer()->isActive());
  box.LongTimerTick();
  Move(box, {80, 60});  // even a move that restarts the count does not re-arm it
  box.LongTimerTick();
  EXPECT_EQ(fired.size(), 1u);
  Release(box, {80, 60});
  box.LongTimerTick();
  EXPECT_EQ(fired.size(), 1u);
}

// A move more than 20 from the press point in x or in y restarts the count from the new point; a
// move of exactly 20 keeps it. From (50, 60), (70, 60) and (50, 80) are 20 away, while (71, 60)
// and (50, 39) are each 21 away.
TEST(RenderBox, MovingMoreThan20RestartsTheLongPressCount) {
  struct Case {
    QPointF moveTo;
    bool restarts;
  };
  const Case cases[] = {{{70, 60}, false}, {{50, 80}, false}, {{71, 60}, true}, {{50, 39}, true}};
  for (const Case& c : cases) {
    TRenderBoxFmx box;
    box.resize(200, 200);
    std::vector<QPointF> fired;
    box.SetOnLongTimeDown([&](QObject*, float x, float y) { fired.emplace_back(x, y); });
    Press(box, {50, 60});
    for (int tick = 0; tick < 3; ++tick)
      box.LongTimerTick();
    Move(box, c.moveTo);
    box.LongTimerTick();
    if (!c.restarts) {
      ASSERT_EQ(fired.size(), 1u) << c.moveTo.x() << "," << c.moveTo.y();
      EXPECT_EQ(fired[0], QPointF(50, 60));
      continue;
    }
    EXPECT_TRUE(fired.empty()) << c.moveTo.x() << "," << c.moveTo.y();
    // The tick after the move was the first of a new count, so two more make three and the next
    // one, the fourth, fires.
    for (int tick = 0; tick < 2; ++tick)
      box.LongTimerTick();
    EXPECT_TRUE(fired.empty());
    box.LongTimerTick();
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0], c.moveTo);  // the hold now counts from where the pointer went
  }
}

// A left-button release over the box counts as a click. When the release is less than 5 from the
// press in both x and y, it is also a pick of the press point, filling XY1 first and then XY2. A
// release 5 or more away in either direction is a drag that picks nothing.
TEST(RenderBox, ShortClicksPickTheFirstThenTheSecondPoint) {
  TRenderBoxFmx box;
  box.resize(200, 200);
  int clicks = 0;
  QObject::connect(&box, &TRenderBoxFmx::clicked, [&] { ++clicks; });

  Press(box, {20, 30});
  Move(box, {24, 26});  // less than 5 away in each direction
  Release(box, {24, 26});
  EXPECT_TRUE(box.GetXY1);
  EXPECT_FALSE(box.GetXY2);
  EXPECT_EQ(box.XY1.X, 20);
  EXPECT_EQ(box.XY1.Y, 30);

  for (const QPointF to : {QPointF(105, 100), QPointF(100, 95)}) {
    Press(box, {100, 100});
    Move(box, to);  // 5 away is a drag, not a pick, but still a click
    Release(box, to);
    EXPECT_FALSE(box.GetXY2) << to.x() << "," << to.y();
  }

  Press(box, {60, 70});
  Release(box, {60, 70});
  EXPECT_TRUE(box.GetXY2);
  EXPECT_EQ(box.XY2.X, 60);
  EXPECT_EQ(box.XY2.Y, 70);
  EXPECT_EQ(box.XY1.X, 20);
  // The four left releases inside the box are the first pick, the two drags and the second pick.
  EXPECT_EQ(clicks, 4);

  // Only a left-button release over the box clicks.
  Press(box, {10, 10}, Qt::RightButton);
  Release(box, {10, 10}, Qt::RightButton);
  Press(box, {10, 10});
  // The release at x 250 lies outside the 200-wide box, so it is no click.
  Move(box, {250, 10});
  Release(box, {250, 10});
  EXPECT_EQ(clicks, 4);
}

// Switching to dmFrame keeps the polygon, and switching to dmPolyLine empties it. In polyline mode
// a left press adds its point unless it equals the last one exactly; the comparison uses the
// unrounded position, while the stored point is rounded.
TEST(RenderBox, PolyLineModeCollectsPressPoints) {
  TRenderBoxFmx box;
  box.resize(200, 200);
  box.SetPolygon({{1, 2}, {3, 4}});
  box.SetDrawMode(dmFrame);
  EXPECT_EQ(box.Polygon().size(), 2u);
  box.SetDrawMode(dmPolyLine);
  EXPECT_TRUE(box.Polygon().empty());

  Press(box, {10, 10});
  Release(box, {10, 10});
  Press(box, {10, 10});  // exactly the last point
  Release(box, {10, 10});
  EXPECT_EQ(box.Polygon().size(), 1u);
  Press(box, {10.4, 10});  // rounds to the last point but is not it
  Release(box, {10.4, 10});
  Press(box, {30, 40});
  Release(box, {30, 40});
  ASSERT_EQ(box.Polygon().size(), 3u);
  EXPECT_EQ(box.Polygon()[1].X, 10);
  EXPECT_EQ(box.Polygon()[2].X, 30);
  EXPECT_EQ(box.Polygon()[2].Y, 40);

  // Releasing the right button ends the polyline: its last point goes and the mode becomes dmFrame.
  Press(box, {50, 50}, Qt::RightButton);
  Release(box, {50, 50}, Qt::RightButton);
  EXPECT_EQ(box.DrawMode(), dmFrame);
  EXPECT_EQ(box.Polygon().size(), 3u);
  EXPECT_EQ(box.Polygon().back().X, 30);
  box.ClearPolygon();
  EXPECT_TRUE(box.Polygon().empty());
}

// In dmLine mode a right-button drag shows a red rubber band over the painted picture, without
// writing into the bitmap and without a paint of the box. DrawLine's line then replaces the band,
// and Refresh repaints the bitmap over both.
TEST(RenderBox, RubberBandsAreDrawnOverThePictureNotIntoTheBitmap) {
  TRenderBoxFmx box;
  box.resize(60, 60);
  box.show();
  box.RenderCanvas()->Clear(0xFF000000);
  const TBitmap before = *box.RenderCanvas();
  box.SetDrawMode(dmLine);
  Press(box, {10, 30}, Qt::RightButton);
  Move(box, {50, 30}, Qt::RightButton);
  EXPECT_EQ(box.MoveX, 50);  // showing the rubber band is not a paint of the box
  const QImage shot = box.grab().toImage();
  // The band along y 30 is red, and the row at y 20 keeps the black bitmap.
  EXPECT_EQ(shot.pixel(30, 30), 0xFFFF0000u);
  EXPECT_EQ(shot.pixel(30, 20), 0xFF000000u);
  EXPECT_EQ(std::memcmp(before.Bits(), box.RenderCanvas()->Bits(), before.ByteCount()), 0);

  // A drawn line replaces the rubber band, in Color with red, green and blue inverted, opaque.
  box.DrawLine({0, 50}, {59, 50});
  const QImage withLine = box.grab().toImage();
  EXPECT_EQ(withLine.pixel(30, 50), 0xFFEFFFFFu);
  EXPECT_EQ(withLine.pixel(30, 30), 0xFF000000u);

  box.Refresh();  // a repaint of the picture covers what was drawn over it
  EXPECT_EQ(box.grab().toImage().pixel(30, 50), 0xFF000000u);
}

TEST(RenderBox, NewBoxDefaults) {
  TRenderBoxFmx box;
  // The default Color is the 0xFF100000 that drawn lines invert to 0xFFEFFFFF.
  EXPECT_EQ(box.Color(), 0xFF100000u);
  EXPECT_EQ(box.DrawMode(), dmNone);
  EXPECT_FALSE(box.ShowCenter());
  EXPECT_FALSE(box.GetXY1);
  EXPECT_FALSE(box.GetXY2);
  EXPECT_FALSE(box.LongTimer()->isActive());
  EXPECT_TRUE(box.MouseShift().IsEmpty());
}
