// Bilinear Bayer demosaicing: every pixel keeps its own colour and takes
// the others as the rounded mean of its nearest neighbours of that colour
// inside the image. Inside the outer rows and columns that is exactly
// OpenCV's bilinear conversion, which does the bulk; the outer rows and
// columns (where OpenCV extrapolates instead) go through the rule here.
#include "kybayerconversion.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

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

template <int R, int B>
void convert(const unsigned char* in, unsigned char* out, int width, int height, unsigned int pixelFormat)
{
    if (!in || !out || width < 3 || height < 2)
        return;
    const Layout lay = layoutOf(pixelFormat);
    const int w = width;

    // Inside the outer rows and columns the rule is OpenCV's bilinear
    // demosaicing, byte for byte (OpenCV names a layout by the colours of
    // its second row's second and third pixels); the border pixels follow.
    bool interiorDone = false;
    if (height >= 3) {
        int code;
        switch (pixelFormat) {
        case BayerGR8:
            code = R == 2 ? cv::COLOR_BayerGB2BGR : cv::COLOR_BayerGB2RGB;
            break;
        case BayerGB8:
            code = R == 2 ? cv::COLOR_BayerGR2BGR : cv::COLOR_BayerGR2RGB;
            break;
        case BayerBG8:
            code = R == 2 ? cv::COLOR_BayerRG2BGR : cv::COLOR_BayerRG2RGB;
            break;
        default:
            code = R == 2 ? cv::COLOR_BayerBG2BGR : cv::COLOR_BayerBG2RGB;
            break;
        }
        try {
            const cv::Mat mosaic(height, width, CV_8UC1, const_cast<unsigned char*>(in));
            cv::Mat colour(height, width, CV_8UC3, out);
            cv::cvtColor(mosaic, colour, code);
            interiorDone = colour.data == out;
        } catch (const cv::Exception&) {
            interiorDone = false;
        }
    }
    for (int y = 1; y + 1 < height; ++y) {
        if (!interiorDone) {
            for (int x = 1; x + 1 < w; ++x)
                convertPixel<R, B>(in, out, width, height, lay, x, y);
        }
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
