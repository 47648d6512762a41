// KyUDPLivePlaybackSettings: project-element form, address texts and the
// destination rule. Any thread on its own copy.
#include "kyudpliveplaybacksettings.h"

#include <QtCore/QRegularExpression>
#include <QtNetwork/QNetworkInterface>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

const QString AttrIgnoreTxErrors = QStringLiteral("ignore_tx_errors_on_live_playback");
const QString AttrSendMode = QStringLiteral("live_playback_send_mode");
const QString AttrSendToAddress = QStringLiteral("live_playback_send_to_address");
const QString AttrSendToPort = QStringLiteral("live_playback_send_to_port");
const QString AttrSendOnDevice = QStringLiteral("live_playback_send_on_device");
const QString ElemExceptions = QStringLiteral("LivePlaybackExceptions");
const QString ElemMapping = QStringLiteral("ExceptionMapping");
const QString AttrOriginalSender = QStringLiteral("original_sender");
const QString AttrSendTo = QStringLiteral("send_to");
const QString AutoInterfaceName = QStringLiteral("AUTO");

// The port a datagram goes to: the given one, or the recorded sender's when
// none was given. A port beyond 16 bits cannot be sent to; it keeps its low
// bits as the interface's quint16 would.
quint16 portOrSender(int port, quint16 senderPort)
{
    return port < 0 ? senderPort : quint16(port);
}

} // namespace

bool KyUDPExceptionEntry::operator==(const KyUDPExceptionEntry& other) const
{
    return originalSender == other.originalSender && originalSenderPort == other.originalSenderPort
           && sendTo == other.sendTo && sendToPort == other.sendToPort;
}

void KyUDPLivePlaybackSettings::save(QDomElement& sourceElement) const
{
    sourceElement.setAttribute(AttrIgnoreTxErrors, ignoreTxErrors ? QStringLiteral("1") : QStringLiteral("0"));
    sourceElement.setAttribute(AttrSendMode, QString::number(sendMode));
    sourceElement.setAttribute(AttrSendToAddress, fixedAddress.isNull() ? QString() : fixedAddress.toString());
    sourceElement.setAttribute(AttrSendToPort, QString::number(fixedPort));
    sourceElement.setAttribute(AttrSendOnDevice, interfaceName);
    if (exceptions.isEmpty())
        return;
    QDomDocument document = sourceElement.ownerDocument();
    QDomElement list = document.createElement(ElemExceptions);
    for (const KyUDPExceptionEntry& entry : exceptions) {
        QDomElement mapping = document.createElement(ElemMapping);
        mapping.setAttribute(AttrOriginalSender, formatAddress(entry.originalSender, entry.originalSenderPort));
        mapping.setAttribute(AttrSendTo, formatAddress(entry.sendTo, entry.sendToPort));
        list.appendChild(mapping);
    }
    sourceElement.appendChild(list);
}

void KyUDPLivePlaybackSettings::load(const QDomElement& sourceElement)
{
    ignoreTxErrors = sourceElement.attribute(AttrIgnoreTxErrors, QStringLiteral("0")).toInt() != 0;
    sendMode = sourceElement.attribute(AttrSendMode, QStringLiteral("0")).toInt();
    fixedAddress = QHostAddress(sourceElement.attribute(AttrSendToAddress));
    fixedPort = sourceElement.attribute(AttrSendToPort, QStringLiteral("-1")).toInt();
    setInterfaceName(sourceElement.attribute(AttrSendOnDevice, AutoInterfaceName));

    exceptions.clear();
    const QDomElement list = sourceElement.elementsByTagName(ElemExceptions).item(0).toElement();
    if (list.isNull())
        return;
    const QDomNodeList mappings = list.elementsByTagName(ElemMapping);
    for (int i = 0; i < mappings.size(); ++i) {
        const QDomElement mapping = mappings.item(i).toElement();
        const QString from = mapping.attribute(AttrOriginalSender);
        const QString to = mapping.attribute(AttrSendTo);
        if (from.isEmpty() || to.isEmpty())
            continue;
        KyUDPExceptionEntry entry;
        parseAddress(from, entry.originalSender, entry.originalSenderPort);
        parseAddress(to, entry.sendTo, entry.sendToPort);
        exceptions.append(entry);
    }
}

void KyUDPLivePlaybackSettings::setInterfaceName(const QString& name)
{
    interfaceName = name;
    interfaceIndex = interfaceIndexFromName(name);
}

int KyUDPLivePlaybackSettings::interfaceIndexFromName(const QString& name)
{
    if (name.isEmpty() || name == AutoInterfaceName)
        return 0;
    return QNetworkInterface::interfaceIndexFromName(name);
}

void KyUDPLivePlaybackSettings::destination(const QHostAddress& sender, quint16 senderPort, QHostAddress& address,
                                            quint16& port) const
{
    for (const KyUDPExceptionEntry& entry : exceptions) {
        if (entry.originalSender == sender && (entry.originalSenderPort == -1 || entry.originalSenderPort == senderPort)) {
            address = entry.sendTo;
            port = portOrSender(entry.sendToPort, senderPort);
            return;
        }
    }
    if (sendMode == SendToFixedAddress) {
        address = fixedAddress;
        port = portOrSender(fixedPort, senderPort);
        return;
    }
    address = sender;
    port = senderPort;
}

void KyUDPLivePlaybackSettings::parseAddress(const QString& text, QHostAddress& address, int& port)
{
    const QStringList parts = text.split(QLatin1Char(':'));
    address = QHostAddress(parts.at(0));
    port = parts.size() == 2 ? parts.at(1).toInt() : -1;
}

QString KyUDPLivePlaybackSettings::formatAddress(const QHostAddress& address, int port)
{
    QString text = address.toString();
    if (port != -1)
        text += QLatin1Char(':') + QString::number(port);
    return text;
}

QString KyUDPLivePlaybackSettings::addressPattern()
{
    return QStringLiteral("^(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\\.){3}"
                          "(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)(?::\\d{1,5})?$");
}

bool KyUDPLivePlaybackSettings::isAcceptableAddress(const QString& text)
{
    static const QRegularExpression pattern(addressPattern());
    if (!pattern.match(text).hasMatch())
        return false;
    // The pattern lets five digits through; a UDP port has sixteen bits.
    const int colon = text.indexOf(QLatin1Char(':'));
    return colon < 0 || text.midRef(colon + 1).toInt() <= 65535;
}
