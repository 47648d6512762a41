#ifndef KYTCPSOCKETSOURCE_H
#define KYTCPSOCKETSOURCE_H

// A TCP connection as a recordable source ("tcp-socket"): client, server, or
// spy on a connection an Ethernet source of the project captures. Settings,
// texts, load and save on the GUI thread; setupSourceForCapture,
// captureFrame and finishCapture on the packet worker (its live capture
// thread in live playback); send from any thread,
// socketSend and isSocketConnected from the GUI thread; the regeneration
// operations on the regeneration thread.

#include "kyethernet_global.h"
#include "kysocketsource.h"
#include "kytcpsocketinterface.h"

#include <QtCore/QStringList>

class KyEthernetSource;
class KyProject;
class KyTCPSocketSourcePrivate;

// Records are KyTCPData: 36-byte index records in the log data file ("tcp",
// magic 0xBADEBDA5CA8CA4CB, "TCP meta-data log file") and payloads with
// addresses in its ".data" side file (magic 0xCDEDBDAECA9CA4CB, "TCP packet
// data log file", " [BREAK]" after a record break, " [REGEN]" when rebuilt).
class KYETHERNET_EXPORT KyTCPSocketSource : public KySocketSource, public KyTCPSocketInterface
{
    Q_OBJECT
    Q_INTERFACES(KyGenericPacketDataFileInterface KyTCPSocketInterface)
    // With KySocketSource's shared properties.
    Q_PROPERTY(int socketMode READ getSocketMode WRITE setSocketMode)
    Q_PROPERTY(int dataMode READ getDataMode WRITE setDataMode)
    Q_PROPERTY(QStringList dataModeList READ getDataModeList)
    Q_PROPERTY(int packetSize READ getPacketSize WRITE setPacketSize)
    Q_PROPERTY(bool packetSizeVisible READ isPacketSizeVisible)
    Q_PROPERTY(QString listenAddress READ getListenAddress WRITE setListenAddress)
    Q_PROPERTY(QString clientAddress READ getClientAddress WRITE setClientAddress)
    Q_PROPERTY(QString spyToAddress READ getSpyToAddress WRITE setSpyToAddress)
    Q_PROPERTY(QString spyFromAddress READ getSpyFromAddress WRITE setSpyFromAddress)
    Q_PROPERTY(int socketPort READ getSocketPort WRITE setSocketPort)
public:
    static constexpr quint64 LogMagic = 0xBADEBDA5CA8CA4CBULL;
    static constexpr quint64 DataMagic = 0xCDEDBDAECA9CA4CBULL;

    explicit KyTCPSocketSource(KyProject* project);

    // KyComponent, KySource, KyDataSource
    const QString getObjectText() override;
    QIcon getIcon() override;
    QString getDisplayText() const override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    void delayLoad(KyProject* project, QDomElement& element) override;
    // The private object's KyTCPSocketSourceQMLProxy.
    QObject* getQMLProxy() override;

    // Settings (GUI thread); the shared ones are KySocketSource's.
    void setSocketMode(int mode);
    int getDataMode() const;
    void setDataMode(int mode);
    QStringList getDataModeList() const;
    int getPacketSize() const;
    void setPacketSize(int size);
    bool isPacketSizeVisible() const;
    void setListenAddress(const QString& address);
    void setClientAddress(const QString& address);
    void setSpyToAddress(const QString& address);
    void setSpyFromAddress(const QString& address);
    int getSocketPort() const;
    void setSocketPort(int port);
    // Also announces the new display text.
    void setEthernetSourceIndex(int index) override;

    // KyTCPSocketInterface (the XCP transport)
    void setAsynchMode() override;
    void setHostAndPort(const QString& host, int port) override;
    void dropConnection() override;
    SendResult send(const QByteArray& data) override;

    // Script send path: problems go to the project log.
    void socketSend(const QByteArray& bytes);
    bool isSocketConnected();

protected:
    ~KyTCPSocketSource() override;

    // KyGenericPacketDataSource
    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeout, KyTimerBase* clock, bool& error) override;
    void finishCapture() override;
    KyReference<KyData> readFrame(QDataStream& stream) override;
    bool writeFrame(QDataStream& stream, qint64 startTime, KyData* data) override;
    void setSWOverrunFlag(KyReference<KyData> data) override;
    int getDataFrameStorageSize() override;
    QList<KyReference<KyData>> computeStatistics(qint64 time) override;

    KySocketSourceSettings& socketSettings() const override;

    // KyGenericSocketSource
    bool startGenerateSocketData(KyLogDataFile* file) override;
    void processData(KyReference<KyData> frame) override;
    void finishGenerateSocketData() override;

    KyTCPSocketSourcePrivate* const d;

private:
    // Sends under the mutex; the result as send reports it.
    SendResult sendLocked(const QByteArray& bytes, QString* errorText);
};

#endif // KYTCPSOCKETSOURCE_H
