/*
 * A colour picker frame built from render boxes: a hue/saturation disc, a palette, R/G/B and H/S/V
 * bars with number edits, and boxes showing the active colour and its channels. Every input (disc
 * click or drag, palette, bar, edit) turns into one colour handed to SetActColor, which derives
 * the RGB fields and the three HSV levels from it, rewrites the edits and labels, calls the live
 * callback when "Update" is ticked, and asks the boxes to render again. The boxes draw through the
 * render and paint callbacks bound in BindEvents, which read the shared FAct* fields and levels.
 * The disc's bitmap may stay mapped for reading between resizes, and FStarted keeps the disc from
 * re-rendering during construction.
 */
#include "ui/ColorSelectFrame.h"

#include <QCheckBox>
#include <QEvent>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QResizeEvent>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "geometry/M2d.h"
#include "rast/RastManage.h"
#include "ui/QtBitmap.h"

namespace {

// Geometry of the bars and edits in the tab pages. The RGB and HSV pages reuse the same three row
// positions, 24 pixels apart.
constexpr int kBarX = 32;
constexpr int kBarHeight = 20;
constexpr int kBarWidth = 194;
constexpr int kEditWidth = 60;
constexpr int kEditHeight = 22;
constexpr int kEditX = 234;
constexpr int kRowY[3] = {8, 32, 56};
constexpr int kSplitterHandle = 3;

// Packs an opaque ARGB value, red in bits 16 to 23. For example, Opaque(0x12, 0x34, 0x56) gives
// 0xFF123456.
constexpr TAlphaColor Opaque(uint8_t r, uint8_t g, uint8_t b) {
  return 0xFF000000u | (TAlphaColor(r) << 16) | (TAlphaColor(g) << 8) | TAlphaColor(b);
}

// Clamps before narrowing, so 300 gives 255 and -5 gives 0 rather than wrapping.
uint8_t ClampByte(long long v) {
  return static_cast<uint8_t>(std::clamp<long long>(v, 0, 255));
}

// Whether the bitmap holds 4-byte pixels the colour readers and the painters of this frame handle.
bool Is32Bit(const TBitmap& bmp) {
  return !bmp.IsEmpty() && PixelFormatStorageBytes(bmp.PixelFormat()) == 4;
}

// Fills the half-open rectangle [x0, x1) by [y0, y1) after clipping it to the bitmap. A right edge
// left of the left edge fills nothing, because the fill ends at max(x0, x1). The caller must have
// checked for 32-bit pixels, since rows are written as uint32_t.
void FillRect(TBitmap& bmp, int x0, int y0, int x1, int y1, TAlphaColor c) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, bmp.Width());
  y1 = std::min(y1, bmp.Height());
  for (int y = y0; y < y1; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bmp.ScanLine(y));
    std::fill(row + x0, row + std::max(x0, x1), c);
  }
}

// A move counts as the left button held only when nothing else is: no modifier, no other button.
bool OnlyLeftButton(const TMouseShift& shift) {
  return shift == TMouseShift{Qt::NoModifier, Qt::LeftButton};
}

}  // namespace

// The widgets must exist before BindEvents connects them and before SetActColor writes into the
// edits. The two splitter panes get no parent here; addWidget parents them to the splitter.
TColorSelectFmxFrame::TColorSelectFmxFrame(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TColorSelectFmxFrame1"));

  Splitter1 = new QSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(kSplitterHandle);
  Splitter1->setChildrenCollapsible(false);

  Layout00 = new QWidget;
  Layout00->setObjectName(QStringLiteral("Layout00"));
  Layout00->setMinimumSize(20, 20);
  auto* discPad = new QVBoxLayout(Layout00);
  discPad->setContentsMargins(5, 5, 5, 5);
  rbMain = MakeBox(Layout00, "rbMain");
  discPad->addWidget(rbMain);

  Layout01 = new QWidget;
  Layout01->setObjectName(QStringLiteral("Layout01"));
  Layout01->setMinimumSize(20, 20);
  BuildActColor();
  BuildRgbHsv();
  auto* column = new QVBoxLayout(Layout01);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(LayoutActClr);
  column->addWidget(LayoutRgbHsv, 1);

  Splitter1->addWidget(Layout00);
  Splitter1->addWidget(Layout01);
  BindEvents();

  // Start-up: a first colour, the black background, the levels, the "RGB" tab, then the colour
  // once more so that the levels follow it, and the disc.
  FMainBitDataMapped = false;
  // This first colour has a zero alpha byte. SetActColor overwrites the three levels from its RGB,
  // and they are set by hand just below.
  SetActColor(0x00A0FFC7);
  FBackColor = 0xFF000000;
  FHueLevel = 16;
  FSaturationLevel = 132;
  FValueLevel = 255;
  tcColorMode->setCurrentIndex(0);
  SetActColor(FActColor);
  FStarted = true;
  // FStarted was false during both calls above, so SetActColor only refreshed the disc. This is
  // the disc's first real render.
  rbMain->Render();
}

TColorSelectFmxFrame::~TColorSelectFmxFrame() {
  // The disc's render box is a child and still alive here: its kept mapping is released first.
  ReleaseDiscMapping();
}

// Every box in the frame starts from these settings: the shared background, no draw mode and no
// centre mark.
TRenderBoxFmx* TColorSelectFmxFrame::MakeBox(QWidget* parent, const char* name) {
  auto* box = new TRenderBoxFmx(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->SetColor(kBoxBackground);
  box->SetDrawMode(dmNone);
  box->SetShowCenter(false);
  return box;
}

QLineEdit* TColorSelectFmxFrame::MakeEdit(QWidget* parent, const char* name, int y) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  // One pixel above the row, so the 22-pixel edit centres on the 20-pixel bar beside it.
  edit->setGeometry(kEditX, y - 1, kEditWidth, kEditHeight);
  // A number pad on touch screens.
  edit->setInputMethodHints(Qt::ImhPreferNumbers | Qt::ImhFormattedNumbersOnly);
  return edit;
}

