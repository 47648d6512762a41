#ifndef KYVIDEOFRAMEDATA_H
#define KYVIDEOFRAMEDATA_H

// One video frame as a datum: its numbers (frame number, device time stamp,
// flags, overrun and error counts, fourcc, extra text) and access to its
// image, an OpenCV matrix that the subclass owns (a decoded frame, a frame
// read lazily from a log). Shared by counted reference between the capture
// thread, the analyser thread and the GUI thread; after dispatch only read.
// The cached trace texts are filled on first use without a lock: ask one
// record for its texts from one thread at a time.

#include "kydata.h"
#include "kyvideo_global.h"

#include <QtCore/QString>
#include <QtGui/QImage>

#include <opencv2/core/mat.hpp>

class KySource;

class KYVIDEO_EXPORT KyVideoFrameData : public KyData
{
public:
    // "NV12": two-plane YUV 4:2:0, first character in the lowest byte.
    static constexpr quint32 FourccNV12 = 0x3231564E;
    // Markers the video capture library sets on frames (shown in the flag text).
    static constexpr uint FlagMarker100 = 0x100;
    static constexpr uint FlagMarker200 = 0x200;
    static constexpr uint FlagMarker400 = 0x400;

    // Time, frame number, time stamp, counts -1, flags 0xFFFFFFFF, fourcc 0.
    KyVideoFrameData();
    // Every value as given; the fourcc keeps its low 32 bits.
    KyVideoFrameData(qint64 frameNumber, qint64 time, qint64 timeStamp, uint flags, qint64 xrunCount,
                     qint64 errorCount, qint64 fourcc, const QString& extraData);
    // Time stamp -1, flags and counts 0, fourcc 0 (matches no image format).
    KyVideoFrameData(qint64 frameNumber, qint64 time);
    KyVideoFrameData(const KyVideoFrameData& other);
    KyVideoFrameData(KyVideoFrameData&& other) noexcept;
    KyVideoFrameData& operator=(const KyVideoFrameData& other);
    KyVideoFrameData& operator=(KyVideoFrameData&& other) noexcept;

    quint64 getTypeID() const override;
    // Same type, time and frame number.
    bool equals(KyData* other) override;
    // [time, frame number, columns, rows].
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    // A new KyVideoFrameQData holding a reference to this frame; the caller owns it.
    QObject* createQData() override;

    // The frame's image (loaded first where the subclass loads lazily); an
    // empty matrix when there is none.
    virtual const cv::Mat& getMatImage() = 0;
    // Replaces the frame's image (image pre-processors, capture thread).
    virtual void setMatImage(const cv::Mat& image) = 0;

    // Sets the seven numbers and clears the cached time and flag texts; the
    // extra data stays. The video log reader fills records with it.
    void assignValues(qint64 frameNumber, qint64 time, qint64 timeStamp, uint flags, qint64 xrunCount,
                      qint64 errorCount, qint64 fourcc);

    qint64 getFrameNumber() const { return m_frameNumber; }
    qint64 getDeviceTimeStampInUs() const { return m_deviceTimeStamp; }
    uint getFrameFlags() const { return m_frameFlags; }
    qint64 getXRunCount() const { return m_xrunCount; }
    qint64 getErrorCount() const { return m_errorCount; }
    quint32 getFourcc() const { return m_fourcc; }
    // Frames per second: the low 8 bits of the flags.
    int getFPS() const { return int(m_frameFlags & 0xFF); }
    // ORs bits into the flags; the cached flag text stays.
    void addFrameFlag(int bits) { m_frameFlags |= uint(bits); }
    void setExtraData(const QString& text) { m_extraData = text; }
    QString getExtraDataFormat() const { return m_extraData; }

    // Time column text (time minus the source's presentation offset), cached.
    QString getApplicationTimerFormat(KySource* source);
    // Flag column text, nine characters from "   ----- ", cached.
    QString getApplicationFlagFormat();
    // "Frame <number>".
    QString getFrameCountFormat() const;
    // Width of the time column: 16 with microsecond times, else 12.
    static int getTimeFormatMaxLength();

    // The frame as a picture for display (BGR shows in true colours; NV12
    // converted; reduced by downScale when above 1). The no-image picture for
    // a frame without image; a null image for what cannot be shown.
    QImage toQImage(int downScale);
    // A 250 x 250 gradient (red = x, green = blue = y), built once per process.
    static QImage getNoImageDisplay();

protected:
    ~KyVideoFrameData() override;

private:
    qint64 m_frameNumber;
    qint64 m_deviceTimeStamp;
    uint m_frameFlags;
    qint64 m_xrunCount;
    qint64 m_errorCount;
    quint32 m_fourcc;
    QString m_timeText;
    QString m_flagText;
    QString m_extraData;
};

#endif // KYVIDEOFRAMEDATA_H
