#include "camera/DemoCamera.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kFrameRate = 30.0;

// First and last frame (exclusive) of an episode in which shapes may be in the picture.
constexpr uint64_t kMotionBegin = 60;
constexpr uint64_t kMotionEnd = 180;

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t Hash(uint64_t a, uint64_t b, uint64_t c = 0) {
  return Mix(Mix(Mix(a) ^ b) ^ c);
}

uint8_t Clamp8(int v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

struct TRgb {
  int r, g, b;
};

void PutPixel(uint8_t* p, const TRgb& c) {
  p[0] = Clamp8(c.b);
  p[1] = Clamp8(c.g);
  p[2] = Clamp8(c.r);
  p[3] = 255;
}

// Saturated colours that stand out against the muted room.
constexpr TRgb kShapeColours[] = {{220, 40, 40},  {40, 200, 60},  {50, 80, 230},
                                  {240, 210, 40}, {210, 50, 210}, {40, 210, 220}};

struct TShape {
  bool circle;
  double cx, cy;        // centre, pixels
  double halfW, halfH;  // half extents (a circle uses halfW as its radius)
  TRgb colour;
};

// Places a shape on a straight pass from fully outside one edge (p = 0) to fully outside the
// opposite one (p = 1); `across` is its place on the other axis, 0..1.
void PlaceOnPass(TShape& s, uint64_t direction, double p, double across, int width, int height) {
  switch (direction % 4) {
    case 0:
      s.cx = -s.halfW + p * (width + 2 * s.halfW);
      s.cy = across * height;
      break;
    case 1:
      s.cx = width + s.halfW - p * (width + 2 * s.halfW);
      s.cy = across * height;
      break;
    case 2:
      s.cx = across * width;
      s.cy = -s.halfH + p * (height + 2 * s.halfH);
      break;
    default:
      s.cx = across * width;
      s.cy = height + s.halfH - p * (height + 2 * s.halfH);
      break;
  }
}

// The shapes in the picture at frame n (none during the calm stretches). Every episode has a
// visitor, a tall figure that walks across quickly and changes enough of the picture to pass the
// default alarm threshold, and two to four balls and boxes of its own.
std::vector<TShape> ShapesAt(uint32_t seed, uint64_t n, int width, int height) {
  std::vector<TShape> shapes;
  const uint64_t episode = n / TDemoCamera::kEpisodeFrames;
  const uint64_t t = n % TDemoCamera::kEpisodeFrames;
  if (t < kMotionBegin || t >= kMotionEnd) return shapes;
  const double minSide = std::min(width, height);

  {
    const uint64_t h = Hash(seed, episode, 0xF1);
    const uint64_t start = kMotionBegin + 10 + h % 40;
    const uint64_t duration = 16 + (h >> 8) % 9;
    if (t >= start && t <= start + duration) {
      TShape s;
      s.circle = false;
      s.halfW = std::max(2.0, width * 0.11);
      s.halfH = std::max(2.0, height * 0.32);
      s.colour = kShapeColours[(h >> 16) % 6];
      const double p = static_cast<double>(t - start) / static_cast<double>(duration);
      // Across the picture, left to right or right to left, standing on the floor.
      PlaceOnPass(s, (h >> 24) & 1, p, 0.62, width, height);
      shapes.push_back(s);
    }
  }

  const uint64_t count = 2 + Hash(seed, episode, 0) % 3;
  for (uint64_t i = 0; i < count; ++i) {
    const uint64_t h = Hash(seed, episode, i + 1);
    const uint64_t start = kMotionBegin + h % 60;
    const uint64_t duration = 15 + (h >> 8) % 45;  // ends before kMotionEnd
    if (t < start || t > start + duration) continue;
    const double p = static_cast<double>(t - start) / static_cast<double>(duration);
    TShape s;
    s.circle = ((h >> 16) & 1) != 0;
    s.halfW = s.halfH = std::max(2.0, minSide * (0.08 + static_cast<double>((h >> 17) % 9) * 0.01));
    s.colour = kShapeColours[(h >> 24) % 6];
    const double across = 0.2 + static_cast<double>((h >> 32) % 61) / 100.0;  // 0.2 .. 0.8
    PlaceOnPass(s, h >> 40, p, across, width, height);
    shapes.push_back(s);
  }
  return shapes;
}

}  // namespace

TDemoCamera::TDemoCamera(uint32_t seed) : seed_(seed) {
  SetCaptureSetting(TVideoCaptureSetting{640, 480, kFrameRate});
}

TDemoCamera::~TDemoCamera() {
  StopWorker();
}

std::vector<TVideoCaptureSetting> TDemoCamera::AvailableCaptureSettings() const {
  return {{320, 240, kFrameRate}, {640, 480, kFrameRate}, {1280, 720, kFrameRate}};
}

void TDemoCamera::RenderFrame(uint32_t seed, uint64_t n, int width, int height, TBitmap& out) {
  RenderBackground(seed, width, height, out);
  ComposeFrame(seed, n, out);
}

