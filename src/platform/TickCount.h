// TickCount: the program's millisecond clock. A steady clock read as an unsigned 32-bit number of
// milliseconds that wraps after about 49.7 days; elapsed times are unsigned differences of two
// readings (later - earlier), which stay right across the wrap.
#pragma once

#include <cstdint>

uint32_t TickCount();
