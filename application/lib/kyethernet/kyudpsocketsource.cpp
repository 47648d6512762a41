// KyUDPSocketSource: construction, settings, texts, the project element, the
// log-file hooks and the playback statistics. GUI thread, except readFrame
// and writeFrame (packet worker).
#include "kyudpsocketsource.h"

#include "kyethernetsource.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kysourcefactory.h"
#include "kyudpdata.h"
#include "kyudpsocketsourceprivate.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QAction>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QString UdpSuffix = QStringLiteral("udp");
const QString LogHeaderText = QStringLiteral("UDP meta-data log file");
const QString UdpDataHeaderText = QStringLiteral("UDP packet data log file");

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

// "host:port" -> "host:port" with the host trimmed, "*" for no host.
QString spyEndText(const QString& address)
{
    const QStringList parts = address.split(QLatin1Char(':'));
    QString text = parts.at(0).trimmed();
    if (text.isEmpty())
        text = QStringLiteral("*");
    if (parts.size() > 1)
        text += QLatin1Char(':') + QString::number(parts.at(1).toInt());
    return text;
}

bool flagAttribute(const QDomElement& element, const QString& name)
{
    return element.attribute(name, QStringLiteral("0")).toInt() != 0;
}

} // namespace

KyUDPSocketSource::KyUDPSocketSource(KyProject* project)
    : KyGenericSocketSource(project)
    , d(new KyUDPSocketSourcePrivate(this))
{
    using P = KyPropertyDescriptor;
    addProperty(new P(this, P::LineEdit, QStringLiteral("displayText"), QStringLiteral("Display name")));
    addProperty(new P(this, P::LineEdit, QStringLiteral("shortDisplayText"), QStringLiteral("Short name"),
                      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Z_]{1}[A-Z0-9_]{3}")))));
    addProperty(new P(this, P::Choice, QStringLiteral("socketMode"), QStringLiteral("Socket mode")));
    addProperty(new P(this, P::Choice, QStringLiteral("ethernetSource"), QStringLiteral("Spy on")));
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
    // The worker calls the hooks, which use d and the side streams.
    shutdownSource();
    delete d;
    closeAllPacketDataFile();
}

// --- Texts ------------------------------------------------------------------

QString KyUDPSocketSource::getDisplayText() const
{
    if (!d->userShortDisplayText.isEmpty())
        return d->userShortDisplayText;
    QString text;
    if (d->socketMode == 2) {
        QString port = portPart(d->spyFromAddress);
        if (port.isEmpty())
            port = portPart(d->spyToAddress);
        text = QStringLiteral("U") + port;
    } else {
        text = QStringLiteral("U@") + QString::number(d->port);
    }
    if (getDisplayIndex() != -1)
        text += QLatin1Char('#') + QString::number(getDisplayIndex() + 1);
    return text;
}

const QString KyUDPSocketSource::getObjectText()
{
    const QString shortName = getDisplayText();
    if (!d->userDisplayText.isEmpty())
        return d->userDisplayText + QStringLiteral(" - ") + shortName;
    const QString port = QString::number(d->port);
    switch (d->socketMode) {
    case 1:
        return QStringLiteral("UDP-SVR@") + d->listenAddress + QLatin1Char(':') + port + QStringLiteral(" - ")
               + shortName;
    case 2:
        return QStringLiteral("UDP-Spy@") + spyEndText(d->spyFromAddress) + QStringLiteral("->")
               + spyEndText(d->spyToAddress) + QStringLiteral(" - ") + shortName;
    default:
        return QStringLiteral("UDP@") + d->clientAddress + QLatin1Char(':') + port + QStringLiteral(" - ")
               + shortName;
    }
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

KyReference<KySource> KyUDPSocketSource::getParentSource() const
{
    if (d->socketMode != 2 || !d->ethernetSource)
        return {};
    return KyReference<KySource>(d->ethernetSource.get());
}

QString KyUDPSocketSource::getScriptParameters()
{
    return QStringLiteral("(time,flags,id,data)");
}

KySourceDescriptor* KyUDPSocketSource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(QStringLiteral("udp-socket"));
}

QString KyUDPSocketSource::getType()
{
    return QStringLiteral("udp-socket");
}

QObject* KyUDPSocketSource::getQMLProxy()
{
    return d->qmlProxy.data();
}

// --- Settings ---------------------------------------------------------------

QString KyUDPSocketSource::getUserDisplayText() const
{
    return d->userDisplayText;
}

void KyUDPSocketSource::setUserDisplayText(const QString& text)
{
    d->userDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

QString KyUDPSocketSource::getUserShortDisplayText() const
{
    return d->userShortDisplayText;
}

void KyUDPSocketSource::setUserShortDisplayText(const QString& text)
{
    d->userShortDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

int KyUDPSocketSource::getSocketMode() const
{
    return d->socketMode;
}

void KyUDPSocketSource::setSocketMode(int mode)
{
    if (mode < 0 || mode > 2 || mode == d->socketMode)
        return;
    const int old = d->socketMode;
    d->socketMode = mode;
    if (mode == 2) {
        emit propertyChanged(QStringLiteral("ethernetSource"));
        setEthernetSourceIndex(0);
    }
    if (old == 2) {
        emit propertyChanged(QStringLiteral("ethernetSource"));
        releaseEthernetSource();
        emit parentSourceChanged(this);
    }
    for (const char* name : {"socketPort", "shareAddress", "reuseAddress", "clientAddressFilter", "listenAddress",
                             "clientAddress", "spyFromAddress", "spyToAddress"})
        emit propertyChanged(QLatin1String(name));
}

QStringList KyUDPSocketSource::getSocketModeList() const
{
    return {QStringLiteral("Client mode"), QStringLiteral("Server mode"), QStringLiteral("Spy mode")};
}

QString KyUDPSocketSource::getListenAddress() const
{
    return d->listenAddress;
}

void KyUDPSocketSource::setListenAddress(const QString& address)
{
    d->listenAddress = address;
    emit update(this);
}

bool KyUDPSocketSource::isListenAddressVisible() const
{
    return d->socketMode == 1;
}

QString KyUDPSocketSource::getClientAddress() const
{
    return d->clientAddress;
}

void KyUDPSocketSource::setClientAddress(const QString& address)
{
    d->clientAddress = address;
    emit update(this);
}

bool KyUDPSocketSource::isClientAddressVisible() const
{
    return d->socketMode == 0;
}

QString KyUDPSocketSource::getSpyToAddress() const
{
    return d->spyToAddress;
}

void KyUDPSocketSource::setSpyToAddress(const QString& address)
{
    if (address == d->spyToAddress)
        return;
    d->spyToAddress = address;
    emit update(this);
}

bool KyUDPSocketSource::isSpyToAddressVisible() const
{
    return d->socketMode == 2;
}

QString KyUDPSocketSource::getSpyFromAddress() const
{
    return d->spyFromAddress;
}

void KyUDPSocketSource::setSpyFromAddress(const QString& address)
{
    if (address == d->spyFromAddress)
        return;
    d->spyFromAddress = address;
    emit update(this);
}

bool KyUDPSocketSource::isSpyFromAddressVisible() const
{
    return d->socketMode == 2;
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

QList<KyEthernetSource*> KyUDPSocketSource::ethernetSources() const
{
    QList<KyEthernetSource*> list;
    KyProject* project = getProject();
    if (!project)
        return list;
    for (const KyReference<KySource>& source : project->getDataSourceList()) {
        if (auto* ethernet = qobject_cast<KyEthernetSource*>(source.get()))
            list.append(ethernet);
    }
    return list;
}

int KyUDPSocketSource::getEthernetSourceIndex() const
{
    return qMax(0, ethernetSources().indexOf(d->ethernetSource.get()));
}

void KyUDPSocketSource::setEthernetSourceIndex(int index)
{
    const QList<KyEthernetSource*> list = ethernetSources();
    if (index < 0 || index >= list.size())
        return;
    KyEthernetSource* chosen = list.at(index);
    if (chosen == d->ethernetSource.get())
        return;
    releaseEthernetSource();
    d->ethernetSource = chosen;
    connect(chosen, &KySource::displayTextChanged, this, &KyUDPSocketSource::onEDisplayTextChanged,
            Qt::UniqueConnection);
    emit parentSourceChanged(this);
}

QStringList KyUDPSocketSource::getEthernetSourceList() const
{
    QStringList texts;
    for (KyEthernetSource* source : ethernetSources())
        texts.append(source->getObjectText());
    return texts;
}

bool KyUDPSocketSource::isEthernetSourceVisible() const
{
    return d->socketMode == 2 && !ethernetSources().isEmpty();
}

QString KyUDPSocketSource::getCommentText() const
{
    return d->commentText;
}

void KyUDPSocketSource::setCommentText(const QString& text)
{
    if (text == d->commentText)
        return;
    d->commentText = text;
    emit commentTextChanged();
}

void KyUDPSocketSource::setEthernetSource(KyEthernetSource* source)
{
    d->ethernetSource = source;
}

KyEthernetSource* KyUDPSocketSource::getEthernetSource() const
{
    return d->ethernetSource.get();
}

void KyUDPSocketSource::releaseEthernetSource()
{
    if (d->ethernetSource)
        disconnect(d->ethernetSource.get(), nullptr, this, nullptr);
    d->ethernetSource = nullptr;
}

void KyUDPSocketSource::onEDisplayTextChanged()
{
    emit propertyChanged(QStringLiteral("ethernetSource"));
    if (sender() && sender() == d->ethernetSource.get()) {
        emit update(this);
        emit displayTextChanged();
    }
}

// --- Project file -----------------------------------------------------------

void KyUDPSocketSource::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), getType());
    if (d->ethernetSource)
        element.setAttribute(QStringLiteral("ethernet_source_id"), QString::number(d->ethernetSource->getObjectID()));
    element.setAttribute(QStringLiteral("mode"), QString::number(d->socketMode));
    element.setAttribute(QStringLiteral("client_address"), d->clientAddress);
    element.setAttribute(QStringLiteral("listen_address"), d->listenAddress);
    element.setAttribute(QStringLiteral("spy_to_address"), d->spyToAddress);
    element.setAttribute(QStringLiteral("spy_from_address"), d->spyFromAddress);
    element.setAttribute(QStringLiteral("share_address"), d->shareAddress ? 1 : 0);
    element.setAttribute(QStringLiteral("reuse_address"), d->reuseAddress ? 1 : 0);
    element.setAttribute(QStringLiteral("client_filter"), d->clientAddressFilter);
    element.setAttribute(QStringLiteral("port"), QString::number(d->port));
    element.setAttribute(QStringLiteral("comment_text"), d->commentText);
    element.setAttribute(QStringLiteral("user_display_text"), d->userDisplayText);
    element.setAttribute(QStringLiteral("user_short_display_text"), d->userShortDisplayText);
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
    const QString idText = element.attribute(QStringLiteral("ethernet_source_id"), QStringLiteral("-1"));
    KyEthernetSource* found = nullptr;
    bool ok = false;
    const quint64 id = idText.toULongLong(&ok);
    if (ok && project) {
        KyReference<KySource> source = project->getSourceMatching(id);
        found = qobject_cast<KyEthernetSource*>(source.get());
    }
    if (found == d->ethernetSource.get())
        return;
    releaseEthernetSource();
    if (found) {
        d->ethernetSource = found;
        connect(found, &KySource::displayTextChanged, this, &KyUDPSocketSource::onEDisplayTextChanged,
                Qt::UniqueConnection);
        if (d->socketMode == 2)
            emit parentSourceChanged(this);
    }
    emit propertyChanged(QStringLiteral("ethernetSource"));
}

// --- Log files --------------------------------------------------------------

bool KyUDPSocketSource::record(KyLogDataFile* file, qint64 start)
{
    if (!createPacketDataFileForCapture(this, file, UdpSuffix, DataMagic, UdpDataHeaderText))
        return false;
    return KyGenericPacketDataSource::record(file, start);
}

void KyUDPSocketSource::logFileRemoved(KyLogDataFile* file)
{
    KyGenericPacketDataSource::logFileRemoved(file);
    removePacketDataFile(this, file);
}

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

bool KyUDPSocketSource::matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&)
{
    return false;
}

void KyUDPSocketSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = UdpSuffix;
    magic = LogMagic;
    headerText = LogHeaderText;
}

int KyUDPSocketSource::getSeekCacheSize()
{
    return 2000;
}

int KyUDPSocketSource::getDataFrameStorageSize()
{
    return KyUDPData::getEntitySizeInBytes();
}

bool KyUDPSocketSource::openLogStream(KyLogDataFile* file)
{
    QString headerText;
    return openPacketDataFileForPlayback(this, file, UdpSuffix, DataMagic, headerText);
}

void KyUDPSocketSource::closeLogStream()
{
    closePlaybackPacketDataFile();
}

bool KyUDPSocketSource::handleBreakRecord(KyLogDataFile* file)
{
    return createPacketDataFileForCapture(this, file, UdpSuffix, DataMagic, UdpDataHeaderText + QStringLiteral(" [BREAK]"));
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
    KyGenericPacketDataSource::stop();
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
