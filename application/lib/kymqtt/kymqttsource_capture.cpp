// Capture and "mqt" packet log of KyMQTTSource: the hooks the packet worker
// calls on its own thread, and the MQTT client's callbacks on the client's
// threads.
#include "kymqttsource.h"

#include "kymqttdata.h"
#include "kymqttsourceprivate.h"
#include "kytypeids.h"

#include <QtCore/QDir>
#include <QtCore/QMutexLocker>
#include <QtCore/QStandardPaths>

namespace {

const QString Suffix = QStringLiteral("mqt");
const QString LogHeaderText = QStringLiteral("Pelkora MQTT data file");
const QString DataHeaderText = QStringLiteral("MQTT packet data log file");
constexpr int SubscribeQos = 1;
constexpr int DisconnectWaitInMs = 1000;

KyMQTTData* asMQTTData(KyData* data)
{
    return data && data->getTypeID() == KyTypeId::MQTTData ? static_cast<KyMQTTData*>(data) : nullptr;
}

QString reasonText(const mqtt::token& token)
{
    return QString::fromStdString(
        mqtt::exception::printable_error(token.get_return_code(), token.get_reason_code()));
}

} // namespace

// --- Client callbacks (client threads) -------------------------------------------

void KyMQTTSourcePrivate::abortOnce()
{
    if (!aborted.exchange(true))
        emit source->abort();
}

void KyMQTTSourcePrivate::connected(const std::string& cause)
{
    if (closing.load())
        return;
    source->logMessage(QStringLiteral("INFO: MQTT Connection success: ") + QString::fromStdString(cause));
    QMutexLocker lock(&clientMutex);
    if (!client)
        return;
    try {
        // The whole text is one filter: a comma in it is part of the topic.
        client->subscribe(subscribedTopics, SubscribeQos);
    } catch (const mqtt::exception& e) {
        source->logMessage(QStringLiteral("ERROR: MQTT exception: ") + QString::fromUtf8(e.what()));
    }
}

void KyMQTTSourcePrivate::connection_lost(const std::string& cause)
{
    if (closing.load())
        return;
    source->logMessage(QStringLiteral("ERROR: MQTT broker connection lost: ") + QString::fromStdString(cause));
    abortOnce();
}

void KyMQTTSourcePrivate::message_arrived(mqtt::const_message_ptr message)
{
    if (!message || closing.load())
        return;
    KyMQTTData::Message m;
    const std::string& topic = message->get_topic();
    const mqtt::binary& payload = message->get_payload();
    m.topic = QByteArray(topic.data(), int(topic.size()));
    m.payload = QByteArray(payload.data(), int(payload.size()));
    m.qos = message->get_qos();
    m.retained = message->is_retained();
    m.duplicate = message->is_duplicate();
    const qint64 time = clock ? clock->elapsedInUs() : 0;
    bool dropped = false;
    // The queue adopts the new record and releases it when it has to drop it.
    queue->put(new KyMQTTData(KyMQTTData::topicToId(hash, m.topic), m, time), KyMQTTSource::QueuePutTimeoutInMs,
               &dropped);
    if (dropped)
        overrun.store(true);
}

void KyMQTTSourcePrivate::delivery_complete(mqtt::delivery_token_ptr)
{
    // Nothing is published.
}

void KyMQTTSourcePrivate::on_failure(const mqtt::token& token)
{
    if (closing.load())
        return;
    // Armed but unconnected the source would record nothing while the
    // project looks healthy: give up and say why.
    source->logMessage(QStringLiteral("ERROR: MQTT Connection attempt failed: ") + reasonText(token));
    abortOnce();
}

void KyMQTTSourcePrivate::on_success(const mqtt::token&)
{
    // connected() reports and subscribes.
}

// --- Capture (packet worker) -------------------------------------------------------