void TColorSelectFmxFrame::BuildActColor() {
  LayoutActClr = new QWidget;
  LayoutActClr->setObjectName(QStringLiteral("LayoutActClr"));
  LayoutActClr->setFixedHeight(kActColorHeight);

  rbActColor = MakeBox(LayoutActClr, "rbActColor");
  rbActColor->setGeometry(4, 4, 133, 67);
  ckbxDoUpdate = new QCheckBox(QStringLiteral("Update"), rbActColor);
  ckbxDoUpdate->setObjectName(QStringLiteral("ckbxDoUpdate"));
  ckbxDoUpdate->setChecked(true);
  ckbxDoUpdate->setStyleSheet(QStringLiteral("QCheckBox { color: #F0F8FF; background: transparent; }"));
  ckbxDoUpdate->adjustSize();
  // The check box is a child of the active-colour box and sits at its bottom left. 67 is that
  // box's height, as set just above.
  ckbxDoUpdate->move(4, 67 - ckbxDoUpdate->height() - 2);

  int x = 141;
  // The three channel boxes sit in a row at x = 141, 189 and 237, each 44 wide with 4 pixels
  // between them.
  for (TRenderBoxFmx** box : {&rbRed, &rbGreen, &rbBlue}) {
    const char* name = box == &rbRed ? "rbRed" : box == &rbGreen ? "rbGreen" : "rbBlue";
    *box = MakeBox(LayoutActClr, name);
    (*box)->setGeometry(x, 46, 44, 25);
    x += 48;
  }
  lblActHSV = new QLabel(QStringLiteral("HSV ( 255, 255, 255 )"), LayoutActClr);
  lblActHSV->setObjectName(QStringLiteral("lblActHSV"));
  lblActHSV->setGeometry(144, 6, 139, 31);
  // It shows values, not words: the language walks skip it ("qxNoTranslate", as the translator
  // names the property).
  lblActHSV->setProperty("qxNoTranslate", true);
}

void TColorSelectFmxFrame::BuildRgbHsv() {
  LayoutRgbHsv = new QWidget;
  LayoutRgbHsv->setObjectName(QStringLiteral("LayoutRgbHsv"));
  rbColorSelector = MakeBox(LayoutRgbHsv, "rbColorSelector");

  Layout1 = new QWidget(LayoutRgbHsv);
  Layout1->setObjectName(QStringLiteral("Layout1"));
  sbtcColorModeVisible = new QToolButton(Layout1);
  sbtcColorModeVisible->setObjectName(QStringLiteral("sbtcColorModeVisible"));
  sbtcColorModeVisible->setText(QStringLiteral("V"));
  sbtcColorModeVisible->setFixedWidth(44);
  lblMoveRGB = new QLabel(QStringLiteral("RGB ( 255, 255, 255 )"), Layout1);
  lblMoveRGB->setObjectName(QStringLiteral("lblMoveRGB"));
  lblMoveRGB->setAlignment(Qt::AlignCenter);
  lblMoveRGB->setProperty("qxNoTranslate", true);  // a value, like lblActHSV
  ckHex = new QCheckBox(QStringLiteral("H"), Layout1);
  ckHex->setObjectName(QStringLiteral("ckHex"));
  ckHex->setFixedWidth(41);
  auto* bar = new QHBoxLayout(Layout1);
  bar->setContentsMargins(0, 2, 0, 2);
  bar->addWidget(sbtcColorModeVisible);
  bar->addWidget(lblMoveRGB, 1);
  bar->addWidget(ckHex);

  tcColorMode = new QTabWidget(LayoutRgbHsv);
  tcColorMode->setObjectName(QStringLiteral("tcColorMode"));
  tiRGB = new QWidget;
  tiRGB->setObjectName(QStringLiteral("tiRGB"));
  tiHSV = new QWidget;
  tiHSV->setObjectName(QStringLiteral("tiHSV"));
  tcColorMode->addTab(tiRGB, QStringLiteral("RGB"));
  tcColorMode->addTab(tiHSV, QStringLiteral("HSV"));

  struct Row {
    QWidget* page;
    QLabel** label;
    const char* labelName;
    const char* text;
    TRenderBoxFmx** box;
    const char* boxName;
    QLineEdit** edit;
    const char* editName;
  };
  // The first three rows go on the RGB page and the last three on the HSV page. i % 3 gives the
  // row index within its page.
  const Row rows[] = {
      {tiRGB, &lblR, "lblR", "R", &rbR, "rbR", &edR, "edR"},
      {tiRGB, &Label1, "Label1", "G", &rbG, "rbG", &edG, "edG"},
      {tiRGB, &Label2, "Label2", "B", &rbB, "rbB", &edB, "edB"},
      {tiHSV, &Label5, "Label5", "H", &rbH, "rbH", &edH, "edH"},
      {tiHSV, &Label4, "Label4", "S", &rbS, "rbS", &edS, "edS"},
      {tiHSV, &Label3, "Label3", "V", &rbV, "rbV", &edV, "edV"},
  };
  int i = 0;
  for (const Row& r : rows) {
    const int y = kRowY[i % 3];
    *r.label = new QLabel(QString::fromLatin1(r.text), r.page);
    (*r.label)->setObjectName(QString::fromLatin1(r.labelName));
    (*r.label)->setGeometry(10, y, 20, kBarHeight);
    *r.box = MakeBox(r.page, r.boxName);
    (*r.box)->setGeometry(kBarX, y, kBarWidth, kBarHeight);
    *r.edit = MakeEdit(r.page, r.editName, y);
    ++i;
  }
  // The frame watches both widgets' resizes in eventFilter, since their children are placed by
  // hand rather than by layouts.
  LayoutRgbHsv->installEventFilter(this);
  tcColorMode->installEventFilter(this);
}

