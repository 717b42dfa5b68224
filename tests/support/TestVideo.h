// Small MJPEG videos made in memory for tests: JPEG frames of a white square moving over a blue
// background, and an AVI holding them (MJPEG in AVI, which GStreamer plays from a file and from an
// HTTP stream alike).
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace testvideo {

// The frames' background; a white square moves across it.
inline constexpr QRgb kBackground = 0xFF2878C8;

inline std::vector<QByteArray> MakeJpegFrames(int width, int height, int count) {
  std::vector<QByteArray> frames;
  for (int i = 0; i < count; ++i) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kBackground);
    QPainter(&image).fillRect((i * 5) % width, height / 3, 8, 8, Qt::white);
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPG", 95));
    frames.push_back(jpeg);
  }
  return frames;
}

inline void PutLe32(QByteArray& b, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutLe16(QByteArray& b, uint16_t v) {
  b.append(static_cast<char>(v & 0xFF));
  b.append(static_cast<char>(v >> 8));
}
inline void PutBe32(QByteArray& b, uint32_t v) {
  for (int i = 3; i >= 0; --i)
    b.append(static_cast<char>((v >> (8 * i)) & 0xFF));
}
inline void PutBe16(QByteArray& b, uint16_t v) {
  b.append(static_cast<char>(v >> 8));
  b.append(static_cast<char>(v & 0xFF));
}

inline QByteArray RiffChunk(const char* id, const QByteArray& payload) {
  QByteArray chunk(id, 4);
  PutLe32(chunk, static_cast<uint32_t>(payload.size()));
  chunk += payload;
  if (payload.size() % 2) chunk.append('\0');
  return chunk;
}
inline QByteArray RiffList(const char* type, const QByteArray& payload) {
  return RiffChunk("LIST", QByteArray(type, 4) + payload);
}

// An MJPEG AVI. `moviOffset` receives where the frame list (LIST, size, "movi") starts: everything
// before it is header; the frames' chunks follow 12 bytes later, the index after them.
inline QByteArray MakeMjpegAvi(int width, int height, int frameCount, int fps, int* moviOffset = nullptr) {
  const std::vector<QByteArray> frames = MakeJpegFrames(width, height, frameCount);
  uint32_t largest = 0;
  for (const QByteArray& f : frames)
    largest = std::max(largest, static_cast<uint32_t>(f.size()));

  QByteArray avih;
  PutLe32(avih, 1000000 / fps);
  PutLe32(avih, largest * fps);
  PutLe32(avih, 0);
  PutLe32(avih, 0x10);  // has an index
  PutLe32(avih, frameCount);
  PutLe32(avih, 0);
  PutLe32(avih, 1);
  PutLe32(avih, largest);
  PutLe32(avih, width);
  PutLe32(avih, height);
  for (int i = 0; i < 4; ++i)
    PutLe32(avih, 0);

  QByteArray strh("vidsMJPG", 8);
  PutLe32(strh, 0);
  PutLe16(strh, 0);
  PutLe16(strh, 0);
  PutLe32(strh, 0);
  PutLe32(strh, 1);    // scale
  PutLe32(strh, fps);  // rate
  PutLe32(strh, 0);
  PutLe32(strh, frameCount);
  PutLe32(strh, largest);
  PutLe32(strh, 0xFFFFFFFF);
  PutLe32(strh, 0);
  PutLe16(strh, 0);
  PutLe16(strh, 0);
  PutLe16(strh, width);
  PutLe16(strh, height);

  QByteArray strf;
  PutLe32(strf, 40);
  PutLe32(strf, width);
  PutLe32(strf, height);
  PutLe16(strf, 1);
  PutLe16(strf, 24);
  strf += "MJPG";
  PutLe32(strf, width * height * 3);
  for (int i = 0; i < 4; ++i)
    PutLe32(strf, 0);

  const QByteArray hdrl = RiffList(
      "hdrl", RiffChunk("avih", avih) + RiffList("strl", RiffChunk("strh", strh) + RiffChunk("strf", strf)));

  QByteArray movi;
  QByteArray idx1;
  for (const QByteArray& f : frames) {
    idx1 += "00dc";
    PutLe32(idx1, 0x10);  // key frame
    PutLe32(idx1, static_cast<uint32_t>(4 + movi.size()));
    PutLe32(idx1, static_cast<uint32_t>(f.size()));
    movi += RiffChunk("00dc", f);
  }
  const QByteArray body = QByteArray("AVI ", 4) + hdrl + RiffList("movi", movi) + RiffChunk("idx1", idx1);
  if (moviOffset) *moviOffset = 12 + hdrl.size();
  return RiffChunk("RIFF", body);
}

}  // namespace testvideo
