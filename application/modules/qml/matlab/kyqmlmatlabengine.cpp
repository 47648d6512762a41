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

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

Q_LOGGING_CATEGORY(lcMatlabQml, "pelkora.matlab.qml")

namespace {

bool isNumericClass(int id)
{
    return id >= KyMxDouble && id <= KyMxUInt64;
}

// Column-major elements into image rows, in tiles of 64 x 64 pixels:
// each tile reads a short run of every column plane and writes short runs
// of its rows, all within the first-level cache. A plain row-by-row walk
// jumps H elements per pixel and misses the cache on every read.
template <size_t Channels, typename T, typename ToByte>
void fillTiles(QImage& image, const T* data, size_t h, size_t w, ToByte toByte)
{
    const size_t plane = w * h;
    const size_t lineLength = size_t(image.bytesPerLine());
    uchar* bits = image.bits();
    const size_t tileRows = 64, tileColumns = 64;
    for (size_t c0 = 0; c0 < w; c0 += tileColumns) {
        const size_t c1 = std::min(w, c0 + tileColumns);
        for (size_t r0 = 0; r0 < h; r0 += tileRows) {
            const size_t r1 = std::min(h, r0 + tileRows);
            for (size_t r = r0; r < r1; ++r) {
                uchar* pixel = bits + r * lineLength + c0 * Channels;
                const T* element = data + c0 * h + r;
                for (size_t c = c0; c < c1; ++c, element += h, pixel += Channels)
                    for (size_t k = 0; k < Channels; ++k)
                        pixel[k] = toByte(element[k * plane]);
            }
        }
    }
}

template <typename T, typename ToByte>
void fillImage(QImage& image, const T* data, size_t h, size_t w, size_t channels, ToByte toByte)
{
    if (channels == 3)
        fillTiles<3>(image, data, h, w, toByte);
    else
        fillTiles<1>(image, data, h, w, toByte);
}

inline uchar unitByte(double v)
{
    // Expected 0..1; outside it (and NaN) the nearest end, not a wrap.
    return v > 0.0 ? (v < 1.0 ? uchar(v * 255.0) : uchar(255)) : uchar(0);
}

void fillImage(QImage& image, const void* data, int id, size_t h, size_t w, size_t channels)
{
    switch (id) {
    case KyMxDouble:
        fillImage(image, static_cast<const double*>(data), h, w, channels, [](double v) { return unitByte(v); });
        break;
    case KyMxSingle:
        fillImage(image, static_cast<const float*>(data), h, w, channels, [](float v) { return unitByte(v); });
        break;
    case KyMxInt8:
    case KyMxUInt8:
        fillImage(image, static_cast<const uchar*>(data), h, w, channels, [](uchar v) { return v; });
        break;
    case KyMxInt16:
    case KyMxUInt16:
        fillImage(image, static_cast<const quint16*>(data), h, w, channels, [](quint16 v) { return uchar(v >> 8); });
        break;
    case KyMxInt32:
    case KyMxUInt32:
        fillImage(image, static_cast<const quint32*>(data), h, w, channels, [](quint32 v) { return uchar(v >> 24); });
        break;
    default:
        fillImage(image, static_cast<const quint64*>(data), h, w, channels, [](quint64 v) { return uchar(v >> 56); });
        break;
    }
}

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
    case KyMxInt64: return QJSValue(double(static_cast<const qint64*>(data)[i]));
    default: return QJSValue(double(static_cast<const quint64*>(data)[i]));
    }
}

} // namespace

KyQmlMatlabEngine::KyQmlMatlabEngine(QObject* parent)
    : QObject(parent), m_engine(KyMatlabEngine::instance())
{
    connect(m_engine, &KyMatlabEngine::commandDone, this, &KyQmlMatlabEngine::commandDone);
    connect(m_engine, &KyMatlabEngine::outputMessage, this, &KyQmlMatlabEngine::output);
}

KyQmlMatlabEngine::~KyQmlMatlabEngine() = default;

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

void KyQmlMatlabEngine::setStartCommand(const QString& command)
{
    m_startCommand = command;
    ensureStarted();
}

