/*
 * Turns calls from QML into commands for the shared MATLAB engine and converts values both ways
 * between column-major MATLAB arrays and numbers, JavaScript lists, video frames and images.
 * Commands and stores pass a Latin-1 check and return the engine's result, with -1 for input
 * refused here. Both converting reads fetch an array through read(), own it while they copy its
 * contents and then destroy it. For images, arrayToImage() checks shape, size and class before
 * fillImage() picks the element type, fillBlocks() walks the picture and storeStrip() writes the
 * pixels. The base directory found in classBegin() is used when the session is first started, so
 * it has to be known by then.
 */
#include "kyqmlmatlabengine.h"

#include "kyimagecontainer.h"
#include "kymatlabengine.h"
#include "kyproject.h"
#include "kyprojectqmlproxy.h"
#include "kysaedata.h"
#include "kytimerbase.h"
#include "kyvideoframeqdata.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtQml/QJSEngine>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>

#include <opencv2/core.hpp>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

// Debug messages of this category, including what log() writes when there is no project, stay
// hidden until a logging rule enables them.
Q_LOGGING_CATEGORY(lcMatlabQml, "pelkora.matlab.qml", QtWarningMsg)

namespace {

// Relies on the numeric ids being consecutive. The default branches of fillImage() and
// elementValue() read every id they do not name as 64-bit unsigned, so an array of another class
// must be turned away here first.
bool isNumericClass(int id)
{
    return id >= KyMxDouble && id <= KyMxUInt64;
}

// Column-major elements into image lines.
//
// The image is filled in blocks of BlockColumns columns from top to bottom,
// StripRows lines at a time: the elements of a block are contiguous in each
// plane, so every plane is read front to back, and each block writes 384
// bytes (six cache lines) of each RGB line in turn.
// Within a strip, 16 x 16 pixels are transposed in SSE2 registers (16 byte
// loads down the columns, 16 byte stores along the lines); the strip below the
// last full one and the columns right of the last full 16 go pixel by pixel.
// A walk line by line instead reads one byte every h bytes and misses the
// cache on almost every read.
constexpr size_t BlockColumns = 128;
// Tied to the 16 bytes of an SSE2 register: store16x16() loads 16 rows of a column at once, and
// strips of exactly this height take that path.
constexpr size_t StripRows = 16;

// Byte planes of one strip: element (r, c) of channel k at
// plane[k][c * stride + r], r < StripRows.
struct BytePlanes
{
    // With one channel only plane[0] is set, so code that reads the planes must stay below its
    // Channels parameter.
    const uchar* plane[3];
    // Bytes from one column to the next: the image height when elements are read in place,
    // StripRows when they come from the conversion buffer.
    size_t stride;
};

#if defined(__SSE2__)
// 16 x 16 bytes transposed: byte j of v[i] becomes byte i of v[j]. Each
// round interleaves vector i with vector i + 8 byte by byte, which rotates
// the 8 bits (vector index, byte index) of every byte's place by one; four
// rounds swap the two indices.
Q_ALWAYS_INLINE void transpose16(__m128i* v)
{
#pragma GCC unroll 4
    for (int round = 0; round < 4; ++round) {
        // A second set of registers is needed because output 2 * i would overwrite inputs that
        // later steps still read.
        __m128i next[16];
#pragma GCC unroll 8
        for (int i = 0; i < 8; ++i) {
            // Byte 0 of v[1] shows the path: it moves to vector 2, then 4, then 8, and the fourth
            // round puts it at byte 1 of v[0], its transposed place.
            next[2 * i] = _mm_unpacklo_epi8(v[i], v[i + 8]);
            next[2 * i + 1] = _mm_unpackhi_epi8(v[i], v[i + 8]);
        }
#pragma GCC unroll 16
        for (int i = 0; i < 16; ++i)
            v[i] = next[i];
    }
}

// 16 x 16 pixels from columns c ... c + 15 of a full strip; `out` is the
// first pixel's byte in the strip's first line. The strip's 16 elements of
// channel k of column j form vector Channels * j + k; the block's lines are
// then the transpose of these vectors, 16 bytes (one transpose of 16
// vectors) at a time.
template <size_t Channels>
Q_ALWAYS_INLINE void store16x16(const BytePlanes& in, size_t c, uchar* out, size_t lineLength)
{
#pragma GCC unroll 3
    for (size_t part = 0; part < Channels; ++part) {
        __m128i v[16];
#pragma GCC unroll 16
        for (size_t i = 0; i < 16; ++i) {
            // With three channels, part 1 and i = 0 give vector 16, which is channel 1 of column c
            // + 5. That is byte 16 of the line, since 3 * 5 + 1 = 16.
            const size_t vector = 16 * part + i;
            const uchar* column = in.plane[vector % Channels] + (c + vector / Channels) * in.stride;
            v[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column));
        }
        transpose16(v);
#pragma GCC unroll 16
        // Three parts write 48 bytes per line, exactly 16 RGB pixels, so nothing right of column c
        // + 15 is touched.
        for (size_t r = 0; r < 16; ++r)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + r * lineLength + 16 * part), v[r]);
    }
}
#endif

