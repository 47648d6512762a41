// KyTCPSocketSource: construction, settings, texts, the project element and
// the log-file hooks. GUI thread, except readFrame and writeFrame (packet
// worker).
#include "kytcpsocketsource.h"

#include "kyethernetsource.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kysourcefactory.h"
#include "kytcpdata.h"
#include "kytcpsockethandler.h"
#include "kytcpsocketsourceprivate.h"

#include <QtCore/QRegularExpression>
#include <QtGui/QIcon>
#include <QtGui/QRegularExpressionValidator>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QString TcpSuffix = QStringLiteral("tcp");
const QString TcpDataHeaderText = QStringLiteral("TCP packet data log file");

} // namespace

KyTCPSocketSource::KyTCPSocketSource(KyProject* project)
    : KyGenericSocketSource(project)
    , d(new KyTCPSocketSourcePrivate(this))
{
    using P = KyPropertyDescriptor;
    addProperty(new P(this, P::LineEdit, QStringLiteral("displayText"), QStringLiteral("Display name")));
    addProperty(new P(this, P::LineEdit, QStringLiteral("shortDisplayText"), QStringLiteral("Short name"),
                      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Z_]{1}[A-Z0-9_]{3}")))));
    addProperty(new P(this, P::Choice, QStringLiteral("socketMode"), QStringLiteral("Socket mode")));
    addProperty(new P(this, P::Choice, QStringLiteral("ethernetSource"), QStringLiteral("Spy on")));
    addProperty(new P(this, P::Choice, QStringLiteral("dataMode"), QStringLiteral("Data mode")));
    addProperty(new P(this, P::SpinBox, QStringLiteral("packetSize"), QStringLiteral("Packet size"), 1, 65535, 1));
    addProperty(new P(this, P::LineEdit, QStringLiteral("listenAddress"), QStringLiteral("Listen address")));
    addProperty(new P(this, P::LineEdit, QStringLiteral("clientAddress"), QStringLiteral("Peer address")));
    addProperty(new P(this, P::LineEdit, QStringLiteral("spyToAddress"), QStringLiteral("To address")));
    addProperty(new P(this, P::LineEdit, QStringLiteral("spyFromAddress"), QStringLiteral("From address")));
    addProperty(new P(this, P::SpinBox, QStringLiteral("socketPort"), QStringLiteral("Port"), 1, 65535, 1));
    addProperty(new P(this, P::TextEdit, QStringLiteral("commentText"), QStringLiteral("Comment")));
}

KyTCPSocketSource::~KyTCPSocketSource()
{
    // The worker calls the hooks, which use d and the side streams.
    shutdownSource();
    delete d;
    closeAllPacketDataFile();
}

// --- Texts ------------------------------------------------------------------

QString KyTCPSocketSource::getDisplayText() const
{
    if (!d->userShortDisplayText.isEmpty())
        return d->userShortDisplayText;
    QString text;
    if (d->socketMode == 2) {
        const QStringList parts = d->spyFromAddress.split(QLatin1Char(':'));
        const int port = parts.size() < 2 ? int(d->port) : parts.at(1).toInt();
        text = QStringLiteral("T:") + QString::number(port);
    } else {
        text = QStringLiteral("T@") + QString::number(d->port);
    }
    if (getDisplayIndex() != -1)
        text += QLatin1Char('#') + QString::number(getDisplayIndex() + 1);
    return text;
}

const QString KyTCPSocketSource::getObjectText()
{
    const QString shortName = getDisplayText();
    if (!d->userDisplayText.isEmpty())
        return d->userDisplayText + QStringLiteral(" - ") + shortName;
    const QString port = QString::number(d->port);
    switch (d->socketMode) {
    case 1:
        return QStringLiteral("TCP-SVR@") + d->listenAddress + QLatin1Char(':') + port + QStringLiteral(" - ")
               + shortName;
    case 2: {
        const QStringList parts = d->spyFromAddress.split(QLatin1Char(':'));
        QString from = parts.at(0).trimmed();
        if (from.isEmpty())
            from = QStringLiteral("*");
        if (parts.size() > 1)
            from += QLatin1Char(':') + QString::number(parts.at(1).toInt());
        return QStringLiteral("TCP-Spy@") + from + QStringLiteral("->") + d->spyToAddress + QLatin1Char(':') + port
               + QStringLiteral(" - ") + shortName;
    }
    default:
        return QStringLiteral("TCP@") + d->clientAddress + QLatin1Char(':') + port + QStringLiteral(" - ")
               + shortName;
    }
}

QIcon KyTCPSocketSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/tcp.png"));
}

