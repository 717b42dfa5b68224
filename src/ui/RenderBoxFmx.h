// TRenderBoxFmx: the drawing surface of the program. A widget that owns an off-screen BGRA bitmap
// of its own size (the render bitmap); owners draw into it and call Render, and painting copies it
// onto the screen one to one from the top-left corner. The box also reports mouse input with the
// shift state accumulated since the last button release, detects long presses and click points,
// and offers rubber-band drawing modes that are drawn over the picture, never into the bitmap.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/AlphaColor.h"
#include "platform/Bitmap.h"
#include "platform/Types.h"

class QTimer;

enum TDrawMode : uint8_t { dmNone = 0, dmFrame, dmLine, dmPolyLine, dmFinal };

// The shift state of a mouse event: keyboard modifiers and mouse buttons. The render box keeps
// the union of the states it has seen since the last button release.
struct TMouseShift {
  Qt::KeyboardModifiers Modifiers;
  Qt::MouseButtons Buttons;

  bool IsEmpty() const { return Modifiers == Qt::NoModifier && Buttons == Qt::NoButton; }
  bool Has(Qt::MouseButton button) const { return Buttons.testFlag(button); }
  bool Has(Qt::KeyboardModifier modifier) const { return Modifiers.testFlag(modifier); }
  TMouseShift& operator+=(const TMouseShift& other) {
    Modifiers |= other.Modifiers;
    Buttons |= other.Buttons;
    return *this;
  }
  friend bool operator==(const TMouseShift& a, const TMouseShift& b) {
    return a.Modifiers == b.Modifiers && a.Buttons == b.Buttons;
  }
};
Q_DECLARE_METATYPE(TMouseShift)

using TRenderEvent = std::function<void(QObject* sender, TBitmap& renderBmp)>;
using TBitmapResizeProc = std::function<void(TBitmap& renderBmp)>;
using TXYEvent = std::function<void(QObject* sender, float x, float y)>;
// Called after the render bitmap has been drawn, to draw overlays with the widget's painter.
using TPaintEvent = std::function<void(QPainter& canvas)>;
using TBPPointArray = std::vector<TPoint>;

class TRenderBoxFmx : public QWidget {
  Q_OBJECT

 public:
  explicit TRenderBoxFmx(QWidget* parent = nullptr);
  ~TRenderBoxFmx() override;

  // The render bitmap's size for a widget of w by h: each side rounded to the nearest integer
  // (halves to even), at least 1.
  static QSize RenderSizeFor(double w, double h);

  // Lets the render handler draw into the render bitmap, then repaints.
  void Render();
  // Repaints the widget now.
  void Refresh();
  // Matches the render bitmap to the widget's size; bmpReAllocated tells whether it was resized.
  // Renders in any case.
  void UpdateBitmapSize(bool& bmpReAllocated);

  TDrawMode DrawMode() const { return FDrawMode; }
  // Entering dmPolyLine empties the polygon.
  void SetDrawMode(TDrawMode dwMode);
  // Empties the polygon and repaints.
  void ClearPolygon();
  // Draws a line over the picture in Color with red, green and blue inverted, opaque. Like a rubber
  // band it replaces the previous rubber band or line, and it is gone after the next Refresh.
  void DrawLine(QPointF sXY, QPointF eXY);

  TAlphaColor Color() const { return FColor; }
  void SetColor(TAlphaColor aColor);
  bool ShowCenter() const { return FShowCenter; }
  void SetShowCenter(bool show) { FShowCenter = show; }
  const TMouseShift& MouseShift() const { return FMouseShift; }
  void SetMouseShift(const TMouseShift& shift) { FMouseShift = shift; }
  const TBPPointArray& Polygon() const { return FPolygon; }
  void SetPolygon(const TBPPointArray& polygon) { FPolygon = polygon; }