void TColorSelectFmxFrame::BindEvents() {
  // The disc.
  rbMain->SetOnRender([this](QObject*, TBitmap& bmp) { rbMainRender(bmp); });
  rbMain->SetOnPaint([this](QPainter& canvas) { rbMainPaint(canvas); });
  rbMain->SetOnRenderCanvasResize([this](TBitmap& bmp) { rbMainRenderCanvasResize(bmp); });
  connect(rbMain, &TRenderBoxFmx::mouseMove, this,
          [this](TMouseShift shift, float x, float y) { DiscMouseMove(shift, x, y); });
  connect(rbMain, &TRenderBoxFmx::mouseUp, this,
          [this](Qt::MouseButton, TMouseShift, float x, float y) { DiscMouseUp(x, y); });
  // A double click on the disc only renders it again.
  connect(rbMain, &TRenderBoxFmx::doubleClicked, rbMain, &TRenderBoxFmx::Render);
  rbMain->SetOnLongTimeDown([this](QObject*, float x, float y) {
    // A long press is a click: the left button counts as held, and the press ends there.
    TMouseShift held = rbMain->MouseShift();
    // The left button is added to whatever the box already has held before DiscMouseUp runs.
    held += TMouseShift{Qt::NoModifier, Qt::LeftButton};
    rbMain->SetMouseShift(held);
    DiscMouseUp(x, y);
  });

  // The active colour and its three channels.
  rbActColor->SetOnRender([this](QObject*, TBitmap& bmp) { bmp.Clear(FActColor); });
  // Capturing channel by value: 0, 1, 2 select red, green and blue in RenderChannelBox.
  int channel = 0;
  for (TRenderBoxFmx* box : {rbRed, rbGreen, rbBlue}) {
    box->SetOnRender([this, channel](QObject*, TBitmap& bmp) { RenderChannelBox(bmp, channel); });
    ++channel;
  }

  // The six bars.
  channel = 0;
  for (TRenderBoxFmx* box : {rbR, rbG, rbB}) {
    box->SetOnRender([this, channel](QObject*, TBitmap& bmp) { RenderChannelBar(bmp, channel); });
    box->SetOnPaint([this, box, channel](QPainter& canvas) {
      const uint8_t v = channel == 0 ? FActR : channel == 1 ? FActG : FActB;
      PaintBarMark(canvas, box, v);
    });
    connect(box, &TRenderBoxFmx::mouseDown, this,
            [this, channel](Qt::MouseButton, TMouseShift shift, float x, float) {
              // The bars accept any shift that includes the left button. The disc and palette
              // drags use OnlyLeftButton, which requires the left button alone.
              if (shift.Has(Qt::LeftButton)) ChannelBarInput(channel, shift, x);
            });
    connect(box, &TRenderBoxFmx::mouseMove, this, [this, channel](TMouseShift shift, float x, float) {
      if (shift.Has(Qt::LeftButton)) ChannelBarInput(channel, shift, x);
    });
    ++channel;
  }
  rbH->SetOnRender([this](QObject*, TBitmap& bmp) { RenderHsvBar(bmp, 0); });
  rbS->SetOnRender([this](QObject*, TBitmap& bmp) { RenderHsvBar(bmp, 1); });
  rbV->SetOnRender([this](QObject*, TBitmap& bmp) { RenderHsvBar(bmp, 2); });
  rbH->SetOnPaint([this](QPainter& canvas) {
    const TBitmap* bmp = rbH->RenderCanvas();
    // The hue bar's marker column is computed from the hue and the bar's current bitmap width. S
    // and V use the level itself as the column, one column per level.
    PaintBarMark(canvas, rbH, HueMarkColumn(FHueLevel, bmp != nullptr ? bmp->Width() : 0));
  });
  rbS->SetOnPaint([this](QPainter& canvas) { PaintBarMark(canvas, rbS, FSaturationLevel); });
  rbV->SetOnPaint([this](QPainter& canvas) { PaintBarMark(canvas, rbV, FValueLevel); });
  // The hue move handler runs on every move, pressed or not. HueBarInput previews the colour under
  // the pointer and commits it only with the left button.
  connect(rbH, &TRenderBoxFmx::mouseMove, this,
          [this](TMouseShift shift, float x, float) { HueBarInput(shift, x, true); });
  connect(rbH, &TRenderBoxFmx::mouseDown, this, [this](Qt::MouseButton, TMouseShift shift, float x, float) {
    if (shift.Has(Qt::LeftButton)) HueBarInput(shift, x, false);
  });
  for (TRenderBoxFmx* box : {rbS, rbV}) {
    const bool value = box == rbV;
    connect(box, &TRenderBoxFmx::mouseMove, this,
            [this, value](TMouseShift shift, float x, float) { SatValBarInput(value, shift, x, true); });
    connect(box, &TRenderBoxFmx::mouseDown, this,
            [this, value](Qt::MouseButton, TMouseShift shift, float x, float) {
              if (shift.Has(Qt::LeftButton)) SatValBarInput(value, shift, x, false);
            });
  }
  for (TRenderBoxFmx* box : {rbR, rbG, rbB, rbH, rbS, rbV}) {
    // A long press on a bar holds the left button for the rest of the press (touch screens).
    box->SetOnLongTimeDown([box](QObject*, float, float) {
      TMouseShift held = box->MouseShift();
      held += TMouseShift{Qt::NoModifier, Qt::LeftButton};
      box->SetMouseShift(held);
    });
  }

  // The palette.
  rbColorSelector->SetOnRender([this](QObject*, TBitmap& bmp) { rbColorSelectorRender(bmp); });
  connect(rbColorSelector, &TRenderBoxFmx::mouseDown, this,
          [this](Qt::MouseButton, TMouseShift, float x, float y) { PaletteMouseDown(x, y); });
  connect(rbColorSelector, &TRenderBoxFmx::mouseMove, this,
          [this](TMouseShift shift, float x, float y) { PaletteMouseMove(shift, x, y); });
  connect(rbColorSelector, &TRenderBoxFmx::mouseUp, this,
          [this](Qt::MouseButton, TMouseShift shift, float, float) { PaletteMouseUp(shift); });

  connect(ckHex, &QCheckBox::toggled, this, &TColorSelectFmxFrame::ckHexChange);
  connect(sbtcColorModeVisible, &QToolButton::clicked, this,
          &TColorSelectFmxFrame::sbtcColorModeVisibleClick);
  connect(tcColorMode, &QTabWidget::currentChanged, this, &TColorSelectFmxFrame::tcColorModeChange);
  // The edits act on Enter only. Typing alone changes nothing until EditEnter parses the text.
  for (QLineEdit* edit : {edR, edG, edB, edH, edS, edV})
    connect(edit, &QLineEdit::returnPressed, this, [this, edit] { EditEnter(edit); });
}