// Rows 0 ... n - 1 and columns 0 ... m - 1 of a strip into the image from
// `out` (its first pixel's byte).
template <size_t Channels>
void storeStrip(const BytePlanes& in, size_t n, size_t m, uchar* out, size_t lineLength)
{
    // Marks where the vector path stopped. With m = 100 it covers 96 columns and the loop below
    // does the last 4; in a strip of fewer than 16 rows it stays 0 and the loop does them all,
    // because a 16 byte load would run past the strip.
    size_t c = 0;
#if defined(__SSE2__)
    if (n == StripRows)
        for (; c + 16 <= m; c += 16)
            store16x16<Channels>(in, c, out + c * Channels, lineLength);
#endif
    for (size_t r = 0; r < n; ++r) {
        uchar* pixel = out + r * lineLength + c * Channels;
        for (size_t j = c; j < m; ++j, pixel += Channels)
            for (size_t k = 0; k < Channels; ++k)
                pixel[k] = in.plane[k][j * in.stride + r];
    }
}

// Bytes are read in place; other classes are first turned into bytes of
// one strip of a block (a few KiB, in the first-level cache).
template <size_t Channels, typename T, typename ToByte>
void fillBlocks(uchar* bits, size_t lineLength, const T* data, size_t h, size_t w, ToByte toByte)
{
    // Elements in one channel. MATLAB stores channels one after the other, so the same pixel in
    // the next channel lies this far on.
    const size_t plane = w * h;
    [[maybe_unused]] alignas(16) uchar buffer[Channels][BlockColumns * StripRows];
    for (size_t c0 = 0; c0 < w; c0 += BlockColumns) {
        // The last block and strip may be smaller: a width of 300 gives blocks of 128, 128 and 44
        // columns, and a height of 1080 gives 67 full strips and one of 8 rows.
        const size_t m = std::min(BlockColumns, w - c0);
        for (size_t r0 = 0; r0 < h; r0 += StripRows) {
            const size_t n = std::min(StripRows, h - r0);
            const T* first = data + c0 * h + r0;
            BytePlanes in;
            if constexpr (std::is_same<T, uchar>::value) {
                for (size_t k = 0; k < Channels; ++k)
                    in.plane[k] = reinterpret_cast<const uchar*>(first + k * plane);
                // Without a copy the columns keep their distance in the source array, which is the
                // full image height and not the strip's.
                in.stride = h;
            } else {
                for (size_t k = 0; k < Channels; ++k) {
                    uchar* to = buffer[k];
                    for (size_t j = 0; j < m; ++j) {
                        // Start of this strip's part of column c0 + j in channel k; the n elements
                        // from here on are contiguous.
                        const T* from = first + k * plane + j * h;
                        for (size_t r = 0; r < n; ++r)
                            to[j * StripRows + r] = toByte(from[r]);
                    }
                    in.plane[k] = to;
                }
                in.stride = StripRows;
            }
            storeStrip<Channels>(in, n, m, bits + r0 * lineLength + c0 * Channels, lineLength);
        }
    }
}

// Turns the channel count into a template parameter, so that the inner loops have a fixed length.
// Anything but 3 is handled as one channel, which is why arrayToImage() admits only 1 and 3.
template <typename T, typename ToByte>
void fillImage(uchar* bits, size_t lineLength, const T* data, size_t h, size_t w, size_t channels, ToByte toByte)
{
    if (channels == 3)
        fillBlocks<3>(bits, lineLength, data, h, w, toByte);
    else
        fillBlocks<1>(bits, lineLength, data, h, w, toByte);
}

