// The colour dialog on the offscreen platform: start-up values, the colour update's order and live
// callback, every kind of user input (a table of cases), the pointer/paint agreement of the disc and
// the bars, the texts, the "V" button, both layouts, and the dialog's OK and Cancel.
#include "ui/ColorSelectForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ModalDriver.h"
#include "WaitUntil.h"
#include "geometry/M2d.h"
#include "rast/RastManage.h"

namespace {

// Most pointer events in the table use kLeft, the left button with no modifier; kNoButton is
// default-constructed and stands for a move with no button down, which the frame must not treat as
// a pick.
const TMouseShift kLeft{Qt::NoModifier, Qt::LeftButton};
const TMouseShift kNoButton{};

// Expected colours are opaque (alpha 255), so they compare equal to what the frame reports after a
// pick or an edit on an opaque start colour.
TAlphaColor Rgb(uint8_t r, uint8_t g, uint8_t b) {
  return MakeAlphaColor(255, r, g, b);
}

// An expectation written as hue, saturation and value goes through TRastManager::ColorHSV2RGB, so
// it is compared as the opaque RGB colour that conversion yields, not as the levels themselves.
TAlphaColor Hsv(uint16_t h, uint8_t s, uint8_t v) {
  uint8_t r = 0, g = 0, b = 0;
  TRastManager::ColorHSV2RGB(h, s, v, r, g, b);
  return Rgb(r, g, b);
}

// Reads one pixel of a box's render bitmap through the frame's own reader; a read outside the
// bitmap fails the current test with the coordinates and yields 0, which no opaque colour equals,
// so the comparison that follows fails too.
TAlphaColor PixelOf(TRenderBoxFmx* box, int x, int y) {
  const auto c = TColorSelectFmxFrame::GetPixels(*box->RenderCanvas(), x, y);
  EXPECT_TRUE(c.has_value()) << x << "," << y;
  return c.value_or(0);
}

// Emitting returnPressed directly runs the edit's handler as if the user pressed Enter, without
// key events or keyboard focus.
void Enter(QLineEdit* edit, const char* text) {
  edit->setText(QString::fromLatin1(text));
  emit edit->returnPressed();
}

// Comparing std::string instead of QString lets gtest print both texts readably when a check
// fails.
std::string Text(const QString& s) {
  return s.toStdString();
}

// A frame on screen at the dialog's landscape size (the form's 640 x 480 less its button bar).
class ColorFrameTest : public ::testing::Test {
 protected:
  // Processing events once after show lets the pending layout and resize events run, so the render
  // boxes have their final sizes and bitmaps before any test reads a pixel or sends a pointer
  // event.
  void SetUp() override {
    frame.resize(640, 445);
    frame.show();
    QCoreApplication::processEvents();
  }

  // The tests take half of the bitmap's smaller side as the disc centre a on both axes and a minus
  // kDiscBorder as its radius r.
  int DiscSize() const {
    const TBitmap& b = *frame.rbMain->RenderCanvas();
    return std::min(b.Width(), b.Height());
  }

  // gtest builds a new fixture for each test, so every test starts from a freshly constructed
  // frame with the start-up colour.
  TColorSelectFmxFrame frame;
};

}  // namespace

