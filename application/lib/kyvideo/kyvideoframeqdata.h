#ifndef KYVIDEOFRAMEQDATA_H
#define KYVIDEOFRAMEQDATA_H

// Read-only QML and native view of one video frame. Holds a counted
// reference to the frame for as long as it lives; whoever asked for it
// (KyVideoFrameData::createQData) owns and deletes it.

#include "kyreference.h"
#include "kyvideo_global.h"
#include "kyvideoframedata.h"

#include <QtCore/QObject>

class KYVIDEO_EXPORT KyVideoFrameQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTimeStampInUs CONSTANT)
    Q_PROPERTY(int frameNumber READ getFrameNumber CONSTANT)
    Q_PROPERTY(int frameWidth READ getFrameWidth CONSTANT)
    Q_PROPERTY(int frameHeight READ getFrameHeight CONSTANT)
public:
    explicit KyVideoFrameQData(KyVideoFrameData* frame);
    ~KyVideoFrameQData() override;

    qlonglong getTimeStampInUs() const { return m_frame->getTimeStampInUs(); }
    // Truncated to 32 bits.
    int getFrameNumber() const { return int(m_frame->getFrameNumber()); }
    int getFrameWidth() const { return m_frame->getMatImage().cols; }
    int getFrameHeight() const { return m_frame->getMatImage().rows; }
    const cv::Mat& getMatImage() const { return m_frame->getMatImage(); }

private:
    KyReference<KyVideoFrameData> m_frame;
};

#endif // KYVIDEOFRAMEQDATA_H
