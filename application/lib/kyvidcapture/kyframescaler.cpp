// BGR frames to RGB32 pictures at a display size (VideoView, GUI thread).
#include "kyframescaler.h"

#include <cstring>

namespace {

// Column and row numbers up to this fit into one pixel together.
constexpr int PackedLimit = 1 << 12;

enum class Index { Column, Row, Both };

// An RGB888 image of `size` whose every pixel holds, in its three bytes,
// its column, its row, or both (row << 12 | column).
QImage indexImage(const QSize& size, Index kind)
{
    QImage image(size, QImage::Format_RGB888);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const int value = kind == Index::Column ? x : kind == Index::Row ? y : y << 12 | x;
            line[3 * x] = uchar(value >> 16);
            line[3 * x + 1] = uchar(value >> 8);
            line[3 * x + 2] = uchar(value);
        }
    }
    return image;
}

int indexAt(const QImage& image, int x, int y)
{
    const uchar* pixel = image.constScanLine(y) + 3 * x;
    return pixel[0] << 16 | pixel[1] << 8 | pixel[2];
}

} // namespace

void KyFrameScaler::learn(const QSize& from, const QSize& requested, Qt::AspectRatioMode mode)
{
    if (from == m_from && requested == m_requested && mode == m_mode && !m_columns.empty())
        return;
    m_from = from;
    m_requested = requested;
    m_mode = mode;
    m_columns.clear();
    m_rows.clear();
    if (requested == from) {
        for (int x = 0; x < from.width(); ++x)
            m_columns.push_back(x);
        for (int y = 0; y < from.height(); ++y)
            m_rows.push_back(y);
        return;
    }
    // Nearest-pixel scaling only moves pixels: a scaled image of the column
    // and row numbers says where each target pixel comes from. The scale is
    // separable (a target column takes one source column on every row), so
    // the first row and column of it are enough. Two images (column, row)
    // where the numbers do not fit into one pixel together.
    if (from.width() <= PackedLimit && from.height() <= PackedLimit) {
        const QImage both = indexImage(from, Index::Both).scaled(requested, mode, Qt::FastTransformation);
        for (int x = 0; x < both.width(); ++x)
            m_columns.push_back(indexAt(both, x, 0) & (PackedLimit - 1));
        for (int y = 0; y < both.height(); ++y)
            m_rows.push_back(indexAt(both, 0, y) >> 12);
        return;
    }
    const QImage columns = indexImage(from, Index::Column).scaled(requested, mode, Qt::FastTransformation);
    const QImage rows = indexImage(from, Index::Row).scaled(requested, mode, Qt::FastTransformation);
    for (int x = 0; x < columns.width(); ++x)
        m_columns.push_back(indexAt(columns, x, 0));
    for (int y = 0; y < rows.height(); ++y)
        m_rows.push_back(indexAt(rows, 0, y));
}

QImage KyFrameScaler::toRgb32(const cv::Mat& bgr, const QSize& size, Qt::AspectRatioMode mode, QImage reuse)
{
    if (bgr.empty() || bgr.dims != 2 || bgr.type() != CV_8UC3 || size.isEmpty())
        return QImage();
    learn(QSize(bgr.cols, bgr.rows), size, mode);
    const QSize target(int(m_columns.size()), int(m_rows.size()));
    if (target.isEmpty())
        return QImage();
    QImage picture = std::move(reuse);
    if (picture.size() != target || picture.format() != QImage::Format_RGB32 || !picture.isDetached())
        picture = QImage(target, QImage::Format_RGB32);
    // B, G, R in memory is 0x00RRGGBB read as a little-endian 32-bit word:
    // one 4-byte load per pixel, except from the last column, whose fourth
    // byte may lie past the frame's buffer.
    const int last = bgr.cols - 1;
    int whole = 0;
    while (whole < target.width() && m_columns[size_t(whole)] < last)
        ++whole;
    for (int y = 0; y < target.height(); ++y) {
        const uchar* source = bgr.ptr(m_rows[size_t(y)]);
        auto* line = reinterpret_cast<quint32*>(picture.scanLine(y));
        int x = 0;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
        for (; x < whole; ++x) {
            quint32 word;
            std::memcpy(&word, source + 3 * m_columns[size_t(x)], sizeof word);
            line[x] = word | 0xFF000000u;
        }
#endif
        for (; x < target.width(); ++x) {
            const uchar* p = source + 3 * m_columns[size_t(x)];
            line[x] = 0xFF000000u | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
        }
    }
    return picture;
}
