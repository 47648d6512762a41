/*
 * Writes images into a card's mapped frame slot in the layout of the chosen sensor format and
 * queues the slot for sending. allocate must succeed first, since it maps the slot and sets the
 * header fields that stay the same. Each send then checks the image, completes the header, has a
 * fill function write the pixels behind it and passes the slot to the kit. m_free tells who has
 * the slot: send clears it, and freeBuffer or a failed queueing sets it again.
 */
#include "kysxpfplaybackbuffer.h"

#include <QtCore/QDebug>
#include <QtCore/QtEndian>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <cstring>

namespace {
const int kHeaderSize = 64;

void put16(uint8_t* p, quint16 v) { qToLittleEndian(v, p); }
void put32(uint8_t* p, quint32 v) { qToLittleEndian(v, p); }
void put64(uint8_t* p, qint64 v) { qToLittleEndian(v, p); }

// Channel (0 blue, 1 green, 2 red) of the BGR pixel each colour filter
// pattern puts at [row parity][column parity].
bool bayerPattern(unsigned int method, int pattern[2][2])
{
    // Method 46 takes blue at even row and even column, red at odd row and odd column, and green
    // at the two mixed positions.
    static const int patterns[4][2][2] = {
        {{0, 1}, {1, 2}}, // 46 BG
        {{1, 0}, {2, 1}}, // 47 GB
        {{2, 1}, {1, 0}}, // 48 RG
        {{1, 2}, {0, 1}}, // 49 GR
    };
    if (method < 46 || method > 49)
        return false;
    std::memcpy(pattern, patterns[method - 46], sizeof patterns[0]);
    return true;
}
} // namespace

KySXPFPlaybackBuffer::KySXPFPlaybackBuffer(sxpf_instance_s* handle) : m_handle(handle) {}

KySXPFPlaybackBuffer::~KySXPFPlaybackBuffer()
{
    const KySxpfKit* kit = kySxpfKit();
    // A slot still queued on the card (m_free false) is not handed over a second time.
    if (!m_frame || !m_free || !kit)
        return;
    const int result = kit->release_frame(m_handle, int(m_slot), m_queuedSize);
    if (result < 0)
        qCWarning(kySox) << "ERROR: sxpf_release_frame failed:" << result;
}

bool KySXPFPlaybackBuffer::allocate(unsigned int cardIndex, unsigned int bufferSize, unsigned int value)
{
    const KySxpfKit* kit = kySxpfKit();
    if (!kit || !m_handle)
        return false;
    uint32_t slot = 0;
    const int result = kit->alloc_playback_frame(m_handle, &slot, value);
    if (result < 0) {
        qCWarning(kySox) << "ERROR: sxpf_alloc_playback_frame failed:" << result;
        return false;
    }
    auto* frame = static_cast<uint8_t*>(kit->get_frame_ptr(m_handle, int(slot)));
    if (!frame) {
        qCWarning(kySox) << "ERROR: sxpf_get_frame_ptr failed";
        return false;
    }
    // Set after both kit calls have worked, so a failed first allocate leaves m_frame null and
    // send refuses.
    m_slot = slot;
    m_frame = frame;
    // Header bytes that neither this function nor send writes go out as zero.
    std::memset(m_frame, 0, kHeaderSize);
    put16(m_frame + 8, kHeaderSize);
    m_frame[4] = 0;
    m_frame[5] = 1;
    // The card index takes the upper four bits and send adds the port below: card 2 with port 1
    // becomes 0x21.
    m_frame[6] = uint8_t((cardIndex & 0xF) << 4);
    qCDebug(kySox) << "Buffer index:" << m_slot;
    qCDebug(kySox).noquote() << "Buffer size:" << QString::number(bufferSize, 16)
                             << QString::number(bufferSize & 0xFFFFFF, 16);
    m_capacity = bufferSize;
    return true;
}

bool KySXPFPlaybackBuffer::refuse(const QString& text, bool warning)
{
    m_lastError = text;
    if (warning)
        qCWarning(kySox).noquote() << text;
    else
        qCDebug(kySox).noquote() << text;
    return false;
}

