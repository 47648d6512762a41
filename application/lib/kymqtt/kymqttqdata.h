#ifndef KYMQTTQDATA_H
#define KYMQTTQDATA_H

// Read-only script and QML view of one MQTT message record. Any thread may
// make it; it holds a counted reference to the record for as long as it
// lives, and whoever asked for it owns and deletes it.

#include "kymqtt_global.h"
#include "kymqttdata.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

class KYMQTT_EXPORT KyMQTTQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
    Q_PROPERTY(ulong id READ getId CONSTANT)
    Q_PROPERTY(uint flags READ getFlags CONSTANT)
    Q_PROPERTY(QString topic READ getTopic CONSTANT)
    Q_PROPERTY(QString payloadStr READ getPayloadStr CONSTANT)
    Q_PROPERTY(int qos READ getQos CONSTANT)
public:
    explicit KyMQTTQData(KyMQTTData* record);
    ~KyMQTTQData() override;

    // The record's time in us.
    qlonglong getTime() const { return m_record->getTimeStampInUs(); }
    // One unsigned value per payload byte.
    QVariantList getData() const { return m_record->getVariantData(); }
    ulong getId() const { return ulong(m_record->getId()); }
    uint getFlags() const { return m_record->getFlags(); }
    QString getTopic() const { return m_record->getTopic(); }
    QString getPayloadStr() const { return m_record->getPayloadStr(); }
    int getQos() const { return m_record->getQos(); }

private:
    KyReference<KyMQTTData> m_record;
};

#endif // KYMQTTQDATA_H
