#ifndef KYCANTESTRECORD_H
#define KYCANTESTRECORD_H

// A CAN or CAN FD record as plain values, for comparing what a reader or
// an import produced: the channel it came from, the identifier, flags,
// data bytes, time stamp and device time stamp (µs).

#include "kycanfdframedata.h"
#include "kycanframedata.h"

#include <QtCore/QByteArray>

struct KyTestCANRecord
{
    int channel;
    bool fd;
    uint id;
    uint flags;
    QByteArray data;
    qint64 time;
    qint64 deviceTime;

    // data is a KyCANFDFrameData when fd, else a KyCANFrameData.
    static KyTestCANRecord of(int channel, bool fd, KyData* data)
    {
        if (fd) {
            auto* f = static_cast<KyCANFDFrameData*>(data);
            return {channel, true, f->getId(), f->getFlags(),
                    QByteArray(reinterpret_cast<const char*>(f->getMsg()), int(f->size())), f->getTimeStampInUs(),
                    f->getDeviceTimeStampInUs()};
        }
        auto* f = static_cast<KyCANFrameData*>(data);
        return {channel, false, f->getId(), f->getFlags(),
                QByteArray(reinterpret_cast<const char*>(f->getMsg()), int(f->size())), f->getTimeStampInUs(),
                f->getDeviceTimeStampInUs()};
    }
};

#endif // KYCANTESTRECORD_H
