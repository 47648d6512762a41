#ifndef KYCANSOURCEBASE_H
#define KYCANSOURCEBASE_H

#include "kycan_global.h"
#include "kycaninterface.h"
#include "kygenericpacketdatasource.h"
#include "kysaesourcedbcinterface.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

class KyCANChannel;
class KyCANReplayBlockSourceBase;
class KyCANSourceBasePrivate;
class KyLogDataFile;
class KyMarkerDescriptor;
struct KyCANFilterEntry;
class KyProject;
class QDomElement;

// What KyCANSource and KyCANFDSource share: one channel of the installed
// drivers, capture on the packet worker of KyGenericPacketDataSource
// (setupSourceForCapture opens and configures the channel, captureFrame reads
// it with a 100 ms time-out, counts and hands every frame to the base, which
// records it into the packet log and dispatches it), playback and live
// playback through accept/block filters, bus statistics once a second,
// attached signal databases, the CAN interface of other components and the
// script interface.
//
// The subclass supplies the bus timing (configureBus, save/load of its
// attributes), the channel list it chooses from, its texts (Kind), the packet
// log's parameters and the replay block made by dropping a log. The frame
// record type comes in through KyCANFrameSource<Frame>, between this class
// and the subclass.
//
// Threads: properties, load, save and the channel choice on the GUI thread;
// the capture hooks on the worker. canRead and canSend from any thread.
class KYCAN_EXPORT KyCANSourceBase : public KyGenericPacketDataSource, public KySAESourceDBCInterface,
                                     public KyCANInterface
{
    Q_OBJECT
    Q_INTERFACES(KySAESourceDBCInterface KyCANInterface)
    // The subclass adds its bus timing properties.
    Q_PROPERTY(int device READ getDevice WRITE setDevice)
    Q_PROPERTY(QStringList deviceList READ getDeviceList)
    Q_PROPERTY(QString deviceName READ getDeviceName)
    Q_PROPERTY(bool sharedMode READ getSharedMode WRITE setSharedMode)
    Q_PROPERTY(bool sharedModeVisible READ isSharedModeAvailable)
    Q_PROPERTY(QString displayText READ getUserDisplayText WRITE setUserDisplayText)
    Q_PROPERTY(QString shortDisplayText READ getUserShortDisplayText WRITE setUserShortDisplayText)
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
    static constexpr int QueueCapacity = 1023;

    // The fixed texts and rules of one kind of source.
    struct Kind
    {
        const char* name;             // "CAN": in messages, the device label, the default display text
        const char* noChannelMessage; // setupSourceForCapture without a channel
        bool canFdChannels;           // chooses from the factory's CAN FD channel list
        int firstFallbackIndex;       // lowest saved device number used as a position in the list
        int liveWriteTimeoutInMs;     // per frame of a live playback
    };

    // KyComponent, KySource, KyDataSource
    const QString getObjectText() override;
    QIcon getIcon() override;
    QList<QAction*> actions(QWidget* parent) override;
    bool dropMimeData(KyProject* project, KyComponentMimeData* data, int index) override;
    QString getDisplayText() const override;
    QString getScriptParameters() override;
    bool prepare(KyTimerBase* clock) override;
    void recordMarker(KyMarkerDescriptor* marker) override;
    void stop() override;
    // Also gives back a driver reference that prepare took for a capture
    // that was stopped before the worker started it.
    void waitForIdle() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    bool dispatchBacktrace(int step) override;

    // KySAESourceDBCInterface
    QList<KyReference<KyCANDBC>> getAttachedDBCList() override;
    void attachDBC(KyReference<KyCANDBC> dbc) override;
    void detachDBC(KyReference<KyCANDBC> dbc) override;
    bool sendSAEData(KySAEData* frame) override;
    KyProject* getProject() override;

    // KyCANInterface
    int getChannelNumber() override;
    unsigned canGetCapabilites() override;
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
    // 0 normal, 1 silent.
    int getDriverMode() const;
    void setDriverMode(int index);
    QStringList getDriverModeList() const;
    QStringList getExtensionList() const;
    QString getCommentText() const;
    void setCommentText(const QString& text);
    KyReference<KyCANChannel> getChannel() const;

    // The packet log's magic, and one record read from a log of this kind
    // (null at the end or on a bad record); the replay thread reads with it.
    quint64 getLogMagic();
    KyReference<KyData> readLogRecord(QDataStream& stream);
    const Kind& getKind() const;

    // [identifier, flags, data bytes ...] of the oldest received frame.
    Q_INVOKABLE QVariantList receive(int timeout_in_ms = 0);
    // A filtered receiver, for a sender that waits for an answer (the
    // packages tp/iso15765 and tp/j1939): opened before the request is sent,
    // it keeps the frames received from then on whose identifier matches
    // ((identifier ^ id) & mask is 0), apart from the read queue of receive,
    // so neither older frames nor unrelated traffic filling that queue get
    // in the way of the answer. Needs no channel. Returns the receiver's
    // number; the receivers are dropped when a capture starts.
    Q_INVOKABLE int openReceiver(uint id, uint mask = 0x1FFFFFFF);
    // As receive, from the receiver's frames; an unknown receiver throws.
    Q_INVOKABLE QVariantList receiveFrom(int receiver, int timeout_in_ms = 0);
    // Drops the receiver and its frames; an unknown number is passed over.
    Q_INVOKABLE void closeReceiver(int receiver);
    Q_INVOKABLE bool isVirtual() const;
    Q_INVOKABLE void openISO9141(uint bps, uint flags);
    Q_INVOKABLE void closeISO9141();
    Q_INVOKABLE void sendISO9141(QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE QVariantList readISO9141(int timeout_in_ms = 0);
    Q_INVOKABLE void restartJ2534Filters();

signals:
    void updateCANStatistics(qlonglong rx_count, qlonglong tx_count, qlonglong overrun_count, int error_count,
                             int busload, int messages_per_second);
    // Worker thread, right before the channel closes.
    void preCloseDevice();
    void commentTextChanged();

public slots:
    void onChannelListUpdated();
    void onOpenStatisticsPresenter();
    virtual void onLivePlaybackSettings() = 0;

protected:
    // d: the subclass's private part (derived from KyCANSourceBasePrivate),
    // owned from here on. The subclass's destructor calls shutdownSource().
    KyCANSourceBase(KyCANSourceBasePrivate* d, const Kind& kind);
    ~KyCANSourceBase() override;
    // The last property of the page; the subclass's constructor calls it
    // after adding its bus timing.
    void addCommentProperty();

    // Frame records: KyCANFrameSource<Frame> implements these once for both
    // record types.
    struct FrameView
    {
        quint32 id;
        quint32 flags;
        const uchar* bytes;
        uint length;
    };
    // A frame of this source's record type (length at most its maximum).
    virtual KyReference<KyData> newFrame(quint32 id, const uchar* data, uint length, quint32 flags,
                                         qint64 deviceTime, qint64 time) const = 0;
    // False when data is no frame of this source's record type.
    virtual bool viewFrame(KyData* data, FrameView& view) const = 0;
    virtual uint maxFrameLength() const = 0;

    // The subclass's part of setupSourceForCapture: the flags of its open
    // (beside shared mode), then bus off and the bus timing. Returns the
    // failure text with %1 for the channel's error, or an empty string.
    virtual quint32 channelOpenFlags() const = 0;
    virtual QString configureBus(KyCANChannel* channel) = 0;
    // The bus timing attributes of the project file.
    virtual void saveBusTiming(QDomElement& element) const = 0;
    virtual void loadBusTiming(const QDomElement& element) = 0;
    // True for a source of the same class (whose logs this one replays and
    // whose channels it avoids when it chooses one by position).
    virtual bool isSameKind(QObject* other) const = 0;
    virtual KyCANReplayBlockSourceBase* newReplayBlock(KyProject* project, KyLogDataFile* logFile) = 0;

    // The body of the script send methods: data is the frame's bytes (low 8
    // bits of each entry), cut to the record's maximum length. A length that
    // acceptsScriptLength refuses throws its error text instead.
    void scriptSendFrame(uint id, const QList<int>& data, int flags, int timeout_in_ms);
    // Any length by default.
    virtual bool acceptsScriptLength(int length, QString& error) const;

    // KyGenericPacketDataSource
    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeout, KyTimerBase* clock, bool& error) override;
    void finishCapture() override;
    bool livePlaybackFrame(KyReference<KyData> data) override;
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;
    QList<KyReference<KyData>> computeStatistics(qint64 time) override;
    void dispatchStatistics(KyData* data) override;
    void adjustTimeDrift() override;
    bool openLogStream(KyLogDataFile* file) override;

    // Statistics and marker frames of this source's record type (see
    // KyCANFrameSource::makeCountFrame and makeMarkerFrame).
    virtual KyReference<KyData> statisticsFrame(quint32 id, qint64 value, qint64 time) const = 0;
    virtual KyReference<KyData> markerFrame(const QString& markerId, qint64 time) const = 0;

    KyCANSourceBasePrivate* d;

private:
    QList<KyReference<KyCANChannel>> channelList() const;
    void findCANChannel();
    void releaseDriverReference();
    void compileLivePlaybackFilter();
    // Says once how many frames the last live playback passed over (none:
    // says nothing) and resets the counts.
    void reportSkippedFrames();
    bool matchesLivePlaybackFilter(quint32 key) const;
    void emitStatistics(qint64 messagesPerSecond, int busLoad);
    // The receive wait on queue (the read queue or a receiver's).
    QVariantList takeScriptFrame(KyQueue* queue, int timeout_in_ms);
    // Worker thread: hands a captured frame to the receivers it matches.
    void feedReceivers(quint32 id, KyData* frame);
    // Null (after throwing) when the source offers no K-line channel.
    class KyISO9141Channel* kLineChannel();
    void saveFilterList(QDomDocument& document, QDomElement& parent, const QString& tag,
                        const QList<KyCANFilterEntry>& list);
    void loadFilterList(QDomElement& parent, const QString& tag, QList<KyCANFilterEntry>& list);

    const Kind& m_kind;
};

