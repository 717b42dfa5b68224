/*
 * Checks the raster manager's helpers: row-pointer tables built over raw memory or over a mapped
 * bitmap, top-down or bottom-up, the scan0 queries, colour-table queries, colour packing
 * conversions, and the RGB and HSV conversions. The bitmap helpers leave the bitmap mapped on
 * success, so each test unmaps it with the returned data and then expects MapCount to be 0 again.
 * Refusals are expected to leave tables empty and outputs cleared. The HSV cases depend on
 * RoundToInt32 rounding halves to even, which the last lines of the first HSV test pin down.
 */
#include "rast/RastManage.h"

#include <gtest/gtest.h>

#include "TestImages.h"

namespace {
// Shorthand for the manager returned by RastManager().
TRastManager& M() {
  return RastManager();
}
}  // namespace

TEST(RastManageRows, TopDownAndBottomUpTables) {
  // Three rows of 16 bytes each.
  alignas(8) uint8_t buf[3 * 16] = {};
  TPConstBGR32sArray t;
  EXPECT_TRUE(M().CreateBGR32Scanlines(buf, 16, 3, false, t));
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(t[0]), buf);
  // Top-down: row 2 starts at 2 * 16 = 32.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(t[2]), buf + 32);

  M().CreateBGR32Scanlines(buf, 16, 3, true, t);
  // Bottom-up: row 0 sits at (3 - 1) * 16 = 32 and row 2 at the buffer start.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(t[0]), buf + 32);  // row 0 is the last row in memory
  EXPECT_EQ(reinterpret_cast<uint8_t*>(t[2]), buf);

  TPConstBGR24sArray t24;
  M().CreateBGR24Scanlines(buf, 12, 2, false, t24);
  EXPECT_EQ(reinterpret_cast<uint8_t*>(t24[1]), buf + 12);
  TPConstRGB8sArray t8;
  M().CreateRGB8Scanlines(buf, 5, 3, true, t8);
  // Three bottom-up rows with a 5-byte pitch put row 0 at (3 - 1) * 5 = 10.
  EXPECT_EQ(t8[0], buf + 10);
}

TEST(RastManageRows, ALongerTableKeepsItsLengthAndOnlyTheFirstRowsAreRewritten) {
  uint8_t a[64] = {}, b[64] = {};
  TPConstRGB8sArray t;
  M().CreateRGB8Scanlines(a, 8, 6, false, t);
  // Rebuilding with fewer rows only rewrites rows 0..1, which point into b; rows 2..5 still point
  // into a and the size stays 6.
  M().CreateRGB8Scanlines(b, 8, 2, false, t);
  ASSERT_EQ(t.size(), 6u);
  EXPECT_EQ(t[1], b + 8);
  EXPECT_EQ(t[2], a + 16);
  // Zero rows leave the table as it was.
  M().CreateRGB8Scanlines(b, 8, 0, false, t);  // nothing to build
  EXPECT_EQ(t.size(), 6u);
  M().FreeRGB8Scanlines(t);
  EXPECT_TRUE(t.empty());
}

// Each table kind accepts only its listed formats; RGB and L are refused by all three.
TEST(RastManageRows, BitmapTablesMapTheBitmapAndRefuseOtherFormats) {
  struct Case {
    TPixelFormat pf;
    bool ok24, ok32, ok8;
  } cases[] = {
      {TPixelFormat::BGR, true, false, false},  {TPixelFormat::RGB, false, false, false},
      {TPixelFormat::BGRA, false, true, false}, {TPixelFormat::RGBA, false, true, false},
      {TPixelFormat::A, false, false, true},    {TPixelFormat::L, false, false, false},
  };
  for (const auto& c : cases) {
    TBitmap bmp(4, 3, c.pf);
    TBitmapData data;
    // Starting each table with one element rather than empty makes the later size checks show that
    // a refusal clears it.
    TPConstBGR24sArray t24{nullptr};
    TPConstBGR32sArray t32{nullptr};
    TPConstRGB8sArray t8{nullptr};
    EXPECT_EQ(M().CreateBGR24Scanlines_TBitmap(&bmp, t24, data, TMapAccess::ReadWrite), c.ok24);
    if (c.ok24) {
      EXPECT_EQ(reinterpret_cast<uint8_t*>(t24[2]), bmp.ScanLine(2));
      // A successful build leaves the bitmap mapped, so it is unmapped before the next build maps
      // it again.
      bmp.Unmap(data);
    }
    EXPECT_EQ(t24.size(), c.ok24 ? 3u : 0u);  // a refusal leaves the table empty
    EXPECT_EQ(M().CreateBGR32Scanlines_TBitmap(&bmp, t32, data, TMapAccess::ReadWrite), c.ok32);
    if (c.ok32) {
      // Exactly one mapping is held while the table is in use.
      EXPECT_EQ(bmp.MapCount(), 1);
      EXPECT_EQ(reinterpret_cast<uint8_t*>(t32[1]), bmp.ScanLine(1));
      bmp.Unmap(data);
    }
    EXPECT_EQ(t32.size(), c.ok32 ? 3u : 0u);
    EXPECT_EQ(M().CreateRGB8Scanlines_TBitmap(&bmp, t8, data, TMapAccess::ReadWrite), c.ok8);
    if (c.ok8) bmp.Unmap(data);
    // Every path, accepted or refused, must end with no mapping left.
    EXPECT_EQ(bmp.MapCount(), 0);
  }
}

