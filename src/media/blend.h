#pragma once
// Blending rows of a picture with alpha onto a 32-bit surface, several pixels
// at a time, with exactly the arithmetic of SDL 2.26's own blit.
#include <SDL.h>

namespace media {

// Paints n pixels of src onto dst.
using RowPainter = void (*)(const Uint32* src, Uint32* dst, int n);

// The fastest row blender this processor runs (AVX2, else SSE2), or nullptr
// where this build has none. Its src is ARGB8888 with straight alpha, its dst
// RGB888 or ARGB8888, and it leaves every byte of dst as SDL_BlitSurface with
// SDL_BLENDMODE_BLEND would (no colour key, no colour or alpha modulation).
RowPainter row_blender();

// The same blend for a dst in BGR888 (the window surface in a browser), one
// pixel at a time: as row_blender would leave an RGB888 dst, red and blue
// swapped, and the fourth byte 255 wherever the picture is not clear.
RowPainter row_blender_to_bgr();

}  // namespace media