// Uses its own frame, never shown or resized, so only the construction values are seen, before any
// layout or repaint could change them.
TEST_F(ColorFrameTest, StartsWithItsValues) {
  TColorSelectFmxFrame fresh;
  // The start-up colour keeps its (zero) alpha; the levels follow it.
  EXPECT_EQ(fresh.ActColor(), 0x00A0FFC7u);
  // The expected levels come from ColorRGB2HSV on the start colour's channels, tying the level
  // fields to that conversion instead of to hand-written numbers.
  uint16_t h = 0;
  uint8_t s = 0, v = 0;
  TRastManager::ColorRGB2HSV(0xA0, 0xFF, 0xC7, h, s, v);
  EXPECT_EQ(fresh.HueLevel(), h);
  EXPECT_EQ(fresh.SaturationLevel(), s);
  EXPECT_EQ(fresh.ValueLevel(), v);
  EXPECT_EQ(fresh.BackColor(), 0xFF000000u);
  EXPECT_EQ(fresh.tcColorMode->currentWidget(), fresh.tiRGB);
  EXPECT_TRUE(fresh.ckbxDoUpdate->isChecked());
  EXPECT_FALSE(fresh.ckHex->isChecked());
  EXPECT_EQ(Text(fresh.edR->text()), "160");
  EXPECT_EQ(Text(fresh.edG->text()), "255");
  EXPECT_EQ(Text(fresh.lblMoveRGB->text()), "RGB ( 255, 255, 255 )");
  EXPECT_EQ(Text(fresh.ckbxDoUpdate->text()), "Update");
  EXPECT_EQ(Text(fresh.sbtcColorModeVisible->text()), "V");
  EXPECT_EQ(Text(fresh.ckHex->text()), "H");
  EXPECT_EQ(Text(fresh.tcColorMode->tabText(0)), "RGB");
  EXPECT_EQ(Text(fresh.tcColorMode->tabText(1)), "HSV");
  // Every listed render box starts with the same colour and no draw mode, whichever kind of
  // content it later shows.
  for (TRenderBoxFmx* box :
       {fresh.rbMain, fresh.rbActColor, fresh.rbRed, fresh.rbR, fresh.rbH, fresh.rbColorSelector}) {
    EXPECT_EQ(box->Color(), 0xFF100000u);
    EXPECT_EQ(box->DrawMode(), dmNone);
  }
}

// The first SetActColor runs before the callback is installed, so it is not recorded; it only
// makes the later colour a change and fixes the label text to compare against.
TEST_F(ColorFrameTest, TheColourUpdateRunsInOrderAndCallsBackWhileUpdateIsTicked) {
  frame.SetActColor(Rgb(1, 2, 3));
  const QString labelBefore = frame.lblActHSV->text();
  // Each entry records what the callback sees at the moment it runs, which is how the test tells
  // the steps done before the callback from those done after it.
  struct Seen {
    TAlphaColor colour, act;
    QString edR, edB, edH, edV, label;
  };
  std::vector<Seen> seen;
  frame.SetOnGetActColor([&](QObject* sender, TAlphaColor c) {
    EXPECT_EQ(sender, &frame);
    seen.push_back({c, frame.ActColor(), frame.edR->text(), frame.edB->text(), frame.edH->text(),
                    frame.edV->text(), frame.lblActHSV->text()});
  });

  // Alpha 0x80 over channels 0x3C, 0x78, 0xB4, that is 60, 120, 180: the table's start colour,
  // hence edits of 60 and 180, hue 210 and value 180.
  const TAlphaColor c = 0x803C78B4;  // its alpha is kept
  frame.SetActColor(c);
  ASSERT_EQ(seen.size(), 1u);
  // Channels, edits and levels come first, then the colour, then the callback; the label and the
  // boxes follow the callback.
  EXPECT_EQ(seen[0].colour, c);
  EXPECT_EQ(seen[0].act, c);
  EXPECT_EQ(Text(seen[0].edR), "60");
  EXPECT_EQ(Text(seen[0].edB), "180");
  EXPECT_EQ(Text(seen[0].edH), "210");
  EXPECT_EQ(Text(seen[0].edV), "180");
  // The label still held the old text during the callback and has the new one afterwards, so the
  // label is written after the callback.
  EXPECT_EQ(seen[0].label, labelBefore);
  EXPECT_EQ(Text(frame.lblActHSV->text()), "HSV (210, 170, 180)");
  EXPECT_EQ(PixelOf(frame.rbActColor, 10, 10), c);
  // Each channel box paints the colour's own level of that channel alone, and the red bar's column
  // 77 is red 77, so a bar's column equals its level.
  EXPECT_EQ(PixelOf(frame.rbGreen, 40, 20), Rgb(0, 120, 0));
  EXPECT_EQ(PixelOf(frame.rbR, 77, 5), Rgb(77, 0, 0));

  // "Update" unticked: the user works without the callback.
  frame.ckbxDoUpdate->setChecked(false);
  // With Update unticked neither SetActColor nor an edit calls back, and the edit replaces only
  // the red channel of the current colour: 9, 9, 9 becomes 100, 9, 9.
  frame.SetActColor(Rgb(9, 9, 9));
  Enter(frame.edR, "100");
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(frame.ActColor(), Rgb(100, 9, 9));
  frame.ckbxDoUpdate->setChecked(true);
  // Once Update is ticked again, SetActiveColor with a null sender reaches the callback with the
  // new colour.
  frame.SetActiveColor(nullptr, Rgb(7, 7, 7));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].colour, Rgb(7, 7, 7));
}