void KyQmlMatlabEngine::ensureStarted()
{
    if (m_engine->isStarted())
        return;
    m_engine->start(m_startCommand);
    if (m_baseDirectory.isEmpty())
        return;
    qCDebug(lcMatlabQml).noquote() << "- Base dir " + m_baseDirectory;
    QString quoted = m_baseDirectory;
    quoted.replace('\'', "''");
    if (!checkLatin1(quoted, "base directory"))
        return;
    m_engine->evaluate("baseDir = '" + quoted + "'; cd(baseDir);");
}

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

int KyQmlMatlabEngine::evaluateFile(const QString& __local_file)
{
    QString path = __local_file;
    if (!QFileInfo::exists(path))
        path = m_baseDirectory + QDir::separator() + __local_file;
    QFile file(path);
    if (file.exists() && file.size() > MaxScriptBytes) {
        log("ERROR: file " + path + " is too big, maximum allowed size is 64Mb");
        return -1;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        log("ERROR: failed to open file " + path + " - " + file.errorString());
        return -1;
    }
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
    if (!api || !checkLatin1(name, "variable name"))
        return -1;
    const size_t dims[2] = {1, 1};
    KyMatlabArray* array = api->mxCreateNumericArray(2, dims, KyMxDouble, KyMxReal);
    if (!array)
        return -1;
    *static_cast<double*>(api->mxGetData(array)) = v;
    return m_engine->putVariable(name, array);
}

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
            const uchar* line = image.ptr<uchar>(int(r));
            for (size_t c = 0; c < cols; ++c) {
                const uchar* bgr = line + 3 * c;
                const size_t at = c * rows + r;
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
        const size_t dims[2] = {size_t(payload.size()) + 3, 1};
        KyMatlabArray* array = api->mxCreateNumericArray(2, dims, KyMxDouble, KyMxReal);
        if (!array)
            return -1;
        double* out = static_cast<double*>(api->mxGetData(array));
        out[0] = double(frame->getTimeStampInUs());
        out[1] = double(frame->getId());
        out[2] = double(frame->getFlags());
        for (int i = 0; i < payload.size(); ++i)
            out[3 + i] = double(uchar(payload[i]));
        return m_engine->putVariable(name, array);
    }
    return 0;
}

KyMatlabArray* KyQmlMatlabEngine::read(const QString& name)
{
    if (!checkLatin1(name, "variable name"))
        return nullptr;
    return m_engine->getVariable(name);
}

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
    const size_t h = dims[0], w = dims[1], channels = ndim == 3 ? dims[2] : 1;
    if (w == 0 || h == 0) {
        log("MATLAB: can't convert empty image");
        return nullptr;
    }
    if (channels != 1 && channels != 3) {
        log(QString("MATLAB: image has unsupported number of channels: %1").arg(qulonglong(channels)));
        return nullptr;
    }
    if (w > size_t(MaxImageWidth) || h > size_t(MaxImageHeight)) {
        log("MATLAB: image is too big, maximum allowed size is 3960*2160px");
        return nullptr;
    }
    const size_t lineLength = channels * ((w + 3) / 4 * 4);
    qCDebug(lcMatlabQml) << "tx " << KyTimerBase::getCurrentTimeInUs() - t0;
    const int id = api->mxGetClassID(array);
    if (!isNumericClass(id)) {
        log(QString("MATALB: image array has unsupported class ID: %1").arg(id));
        return nullptr;
    }
    QImage image(int(w), int(h), channels == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    if (image.isNull() || size_t(image.bytesPerLine()) != lineLength)
        return nullptr;
    fillImage(image, api->mxGetData(array), id, h, w, channels);
    auto* container = new KyImageContainer(image);
    QQmlEngine::setObjectOwnership(container, QQmlEngine::JavaScriptOwnership);
    qCDebug(lcMatlabQml) << "t " << KyTimerBase::getCurrentTimeInUs() - t0;
    return container;
}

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
        for (size_t j = 0; j < cols; ++j)
            row.setProperty(quint32(j), elementValue(data, j * rows + i, id));
        list.setProperty(quint32(i), row);
    }
    return list;
}

void KyQmlMatlabEngine::restart()
{
    m_engine->restart(m_startCommand);
}
