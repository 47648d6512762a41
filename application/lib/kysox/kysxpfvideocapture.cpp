/*
 * Turns the card's frame events into BGR images and offers them as a capture back end. start
 * checks the format, begins recording and resets the size tracking. grab then waits for an event,
 * maps the slot it names and has decode check the header and pick the decoder for the sensor
 * format, which writes bgr directly or by way of raw and an OpenCV conversion. retrieve hands out
 * the last bgr. The running flag ties this together: start sets it, cancelling clears it, and
 * grab's loop ends on it. The claim function at the end registers an opener that builds such a
 * back end on demand.
 */
#include "kysxpfvideocapture.h"

#include "kysox_global.h"

#include <capturebackend.h>
#include <localcaptureopeners.h>

#include <QtCore/QDebug>

#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cstring>

struct KySXPFVideoCapture::State {
    // Atomic, so that a cancel from another thread can end the loop in grab.
    std::atomic<bool> running{false};
    KyReference<KySolectrixDevice> device;
    sxpf_instance_s* handle = nullptr;
    cv::Mat bgr;
    cv::Mat raw;
    // Counts the payload bytes accepted for the current size, which is not the byte size of raw.
    unsigned int rawCapacity = 0;
    int lastWidth = 0, lastHeight = 0;
    int width = 0, height = 0;
    int frameRate = 0;
    int sameSizeCount = 0;
    // Once set, it holds until the next start.
    bool sizeLocked = false;
    int sensorFormat = 0;
    int widthDivisor = 1;
    int shift = 5;
    int conversionCode = 47;
    // 0 gives 8-bit and 2 gives 16-bit channels; the decoders refuse other values.
    int outputDepth = 0;

    bool decode(const uint8_t* frame);
    bool decodeRaw16(const uint8_t* payload, unsigned int length, int w, int h, bool changed);
    bool decodeYuv(const uint8_t* payload, unsigned int length, int w, int h, bool changed);
    bool decodeRgb16(const uint8_t* payload, unsigned int length, int w, int h, bool changed);
    bool decodeCsi2(const uint8_t* payload, unsigned int length, int rows, unsigned int frameRoom, bool changed);
    bool convert(int code);
    bool makeBgr(int rows, int cols);
};