// Each case runs from the same start colour on the RGB page; cases that must change nothing expect
// the start colour back.
TEST_F(ColorFrameTest, EveryUserInputSetsTheColourItShould) {
  const TAlphaColor start = Rgb(60, 120, 180);  // hue 210, saturation 170, value 180
  // The assertion keeps the offsets used below inside the disc: the drag at 30 left and 20 below
  // the centre lies about 36 pixels out, under the radius of more than 50.
  const int a = DiscSize() / 2;
  const int r = a - TColorSelectFmxFrame::kDiscBorder;
  ASSERT_GT(r, 50);
  // Switching to the HSV page and processing events lets its layout run before a case reads the
  // hue bar's bitmap width.
  const auto hsvTab = [](TColorSelectFmxFrame& f) {
    f.tcColorMode->setCurrentWidget(f.tiHSV);
    QCoreApplication::processEvents();
  };
  struct Case {
    const char* name;
    std::function<void(TColorSelectFmxFrame&)> act;
    std::function<TAlphaColor(TColorSelectFmxFrame&)> expected;
  };
  // Expectation for the inputs that must leave the colour unchanged.
  const auto same = [start](TColorSelectFmxFrame&) { return start; };
  // Worked numbers: a click half a radius right of the centre expects saturation round(r/2 × 255 /
  // r), 128 for r of 100; palette cells are 10 pixels wide, so x 315 is column 31, whose grey 248
  // is 31 × 8.
  const Case cases[] = {
      {"edR 300 is clamped to 255", [](auto& f) { Enter(f.edR, "300"); },
       [](auto&) { return Rgb(255, 120, 180); }},
      {"edR -5 is clamped to 0", [](auto& f) { Enter(f.edR, "-5"); }, [](auto&) { return Rgb(0, 120, 180); }},
      {"edG with letters is ignored", [](auto& f) { Enter(f.edG, "4x"); }, same},
      {"edB with a fraction is ignored", [](auto& f) { Enter(f.edB, "12.5"); }, same},
      {"edB empty is ignored", [](auto& f) { Enter(f.edB, ""); }, same},
      {"edH 400 is clamped to 359", [](auto& f) { Enter(f.edH, "400"); },
       [](auto&) { return Hsv(359, 170, 180); }},
      {"edS 300 is clamped to 255", [](auto& f) { Enter(f.edS, "300"); },
       [](auto&) { return Hsv(210, 255, 180); }},
      {"edV -1 is clamped to 0", [](auto& f) { Enter(f.edV, "-1"); }, [](auto&) { return Rgb(0, 0, 0); }},
      {"rbG press with the left button",
       [](auto& f) { emit f.rbG->mouseDown(Qt::LeftButton, kLeft, 99.5f, 3); },
       [](auto&) { return Rgb(60, 100, 180); }},  // 99.5 rounds to even
      {"rbR drag beyond the bar is clamped", [](auto& f) { emit f.rbR->mouseMove(kLeft, 400.0f, 3); },
       [](auto&) { return Rgb(255, 120, 180); }},
      {"rbB move without a button", [](auto& f) { emit f.rbB->mouseMove(kNoButton, 10.0f, 3); }, same},
      {"rbH move with the left button",
       [hsvTab](auto& f) {
         hsvTab(f);
         emit f.rbH->mouseMove(kLeft, 50.0f, 3);
       },
       [](auto& f) {
         // The expected hue is read back through HueAtColumn with the bar's current bitmap width,
         // keeping the start colour's saturation 170 and value 180.
         return Hsv(TColorSelectFmxFrame::HueAtColumn(50, f.rbH->RenderCanvas()->Width()), 170, 180);
       }},
      {"rbH move without a button only names the colour",
       [hsvTab](auto& f) {
         hsvTab(f);
         // The same move as the previous case but with no button held leaves the colour as it was.
         emit f.rbH->mouseMove(kNoButton, 50.0f, 3);
       },
       same},
      {"rbS move with the left button", [](auto& f) { emit f.rbS->mouseMove(kLeft, 200.0f, 3); },
       [](auto&) { return Hsv(210, 200, 180); }},
      {"rbV press with the left button left of the bar",
       [](auto& f) { emit f.rbV->mouseDown(Qt::LeftButton, kLeft, -10.0f, 3); },
       [](auto&) { return Rgb(0, 0, 0); }},
      {"disc click right of the centre gives hue 360, red",
       [a, r](auto& f) { emit f.rbMain->mouseUp(Qt::LeftButton, kLeft, static_cast<float>(a + r / 2), a); },
       [r](auto&) { return Hsv(0, static_cast<uint8_t>(RoundToInt32((r / 2) * 255.0 / r)), 180); }},
      {"disc click on the rim gives full saturation",
       [a, r](auto& f) { emit f.rbMain->mouseUp(Qt::LeftButton, kLeft, a + r, a); },
       [](auto&) { return Hsv(0, 255, 180); }},
      {"disc click beyond the rim, straight up",
       [a, r](auto& f) { emit f.rbMain->mouseUp(Qt::LeftButton, kLeft, a, a - r - 8); },
       [](auto&) { return Hsv(90, 255, 180); }},
      {"disc drag outside the box", [](auto& f) { emit f.rbMain->mouseMove(kLeft, -20.0f, -20.0f); }, same},
      {"disc drag on the disc picks the pixel under the pointer",
       [a](auto& f) { emit f.rbMain->mouseMove(kLeft, a - 30.0f, a + 20.0f); },
       [a](auto& f) { return PixelOf(f.rbMain, a - 30, a + 20); }},
      {"palette row 0 column 31 is 248 grey",
       [](auto& f) { emit f.rbColorSelector->mouseDown(Qt::LeftButton, kLeft, 315.0f, 5.0f); },
       [](auto&) { return Rgb(248, 248, 248); }},
      {"palette below the grid is black",
       [](auto& f) { emit f.rbColorSelector->mouseDown(Qt::LeftButton, kLeft, 5.0f, 85.0f); },
       [](auto&) { return Rgb(0, 0, 0); }},
      {"palette press outside the box",
       [](auto& f) { emit f.rbColorSelector->mouseDown(Qt::LeftButton, kLeft, -3.0f, 5.0f); }, same},
      {"palette drag with the left button alone",
       [](auto& f) { emit f.rbColorSelector->mouseMove(kLeft, 15.0f, 15.0f); },
       [](auto&) { return Hsv(22, 36, 255); }},  // row 1, column 1: hue 22.5 and 36.4 rounded
      {"palette drag with Shift held",
       [](auto& f) {
         // The same drag as the previous case with Shift added leaves the colour unchanged, while
         // without a modifier it picks row 1, column 1.
         emit f.rbColorSelector->mouseMove(TMouseShift{Qt::ShiftModifier, Qt::LeftButton}, 15.0f, 15.0f);
       },
       same},
  };
  // The page and the colour are reset before each case so a page switch or a pick from one case
  // cannot carry into the next; the expectation is evaluated after the action so it can read the
  // frame as the action left it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame.tcColorMode->setCurrentWidget(frame.tiRGB);
    frame.SetActColor(start);
    c.act(frame);
    // On failure the frame's actual colour is printed in hex next to the expected one.
    EXPECT_EQ(frame.ActColor(), c.expected(frame)) << std::hex << frame.ActColor();
  }

  // An edit that is ignored shows the colour's value again.
  frame.SetActColor(start);
  // A rejected entry is not left in the edit: the edit shows the colour's green level, 120, again.
  Enter(frame.edG, "abc");
  EXPECT_EQ(Text(frame.edG->text()), "120");
}

