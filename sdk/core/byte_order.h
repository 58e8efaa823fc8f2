// 32-bit values from the host's byte order into a fixed one.
#pragma once

#include "platform/long32.h"

CuULong CuEndianNativeToBig(CuULong v);
CuULong CuEndianNativeToLittle(CuULong v);
