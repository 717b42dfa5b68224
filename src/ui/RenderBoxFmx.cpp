#include "ui/RenderBoxFmx.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "geometry/M2d.h"
#include "ui/QtBitmap.h"

namespace {

constexpr int kNoPosition = -500;
constexpr int kLongTimerIntervalMs = 300;
constexpr float kHoldSlack = 20;    // a move by more than this restarts the long-press count
constexpr int64_t kClickSlack = 5;  // a click is a pick when the pointer moved less than this

// Coordinates round halves to even and saturate at the int range, as everywhere in the program.
int RoundCoord(double v) {
  return RoundToInt32(v);
}

int RenderSide(double v) {
  const double r = NearestWhole(v);
  if (!(r >= 1)) return 1;  // also NaN
  if (r >= QWIDGETSIZE_MAX) return QWIDGETSIZE_MAX;
  return static_cast<int>(r);
}

TMouseShift ShiftOf(const QMouseEvent* event) {
  return TMouseShift{event->modifiers(), event->buttons()};
}

}  // namespace

TRenderBoxFmx::TRenderBoxFmx(QWidget* parent) : QWidget(parent) {
  // The owner sees every pointer move, with or without a button held.
  setMouseTracking(true);

  // The widget is ready for use once constructed: the render bitmap gets the current size now,
  // and each resize keeps it matched.
  const QSize size = RenderSizeFor(width(), height());
  FRenderBitmap = new TBitmap(size.width(), size.height(), TPixelFormat::BGRA);

  FLongTimer = new QTimer(this);
  FLongTimer->setInterval(kLongTimerIntervalMs);
  connect(FLongTimer, &QTimer::timeout, this, &TRenderBoxFmx::LongTimerTick);
  FLongDown_TIME = 1000;

  FColor = 0xFF100000;
  GetXY1 = false;
  GetXY2 = false;
}

TRenderBoxFmx::~TRenderBoxFmx() {
  delete FRenderBitmap;
  FRenderBitmap = nullptr;
}

QSize TRenderBoxFmx::RenderSizeFor(double w, double h) {
  return QSize(RenderSide(w), RenderSide(h));
}

void TRenderBoxFmx::Render() {
  if (!FRenderBitmap) return;
  if (FOnRender) FOnRender(this, *FRenderBitmap);
  Refresh();
}

void TRenderBoxFmx::Refresh() {
  // A repaint covers whatever was drawn over the picture.
  FRubberBand.clear();
  FCanvasStrokes.clear();
  if (!isVisible()) {
    MoveX = MoveY = kNoPosition;
    return;
  }
  repaint();
}

void TRenderBoxFmx::UpdateBitmapSize(bool& bmpReAllocated) {
  const QSize size = RenderSizeFor(width(), height());
  if (FRenderBitmap) {
    TBitmap& bmp = *FRenderBitmap;
    bmpReAllocated =
        bmp.Width() != size.width() || bmp.Width() == 0 || bmp.Height() != size.height() || bmp.Height() == 0;
    if (bmpReAllocated) {
      bmp.SetSize(size.width(), size.height());
      if (FOnRenderCanvasResize) FOnRenderCanvasResize(bmp);
    }
  }
  Render();
}

void TRenderBoxFmx::SetDrawMode(TDrawMode dwMode) {
  FDrawMode = dwMode;
  if (dwMode == dmPolyLine) FPolygon.clear();
}

void TRenderBoxFmx::ClearPolygon() {
  FPolygon.clear();
  Refresh();
}

void TRenderBoxFmx::DrawLine(QPointF sXY, QPointF eXY) {
  QPainterPath path(sXY);
  path.lineTo(eXY);
  SetRubberBand(std::move(path), InvertedColor(true));
}

void TRenderBoxFmx::SetColor(TAlphaColor aColor) {
  FColor = aColor;
  Refresh();
}

void TRenderBoxFmx::LongTimerTick() {
  // A tick already queued when the hold ended does not count.
  if (!FLongTimer->isActive()) return;
  FClickInterval += static_cast<uint32_t>(FLongTimer->interval());
  if (FClickInterval >= static_cast<uint32_t>(FLongDown_TIME)) {
    FLongTimeDownOn = true;
    FLongTimer->stop();
    if (FOnLongTimeDown) FOnLongTimeDown(FLongTimer, FLongTimeX, FLongTimeY);
  }
}

// --- painting ------------------------------------------------------------------------------------

