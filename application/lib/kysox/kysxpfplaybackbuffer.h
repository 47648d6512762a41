// One frame buffer slot of a playback-capable SX proFRAME card: reserved
// and mapped by allocate, filled with a 64-byte frame header and the image
// in the replay sensor format by send, which queues it to the card. The
// slot is free again once the card's frame event for it arrived
// (freeBuffer). Used through references only, by the owner's playback
// thread.
#ifndef KYSXPFPLAYBACKBUFFER_H
#define KYSXPFPLAYBACKBUFFER_H

#include "kysolectrixsettings.h"
#include "kysox_global.h"
#include "kysxpfkit.h"

#include <core/kyrefcountingobjbase.h>

#include <QtCore/QString>

#include <opencv2/core.hpp>

class KYSOX_EXPORT KySXPFPlaybackBuffer : public KyRefCountingObjBase
{
public:
    explicit KySXPFPlaybackBuffer(sxpf_instance_s* handle);

    // Reserves and maps a slot and writes the header's fixed part; `value`
    // goes to the kit's slot allocation unchanged.
    bool allocate(unsigned int cardIndex, unsigned int bufferSize, unsigned int value);
    // Converts an 8-bit BGR image into the slot and queues it on `channel`
    // (the port) with start and end times in 40 MHz card ticks (-1: none).
    // False, with getLastErrorText() naming why, when the image was not
    // queued; the slot then stays free.
    bool send(KySolectrixSettings::SensorFormat format, unsigned int bayerMethod, unsigned int sensorBits,
        const cv::Mat& image, int channel, qint64 startTicks, qint64 endTicks);

    bool isFree() const { return m_free; }
    void freeBuffer() { m_free = true; }
    unsigned int getBufferIndex() const { return m_slot; }
    QString getLastErrorText() const { return m_lastError; }

protected:
    ~KySXPFPlaybackBuffer() override;

private:
    bool refuse(const QString& text, bool warning);
    void fillRaw(unsigned int bayerMethod, unsigned int sensorBits, const cv::Mat& image);
    void fillYuv(int format, const cv::Mat& image);
    void fillRgb565(const cv::Mat& image);

    sxpf_instance_s* m_handle;
    uint8_t* m_frame = nullptr;
    quint32 m_slot = 0;
    quint32 m_queuedSize = 0;
    quint32 m_capacity = 0;
    bool m_free = true;
    QString m_lastError;
};

#endif // KYSXPFPLAYBACKBUFFER_H