bool KySXPFPlaybackBuffer::send(KySolectrixSettings::SensorFormat format, unsigned int bayerMethod,
    unsigned int sensorBits, const cv::Mat& image, int channel, qint64 startTicks, qint64 endTicks)
{
    // m_free is not tested here: the caller must pick a slot for which isFree() holds, or the
    // pixels of a frame still queued are overwritten.
    const KySxpfKit* kit = kySxpfKit();
    if (!kit || !m_frame)
        return refuse(QStringLiteral("SXPF: no playback buffer allocated"), true);
    if (image.empty() || image.type() != CV_8UC3)
        return refuse(QStringLiteral("SXPF: playback image is not an 8-bit BGR image"), true);
    const int port = channel & 0xF;
    const quint32 rows = quint32(image.rows), columns = quint32(image.cols);
    // Rows and (doubled) columns are 16-bit header fields.
    const bool doubled = format >= KySolectrixSettings::SensorFormatYuv422Uyvy
        && format <= KySolectrixSettings::SensorFormatRgb565 && format != KySolectrixSettings::SensorFormatYuv422UyvyInverted;
    // A width of 40000 passes as RAW16, but doubled it is 80000, which a 16-bit field would cut
    // off.
    if (rows > 0xFFFF || columns * (doubled ? 2 : 1) > 0xFFFF)
        return refuse(QStringLiteral("SXPF: image too large for the frame header: %1x%2").arg(columns).arg(rows), true);
    m_frame[6] = uint8_t((m_frame[6] & 0xF0) | port);
    put64(m_frame + 16, startTicks);
    put64(m_frame + 24, endTicks);
    put16(m_frame + 12, quint16(rows));
    put16(m_frame + 14, quint16(columns));
    put32(m_frame + 36, 162);
    // Uses the image's own width even where the width field is doubled further down: 1920 columns
    // give 2082 * 220 = 458040.
    put32(m_frame + 40, (columns + 162) * 220);

    // Frames must stay below the card's buffer size.
    auto fits = [this](quint64 size) {
        // Sizes are compared in 64 bits because large images would wrap in 32. A size that passes
        // is below the 32-bit capacity, so the later casts lose nothing.
        if (size < m_capacity)
            return true;
        refuse(QStringLiteral("SXPF: frame size exceeds maximum buffer size: ") + QString::number(size), true);
        return false;
    };
    quint64 frameSize = kHeaderSize;
    switch (format) {
    case KySolectrixSettings::SensorFormatRaw16: {
        int pattern[2][2];
        // fillRaw ignores the result of its own pattern lookup, so an unknown method has to be
        // stopped here.
        if (!bayerPattern(bayerMethod, pattern))
            return refuse(QStringLiteral("SXPF: unsupported bayer methodh: ") + QString::number(bayerMethod), false);
        // With 17 bits fillRaw would shift 255 up by 9 to 130560, spilling into the neighbouring
        // sample.
        if (sensorBits > 16)
            return refuse(QStringLiteral("SXPF: BPP setting overflows: ") + QString::number(sensorBits), false);
        // Two bytes per pixel: 1920 x 1080 gives 4147200 + 64 = 4147264.
        frameSize = quint64(rows) * columns * 2 + kHeaderSize;
        if (!fits(frameSize))
            return false;
        m_frame[10] = 16;
        m_frame[11] = uint8_t(sensorBits);
        fillRaw(bayerMethod, sensorBits, image);
        break;
    }
    case KySolectrixSettings::SensorFormatYuv422Uyvy:
    case KySolectrixSettings::SensorFormatYuv422Yuyv:
    case KySolectrixSettings::SensorFormatYuv422Yvyu:
        // fillYuv reads pixels in pairs and would run past the end of an odd row.
        if (columns % 2)
            return refuse(QStringLiteral("SXPF: odd image width for YUV 4:2:2 playback: ") + QString::number(columns), true);
        frameSize = quint64(rows) * columns * 4 + kHeaderSize;
        if (!fits(frameSize))
            return false;
        m_frame[10] = 32;
        m_frame[11] = 32;
        put16(m_frame + 14, quint16(columns * 2));
        fillYuv(int(format), image);
        break;
    case KySolectrixSettings::SensorFormatRgb565:
        frameSize = quint64(rows) * columns * 4 + kHeaderSize;
        if (!fits(frameSize))
            return false;
        m_frame[10] = 16;
        m_frame[11] = 32;
        // Each pixel fills two 16-bit words, so the doubled width times two bytes matches the four
        // bytes per pixel in frameSize.
        put16(m_frame + 14, quint16(columns * 2));
        fillRgb565(image);
        break;
    case KySolectrixSettings::SensorFormatCsi2:
        qCWarning(kySox) << "WARNING: Playbacking CSI2 is not supported for the moment";
        break;
    default:
        qCWarning(kySox) << "WARNING: Unsupported playback format: " << int(format);
        break;
    }
    put32(m_frame, quint32(frameSize));
    m_queuedSize = quint32(frameSize);
    m_free = false;
    // One line per frame: debug, not warning, so that replay does not
    // flood the log.
    qCDebug(kySox).nospace() << "SXPF: sending frame - channel:" << port << " BI" << m_slot << " H"
                               << static_cast<const void*>(m_handle) << " T-start" << quint32(quint64(startTicks) >> 32)
                               << ":" << quint32(startTicks) << " size: " << m_queuedSize << " Format" << int(format)
                               << " res:" << columns << "x" << rows << " sizeof(*hdr)" << kHeaderSize;
    // The port sits above the 30 bits left for the size: port 1 with 4147264 bytes (0x3F4840)
    // gives 0x403F4840.
    const quint32 sizeWord = (quint32(port & 3) << 30) | m_queuedSize;
    const int result = kit->release_frame(m_handle, int(m_slot), sizeWord);
    if (result < 0) {
        // The card did not take the slot: it stays ours and free.
        m_free = true;
        return refuse(QStringLiteral("ERROR: sxpf_release_frame failed: ") + QString::number(result), true);
    }
    m_lastError.clear();
    return true;
}