// The press at column 0 and the move to column 2 are not what counts: the release at x 315, column
// 31, sets grey 248.
TEST_F(ColorFrameTest, APaletteReleaseTakesThePixelWhereTheButtonWentUp) {
  frame.SetActColor(Rgb(1, 2, 3));
  QTest::mousePress(frame.rbColorSelector, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseMove(frame.rbColorSelector, QPoint(25, 5));
  QTest::mouseRelease(frame.rbColorSelector, Qt::LeftButton, {}, QPoint(315, 5));
  EXPECT_EQ(frame.ActColor(), Rgb(248, 248, 248));
  // With Ctrl held the release takes nothing.
  frame.SetActColor(Rgb(1, 2, 3));
  // The same release with Ctrl held leaves the colour untouched.
  QTest::mouseRelease(frame.rbColorSelector, Qt::LeftButton, Qt::ControlModifier, QPoint(315, 5));
  EXPECT_EQ(frame.ActColor(), Rgb(1, 2, 3));
}

// Samples every fifth pixel over a square reaching 3 pixels beyond the disc; black pixels are
// background and are skipped, every other sample is clicked and must give exactly its painted
// colour.
TEST_F(ColorFrameTest, WhatIsPaintedUnderThePointerIsWhatIsPicked) {
  frame.SetActColor(Hsv(200, 150, 230));
  const int size = DiscSize();
  const int a = size / 2;
  const int r = a - TColorSelectFmxFrame::kDiscBorder;
  const TAlphaColor background = 0xFF000000;
  int onDisc = 0;
  for (int y = a - r - 3; y <= a + r + 3; y += 5) {
    for (int x = a - r - 3; x <= a + r + 3; x += 5) {
      const TAlphaColor painted = PixelOf(frame.rbMain, x, y);
      if (painted == background) continue;
      ++onDisc;
      emit frame.rbMain->mouseUp(Qt::LeftButton, kLeft, x, y);
      // ASSERT stops at the first mismatch instead of reporting hundreds of failing samples.
      ASSERT_EQ(frame.ActColor(), painted) << "disc pixel " << x << "," << y;
      // The marker is drawn where the click was.
      const auto marker = frame.DiscMarkerCentre();
      // The marker check runs only when the frame reports a marker, and allows up to 3 pixels per
      // axis between marker and click.
      if (marker) {
        EXPECT_LE(std::abs(marker->x() - x), 3) << x << "," << y;
        EXPECT_LE(std::abs(marker->y() - y), 3) << x << "," << y;
      }
    }
  }
  // More than 1000 samples on a 5-pixel grid needs a disc area above about 25000 pixels, a radius
  // of about 90 or more.
  EXPECT_GT(onDisc, 1000);

  // The bars: a press on any column gives that column's painted colour.
  frame.tcColorMode->setCurrentWidget(frame.tiHSV);
  QCoreApplication::processEvents();
  frame.SetActColor(Hsv(200, 150, 230));
  // For each bar the colour is reset after every press, so every column is read and pressed
  // against the same starting colour.
  for (TRenderBoxFmx* bar : {frame.rbH, frame.rbS, frame.rbV}) {
    SCOPED_TRACE(Text(bar->objectName()));
    const int w = bar->RenderCanvas()->Width();
    // Bitmap and widget widths must agree, so a pointer column x is bitmap column x.
    ASSERT_EQ(w, bar->width());
    // The hue bar is checked over its full width; the saturation and value bars over at most 256
    // columns, one per level from 0 to 255.
    const int columns = bar == frame.rbH ? w : std::min(w, 256);
    for (int x = 0; x < columns; ++x) {
      const TAlphaColor painted = PixelOf(bar, x, 10);
      emit bar->mouseDown(Qt::LeftButton, kLeft, x, 10);
      ASSERT_EQ(frame.ActColor(), painted) << "column " << x;
      frame.SetActColor(Hsv(200, 150, 230));
    }
  }
  // The hue bar runs through the hues across its whole width: no grey columns at its end.
  const int w = frame.rbH->RenderCanvas()->Width();
  const TAlphaColor last = PixelOf(frame.rbH, w - 1, 10);
  uint16_t h = 0;
  uint8_t s = 0, v = 0;
  TRastManager::ColorRGB2HSV(RedOf(last), GreenOf(last), BlueOf(last), h, s, v);
  // The last column must still be a saturated hue close to 360, not a grey filler after the hues
  // run out.
  EXPECT_GE(h, 350);
  EXPECT_GT(s, 100);
}

// GetPixels answers only for 0 <= x < Width and 0 <= y < Height; every other point, far-off ones
// included, and any point of an empty bitmap give no value.
TEST_F(ColorFrameTest, NoPixelOutsideABitmapIsRead) {
  TBitmap bmp(4, 3);
  bmp.Clear(0xFF123456);
  EXPECT_EQ(TColorSelectFmxFrame::GetPixels(bmp, 3, 2).value_or(0), 0xFF123456u);
  for (auto [x, y] : {std::pair{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {1000000, 1000000}})
    EXPECT_FALSE(TColorSelectFmxFrame::GetPixels(bmp, x, y).has_value()) << x << "," << y;
  TBitmap empty;
  EXPECT_FALSE(TColorSelectFmxFrame::GetPixels(empty, 0, 0).has_value());
  // After these reads the bitmap holds no open mapping.
  EXPECT_EQ(bmp.MapCount(), 0);

  // The disc's kept mapping follows its bitmap through a resize.
  frame.resize(500, 445);
  QCoreApplication::processEvents();
  const TBitmap& disc = *frame.rbMain->RenderCanvas();
  EXPECT_EQ(disc.MapCount(), 1);
  EXPECT_EQ(frame.GetBitDataPixels(disc.Width() - 1, disc.Height() - 1).value_or(0), 0xFF000000u);
  EXPECT_FALSE(frame.GetBitDataPixels(disc.Width(), 0).has_value());
  EXPECT_FALSE(frame.GetBitDataPixels(0, -1).has_value());
  const int a = std::min(disc.Width(), disc.Height()) / 2;
  // A point 20 pixels right of the centre reads the same through the kept mapping as through
  // GetPixels.
  EXPECT_EQ(frame.GetBitDataPixels(a + 20, a).value_or(0), PixelOf(frame.rbMain, a + 20, a));
}

TEST_F(ColorFrameTest, TextsAndFormats) {
  frame.SetActColor(Rgb(10, 255, 0));
  // Rgb(10, 255, 0) gives hue 118 with saturation and value both at 255.
  EXPECT_EQ(Text(frame.lblActHSV->text()), "HSV (118, 255, 255)");
  // Decimal channel texts are padded with spaces to three characters.
  EXPECT_EQ(Text(frame.ChannelText(0)), " 10");
  EXPECT_EQ(Text(frame.ChannelText(1)), "255");
  EXPECT_EQ(Text(frame.ChannelText(2)), "  0");
  EXPECT_EQ(Text(frame.MoveRgbText(Rgb(10, 255, 0))), "RGB( 10, 255,   0)");
  frame.ckHex->setChecked(true);
  // Hex channel texts are "$" plus two upper-case digits, space-padded, so 10 becomes "$ A";
  // MoveRgbText uses lower-case digits.
  EXPECT_EQ(Text(frame.ChannelText(0)), "$ A");
  EXPECT_EQ(Text(frame.ChannelText(1)), "$FF");
  EXPECT_EQ(Text(frame.ChannelText(2)), "$ 0");
  EXPECT_EQ(Text(frame.MoveRgbText(Rgb(10, 255, 0))), "RGB($ a, $ff, $ 0)");
  // The pointer's colour reaches the label.
  emit frame.rbColorSelector->mouseMove(kNoButton, 315.0f, 5.0f);
  EXPECT_EQ(Text(frame.lblMoveRGB->text()), "RGB($f8, $f8, $f8)");
  frame.ckHex->setChecked(false);
  emit frame.rbColorSelector->mouseMove(kNoButton, 315.0f, 5.0f);
  EXPECT_EQ(Text(frame.lblMoveRGB->text()), "RGB(248, 248, 248)");

  // The value is written in white over the channel's pure colour, at the top-left corner.
  const TBitmap& red = *frame.rbRed->RenderCanvas();
  // Counts pixels in the upper half plus two rows that differ from the pure channel colour, which
  // the white value text produces, while the bottom-right corner stays pure red 10.
  int light = 0;
  for (int y = 0; y < red.Height() / 2 + 2; ++y)
    for (int x = 0; x < red.Width(); ++x)
      if (PixelOf(frame.rbRed, x, y) != Rgb(10, 0, 0)) ++light;
  EXPECT_GT(light, 5);
  EXPECT_EQ(PixelOf(frame.rbRed, red.Width() - 1, red.Height() - 1), Rgb(10, 0, 0));
}

TEST_F(ColorFrameTest, TheVButtonHidesTheBarsUntilShownAgain) {
  // With no animation the click hides the tab control at once.
  frame.SetHideAnimationMs(0);
  frame.sbtcColorModeVisible->click();
  ASSERT_FALSE(frame.ColorModeVisible());
  EXPECT_TRUE(frame.tcColorMode->isHidden());
  // The palette takes the room of the tab control.
  EXPECT_EQ(frame.Layout1->geometry().bottom() + 1, frame.LayoutRgbHsv->height());

  // The bar is cleared to an unrelated colour to detect whether it is repainted: it keeps that
  // colour while hidden and shows red 30 at column 30 after the bars come back.
  frame.rbR->RenderCanvas()->Clear(0xFF010203);
  frame.SetActColor(Rgb(200, 10, 10));
  EXPECT_EQ(PixelOf(frame.rbR, 30, 5), 0xFF010203u);  // not drawn while hidden
  frame.sbtcColorModeVisible->click();
  EXPECT_TRUE(frame.ColorModeVisible());
  EXPECT_EQ(PixelOf(frame.rbR, 30, 5), Rgb(30, 0, 0));
  EXPECT_EQ(frame.tcColorMode->geometry().bottom() + 1, frame.LayoutRgbHsv->height());

  // On screen it slides away first, then is hidden.
  frame.SetHideAnimationMs(300);
  frame.sbtcColorModeVisible->click();
  EXPECT_TRUE(frame.ColorModeVisible());
  EXPECT_TRUE(PumpUntil([&] { return !frame.ColorModeVisible(); }));
}

// Default size 324 × 534; wider-than-tall client sizes get the horizontal splitter, the taller one
// the vertical splitter, with 35 pixels always taken by the button bar.
TEST(ColorSelectForm, LaysOutLandscapeAndPortrait) {
  TColorSelectForm form;
  EXPECT_EQ(Text(form.windowTitle()), "Select Color");
  EXPECT_EQ(form.size(), QSize(324, 534));
  EXPECT_EQ(Text(form.btnOk->text()), "OK");
  EXPECT_EQ(Text(form.Button2->text()), "Cancel");
  TColorSelectFmxFrame& f = *form.TColorSelectFmxFrame1;
  struct Case {
    QSize client;
    bool landscape;
  };
  for (const Case& c : {Case{{640, 480}, true}, Case{{324, 534}, false}, Case{{800, 600}, true}}) {
    SCOPED_TRACE(std::to_string(c.client.width()) + "x" + std::to_string(c.client.height()));
    form.resize(c.client);
    form.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(form.size(), c.client);
    EXPECT_EQ(form.Panel2->height(), 35);
    EXPECT_EQ(f.size(), QSize(c.client.width(), c.client.height() - 35));
    EXPECT_EQ(f.Splitter1->orientation(), c.landscape ? Qt::Horizontal : Qt::Vertical);
    const QRect disc = f.Layout00->geometry();
    const QRect rest = f.Layout01->geometry();
    if (c.landscape) {
      EXPECT_EQ(disc.topLeft(), QPoint(0, 0));
      // The controls column keeps 360 pixels: at 640 × 480 the disc layout is 280 wide, in
      // portrait at 324 × 534 it is 499 − 360 = 139 tall.
      EXPECT_EQ(disc.width(), f.width() - 360);
      EXPECT_EQ(disc.height(), f.height());
      EXPECT_GT(rest.left(), disc.right());
      EXPECT_EQ(rest.right(), f.width() - 1);
    } else {
      EXPECT_EQ(disc.topLeft(), QPoint(0, 0));
      EXPECT_EQ(disc.height(), f.height() - 360);
      EXPECT_EQ(disc.width(), f.width());
      EXPECT_GT(rest.top(), disc.bottom());
      EXPECT_EQ(rest.bottom(), f.height() - 1);
    }
    // The disc box fills its layout less the padding; its bitmap has its size.
    EXPECT_EQ(f.rbMain->geometry(), disc.translated(-disc.topLeft()).adjusted(5, 5, -5, -5));
    EXPECT_EQ(f.rbMain->RenderCanvas()->Width(), f.rbMain->width());

    // The controls column: the colour row, the palette, the "V" row and the tab control, stacked.
    EXPECT_EQ(f.LayoutActClr->height(), 76);
    const QRect palette = f.rbColorSelector->geometry();
    const QRect modeRow = f.Layout1->geometry();
    const QRect tabs = f.tcColorMode->geometry();
    EXPECT_EQ(palette.top(), 0);
    EXPECT_EQ(modeRow.top(), palette.bottom() + 1);
    EXPECT_EQ(modeRow.height(), 32);
    EXPECT_EQ(tabs.top(), modeRow.bottom() + 1);
    EXPECT_EQ(tabs.height(), 112);
    EXPECT_EQ(tabs.bottom(), f.LayoutRgbHsv->height() - 1);
    EXPECT_GE(palette.height(), 80);  // the whole grid shows
    EXPECT_GE(palette.width(), 320);
    for (QWidget* w : {static_cast<QWidget*>(f.rbBlue), static_cast<QWidget*>(f.lblActHSV)})
      EXPECT_LE(w->geometry().right(), f.LayoutActClr->width() - 1) << Text(w->objectName());

    // Bars and edits follow the tab control's width; the edits stay inside the page.
    for (TRenderBoxFmx* bar : {f.rbR, f.rbG, f.rbB, f.rbH, f.rbS, f.rbV})
      EXPECT_EQ(bar->width(), tabs.width() - 120) << Text(bar->objectName());
    // Every edit starts 80 pixels inside the tab control's right edge, that is 40 pixels further
    // right than the bars' width, and stays right of the red bar and inside the page.
    for (QLineEdit* edit : {f.edR, f.edG, f.edB, f.edH, f.edS, f.edV}) {
      EXPECT_EQ(edit->x(), tabs.width() - 60 - 20);
      EXPECT_LE(edit->geometry().right(), f.tiRGB->width() - 1);
      EXPECT_GT(edit->x(), f.rbR->geometry().right());
    }
  }
  // Hides the form so no visible window is left behind for later tests.
  form.hide();
}

// The driver works the dialog that ShowColorSelectDialog opens; with Update ticked the Enter calls
// back live, and OK calls back again with the final colour.
TEST(ColorSelectDialog, OkAndCancelWithAndWithoutTheLiveCallback) {
  enum class Close { Ok, Cancel, Reject };
  struct Case {
    const char* name;
    bool update;
    Close close;
    bool expectedResult;
    std::vector<TAlphaColor> expectedCalls;
  };
  const TAlphaColor start = Rgb(60, 120, 180);
  const TAlphaColor edited = Rgb(200, 120, 180);
  const Case cases[] = {
      {"OK with live updates", true, Close::Ok, true, {edited, edited}},
      {"OK without live updates calls back once", false, Close::Ok, true, {edited}},
      {"Cancel after live updates", true, Close::Cancel, false, {edited}},
      {"closing the window", true, Close::Reject, false, {edited}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<TAlphaColor> calls;
    QString title;
    QSize size;
    // Title and size are captured inside the driver because the form is gone once the call
    // returns.
    ModalDriver<TColorSelectForm> driver([&](TColorSelectForm* form) {
      title = form->windowTitle();
      size = form->size();
      TColorSelectFmxFrame& f = *form->TColorSelectFmxFrame1;
      // Ticking or unticking Update before the edit decides whether the edit calls back live.
      f.ckbxDoUpdate->setChecked(c.update);
      Enter(f.edR, "200");
      switch (c.close) {
        case Close::Ok:
          form->btnOk->click();
          break;
        case Close::Cancel:
          form->Button2->click();
          break;
        case Close::Reject:
          form->reject();
          break;
      }
    });
    // The colour is passed in and out by reference: on OK it becomes the edited colour, on Cancel
    // or reject it keeps its start value even after live calls.
    TAlphaColor colour = start;
    const bool result = ShowColorSelectDialog(QStringLiteral("Pick one"), colour,
                                              [&](QObject*, TAlphaColor clr) { calls.push_back(clr); });
    EXPECT_EQ(result, c.expectedResult);
    EXPECT_EQ(colour, c.expectedResult ? edited : start);
    EXPECT_EQ(calls, c.expectedCalls);
    EXPECT_EQ(Text(title), "Pick one");
    EXPECT_EQ(size, QSize(640, 480));
  }
}
