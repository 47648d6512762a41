#ifndef KYETHERNETSOURCE_H
#define KYETHERNETSOURCE_H

// Base of the sources that capture Ethernet frames from a network adapter
// ("ethernet-device"): everything but the capture itself. Properties, texts,
// load, save and the log-file hooks on the GUI thread; readFrame, writeFrame
// and finishCapture on the packet worker (finishCapture on its live capture
// thread in live playback); socket keys and layer-3
// subscriptions from any thread.

#include "kyethernet_global.h"
#include "kygenericpacketdatafileinterface.h"
#include "kygenericpacketdatasource.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtCore/QStringList>

class KyEthernetSourcePrivate;

// Records are KyEthernetFrameData: 44-byte index records in the log data
// file ("etg", magic 0xebedbadfca1ca1cb, "Ethernet meta-data log file") and
// the frames' bytes in its ".data" side file (magic 0xecedbadfca2ca3cb,
// "Ethernet packet data log file", " [BREAK]" appended after a record break).
//
// A subclass (in a source plug-in) opens the selected device with getMTU()
// and getPromiscuous(), turns each captured packet into a frame record,
// hands it to d->feedSubHandlerThread(), implements setDevice, getDevice and
// getDeviceList, overrides finishCapture calling this base's first, calls
// shutdownSource() in its own destructor, and calls this base's save and
// load first when it overrides them.
class KYETHERNET_EXPORT KyEthernetSource : public KyGenericPacketDataSource, public KyGenericPacketDataFileInterface
{
    Q_OBJECT
    Q_INTERFACES(KyGenericPacketDataFileInterface)
    Q_PROPERTY(int device READ getDevice WRITE setDevice)
    Q_PROPERTY(QStringList deviceList READ getDeviceList)
    Q_PROPERTY(QString displayText READ getUserDisplayText WRITE setUserDisplayText)
    Q_PROPERTY(QString shortDisplayText READ getUserShortDisplayText WRITE setUserShortDisplayText)
    Q_PROPERTY(int mtu READ getMTU WRITE setMTU)
    Q_PROPERTY(bool promiscuous READ getPromiscuous WRITE setPromiscuous)
public:
    static constexpr quint64 LogMagic = 0xebedbadfca1ca1cbULL;
    static constexpr quint64 DataMagic = 0xecedbadfca2ca3cbULL;

    // One capture device of the machine.
    struct NetworkDeviceInfo
    {
        int index;            // from 0, in the packet-capture library's order
        QString friendlyName; // the name people know the adapter by
        QString deviceName;   // the capture device name
        QString description;  // "(No description available)" when it has none
    };

    // deviceIndex: position in the device list, -1 when unknown.
    KyEthernetSource(const QString& deviceName, const QString& friendlyName, int deviceIndex);

    // Appends one entry per capture device of the machine. When the
    // packet-capture library cannot list them, the list stays as it was, the
    // reason ("ERROR: ...") goes to the warning log and to *errorText when
    // given, and false is returned. GUI thread (it is slow).
    static bool enumerateEthernetDevices(QList<NetworkDeviceInfo>& list, QString* errorText = nullptr);

    // KyComponent, KySource, KyDataSource
    const QString getObjectText() override;
    QIcon getIcon() override;
    QString getDisplayText() const override;
    QString getScriptParameters() override;
    bool record(KyLogDataFile* file, qint64 start) override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    // Also closes the playback side file and deletes the log's ".data" file.
    void logFileRemoved(KyLogDataFile* file) override;
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;

    // Properties (GUI thread).
    // Selects the adapter with that index in the subclass's device list.
    virtual void setDevice(int index) = 0;
    virtual int getDevice() const = 0;
    // The texts of the "device" choice, one per device in index order.
    virtual QStringList getDeviceList() const = 0;
    QString getUserDisplayText() const;
    void setUserDisplayText(const QString& text);
    QString getUserShortDisplayText() const;
    void setUserShortDisplayText(const QString& text);
    // Largest frame to capture, in bytes; read by the subclass on opening.
    int getMTU() const;
    void setMTU(int mtu);
    bool getPromiscuous() const;
    void setPromiscuous(bool on);

    // Socket keys claimed by socket sources that follow a connection on this
    // source. Any thread.
    // False when the key is already registered.
    bool registerSocketKey(const QString& key);
    void unregisterSocketKey(const QString& key);
    bool isSocketKeyRegistered(const QString& key) const;
    void clearAllSocketKeys();

    // Layer-3 subscriptions. The receiver's slot member,
    // "1slot(KyEthernetFrameData*,KyProtocolInfo*)" or without the leading
    // "1", is called on the dispatch thread for every frame whose network
    // layer carries networkProtocol (0x0800 IPv4) and whose transport layer
    // carries transportProtocol (6 TCP, 17 UDP). The frame and its decoded
    // information are valid only during the call. The member pointer is kept
    // (pass a string literal). Starts the dispatch thread when none runs.
    // A slot must not change subscriptions of the same source.
    void subscribeForL3Data(quint16 networkProtocol, quint16 transportProtocol, QObject* receiver,
                            const char* member);
    // Removes every subscription of receiver under the key; nothing without
    // a dispatch thread.
    void unsubscribeForL3Data(quint16 networkProtocol, quint16 transportProtocol, QObject* receiver);

protected:
    // Stops the worker first, then the dispatch thread.
    ~KyEthernetSource() override;

    // KyGenericPacketDataSource
    // Closes the capture side file.
    void finishCapture() override;
    KyReference<KyData> readFrame(QDataStream& stream) override;
    bool writeFrame(QDataStream& stream, qint64 startTime, KyData* data) override;
    void setSWOverrunFlag(KyReference<KyData> data) override;
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override;
    int getSeekCacheSize() override;
    int getDataFrameStorageSize() override;
    bool openLogStream(KyLogDataFile* file) override;
    void closeLogStream() override;
    bool handleBreakRecord(KyLogDataFile* file) override;

    KyEthernetSourcePrivate* const d;
};

#endif // KYETHERNETSOURCE_H
