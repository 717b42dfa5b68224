/*
 * WrapAsQImage views a BGRA TBitmap as an ARGB32 QImage over the same bytes and pitch, and gives a
 * null image for a zero-sized or non-BGRA bitmap. AssignQImage and BitmapFromQImage copy a QImage
 * of any format into BGRA pixels.
 */
#include "ui/QtBitmap.h"

#include <gtest/gtest.h>

#include "TestImages.h"

TEST(QtBitmap, WrapSharesTheBufferAndReadsBgraAsArgb32) {
  TBitmap bmp(5, 3);
  testimg::Set32(bmp, 4, 2, 0xFF102030);
  QImage img = WrapAsQImage(bmp);
  ASSERT_FALSE(img.isNull());
  EXPECT_EQ(img.constBits(), bmp.Bits());
  EXPECT_EQ(img.bytesPerLine(), bmp.Pitch());
  EXPECT_EQ(img.pixel(4, 2), 0xFF102030u);
  EXPECT_TRUE(WrapAsQImage(TBitmap(0, 3)).isNull());
  EXPECT_TRUE(WrapAsQImage(TBitmap(2, 2, TPixelFormat::BGR)).isNull());
}

TEST(QtBitmap, CopyFromAnyImageFormatGivesBgra) {
  QImage rgb(3, 2, QImage::Format_RGB888);
  rgb.fill(QColor(0x10, 0x20, 0x30));
  // Starting as a 9 x 9 A bitmap shows that assigning replaces both the size and the pixel format.
  TBitmap bmp(9, 9, TPixelFormat::A);
  AssignQImage(bmp, rgb);
  EXPECT_EQ(bmp.PixelFormat(), TPixelFormat::BGRA);
  EXPECT_EQ(bmp.Width(), 3);
  EXPECT_EQ(bmp.Height(), 2);
  EXPECT_EQ(testimg::Get32(bmp, 2, 1), 0xFF102030u);
  EXPECT_EQ(testimg::Get32(BitmapFromQImage(rgb), 0, 0), 0xFF102030u);
}