KyReference<KySource> KyTCPSocketSource::getParentSource() const
{
    if (d->socketMode != 2 || !d->ethernetSource)
        return {};
    return KyReference<KySource>(d->ethernetSource.get());
}

QString KyTCPSocketSource::getScriptParameters()
{
    return QStringLiteral("(time,flags,id,data)");
}

KySourceDescriptor* KyTCPSocketSource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(QStringLiteral("tcp-socket"));
}

QString KyTCPSocketSource::getType()
{
    return QStringLiteral("tcp-socket");
}

QObject* KyTCPSocketSource::getQMLProxy()
{
    return d->qmlProxy.data();
}

// --- Settings ---------------------------------------------------------------

QString KyTCPSocketSource::getUserDisplayText() const
{
    return d->userDisplayText;
}

void KyTCPSocketSource::setUserDisplayText(const QString& text)
{
    d->userDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

QString KyTCPSocketSource::getUserShortDisplayText() const
{
    return d->userShortDisplayText;
}

void KyTCPSocketSource::setUserShortDisplayText(const QString& text)
{
    d->userShortDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

int KyTCPSocketSource::getSocketMode() const
{
    return d->socketMode;
}

void KyTCPSocketSource::setSocketMode(int mode)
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
        emit displayTextChanged();
    }
    emit propertyChanged(QStringLiteral("listenAddress"));
    emit propertyChanged(QStringLiteral("clientAddress"));
    emit propertyChanged(QStringLiteral("spyFromAddress"));
    emit propertyChanged(QStringLiteral("spyToAddress"));
}

QStringList KyTCPSocketSource::getSocketModeList() const
{
    return {QStringLiteral("Client mode"), QStringLiteral("Server mode"), QStringLiteral("Spy mode")};
}

int KyTCPSocketSource::getDataMode() const
{
    return d->dataMode;
}

void KyTCPSocketSource::setDataMode(int mode)
{
    d->dataMode = mode;
    emit propertyChanged(QStringLiteral("packetSize"));
}

QStringList KyTCPSocketSource::getDataModeList() const
{
    return {QStringLiteral("Fixed packet size"), QStringLiteral("Text data"), QStringLiteral("Asynchronous data")};
}

int KyTCPSocketSource::getPacketSize() const
{
    return d->packetSize;
}

void KyTCPSocketSource::setPacketSize(int size)
{
    d->packetSize = qBound(1, size, 65535);
}

bool KyTCPSocketSource::isPacketSizeVisible() const
{
    return d->dataMode == 0;
}

QString KyTCPSocketSource::getListenAddress() const
{
    return d->listenAddress;
}

void KyTCPSocketSource::setListenAddress(const QString& address)
{
    d->listenAddress = address;
    emit update(this);
    emit displayTextChanged();
}

bool KyTCPSocketSource::isListenAddressVisible() const
{
    return d->socketMode == 1;
}

QString KyTCPSocketSource::getClientAddress() const
{
    return d->clientAddress;
}

void KyTCPSocketSource::setClientAddress(const QString& address)
{
    d->clientAddress = address;
    emit update(this);
    emit displayTextChanged();
}

bool KyTCPSocketSource::isClientAddressVisible() const
{
    return d->socketMode == 0;
}

QString KyTCPSocketSource::getSpyToAddress() const
{
    return d->spyToAddress;
}

void KyTCPSocketSource::setSpyToAddress(const QString& address)
{
    d->spyToAddress = address;
    emit update(this);
    emit displayTextChanged();
}

bool KyTCPSocketSource::isSpyToAddressVisible() const
{
    return d->socketMode == 2;
}

QString KyTCPSocketSource::getSpyFromAddress() const
{
    return d->spyFromAddress;
}

void KyTCPSocketSource::setSpyFromAddress(const QString& address)
{
    d->spyFromAddress = address;
    emit update(this);
    emit displayTextChanged();
}

