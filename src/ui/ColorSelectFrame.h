// TColorSelectFmxFrame: every control of the colour dialog. The active colour can be chosen on a
// hue/saturation disc, on a palette grid, on six gradient bars (red, green, blue, hue, saturation,
// value) or by typing numbers; every change of it runs one colour update, which also hands the
// colour to the live callback while "Update" is ticked. All drawing surfaces are render boxes.
//
// What the pointer picks is always what is painted under it: the disc is painted and picked with
// one geometry (its painted radius), the hue bar with one column-to-hue mapping, and no pixel is
// read outside a bitmap.
#pragma once

#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/AlphaColor.h"
#include "platform/Bitmap.h"
#include "rast/RastTypeDefine.h"
#include "ui/RenderBoxFmx.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QSplitter;
class QTabWidget;
class QToolButton;
class QVariantAnimation;

// A colour callback: who sends it and the colour.
using TGetColorProc = std::function<void(QObject* Sender, TAlphaColor aClr)>;

// What a point of the disc stands for: whether it lies on the painted disc, and its hue (0..360,
// 360 for a point exactly right of the centre) and saturation.
struct TDiscPoint {
  bool Inside = false;
  uint16_t Hue = 0;
  uint8_t Saturation = 0;
};

class TColorSelectFmxFrame : public QWidget {
  Q_OBJECT

 public:
  static constexpr TAlphaColor kBoxBackground = 0xFF100000;
  static constexpr TAlphaColor kMarkColor = 0xFF7D7D7D;
  static constexpr TAlphaColor kBarFill = 0xFF808080;
  static constexpr int kDiscBorder = 10;
  static constexpr int kPaletteRows = 8;
  static constexpr int kPaletteColumns = 32;
  static constexpr int kPaletteCell = 10;
  // The part of a landscape frame's width (or portrait frame's height) that is not the disc's.
  static constexpr int kControlsExtent = 360;
  static constexpr int kTabHeight = 112;
  static constexpr int kModeBarHeight = 32;
  static constexpr int kActColorHeight = 76;

  explicit TColorSelectFmxFrame(QWidget* parent = nullptr);
  ~TColorSelectFmxFrame() override;

  // --- the active colour ----------------------------------------------------------------------------
  TAlphaColor ActColor() const { return FActColor; }
  // Runs the colour update: the channels and levels, the edits, the live callback, the labels and
  // the boxes, in that order.
  void SetActColor(TAlphaColor c);
  // The callback-shaped form of SetActColor.
  void SetActiveColor(QObject* Sender, TAlphaColor aClr) {
    (void)Sender;
    SetActColor(aClr);
  }
  uint8_t ActR() const { return FActR; }
  uint8_t ActG() const { return FActG; }
  uint8_t ActB() const { return FActB; }

  TAlphaColor BackColor() const { return FBackColor; }
  // Stores the colour and renders the disc again.
  void SetBackColor(TAlphaColor c);
  // Writing a level only stores it.
  uint16_t HueLevel() const { return FHueLevel; }
  void SetHueLevel(uint16_t h) { FHueLevel = h; }
  uint8_t SaturationLevel() const { return FSaturationLevel; }
  void SetSaturationLevel(uint8_t s) { FSaturationLevel = s; }
  uint8_t ValueLevel() const { return FValueLevel; }
  void SetValueLevel(uint8_t v) { FValueLevel = v; }

  const TGetColorProc& OnGetActColor() const { return FOnGetActColor; }
  void SetOnGetActColor(TGetColorProc proc) { FOnGetActColor = std::move(proc); }

  // --- pixels and geometry ----------------------------------------------------------------------------
  // The colour of pixel (X, Y) of a 32-bit bitmap, mapped for reading and unmapped again; nothing
  // outside the bitmap or when it cannot be mapped.
  static std::optional<TAlphaColor> GetPixels(TBitmap& aBmp, int X, int Y);
  // The pixel of the disc's render bitmap, read through the kept mapping while it still describes
  // that bitmap, else through GetPixels.
  std::optional<TAlphaColor> GetBitDataPixels(int X, int Y);
  // Writing pixels is not offered; these exist for symmetry with the readers and do nothing.
  static void SetPixels(TBitmap& aBmp, int X, int Y, TAlphaColor c);
  void SetBitDataPixels(int X, int Y, TAlphaColor c);

  // The disc in a box whose smaller side is `size`: centre size div 2, painted radius
  // size div 2 - 10. Painting and picking both use this.
  static TDiscPoint DiscPointAt(double X, double Y, int size);
  // The hue of column X of a hue bar `width` wide: round(X / width * 359) within 0..359. Painting
  // and picking both use this.
  static uint16_t HueAtColumn(double X, int width);
  // The column of the hue bar's mark for hue h.
  static int HueMarkColumn(uint16_t h, int width);
  // Where the disc's marker is centred for the active hue and saturation (on the painted disc, so a
  // click there gives them back); nothing when no marker is shown.
  std::optional<QPoint> DiscMarkerCentre() const;
  // The palette's entry at row i, column c.
  TBGR24 PaletteEntry(int row, int column) const { return FColorsSelection[row][column]; }

