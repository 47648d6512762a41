#ifndef KYCANTRANSPORTFRAMEQDATA_H
#define KYCANTRANSPORTFRAMEQDATA_H

#include "kycan_global.h"
#include "kycantransportframedata.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

// Base of the read-only QML views of the J1939 and ISO-TP records: time and
// data. Holds a counted reference to the record for as long as it lives;
// whoever asked for the view owns and deletes it.
class KYCAN_EXPORT KyCANTransportFrameQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
public:
    qlonglong getTime() const { return m_record->getTimeStampInUs(); }
    QVariantList getData() const { return m_record->getVariantData(); }

protected:
    explicit KyCANTransportFrameQData(KyCANTransportFrameData* record) : m_record(record) {}

    // The record given to the constructor, never null.
    KyCANTransportFrameData* record() const { return m_record.get(); }

private:
    KyReference<KyCANTransportFrameData> m_record;
};

#endif // KYCANTRANSPORTFRAMEQDATA_H