void KySXPFPlaybackBuffer::fillRaw(unsigned int bayerMethod, unsigned int sensorBits, const cv::Mat& image)
{
    int pattern[2][2];
    bayerPattern(bayerMethod, pattern);
    // Samples of fewer than 8 bits keep the channel's top bits.
    const int left = sensorBits >= 8 ? int(sensorBits) - 8 : 0;
    // At least one of the two shifts is zero. A channel value of 200 becomes 200 << 4 = 3200 for
    // 12 bits and 200 >> 2 = 50 for 6 bits.
    const int right = sensorBits >= 8 ? 0 : 8 - int(sensorBits);
    const int cols = image.cols;
    uint8_t* payload = m_frame + kHeaderSize;
    // Rows can run in parallel because each one writes its own stretch of the payload, found from
    // y alone.
    cv::parallel_for_(cv::Range(0, image.rows), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) {
            const uint8_t* src = image.ptr<uint8_t>(y);
            uint8_t* dst = payload + size_t(y) * size_t(cols) * 2;
            const int c0 = pattern[y & 1][0], c1 = pattern[y & 1][1];
            int x = 0;
            for (; x + 1 < cols; x += 2, src += 6, dst += 4) {
                // Two little-endian samples in one store.
                const quint32 s0 = quint32((src[c0] << left) >> right);
                const quint32 s1 = quint32((src[3 + c1] << left) >> right);
                qToLittleEndian(s0 | (s1 << 16), dst);
            }
            // The last pixel of an odd row has an even column index, hence c0.
            if (x < cols)
                qToLittleEndian(quint16((src[c0] << left) >> right), dst);
        }
    }, 8);
}

void KySXPFPlaybackBuffer::fillYuv(int format, const cv::Mat& image)
{
    cv::Mat yuv;
    cv::cvtColor(image, yuv, cv::COLOR_BGR2YUV); // code 82: Y, U, V per pixel
    const int cols = image.cols;
    uint8_t* payload = m_frame + kHeaderSize;
    for (int y = 0; y < yuv.rows; ++y) {
        const uint8_t* p = yuv.ptr<uint8_t>(y);
        uint8_t* dst = payload + size_t(y) * size_t(cols) * 4;
        for (int x = 0; x < cols; x += 2, p += 6, dst += 8) {
            // Both pixels share the chroma of the first; that of the second is dropped.
            const uint8_t y0 = p[0], u0 = p[1], v0 = p[2], y1 = p[3];
            uint8_t order[4];
            // 1 is UYVY, 2 is YUYV and the rest YVYU, the numbering that decodeYuv uses on the
            // capture side.
            if (format == 1) {
                order[0] = u0; order[1] = y0; order[2] = v0; order[3] = y1;
            } else if (format == 2) {
                order[0] = y0; order[1] = u0; order[2] = y1; order[3] = v0;
            } else {
                order[0] = y0; order[1] = v0; order[2] = y1; order[3] = u0;
            }
            // Each byte becomes the low half of a 16-bit word, which is why the frame takes four
            // bytes per pixel.
            for (int k = 0; k < 4; ++k) {
                dst[2 * k] = order[k];
                dst[2 * k + 1] = 0;
            }
        }
    }
}

void KySXPFPlaybackBuffer::fillRgb565(const cv::Mat& image)
{
    const int cols = image.cols;
    uint8_t* payload = m_frame + kHeaderSize;
    for (int y = 0; y < image.rows; ++y) {
        const uint8_t* p = image.ptr<uint8_t>(y);
        uint8_t* dst = payload + size_t(y) * size_t(cols) * 4;
        for (int x = 0; x < cols; ++x, p += 3, dst += 4) {
            // 5-6-5 with blue on top; green keeps its six top bits.
            const quint16 v = quint16(((p[0] & 0xF8) << 8) | ((p[1] & 0xFC) << 3) | (p[2] >> 3));
            // Blue 255, green 128 and red 8 give 0xF800 | 0x0400 | 0x0001 = 0xFC01, stored as 01
            // 00 FC 00.
            dst[0] = uint8_t(v & 0xFF);
            dst[1] = 0;
            dst[2] = uint8_t(v >> 8);
            dst[3] = 0;
        }
    }
}
