#include "kyiplimagedata.h"

Q_LOGGING_CATEGORY(kyVidCapture, "pelkora.vidcapture", QtInfoMsg)

KyIplImageData::KyIplImageData() = default;

KyIplImageData::KyIplImageData(cv::Mat image, qint64 frameNumber, qint64 timeInUs, qint64 timeStampInUs, uint flags,
                               qint64 overrunCount, qint64 errorCount, qint64 fourcc, const QString& extraData)
    : KyVideoFrameData(frameNumber, timeInUs, timeStampInUs, flags, overrunCount, errorCount, fourcc, extraData),
      m_image(std::move(image))
{
}

KyIplImageData::~KyIplImageData() = default;

QByteArray KyIplImageData::toByteArray()
{
    if (m_image.empty())
        return QByteArray();
    if (m_image.isContinuous())
        return QByteArray(reinterpret_cast<const char*>(m_image.data), int(m_image.step[0] * size_t(m_image.rows)));
    QByteArray out;
    const int rowBytes = int(m_image.cols * m_image.elemSize());
    out.reserve(rowBytes * m_image.rows);
    for (int r = 0; r < m_image.rows; ++r)
        out.append(reinterpret_cast<const char*>(m_image.ptr(r)), rowBytes);
    return out;
}

void KyIplImageData::setRAWData(const QByteArray& block1, const QByteArray& block2)
{
    m_raw1 = QByteArray(block1.constData(), block1.size());
    m_raw2 = QByteArray(block2.constData(), block2.size());
    m_hasRAWData = true;
}