TEST(RastManageRows, AbsentEmptyAndUnmappableBitmapsAreRefused) {
  TBitmapData data;
  TPConstBGR32sArray t;
  EXPECT_FALSE(M().CreateBGR32Scanlines_TBitmap(nullptr, t, data, TMapAccess::Read));
  TBitmap empty;
  EXPECT_FALSE(M().CreateBGR32Scanlines_TBitmap(&empty, t, data, TMapAccess::Read));
  // Zero width: refused like a missing or default bitmap, and no mapping may remain.
  TBitmap oneSide(0, 4);  // not empty, but nothing to map
  EXPECT_FALSE(M().CreateBGR32Scanlines_TBitmap(&oneSide, t, data, TMapAccess::Read));
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(oneSide.MapCount(), 0);
}

TEST(RastManageScan0, DataAndParam) {
  TBitmap bmp(5, 2, TPixelFormat::BGRA);
  // Every output is preset to a wrong value so the query must overwrite each one.
  uint8_t* scan0 = reinterpret_cast<uint8_t*>(1);
  int rowBytes = -1, bits = -1;
  bool up = true;
  TBitmapData data;
  ASSERT_TRUE(M().GetTBitmapScan0Data(&bmp, scan0, rowBytes, bits, up, data, TMapAccess::Read));
  EXPECT_EQ(scan0, bmp.Bits());
  EXPECT_EQ(rowBytes, bmp.Pitch());
  EXPECT_EQ(bits, 32);
  EXPECT_FALSE(up);
  bmp.Unmap(data);

  // The bits come from the library's table, not from the storage: L counts 8 bytes.
  TBitmap l(3, 3, TPixelFormat::L);
  // The query reports 64 bits for L even though the one-bit fill writes single bytes per row
  // position.
  ASSERT_TRUE(M().GetTBitmapScan0Data(&l, scan0, rowBytes, bits, up, data, TMapAccess::Read));
  EXPECT_EQ(bits, 64);
  l.Unmap(data);

  TScan0Param p;
  TBitmap rgb(4, 4, TPixelFormat::RGB);
  ASSERT_TRUE(M().GetTBitmapScan0Param(&rgb, p));
  EXPECT_EQ(p.spBmp, &rgb);
  EXPECT_EQ(p.spPxlFormat, TPixelFormat::RGB);
  EXPECT_EQ(p.spScan0, rgb.Bits());
  EXPECT_EQ(p.spBitsPerPixel, 24);
  EXPECT_EQ(p.spBytesPerPixel, 3);
  EXPECT_EQ(p.spDIBUpWard, 0);
  // The parameter block carries the mapping data, which the caller must unmap.
  rgb.Unmap(p.spBitData);
}

TEST(RastManageScan0, RefusesAbsentOrZeroSidedBitmapsWithClearedOutputs) {
  // On refusal scan0, rowBytes and bits must be cleared, not left at these presets.
  uint8_t* scan0 = reinterpret_cast<uint8_t*>(1);
  int rowBytes = 7, bits = 7;
  bool up = false;
  TBitmapData data;
  EXPECT_FALSE(M().GetTBitmapScan0Data(nullptr, scan0, rowBytes, bits, up, data, TMapAccess::Read));
  EXPECT_EQ(scan0, nullptr);
  EXPECT_EQ(rowBytes, 0);
  EXPECT_EQ(bits, 0);
  // Zero height is refused as well.
  TBitmap flat(6, 0);
  EXPECT_FALSE(M().GetTBitmapScan0Data(&flat, scan0, rowBytes, bits, up, data, TMapAccess::Read));
}