  const TRenderEvent& OnRender() const { return FOnRender; }
  void SetOnRender(TRenderEvent handler) { FOnRender = std::move(handler); }
  const TBitmapResizeProc& OnRenderCanvasResize() const { return FOnRenderCanvasResize; }
  void SetOnRenderCanvasResize(TBitmapResizeProc handler) { FOnRenderCanvasResize = std::move(handler); }
  const TXYEvent& OnLongTimeDown() const { return FOnLongTimeDown; }
  void SetOnLongTimeDown(TXYEvent handler) { FOnLongTimeDown = std::move(handler); }
  const TPaintEvent& OnPaint() const { return FOnPaint; }
  void SetOnPaint(TPaintEvent handler) { FOnPaint = std::move(handler); }

  // The render bitmap, and the address of the field that holds it.
  TBitmap* RenderCanvas() const { return FRenderBitmap; }
  TBitmap* const* PRenderCanvas() const { return &FRenderBitmap; }

  // The long-press timer: the sender of OnLongTimeDown.
  QTimer* LongTimer() const { return FLongTimer; }

  int DownX = 0;
  int DownY = 0;
  int UpX = 0;
  int UpY = 0;
  // -500 stands for "no position"; set after every paint.
  int MoveX = 0;
  int MoveY = 0;
  bool GetXY1 = false;
  bool GetXY2 = false;
  TPoint XY1;
  TPoint XY2;

 public slots:
  // One tick of the long-press timer (every 300 ms while a button is held).
  void LongTimerTick();

 signals:
  // The owner's view of the mouse: the shift state is the accumulated one.
  void mouseDown(Qt::MouseButton button, TMouseShift shift, float x, float y);
  void mouseMove(TMouseShift shift, float x, float y);
  void mouseUp(Qt::MouseButton button, TMouseShift shift, float x, float y);
  // A left-button release inside the box, after the click point has been taken.
  void clicked();
  void doubleClicked();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // Something drawn over the picture: a path stroked 1 pixel wide in one colour.
  struct TCanvasStroke {
    QPainterPath Path;
    QColor Color;
  };

  void Click();
  void StartHold(float x, float y);
  void DrawRubberBand(float x, float y);
  void FinishDrawing(Qt::MouseButton button, float x, float y);
  void SetRubberBand(QPainterPath path, QColor color);
  void AddCanvasStroke(QPainterPath path, QColor color);
  void RequestOverlayRepaint();
  const QImage& WrappedRenderBitmap();
  QColor InvertedColor(bool opaque) const;

  QPainterPath FPath;
  QTimer* FLongTimer = nullptr;
  int32_t FLongDown_TIME = 1000;
  uint32_t FClickInterval = 0;
  float FLongTimeX = 0;
  float FLongTimeY = 0;
  bool FLongTimeDownOn = false;
  TAlphaColor FColor = 0xFF100000;
  TDrawMode FDrawMode = dmNone;
  TBPPointArray FPolygon;
  TBitmap* FRenderBitmap = nullptr;  // owned
  bool FShowCenter = false;
  TRenderEvent FOnRender;
  TBitmapResizeProc FOnRenderCanvasResize;
  TXYEvent FOnLongTimeDown;
  TPaintEvent FOnPaint;
  TMouseShift FMouseShift;

  // The current rubber band (replaced by the next one, which is how the previous one is erased) and
  // the finished drawings; both stand for drawing done directly on the screen, so the next Refresh
  // removes them. The whole box is repainted for them, so no rubber-band bounds are kept.
  std::vector<TCanvasStroke> FRubberBand;
  std::vector<TCanvasStroke> FCanvasStrokes;
  // Set during a repaint that only shows rubber bands: it stands for drawing directly on the screen
  // and does not count as a paint of the box (MoveX and MoveY are kept).
  bool FOverlayRepaint = false;

  // The render bitmap wrapped as an image, rewrapped when the bitmap's buffer or size changes, so
  // that painting allocates nothing.
  QImage FWrapped;
  const uint8_t* FWrappedBits = nullptr;
  int FWrappedWidth = 0;
  int FWrappedHeight = 0;
  int FWrappedPitch = 0;
  TPixelFormat FWrappedFormat = TPixelFormat::None;
};
