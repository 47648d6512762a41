#ifndef KYIPLIMAGEDATA_H
#define KYIPLIMAGEDATA_H

// The video capture library's frame record: the numbers of its base, the
// image (an OpenCV matrix sharing its pixel buffer by reference count) and,
// for raw logs and frame grabbers, the two raw blocks of the frame.

#include "kyvidcapture_global.h"
#include "kyvideoframedata.h"

#include <QtCore/QByteArray>
#include <opencv2/core.hpp>

class KYVIDCAPTURE_EXPORT KyIplImageData : public KyVideoFrameData
{
public:
    KyIplImageData();
    KyIplImageData(cv::Mat image, qint64 frameNumber, qint64 timeInUs, qint64 timeStampInUs, uint flags,
                   qint64 overrunCount, qint64 errorCount, qint64 fourcc, const QString& extraData);

    // A deep copy of the pixel buffer: rows x row stride bytes.
    QByteArray toByteArray() override;
    const cv::Mat& getMatImage() override { return m_image; }
    void setMatImage(const cv::Mat& image) override { m_image = image; }
    cv::Mat& image() { return m_image; }

    // Stores copies of both blocks and marks them present.
    void setRAWData(const QByteArray& block1, const QByteArray& block2);
    bool hasRAWData() const { return m_hasRAWData; }
    const QByteArray& getRAWBlock1() const { return m_raw1; }
    const QByteArray& getRAWBlock2() const { return m_raw2; }
    // The log's reader fills the blocks in place (buffers reused).
    QByteArray& rawBlock1() { return m_raw1; }
    QByteArray& rawBlock2() { return m_raw2; }
    void setHasRAWData(bool present) { m_hasRAWData = present; }

protected:
    ~KyIplImageData() override;

private:
    cv::Mat m_image;
    QByteArray m_raw1;
    QByteArray m_raw2;
    bool m_hasRAWData = false;
};

#endif // KYIPLIMAGEDATA_H
