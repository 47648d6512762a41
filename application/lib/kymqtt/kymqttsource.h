#ifndef KYMQTTSOURCE_H
#define KYMQTTSOURCE_H

#include "kygenericpacketdatafileinterface.h"
#include "kygenericpacketdatasource.h"
#include "kymqtt_global.h"
#include "kysaesourcedbcinterface.h"

#include <QtCore/QList>
#include <QtCore/QString>

class KyMQTTSourcePrivate;
class KyProject;

// A project source ("mqtt-broker-source") that subscribes to one topic filter
// on an MQTT broker and turns every message into a KyMQTTData record:
// captured live, recorded to the "mqt" packet log (38-byte main records,
// topic and payload in the ".data" side stream), replayed, searched by topic
// and payload text, decoded with attached ".mqtt" signal databases.
//
// The MQTT client (Paho asynchronous client) exists only while capturing; it
// is made by setupSourceForCapture on the packet worker and delivers on its
// own threads into a queue of 1023 records that captureFrame drains.
//
// Threads: settings, texts, load, save and the database list on the GUI
// thread; the capture and log hooks on the packet worker; the client's
// callbacks on the client's threads (they log and abort through signals).
class KYMQTT_EXPORT KyMQTTSource : public KyGenericPacketDataSource,
                                   public KyGenericPacketDataFileInterface,
                                   public KySAESourceDBCInterface
{
    Q_OBJECT
    Q_INTERFACES(KyGenericPacketDataFileInterface KySAESourceDBCInterface)
    Q_PROPERTY(QString url READ getURL WRITE setURL)
    Q_PROPERTY(QString topics READ getTopics WRITE setTopics)
public:
    static constexpr quint64 LogMagic = 0xee39bbe1ca8cf3ccULL;
    static constexpr quint64 DataMagic = 0xee35bbe2ca9ce5ccULL;
    static constexpr int QueueCapacity = 1023;
    // Longest wait of the client's receive thread for room in the queue, ms.
    static constexpr int QueuePutTimeoutInMs = 100;

    // project is not owned and outlives the source. Topics start empty.
    KyMQTTSource(KyProject* project, const QString& brokerURL);

    // KyComponent, KySource, KyDataSource
    const QString getObjectText() override;
    QIcon getIcon() override;
    QString getDisplayText() const override;
    QString getScriptParameters() override;
    QObject* getQMLProxy() override;
    bool record(KyLogDataFile* file, qint64 startTime) override;
    void logFileRemoved(KyLogDataFile* file) override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;

    // KySAESourceDBCInterface
    QList<KyReference<KyCANDBC>> getAttachedDBCList() override;
    // Appends, even a database already attached.
    void attachDBC(KyReference<KyCANDBC> dbc) override;
    // Removes the first entry holding dbc.
    void detachDBC(KyReference<KyCANDBC> dbc) override;
    // Always false: the source only listens.
    bool sendSAEData(KySAEData* frame) override;
    KyProject* getProject() override;

    // The server URI handed to the client ("tcp://host:port", "ws://..."),
    // and the topic filter subscribed whole (a comma is part of the filter).
    QString getURL() const;
    void setURL(const QString& url);
    QString getTopics() const;
    void setTopics(const QString& topics);

protected:
    ~KyMQTTSource() override;

    // KyGenericPacketDataSource (packet worker; kymqttsource_capture.cpp)
    bool setupSourceForCapture() override;
    KyReference<KyData> captureFrame(int timeout, KyTimerBase* clock, bool& error) override;
    void finishCapture() override;
    KyReference<KyData> readFrame(QDataStream& stream) override;
    bool livePlaybackFrame(KyReference<KyData> data) override;
    bool writeFrame(QDataStream& stream, qint64 startTime, KyData* data) override;
    void setSWOverrunFlag(KyReference<KyData> data) override;
    // The text in the topic or in the payload read as UTF-8.
    bool matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text) override;
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override;
    int getSeekCacheSize() override;
    int getDataFrameStorageSize() override;
    QList<KyReference<KyData>> computeStatistics(qint64 time) override;
    bool openLogStream(KyLogDataFile* file) override;
    void closeLogStream() override;
    bool handleBreakRecord(KyLogDataFile* file) override;

private:
    friend class KyMQTTSourcePrivate;
    KyMQTTSourcePrivate* d;
};

#endif // KYMQTTSOURCE_H
