// The pixel records of the raster library, apart from everything else in RastTypeDefine.h so that
// the kernel units compiled for one instruction set (the *Avx2.cpp units are built with -mavx2) see
// plain data and no inline function they could share with the rest of the program.
#pragma once

#include <cstdint>

#pragma pack(push, 1)
struct TBGR24 {
  uint8_t B;
  uint8_t G;
  uint8_t R;
};

// The platform's RGB quad: blue, green, red, and a fourth byte that in our 32-bit bitmaps is alpha.
struct TRGBQuad {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};
#pragma pack(pop)

using TBGR32 = TRGBQuad;

static_assert(sizeof(TBGR24) == 3);
static_assert(sizeof(TBGR32) == 4);