TThreadedCamera::TFrameResult TDemoCamera::MakeFrame(uint64_t index, const TVideoCaptureSetting& setting,
                                                     TBitmap& out, std::string& errorText) {
  if (setting.Width <= 0 || setting.Height <= 0) {
    errorText = "demo scene: empty capture size";
    return TFrameResult::Error;
  }
  if (background_.Width() != setting.Width || background_.Height() != setting.Height)
    RenderBackground(seed_, setting.Width, setting.Height, background_);
  out.Assign(background_);
  ComposeFrame(seed_, index, out);
  return TFrameResult::Frame;
}

void TDemoCamera::RenderBackground(uint32_t seed, int width, int height, TBitmap& out) {
  out.SetPixelFormat(TPixelFormat::BGRA);
  out.SetSize(width, height);
  if (out.IsEmpty()) return;
  const uint64_t h = Hash(seed, 0xBAC6);
  // Muted wall and floor colours of this seed.
  const TRgb wall{120 + static_cast<int>(h % 50), 100 + static_cast<int>((h >> 8) % 40),
                  80 + static_cast<int>((h >> 16) % 40)};
  const TRgb floor{70 + static_cast<int>((h >> 24) % 40), 80 + static_cast<int>((h >> 32) % 40),
                   90 + static_cast<int>((h >> 40) % 40)};
  const int horizon = height * 62 / 100;
  // Features scale with the picture, so every size shows the same room.
  const int brickH = std::max(3, height / 18);
  const int brickW = brickH * 2 + brickH / 2;
  const int tile = std::max(4, height / 10);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = out.ScanLine(y);
    for (int x = 0; x < width; ++x) {
      TRgb c;
      if (y < horizon) {
        const int brickRow = y / brickH;
        const int shifted = x + (brickRow & 1) * (brickW / 2);
        const int brickCol = shifted / brickW;
        const bool mortar = y % brickH == 0 || shifted % brickW == 0;
        const int shade =
            static_cast<int>(Hash(seed, static_cast<uint64_t>(brickRow) << 20 | brickCol, 7) % 25) - 12;
        // A soft light from the upper left.
        const int light = 20 - (x * 20 / std::max(1, width)) - (y * 10 / std::max(1, height));
        const int d = mortar ? -45 : shade + light;
        c = {wall.r + d, wall.g + d, wall.b + d};
      } else {
        const int depth = (y - horizon) * 40 / std::max(1, height - horizon);
        const bool dark = ((x / tile) + (y / tile)) % 2 != 0;
        const int d = depth + (dark ? -10 : 10);
        c = {floor.r + d, floor.g + d, floor.b + d};
      }
      PutPixel(row + 4 * x, c);
    }
  }
}

void TDemoCamera::ComposeFrame(uint32_t seed, uint64_t n, TBitmap& frame) {
  const int width = frame.Width();
  const int height = frame.Height();
  if (frame.IsEmpty()) return;

  for (const TShape& s : ShapesAt(seed, n, width, height)) {
    const int x0 = std::max(0, static_cast<int>(std::floor(s.cx - s.halfW)));
    const int x1 = std::min(width - 1, static_cast<int>(std::ceil(s.cx + s.halfW)));
    const int y0 = std::max(0, static_cast<int>(std::floor(s.cy - s.halfH)));
    const int y1 = std::min(height - 1, static_cast<int>(std::ceil(s.cy + s.halfH)));
    for (int y = y0; y <= y1; ++y) {
      uint8_t* row = frame.ScanLine(y);
      const double dy = y + 0.5 - s.cy;
      for (int x = x0; x <= x1; ++x) {
        const double dx = x + 0.5 - s.cx;
        const bool inside = s.circle ? dx * dx + dy * dy < s.halfW * s.halfW
                                     : std::abs(dx) < s.halfW && std::abs(dy) < s.halfH;
        if (!inside) continue;
        // A little shading so the shapes are not flat.
        const int d = static_cast<int>((dx / s.halfW + dy / s.halfH) * 10.0);
        PutPixel(row + 4 * x, TRgb{s.colour.r - d, s.colour.g - d, s.colour.b - d});
      }
    }
  }

  // Sensor noise: up to 2 levels either way on every channel, its own pattern on every frame.
  const uint64_t frameKey = Hash(seed, n, 0x5E45);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = frame.ScanLine(y);
    const uint64_t rowKey = frameKey + static_cast<uint64_t>(y) * static_cast<uint64_t>(width);
    for (int x = 0; x < width; ++x) {
      const uint64_t bits = Mix(rowKey + static_cast<uint64_t>(x));
      uint8_t* p = row + 4 * x;
      for (int c = 0; c < 3; ++c) {
        const int offset = static_cast<int>(((bits >> (16 * c)) & 0xFFFF) * 5 >> 16) - 2;
        p[c] = Clamp8(p[c] + offset);
      }
    }
  }
}