// --- the colour update ---------------------------------------------------------------------------------

void TColorSelectFmxFrame::SetActColor(TAlphaColor c) {
  // The edits always show decimal, whatever the hex box says. Only the channel boxes and the move
  // label follow it.
  FActR = RedOf(c);
  edR->setText(QString::number(FActR));
  FActG = GreenOf(c);
  edG->setText(QString::number(FActG));
  FActB = BlueOf(c);
  edB->setText(QString::number(FActB));

  // All three levels are recomputed from RGB here. Any level a caller set before this call is
  // replaced by the converted value.
  TRastManager::ColorRGB2HSV(FActR, FActG, FActB, FHueLevel, FSaturationLevel, FValueLevel);
  edH->setText(QString::number(FHueLevel));
  edS->setText(QString::number(FSaturationLevel));
  edV->setText(QString::number(FValueLevel));

  FActColor = c;
  // The callback receives the colour exactly as passed in, alpha included. Callers from the disc
  // and palette drags force it opaque first.
  if (ckbxDoUpdate->isChecked() && FOnGetActColor) FOnGetActColor(this, FActColor);

  lblActHSV->setText(ActHsvText());

  rbActColor->Render();
  rbRed->Render();
  rbGreen->Render();
  rbBlue->Render();
  // RenderVisibleBars does nothing while the tab control is hidden. The bars are brought up to
  // date again when it is shown.
  RenderVisibleBars();
  // The disc shows the colours a click on it gives, which depend on the value: a new value paints it
  // again; otherwise only its marker moves.
  if (FStarted && FValueLevel != FDiscValue)
    rbMain->Render();
  else
    rbMain->Refresh();
}

// The disc is the only thing painted on this background here, so only it is rendered again.
void TColorSelectFmxFrame::SetBackColor(TAlphaColor c) {
  FBackColor = c;
  rbMain->Render();
}

// Always opaque, whatever ColorHSV2RGB returns.
TAlphaColor TColorSelectFmxFrame::HsvColor(uint16_t h, uint8_t s, uint8_t v) const {
  uint8_t r = 0, g = 0, b = 0;
  TRastManager::ColorHSV2RGB(h, s, v, r, g, b);
  return Opaque(r, g, b);
}

QString TColorSelectFmxFrame::ActHsvText() const {
  return QString::asprintf("HSV (%3d, %3d, %3d)", FHueLevel, FSaturationLevel, FValueLevel);
}

QString TColorSelectFmxFrame::ChannelText(int channel) const {
  const int v = channel == 0 ? FActR : channel == 1 ? FActG : FActB;
  // With %2X a value of 10 shows as "$ A", padded with a space, while %3d pads the decimal form to
  // three places.
  return ckHex->isChecked() ? QString::asprintf("$%2X", v) : QString::asprintf("%3d", v);
}

// Hex here is lowercase and space-padded, unlike the uppercase form of ChannelText.
QString TColorSelectFmxFrame::MoveRgbText(TAlphaColor c) const {
  return ckHex->isChecked() ? QString::asprintf("RGB($%2x, $%2x, $%2x)", RedOf(c), GreenOf(c), BlueOf(c))
                            : QString::asprintf("RGB(%3d, %3d, %3d)", RedOf(c), GreenOf(c), BlueOf(c));
}

void TColorSelectFmxFrame::ShowMoveColor(TAlphaColor c) {
  lblMoveRGB->setText(MoveRgbText(c));
}

bool TColorSelectFmxFrame::ColorModeVisible() const {
  return !tcColorMode->isHidden();
}

// --- pixels and geometry -----------------------------------------------------------------------------------

std::optional<TAlphaColor> TColorSelectFmxFrame::GetPixels(TBitmap& aBmp, int X, int Y) {
  // Returns nothing for a position outside the bitmap, a bitmap that is not 32-bit, or a failed
  // mapping. Each call maps and unmaps the bitmap once.
  if (!Is32Bit(aBmp) || X < 0 || Y < 0 || X >= aBmp.Width() || Y >= aBmp.Height()) return std::nullopt;
  TBitmapData data;
  if (!aBmp.Map(TMapAccess::Read, data)) return std::nullopt;
  TAlphaColor c = 0;
  // memcpy reads the 4 bytes without assuming the row is aligned for a uint32_t. X is widened
  // before multiplying.
  std::memcpy(&c, data.GetScanline(Y) + static_cast<ptrdiff_t>(X) * 4, sizeof c);
  aBmp.Unmap(data);
  return c;
}

std::optional<TAlphaColor> TColorSelectFmxFrame::GetBitDataPixels(int X, int Y) {
  TBitmap* bmp = rbMain->RenderCanvas();
  if (bmp == nullptr) return std::nullopt;
  // The kept mapping is used only while it still describes the bitmap's current buffer and size;
  // the position is checked against the mapping itself.
  const TBitmapData& d = FMainBitData;
  // The kept mapping is trusted only while it still matches the bitmap in pointer, buffer, size
  // and pitch. Any mismatch, such as after a reallocation the resize callback has not seen, falls
  // back to a fresh mapping through GetPixels.
  if (FMainBitDataMapped && d.Bitmap == bmp && d.Data == bmp->Bits() && d.Width == bmp->Width() &&
      d.Height == bmp->Height() && d.Pitch == bmp->Pitch() && Is32Bit(*bmp)) {
    if (X < 0 || Y < 0 || X >= d.Width || Y >= d.Height) return std::nullopt;
    TAlphaColor c = 0;
    std::memcpy(&c, d.GetScanline(Y) + static_cast<ptrdiff_t>(X) * 4, sizeof c);
    return c;
  }
  return GetPixels(*bmp, X, Y);
}

