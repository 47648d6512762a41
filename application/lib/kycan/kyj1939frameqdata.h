/*
 * Exposes the fields of one J1939 record to QML as constant properties, each getter reading
 * through a single typed accessor to the record that was handed to the base at construction.
 */
#ifndef KYJ1939FRAMEQDATA_H
#define KYJ1939FRAMEQDATA_H

#include "kycan_global.h"
#include "kycantransportframeqdata.h"
#include "kyj1939framedata.h"

// Read-only QML view of one J1939 record; time and data come from the base.
class KYCAN_EXPORT KyJ1939FrameQData : public KyCANTransportFrameQData
{
    Q_OBJECT
    Q_PROPERTY(long id READ getId CONSTANT)
    Q_PROPERTY(int flags READ getFlags CONSTANT)
    Q_PROPERTY(int sa READ getSA CONSTANT)
    Q_PROPERTY(int da READ getDA CONSTANT)
    Q_PROPERTY(int pgn READ getPGN CONSTANT)
    Q_PROPERTY(int priority READ getPriority CONSTANT)
    Q_PROPERTY(int ps READ getPS CONSTANT)
public:
    explicit KyJ1939FrameQData(KyJ1939FrameData* record) : KyCANTransportFrameQData(record) {}

    long getId() const { return long(rec()->getId()); }
    int getFlags() const { return int(rec()->getFlags()); }
    int getSA() const { return rec()->getSA(); }
    // The mask keeps the value QML sees within 0..255.
    int getDA() const { return rec()->getDA() & 0xFF; }
    int getPGN() const { return rec()->getPGN(); }
    int getPriority() const { return rec()->getPriority(); }
    int getPS() const { return rec()->getPS(); }

private:
    // The downcast holds because the constructor accepts nothing but a KyJ1939FrameData; widening
    // that parameter would break it.
    const KyJ1939FrameData* rec() const { return static_cast<const KyJ1939FrameData*>(record()); }
};

#endif // KYJ1939FRAMEQDATA_H
