#ifndef KYBAYERCONVERSION_H
#define KYBAYERCONVERSION_H

// Raw 8-bit Bayer mosaics (as GigE Vision cameras send them) to packed
// 24-bit colour, bilinear, border pixels from the neighbours that exist.
// Exported with C linkage: the camera library finds them by name.
//
// bayer: width x height bytes, row stride width. out: 3 x width x height
// bytes, row stride 3 x width. pixelFormat: the GigE Vision code of the
// mosaic (0x01080008 BayerGR8, 0x01080009 BayerRG8, 0x0108000A BayerGB8,
// 0x0108000B BayerBG8; any other code is taken as BayerRG8). Null buffers
// and images under 3 columns or 2 rows are left alone (nothing written).
// Any thread; no state.

#include "kyvideo_global.h"

extern "C" {

KYVIDEO_EXPORT void gvconvert_bayer_to_bgr24(const unsigned char* bayer, unsigned char* out, int width, int height,
                                             unsigned int pixelFormat);
KYVIDEO_EXPORT void gvconvert_bayer_to_rgb24(const unsigned char* bayer, unsigned char* out, int width, int height,
                                             unsigned int pixelFormat);
}

#endif // KYBAYERCONVERSION_H