void TColorSelectFmxFrame::SetPixels(TBitmap& /*aBmp*/, int /*X*/, int /*Y*/, TAlphaColor /*c*/) {}

void TColorSelectFmxFrame::SetBitDataPixels(int /*X*/, int /*Y*/, TAlphaColor /*c*/) {}

// Maps a point in a box of side size to the hue and saturation a click there gives. Positions are
// rounded first, and the y axis is flipped so the hue grows counter-clockwise on screen.
TDiscPoint TColorSelectFmxFrame::DiscPointAt(double X, double Y, int size) {
  const int a = size / 2;
  const int r = a - kDiscBorder;
  const double dx = double(RoundToInt32(X)) - a;
  const double dy = double(RoundToInt32(Y)) - a;
  // atan2 lies in (-180, 180], so after adding 360 and subtracting once the hue lies in (0, 360].
  // A point straight above the centre gives 90, and one straight to its right gives 360 rather
  // than 0.
  int hue = RoundToInt32(std::atan2(-dy, dx) * 180.0 / std::numbers::pi + 360.0);
  if (hue > 360) hue -= 360;
  const int d = RoundToInt32(std::sqrt(dx * dx + dy * dy));
  TDiscPoint p;
  p.Inside = r > 0 && d <= r;
  // The saturation grows linearly with distance from the centre: with r = 90, a distance of 30
  // gives 85. On or beyond the rim it is 255, so a click outside the disc gives full saturation at
  // its angle.
  const int s = (r > 0 && d < r) ? RoundToInt32(double(d) * 255.0 / double(r)) : 255;
  p.Saturation = ClampByte(s);
  // At the centre the hue is meaningless and is reported as 0.
  p.Hue = p.Saturation == 0 ? 0 : static_cast<uint16_t>(std::clamp(hue, 0, 360));
  return p;
}

// Column 0 is hue 0 and the full width is 359. With width 200, X = 50 gives 50 / 200 * 359 =
// 89.75, which rounds to 90.
uint16_t TColorSelectFmxFrame::HueAtColumn(double X, int width) {
  if (width <= 0) return 0;
  return static_cast<uint16_t>(std::clamp(RoundToInt32(X / double(width) * 359.0), 0, 359));
}

// This inverts HueAtColumn for the marker. Hue 90 on width 200 gives 90 / 359 * 200 = 50.1, column
// 50, and the result is kept inside the bitmap's columns.
int TColorSelectFmxFrame::HueMarkColumn(uint16_t h, int width) {
  if (width <= 0) return 0;
  return std::clamp(RoundToInt32(double(std::min<int>(h, 359)) / 359.0 * double(width)), 0, width - 1);
}

// --- drawing
// --------------------------------------------------------------------------------------------------

void TColorSelectFmxFrame::rbMainRender(TBitmap& bmp) {
  // The disc's value is recorded before any early return. SetActColor compares against it to
  // decide between a full render and a marker refresh.
  FDiscValue = FValueLevel;
  if (!Is32Bit(bmp)) return;
  bmp.Clear(FBackColor | 0xFF000000u);
  const int size = std::min(bmp.Width(), bmp.Height());
  const int a = size / 2;
  const int r = a - kDiscBorder;
  if (r <= 0) return;
  // Only the square around the disc is walked. Pixels DiscPointAt reports as outside keep the
  // background.
  for (int y = a - r; y <= a + r; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bmp.ScanLine(y));
    for (int x = a - r; x <= a + r; ++x) {
      const TDiscPoint p = DiscPointAt(x, y, size);
      if (p.Inside) row[x] = HsvColor(p.Hue, p.Saturation, FValueLevel);
    }
  }
}

std::optional<QPoint> TColorSelectFmxFrame::DiscMarkerCentre() const {
  // No marker for saturation 0, where the hue is undefined, or for a hue beyond the disc's range.
  if (FSaturationLevel == 0 || FHueLevel > 360) return std::nullopt;
  const TBitmap* bmp = rbMain->RenderCanvas();
  if (bmp == nullptr) return std::nullopt;
  const int size = std::min(bmp->Width(), bmp->Height());
  const int a = size / 2;
  const int r = std::max(a - kDiscBorder, 0);
  // On the painted disc: the marker sits where a click gives the active hue and saturation.
  const double m = RoundToInt32(double(r) * FSaturationLevel / 255.0);
  const double angle = -double(FHueLevel) * std::numbers::pi / 180.0;
  return QPoint(a + RoundToInt32(m * std::cos(angle)), a + RoundToInt32(m * std::sin(angle)));
}

void TColorSelectFmxFrame::rbMainPaint(QPainter& canvas) {
  const std::optional<QPoint> centre = DiscMarkerCentre();
  if (!centre) return;
  canvas.setRenderHint(QPainter::Antialiasing, true);
  canvas.setPen(QPen(QColor::fromRgba(kMarkColor), 1));
  canvas.setBrush(Qt::NoBrush);
  // A 5-pixel ring centred on the pixel, hence the half-pixel offset.
  canvas.drawEllipse(QPointF(centre->x() + 0.5, centre->y() + 0.5), 5.0, 5.0);
}

// The old mapping is released before the resized bitmap is mapped. The new mapping stays in place
// for GetBitDataPixels until the next resize or the destructor.
void TColorSelectFmxFrame::rbMainRenderCanvasResize(TBitmap& bmp) {
  ReleaseDiscMapping();
  if (bmp.Map(TMapAccess::Read, FMainBitData)) FMainBitDataMapped = true;
}

