// The video frame record: numbers, trace texts and the picture for display.
// Any thread (see the header for the text caches).
#include "kyvideoframedata.h"

#include "kysource.h"
#include "kytimerbase.h"
#include "kytypeids.h"
#include "kyvideoframeqdata.h"

#include <QtCore/QDebug>
#include <QtScript/QScriptEngine>
#include <QtScript/QScriptValue>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

KyVideoFrameData::KyVideoFrameData()
    : KyData(-1), m_frameNumber(-1), m_deviceTimeStamp(-1), m_frameFlags(0xFFFFFFFFu), m_xrunCount(-1),
      m_errorCount(-1), m_fourcc(0)
{
}

KyVideoFrameData::KyVideoFrameData(qint64 frameNumber, qint64 time, qint64 timeStamp, uint flags, qint64 xrunCount,
                                   qint64 errorCount, qint64 fourcc, const QString& extraData)
    : KyData(time), m_frameNumber(frameNumber), m_deviceTimeStamp(timeStamp), m_frameFlags(flags),
      m_xrunCount(xrunCount), m_errorCount(errorCount), m_fourcc(quint32(quint64(fourcc) & 0xFFFFFFFFu)),
      m_extraData(extraData)
{
}

KyVideoFrameData::KyVideoFrameData(qint64 frameNumber, qint64 time)
    : KyData(time), m_frameNumber(frameNumber), m_deviceTimeStamp(-1), m_frameFlags(0), m_xrunCount(0),
      m_errorCount(0), m_fourcc(0)
{
}

KyVideoFrameData::KyVideoFrameData(const KyVideoFrameData& other)
    : KyData(other), m_frameNumber(other.m_frameNumber), m_deviceTimeStamp(other.m_deviceTimeStamp),
      m_frameFlags(other.m_frameFlags), m_xrunCount(other.m_xrunCount), m_errorCount(other.m_errorCount),
      m_fourcc(other.m_fourcc), m_timeText(other.m_timeText), m_flagText(other.m_flagText),
      m_extraData(other.m_extraData)
{
}

KyVideoFrameData::KyVideoFrameData(KyVideoFrameData&& other) noexcept
    : KyData(other), m_frameNumber(other.m_frameNumber), m_deviceTimeStamp(other.m_deviceTimeStamp),
      m_frameFlags(other.m_frameFlags), m_xrunCount(other.m_xrunCount), m_errorCount(other.m_errorCount),
      m_fourcc(other.m_fourcc), m_timeText(std::move(other.m_timeText)), m_flagText(std::move(other.m_flagText)),
      m_extraData(std::move(other.m_extraData))
{
}

KyVideoFrameData& KyVideoFrameData::operator=(const KyVideoFrameData& other)
{
    if (this == &other)
        return *this;
    KyData::operator=(other);
    m_frameNumber = other.m_frameNumber;
    m_deviceTimeStamp = other.m_deviceTimeStamp;
    m_frameFlags = other.m_frameFlags;
    m_xrunCount = other.m_xrunCount;
    m_errorCount = other.m_errorCount;
    m_fourcc = other.m_fourcc;
    m_timeText = other.m_timeText;
    m_flagText = other.m_flagText;
    m_extraData = other.m_extraData;
    return *this;
}

KyVideoFrameData& KyVideoFrameData::operator=(KyVideoFrameData&& other) noexcept
{
    if (this == &other)
        return *this;
    KyData::operator=(other);
    m_frameNumber = other.m_frameNumber;
    m_deviceTimeStamp = other.m_deviceTimeStamp;
    m_frameFlags = other.m_frameFlags;
    m_xrunCount = other.m_xrunCount;
    m_errorCount = other.m_errorCount;
    m_fourcc = other.m_fourcc;
    m_timeText = std::move(other.m_timeText);
    m_flagText = std::move(other.m_flagText);
    m_extraData = std::move(other.m_extraData);
    return *this;
}

KyVideoFrameData::~KyVideoFrameData() = default;

quint64 KyVideoFrameData::getTypeID() const
{
    return KyTypeId::VideoFrame;
}

bool KyVideoFrameData::equals(KyData* other)
{
    if (!other || other->getTypeID() != KyTypeId::VideoFrame)
        return false;
    auto* frame = static_cast<KyVideoFrameData*>(other);
    return frame->getTimeStampInUs() == getTimeStampInUs() && frame->m_frameNumber == m_frameNumber;
}

