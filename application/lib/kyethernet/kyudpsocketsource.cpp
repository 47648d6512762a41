// KyUDPSocketSource: construction, settings, texts, the project element, the
// log-file hooks and the playback statistics. GUI thread, except readFrame
// and writeFrame (packet worker).
#include "kyudpsocketsource.h"

#include "kyethernetsource.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kyudpdata.h"
#include "kyudpsocketsourceprivate.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QString LogHeaderText = QStringLiteral("UDP meta-data log file");

// Side-stream bytes of one record besides its payload: the qint32 length and
// two IPv4 addresses as QDataStream writes them (1 + 4 bytes each).
constexpr qint64 SideRecordFraming = 14;

// "host:port" -> ":port" for the short name; empty without a port part.
QString portPart(const QString& address)
{
    const QStringList parts = address.split(QLatin1Char(':'));
    if (parts.size() < 2)
        return QString();
    return QLatin1Char(':') + QString::number(parts.at(1).toInt());
}

bool flagAttribute(const QDomElement& element, const QString& name)
{
    return element.attribute(name, QStringLiteral("0")).toInt() != 0;
}

} // namespace

KyUDPSocketSource::KyUDPSocketSource(KyProject* project)
    : KySocketSource(project, QStringLiteral("udp-socket"),
                     {QStringLiteral("udp"), LogMagic, LogHeaderText, DataMagic,
                      QStringLiteral("UDP packet data log file")})
    , d(new KyUDPSocketSourcePrivate(this))
{
    // After the shared ones (KySocketSource).
    using P = KyPropertyDescriptor;
    addProperty(new P(this, P::LineEdit, QStringLiteral("listenAddress"), QStringLiteral("Listen address")));
    addProperty(new P(this, P::LineEdit, QStringLiteral("clientAddressFilter"), QStringLiteral("Client filter")));
    addProperty(new P(this, P::LineEdit, QStringLiteral("clientAddress"), QStringLiteral("Client address")));
    addProperty(new P(this, P::LineEdit, QStringLiteral("spyFromAddress"), QStringLiteral("From address")));
    addProperty(new P(this, P::LineEdit, QStringLiteral("spyToAddress"), QStringLiteral("To address")));
    addProperty(new P(this, P::SpinBox, QStringLiteral("socketPort"), QStringLiteral("Port"), 1, 65535, 1));
    addProperty(new P(this, P::CheckBoxRow, QStringLiteral("shareAddress"), QStringLiteral("Share address")));
    addProperty(new P(this, P::CheckBoxRow, QStringLiteral("reuseAddress"), QStringLiteral("Reuse address")));
    addProperty(new P(this, P::TextEdit, QStringLiteral("commentText"), QStringLiteral("Comment")));

    d->livePlaybackAction = new QAction(QStringLiteral("Live playback settings"), this);
    connect(d->livePlaybackAction, &QAction::triggered, this, &KyUDPSocketSource::onLivePlaybackSettings);
    connect(this, &KySource::endSeek, this, &KyUDPSocketSource::onEndSeek);
}

KyUDPSocketSource::~KyUDPSocketSource()
{
    unfollowEthernetSource();
    // The worker calls the hooks, which use d and the side streams.
    shutdownSource();
    delete d;
    closeAllPacketDataFile();
}

// --- Texts ------------------------------------------------------------------

QString KyUDPSocketSource::getDisplayText() const
{
    QString shortName;
    if (d->socketMode == 2) {
        QString port = portPart(d->spyFromAddress);
        if (port.isEmpty())
            port = portPart(d->spyToAddress);
        shortName = QStringLiteral("U") + port;
    } else {
        shortName = QStringLiteral("U@") + QString::number(d->port);
    }
    return socketDisplayText(shortName);
}

const QString KyUDPSocketSource::getObjectText()
{
    return socketObjectText(QStringLiteral("UDP"), d->port,
                            spyEndText(d->spyFromAddress) + QStringLiteral("->") + spyEndText(d->spyToAddress));
}

QIcon KyUDPSocketSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/udp.png"));
}

QList<QAction*> KyUDPSocketSource::actions(QWidget* parent)
{
    QList<QAction*> list = KyGenericSocketSource::actions(parent);
    list.append(d->livePlaybackAction);
    return list;
}

KySocketSourceSettings& KyUDPSocketSource::socketSettings() const
{
    return *d;
}

QObject* KyUDPSocketSource::getQMLProxy()
{
    return d->qmlProxy.data();
}

// --- Settings ---------------------------------------------------------------

void KyUDPSocketSource::setSocketMode(int mode)
{
    if (switchSocketMode(mode) < 0)
        return;
    for (const char* name : {"socketPort", "shareAddress", "reuseAddress", "clientAddressFilter", "listenAddress",
                             "clientAddress", "spyFromAddress", "spyToAddress"})
        emit propertyChanged(QLatin1String(name));
}

void KyUDPSocketSource::setListenAddress(const QString& address)
{
    d->listenAddress = address;
    emit update(this);
}

void KyUDPSocketSource::setClientAddress(const QString& address)
{
    d->clientAddress = address;
    emit update(this);
}

void KyUDPSocketSource::setSpyToAddress(const QString& address)
{
    if (address == d->spyToAddress)
        return;
    d->spyToAddress = address;
    emit update(this);
}

void KyUDPSocketSource::setSpyFromAddress(const QString& address)
{
    if (address == d->spyFromAddress)
        return;
    d->spyFromAddress = address;
    emit update(this);
}

int KyUDPSocketSource::getSocketPort() const
{
    return d->port;
}

void KyUDPSocketSource::setSocketPort(int port)
{
    d->port = port;
    emit update(this);
}