// Safe to call twice: it returns at once when nothing is mapped and resets the record after
// unmapping.
void TColorSelectFmxFrame::ReleaseDiscMapping() {
  if (!FMainBitDataMapped) return;
  if (FMainBitData.Bitmap != nullptr) FMainBitData.Bitmap->Unmap(FMainBitData);
  FMainBitData = TBitmapData{};
  FMainBitDataMapped = false;
}

// Column x gets level x & 0xFF in the channel's byte, at shift 16, 8 or 0 for red, green or blue.
// That is one column per level, matching ChannelBarInput, and columns past 255 repeat from 0.
void TColorSelectFmxFrame::RenderChannelBar(TBitmap& bmp, int channel) {
  if (!ColorModeVisible() || !Is32Bit(bmp)) return;
  bmp.Clear(FBackColor);
  const int shift = 16 - 8 * channel;
  for (int y = 0; y < bmp.Height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bmp.ScanLine(y));
    for (int x = 0; x < bmp.Width(); ++x)
      row[x] = 0xFF000000u | (TAlphaColor(x & 0xFF) << shift);
  }
}

void TColorSelectFmxFrame::RenderHsvBar(TBitmap& bmp, int which) {
  if (!ColorModeVisible() || !Is32Bit(bmp)) return;
  bmp.Clear(kBarFill);
  const int w = bmp.Width();
  // The hue bar spans its whole width with the mapping picking uses; saturation and value have one
  // column per level and leave the columns beyond 255 grey.
  const int columns = which == 0 ? w : std::min(w - 1, 255) + 1;
  auto* first = reinterpret_cast<uint32_t*>(bmp.ScanLine(0));
  for (int x = 0; x < columns; ++x) {
    switch (which) {
      case 0:
        first[x] = HsvColor(HueAtColumn(x, w), FSaturationLevel, FValueLevel);
        break;
      case 1:
        first[x] = HsvColor(FHueLevel, static_cast<uint8_t>(x), FValueLevel);
        break;
      default:
        first[x] = HsvColor(FHueLevel, FSaturationLevel, static_cast<uint8_t>(x));
        break;
    }
  }
  // Every pixel of a bar column has the same colour, so the first row is computed once and copied
  // into the rest.
  for (int y = 1; y < bmp.Height(); ++y)
    std::memcpy(bmp.ScanLine(y), first, static_cast<size_t>(columns) * 4);
}

void TColorSelectFmxFrame::PaintBarMark(QPainter& canvas, TRenderBoxFmx* box, int x) {
  if (!ColorModeVisible()) return;
  // The marker is a one-pixel column over the bar's full height. It is drawn only while the bars
  // are visible.
  canvas.fillRect(QRect(x, 0, 1, box->height()), QColor::fromRgba(kMarkColor));
}

void TColorSelectFmxFrame::RenderChannelBox(TBitmap& bmp, int channel) {
  if (!Is32Bit(bmp)) return;
  // Each box shows only its own channel of the active colour, with the value printed over it in
  // white.
  const TAlphaColor pure = channel == 0   ? Opaque(FActR, 0, 0)
                           : channel == 1 ? Opaque(0, FActG, 0)
                                          : Opaque(0, 0, FActB);
  bmp.Clear(pure);
  QImage image = WrapAsQImage(bmp);
  if (image.isNull()) return;
  QPainter p(&image);
  QFont f = p.font();
  f.setPixelSize(11);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRect(2, 1, image.width() - 2, image.height() - 1), Qt::AlignLeft | Qt::AlignTop,
             ChannelText(channel));
}

// Row 0 is a grey ramp in steps of 8. Each later row i has saturation i / 7 * 255 at full value,
// and column c has hue (c + 1) / 32 * 360, so column 7 is hue 90.
void TColorSelectFmxFrame::rbColorSelectorRender(TBitmap& bmp) {
  if (!Is32Bit(bmp)) return;
  bmp.Clear(0xFF000000u);
  for (int c = 0; c < kPaletteColumns; ++c) {
    const auto grey = static_cast<uint8_t>(8 * c);
    FColorsSelection[0][c] = TBGR24{grey, grey, grey};
  }
  for (int i = 1; i < kPaletteRows; ++i) {
    for (int c = 0; c < kPaletteColumns; ++c) {
      const auto h = static_cast<uint16_t>(RoundToInt32((c + 1) / 32.0 * 360.0));
      const auto s = static_cast<uint8_t>(RoundToInt32(i / 7.0 * 255.0));
      uint8_t r = 0, g = 0, b = 0;
      TRastManager::ColorHSV2RGB(h, s, 255, r, g, b);
      // TBGR24 takes blue first here. The fill below reads the fields back by name, so both rows
      // convert the same way.
      FColorsSelection[i][c] = TBGR24{b, g, r};
    }
  }
  for (int i = 0; i < kPaletteRows; ++i) {
    for (int c = 0; c < kPaletteColumns; ++c) {
      const TBGR24& e = FColorsSelection[i][c];
      FillRect(bmp, kPaletteCell * c, kPaletteCell * i, kPaletteCell * c + kPaletteCell,
               kPaletteCell * i + kPaletteCell, Opaque(e.R, e.G, e.B));
    }
  }
}

void TColorSelectFmxFrame::RenderVisibleBars() {
  if (!ColorModeVisible()) return;
  // Only the page on show is rendered. Switching tabs renders the other page through
  // tcColorModeChange.
  if (tcColorMode->currentWidget() == tiRGB) {
    rbR->Render();
    rbG->Render();
    rbB->Render();
  } else {
    rbH->Render();
    rbS->Render();
    rbV->Render();
  }
}

// --- input
// ------------------------------------------------------------------------------------------------------

void TColorSelectFmxFrame::ChannelBarInput(int channel, TMouseShift /*shift*/, float X) {
  // The pointer's x is the level directly, since the bars have one column per level. Positions
  // left of the bar give 0 and those past column 255 give 255.
  const uint8_t v = ClampByte(RoundToInt32(X));
  SetActColor(Opaque(channel == 0 ? v : FActR, channel == 1 ? v : FActG, channel == 2 ? v : FActB));
}

