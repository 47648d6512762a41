#ifndef KYUDPSOCKETSOURCE_H
#define KYUDPSOCKETSOURCE_H

// UDP datagrams as a recordable source ("udp-socket"): client, server, or spy
// on the UDP traffic an Ethernet source of the project captures. Settings,
// texts, load and save on the GUI thread; readFrame, writeFrame and
// livePlaybackFrame on the packet worker, setupSourceForCapture,
// captureFrame and finishCapture on it too except in live playback (its live
// capture thread then); send from any thread, socketSend from the GUI thread;
// the regeneration operations on the regeneration thread.

#include "kyethernet_global.h"
#include "kysocketsource.h"
#include "kyudpsocketinterface.h"

#include <QtCore/QStringList>

class KyEthernetSource;
class KyProject;
class KyUDPLivePlaybackSettings;
class KyUDPSocketSourcePrivate;

// Records are KyUDPData: 40-byte index records in the log data file ("udp",
// magic 0xABEDBADFCA8CA9CB, "UDP meta-data log file") and payloads with
// addresses in its ".data" side file (magic 0xFCEDBADFCA9CA8CB, "UDP packet
// data log file", " [BREAK]" after a record break, " [REGEN]" when rebuilt).
class KYETHERNET_EXPORT KyUDPSocketSource : public KySocketSource, public KyUDPSocketInterface
{
    Q_OBJECT
    Q_INTERFACES(KyGenericPacketDataFileInterface KyUDPSocketInterface)
    // With KySocketSource's shared properties.
    Q_PROPERTY(int socketMode READ getSocketMode WRITE setSocketMode)
    Q_PROPERTY(QString listenAddress READ getListenAddress WRITE setListenAddress)
    Q_PROPERTY(QString clientAddress READ getClientAddress WRITE setClientAddress)
    Q_PROPERTY(QString spyToAddress READ getSpyToAddress WRITE setSpyToAddress)
    Q_PROPERTY(QString spyFromAddress READ getSpyFromAddress WRITE setSpyFromAddress)
    Q_PROPERTY(int socketPort READ getSocketPort WRITE setSocketPort)
    Q_PROPERTY(int socketPortVisible READ isSocketPortVisible)
    Q_PROPERTY(bool shareAddress READ getShareAddress WRITE setShareAddress)
    Q_PROPERTY(bool shareAddressVisible READ isListenAddressVisible)
    Q_PROPERTY(bool reuseAddress READ getReuseAddress WRITE setReuseAddress)
    Q_PROPERTY(bool reuseAddressVisible READ isListenAddressVisible)
    Q_PROPERTY(QString clientAddressFilter READ getClientAddressFilter WRITE setClientAddressFilter)
    Q_PROPERTY(bool clientAddressFilterVisible READ isListenAddressVisible)
public:
    static constexpr quint64 LogMagic = 0xABEDBADFCA8CA9CBULL;
    static constexpr quint64 DataMagic = 0xFCEDBADFCA9CA8CBULL;

    explicit KyUDPSocketSource(KyProject* project);

    // KyComponent, KySource, KyDataSource
    const QString getObjectText() override;
    QIcon getIcon() override;
    // The generic socket source's actions, then "Live playback settings".
    QList<QAction*> actions(QWidget* parent) override;
    QString getDisplayText() const override;
    // Zeroes the played byte count and runs the statistics timer (1 s)
    // until stop.
    bool play(PlaybackMode mode, KyTimerBase* clock, KyLogDataFile* file) override;
    void stop() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    void delayLoad(KyProject* project, QDomElement& element) override;
    // The private object's KyUDPSocketSourceQMLProxy.
    QObject* getQMLProxy() override;

    // Settings (GUI thread); the shared ones are KySocketSource's.
    void setSocketMode(int mode);
    void setListenAddress(const QString& address);
    void setClientAddress(const QString& address);
    void setSpyToAddress(const QString& address);
    void setSpyFromAddress(const QString& address);
    int getSocketPort() const;
    void setSocketPort(int port);
    int isSocketPortVisible() const; // 1 outside spy mode, else 0
    bool getShareAddress() const;
    void setShareAddress(bool share);
    bool getReuseAddress() const;
    void setReuseAddress(bool reuse);
    // Server mode: only datagrams from this host are taken (empty: any).
    QString getClientAddressFilter() const;
    void setClientAddressFilter(const QString& filter);

    // Live playback settings: a copy, and a replacement (which works out the
    // interface index from the interface name). Any thread; both take the
    // private mutex, where the worker reads them for every played datagram.
    KyUDPLivePlaybackSettings getLivePlaybackSettings() const;
    void setLivePlaybackSettings(const KyUDPLivePlaybackSettings& settings);

    // KyUDPSocketInterface (the XCP transport). Results 0, -2, -3, -4.
    // To address:port: server mode, or spy mode while live-playing.
    SendResult send(const QByteArray& data, const QHostAddress& address, quint16 port) override;
    // To the connected peer: client mode only.
    SendResult send(const QByteArray& data) override;

    // Script send paths (the QML proxy): problems go to the project log.
    void socketSend(const QByteArray& data);
    void socketSend(const QByteArray& data, const QHostAddress& address, quint16 port);

public slots:
    // Opens the live playback settings dialog, modal. GUI thread.
    void onLivePlaybackSettings();

protected:
    ~KyUDPSocketSource() override;

    // KyGenericPacketDataSource
    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeout, KyTimerBase* clock, bool& error) override;
    void finishCapture() override;
    KyReference<KyData> readFrame(QDataStream& stream) override;
    // Sends one played datagram again (live playback); false is an error.
    bool livePlaybackFrame(KyReference<KyData> frame) override;
    // Played datagrams due at once: sent in order, as many per system call
    // as the kernel takes; each with the result livePlaybackFrame gives.
    void livePlaybackFrames(const QVector<KyReference<KyData>>& frames, QVector<bool>& results) override;
    bool writeFrame(QDataStream& stream, qint64 startTime, KyData* data) override;
    void setSWOverrunFlag(KyReference<KyData> data) override;
    int getDataFrameStorageSize() override;
    QList<KyReference<KyData>> computeStatistics(qint64 time) override;

    KySocketSourceSettings& socketSettings() const override;

    // KyGenericSocketSource
    bool startGenerateSocketData(KyLogDataFile* file) override;
    void processData(KyReference<KyData> frame) override;
    void finishGenerateSocketData() override;

    KyUDPSocketSourcePrivate* const d;

private:
    friend class KyUDPSocketSourcePrivate;

    // After a seek: the current record's played byte count as statistics.
    void onEndSeek();
};

#endif // KYUDPSOCKETSOURCE_H
