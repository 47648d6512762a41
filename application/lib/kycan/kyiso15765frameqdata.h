#ifndef KYISO15765FRAMEQDATA_H
#define KYISO15765FRAMEQDATA_H

#include "kycan_global.h"
#include "kycantransportframeqdata.h"
#include "kyiso15765framedata.h"

// Read-only QML view of one ISO-TP record; time and data come from the base.
class KYCAN_EXPORT KyISO15765FrameQData : public KyCANTransportFrameQData
{
    Q_OBJECT
    Q_PROPERTY(ulong id READ getId CONSTANT)
    Q_PROPERTY(uint flags READ getFlags CONSTANT)
    Q_PROPERTY(int sa READ getSA CONSTANT)
    Q_PROPERTY(int ta READ getTA CONSTANT)
    Q_PROPERTY(int taType READ getTAType CONSTANT)
    Q_PROPERTY(int size READ getSize CONSTANT)
    Q_PROPERTY(int pci READ getPci CONSTANT)
public:
    explicit KyISO15765FrameQData(KyISO15765FrameData* record) : KyCANTransportFrameQData(record) {}

    ulong getId() const { return rec()->getId(); }
    uint getFlags() const { return rec()->getFlags(); }
    int getSA() const { return rec()->getSA(); }
    int getTA() const { return rec()->getTA(); }
    int getTAType() const { return rec()->getTAType(); }
    int getSize() const { return rec()->size(); }
    int getPci() const { return rec()->getPci(); }

private:
    const KyISO15765FrameData* rec() const { return static_cast<const KyISO15765FrameData*>(record()); }
};

#endif // KYISO15765FRAMEQDATA_H