// The product is cut, not rounded: 0.5 gives 127 (from 127.5), and 255 takes a value of 1.0 or
// more.
inline uchar unitByte(double v)
{
    // Expected 0..1; outside it (and NaN) the nearest end, not a wrap.
    return v > 0.0 ? (v < 1.0 ? uchar(v * 255.0) : uchar(255)) : uchar(0);
}

// `bits`: H lines of `lineLength` bytes.
void fillImage(uchar* bits, size_t lineLength, const void* data, int id, size_t h, size_t w, size_t channels)
{
    switch (id) {
    case KyMxDouble:
        fillImage(bits, lineLength, static_cast<const double*>(data), h, w, channels, [](double v) { return unitByte(v); });
        break;
    case KyMxSingle:
        fillImage(bits, lineLength, static_cast<const float*>(data), h, w, channels, [](float v) { return unitByte(v); });
        break;
    case KyMxInt8:
    case KyMxUInt8:
        fillImage(bits, lineLength, static_cast<const uchar*>(data), h, w, channels, [](uchar v) { return v; });
        break;
    // Wider integers keep only their top byte, so a 16-bit 0x1234 becomes 0x12. Signed and
    // unsigned classes share a branch because just the bits are moved.
    case KyMxInt16:
    case KyMxUInt16:
        fillImage(bits, lineLength, static_cast<const quint16*>(data), h, w, channels, [](quint16 v) { return uchar(v >> 8); });
        break;
    case KyMxInt32:
    case KyMxUInt32:
        fillImage(bits, lineLength, static_cast<const quint32*>(data), h, w, channels, [](quint32 v) { return uchar(v >> 24); });
        break;
    default:
        fillImage(bits, lineLength, static_cast<const quint64*>(data), h, w, channels, [](quint64 v) { return uchar(v >> 56); });
        break;
    }
}

// `i` counts elements in memory order, so callers turn row and column into a column-major index
// first.
QJSValue elementValue(const void* data, size_t i, int id)
{
    switch (id) {
    case KyMxDouble: return QJSValue(static_cast<const double*>(data)[i]);
    case KyMxSingle: return QJSValue(double(static_cast<const float*>(data)[i]));
    case KyMxInt8: return QJSValue(int(static_cast<const qint8*>(data)[i]));
    case KyMxUInt8: return QJSValue(int(static_cast<const quint8*>(data)[i]));
    case KyMxInt16: return QJSValue(int(static_cast<const qint16*>(data)[i]));
    case KyMxUInt16: return QJSValue(int(static_cast<const quint16*>(data)[i]));
    case KyMxInt32: return QJSValue(int(static_cast<const qint32*>(data)[i]));
    case KyMxUInt32: return QJSValue(int(static_cast<const quint32*>(data)[i]));
    // JavaScript numbers are doubles: 64-bit integers beyond 2^53 in magnitude may lose their
    // lowest digits here.
    case KyMxInt64: return QJSValue(double(static_cast<const qint64*>(data)[i]));
    default: return QJSValue(double(static_cast<const quint64*>(data)[i]));
    }
}

} // namespace

KyQmlMatlabEngine::KyQmlMatlabEngine(QObject* parent)
    : QObject(parent), m_engine(KyMatlabEngine::instance())
{
    // Both signals are passed on from the shared engine, not filtered by object. A script that
    // waits for its own command has to compare the id with the one it was given.
    connect(m_engine, &KyMatlabEngine::commandDone, this, &KyQmlMatlabEngine::commandDone);
    connect(m_engine, &KyMatlabEngine::outputMessage, this, &KyQmlMatlabEngine::output);
}

KyQmlMatlabEngine::~KyQmlMatlabEngine() = default;

// QML calls this after creating the object and before assigning its properties, so the base
// directory is known when setStartCommand() starts the session. Without a context or a "project"
// property, both the log target and the base directory stay empty.
void KyQmlMatlabEngine::classBegin()
{
    QQmlContext* context = QQmlEngine::contextForObject(this);
    if (!context)
        return;
    auto* proxy = qobject_cast<KyProjectQMLProxy*>(context->contextProperty("project").value<QObject*>());
    if (!proxy)
        return;
    m_logTarget = proxy->getProject();
    const QUrl base = context->baseUrl();
    // For a document /p/app/main.qml this gives /p/app. Documents that are not local files, such
    // as those from Qt resources, fall back to the application directory.
    if (base.isLocalFile())
        m_baseDirectory = QFileInfo(base.toLocalFile()).absoluteDir().absolutePath();
    else if (m_logTarget)
        m_baseDirectory = m_logTarget->getApplicationDirectory();
}

