#ifndef KYCANSOURCE_H
#define KYCANSOURCE_H

#include "kycan_global.h"
#include "kycaninterface.h"
#include "kygenericpacketdatasource.h"
#include "kysaesourcedbcinterface.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

class KyCANChannel;
class KyCANFrameData;
class KyCANSourcePrivate;
struct KyCANFilterEntry;
class KyProject;

// A project source on one classic CAN channel of the installed drivers.
//
// Capture runs on the packet worker of the base: setupSourceForCapture
// opens and configures the channel, captureFrame reads it (100 ms time-out),
// counts and hands every frame to the base, which records it into the "clg"
// packet log and dispatches it to the listeners. The same object plays its
// logs back and live-plays them onto the bus through accept/block filters,
// publishes bus statistics once a second, carries attached signal databases
// and lets components (KyCANInterface, sendSAEData) and scripts (the
// invokables) send and receive.
//
// Log record (33 bytes, big-endian): qint64 time - record start, qint64
// device time, qint32 flags, qint32 identifier, qint8 length, 8 data bytes.
// Flag bits: 0x1 remote, 0x2 standard, 0x4 extended, 0x20 error frame, 0x40
// transmit acknowledge, 0x200 / 0x400 hardware / software overrun, 0xff00
// error bits, 0x10000 the system's own statistics and marker frames.
//
// Threads: properties, load, save and the channel choice on the GUI thread;
// the capture hooks on the worker. canRead and canSend from any thread.
class KYCAN_EXPORT KyCANSource : public KyGenericPacketDataSource, public KySAESourceDBCInterface,
                                 public KyCANInterface
{
    Q_OBJECT
    Q_INTERFACES(KySAESourceDBCInterface KyCANInterface)
    Q_PROPERTY(int device READ getDevice WRITE setDevice)
    Q_PROPERTY(QStringList deviceList READ getDeviceList)
    Q_PROPERTY(QString deviceName READ getDeviceName)
    Q_PROPERTY(bool sharedMode READ getSharedMode WRITE setSharedMode)
    Q_PROPERTY(bool sharedModeVisible READ isSharedModeAvailable)
    Q_PROPERTY(QString displayText READ getUserDisplayText WRITE setUserDisplayText)
    Q_PROPERTY(QString shortDisplayText READ getUserShortDisplayText WRITE setUserShortDisplayText)
    Q_PROPERTY(int bitRate READ getBitRateIndex WRITE setBitRateIndex)
    Q_PROPERTY(QStringList bitRateList READ getBitRateList)
    Q_PROPERTY(int samplePoint READ getSamplePoint WRITE setSamplePoint)
    Q_PROPERTY(int sjw READ getSJW WRITE setSJW)
    Q_PROPERTY(int driverMode READ getDriverMode WRITE setDriverMode)
    Q_PROPERTY(QStringList driverModeList READ getDriverModeList)
    Q_PROPERTY(QStringList extensionList READ getExtensionList)
    Q_PROPERTY(qint64 deviceClock READ getDeviceClock)
    Q_PROPERTY(QString commentText READ getCommentText WRITE setCommentText NOTIFY commentTextChanged)
public:
    static constexpr quint32 FlagRemote = 0x1;
    static constexpr quint32 FlagStandard = 0x2;
    static constexpr quint32 FlagExtended = 0x4;
    static constexpr quint32 FlagErrorFrame = 0x20;
    static constexpr quint32 FlagTransmitAck = 0x40;
    static constexpr quint32 FlagHardwareOverrun = 0x200;
    static constexpr quint32 FlagSoftwareOverrun = 0x400;
    static constexpr quint32 FlagErrorBits = 0xff20;
    static constexpr quint32 FlagOverrunBits = 0x600;
    static constexpr quint32 FlagPseudoFrame = 0x10000;
    static constexpr quint64 LogMagic = 0xbadebadeca3ca3caULL;
    static constexpr int QueueCapacity = 1023;

    // The channel may be null (no device); deviceIndex is its position in
    // the factory's channel list (-1: none). The constructor does not look
    // for a channel.
    KyCANSource(KyCANChannel* channel, int deviceIndex, KyProject* project);

    // The bit-rate table: bit/s and texts of bitRateList, by index.
    static int bitRateForIndex(int index);
    static QStringList bitRateTexts();

    // KyComponent, KySource, KyDataSource
    const QString getObjectText() override;
    QIcon getIcon() override;
    QList<QAction*> actions(QWidget* parent) override;
    bool dropMimeData(KyProject* project, KyComponentMimeData* data, int index) override;
    QString getDisplayText() const override;
    QString getScriptParameters() override;
    QScriptValue registerToScriptEngine(QScriptEngine* engine) override;
    bool prepare(KyTimerBase* clock) override;
    void recordMarker(KyMarkerDescriptor* marker) override;
    void stop() override;
    // Also gives back a driver reference that prepare took for a capture
    // that was stopped before the worker started it.
    void waitForIdle() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    KySourceDescriptor* getDescriptor() const override;
    bool dispatchBacktrace(int step) override;
    QString getType() override;

    // KySAESourceDBCInterface
    QList<KyReference<KyCANDBC>> getAttachedDBCList() override;
    void attachDBC(KyReference<KyCANDBC> dbc) override;
    void detachDBC(KyReference<KyCANDBC> dbc) override;
    bool sendSAEData(KySAEData* frame) override;
    KyProject* getProject() override;

    // KyCANInterface
    int getChannelNumber() override;
    unsigned canGetCapabilites() override;
    bool setCANParameters(int bitRate, int samplePoint, int sjw) override;
    bool setCANFDParameters(int dataBitRate, int dataSamplePoint, int dataSjw) override;
    KyCANFlags::ReadResult canRead(quint32& id, QByteArray& data, quint32& flags, qint64& timeInUs,
                                   int timeoutInMs) override;
    KyCANFlags::SendResult canSend(quint32 id, const QByteArray& data, quint32 flags, int timeoutInMs) override;

    // Properties
    int getDevice() const;
    void setDevice(int index);
    QStringList getDeviceList() const;
    QString getDeviceName() const;
    bool getSharedMode() const;
    void setSharedMode(bool shared);
    bool isSharedModeAvailable() const;
    QString getUserDisplayText() const;
    void setUserDisplayText(const QString& text);
    QString getUserShortDisplayText() const;
    void setUserShortDisplayText(const QString& text);
    int getBitRate() const;
    void setBitRate(int bitRate);
    int getBitRateIndex() const;
    void setBitRateIndex(int index);
    QStringList getBitRateList() const;
    int getSamplePoint() const;
    void setSamplePoint(int samplePoint);
    int getSJW() const;
    void setSJW(int sjw);
    // 0 normal, 1 silent.
    int getDriverMode() const;
    void setDriverMode(int index);
    QStringList getDriverModeList() const;
    QStringList getExtensionList() const;
    qint64 getDeviceClock() const;
    QString getCommentText() const;
    void setCommentText(const QString& text);
    KyReference<KyCANChannel> getChannel() const;

    // The private part; the live-playback settings dialog edits its filters.
    KyCANSourcePrivate* getPrivate() const { return d; }

    // Script interface. Data entries are bytes (low 8 bits used); failures
    // throw a script error into the engine the source was registered with.
    Q_INVOKABLE void send(uint id, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void sendExtended(uint id, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void sendStandard(uint id, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void sendRemote(uint id, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void sendExtendedRemote(uint id, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void sendStandardRemote(uint id, QList<int> data, int timeout_in_ms = 100);
    // [identifier, flags, data bytes ...] of the oldest received frame.
    Q_INVOKABLE QVariantList receive(int timeout_in_ms = 0);
    Q_INVOKABLE bool isVirtual() const;
    Q_INVOKABLE void openISO9141(uint bps, uint flags);
    Q_INVOKABLE void closeISO9141();
    Q_INVOKABLE void sendISO9141(QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE QVariantList readISO9141(int timeout_in_ms = 0);
    Q_INVOKABLE void restartJ2534Filters();
    // The body of the six send methods; the transport-protocol sources call
    // it directly.
    void scriptSendCANFrame(uint id, const QList<int>& data, int flags, int timeout_in_ms);

signals:
    void updateCANStatistics(qlonglong rx_count, qlonglong tx_count, qlonglong overrun_count, int error_count,
                             int busload, int messages_per_second);
    // Worker thread, right before the channel closes.
    void preCloseDevice();
    void commentTextChanged();

public slots:
    void onChannelListUpdated();
    void onOpenStatisticsPresenter();
    void onLivePlaybackSettings();

protected:
    ~KyCANSource() override;

    // KyGenericPacketDataSource
    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeout, KyTimerBase* clock, bool& error) override;
    void finishCapture() override;
    KyReference<KyData> readFrame(QDataStream& stream) override;
    bool livePlaybackFrame(KyReference<KyData> data) override;
    bool writeFrame(QDataStream& stream, qint64 startTime, KyData* data) override;
    void setSWOverrunFlag(KyReference<KyData> data) override;
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override;
    int getSeekCacheSize() override;
    int getDataFrameStorageSize() override;
    QList<KyReference<KyData>> computeStatistics(qint64 time) override;
    void dispatchStatistics(KyData* data) override;
    void adjustTimeDrift() override;
    bool openLogStream(KyLogDataFile* file) override;

private:
    void findCANChannel();
    void releaseDriverReference();
    void compileLivePlaybackFilter();
    bool matchesLivePlaybackFilter(quint32 key) const;
    void emitStatistics(qint64 messagesPerSecond, int busLoad);
    // Throws text into the current context of the script engine, if any.
    void throwScriptError(const QString& text);
    bool scriptHasUncaughtException() const;
    // Waits for events at most until the deadline; false once it passed.
    static bool processEventsUntil(qint64 deadlineInMs, qint64 startInMs);
    // Null (after throwing) when the source offers no K-line channel.
    class KyISO9141Channel* kLineChannel();
    void saveFilterList(QDomDocument& document, QDomElement& parent, const QString& tag,
                        const QList<KyCANFilterEntry>& list);
    void loadFilterList(QDomElement& parent, const QString& tag, QList<KyCANFilterEntry>& list);

    KyCANSourcePrivate* d;
};

#endif // KYCANSOURCE_H
