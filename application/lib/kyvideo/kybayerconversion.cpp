// Bilinear Bayer demosaicing. Interior pixels take the fixed 4- and
// 2-neighbour means in a tight loop; the outer rows and columns go through
// the general rule (rounded mean of the neighbours inside the image).
#include "kybayerconversion.h"

namespace {

constexpr unsigned int BayerGR8 = 0x01080008;
constexpr unsigned int BayerGB8 = 0x0108000A;
constexpr unsigned int BayerBG8 = 0x0108000B;

// Position parity of the red pixels in the repeating 2 x 2 block.
struct Layout
{
    int redX;
    int redY;
};

Layout layoutOf(unsigned int pixelFormat)
{
    switch (pixelFormat) {
    case BayerGR8:
        return {1, 0};
    case BayerGB8:
        return {0, 1};
    case BayerBG8:
        return {1, 1};
    default: // BayerRG8 and every unknown code
        return {0, 0};
    }
}

inline unsigned mean(unsigned sum, int count)
{
    switch (count) {
    case 4:
        return (sum + 2) >> 2;
    case 3:
        return (sum + 1) / 3;
    case 2:
        return (sum + 1) >> 1;
    default:
        return sum;
    }
}

// Writes one pixel; R and B are the byte offsets of red and blue (0/2 or 2/0).
template <int R, int B>
inline void put(unsigned char* o, unsigned r, unsigned g, unsigned b)
{
    o[R] = static_cast<unsigned char>(r);
    o[1] = static_cast<unsigned char>(g);
    o[B] = static_cast<unsigned char>(b);
}

// The general rule for one pixel (borders).
template <int R, int B>
void convertPixel(const unsigned char* in, unsigned char* out, int width, int height, Layout lay, int x, int y)
{
    auto at = [&](int xx, int yy) { return unsigned(in[yy * width + xx]); };
    const bool left = x > 0, right = x + 1 < width, up = y > 0, down = y + 1 < height;
    const unsigned own = at(x, y);
    const bool redRow = (y & 1) == lay.redY;
    const bool redCol = (x & 1) == lay.redX;
    unsigned char* o = out + 3 * (y * width + x);

    if (redRow == redCol) {
        // Red or blue pixel: green from the edges, the other from the diagonals.
        unsigned gs = 0, ds = 0;
        int gn = 0, dn = 0;
        if (left) { gs += at(x - 1, y); ++gn; }
        if (right) { gs += at(x + 1, y); ++gn; }
        if (up) { gs += at(x, y - 1); ++gn; }
        if (down) { gs += at(x, y + 1); ++gn; }
        if (up && left) { ds += at(x - 1, y - 1); ++dn; }
        if (up && right) { ds += at(x + 1, y - 1); ++dn; }
        if (down && left) { ds += at(x - 1, y + 1); ++dn; }
        if (down && right) { ds += at(x + 1, y + 1); ++dn; }
        const unsigned g = mean(gs, gn), d = mean(ds, dn);
        if (redRow)
            put<R, B>(o, own, g, d);
        else
            put<R, B>(o, d, g, own);
        return;
    }
    // Green pixel: the row's other colour from left/right, the column's from up/down.
    unsigned hs = 0, vs = 0;
    int hn = 0, vn = 0;
    if (left) { hs += at(x - 1, y); ++hn; }
    if (right) { hs += at(x + 1, y); ++hn; }
    if (up) { vs += at(x, y - 1); ++vn; }
    if (down) { vs += at(x, y + 1); ++vn; }
    const unsigned h = mean(hs, hn), v = mean(vs, vn);
    if (redRow)
        put<R, B>(o, h, own, v);
    else
        put<R, B>(o, v, own, h);
}

// One interior row (1 .. width - 2) of a red row (RedRow) or a blue row;
// colourX is the column parity of the row's own colour. The output never
// overlaps the mosaic (restrict: stores need not reload the inputs).
template <int R, int B, bool RedRow>
void convertRow(const unsigned char* __restrict c, const unsigned char* __restrict u,
                const unsigned char* __restrict d, unsigned char* __restrict o, int w, int colourX)
{
    int x = 1;
    auto ownColour = [&](int xx) {
        const unsigned g = (unsigned(c[xx - 1]) + c[xx + 1] + u[xx] + d[xx] + 2) >> 2;
        const unsigned diag = (unsigned(u[xx - 1]) + u[xx + 1] + d[xx - 1] + d[xx + 1] + 2) >> 2;
        if (RedRow)
            put<R, B>(o + 3 * xx, c[xx], g, diag);
        else
            put<R, B>(o + 3 * xx, diag, g, c[xx]);
    };
    auto green = [&](int xx) {
        const unsigned h = (unsigned(c[xx - 1]) + c[xx + 1] + 1) >> 1;
        const unsigned v = (unsigned(u[xx]) + d[xx] + 1) >> 1;
        if (RedRow)
            put<R, B>(o + 3 * xx, h, c[xx], v);
        else
            put<R, B>(o + 3 * xx, v, c[xx], h);
    };
    // Pixels alternate between the row's own colour and green; taken in
    // pairs, no pixel needs a parity test.
    if ((x & 1) != colourX) {
        green(x);
        ++x;
    }
    for (; x + 2 < w; x += 2) {
        ownColour(x);
        green(x + 1);
    }
    if (x + 1 < w)
        ownColour(x);
}

template <int R, int B>
void convert(const unsigned char* in, unsigned char* out, int width, int height, unsigned int pixelFormat)
{
    if (!in || !out || width < 3 || height < 2)
        return;
    const Layout lay = layoutOf(pixelFormat);
    const int w = width;

    for (int y = 1; y + 1 < height; ++y) {
        const unsigned char* c = in + y * w;
        const unsigned char* u = c - w;
        const unsigned char* d = c + w;
        unsigned char* o = out + 3 * y * w;
        const bool redRow = (y & 1) == lay.redY;
        // Column parity of the row's own colour (red in a red row, blue otherwise).
        const int colourX = redRow ? lay.redX : 1 - lay.redX;
        if (redRow)
            convertRow<R, B, true>(c, u, d, o, w, colourX);
        else
            convertRow<R, B, false>(c, u, d, o, w, colourX);
        convertPixel<R, B>(in, out, width, height, lay, 0, y);
        convertPixel<R, B>(in, out, width, height, lay, w - 1, y);
    }
    for (int x = 0; x < w; ++x) {
        convertPixel<R, B>(in, out, width, height, lay, x, 0);
        convertPixel<R, B>(in, out, width, height, lay, x, height - 1);
    }
}

} // namespace

extern "C" {

void gvconvert_bayer_to_bgr24(const unsigned char* bayer, unsigned char* out, int width, int height,
                              unsigned int pixelFormat)
{
    convert<2, 0>(bayer, out, width, height, pixelFormat);
}

void gvconvert_bayer_to_rgb24(const unsigned char* bayer, unsigned char* out, int width, int height,
                              unsigned int pixelFormat)
{
    convert<0, 2>(bayer, out, width, height, pixelFormat);
}
}