bool KyTCPSocketSource::isSpyFromAddressVisible() const
{
    return d->socketMode == 2;
}

int KyTCPSocketSource::getSocketPort() const
{
    return d->port;
}

void KyTCPSocketSource::setSocketPort(int port)
{
    d->port = quint16(port);
    emit update(this);
    emit displayTextChanged();
}

QList<KyEthernetSource*> KyTCPSocketSource::ethernetSources() const
{
    QList<KyEthernetSource*> list;
    KyProject* project = getProject();
    if (!project)
        return list;
    for (const KyReference<KySource>& source : project->getSourceList()) {
        if (auto* ethernet = qobject_cast<KyEthernetSource*>(source.get()))
            list.append(ethernet);
    }
    return list;
}

int KyTCPSocketSource::getEthernetSourceIndex() const
{
    return qMax(0, ethernetSources().indexOf(d->ethernetSource.get()));
}

void KyTCPSocketSource::setEthernetSourceIndex(int index)
{
    const QList<KyEthernetSource*> list = ethernetSources();
    if (index < 0 || index >= list.size())
        return;
    KyEthernetSource* chosen = list.at(index);
    if (chosen == d->ethernetSource.get())
        return;
    if (d->ethernetSource)
        disconnect(d->ethernetSource.get(), nullptr, d, nullptr);
    d->ethernetSource = chosen;
    connect(chosen, &KySource::displayTextChanged, d, &KyTCPSocketSourcePrivate::onEDisplayTextChanged,
            Qt::UniqueConnection);
    emit parentSourceChanged(this);
    emit displayTextChanged();
}

QStringList KyTCPSocketSource::getEthernetSourceList() const
{
    QStringList texts;
    for (KyEthernetSource* source : ethernetSources())
        texts.append(source->getObjectText());
    return texts;
}

bool KyTCPSocketSource::isEthernetSourceVisible() const
{
    return d->socketMode == 2 && !ethernetSources().isEmpty();
}

QString KyTCPSocketSource::getCommentText() const
{
    return d->commentText;
}

void KyTCPSocketSource::setCommentText(const QString& text)
{
    if (text == d->commentText)
        return;
    d->commentText = text;
    emit commentTextChanged();
}

void KyTCPSocketSource::setEthernetSource(KyEthernetSource* source)
{
    d->ethernetSource = source;
}

KyEthernetSource* KyTCPSocketSource::getEthernetSource() const
{
    return d->ethernetSource.get();
}

void KyTCPSocketSource::releaseEthernetSource()
{
    if (d->ethernetSource)
        disconnect(d->ethernetSource.get(), nullptr, d, nullptr);
    d->ethernetSource = nullptr;
}

// --- Project file -----------------------------------------------------------

void KyTCPSocketSource::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), getType());
    if (d->ethernetSource)
        element.setAttribute(QStringLiteral("ethernet_source_id"), QString::number(d->ethernetSource->getObjectID()));
    element.setAttribute(QStringLiteral("mode"), QString::number(d->socketMode));
    element.setAttribute(QStringLiteral("data_mode"), QString::number(d->dataMode));
    element.setAttribute(QStringLiteral("client_address"), d->clientAddress);
    element.setAttribute(QStringLiteral("listen_address"), d->listenAddress);
    element.setAttribute(QStringLiteral("spy_to_address"), d->spyToAddress);
    element.setAttribute(QStringLiteral("spy_from_address"), d->spyFromAddress);
    element.setAttribute(QStringLiteral("port"), QString::number(d->port));
    element.setAttribute(QStringLiteral("packet_size"), QString::number(d->packetSize));
    element.setAttribute(QStringLiteral("comment_text"), d->commentText);
    element.setAttribute(QStringLiteral("user_display_text"), d->userDisplayText);
    element.setAttribute(QStringLiteral("user_short_display_text"), d->userShortDisplayText);
}

