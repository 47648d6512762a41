/*
 * Builds the databases and frames that signal tests decode. kyAddMessage turns a list of
 * KySignalSpec values into a message of a given KyCANDBC, drawing every object id from that
 * database's counter. kyCanFrame wraps a payload as a classic CAN frame, while KyTestBusFrame
 * carries a payload of any length with a cycle count and stubs the formatting methods. A test
 * typically builds the message, makes a frame with the same id and lets the message parse it.
 */
#ifndef KYDBCTESTHELPERS_H
#define KYDBCTESTHELPERS_H

// Small builders shared by the signal database tests (header only).

#include "kycandbc.h"
#include "kycanframedata.h"
#include "kysaedata.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"

#include <QtCore/QByteArray>
#include <QtCore/QVector>
#include <QtScript/QScriptValue>

#include <initializer_list>

// An aggregate filled by position in brace lists, so the order of the fields is part of its use: {
// "S", 0, 16, true, 0.1, -40 } is a little-endian 16-bit signal from bit 0 with factor 0.1 and
// offset -40. Inserting a field shifts the values of existing lists.
struct KySignalSpec
{
    const char* name;
    uint startBit;
    uint bits;
    bool littleEndian;
    double factor = 1.0;
    double offset = 0.0;
    int decimals = 0;
    bool isSigned = false;
};

// A message of the database with the given signals, appended in order.
inline KyReference<KyDBCMessage> kyAddMessage(KyCANDBC* dbc, quint32 id, const QString& name,
                                              std::initializer_list<KySignalSpec> specs, uint size = 8)
{
    KyReference<KyDBCMessage> message(new KyDBCMessage(dbc->nextObjectID(), id, name, size, nullptr, dbc));
    for (const auto& spec : specs) {
        KyReference<KyDBCSignal> signal(new KyDBCSignal(dbc->nextObjectID(), message.data(), QString::fromUtf8(spec.name)));
        signal->setStartBit(spec.startBit);
        signal->setNumberOfBits(spec.bits);
        signal->toggleByteOrder(spec.littleEndian);
        signal->setFactor(spec.factor);
        signal->setOffset(spec.offset);
        signal->setDecimalCount(spec.decimals);
        signal->setValueSigned(spec.isSigned);
        message->addSignalUnordered(signal);
    }
    // Added once its signals are complete, so the database receives a finished message.
    dbc->addMessage(message);
    return message;
}

// A classic CAN frame (up to 8 bytes) with the given payload.
inline KyReference<KyCANFrameData> kyCanFrame(quint32 id, const QByteArray& payload, qint64 timeInUs = 0,
                                              quint32 flags = 0)
{
    // The single timeInUs serves as both time stamps of the frame.
    return KyReference<KyCANFrameData>(new KyCANFrameData(
        id, reinterpret_cast<const uchar*>(payload.constData()), uint(payload.size()), flags, timeInUs, timeInUs));
}

// A bus frame of any payload length with a FlexRay cycle counter.
class KyTestBusFrame : public KySAEData
{
public:
    KyTestBusFrame(quint32 id, const QByteArray& payload, int cycle = 0, quint32 flags = 0, qint64 timeInUs = 0)
        : KySAEData(timeInUs), m_id(id), m_payload(payload), m_cycle(cycle), m_flags(flags)
    {
    }
    quint64 getTypeID() const override { return 0xB997FFFFu; }
    QByteArray toByteArray() override { return m_payload; }
    bool equals(KyData*) override { return false; }
    QScriptValue toScriptValue(QScriptEngine*) override { return QScriptValue(); }
    QObject* createQData() override { return nullptr; }
    quint32 getId() const override { return m_id; }
    quint32 getFlags() const override { return m_flags; }
    QString getFlagsFormat() override { return QString(); }
    QString getTimeFormat() override { return QString(); }
    QString getApplicationTimeFormat(KySource*) override { return QString(); }
    QString getIDFormat() override { return QString(); }
    QString getDLCFormat() override { return QString(); }
    QString getDataFormat(int) override { return QString(); }
    int getNumberOfLinesToRender(int& extra) override { extra = 0; return 1; }
    int getDataFormatMaxLength() override { return 0; }
    // The copy takes the payload, cycle, flags and time stamp along; setSAEData() on one frame
    // leaves the other unchanged.
    KySAEData* clone() override { return new KyTestBusFrame(m_id, m_payload, m_cycle, m_flags, getTimeStampInUs()); }
    void setSAEData(const QByteArray& bytes) override { m_payload = bytes; }
    int getCycleCount() const override { return m_cycle; }

protected:
    // Protected, so a test can't put a frame on the stack or delete it directly; it has to be held
    // through a KyReference.
    ~KyTestBusFrame() override = default;

private:
    quint32 m_id;
    QByteArray m_payload;
    int m_cycle;
    quint32 m_flags;
};

#endif // KYDBCTESTHELPERS_H
