// KyXCPCharacteristicSource: the slave source of one characteristic selected
// on an XCP source. Characteristic views read the characteristic from it and
// send calibration downloads through it to the ECU. GUI thread, except the
// calibration calls (any thread; the parent's worker lock guards them).
#ifndef KYXCPCHARACTERISTICSOURCE_H
#define KYXCPCHARACTERISTICSOURCE_H

#include "kyxcp_global.h"

#include "a2lcharacteristic.h"
#include "kyreference.h"
#include "kyslavesource.h"

#include <QtCore/QByteArray>
#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QString>

class KyGenericSQLDataSet;
class KyXCPSource;

// Its recorded rows are those of the parent's SQLite log whose signal name
// is the characteristic's name (bound as a value, never SQL text).
class KYXCP_EXPORT KyXCPCharacteristicSource : public KySlaveSource
{
    Q_OBJECT
public:
    // Copies the characteristic; parent is counted by the base.
    KyXCPCharacteristicSource(KyXCPSource* parent, const A2lCharacteristic& characteristic);

    A2lCharacteristic getCharacteristic() const { return m_characteristic; }

    // The parent's display text, " -> ", the characteristic's name.
    const QString getObjectText() override;
    QIcon getIcon() override;
    // The characteristic's name.
    QString getDisplayText() const override;
    // The characteristic's recorded row around the parent's last seek
    // position (index as KyGenericSQLSource::getData); null before a seek.
    KyReference<KyData> getData(int index) override;
    // "(time,value)", as every value source: script triggers call their
    // function with these names.
    QString getScriptParameters() override;
    // The characteristic's name, "#", the parent's object id.
    QString getSignalKey() const override;
    // Only for no particular component (null) and this source's key.
    bool match(KyComponent* component, const QString& key) override;

    // Hand the calibration command to the parent XCP source (which queues it
    // on its worker thread); nothing when the parent is not an XCP source.
    // previous: the image's bytes there before the edit (see KyXCPSource).
    void calDownload(quint8 addressExtension, quint32 address, quint8 size, const QByteArray& data,
                     const QByteArray& previous = QByteArray());
    void calUploadData(quint8 addressExtension, quint8 size, quint32 address);
    // The parent XCP source's master is connected to the ECU (false without
    // XCP parent).
    bool isMasterConnected() const;

signals:
    // A download sent through this source did not reach the ECU: the image
    // holds the bytes from before it again; message is the logged line.
    // GUI thread.
    void downloadFailed(const QString& message);

protected:
    ~KyXCPCharacteristicSource() override;

private:
    A2lCharacteristic m_characteristic;
    // Addresses downloaded through this source, so the parent's failures
    // are told apart from other characteristics' (few: one per element).
    QMutex m_downloadLock;
    QSet<quint32> m_downloadAddresses;
    // The data set's source, held so that the data set never outlives it.
    KyReference<KySource> m_logSource;
    KyReference<KyGenericSQLDataSet> m_dataSet;
};

#endif // KYXCPCHARACTERISTICSOURCE_H
