#ifndef KYSOCKETDATA_H
#define KYSOCKETDATA_H

// Base of the socket records (KyTCPData, KyUDPData): two end points, flags, a
// payload and the device time, their index and data log records, and the
// trace texts both render alike. Threads as the records say: made by a
// source's socket or capture thread, saved and read on its writer or reader
// thread, rendered (texts cached without a lock) by one thread at a time.

#include "kyethernet_global.h"
#include "kysaedata.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtNetwork/QHostAddress>

class QDataStream;
class KySource;

// Index record, big-endian, QDataStream version 12 (offsets in bytes):
//    0  quint16 first port
//    2  quint16 second port
//    4  quint32 flags
//    8  qint64 time - start given to save
//   16  qint64 device time
//   24  qint32 payload size
//   28  qint32 0, with the reserved word only (40 bytes, else 36)
//   28 or 32  qint64 position of the data record in the data stream
//
// data record: qint32 payload size, first address, second address (each in
// QDataStream's QHostAddress form), the payload bytes.
class KYETHERNET_EXPORT KySocketData : public KySAEData
{
public:
    // The payload.
    QByteArray toByteArray() override;
    // Same type id, ends, flags, times and payload.
    bool equals(KyData* other) override;
    // Invalid: socket records have no script form.
    QScriptValue toScriptValue(QScriptEngine* engine) override;

    quint32 getFlags() const override { return m_flags; }
    QString getTimeFormat() override;
    QString getApplicationTimeFormat(KySource* source) override;
    // getId, right-aligned in 8 columns.
    QString getIDFormat() override;
    QString getDLCFormat() override;
    QString getDataFormat(int line) override;
    // firstPayloadLine: index of the first hex dump line, -1 when the
    // payload is shown as text.
    int getNumberOfLinesToRender(int& firstPayloadLine) override;
    int getDataFormatMaxLength() override;
    void setSAEData(const QByteArray& bytes) override;

    void appendDataLine(const QString& line);

    quint16 getFirstPort() const { return m_firstPort; }
    quint16 getSecondPort() const { return m_secondPort; }
    const QHostAddress& getFirstAddress() const { return m_firstAddress; }
    const QHostAddress& getSecondAddress() const { return m_secondAddress; }
    const QByteArray& getPayload() const { return m_payload; }
    qint64 getDeviceTime() const { return m_deviceTime; }

protected:
    // The fields of a record as its two log records hold them.
    struct Fields
    {
        quint16 firstPort = 0;
        quint16 secondPort = 0;
        QHostAddress first;
        QHostAddress second;
        quint32 flags = 0;
        QByteArray payload;
        qint64 deviceTime = 0;
        qint64 time = 0;
    };

    KySocketData(quint16 firstPort, quint16 secondPort, const QHostAddress& first, const QHostAddress& second,
                 uint flags, const QByteArray& payload, qint64 deviceTime, qint64 time);
    // Copy every field, the text caches included.
    KySocketData(const KySocketData& other);
    KySocketData& operator=(const KySocketData& other);
    ~KySocketData() override;

    // Writes the index record (with or without the reserved word) to index
    // and the data record to data; the time is stored as time - start.
    void writeRecords(QDataStream& index, QDataStream& data, qint64 start, bool reservedWord) const;
    // Reads the next index record and its data record into fields; false at
    // the index stream's end, or (with a warning starting with prefix, the
    // index record consumed) when the data record cannot be reached, its
    // size disagrees with the index record's or is beyond what the data
    // stream holds.
    static bool readRecords(QDataStream& index, QDataStream& data, bool reservedWord, const char* prefix,
                            Fields& fields);

    // Fills m_lines (and m_longestLine, m_firstPayloadLine) once they are
    // empty; the data texts come from them.
    virtual void renderLines() = 0;

    quint16 m_firstPort;
    quint16 m_secondPort;
    QHostAddress m_firstAddress;
    QHostAddress m_secondAddress;
    uint m_flags;
    QByteArray m_payload;
    qint64 m_deviceTime;
    QString m_flagsText;
    QString m_timeText;
    QString m_applicationTimeText;
    QString m_idText;
    QString m_lengthText;
    QStringList m_lines;
    int m_longestLine = 0;
    int m_firstPayloadLine = -1;
};

#endif // KYSOCKETDATA_H
