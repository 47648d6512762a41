// KyTCPSocketSource: construction, settings, texts, the project element and
// the log-file hooks. GUI thread, except readFrame and writeFrame (packet
// worker).
#include "kytcpsocketsource.h"

#include "kyethernetsource.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kytcpdata.h"
#include "kytcpsockethandler.h"
#include "kytcpsocketsourceprivate.h"

#include <QtGui/QIcon>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

KyTCPSocketSource::KyTCPSocketSource(KyProject* project)
    : KySocketSource(project, QStringLiteral("tcp-socket"),
                     {QStringLiteral("tcp"), LogMagic, QStringLiteral("TCP meta-data log file"), DataMagic,
                      QStringLiteral("TCP packet data log file")})
    , d(new KyTCPSocketSourcePrivate(this))
{
    // After the shared ones (KySocketSource).
    using P = KyPropertyDescriptor;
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
    unfollowEthernetSource();
    // The worker calls the hooks, which use d and the side streams.
    shutdownSource();
    delete d;
    closeAllPacketDataFile();
}

// --- Texts ------------------------------------------------------------------

QString KyTCPSocketSource::getDisplayText() const
{
    QString shortName;
    if (d->socketMode == 2) {
        const QStringList parts = d->spyFromAddress.split(QLatin1Char(':'));
        const int port = parts.size() < 2 ? int(d->port) : parts.at(1).toInt();
        shortName = QStringLiteral("T:") + QString::number(port);
    } else {
        shortName = QStringLiteral("T@") + QString::number(d->port);
    }
    return socketDisplayText(shortName);
}

const QString KyTCPSocketSource::getObjectText()
{
    return socketObjectText(QStringLiteral("TCP"), d->port,
                            spyEndText(d->spyFromAddress) + QStringLiteral("->") + d->spyToAddress + QLatin1Char(':')
                                + QString::number(d->port));
}

QIcon KyTCPSocketSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/tcp.png"));
}

KySocketSourceSettings& KyTCPSocketSource::socketSettings() const
{
    return *d;
}

QObject* KyTCPSocketSource::getQMLProxy()
{
    return d->qmlProxy.data();
}

// --- Settings ---------------------------------------------------------------

void KyTCPSocketSource::setSocketMode(int mode)
{
    const int old = switchSocketMode(mode);
    if (old < 0)
        return;
    if (old == 2)
        emit displayTextChanged();
    emit propertyChanged(QStringLiteral("listenAddress"));
    emit propertyChanged(QStringLiteral("clientAddress"));
    emit propertyChanged(QStringLiteral("spyFromAddress"));
    emit propertyChanged(QStringLiteral("spyToAddress"));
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

void KyTCPSocketSource::setListenAddress(const QString& address)
{
    d->listenAddress = address;
    emit update(this);
    emit displayTextChanged();
}

void KyTCPSocketSource::setClientAddress(const QString& address)
{
    d->clientAddress = address;
    emit update(this);
    emit displayTextChanged();
}

void KyTCPSocketSource::setSpyToAddress(const QString& address)
{
    d->spyToAddress = address;
    emit update(this);
    emit displayTextChanged();
}

void KyTCPSocketSource::setSpyFromAddress(const QString& address)
{
    d->spyFromAddress = address;
    emit update(this);
    emit displayTextChanged();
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

void KyTCPSocketSource::setEthernetSourceIndex(int index)
{
    if (chooseEthernetSource(index))
        emit displayTextChanged();
}

// --- Project file -----------------------------------------------------------

void KyTCPSocketSource::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    saveSocketSettings(element);
    element.setAttribute(QStringLiteral("data_mode"), QString::number(d->dataMode));
    element.setAttribute(QStringLiteral("port"), QString::number(d->port));
    element.setAttribute(QStringLiteral("packet_size"), QString::number(d->packetSize));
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
    if (restoreEthernetSource(project, element))
        emit displayTextChanged();
}

// --- Log files --------------------------------------------------------------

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

int KyTCPSocketSource::getDataFrameStorageSize()
{
    return KyTCPData::getEntitySizeInBytes();
}

