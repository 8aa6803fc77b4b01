// A built-in weather-chart-like test picture, for the quick start and tests.
#pragma once

#include "common/wpc_picture.h"

WpcPicture make_demo_chart(int width, int height);
