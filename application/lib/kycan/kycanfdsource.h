#ifndef KYCANFDSOURCE_H
#define KYCANFDSOURCE_H

#include "kycan_global.h"
#include "kycanfdframedata.h"
#include "kycaninterface.h"
#include "kygenericpacketdatasource.h"
#include "kysaesourcedbcinterface.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

class KyCANChannel;
class KyCANFDFrameData;
class KyCANFDSourcePrivate;
struct KyCANFilterEntry;
class KyProject;

// A project source on one CAN FD capable channel of the installed drivers:
// the CAN source with two bit timings (arbitration and data phase), frames
// of up to 64 data bytes (KyCANFDFrameData) and the "cfd" packet log.
//
// Log record (105 bytes, big-endian): qint64 time - record start, qint64
// device time, qint32 flags, qint32 identifier, quint8 length (bytes, not a
// DLC), 64 data bytes, two qint64 reserved (0). Flags are those of the CAN
// source plus 0x80000 CAN FD format, 0x100000 bit-rate switch and 0x200000
// error state indicator.
//
// Threads: properties, load, save and the channel choice on the GUI thread;
// the capture hooks on the worker. canRead and canSend from any thread.
class KYCAN_EXPORT KyCANFDSource : public KyGenericPacketDataSource, public KySAESourceDBCInterface,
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
    Q_PROPERTY(int arbitrationBitRate READ getArbitrationBitRateIndex WRITE setArbitrationBitRateIndex)
    Q_PROPERTY(QStringList arbitrationBitRateList READ getArbitrationBitRateList)
    Q_PROPERTY(int arbitrationSamplePoint READ getArbitrationSamplePoint WRITE setArbitrationSamplePoint)
    Q_PROPERTY(int arbitrationSjw READ getArbitrationSJW WRITE setArbitrationSJW)
    Q_PROPERTY(int dataBitRate READ getDataBitRateIndex WRITE setDataBitRateIndex)
    Q_PROPERTY(QStringList dataBitRateList READ getDataBitRateList)
    Q_PROPERTY(int dataSamplePoint READ getDataSamplePoint WRITE setDataSamplePoint)
    Q_PROPERTY(int dataSjw READ getDataSJW WRITE setDataSJW)
    Q_PROPERTY(bool nonISOMode READ getNonISOMode WRITE setNonISOMode)
    Q_PROPERTY(int driverMode READ getDriverMode WRITE setDriverMode)
    Q_PROPERTY(QStringList driverModeList READ getDriverModeList)
    Q_PROPERTY(QStringList extensionList READ getExtensionList)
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
    static constexpr quint32 FlagCanFd = 0x80000;
    static constexpr quint32 FlagBitRateSwitch = 0x100000;
    static constexpr quint32 FlagErrorStateIndicator = 0x200000;
    static constexpr quint64 LogMagic = 0xbadebadeca3129cbULL;
    static constexpr int QueueCapacity = 1023;

    // The channel may be null (no device); deviceIndex is its position in
    // the factory's channel list (-1: none). The constructor does not look
    // for a channel.
    KyCANFDSource(KyCANChannel* channel, int deviceIndex, KyProject* project);

    // The bit-rate tables: bit/s by index (-1 outside the table).
    static int arbitrationBitRateForIndex(int index);
    static int dataBitRateForIndex(int index);
    // 0 to 8, 12, 16, 20, 24, 32, 48 and 64 data bytes.
    static bool isDlcSupportedByCanFD(int length);

    // Statistics frames (flag 0x10000, length 8, both time stamps time).
    static KyReference<KyCANFDFrameData> createBusloadFrame(int busload, qint64 time);
    static KyReference<KyCANFDFrameData> createTxCountFrame(qint64 count, qint64 time);
    static KyReference<KyCANFDFrameData> createRxCountFrame(qint64 count, qint64 time);
    static KyReference<KyCANFDFrameData> createErrorCountFrame(qint64 count, qint64 time);
    static KyReference<KyCANFDFrameData> createMsgPerSecondsFrame(qint64 count, qint64 time);
    static KyReference<KyCANFDFrameData> createOverrunCountFrame(qint64 count, qint64 time);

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
    // Bit rates in bit/s; the index forms are positions in the tables.
    int getArbitrationBitRate() const;
    void setArbitrationBitRate(int bitRate);
    int getArbitrationBitRateIndex() const;
    void setArbitrationBitRateIndex(int index);
    QStringList getArbitrationBitRateList() const;
    int getArbitrationSamplePoint() const;
    void setArbitrationSamplePoint(int samplePoint);
    int getArbitrationSJW() const;
    void setArbitrationSJW(int sjw);
    int getDataBitRate() const;
    void setDataBitRate(int bitRate);
    int getDataBitRateIndex() const;
    void setDataBitRateIndex(int index);
    QStringList getDataBitRateList() const;
    int getDataSamplePoint() const;
    void setDataSamplePoint(int samplePoint);
    int getDataSJW() const;
    void setDataSJW(int sjw);
    bool getNonISOMode() const;
    void setNonISOMode(bool nonIso);
    // 0 normal, 1 silent.
    int getDriverMode() const;
    void setDriverMode(int index);
    QStringList getDriverModeList() const;
    QStringList getExtensionList() const;
    QString getCommentText() const;
    void setCommentText(const QString& text);
    KyReference<KyCANChannel> getChannel() const;

    // The private part; the live-playback settings dialog edits its filters.
    KyCANFDSourcePrivate* getPrivate() const { return d; }

    // Script interface. Data entries are bytes (low 8 bits used); failures
    // throw a script error into the engine the source was registered with.
    // The data list's size is the frame's length: one of the CAN FD lengths.
    Q_INVOKABLE void send(uint id, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void send(uint id, uint flags, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void sendExtended(uint id, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void sendStandard(uint id, QList<int> data, int timeout_in_ms = 100);
    // [identifier, flags, data bytes ...] of the oldest received frame.
    Q_INVOKABLE QVariantList receive(int timeout_in_ms = 0);
    Q_INVOKABLE bool isVirtual() const;
    Q_INVOKABLE void openISO9141(uint bps, uint flags);
    Q_INVOKABLE void closeISO9141();
    Q_INVOKABLE void sendISO9141(QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE QVariantList readISO9141(int timeout_in_ms = 0);
    Q_INVOKABLE void restartJ2534Filters();
    // The body of the send methods.
    void scriptSendCANFDFrame(uint id, const QList<int>& data, int flags, int timeout_in_ms);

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
    ~KyCANFDSource() override;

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
    static KyReference<KyCANFDFrameData> createMarkerFrame(const QString& markerId, qint64 time);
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

    KyCANFDSourcePrivate* d;
};

#endif // KYCANFDSOURCE_H