void KyQmlMatlabEngine::log(const QString& text)
{
    if (m_logTarget)
        m_logTarget->logMessage(text);
    else
        qCDebug(lcMatlabQml).noquote() << text;
}

void KyQmlMatlabEngine::setName(const QString& name)
{
    m_name = name;
    emit nameChanged();
}

// Assigning the property opens the session at once. If one is already running, the new command is
// only kept for a later restart().
void KyQmlMatlabEngine::setStartCommand(const QString& command)
{
    m_startCommand = command;
    ensureStarted();
}

void KyQmlMatlabEngine::ensureStarted()
{
    // The session is shared, so whichever object gets here first decides the start command and the
    // initial directory; for later objects this does nothing.
    if (m_engine->isStarted())
        return;
    m_engine->start(m_startCommand);
    if (m_baseDirectory.isEmpty())
        return;
    qCDebug(lcMatlabQml).noquote() << "- Base dir " + m_baseDirectory;
    QString quoted = m_baseDirectory;
    // A quote inside a MATLAB string is written twice: the directory it's becomes 'it''s'. Left
    // single, it would end the string early.
    quoted.replace('\'', "''");
    if (!checkLatin1(quoted, "base directory"))
        return;
    // Queued ahead of the caller's own command, so that command already runs in the base
    // directory. The variable baseDir stays in the workspace for scripts to use.
    m_engine->evaluate("baseDir = '" + quoted + "'; cd(baseDir);");
}

// Logs the refusal itself, so callers need only return their failure value. `what` names the kind
// of text in the message.
bool KyQmlMatlabEngine::checkLatin1(const QString& text, const char* what)
{
    if (kyMatlabIsLatin1(text))
        return true;
    log(QString("MATLAB: %1 holds characters outside Latin-1, not sent").arg(QLatin1String(what)));
    return false;
}

int KyQmlMatlabEngine::evaluate(const QString& command)
{
    ensureStarted();
    if (!checkLatin1(command, "command"))
        return -1;
    return m_engine->evaluate(command);
}

// The path is tried as given first, then below the base directory. The file is read before the
// session is started, so a missing or oversized script does not open MATLAB.
int KyQmlMatlabEngine::evaluateFile(const QString& __local_file)
{
    QString path = __local_file;
    if (!QFileInfo::exists(path))
        path = m_baseDirectory + QDir::separator() + __local_file;
    QFile file(path);
    // Checked before reading, so that a huge file is never loaded. A missing file passes this test
    // and is reported by open() below with the system's error text.
    if (file.exists() && file.size() > MaxScriptBytes) {
        log("ERROR: file " + path + " is too big, maximum allowed size is 64Mb");
        return -1;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        log("ERROR: failed to open file " + path + " - " + file.errorString());
        return -1;
    }
    // The whole script goes out as a single command and so has one id. UTF-8 is decoded first: an
    // accented letter within Latin-1 passes the check, other scripts are refused.
    const QString text = QString::fromUtf8(file.readAll());
    ensureStarted();
    if (!checkLatin1(text, "command"))
        return -1;
    return m_engine->evaluate(text);
}

int KyQmlMatlabEngine::putVariable(const QString& name, double v)
{
    ensureStarted();
    const KyMatlabApi* api = kyMatlabApi();
    // The name is checked before the array is created, so a refusal leaves nothing to destroy.
    if (!api || !checkLatin1(name, "variable name"))
        return -1;
    const size_t dims[2] = {1, 1};
    KyMatlabArray* array = api->mxCreateNumericArray(2, dims, KyMxDouble, KyMxReal);
    if (!array)
        return -1;
    *static_cast<double*>(api->mxGetData(array)) = v;
    // The store takes ownership of the array, so it must not be touched or destroyed after this
    // call.
    return m_engine->putVariable(name, array);
}