TEST(RastManageColorTable, QueryKeepsTheCallersTableAndCounts256) {
  TColorTable t;
  for (int i = 0; i < 256; ++i)
    t[i] = {uint8_t(i), uint8_t(255 - i), 7, 9};
  const TColorTable before = t;
  int count = 0;
  TBitmap a(2, 2, TPixelFormat::A);
  // The query reports 256 entries and leaves the caller's table bytes unchanged.
  M().GetTColorTable(a.Handle(), t, count);
  EXPECT_EQ(count, 256);
  EXPECT_EQ(0, std::memcmp(&t, &before, sizeof t));
  const auto snap = testimg::Snapshot(a);
  // Assigning a palette must not alter the pixel bytes.
  M().AssignPalette_TColorTable(&a, t);
  EXPECT_EQ(testimg::Snapshot(a), snap);
}

TEST(RastManageColors, Conversions) {
  // Alpha is not carried: the reserved byte is 0 even for an opaque colour.
  const TBGR32 p = TRastManager::TColorToTBGR32(0xFFFF0000);
  EXPECT_EQ(p.rgbBlue, 0);
  EXPECT_EQ(p.rgbGreen, 0);
  EXPECT_EQ(p.rgbRed, 255);
  EXPECT_EQ(p.rgbReserved, 0);
  EXPECT_EQ(TRastManager::TBGR32ToTColor(p), 0xFFFF0000u);
  // The reserved byte is ignored and alpha comes back as 0xFF: blue 1, green 2, red 3 give
  // 0xFF030201.
  EXPECT_EQ(TRastManager::TBGR32ToTColor(TBGR32{1, 2, 3, 0x40}), 0xFF030201u);  // fourth byte dropped
  // The 24-bit integer form returns the colour value as it stands, top byte included.
  EXPECT_EQ(TRastManager::TColorToIntTBGR24(0x12345678), 0x12345678u);

  uint8_t r, g, b;
  TRastManager::TColorToRGB(0x80112233, r, g, b);
  EXPECT_EQ(r, 0x11);
  EXPECT_EQ(g, 0x22);
  EXPECT_EQ(b, 0x33);
  const TBGR24 p24 = TRastManager::TColorToTBGR24(0x80112233);
  EXPECT_EQ(p24.B, 0x33);
  EXPECT_EQ(p24.G, 0x22);
  EXPECT_EQ(p24.R, 0x11);
  const TRGBQuad q = TRastManager::TColorToTRGBQuad(0x80112233);
  EXPECT_EQ(q.rgbBlue, 0x33);
  EXPECT_EQ(q.rgbReserved, 0);
  EXPECT_EQ(TRastManager::TBGR24ToTColor(TBGR24{0x33, 0x22, 0x11}), 0xFF112233u);

  // Integer colours keep red in the lowest byte.
  EXPECT_EQ(TRastManager::TBGR24ToInteger(TBGR24{0x33, 0x22, 0x11}), 0x00332211u);
  // Red in the lowest byte, with 0xFF in the top byte even though reserved is 0.
  EXPECT_EQ(TRastManager::TBGR32ToInteger(TBGR32{0x33, 0x22, 0x11, 0}), 0xFF332211u);
  const TBGR24 i24 = TRastManager::IntegerToTBGR24(0x00332211);
  EXPECT_EQ(i24.R, 0x11);
  EXPECT_EQ(i24.B, 0x33);
  // The input's top byte 0xAA does not reach the reserved field.
  const TBGR32 i32 = TRastManager::IntegerToTBGR32(0xAA332211);
  EXPECT_EQ(i32.rgbRed, 0x11);
  EXPECT_EQ(i32.rgbBlue, 0x33);
  EXPECT_EQ(i32.rgbReserved, 0);

  TAlphaColor c = 0;
  // Components packed as 0xFFRRGGBB, alpha forced opaque.
  TRastManager::RGBToTColor(1, 2, 3, c);
  EXPECT_EQ(c, 0xFF010203u);
  // Here the reserved 99 is dropped and alpha comes out 0, unlike TBGR32ToTColor.
  TRastManager::TRGBQuadToTColor(TRGBQuad{3, 2, 1, 99}, c);
  EXPECT_EQ(c, 0x00030201u);
  TBGR24 t;
  TRastManager::RGBToTBGR24(1, 2, 3, t);
  EXPECT_EQ(t.R, 1);
  EXPECT_EQ(t.B, 3);
  // Blue and red take the quad's first and third bytes; the reserved byte is dropped.
  TRastManager::TRGBQuadToTBGr24(TRGBQuad{3, 2, 1, 99}, t);
  EXPECT_EQ(t.B, 3);
  EXPECT_EQ(t.R, 1);
}

