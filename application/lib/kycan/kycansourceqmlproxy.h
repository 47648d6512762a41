#ifndef KYCANSOURCEQMLPROXY_H
#define KYCANSOURCEQMLPROXY_H

#include "kycan_global.h"
#include "kyqmlsourceproxy.h"

#include <QtCore/QStringList>
#include <QtCore/QVariantList>

class KyCANFDSource;
class KyCANSource;

// What QML views and scripts see of a CAN source (its getQMLProxy): device
// and bit rate, sends straight through the source's driver channel, and the
// frames up to the replay position, raw or decoded with a CAN database.
// Owned by its source, which outlives it. GUI thread.
class KYCAN_EXPORT KyCANSourceQMLProxy : public KyQMLSourceProxy
{
    Q_OBJECT
    Q_PROPERTY(QStringList deviceList READ getDeviceList)
    Q_PROPERTY(QString deviceName READ getDeviceName)
    Q_PROPERTY(int bitrate READ getBitrate WRITE setBitrate)
    Q_PROPERTY(qlonglong deviceClock READ getDeviceClock)
    Q_PROPERTY(qlonglong systemClock READ getSystemClock)
public:
    explicit KyCANSourceQMLProxy(KyCANSource* source);

    const QString getObjectText() override;
    KySource* getSource() override;

    QStringList getDeviceList() const;
    QString getDeviceName() const;
    int getBitrate() const;
    void setBitrate(int bitrate);
    // The device clock in microseconds, less the time the read took; 0
    // without a capture timer. Takes the systemClock snapshot.
    qlonglong getDeviceClock();
    // The capture timer's reading (us) at the last deviceClock read; -1
    // before the first.
    qlonglong getSystemClock() const { return m_systemClock; }

    Q_INVOKABLE void log(const QString& message);
    Q_INVOKABLE void logMessage(const QString& message);
    // Up to 8 data bytes (elements past the eighth are ignored; a
    // non-number is 0). The remote sends carry the remote flag 0x1 with the
    // identifier's kind.
    Q_INVOKABLE void send(uint id, const QVariantList& data);
    Q_INVOKABLE void sendExtended(uint id, const QVariantList& data);
    Q_INVOKABLE void sendStandard(uint id, const QVariantList& data);
    Q_INVOKABLE void sendRemote(uint id, const QVariantList& data);
    Q_INVOKABLE void sendStandardRemote(uint id, const QVariantList& data);
    Q_INVOKABLE void sendExtendedRemote(uint id, const QVariantList& data);
    // Decoded messages of the last max_deep frames up to the replay
    // position, at most count, oldest first: maps of "__name", "__src",
    // "__dst" and the signal values. A message is taken when its name
    // contains one of filter's strings (an empty string takes all).
    Q_INVOKABLE QVariantList getData(int count, int max_deep, QObject* __dbc, const QStringList& filter);
    // The last count frames up to the replay position, oldest first, each a
    // list [time in us, id, flags, data bytes...]. Empty while the source
    // captures, records or plays.
    Q_INVOKABLE QVariantList getRAWData(int count);

protected:
    ~KyCANSourceQMLProxy() override;

private:
    void sendFrame(uint id, const QVariantList& data, uint flags);

    KyCANSource* m_source;
    qint64 m_systemClock = -1;
};

// The QML proxy of a CAN FD source: as the CAN one, with arbitration and
// data bit rates, CAN FD lengths (up to 64 bytes) and no remote sends.
class KYCAN_EXPORT KyCANFDSourceQMLProxy : public KyQMLSourceProxy
{
    Q_OBJECT
    Q_PROPERTY(QStringList deviceList READ getDeviceList)
    Q_PROPERTY(QString deviceName READ getDeviceName)
    Q_PROPERTY(int arbitrationBitrate READ getArbitrationBitrate WRITE setArbitrationBitrate)
    Q_PROPERTY(int dataBitrate READ getDataBitrate WRITE setDataBitrate)
public:
    explicit KyCANFDSourceQMLProxy(KyCANFDSource* source);

    const QString getObjectText() override;
    KySource* getSource() override;

    QStringList getDeviceList() const;
    QString getDeviceName() const;
    int getArbitrationBitrate() const;
    void setArbitrationBitrate(int bitrate);
    int getDataBitrate() const;
    void setDataBitrate(int bitrate);

    Q_INVOKABLE void log(const QString& message);
    Q_INVOKABLE void logMessage(const QString& message);
    // The element count must be a CAN FD length (0-8, 12, 16, 20, 24, 32,
    // 48, 64); other counts are refused with a log line.
    Q_INVOKABLE void send(uint id, const QVariantList& data);
    Q_INVOKABLE void sendExtended(uint id, const QVariantList& data);
    Q_INVOKABLE void sendStandard(uint id, const QVariantList& data);
    Q_INVOKABLE QVariantList getData(int count, int max_deep, QObject* __dbc, const QStringList& filter);
    Q_INVOKABLE QVariantList getRAWData(int count);

protected:
    ~KyCANFDSourceQMLProxy() override;

private:
    void sendFrame(uint id, const QVariantList& data, uint flags);

    KyCANFDSource* m_source;
};

#endif // KYCANSOURCEQMLPROXY_H