  // --- texts --------------------------------------------------------------------------------------------
  // "HSV (%3d, %3d, %3d)" with the three levels.
  QString ActHsvText() const;
  // The value shown in rbRed (0), rbGreen (1) or rbBlue (2): "$%2X" in hex mode, else "%3d".
  QString ChannelText(int channel) const;
  // "RGB($%2x, $%2x, $%2x)" in hex mode, else "RGB(%3d, %3d, %3d)".
  QString MoveRgbText(TAlphaColor c) const;

  // Whether the tab control with the bars counts as shown (it stops being drawn when hidden).
  bool ColorModeVisible() const;
  // How long "V" slides the tab control away; 0 hides it at once.
  void SetHideAnimationMs(int ms) { FHideAnimationMs = ms; }

  // --- the components, by the names the language files and tests use ------------------------------------
  QWidget* Layout00 = nullptr;
  TRenderBoxFmx* rbMain = nullptr;
  QSplitter* Splitter1 = nullptr;
  QWidget* Layout01 = nullptr;
  QWidget* LayoutActClr = nullptr;
  TRenderBoxFmx* rbActColor = nullptr;
  QCheckBox* ckbxDoUpdate = nullptr;
  TRenderBoxFmx* rbRed = nullptr;
  TRenderBoxFmx* rbGreen = nullptr;
  TRenderBoxFmx* rbBlue = nullptr;
  QLabel* lblActHSV = nullptr;
  QWidget* LayoutRgbHsv = nullptr;
  TRenderBoxFmx* rbColorSelector = nullptr;
  QWidget* Layout1 = nullptr;
  QToolButton* sbtcColorModeVisible = nullptr;
  QLabel* lblMoveRGB = nullptr;
  QCheckBox* ckHex = nullptr;
  QTabWidget* tcColorMode = nullptr;
  QWidget* tiRGB = nullptr;
  QWidget* tiHSV = nullptr;
  QLabel* lblR = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  TRenderBoxFmx* rbR = nullptr;
  TRenderBoxFmx* rbG = nullptr;
  TRenderBoxFmx* rbB = nullptr;
  QLineEdit* edR = nullptr;
  QLineEdit* edG = nullptr;
  QLineEdit* edB = nullptr;
  QLabel* Label5 = nullptr;
  QLabel* Label4 = nullptr;
  QLabel* Label3 = nullptr;
  TRenderBoxFmx* rbH = nullptr;
  TRenderBoxFmx* rbS = nullptr;
  TRenderBoxFmx* rbV = nullptr;
  QLineEdit* edH = nullptr;
  QLineEdit* edS = nullptr;
  QLineEdit* edV = nullptr;

 public slots:
  // The layout of the frame for its current size (landscape or portrait), then the disc, the
  // palette and the visible bars are drawn again.
  void FrameResize();
  void sbtcColorModeVisibleClick();
  void ckHexChange();
  void tcColorModeChange();
  // Enter in one of the six edits.
  void EditEnter(QLineEdit* edit);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  TRenderBoxFmx* MakeBox(QWidget* parent, const char* name);
  QLineEdit* MakeEdit(QWidget* parent, const char* name, int y);
  void BuildActColor();
  void BuildRgbHsv();
  void BindEvents();
  void LayoutRgbHsvChildren();
  void LayoutBars();

  // Drawing.
  void rbMainRender(TBitmap& bmp);
  void rbMainPaint(QPainter& canvas);
  void rbMainRenderCanvasResize(TBitmap& bmp);
  void RenderChannelBar(TBitmap& bmp, int channel);
  void RenderHsvBar(TBitmap& bmp, int which);
  void PaintBarMark(QPainter& canvas, TRenderBoxFmx* box, int x);
  void RenderChannelBox(TBitmap& bmp, int channel);
  void rbColorSelectorRender(TBitmap& bmp);
  void RenderVisibleBars();
  void ReleaseDiscMapping();

  // Input.
  void ChannelBarInput(int channel, TMouseShift shift, float X);
  void HueBarInput(TMouseShift shift, float X, bool showLabel);
  void SatValBarInput(bool value, TMouseShift shift, float X, bool showLabel);
  void DiscMouseUp(float X, float Y);
  void DiscMouseMove(TMouseShift shift, float X, float Y);
  void PaletteMouseDown(float X, float Y);
  void PaletteMouseMove(TMouseShift shift, float X, float Y);
  void PaletteMouseUp(TMouseShift shift);
  void ShowMoveColor(TAlphaColor c);
  TAlphaColor HsvColor(uint16_t h, uint8_t s, uint8_t v) const;

  TAlphaColor FBackColor = 0xFF000000;
  bool FMainBitDataMapped = false;
  TBitmapData FMainBitData;
  uint8_t FSaturationLevel = 0;
  uint16_t FHueLevel = 0;
  uint8_t FValueLevel = 0;
  TAlphaColor FActColor = 0;
  uint8_t FActR = 0;
  uint8_t FActG = 0;
  uint8_t FActB = 0;
  std::array<std::array<TBGR24, kPaletteColumns>, kPaletteRows> FColorsSelection{};
  TGetColorProc FOnGetActColor;

  // The value the disc was last painted with: a colour update with another value paints it again,
  // so that the disc always shows the colours a click on it gives.
  int FDiscValue = -1;
  int FHideAnimationMs = 300;
  QVariantAnimation* FHideAnimation = nullptr;
  bool FStarted = false;
};