// The record-type hooks of KyCANSourceBase for one frame class (KyCANFrameData
// or KyCANFDFrameData): its log record, its maximum length and its type.
// Instantiated for both in kycansourcebase_frames.cpp.
template <class Frame>
class KYCAN_EXPORT KyCANFrameSource : public KyCANSourceBase
{
public:
    // Statistics and marker frames: flag 0x10000, 8 bytes, both time stamps
    // time. A count little-endian; a marker's ID as UTF-8, zero-padded (the
    // databases' marker message decodes it).
    static KyReference<Frame> makeCountFrame(quint32 id, qint64 value, qint64 time);
    static KyReference<Frame> makeMarkerFrame(const QString& markerId, qint64 time);

protected:
    using KyCANSourceBase::KyCANSourceBase;

    KyReference<KyData> statisticsFrame(quint32 id, qint64 value, qint64 time) const override;
    KyReference<KyData> markerFrame(const QString& markerId, qint64 time) const override;

    KyReference<KyData> newFrame(quint32 id, const uchar* data, uint length, quint32 flags, qint64 deviceTime,
                                 qint64 time) const override;
    bool viewFrame(KyData* data, FrameView& view) const override;
    uint maxFrameLength() const override;

    KyReference<KyData> readFrame(QDataStream& stream) override;
    bool writeFrame(QDataStream& stream, qint64 startTime, KyData* data) override;
    void setSWOverrunFlag(KyReference<KyData> data) override;
    int getSeekCacheSize() override;
    int getDataFrameStorageSize() override;

private:
    static Frame* asFrame(KyData* data);
};

#endif // KYCANSOURCEBASE_H