QScriptValue KyVideoFrameData::toScriptValue(QScriptEngine* engine)
{
    QScriptValue array = engine->newArray(4);
    const cv::Mat& image = getMatImage();
    array.setProperty(0, QScriptValue(double(getTimeStampInUs())), QScriptValue::KeepExistingFlags);
    array.setProperty(1, QScriptValue(qint32(m_frameNumber)), QScriptValue::KeepExistingFlags);
    array.setProperty(2, QScriptValue(image.cols), QScriptValue::KeepExistingFlags);
    array.setProperty(3, QScriptValue(image.rows), QScriptValue::KeepExistingFlags);
    return array;
}

QObject* KyVideoFrameData::createQData()
{
    return new KyVideoFrameQData(this);
}

void KyVideoFrameData::assignValues(qint64 frameNumber, qint64 time, qint64 timeStamp, uint flags, qint64 xrunCount,
                                    qint64 errorCount, qint64 fourcc)
{
    m_frameNumber = frameNumber;
    setTimeStampInUs(time);
    m_deviceTimeStamp = timeStamp;
    m_frameFlags = flags;
    m_xrunCount = xrunCount;
    m_errorCount = errorCount;
    m_fourcc = quint32(quint64(fourcc) & 0xFFFFFFFFu);
    m_timeText.clear();
    m_flagText.clear();
}

QString KyVideoFrameData::getApplicationTimerFormat(KySource* source)
{
    if (m_timeText.isEmpty()) {
        const qint64 offset = source ? source->getPresentationTimeOffsetInUs() : 0;
        m_timeText = KyTimerBase::formatTime(getTimeStampInUs() - offset);
    }
    return m_timeText;
}

QString KyVideoFrameData::getApplicationFlagFormat()
{
    if (m_flagText.isEmpty()) {
        QString text = QStringLiteral("   ----- ");
        if (m_frameFlags & FlagMarker100) {
            text[2] = QLatin1Char('*');
            text[6] = QLatin1Char('X');
        }
        if (m_frameFlags & FlagMarker200)
            text[7] = QLatin1Char('F');
        if (m_frameFlags & FlagMarker400)
            text[3] = QLatin1Char('P');
        m_flagText = text;
    }
    return m_flagText;
}

QString KyVideoFrameData::getFrameCountFormat() const
{
    return QStringLiteral("Frame %1").arg(m_frameNumber);
}

int KyVideoFrameData::getTimeFormatMaxLength()
{
    return KyTimerBase::isDefaultTimeFormatMicroSeconds() ? 16 : 12;
}

QImage KyVideoFrameData::toQImage(int downScale)
{
    // A header copy: the frame's own matrix is never changed.
    cv::Mat image = getMatImage();
    if (!image.data || image.dims == 0 || image.total() == 0)
        return getNoImageDisplay();

    if (m_fourcc == FourccNV12 && image.channels() == 1) {
        cv::Mat bgr;
        cv::cvtColor(image, bgr, cv::COLOR_YUV2BGR_NV12);
        image = bgr;
    }
    if (downScale > 1) {
        try {
            cv::Mat reduced;
            cv::resize(image, reduced, cv::Size(image.cols / downScale, image.rows / downScale), 0, 0,
                       cv::INTER_LINEAR);
            image = reduced;
        } catch (const cv::Exception& e) {
            qWarning().noquote() << QStringLiteral("CV(resize) Exception: %1 from %2")
                                        .arg(QString::fromStdString(e.err), QString::fromStdString(e.func));
            return QImage();
        }
    }
    if (image.channels() != 3) {
        qCDebug(kyVideo) << "This number of channels is not supported";
        return QImage();
    }
    if (image.depth() == CV_16U) {
        cv::Mat eight;
        image.convertTo(eight, CV_8UC3, 0.00390625, 0);
        image = eight;
    } else if (image.depth() != CV_8U) {
        qCDebug(kyVideo).noquote() << "This type of IplImage is not implemented in KyVideoFrameData" << image.depth();
        return QImage();
    }
    // BGR rows into an RGB picture that owns its pixels (what wrapping the
    // rows as RGB888 and swapping red and blue gives, in one pass).
    QImage picture(image.cols, image.rows, QImage::Format_RGB888);
    cv::Mat target(image.rows, image.cols, CV_8UC3, picture.bits(), size_t(picture.bytesPerLine()));
    cv::cvtColor(image, target, cv::COLOR_BGR2RGB);
    return picture;
}

QImage KyVideoFrameData::getNoImageDisplay()
{
    // Built once, under the thread-safe initialisation of a local static.
    static const QImage noImage = [] {
        QImage image(250, 250, QImage::Format_RGB32);
        for (int y = 0; y < 250; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < 250; ++x)
                line[x] = qRgb(x, y, y);
        }
        return image;
    }();
    return noImage;
}