// Returns 0 for a null object or one of a type not handled here, -1 when the data is refused or no
// array can be made, and otherwise the engine's result.
int KyQmlMatlabEngine::putVariable(const QString& name, QObject* data)
{
    ensureStarted();
    qCDebug(lcMatlabQml) << "MATLAB" << name << data;
    if (!data)
        return 0;
    const KyMatlabApi* api = kyMatlabApi();
    if (auto* frame = qobject_cast<KyVideoFrameQData*>(data)) {
        const cv::Mat& image = frame->getMatImage();
        if (!image.data || image.total() == 0)
            return -1;
        if (image.depth() != CV_8U || image.channels() != 3) {
            log(QString("MATLAB: unsupported IplImage format, depth: %1, channels: %2")
                    .arg(image.depth()).arg(image.channels()));
            return -1;
        }
        if (!api || !checkLatin1(name, "variable name"))
            return -1;
        const size_t rows = size_t(image.rows), cols = size_t(image.cols);
        const size_t dims[3] = {rows, cols, 3};
        KyMatlabArray* array = api->mxCreateNumericArray(3, dims, KyMxUInt8, KyMxReal);
        if (!array)
            return -1;
        uchar* out = static_cast<uchar*>(api->mxGetData(array));
        const size_t plane = rows * cols;
        for (size_t r = 0; r < rows; ++r) {
            // Each line's address is asked for anew because OpenCV lines may be padded or belong
            // to a larger picture.
            const uchar* line = image.ptr<uchar>(int(r));
            for (size_t c = 0; c < cols; ++c) {
                const uchar* bgr = line + 3 * c;
                // Column-major place within a plane: with 480 rows, the pixel at row 5, column 2
                // is element 2 * 480 + 5 = 965.
                const size_t at = c * rows + r;
                // OpenCV keeps blue first, while MATLAB expects the planes in the order red,
                // green, blue.
                out[at] = bgr[2];
                out[plane + at] = bgr[1];
                out[2 * plane + at] = bgr[0];
            }
        }
        return m_engine->putVariable(name, array);
    }
    if (auto* frame = static_cast<KySAEData*>(data->qt_metacast("KySAEData"))) {
        if (!api || !checkLatin1(name, "variable name"))
            return -1;
        const QByteArray payload = frame->toByteArray();
        // A column vector with three leading values and then one double per payload byte: 10 bytes
        // give a 13 x 1 array. Scripts depend on this layout.
        const size_t dims[2] = {size_t(payload.size()) + 3, 1};
        KyMatlabArray* array = api->mxCreateNumericArray(2, dims, KyMxDouble, KyMxReal);
        if (!array)
            return -1;
        double* out = static_cast<double*>(api->mxGetData(array));
        out[0] = double(frame->getTimeStampInUs());
        out[1] = double(frame->getId());
        out[2] = double(frame->getFlags());
        // Going through uchar keeps bytes above 127 positive where char is signed; 200 would
        // otherwise arrive as -56.
        for (int i = 0; i < payload.size(); ++i)
            out[3 + i] = double(uchar(payload[i]));
        return m_engine->putVariable(name, array);
    }
    return 0;
}

// Blocks the QML thread until the result or a failure is known. The caller must destroy a returned
// array.
KyMatlabArray* KyQmlMatlabEngine::read(const QString& name)
{
    if (!checkLatin1(name, "variable name"))
        return nullptr;
    return m_engine->getVariable(name);
}