const QImage& TRenderBoxFmx::WrappedRenderBitmap() {
  const TBitmap& bmp = *FRenderBitmap;
  if (bmp.Bits() != FWrappedBits || bmp.Width() != FWrappedWidth || bmp.Height() != FWrappedHeight ||
      bmp.Pitch() != FWrappedPitch || bmp.PixelFormat() != FWrappedFormat) {
    FWrapped = WrapAsOpaqueQImage(*FRenderBitmap);
    FWrappedBits = bmp.Bits();
    FWrappedWidth = bmp.Width();
    FWrappedHeight = bmp.Height();
    FWrappedPitch = bmp.Pitch();
    FWrappedFormat = bmp.PixelFormat();
  }
  return FWrapped;
}

void TRenderBoxFmx::paintEvent(QPaintEvent* event) {
  const bool overlayOnly = FOverlayRepaint;
  if (!isVisible()) {
    MoveX = MoveY = kNoPosition;
    return;
  }
  QPainter canvas(this);
  const QRect clip = event->rect() & rect();
  canvas.save();
  canvas.setClipRect(clip);
  try {
    if (FRenderBitmap) {
      // One to one: the bitmap's top-left pixel at the widget's top-left corner, no scaling; the
      // bitmap is a picture, drawn opaque whatever its fourth byte holds.
      const QImage& image = WrappedRenderBitmap();
      const QRect source = clip & image.rect();
      if (!source.isEmpty()) canvas.drawImage(source, image, source);
    } else {
      canvas.fillRect(clip, QColor::fromRgba(FColor | 0xFF000000u));
    }
    if (FOnPaint) FOnPaint(canvas);
  } catch (...) {
    // A failing overlay must not break painting: the painter is restored below all the same.
  }
  canvas.restore();

  if (!FRubberBand.empty() || !FCanvasStrokes.empty()) {
    canvas.setRenderHint(QPainter::Antialiasing, false);
    canvas.setBrush(Qt::NoBrush);
    for (const auto* strokes : {&FCanvasStrokes, &FRubberBand}) {
      for (const TCanvasStroke& stroke : *strokes) {
        canvas.setPen(QPen(stroke.Color, 1));
        canvas.drawPath(stroke.Path);
      }
    }
  }
  if (!overlayOnly) MoveX = MoveY = kNoPosition;
}

void TRenderBoxFmx::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  bool reallocated = false;
  UpdateBitmapSize(reallocated);
}

QColor TRenderBoxFmx::InvertedColor(bool opaque) const {
  TAlphaColor c = FColor ^ 0x00FFFFFFu;
  if (opaque) c |= 0xFF000000u;
  return QColor::fromRgba(c);
}

void TRenderBoxFmx::SetRubberBand(QPainterPath path, QColor color) {
  FRubberBand.assign(1, TCanvasStroke{std::move(path), color});
  RequestOverlayRepaint();
}

void TRenderBoxFmx::AddCanvasStroke(QPainterPath path, QColor color) {
  FCanvasStrokes.push_back(TCanvasStroke{std::move(path), color});
  RequestOverlayRepaint();
}

void TRenderBoxFmx::RequestOverlayRepaint() {
  if (!isVisible()) return;
  // Painted at once, like drawing straight onto the screen; only this paint is marked as such.
  FOverlayRepaint = true;
  repaint();
  FOverlayRepaint = false;
}

// --- mouse ---------------------------------------------------------------------------------------

void TRenderBoxFmx::StartHold(float x, float y) {
  FClickInterval = 0;
  FLongTimer->start();
  FLongTimeX = x;
  FLongTimeY = y;
}

void TRenderBoxFmx::mousePressEvent(QMouseEvent* event) {
  const float x = static_cast<float>(event->position().x());
  const float y = static_cast<float>(event->position().y());
  FLongTimeDownOn = false;
  StartHold(x, y);
  FMouseShift += ShiftOf(event);
  emit mouseDown(event->button(), FMouseShift, x, y);
  DownX = MoveX = RoundCoord(x);
  DownY = MoveY = RoundCoord(y);
  switch (FDrawMode) {
    case dmLine:
      if (GetXY2 && !GetXY1) GetXY1 = GetXY2 = false;
      break;
    case dmPolyLine:
      // A press exactly on the last point adds nothing (compared before rounding).
      if (FPolygon.empty() || static_cast<float>(FPolygon.back().X) != x ||
          static_cast<float>(FPolygon.back().Y) != y)
        FPolygon.push_back(TPoint{DownX, DownY});
      break;
    default:
      break;
  }
}

