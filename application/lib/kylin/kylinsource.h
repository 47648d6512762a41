#ifndef KYLINSOURCE_H
#define KYLINSOURCE_H

#include "kybuschannelsource.h"
#include "kylin_global.h"
#include "kytypeids.h"

#include <QtCore/QList>
#include <QtCore/QStringList>
#include <QtCore/QVariantList>

class KyLINChannel;
class KyLINDriverFactory;
class KyLINFrameData;
class KyLINSourcePrivate;
class KyProject;

using KyLINSourceBase = KyBusChannelSource<KyLINChannel, KyLINDriverFactory, KyLINFrameData, KyTypeId::LINFrame>;

// A project source ("lin-device") on one LIN channel of the LIN driver
// factory, opened as bus master or slave: captures, records the "llg" packet
// log (KyLINFrameData records), replays, seeks and searches, decodes with
// attached databases and lets scripts send, answer as slave, request frames
// as master and wake the bus.
//
// Threads: properties, prepare, stop, load, save, the channel choice and the
// script methods on the GUI thread; the capture hooks on the packet worker.
// Captured frames reach the script method receive through a queue of 1023.
class KYLIN_EXPORT KyLINSource : public KyLINSourceBase
{
    Q_OBJECT
    Q_INTERFACES(KySAESourceDBCInterface)
    Q_PROPERTY(int device READ getDevice WRITE setDevice)
    Q_PROPERTY(QStringList deviceList READ getDeviceList)
    Q_PROPERTY(QString displayText READ getUserDisplayText WRITE setUserDisplayText)
    Q_PROPERTY(QString shortDisplayText READ getUserShortDisplayText WRITE setUserShortDisplayText)
    Q_PROPERTY(int mode READ getMode WRITE setMode)
    Q_PROPERTY(QStringList modeList READ getModeList)
    Q_PROPERTY(int bitRate READ getBitRateIndex WRITE setBitRateIndex)
    Q_PROPERTY(QStringList bitRateList READ getBitRateList)
    Q_PROPERTY(QStringList extensionList READ getExtensionList)
public:
    static constexpr quint64 LogMagic = 0xeaedbadfca1ca1cbULL;
    static constexpr int QueueCapacity = 1023;
    static constexpr int DefaultBitRate = 14400;

    // channel may be null (then load binds one by index); deviceIndex is its
    // position in KyLINDriverFactory::getChannelList.
    KyLINSource(KyLINChannel* channel, int deviceIndex, KyProject* project);

    // bit/s of a row of the bit-rate list; -1 outside it.
    static int bitRateForIndex(int index);

    // KyComponent, KySource, KyDataSource
    const QString getObjectText() override;
    QIcon getIcon() override;
    QString getDisplayText() const override;
    QString getScriptParameters() override;
    bool prepare(KyTimerBase* clock) override;
    void stop() override;
    // Also gives back a driver reference that prepare took for a capture
    // the worker never started.
    void waitForIdle() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;

    // KySAESourceDBCInterface (the databases and project: KyBusChannelSource)
    bool sendSAEData(KySAEData* frame) override;

    // Properties (device: KyBusChannelSource)
    QStringList getDeviceList() const;
    QString getUserDisplayText() const;
    void setUserDisplayText(const QString& text);
    QString getUserShortDisplayText() const;
    void setUserShortDisplayText(const QString& text);
    // 0 master, 1 slave.
    int getMode() const;
    void setMode(int mode);
    QStringList getModeList() const;
    // Index into the bit-rate list; 0 ("Auto") for a rate not in it.
    int getBitRateIndex() const;
    void setBitRateIndex(int index);
    QStringList getBitRateList() const;
    QStringList getExtensionList() const;
    bool isMaster() const;
    // bit/s; 0 automatic.
    int getBitRate() const;

    // Frame counts since capture start (worker writes, any thread reads).
    qint64 getTxCount() const;
    qint64 getRxCount() const;
    qint64 getErrorCount() const;
    qint64 getOverrunCount() const;

    // Script interface. Data entries are bytes (low 8 bits); at most 8 are
    // sent. Failures throw a script error into the engine the source is
    // registered with.
    Q_INVOKABLE void send(uint pid, QList<int> data, int timeout_in_ms = 100);
    // [id, flags, data bytes ...] of the oldest captured frame.
    Q_INVOKABLE QVariantList receive(int timeout_in_ms = 0);
    Q_INVOKABLE void setSlaveResponse(uint id, QList<int> data, uint flags = 0);
    Q_INVOKABLE void clearSlaveResponse(uint id);
    Q_INVOKABLE void clearSlaveResponses();
    Q_INVOKABLE void sendMasterRequest(uint id);
    Q_INVOKABLE void sendWakeUp();
    // The body of send.
    void sendLINFrame(uint pid, const QList<int>& data, quint32 flags, int timeout_in_ms);

public slots:
    void onChannelListUpdated();

protected:
    ~KyLINSource() override;

    // KyGenericPacketDataSource
    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeout, KyTimerBase* clock, bool& error) override;
    void finishCapture() override;
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override;
    int getSeekCacheSize() override;
    QList<KyReference<KyData>> computeStatistics(qint64 time) override;

private:
    void resetCounts();
    // Null after throwing "No LIN channel".
    KyLINChannel* scriptChannel();

    KyLINSourcePrivate* d;
};

#endif // KYLINSOURCE_H
