#ifndef KYMQTTDATA_H
#define KYMQTTDATA_H

// One MQTT message received by the MQTT broker source, as a bus-frame record.
// Made on the MQTT client's receive thread, handed over through the source's
// queue and only read afterwards (setOverrunFlag excepted, which the capture
// worker applies before dispatch). Trace texts and rendered lines are cached
// on first use without a lock: render a record on one thread at a time.

#include "kymqtt_global.h"
#include "kysaedata.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>

class QCryptographicHash;
class QDataStream;
class KySource;

// Log records, big-endian, QDataStream version 12:
//
// main record (38 bytes):
//    0  qint64 time - base time given to save
//    8  qint32 overrun flag, 0 or 1
//   12  qint32 0
//   16  quint32 message id (topic id)
//   20  qint32 payload length
//   24  qint32 QoS
//   28  quint8 retained, 0 or 1
//   29  quint8 duplicate, 0 or 1
//   30  qint64 position of the side record in the side stream
//
// side record: qint32 payload length, qint64 its own position, the topic as a
// QDataStream QString, the payload bytes, qint64 0.
class KYMQTT_EXPORT KyMQTTData : public KySAEData
{
public:
    // What the client library delivered; the topic is UTF-8.
    struct Message {
        QByteArray topic;
        QByteArray payload;
        int qos = 0;
        bool retained = false;
        bool duplicate = false;
    };

    KyMQTTData(quint32 messageId, const Message& message, qint64 timeStampInUs);

    static int getEntitySizeInBytes() { return 38; }

    // SHA-256 of the topic bytes, digest bytes 0..3 read little-endian, the
    // four highest bits cleared: always below 0x10000000. The topic counts
    // byte for byte (case, blanks, wildcards).
    static quint32 topicToId(const QByteArray& topicUtf8);
    static quint32 topicToId(const QString& topic);
    // Same, with a caller's SHA-256 hash object (reset here) so that a
    // receive loop does not make one per message.
    static quint32 topicToId(QCryptographicHash& sha256, const QByteArray& topicUtf8);

    // Writes the main record to main and the side record at side's current
    // position; the time is stored as time stamp - baseTime.
    void save(QDataStream& main, QDataStream& side, qint64 baseTime) const;
    // The next record with its time as stored, or null (the main record
    // consumed, one warning) when the side record cannot be reached or
    // disagrees with the main record, or its length is negative or beyond
    // the side stream. Null without warning at the main stream's end.
    static KyMQTTData* read(QDataStream& main, QDataStream& side);

    quint64 getTypeID() const override;
    // The payload.
    QByteArray toByteArray() override;
    // Same time, topic, payload, QoS and flags (not the overrun flag).
    bool equals(KyData* other) override;
    // Undefined: scripts use createQData.
    QScriptValue toScriptValue(QScriptEngine* engine) override;
    // A new KyMQTTQData; the caller owns it.
    QObject* createQData() override;

    quint32 getId() const override { return m_id; }
    quint32 getFlags() const override { return 0; }
    QString getFlagsFormat() override;
    QString getTimeFormat() override;
    QString getApplicationTimeFormat(KySource* source) override;
    QString getIDFormat() override;
    QString getDLCFormat() override;
    // Line 0 is the header (topic, QoS, flags), then the hex dump.
    QString getDataFormat(int line) override;
    int getNumberOfLinesToRender(int& headerLines) override;
    int getDataFormatMaxLength() override;
    // Same id, message and time; overrun flag false.
    KySAEData* clone() override;
    void setSAEData(const QByteArray& bytes) override;

    // Decoded by length: a NUL is a character like any other, and what
    // follows it belongs to the text.
    QString getTopic() const { return QString::fromUtf8(m_message.topic.constData(), m_message.topic.size()); }
    const QByteArray& getTopicBytes() const { return m_message.topic; }
    const QByteArray& getPayload() const { return m_message.payload; }
    QString getPayloadStr() const
    {
        return QString::fromUtf8(m_message.payload.constData(), m_message.payload.size());
    }
    int getQos() const { return m_message.qos; }
    bool isRetained() const { return m_message.retained; }
    bool isDuplicate() const { return m_message.duplicate; }
    bool getOverrunFlag() const { return m_overrun; }
    void setOverrunFlag(bool overrun) { m_overrun = overrun; }

protected:
    ~KyMQTTData() override;

private:
    void appendDataLine(const QString& line);
    void renderDataLinesFormat();

    quint32 m_id;
    Message m_message;
    bool m_overrun = false;
    QString m_idText;
    QString m_timeText;
    QString m_applicationTimeText;
    QString m_lengthText;
    QStringList m_lines;
    int m_longestLine = 0;
};

#endif // KYMQTTDATA_H
