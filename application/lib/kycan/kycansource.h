#ifndef KYCANSOURCE_H
#define KYCANSOURCE_H

#include "kycan_global.h"
#include "kycanframedata.h"
#include "kycansourcebase.h"

#include <QtCore/QList>
#include <QtCore/QStringList>

class KyCANSourcePrivate;

// A project source on one classic CAN channel of the installed drivers: the
// CAN source of KyCANSourceBase with one bit timing, frames of up to 8 data
// bytes (KyCANFrameData) and the "clg" packet log.
//
// Log record (33 bytes, big-endian): qint64 time - record start, qint64
// device time, qint32 flags, qint32 identifier, qint8 length, 8 data bytes.
// Flag bits: 0x1 remote, 0x2 standard, 0x4 extended, 0x20 error frame, 0x40
// transmit acknowledge, 0x200 / 0x400 hardware / software overrun, 0xff00
// error bits, 0x10000 the system's own statistics and marker frames.
//
// Threads: properties, load, save and the channel choice on the GUI thread;
// the capture hooks on the worker. canRead and canSend from any thread.
class KYCAN_EXPORT KyCANSource : public KyCANFrameSource<KyCANFrameData>
{
    Q_OBJECT
    Q_PROPERTY(int bitRate READ getBitRateIndex WRITE setBitRateIndex)
    Q_PROPERTY(QStringList bitRateList READ getBitRateList)
    Q_PROPERTY(int samplePoint READ getSamplePoint WRITE setSamplePoint)
    Q_PROPERTY(int sjw READ getSJW WRITE setSJW)
    Q_PROPERTY(qint64 deviceClock READ getDeviceClock)
public:
    static constexpr quint64 LogMagic = 0xbadebadeca3ca3caULL;

    // The channel may be null (no device); deviceIndex is its position in
    // the factory's channel list (-1: none). The constructor does not look
    // for a channel.
    KyCANSource(KyCANChannel* channel, int deviceIndex, KyProject* project);

    // The bit-rate table: bit/s and texts of bitRateList, by index.
    static int bitRateForIndex(int index);
    static QStringList bitRateTexts();

    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;
    // The source's KyCANSourceQMLProxy.
    QObject* getQMLProxy() override;

    // KyCANInterface
    bool setCANParameters(int bitRate, int samplePoint, int sjw) override;
    bool setCANFDParameters(int dataBitRate, int dataSamplePoint, int dataSjw) override;

    // Properties
    int getBitRate() const;
    void setBitRate(int bitRate);
    int getBitRateIndex() const;
    void setBitRateIndex(int index);
    QStringList getBitRateList() const;
    int getSamplePoint() const;
    void setSamplePoint(int samplePoint);
    int getSJW() const;
    void setSJW(int sjw);
    qint64 getDeviceClock() const;

    // The private part; the live-playback settings dialog edits its filters.
    KyCANSourcePrivate* getPrivate() const;

    // Script interface. Data entries are bytes (low 8 bits used), at most 8
    // are sent; failures throw a script error into the engine the source was
    // registered with.
    Q_INVOKABLE void send(uint id, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void sendExtended(uint id, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void sendStandard(uint id, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void sendRemote(uint id, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void sendExtendedRemote(uint id, QList<int> data, int timeout_in_ms = 100);
    Q_INVOKABLE void sendStandardRemote(uint id, QList<int> data, int timeout_in_ms = 100);
    // The body of the six send methods; the transport-protocol sources call
    // it directly.
    void scriptSendCANFrame(uint id, const QList<int>& data, int flags, int timeout_in_ms);

public slots:
    void onLivePlaybackSettings() override;

protected:
    ~KyCANSource() override;

    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override;
    quint32 channelOpenFlags() const override;
    QString configureBus(KyCANChannel* channel) override;
    void saveBusTiming(QDomElement& element) const override;
    void loadBusTiming(const QDomElement& element) override;
    bool isSameKind(QObject* other) const override;
    KyCANReplayBlockSourceBase* newReplayBlock(KyProject* project, KyLogDataFile* logFile) override;
};

#endif // KYCANSOURCE_H