namespace {
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }
// Swaps nibbles, then bit pairs, then neighbouring bits: 0x12 becomes 0x21, 0x84 and finally 0x48.
uint8_t reverseBits(uint8_t b)
{
    b = uint8_t((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = uint8_t((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return uint8_t((b & 0xAA) >> 1 | (b & 0x55) << 1);
}
} // namespace

KySXPFVideoCapture::KySXPFVideoCapture(KySolectrixDevice* device, KySolectrixSettings* settings)
    : d(std::make_shared<State>())
{
    d->device = device;
    // The values are copied here, so later changes to the record do not reach this capture.
    // Without settings the defaults in State apply.
    if (settings) {
        d->sensorFormat = int(settings->sensorFormat);
        d->conversionCode = int(settings->bayerMethod);
        // 12 sensor bits give a shift of 4; qMax keeps more than 16 bits from producing a negative
        // shift.
        d->shift = qMax(0, 16 - int(settings->sensorBits));
        d->outputDepth = int(settings->outputDepth);
    }
}

KySXPFVideoCapture::~KySXPFVideoCapture() = default;

bool KySXPFVideoCapture::open(int, int) { return d->device && d->device->open(); }

bool KySXPFVideoCapture::isOpened() const { return d->device && d->device->isOpen(); }

bool KySXPFVideoCapture::start()
{
    // Tested before startRecord, so a refused format leaves the card untouched.
    if (d->sensorFormat > 6 || d->sensorFormat < 0) {
        qCDebug(kySox) << "Unsupported sensor format:" << d->sensorFormat;
        return false;
    }
    // RAW16 and CSI-2 count one header column per pixel, the others two: 2560 columns are then
    // 1280 pixels.
    d->widthDivisor = (d->sensorFormat == 0 || d->sensorFormat == 6) ? 1 : 2;
    if (!d->device || !d->device->startRecord())
        return false;
    d->handle = reinterpret_cast<sxpf_instance_s*>(quintptr(d->device->getSXPFHandle()));
    d->running = true;
    // With the last size at zero, the first real frame counts as a size change, which makes the
    // decoders allocate their buffers.
    d->sameSizeCount = 0;
    d->sizeLocked = false;
    d->lastWidth = d->lastHeight = d->width = d->height = 0;
    d->rawCapacity = 0;
    d->bgr.release();
    d->raw.release();
    return true;
}

void KySXPFVideoCapture::release()
{
    qCDebug(kySox) << "KySXPFVideoCapture::release"
                    << "release me";
    if (d->device) {
        d->device->stop();
        d->device->close();
    }
    // The handle goes after the device is closed. bgr is kept, so retrieve still returns the last
    // image.
    d->handle = nullptr;
    d->lastWidth = d->lastHeight = d->width = d->height = 0;
    d->frameRate = 0;
}

bool KySXPFVideoCapture::grab()
{
    const KySxpfKit* kit = kySxpfKit();
    if (!d->running || !kit || !d->device)
        return false;
    bool decoded = false;
    while (!decoded && d->running) {
        int datum = 0;
        // If the wait or the fetch yields nothing, the loop tests running again, which lets a
        // cancel take effect between frames.
        if (!d->device->waitForEvent(100000) || !d->device->getNextNextFrame(datum))
            continue;
        // The mask undoes sign extension: slot 200 (0xC8) makes datum negative, and the shift
        // alone would not give 200.
        const int slot = (datum >> 24) & 0xFF;
        const auto* frame = static_cast<const uint8_t*>(kit->get_frame_ptr(d->handle, slot));
        if (frame) {
            // A frame claiming more than one slot holds is not read.
            const uint32_t frameSize = le32(frame);
            const int room = d->device->getBufferSize();
            if (room > 0 && frameSize > uint32_t(room))
                qCDebug(kySox) << "SXPF: frame larger than the buffer:" << frameSize << ">" << room;
            else
                decoded = d->decode(frame);
        }
        // Handed back whether or not decoding worked, or the card would run out of slots. The
        // pixels have been copied out by now, and frame must not be read after this.
        kit->release_frame(d->handle, slot, 0);
    }
    return decoded;
}

bool KySXPFVideoCapture::retrieve(cv::OutputArray image, int)
{
    // A cv::Mat receives a second reference to the same pixels, not a copy; decode's reference
    // count test depends on that.
    image.assign(d->bgr);
    return !d->bgr.empty() && d->bgr.total() > 0;
}

bool KySXPFVideoCapture::set(int propId, double)
{
    if (propId == kyvio::CAP_PROP_CANCEL)
        d->running = false;
    // False even for a cancel that took effect, so the result says nothing about success.
    return false;
}

double KySXPFVideoCapture::get(int propId) const
{
    switch (propId) {
    // 3, 4 and 5 are OpenCV's property numbers for frame width, height and rate.
    case 3: return d->width;
    case 4: return d->height;
    case 5: return d->frameRate;
    default: return 0;
    }
}

// Decodes a frame from memory without a card. The header's columns count as two per pixel whatever
// the format, until the next start. The buffer must be as long as its own size field says, since
// no length is passed to check it against.
bool KySXPFVideoCapture::parseRAWFrame(char* frame)
{
    d->widthDivisor = 2;
    return d->decode(reinterpret_cast<const uint8_t*>(frame));
}

bool KySXPFVideoCapture::State::decode(const uint8_t* frame)
{
    const uint32_t frameSize = le32(frame);
    const unsigned int headerSize = le16(frame + 8);
    const unsigned int bits = frame[10];
    const unsigned int sampleSize = frame[11];
    const int rows = le16(frame + 12);
    const int columns = le16(frame + 14);
    // The product is taken in 64 bits: 16-bit rows and columns with up to 31 bytes each exceed 32
    // bits.
    const uint64_t length = uint64_t(bits / 8) * uint64_t(rows) * uint64_t(columns);
    // Keeps the payload inside the frame's stated size and also ensures that frameSize -
    // headerSize below cannot wrap.
    if (headerSize + length > frameSize) {
        qCDebug(kySox) << "SXPF: framebuffer overflow: " << headerSize + length << ">" << frameSize;
        return false;
    }
    const int w = columns / widthDivisor;
    const int h = rows;
    bool changed;
    if (w == lastWidth && h == lastHeight) {
        // The first frame of a size leaves the count at 1, so the 18th in a row sees 17 and locks
        // the size.
        if (sameSizeCount > 16)
            sizeLocked = true;
        changed = false;
    } else {
        qCDebug(kySox) << "SXPF: frame size:" << w << "x" << h << sameSizeCount << sizeLocked;
        qCDebug(kySox) << " BPP: " << bits << " Sample-size: " << sampleSize << " Frame size:" << frameSize;
        // Returns before lastWidth and lastHeight change, so frames of the locked size go on being
        // decoded after a stray one.
        if (sizeLocked) {
            qCDebug(kySox) << "SXPF: unexpected frame size change, frame size already locked";
            return false;
        }
        lastWidth = w;
        lastHeight = h;
        sameSizeCount = 0;
        changed = true;
    }
    ++sameSizeCount;
    // A retrieved image that the caller still holds is never written over.
    if (!bgr.empty() && bgr.u && bgr.u->refcount > 1)
        bgr = cv::Mat(bgr.size(), bgr.type());
    const uint8_t* payload = frame + headerSize;
    switch (sensorFormat) {
    case 0: return decodeRaw16(payload, unsigned(length), w, h, changed);
    case 1:
    case 2:
    case 3:
    case 4: return decodeYuv(payload, unsigned(length), w, h, changed);
    case 5: return decodeRgb16(payload, unsigned(length), w, h, changed);
    // CSI-2 takes its line length from the packets, so it needs all bytes behind the header as its
    // limit.
    case 6: return decodeCsi2(payload, unsigned(length), rows, unsigned(frameSize - headerSize), changed);
    default: return false;
    }
}

bool KySXPFVideoCapture::State::makeBgr(int rows, int cols)
{
    if (outputDepth == 0)
        bgr.create(rows, cols, CV_8UC3);
    else if (outputDepth == 2)
        bgr.create(rows, cols, CV_16UC3);
    else {
        qCDebug(kySox) << "SXPF: unsupported output depth: " << outputDepth;
        return false;
    }
    return true;
}

bool KySXPFVideoCapture::State::convert(int code)
{
    // cvtColor throws when the code does not suit raw; turned into false, this costs one frame
    // instead of ending grab with an exception.
    try {
        cv::cvtColor(raw, bgr, code);
    } catch (const cv::Exception& e) {
        qCDebug(kySox) << "SXPF: colour conversion" << code << "refused:" << e.what();
        return false;
    }
    return true;
}

bool KySXPFVideoCapture::State::decodeRaw16(const uint8_t* payload, unsigned int length, int w, int h, bool changed)
{
    if (changed) {
        if (!makeBgr(h, w))
            return false;
        raw.create(h, w, outputDepth == 0 ? CV_8UC1 : CV_16UC1);
        // Input bytes: two per pixel at either output depth.
        rawCapacity = unsigned(w) * unsigned(h) * 2u;
        width = w;
        height = h;
    }
    // The header's bit count may not be 16: at 32 bits, 640 x 480 has 1228800 bytes against a
    // capacity of 614400, and writing them would overrun raw.
    if (length > rawCapacity) {
        qCDebug(kySox) << "SXPF: RAW16 image size overflow:" << length << ">" << rawCapacity;
        return false;
    }
    // With a shift of 4 the mask is 0x0FFF: 0xF123 becomes 0x123, then 0x1230 in 16-bit output or
    // 0x12 in 8-bit output.
    const uint16_t mask = uint16_t(0xFFFF >> shift);
    const unsigned int samples = length / 2;
    if (outputDepth == 2) {
        auto* out = raw.ptr<uint16_t>();
        for (unsigned int i = 0; i < samples; ++i)
            out[i] = uint16_t((le16(payload + 2 * i) & mask) << shift);
    } else {
        auto* out = raw.ptr<uint8_t>();
        for (unsigned int i = 0; i < samples; ++i)
            out[i] = uint8_t(((le16(payload + 2 * i) & mask) << shift) >> 8);
    }
    return convert(conversionCode);
}

bool KySXPFVideoCapture::State::decodeYuv(const uint8_t* payload, unsigned int length, int w, int h, bool changed)
{
    if (changed) {
        if (outputDepth != 0 && outputDepth != 2)
            return false;
        raw.create(h, w, CV_8UC2);
        bgr.create(h, w, outputDepth == 0 ? CV_8UC3 : CV_16UC3);
        // A row of raw has two bytes per pixel and the input twice that: 640 x 480 gives 2 * 1280
        // * 480 = 1228800.
        rawCapacity = 2u * unsigned(raw.step[0]) * unsigned(raw.rows);
        width = w;
        height = h;
    }
    if (sensorFormat == 4)
        qCDebug(kySox) << "SXPF: inverted YUV422" << length << rawCapacity;
    if (length > rawCapacity) {
        qCDebug(kySox) << "SXPF: YUV422 image size overflow:" << length << ">" << rawCapacity;
        return false;
    }
    uint8_t* out = raw.ptr<uint8_t>();
    const unsigned int groups = length / 4;
    const bool reversed = sensorFormat == 4;
    // In stripes of 64 Ki groups on OpenCV's worker threads.
    const int stripe = 65536;
    // The stripe count is rounded up and qMin cuts the last one short: 307200 groups make 5
    // stripes, the fifth ending at 307200 instead of 327680.
    cv::parallel_for_(cv::Range(0, int((groups + stripe - 1) / stripe)), [&](const cv::Range& r) {
        const unsigned int end = qMin(groups, unsigned(r.end) * stripe);
        for (unsigned int i = unsigned(r.start) * stripe; i < end; ++i) {
            // The second and fourth byte of each group are padding and are skipped.
            const uint8_t a = payload[4 * i], b = payload[4 * i + 2];
            out[2 * i] = reversed ? reverseBits(a) : a;
            out[2 * i + 1] = reversed ? reverseBits(b) : b;
        }
    });
    // Formats 1 and 4 share the UYVY order; they differ in the bit reversal above.
    const int code = sensorFormat == 2 ? cv::COLOR_YUV2BGR_YUY2 : sensorFormat == 3 ? cv::COLOR_YUV2BGR_YVYU : cv::COLOR_YUV2BGR_UYVY;
    return convert(code);
}

bool KySXPFVideoCapture::State::decodeRgb16(const uint8_t* payload, unsigned int length, int w, int h, bool changed)
{
    if (changed) {
        if (!makeBgr(h, w))
            return false;
        width = w;
        height = h;
    }
    // Catches a repeated size for which no image was ever allocated.
    if (bgr.empty())
        return false;
    // Takes the smaller of payload and image, so neither is overrun.
    const unsigned int groups = qMin(length / 4, unsigned(w) * unsigned(h));
    if (outputDepth == 2) {
        auto* out = bgr.ptr<uint16_t>();
        for (unsigned int i = 0; i < groups; ++i) {
            const unsigned v = payload[4 * i] | (payload[4 * i + 2] << 8);
            out[3 * i] = uint16_t(v & 0xF800);
            out[3 * i + 1] = uint16_t((v & 0x07E0) << 5);
            out[3 * i + 2] = uint16_t((v << 11) & 0xFFFF);
        }
    } else {
        auto* out = bgr.ptr<uint8_t>();
        for (unsigned int i = 0; i < groups; ++i) {
            // 0xFC01 gives blue 248, green 128 and red 8. The low bits stay zero, so full blue
            // reads 248, not 255.
            const unsigned v = payload[4 * i] | (payload[4 * i + 2] << 8);
            out[3 * i] = uint8_t((v >> 8) & 0xF8);
            out[3 * i + 1] = uint8_t((v >> 3) & 0xFC);
            out[3 * i + 2] = uint8_t((v << 3) & 0xFF);
        }
    }
    return true;
}

// Each line is a packet: four marker bytes, the data type, a 16-bit byte count wc, one more byte,
// then wc bytes of pixels and four closing bytes. The first packet sets type and length for the
// whole frame.
bool KySXPFVideoCapture::State::decodeCsi2(const uint8_t* p, unsigned int length, int rows, unsigned int frameRoom, bool changed)
{
    if (length < 8 || rows <= 0)
        return false;
    const uint32_t sot = le32(p);
    if (sot != 0xB8B8B8B8u) {
        qCDebug(kySox).noquote() << "ERROR: CSI2 - Invalid SOT" << QString::number(sot, 16);
        return false;
    }
    const int type = p[4];
    const unsigned int wc = le16(p + 5);
    int bits;
    switch (type) {
    case 0x28: bits = 6; break;
    case 0x29: bits = 7; break;
    case 0x2A: bits = 8; break;
    case 0x2B: bits = 10; break;
    case 0x2C: bits = 12; break;
    case 0x2D: bits = 14; break;
    default:
        qCDebug(kySox).noquote() << "ERROR: CSI2 - Unhandler data type:" << QString::number(type, 16);
        return false;
    }
    const unsigned int lineLength = wc + 12;
    // Every line, and the next line's marker checked after the last but
    // one, lies inside the frame.
    if (uint64_t(lineLength) * unsigned(rows) > frameRoom)
        return false;
    // 2400 bytes of 10-bit pixels make 1920 per line.
    const int ppl = int(wc * 8 / unsigned(bits));
    const bool depth16 = outputDepth == 2;
    // Pixels per line and rows come from the packets: another shape is a
    // new size even when the header's columns did not change.
    if (changed || raw.cols != ppl || raw.rows != rows || raw.depth() != (depth16 ? CV_16U : CV_8U)) {
        qCDebug(kySox) << "ImCh" << ppl << rows;
        if (!makeBgr(rows, ppl))
            return false;
        raw.create(rows, ppl, depth16 ? CV_16UC1 : CV_8UC1);
        width = ppl;
        height = rows;
    }
    for (int line = 0; line < rows; ++line) {
        // Lines are found by a fixed stride, so each must be as long as the first.
        const uint8_t* l = p + size_t(line) * lineLength;
        if (line + 1 < rows) {
            // A wrong marker means the line length does not hold. Leaving here skips convert, so
            // the pixels in raw do not reach bgr.
            const uint16_t next = le16(l + lineLength);
            if (next != 0xB8B8) {
                qCDebug(kySox).noquote() << "ERROR: CSI2 - Invalid EOT" << size_t(line) * lineLength << QString::number(next, 16);
                return false;
            }
        }
        const uint8_t* in = l + 8;
        uint16_t* o16 = depth16 ? raw.ptr<uint16_t>(line) : nullptr;
        uint8_t* o8 = depth16 ? nullptr : raw.ptr<uint8_t>(line);
        // Aligns the value to the top of the output: 10-bit 0x3FF becomes 0xFFC0 in 16 bits and
        // 0xFF in 8 bits.
        auto put = [&](int x, unsigned value, int valueBits) {
            if (depth16)
                o16[x] = uint16_t(value << (16 - valueBits));
            else
                o8[x] = uint8_t(valueBits >= 8 ? value >> (valueBits - 8) : value << (8 - valueBits));
        };
        // The packed formats are read in whole groups, so in stays within the line's wc bytes.
        int x = 0;
        switch (bits) {
        case 8:
            for (; x < ppl; ++x)
                put(x, in[x], 8);
            break;
        case 10:
            // Four bytes hold the upper eight bits and the fifth the lower two of each, first
            // pixel lowest: 0x80 with 0x03 gives 0x203.
            for (; x + 3 < ppl; x += 4, in += 5)
                for (int k = 0; k < 4; ++k)
                    put(x + k, (unsigned(in[k]) << 2) | ((in[4] >> (2 * k)) & 3), 10);
            break;
        case 12:
            for (; x + 1 < ppl; x += 2, in += 3) {
                // The third byte holds the lower four bits of both pixels, the first in its low
                // nibble.
                put(x, (unsigned(in[0]) << 4) | (in[2] & 0x0F), 12);
                put(x + 1, (unsigned(in[1]) << 4) | (in[2] >> 4), 12);
            }
            break;
        case 14:
            for (; x + 3 < ppl; x += 4, in += 7) {
                // The lower six bits of the four pixels lie end to end in bytes 4 to 6, so the
                // middle two pixels join parts of two bytes.
                put(x, (unsigned(in[0]) << 6) | (in[4] & 0x3F), 14);
                put(x + 1, (unsigned(in[1]) << 6) | (in[4] >> 6) | ((in[5] & 0x0F) << 2), 14);
                put(x + 2, (unsigned(in[2]) << 6) | (in[5] >> 4) | ((in[6] & 0x03) << 4), 14);
                put(x + 3, (unsigned(in[3]) << 6) | (in[6] >> 2), 14);
            }
            break;
        case 6:
            for (; x + 3 < ppl; x += 4, in += 3) {
                const unsigned v = in[0] | (in[1] << 8) | (in[2] << 16);
                for (int k = 0; k < 4; ++k)
                    put(x + k, (v >> (6 * k)) & 0x3F, 6);
            }
            break;
        case 7:
            for (; x + 7 < ppl; x += 8, in += 7) {
                // Eight 7-bit pixels span 56 bits, more than a 32-bit value could gather.
                uint64_t v = 0;
                for (int k = 0; k < 7; ++k)
                    v |= uint64_t(in[k]) << (8 * k);
                for (int k = 0; k < 8; ++k)
                    put(x + k, unsigned(v >> (7 * k)) & 0x7F, 7);
            }
            break;
        }
        if (line + 1 < rows && le32(l + lineLength) != 0xB8B8B8B8u) {
            qCDebug(kySox).noquote() << "ERROR: CSI2 - Invalid SOT" << QString::number(le32(l + lineLength), 16);
            return false;
        }
    }
    return convert(conversionCode);
}

namespace {
// A claimed local index as a back end of the video I/O layer.
class SxpfCaptureBackend : public kyvio::CaptureBackend
{
public:
    SxpfCaptureBackend(KySolectrixDevice* device, KySolectrixSettings settings)
        : m_settings(std::move(settings)), m_capture(device, &m_settings)
    {
    }
    // m_capture's own destructor does not stop or close the device, so it is done here.
    ~SxpfCaptureBackend() override { m_capture.release(); }
    bool open() { return m_capture.open(0, 0); }
    bool start() override { return m_capture.start(); }
    bool grab() override { return m_capture.grab(); }
    bool retrieve(cv::OutputArray image, int flag) override { return m_capture.retrieve(image, flag); }
    bool set(int propId, double value) override { return m_capture.set(propId, value); }
    double get(int propId) const override { return m_capture.get(propId); }
    void cancel() override { m_capture.set(kyvio::CAP_PROP_CANCEL, 0); }

private:
    // Must stay declared before m_capture, whose constructor reads the settings through a pointer
    // to this member.
    KySolectrixSettings m_settings;
    KySXPFVideoCapture m_capture;
};
} // namespace

bool kySxpfClaimLocalIndex(int index, KyReference<KySolectrixDevice> device, const KySolectrixSettings& settings)
{
    if (!device)
        return false;
    KySolectrixSettings copy(settings);
    // The opener may run long after this call, so it holds a counted reference to the device and
    // its own copy of the settings.
    return kyvio::LocalCaptureOpeners::claim(index, [device, copy](int) -> kyvio::CaptureBackend* {
        auto* backend = new SxpfCaptureBackend(device.data(), copy);
        if (!backend->open()) {
            // Read before the delete, because the back end's destructor calls stop and close on
            // this same device.
            qWarning().noquote() << device->getLastErrorText();
            delete backend;
            return nullptr;
        }
        return backend;
    });
}