void TRenderBoxFmx::mouseMoveEvent(QMouseEvent* event) {
  const float x = static_cast<float>(event->position().x());
  const float y = static_cast<float>(event->position().y());
  if (std::fabs(x - FLongTimeX) > kHoldSlack || std::fabs(y - FLongTimeY) > kHoldSlack) {
    // The pointer left the hold position: the long press counts again from here.
    FClickInterval = 0;
    FLongTimeX = x;
    FLongTimeY = y;
  }
  FMouseShift += ShiftOf(event);
  emit mouseMove(FMouseShift, x, y);
  if (!FMouseShift.Has(Qt::ControlModifier)) DrawRubberBand(x, y);
  MoveX = RoundCoord(x);
  MoveY = RoundCoord(y);
}

void TRenderBoxFmx::mouseReleaseEvent(QMouseEvent* event) {
  const float x = static_cast<float>(event->position().x());
  const float y = static_cast<float>(event->position().y());
  FLongTimer->stop();
  FClickInterval = 0;
  UpX = RoundCoord(x);
  UpY = RoundCoord(y);
  FinishDrawing(event->button(), x, y);
  FMouseShift += ShiftOf(event);
  emit mouseUp(event->button(), FMouseShift, x, y);
  FMouseShift = TMouseShift{};
  FLongTimeDownOn = false;
  // Qt has no click event of its own: a left-button release over the box is the click.
  if (event->button() == Qt::LeftButton && x >= 0 && y >= 0 && x < width() && y < height()) Click();
}

void TRenderBoxFmx::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click is a press like any other.
  mousePressEvent(event);
  emit doubleClicked();
}

void TRenderBoxFmx::Click() {
  if (std::llabs(int64_t{MoveX} - DownX) < kClickSlack && std::llabs(int64_t{MoveY} - DownY) < kClickSlack) {
    if (GetXY1) {
      GetXY2 = true;
      XY2 = TPoint{DownX, DownY};
    } else {
      GetXY1 = true;
      XY1 = TPoint{DownX, DownY};
    }
  }
  emit clicked();
}

void TRenderBoxFmx::DrawRubberBand(float x, float y) {
  const QPointF down(DownX, DownY);
  const QPointF pointer(x, y);
  switch (FDrawMode) {
    case dmFrame:
      if (FMouseShift.Has(Qt::RightButton)) {
        QPainterPath path;
        path.addRect(QRectF(down, pointer).normalized());
        SetRubberBand(std::move(path), InvertedColor(false));
      }
      break;
    case dmLine:
      if (FMouseShift.Has(Qt::RightButton) || GetXY1) {
        QPainterPath path(down);
        path.lineTo(pointer);
        SetRubberBand(std::move(path), QColor::fromRgba(0xFFFF0000u));
      }
      break;
    case dmPolyLine:
      if (GetXY1) {
        FPath.clear();
        FPath.moveTo(down);
        if (MoveX != kNoPosition || MoveY != kNoPosition) FPath.lineTo(MoveX, MoveY);
        FPath.lineTo(pointer);
        SetRubberBand(FPath, InvertedColor(false));
      }
      break;
    default:
      break;
  }
}

void TRenderBoxFmx::FinishDrawing(Qt::MouseButton button, float x, float y) {
  switch (FDrawMode) {
    case dmFrame:
      if (button == Qt::RightButton) {
        if (x > 0 && y > 0) {
          QPainterPath path;
          path.addRect(QRectF(QPointF(DownX, DownY), QPointF(x, y)).normalized());
          AddCanvasStroke(std::move(path), QColor::fromRgba(0xFF808080u));
        } else {
          GetXY1 = false;
        }
      }
      break;
    case dmLine:
      if (GetXY1 && GetXY2) {
        QPainterPath path(QPointF(XY1.X, XY1.Y));
        path.lineTo(MoveX, MoveY);
        AddCanvasStroke(std::move(path), InvertedColor(true));
        GetXY1 = GetXY2 = false;
      }
      break;
    case dmPolyLine:
      if (button == Qt::RightButton) {
        QPainterPath path(QPointF(DownX, DownY));
        path.lineTo(MoveX, MoveY);
        AddCanvasStroke(std::move(path), InvertedColor(true));
        if (!FPolygon.empty()) FPolygon.pop_back();
        FDrawMode = dmFrame;
        Refresh();
        GetXY1 = GetXY2 = false;
      }
      break;
    default:
      break;
  }
}