int KyUDPSocketSource::isSocketPortVisible() const
{
    return d->socketMode != 2 ? 1 : 0;
}

bool KyUDPSocketSource::getShareAddress() const
{
    return d->shareAddress;
}

void KyUDPSocketSource::setShareAddress(bool share)
{
    d->shareAddress = share;
}

bool KyUDPSocketSource::getReuseAddress() const
{
    return d->reuseAddress;
}

void KyUDPSocketSource::setReuseAddress(bool reuse)
{
    d->reuseAddress = reuse;
}

QString KyUDPSocketSource::getClientAddressFilter() const
{
    return d->clientAddressFilter;
}

void KyUDPSocketSource::setClientAddressFilter(const QString& filter)
{
    d->clientAddressFilter = filter;
}

// --- Project file -----------------------------------------------------------

void KyUDPSocketSource::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    saveSocketSettings(element);
    element.setAttribute(QStringLiteral("share_address"), d->shareAddress ? 1 : 0);
    element.setAttribute(QStringLiteral("reuse_address"), d->reuseAddress ? 1 : 0);
    element.setAttribute(QStringLiteral("client_filter"), d->clientAddressFilter);
    element.setAttribute(QStringLiteral("port"), QString::number(d->port));
    getLivePlaybackSettings().save(element);
}

void KyUDPSocketSource::load(KyProject* project, QDomElement& element)
{
    KyDataSource::load(project, element);
    const int mode = element.attribute(QStringLiteral("mode"), QStringLiteral("0")).toInt();
    if (mode >= 0 && mode <= 2)
        d->socketMode = mode;
    d->clientAddress = element.attribute(QStringLiteral("client_address"));
    emit update(this);
    d->listenAddress = element.attribute(QStringLiteral("listen_address"));
    emit update(this);
    const QString spyTo = element.attribute(QStringLiteral("spy_to_address"));
    if (spyTo != d->spyToAddress) {
        d->spyToAddress = spyTo;
        emit update(this);
    }
    const QString spyFrom = element.attribute(QStringLiteral("spy_from_address"));
    if (spyFrom != d->spyFromAddress) {
        d->spyFromAddress = spyFrom;
        emit update(this);
    }
    d->clientAddressFilter = element.attribute(QStringLiteral("client_filter"));
    d->reuseAddress = flagAttribute(element, QStringLiteral("reuse_address"));
    d->shareAddress = flagAttribute(element, QStringLiteral("share_address"));
    d->port = element.attribute(QStringLiteral("port")).toInt();
    emit update(this);
    setCommentText(element.attribute(QStringLiteral("comment_text")));
    d->userDisplayText = element.attribute(QStringLiteral("user_display_text"));
    d->userShortDisplayText = element.attribute(QStringLiteral("user_short_display_text"));
    KyUDPLivePlaybackSettings settings;
    settings.load(element);
    setLivePlaybackSettings(settings);
}

void KyUDPSocketSource::delayLoad(KyProject* project, QDomElement& element)
{
    KyDataSource::delayLoad(project, element);
    restoreEthernetSource(project, element);
}

// --- Log files --------------------------------------------------------------

KyReference<KyData> KyUDPSocketSource::readFrame(QDataStream& stream)
{
    KyReference<KyUDPData> record(KyUDPData::read(stream, m_playbackStream));
    if (!record)
        return {};
    // Payload bytes in the side stream up to and including this record.
    const qint64 firstRecord = 8 + 4 + 2 * qint64(LogHeaderText.size());
    const qint64 records = (stream.device()->pos() - firstRecord) / KyUDPData::getEntitySizeInBytes();
    const qint64 bytes = m_playbackStream.device()->pos() - m_headerEnd - SideRecordFraming * records;
    record->setRxStatCount(bytes);
    d->playedBytes = bytes;
    return KyReference<KyData>(record);
}

bool KyUDPSocketSource::writeFrame(QDataStream& stream, qint64 startTime, KyData* data)
{
    static_cast<KyUDPData*>(data)->save(stream, m_captureStream, startTime);
    return true;
}

void KyUDPSocketSource::setSWOverrunFlag(KyReference<KyData> data)
{
    if (auto* udp = dynamic_cast<KyUDPData*>(data.get()))
        udp->setOverrunFlag();
}

int KyUDPSocketSource::getDataFrameStorageSize()
{
    return KyUDPData::getEntitySizeInBytes();
}

// --- Playback statistics ------------------------------------------------------

bool KyUDPSocketSource::play(PlaybackMode mode, KyTimerBase* clock, KyLogDataFile* file)
{
    d->playedBytes = 0;
    delete d->statisticsTimer;
    d->statisticsTimer = new QTimer(this);
    d->statisticsTimer->setInterval(1000);
    connect(d->statisticsTimer, &QTimer::timeout, this, [this] {
        emit updateStatisticCounts(d->playedBytes.load(), d->transmittedBytes.load(), 0, 0);
    });
    d->statisticsTimer->start();
    return KyGenericPacketDataSource::play(mode, clock, file);
}

void KyUDPSocketSource::stop()
{
    if (d->statisticsTimer) {
        d->statisticsTimer->stop();
        d->statisticsTimer->deleteLater();
        d->statisticsTimer = nullptr;
    }
    KyGenericSocketSource::stop();
}

void KyUDPSocketSource::onEndSeek()
{
    KyReference<KyData> current = getData(0);
    auto* udp = dynamic_cast<KyUDPData*>(current.get());
    emit updateStatisticCounts(udp ? udp->geRxStatCount() : 0, 0, 0, 0);
}

QList<KyReference<KyData>> KyUDPSocketSource::computeStatistics(qint64)
{
    emit updateStatisticCounts(d->receivedBytes.load(), d->transmittedBytes.load(), 0, 0);
    return {};
}
