#ifndef KYCANFDSOURCE_H
#define KYCANFDSOURCE_H

#include "kycan_global.h"
#include "kycanfdframedata.h"
#include "kycansourcebase.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

class KyCANFDSourcePrivate;

// A project source on one CAN FD capable channel of the installed drivers:
// the CAN source of KyCANSourceBase with two bit timings (arbitration and
// data phase), frames of up to 64 data bytes (KyCANFDFrameData) and the "cfd"
// packet log.
//
// Log record (105 bytes, big-endian): qint64 time - record start, qint64
// device time, qint32 flags, qint32 identifier, quint8 length (bytes, not a
// DLC), 64 data bytes, two qint64 reserved (0). Flags are those of the CAN
// source plus 0x80000 CAN FD format, 0x100000 bit-rate switch and 0x200000
// error state indicator.
//
// Threads: properties, load, save and the channel choice on the GUI thread;
// the capture hooks on the worker. canRead and canSend from any thread.
class KYCAN_EXPORT KyCANFDSource : public KyCANFrameSource<KyCANFDFrameData>
{
    Q_OBJECT
    Q_PROPERTY(int arbitrationBitRate READ getArbitrationBitRateIndex WRITE setArbitrationBitRateIndex)
    Q_PROPERTY(QStringList arbitrationBitRateList READ getArbitrationBitRateList)
    Q_PROPERTY(int arbitrationSamplePoint READ getArbitrationSamplePoint WRITE setArbitrationSamplePoint)
    Q_PROPERTY(int arbitrationSjw READ getArbitrationSJW WRITE setArbitrationSJW)
    Q_PROPERTY(int dataBitRate READ getDataBitRateIndex WRITE setDataBitRateIndex)
    Q_PROPERTY(QStringList dataBitRateList READ getDataBitRateList)
    Q_PROPERTY(int dataSamplePoint READ getDataSamplePoint WRITE setDataSamplePoint)
    Q_PROPERTY(int dataSjw READ getDataSJW WRITE setDataSJW)
    Q_PROPERTY(bool nonISOMode READ getNonISOMode WRITE setNonISOMode)
public:
    static constexpr quint32 FlagCanFd = 0x80000;
    static constexpr quint32 FlagBitRateSwitch = 0x100000;
    static constexpr quint32 FlagErrorStateIndicator = 0x200000;
    static constexpr quint64 LogMagic = 0xbadebadeca3129cbULL;

    // The channel may be null (no device); deviceIndex is its position in
    // the factory's CAN FD channel list (-1: none). The constructor does not
    // look for a channel.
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

    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;
    // The source's KyCANFDSourceQMLProxy.
    QObject* getQMLProxy() override;

    // KyCANInterface
    bool setCANParameters(int bitRate, int samplePoint, int sjw) override;
    bool setCANFDParameters(int dataBitRate, int dataSamplePoint, int dataSjw) override;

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

    // The private part; the live-playback settings dialog edits its filters.
    KyCANFDSourcePrivate* getPrivate() const;

    // Script interface. Data entries are bytes (low 8 bits used); failures
    // throw a script error into the engine the source was registered with.
    // The data list's size is the frame's length: one of the CAN FD lengths.
    Q_INVOKABLE void send(uint id, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void send(uint id, uint flags, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void sendExtended(uint id, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void sendStandard(uint id, QList<int> data, int timeout_in_ms = 100);
    // The body of the send methods.
    void scriptSendCANFDFrame(uint id, const QList<int>& data, int flags, int timeout_in_ms);

public slots:
    void onLivePlaybackSettings() override;

protected:
    ~KyCANFDSource() override;

    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override;
    quint32 channelOpenFlags() const override;
    QString configureBus(KyCANChannel* channel) override;
    void saveBusTiming(QDomElement& element) const override;
    void loadBusTiming(const QDomElement& element) override;
    bool isSameKind(QObject* other) const override;
    KyCANReplayBlockSourceBase* newReplayBlock(KyProject* project, KyLogDataFile* logFile) override;
    bool acceptsScriptLength(int length, QString& error) const override;
};

#endif // KYCANFDSOURCE_H
