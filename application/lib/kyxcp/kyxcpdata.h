// KyXCPData: one record of the XCP master (a sent command, a received error,
// event or service packet, a response summary or one measured value).
// Built on the XCP worker thread, then only read by every other thread.
#ifndef KYXCPDATA_H
#define KYXCPDATA_H

#include "kyxcp_global.h"

#include "kysignaldata.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>

class KYXCP_EXPORT KyXCPData : public KySignalData
{
public:
    // Record kinds by id; an event record has EventBase plus the event code
    // and a measured value MeasurementBase plus the element's position in
    // the worker's sorted DAQ item list.
    enum Id : qint64 {
        Command = 1,
        ServiceText = 2,
        ServiceReset = 3,
        EventBase = 4,
        Error = 17,
        Response = 99,
        MeasurementBase = 100
    };

    // value, timeInUs (project clock) and flags go to KySignalData;
    // l1TimeInUs is when the transport sent or received the packet. data
    // holds packet bytes or a summary text and is empty for measured values.
    KyXCPData(qint64 id, QString signalName, double value, qint64 timeInUs, qint64 l1TimeInUs, int flags,
              QByteArray data);
    // Copies every field; the copy is a new floating object. There is no
    // separate move: moving copies too.
    KyXCPData(const KyXCPData& other);
    KyXCPData& operator=(const KyXCPData& other);

    quint64 getTypeID() const override;
    // The data bytes (packet or text), as getData().
    QByteArray toByteArray() override;
    // Same type, flags, L1 time, signal name and data bytes, and equal as
    // signal values (time stamp and value). The id is not compared.
    bool equals(KyData* other) override;
    // A new KyXCPQData without parent; the caller owns it.
    QObject* createQData() override;
    // The library's one KyXCPDataRowRenderer.
    KyDataRowRenderer* getDataRowRenderer() override;

    qint64 getId() const { return m_id; }
    qint64 getL1TimeInUs() const { return m_l1TimeInUs; }
    const QString& getSignalName() const { return m_signalName; }
    const QByteArray& getData() const { return m_data; }

protected:
    ~KyXCPData() override;

private:
    qint64 m_l1TimeInUs;
    qint64 m_id;
    QString m_signalName;
    QByteArray m_data;
};

#endif // KYXCPDATA_H