TEST(RastManageHsv, RgbToHsvWithHalvesToEven) {
  struct Case {
    uint8_t r, g, b;
    uint16_t h;
    uint8_t s, v;
  } cases[] = {
      {255, 0, 0, 0, 255, 255},     {0, 255, 0, 120, 255, 255}, {0, 0, 255, 240, 255, 255},
      {255, 0, 255, 300, 255, 255},  // red wins the tie; the negative hue is raised by 360
      {0, 0, 0, 0, 0, 0},           {90, 90, 90, 0, 0, 90},     {2, 1, 1, 0, 128, 2},  // S = 127.5 -> 128
      {200, 81, 80, 0, 153, 200},                                                      // H = 0.5 -> 0
      {200, 83, 80, 2, 153, 200},                                                      // H = 1.5 -> 2
      {85, 200, 80, 118, 153, 200},  // 120 + round(-2.5) = 118
      {255, 255, 0, 60, 255, 255},   // red wins over green
      {0, 255, 255, 180, 255, 255},  // green wins over blue
  };
  for (const auto& c : cases) {
    uint16_t h;
    uint8_t s, v;
    TRastManager::ColorRGB2HSV(c.r, c.g, c.b, h, s, v);
    EXPECT_EQ(h, c.h) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(s, c.s) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    EXPECT_EQ(v, c.v);
  }
  // RoundToInt32 rounds halves to even, which explains the HSV cases above: H 0.5 gives 0, H 1.5
  // gives 2, S 127.5 gives 128.
  EXPECT_EQ(RoundToInt32(0.5), 0);
  EXPECT_EQ(RoundToInt32(1.5), 2);
  EXPECT_EQ(RoundToInt32(-0.5), 0);
  EXPECT_EQ(RoundToInt32(160.5), 160);
}

TEST(RastManageHsv, HsvToRgbIntegerSectors) {
  struct Case {
    uint16_t h;
    uint8_t s, v, r, g, b;
  } cases[] = {
      {360, 255, 255, 255, 0, 0}, {0, 255, 255, 255, 0, 0},   {30, 255, 255, 255, 128, 0},
      {120, 255, 255, 0, 255, 0}, {240, 255, 255, 0, 0, 255}, {300, 255, 255, 255, 0, 255},
      {90, 0, 77, 77, 77, 77},    {361, 255, 255, 0, 0, 0},   {200, 100, 200, 122, 174, 200},
  };
  for (const auto& c : cases) {
    uint8_t r, g, b;
    TRastManager::ColorHSV2RGB(c.h, c.s, c.v, r, g, b);
    EXPECT_EQ(r, c.r) << c.h;
    EXPECT_EQ(g, c.g) << c.h;
    EXPECT_EQ(b, c.b) << c.h;
  }
  uint16_t h = 360;
  // Regular_HSV brings 360 down to 359 and leaves an in-range hue alone.
  TRastManager::Regular_HSV(h, 1, 1);
  EXPECT_EQ(h, 359);
  h = 200;
  TRastManager::Regular_HSV(h, 1, 1);
  EXPECT_EQ(h, 200);
}

TEST(RastManageHsv, PrimaryHuesSurviveARoundTrip) {
  // Only the six primary and secondary hues are checked; in-between hues go through 8-bit channels
  // and need not return exactly.
  for (int h = 0; h < 360; h += 60) {
    uint8_t r, g, b, s, v;
    uint16_t back;
    TRastManager::ColorHSV2RGB(static_cast<uint16_t>(h), 255, 255, r, g, b);
    TRastManager::ColorRGB2HSV(r, g, b, back, s, v);
    EXPECT_EQ(back, h);
  }
}
