// Row tables that the processor's bitmap routines build for the length of one call. Their storage
// is kept per thread between calls, so that a warmed-up frame loop allocates nothing.
#pragma once

#include "rast/RastTypeDefine.h"

struct RastScratch {
  TPConstBGR24sArray bgr24[2];
  TPConstBGR32sArray bgr32[2];
  TPConstRGB8sArray rgb8[2];
};

RastScratch& ThreadRastScratch();

// A row routine may only run over a table that has a row for every image row it visits.
template <class Table>
inline bool RowTableUsable(const Table& table, int imageWidth, int imageHeight) {
  if (table.empty() || imageWidth > kMaxRowPixels) return false;
  return imageHeight <= 0 || table.size() >= static_cast<size_t>(imageHeight);
}
