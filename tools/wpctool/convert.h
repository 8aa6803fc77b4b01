// Turning host images into WPC grey levels and back.
#pragma once

#include <vector>

#include "common/wpc_picture.h"
#include "tools/wpctool/image_io.h"

// Area-averaging resize to `width` x `height`.
GreyImage resize_area(const GreyImage& in, int width, int height);

// Quantises to the 16 WPC levels: v = round(15 g); with `dither`, Floyd and
// Steinberg error diffusion spreads the rounding error.
std::vector<uint8_t> quantise16(const GreyImage& in, bool dither);

enum class ExportScale { grey17, viewer };

// 8-bit grey of a WPC level: 17 v, or the viewer's DAC value 4 v on 0..63.
unsigned char export_level(uint8_t v, ExportScale scale);