bool KyMQTTSource::setupSourceForCapture()
{
    d->queue->clear();
    d->overrun.store(false);
    d->aborted.store(false);
    d->closing.store(false);
    d->clock = getCaptureTimer();
    const std::string clientId = "pelkora_" + std::to_string(KyTimerBase::getCurrentTimeInUs());
    const QString persistence = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(persistence);
    QMutexLocker lock(&d->clientMutex);
    d->client.reset();
    d->subscribedTopics = d->topics.toStdString();
    try {
        d->client = std::make_shared<mqtt::async_client>(d->brokerURL.toStdString(), clientId,
                                                         persistence.toStdString());
        // The library's defaults, a clean session and no last will: the
        // source only listens and leaves nothing behind on the broker.
        mqtt::connect_options options;
        options.set_clean_session(true);
        d->client->set_callback(*d);
        d->client->connect(options, nullptr, *d);
    } catch (const std::exception& e) {
        d->client.reset();
        lock.unlock();
        logMessage(QStringLiteral("ERROR: MQTT exception: ") + QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

KyReference<KyData> KyMQTTSource::captureFrame(int timeout, KyTimerBase*, bool&)
{
    KyReference<KyMQTTData> record = KyReference<KyMQTTData>::adopt(static_cast<KyMQTTData*>(d->queue->get(timeout)));
    if (!record)
        return KyReference<KyData>();
    if (d->overrun.exchange(false))
        record->setOverrunFlag(true);
    return KyReference<KyData>(record);
}

void KyMQTTSource::finishCapture()
{
    closeCapturePacketDataFile();
    std::shared_ptr<mqtt::async_client> client;
    {
        QMutexLocker lock(&d->clientMutex);
        client.swap(d->client);
    }
    if (client) {
        d->closing.store(true);
        // A receive callback may be waiting for room in the queue nobody
        // drains any more: empty it so that the callback returns.
        d->queue->clear();
        try {
            // The client refuses to change its callbacks while connected;
            // the closing flag silences them instead. The wait is bounded:
            // the client's threads must have left our callbacks before the
            // client is destroyed, but a dead broker must not hold up the
            // stop.
            if (client->is_connected())
                client->disconnect()->wait_for(std::chrono::milliseconds(DisconnectWaitInMs));
        } catch (const std::exception& e) {
            qCWarning(kyMqtt).noquote() << "MQTT exception: " + QString::fromUtf8(e.what());
        }
    }
    client.reset();
    d->clock = KyReference<KyTimerBase>();
}

void KyMQTTSource::setSWOverrunFlag(KyReference<KyData> data)
{
    if (KyMQTTData* record = asMQTTData(data.data()))
        record->setOverrunFlag(true);
}

QList<KyReference<KyData>> KyMQTTSource::computeStatistics(qint64)
{
    return QList<KyReference<KyData>>();
}

bool KyMQTTSource::livePlaybackFrame(KyReference<KyData>)
{
    return true;
}

bool KyMQTTSource::matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text)
{
    const KyMQTTData* record = asMQTTData(data.data());
    return record && (record->getTopic().contains(text, cs) || record->getPayloadStr().contains(text, cs));
}

// --- Packet log --------------------------------------------------------------------

void KyMQTTSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = Suffix;
    magic = LogMagic;
    headerText = LogHeaderText;
}

int KyMQTTSource::getSeekCacheSize()
{
    return 2000;
}

int KyMQTTSource::getDataFrameStorageSize()
{
    return KyMQTTData::getEntitySizeInBytes();
}

bool KyMQTTSource::record(KyLogDataFile* file, qint64 startTime)
{
    if (!createPacketDataFileForCapture(this, file, Suffix, DataMagic, DataHeaderText))
        return false;
    return KyGenericPacketDataSource::record(file, startTime);
}

bool KyMQTTSource::handleBreakRecord(KyLogDataFile* file)
{
    return createPacketDataFileForCapture(this, file, Suffix, DataMagic, DataHeaderText + QStringLiteral(" [BREAK]"));
}

bool KyMQTTSource::openLogStream(KyLogDataFile* file)
{
    QString headerText;
    return openPacketDataFileForPlayback(this, file, Suffix, DataMagic, headerText);
}

void KyMQTTSource::closeLogStream()
{
    closePlaybackPacketDataFile();
}

void KyMQTTSource::logFileRemoved(KyLogDataFile* file)
{
    KyGenericPacketDataSource::logFileRemoved(file);
    removePacketDataFile(this, file);
}

bool KyMQTTSource::writeFrame(QDataStream& stream, qint64 startTime, KyData* data)
{
    if (KyMQTTData* record = asMQTTData(data))
        record->save(stream, m_captureStream, startTime);
    return true;
}

KyReference<KyData> KyMQTTSource::readFrame(QDataStream& stream)
{
    return KyReference<KyData>(KyMQTTData::read(stream, m_playbackStream));
}