void KyTCPSocketSource::load(KyProject* project, QDomElement& element)
{
    KyDataSource::load(project, element);
    const auto announce = [this] {
        emit update(this);
        emit displayTextChanged();
    };
    const int mode = element.attribute(QStringLiteral("mode"), QStringLiteral("0")).toInt();
    if (mode >= 0 && mode <= 2)
        d->socketMode = mode;
    const int dataMode = element.attribute(QStringLiteral("data_mode"), QStringLiteral("0")).toInt();
    if (dataMode >= 0 && dataMode <= 2)
        d->dataMode = dataMode;
    d->clientAddress = element.attribute(QStringLiteral("client_address"));
    announce();
    d->listenAddress = element.attribute(QStringLiteral("listen_address"));
    announce();
    d->spyToAddress = element.attribute(QStringLiteral("spy_to_address"));
    announce();
    d->spyFromAddress = element.attribute(QStringLiteral("spy_from_address"));
    announce();
    d->port = quint16(element.attribute(QStringLiteral("port")).toInt());
    announce();
    d->packetSize = qBound(1, element.attribute(QStringLiteral("packet_size")).toInt(), 65535);
    setCommentText(element.attribute(QStringLiteral("comment_text")));
    d->userDisplayText = element.attribute(QStringLiteral("user_display_text"));
    d->userShortDisplayText = element.attribute(QStringLiteral("user_short_display_text"));
}

void KyTCPSocketSource::delayLoad(KyProject* project, QDomElement& element)
{
    KyDataSource::delayLoad(project, element);
    const QString idText = element.attribute(QStringLiteral("ethernet_source_id"), QStringLiteral("-1"));
    KyEthernetSource* found = nullptr;
    bool ok = false;
    const quint64 id = idText.toULongLong(&ok);
    if (ok && project) {
        for (const KyReference<KySource>& source : project->getSourceList()) {
            auto* ethernet = qobject_cast<KyEthernetSource*>(source.get());
            if (ethernet && ethernet->getObjectID() == id) {
                found = ethernet;
                break;
            }
        }
    }
    if (found) {
        if (found == d->ethernetSource.get())
            return;
        releaseEthernetSource();
        d->ethernetSource = found;
        connect(found, &KySource::displayTextChanged, d, &KyTCPSocketSourcePrivate::onEDisplayTextChanged,
                Qt::UniqueConnection);
        if (d->socketMode == 2)
            emit parentSourceChanged(this);
    } else {
        if (!d->ethernetSource)
            return;
        releaseEthernetSource();
    }
    emit propertyChanged(QStringLiteral("ethernetSource"));
    emit displayTextChanged();
}

// --- Log files --------------------------------------------------------------

bool KyTCPSocketSource::record(KyLogDataFile* file, qint64 start)
{
    if (!createPacketDataFileForCapture(this, file, TcpSuffix, DataMagic, TcpDataHeaderText))
        return false;
    return KyGenericPacketDataSource::record(file, start);
}

void KyTCPSocketSource::logFileRemoved(KyLogDataFile* file)
{
    KyGenericPacketDataSource::logFileRemoved(file);
    removePacketDataFile(this, file);
}

KyReference<KyData> KyTCPSocketSource::readFrame(QDataStream& stream)
{
    return KyReference<KyData>(KyTCPData::read(stream, m_playbackStream));
}

bool KyTCPSocketSource::writeFrame(QDataStream& stream, qint64 startTime, KyData* data)
{
    static_cast<KyTCPData*>(data)->save(stream, m_captureStream, startTime);
    return true;
}

void KyTCPSocketSource::setSWOverrunFlag(KyReference<KyData>)
{
    // The capture marks overruns itself (captureFrame).
}

bool KyTCPSocketSource::matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&)
{
    return false;
}

void KyTCPSocketSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = TcpSuffix;
    magic = LogMagic;
    headerText = QStringLiteral("TCP meta-data log file");
}

int KyTCPSocketSource::getSeekCacheSize()
{
    return 2000;
}

int KyTCPSocketSource::getDataFrameStorageSize()
{
    return KyTCPData::getEntitySizeInBytes();
}

bool KyTCPSocketSource::openLogStream(KyLogDataFile* file)
{
    QString headerText;
    return openPacketDataFileForPlayback(this, file, TcpSuffix, DataMagic, headerText);
}

void KyTCPSocketSource::closeLogStream()
{
    closePlaybackPacketDataFile();
}

bool KyTCPSocketSource::handleBreakRecord(KyLogDataFile* file)
{
    return createPacketDataFileForCapture(this, file, TcpSuffix, DataMagic, TcpDataHeaderText + QStringLiteral(" [BREAK]"));
}