// Returns null on every failure, so a script has to test the result. Height comes from the first
// dimension and width from the second.
QObject* KyQmlMatlabEngine::arrayToImage(const QString& name)
{
    ensureStarted();
    const qint64 t0 = KyTimerBase::getCurrentTimeInUs();
    const KyMatlabApi* api = kyMatlabApi();
    KyMatlabArray* array = api ? read(name) : nullptr;
    qCDebug(lcMatlabQml) << "img_array" << static_cast<void*>(array);
    if (!array)
        return nullptr;
    // Destroyed on every way out: the image holds a copy.
    std::unique_ptr<KyMatlabArray, void (*)(KyMatlabArray*)> owner(array, api->mxDestroyArray);
    qCDebug(lcMatlabQml) << "t0 " << KyTimerBase::getCurrentTimeInUs() - t0;
    const size_t ndim = api->mxGetNumberOfDimensions(array);
    if (ndim != 2 && ndim != 3) {
        log("MATLAB: image array must have 2 or 3 dimension");
        return nullptr;
    }
    const size_t* dims = api->mxGetDimensions(array);
    // MATLAB drops trailing dimensions of size 1, so a grayscale picture normally arrives with two
    // dimensions.
    const size_t h = dims[0], w = dims[1], channels = ndim == 3 ? dims[2] : 1;
    if (w == 0 || h == 0) {
        log("MATLAB: can't convert empty image");
        return nullptr;
    }
    if (channels != 1 && channels != 3) {
        log(QString("MATLAB: image has unsupported number of channels: %1").arg(qulonglong(channels)));
        return nullptr;
    }
    // Tested before anything is allocated. It bounds the buffer at 3 * 3960 * 2160 = 25,660,800
    // bytes and keeps the int casts below in range.
    if (w > size_t(MaxImageWidth) || h > size_t(MaxImageHeight)) {
        log("MATLAB: image is too big, maximum allowed size is 3960*2160px");
        return nullptr;
    }
    // The width is rounded up to a multiple of four pixels: 5 RGB pixels take 3 * 8 = 24 bytes, 15
    // of them used.
    const size_t lineLength = channels * ((w + 3) / 4 * 4);
    qCDebug(lcMatlabQml) << "tx " << KyTimerBase::getCurrentTimeInUs() - t0;
    const int id = api->mxGetClassID(array);
    if (!isNumericClass(id)) {
        log(QString("MATALB: image array has unsupported class ID: %1").arg(id));
        return nullptr;
    }
    // Lines of L bytes (not QImage's own 4-byte rounding of C x W bytes);
    // the image frees the buffer.
    auto* bits = static_cast<uchar*>(std::malloc(lineLength * h));
    if (!bits)
        return nullptr;
    fillImage(bits, lineLength, api->mxGetData(array), id, h, w, channels);
    // malloc leaves the bytes behind the last pixel undefined, so they are cleared.
    if (const size_t padding = lineLength - channels * w)
        for (size_t r = 0; r < h; ++r)
            std::memset(bits + r * lineLength + channels * w, 0, padding);
    const QImage image(bits, int(w), int(h), int(lineLength),
                       channels == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8, std::free, bits);
    // A null image has not taken over the buffer and will not call its cleanup function, so it is
    // freed by hand.
    if (image.isNull()) {
        std::free(bits);
        return nullptr;
    }
    auto* container = new KyImageContainer(image);
    // Leaves deletion to the JavaScript garbage collector; the object has no parent that would do
    // it.
    QQmlEngine::setObjectOwnership(container, QQmlEngine::JavaScriptOwnership);
    qCDebug(lcMatlabQml) << "t " << KyTimerBase::getCurrentTimeInUs() - t0;
    return container;
}

// The shape decides the result: 1 x 1 gives a plain number, 1 x n a flat list and everything else
// a list of rows. A 3 x 1 column therefore becomes [[1],[2],[3]], and an array without rows an
// empty list.
QJSValue KyQmlMatlabEngine::arrayToVar(const QString& name)
{
    ensureStarted();
    QJSEngine* js = qjsEngine(this);
    const KyMatlabApi* api = kyMatlabApi();
    if (!js || !api)
        return QJSValue(QJSValue::NullValue);
    KyMatlabArray* array = read(name);
    if (!array)
        return QJSValue(QJSValue::NullValue);
    std::unique_ptr<KyMatlabArray, void (*)(KyMatlabArray*)> owner(array, api->mxDestroyArray);
    if (api->mxGetNumberOfDimensions(array) != 2) {
        log("MATLAB: only 2 dimensional arrays are supported for conversion");
        return QJSValue(QJSValue::NullValue);
    }
    const size_t* dims = api->mxGetDimensions(array);
    const size_t rows = dims[0], cols = dims[1];
    const int id = api->mxGetClassID(array);
    if (!isNumericClass(id)) {
        log(QString("MATALB: array has unsupported class ID: %1").arg(id));
        return QJSValue(QJSValue::NullValue);
    }
    const void* data = api->mxGetData(array);
    if (rows == 1 && cols == 1)
        return elementValue(data, 0, id);
    if (rows == 1) {
        QJSValue list = js->newArray(uint(cols));
        for (size_t j = 0; j < cols; ++j)
            list.setProperty(quint32(j), elementValue(data, j, id));
        return list;
    }
    QJSValue list = js->newArray(uint(rows));
    for (size_t i = 0; i < rows; ++i) {
        QJSValue row = js->newArray(uint(cols));
        // Rows are gathered across columns: in a 2 x 3 array, row 1 and column 2 is element 2 * 2
        // + 1 = 5.
        for (size_t j = 0; j < cols; ++j)
            row.setProperty(quint32(j), elementValue(data, j * rows + i, id));
        list.setProperty(quint32(i), row);
    }
    return list;
}

// Hands over this object's start command, which may differ from the one that opened the running
// session.
void KyQmlMatlabEngine::restart()
{
    m_engine->restart(m_startCommand);
}