void TColorSelectFmxFrame::HueBarInput(TMouseShift shift, float X, bool showLabel) {
  const TBitmap* bmp = rbH->RenderCanvas();
  const uint16_t h = HueAtColumn(X, bmp != nullptr ? bmp->Width() : 0);
  const TAlphaColor c = HsvColor(h, FSaturationLevel, FValueLevel);
  if (showLabel) ShowMoveColor(c);
  // Without the left button the move only previews; the active colour stays.
  if (!shift.Has(Qt::LeftButton)) return;
  FHueLevel = h;
  SetActColor(c);
  // Refresh repaints the hue bar's marker without rendering its bitmap again. The S and V bars are
  // rendered again because their gradients depend on the hue.
  rbH->Refresh();
  if (ColorModeVisible()) {
    rbS->Render();
    rbV->Render();
  }
}

void TColorSelectFmxFrame::SatValBarInput(bool value, TMouseShift shift, float X, bool showLabel) {
  const uint8_t level = ClampByte(RoundToInt32(X));
  // The colour is built from the current hue and the other level, with the pointer's level in
  // place of the one being dragged.
  const TAlphaColor c =
      value ? HsvColor(FHueLevel, FSaturationLevel, level) : HsvColor(FHueLevel, level, FValueLevel);
  if (showLabel) ShowMoveColor(c);
  if (!shift.Has(Qt::LeftButton)) return;
  if (value)
    FValueLevel = level;
  else
    FSaturationLevel = level;
  SetActColor(c);
  TRenderBoxFmx* own = value ? rbV : rbS;
  own->Refresh();
  if (ColorModeVisible()) {
    rbH->Render();
    (value ? rbS : rbV)->Render();
  }
}

// The colour comes from the point's geometry, not from the rendered pixel, at the current value. A
// release outside the disc still picks the hue at that angle with full saturation.
void TColorSelectFmxFrame::DiscMouseUp(float X, float Y) {
  const TBitmap* bmp = rbMain->RenderCanvas();
  if (bmp == nullptr) return;
  const TDiscPoint p = DiscPointAt(X, Y, std::min(bmp->Width(), bmp->Height()));
  SetActColor(HsvColor(p.Hue, p.Saturation, FValueLevel));
}

void TColorSelectFmxFrame::DiscMouseMove(TMouseShift shift, float X, float Y) {
  // The drag reads the pixel actually rendered under the pointer, using the kept mapping when it
  // is still valid.
  const std::optional<TAlphaColor> c = GetBitDataPixels(RoundToInt32(X), RoundToInt32(Y));
  if (!c) return;  // the pointer left the box: there is no pixel to show
  ShowMoveColor(*c);
  // The update sets the three levels from the colour.
  if (OnlyLeftButton(shift)) SetActColor(*c | 0xFF000000u);
}

void TColorSelectFmxFrame::PaletteMouseDown(float X, float Y) {
  TBitmap* bmp = rbColorSelector->RenderCanvas();
  if (bmp == nullptr) return;
  // A press sets the colour whatever buttons are held, as long as the position is on the palette
  // bitmap.
  if (const auto c = GetPixels(*bmp, RoundToInt32(X), RoundToInt32(Y))) SetActColor(*c);
}

void TColorSelectFmxFrame::PaletteMouseMove(TMouseShift shift, float X, float Y) {
  TBitmap* bmp = rbColorSelector->RenderCanvas();
  if (bmp == nullptr) return;
  const std::optional<TAlphaColor> c = GetPixels(*bmp, RoundToInt32(X), RoundToInt32(Y));
  if (!c) return;
  ShowMoveColor(*c);
  if (OnlyLeftButton(shift)) SetActColor(*c | 0xFF000000u);
}

void TColorSelectFmxFrame::PaletteMouseUp(TMouseShift shift) {
  TBitmap* bmp = rbColorSelector->RenderCanvas();
  if (bmp != nullptr && OnlyLeftButton(shift)) {
    // The release position is the one the box recorded for the release.
    if (const auto c = GetPixels(*bmp, rbColorSelector->UpX, rbColorSelector->UpY)) SetActColor(*c);
  }
  // The disc is rendered again after every release on the palette.
  rbMain->Render();
}

void TColorSelectFmxFrame::EditEnter(QLineEdit* edit) {
  bool ok = false;
  // Only a whole number, with surrounding spaces ignored, is accepted. "12.5" or an empty edit
  // fails and restores the shown value.
  const long long n = edit->text().trimmed().toLongLong(&ok);
  if (!ok) {
    // Not a whole number: the colour stays, and the edit shows it again.
    const int shown = edit == edR   ? FActR
                      : edit == edG ? FActG
                      : edit == edB ? FActB
                      : edit == edH ? FHueLevel
                      : edit == edS ? FSaturationLevel
                                    : FValueLevel;
    edit->setText(QString::number(shown));
    return;
  }
  if (edit == edR || edit == edG || edit == edB) {
    // RGB entries are clamped to 0..255, so "300" gives 255.
    const uint8_t v = ClampByte(n);
    SetActColor(Opaque(edit == edR ? v : FActR, edit == edG ? v : FActG, edit == edB ? v : FActB));
    return;
  }
  if (edit == edH) {
    // Hue is clamped to 0..359, the range HueAtColumn produces.
    FHueLevel = static_cast<uint16_t>(std::clamp<long long>(n, 0, 359));
    SetActColor(HsvColor(FHueLevel, FSaturationLevel, FValueLevel));
    rbH->Refresh();
    if (ColorModeVisible()) {
      rbS->Render();
      rbV->Render();
    }
  } else if (edit == edS) {
    FSaturationLevel = ClampByte(n);
    SetActColor(HsvColor(FHueLevel, FSaturationLevel, FValueLevel));
    rbS->Refresh();
    if (ColorModeVisible()) {
      rbH->Render();
      rbV->Render();
    }
  } else if (edit == edV) {
    // The new value goes into the colour only. SetActColor then derives the value level from it.
    SetActColor(HsvColor(FHueLevel, FSaturationLevel, ClampByte(n)));
    rbV->Refresh();
    if (ColorModeVisible()) {
      rbH->Render();
      rbS->Render();
    }
  }
}

