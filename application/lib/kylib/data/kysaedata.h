#ifndef KYSAEDATA_H
#define KYSAEDATA_H

#include "kydata.h"

#include <QtCore/QString>

class KySource;

// Base of every bus-frame record (CAN, CAN FD, LIN, FlexRay, J1939,
// ISO 15765, TCP, UDP, MQTT, raw RS-232). Type ids of this family have the
// top 16 bits 0xB997. The format operations give the text columns of a trace
// row; implementations compute each text once and cache it in the record.
class KYLIB_EXPORT KySAEData : public KyData
{
public:
    explicit KySAEData(qint64 timeStampInUs);

    virtual quint32 getId() const = 0;
    virtual quint32 getFlags() const = 0;
    virtual QString getFlagsFormat() = 0;
    // Device-time column.
    virtual QString getTimeFormat() = 0;
    // Application-time column, relative to the source's presentation offset.
    virtual QString getApplicationTimeFormat(KySource* source) = 0;
    virtual QString getIDFormat() = 0;
    virtual QString getDLCFormat() = 0;
    virtual QString getDataFormat(int line) = 0;
    // Number of data lines; extra is set to the extra lines needed (0 here).
    virtual int getNumberOfLinesToRender(int& extra) = 0;
    virtual int getDataFormatMaxLength() = 0;
    // A new floating record with the same content.
    virtual KySAEData* clone() = 0;
    virtual void setSAEData(const QByteArray& bytes) = 0;
    virtual int getCycleCount() const;

    // Column widths in characters that trace views reserve.
    static int getDLCFormatMaxLength() { return 4; }
    static int getFlagsFormatMaxLength() { return 8; }
    static int getIDFormatMaxLength() { return 9; }
    static int getDefaultDataFormatMaxLength() { return 28; }
    // 16 when times are shown in microseconds, else 12.
    static int getTimeFormatMaxLength();

    static bool isSAEData(KyData* data);

protected:
    ~KySAEData() override;
};

#endif // KYSAEDATA_H