// --- the rest of the controls
// -------------------------------------------------------------------------------

void TColorSelectFmxFrame::ckHexChange() {
  // The channel boxes are rendered again because their text follows the hex box.
  lblActHSV->setText(ActHsvText());
  rbRed->Render();
  rbGreen->Render();
  rbBlue->Render();
}

void TColorSelectFmxFrame::tcColorModeChange() {
  RenderVisibleBars();
}

void TColorSelectFmxFrame::sbtcColorModeVisibleClick() {
  // While the slide runs, further clicks are ignored.
  if (FHideAnimation != nullptr) return;  // still sliding away
  if (tcColorMode->isHidden()) {
    tcColorMode->setHidden(false);
    // Laying out again before rendering gives the bars their place. Their renders were skipped
    // while the tab control was hidden.
    LayoutRgbHsvChildren();
    RenderVisibleBars();
    return;
  }
  const auto hide = [this] {
    tcColorMode->setHidden(true);
    LayoutRgbHsvChildren();
  };
  // With no duration, or with the frame not on screen, the tab control is hidden at once.
  if (FHideAnimationMs <= 0 || !isVisible()) {
    hide();
    return;
  }
  // The tab control slides down out of sight, then is hidden; the dialog's own loop runs it.
  FHideAnimation = new QVariantAnimation(this);
  FHideAnimation->setStartValue(tcColorMode->y());
  // The tab control moves from its current top down to the frame's height.
  FHideAnimation->setEndValue(height());
  FHideAnimation->setDuration(FHideAnimationMs);
  FHideAnimation->setEasingCurve(QEasingCurve::Linear);
  connect(FHideAnimation, &QVariantAnimation::valueChanged, tcColorMode,
          [this](const QVariant& v) { tcColorMode->move(tcColorMode->x(), v.toInt()); });
  connect(FHideAnimation, &QVariantAnimation::finished, this, [this, hide] {
    // The pointer is cleared before hide() so that LayoutRgbHsvChildren, which does nothing while
    // an animation exists, lays the children out.
    FHideAnimation = nullptr;
    hide();
  });
  // The animation deletes itself when it stops. The finished handler has already dropped the
  // pointer.
  FHideAnimation->start(QAbstractAnimation::DeleteWhenStopped);
}

// --- layout
// ----------------------------------------------------------------------------------------------------

void TColorSelectFmxFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FrameResize();
}

bool TColorSelectFmxFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    // Both cases fall through to the base filter, so the resize still reaches the watched widget.
    if (watched == LayoutRgbHsv) LayoutRgbHsvChildren();
    if (watched == tcColorMode) LayoutBars();
  }
  return QWidget::eventFilter(watched, event);
}

void TColorSelectFmxFrame::FrameResize() {
  // Landscape: the disc on the left, the controls in the last 360 pixels of the width; portrait:
  // the disc on top, the controls in the last 360 pixels of the height.
  const bool landscape = width() > height();
  Splitter1->setOrientation(landscape ? Qt::Horizontal : Qt::Vertical);
  Splitter1->setGeometry(rect());
  const int extent = landscape ? width() : height();
  const int disc = std::max(extent - kControlsExtent, 0);
  // The disc gets everything beyond kControlsExtent along the splitter's axis, and the controls
  // get the rest less the handle. With an extent of 800, the disc gets 800 - kControlsExtent; an
  // extent below kControlsExtent gives the disc 0.
  Splitter1->setSizes({disc, std::max(extent - disc - Splitter1->handleWidth(), 0)});
  LayoutRgbHsvChildren();
  LayoutBars();
  // "Update" may have been given a longer text by the active language since it was sized.
  ckbxDoUpdate->adjustSize();
  ckbxDoUpdate->move(4, rbActColor->height() - ckbxDoUpdate->height() - 2);
  rbMain->Render();
  rbColorSelector->Render();
  RenderVisibleBars();
}

void TColorSelectFmxFrame::LayoutRgbHsvChildren() {
  // Laying out during the slide would snap the tab control back into place.
  if (FHideAnimation != nullptr) return;  // the sliding tab control keeps its place until hidden
  const int w = LayoutRgbHsv->width();
  int bottom = LayoutRgbHsv->height();
  // The children stack upward from the bottom: the tab control if shown, then the mode bar, and
  // the palette fills what is left, at least one pixel high.
  if (!tcColorMode->isHidden()) {
    tcColorMode->setGeometry(0, bottom - kTabHeight, w, kTabHeight);
    bottom -= kTabHeight;
  }
  Layout1->setGeometry(0, bottom - kModeBarHeight, w, kModeBarHeight);
  rbColorSelector->setGeometry(0, 0, w, std::max(bottom - kModeBarHeight, 1));
}

void TColorSelectFmxFrame::LayoutBars() {
  // For a tab width of 324, each bar is 204 wide from x = 32, ending at 236, and each edit starts
  // at x = 244.
  const int tabWidth = tcColorMode->width();
  const int barWidth = std::max(tabWidth - 120, 1);
  const int editX = tabWidth - kEditWidth - 20;
  int i = 0;
  // Bars and edits are listed in page order, so i % 3 restarts the rows on the HSV page.
  for (TRenderBoxFmx* bar : {rbR, rbG, rbB, rbH, rbS, rbV}) {
    bar->setGeometry(kBarX, kRowY[i % 3], barWidth, kBarHeight);
    ++i;
  }
  i = 0;
  for (QLineEdit* edit : {edR, edG, edB, edH, edS, edV}) {
    edit->setGeometry(editX, kRowY[i % 3] - 1, kEditWidth, kEditHeight);
    ++i;
  }
}
