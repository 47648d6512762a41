#include "kyfibexparser.h"

#include "kycandbc.h"
#include "kydbclog.h"
#include "kydbcnetworknode.h"
#include "kydbcsignal.h"
#include "kydbcxml.h"
#include "kydbcxmlwalk_p.h"
#include "kyfibexdbccomponent.h"
#include "kyflexrayidtranslator.h"

#include <QtCore/QDebug>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cmath>

using namespace KyDBCXmlWalk;
namespace ns = KyDBCXmlNamespace;

namespace {

const QString kID = QStringLiteral("ID");
const QString kIDREF = QStringLiteral("ID-REF");

QString idOf(const QDomElement& element)
{
    return element.attribute(kID);
}

QString idRefOf(const QDomElement& element)
{
    return element.attribute(kIDREF);
}

int toInt(const QString& text)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    return ok ? v : 0;
}

uint fibexToUInt(const QString& text)
{
    bool ok = false;
    const uint v = text.trimmed().toUInt(&ok, 10);
    return ok ? v : 0;
}

double fibexToDouble(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    return ok ? v : 0.0;
}

// Decimal count of the physical limits' texts: the digits after the point
// plus one (0.25 gives 3); else the exponent's size (1e-3 gives 3).
int limitDecimals(const QString& text)
{
    const int point = text.indexOf(QLatin1Char('.'));
    if (point >= 0)
        return text.size() - point;
    const int e = text.indexOf(QLatin1Char('e'), 0, Qt::CaseInsensitive);
    if (e >= 0) {
        bool ok = false;
        const int exponent = text.mid(e + 1).toInt(&ok);
        return ok ? std::abs(exponent) : 0;
    }
    return 0;
}

} // namespace

KyFibexParser::KyFibexParser(KyReference<KyCANDBC> dbc, KyFibexDBCComponent* component)
    : KyDBCParser(dbc), m_component(component)
{
}

KyFibexParser::~KyFibexParser() = default;

const QString KyFibexParser::getObjectText()
{
    return QStringLiteral("Fibex");
}

QString KyFibexParser::getElementString(const QString& nsUri, const QString& tag, const QDomElement& element)
{
    return firstText(firstDescendant(element, nsUri, tag));
}

bool KyFibexParser::setObjectAttribute(KyDBCObject* object, KyDBCProperty::Type type, const QString& name,
                                       const QString& value)
{
    KyReference<KyDBCProperty> property(
        new KyDBCProperty(dbc()->nextObjectID(), name, type, KyDBCProperty::String, object));
    property->setValue(value);
    object->setProperty(name, property);
    return true;
}

bool KyFibexParser::setObjectAttribute(KyDBCObject* object, KyDBCProperty::Type type, const QString& name, int value)
{
    KyReference<KyDBCProperty> property(
        new KyDBCProperty(dbc()->nextObjectID(), name, type, KyDBCProperty::Integer, object));
    property->setValue(value);
    object->setProperty(name, property);
    return true;
}

void KyFibexParser::load(const QString& path, const QString& fallbackPath)
{
    setLoadedCleanly(true);
    QFile file(path);
    // Binary: the XML parser normalises line ends itself.
    if (!file.open(QIODevice::ReadOnly)) {
        file.setFileName(fallbackPath);
        if (fallbackPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            logMessage(QStringLiteral("failed to open %1 error: %2").arg(path, file.errorString()));
            setLoadedCleanly(false);
            return;
        }
    }
    logMessage(QStringLiteral("Loading %1").arg(path));

    QDomDocument document(QStringLiteral("FIBEX"));
    QString error;
    int line = 0;
    int column = 0;
    if (!kyReadDatabaseXml(file.readAll(), document, error, line, column)) {
        logMessage(QStringLiteral("Failed to load ") + file.fileName()
                   + QStringLiteral(", parse error at line %1, column %2:\n%3").arg(line).arg(column).arg(error));
        setLoadedCleanly(false);
        return;
    }
    file.close();
    if (!matches(document.documentElement(), ns::Fibex, QStringLiteral("FIBEX"))
        && firstDescendant(document, ns::Fibex, QStringLiteral("FIBEX")).isNull()) {
        logMessage(QStringLiteral("Failed to load ") + file.fileName() + QStringLiteral(", no root element"));
        setLoadedCleanly(false);
        return;
    }

    // The first element of each section, found in one walk that does not
    // enter a section (none holds another).
    static const QStringList fibexSections = { QStringLiteral("PROJECT"), QStringLiteral("CLUSTERS"),
                                               QStringLiteral("CHANNELS"), QStringLiteral("ECUS"),
                                               QStringLiteral("SIGNALS"), QStringLiteral("CODINGS"),
                                               QStringLiteral("PDUS"), QStringLiteral("FRAMES") };
    QHash<QString, QDomElement> sections;
    {
        QDomNode n = next(document, document, true);
        while (!n.isNull()) {
            bool hit = false;
            if (n.isElement()) {
                const QString name = n.localName();
                const QString uri = n.namespaceURI();
                const bool wanted = (uri == ns::Fibex && fibexSections.contains(name))
                    || (uri == ns::Asam && name == QLatin1String("UNITS"));
                const QString key = uri == ns::Asam ? QStringLiteral("ho:") + name : name;
                if (wanted && !sections.contains(key)) {
                    sections.insert(key, n.toElement());
                    hit = true;
                }
            }
            n = next(n, document, !hit);
        }
    }
    auto section = [&sections](const QString& nsUri, const char* tag) {
        const QString name = QString::fromLatin1(tag);
        return sections.value(nsUri == ns::Asam ? QStringLiteral("ho:") + name : name);
    };
    QDomElement e;
    if (!(e = section(ns::Fibex, "PROJECT")).isNull())
        parseProjectTAG(e);
    if (!(e = section(ns::Fibex, "CLUSTERS")).isNull())
        parseClustersTAG(e);
    if (!(e = section(ns::Fibex, "CHANNELS")).isNull())
        parseChannelsTAG(e);
    if (!(e = section(ns::Fibex, "ECUS")).isNull())
        parseEcusTAG(e);
    if (!(e = section(ns::Fibex, "SIGNALS")).isNull())
        parseSignalsTAG(e);
    if (!(e = section(ns::Fibex, "CODINGS")).isNull())
        parseCodingsTAG(e);
    if (!(e = section(ns::Asam, "UNITS")).isNull())
        parseUnitsTAG(e);
    if (!(e = section(ns::Fibex, "PDUS")).isNull())
        parsePdusTAG(e);
    if (!(e = section(ns::Fibex, "FRAMES")).isNull())
        parseFramesTAG(e);

    // No node of the document may outlive it here: it is freed elsewhere.
    e.clear();
    sections.clear();
    kyReleaseDocumentLater(document);

    // After the last message is in: the FlexRay translator indexes them.
    if (m_protocol == QLatin1String("FlexRay"))
        dbc()->setTranslator(new KyFlexRayIdTranslator());
}

void KyFibexParser::parseProjectTAG(const QDomElement& element)
{
    const QString shortName = getElementString(ns::Asam, QStringLiteral("SHORT-NAME"), element);
    const QString longName = getElementString(ns::Asam, QStringLiteral("LONG-NAME"), element);
    const QString description = getElementString(ns::Asam, QStringLiteral("DESC"), element);
    if (m_component)
        m_component->setProjectTexts(shortName, longName, description);
    qCDebug(kyDbc) << "FIBEX PROJECT" << shortName << longName << description;
}

void KyFibexParser::parseClustersTAG(const QDomElement& element)
{
    for (const QDomElement& cluster : descendants(element, ns::Fibex, QStringLiteral("CLUSTER"))) {
        if (idOf(cluster).isEmpty())
            continue;
        ClusterDescriptor descriptor;
        descriptor.protocol = getElementString(ns::Fibex, QStringLiteral("PROTOCOL"), cluster);
        if (descriptor.protocol.isEmpty())
            continue;
        m_protocol = descriptor.protocol;
        descriptor.protocolVersion = getElementString(ns::Fibex, QStringLiteral("PROTOCOL-VERSION"), cluster);
        descriptor.cycle = toInt(getElementString(ns::FibexFlexRay, QStringLiteral("CYCLE"), cluster));
        descriptor.monotoneBitCounting
            = getElementString(ns::Fibex, QStringLiteral("BIT-COUNTING-POLICY"), cluster) == QLatin1String("MONOTONE");
        if (descriptor.protocol == QLatin1String("FlexRay")) {
            descriptor.payloadLengthStatic
                = toInt(getElementString(ns::FibexFlexRay, QStringLiteral("PAYLOAD-LENGTH-STATIC"), cluster));
            if (descriptor.payloadLengthStatic == 0)
                logMessage(QStringLiteral("WARNING: PAYLOAD-LENGTH-STATIC not set for FlexRay"));
        }
        for (const QDomElement& ref : descendants(cluster, ns::Fibex, QStringLiteral("CHANNEL-REF"))) {
            const QString channel = idRefOf(ref);
            if (!channel.isEmpty())
                m_clusterMap.insert(channel, descriptor);
        }
    }
}

void KyFibexParser::parseChannelsTAG(const QDomElement& element)
{
    for (const QDomElement& channel : descendants(element, ns::Fibex, QStringLiteral("CHANNEL"))) {
        const QString shortName = getElementString(ns::Asam, QStringLiteral("SHORT-NAME"), channel);
        // A channel without ID is named by its SHORT-NAME in the clusters'
        // CHANNEL-REFs (as some writers do).
        QString id = idOf(channel);
        if (id.isEmpty())
            id = shortName;
        if (id.isEmpty())
            continue;
        const QString type = channel.attributeNS(ns::XmlSchemaInstance, QStringLiteral("type"));
        const QString name = shortName.isEmpty() ? id : shortName;
        const auto it = m_clusterMap.constFind(id);
        if (it == m_clusterMap.constEnd()) {
            logMessage(QStringLiteral("Channel ") + name + QStringLiteral(" is not references by any cluster"));
            continue;
        }
        const ClusterDescriptor cluster = it.value();
        if (cluster.protocol == QLatin1String("FlexRay") || type == QLatin1String("flexray:CHANNEL-TYPE"))
            parseFlexRayChannelsTAG(cluster, channel);
        else if (cluster.protocol == QLatin1String("CAN"))
            parseCANChannelsTAG(channel, cluster);
        else
            logMessage(QStringLiteral("Unsupported/unknown channel protocol ") + cluster.protocol);
    }
}

void KyFibexParser::parseCANChannelsTAG(const QDomElement& element, const ClusterDescriptor& cluster)
{
    for (const QDomElement& triggering : descendants(element, ns::Fibex, QStringLiteral("FRAME-TRIGGERING"))) {
        const QString triggeringId = idOf(triggering);
        if (triggeringId.isEmpty())
            continue;
        quint32 identifier = fibexToUInt(getElementString(ns::Fibex, QStringLiteral("IDENTIFIER-VALUE"), triggering));
        const QDomElement frameRef = firstDescendant(triggering, ns::Fibex, QStringLiteral("FRAME-REF"));
        const QString frameId = idRefOf(frameRef);
        if (frameId.isEmpty())
            continue;
        // Extended frames carry bit 31, as the DBC reader stores them.
        const bool extended = identifier > 0x7FFu
            || getElementString(ns::Fibex, QStringLiteral("CAN-ADDRESSING-MODE"), triggering) == QLatin1String("EXTENDED");
        if (extended)
            identifier |= 0x80000000u;
        KyReference<KyDBCMessage> message(new KyDBCMessage(dbc()->nextObjectID(), identifier, frameId, 0, nullptr, dbc()));
        setObjectAttribute(message.data(), KyDBCProperty::Message, QStringLiteral("Protocol"), QStringLiteral("CAN"));
        m_messageCluster.insert(message.data(), cluster);
        m_frameMap.insert(frameId, message);
        m_frameTriggeringMap.insert(triggeringId, message);
    }
}

void KyFibexParser::parseFlexRayChannelsTAG(const ClusterDescriptor& cluster, const QDomElement& element)
{
    for (const QDomElement& triggering : descendants(element, ns::Fibex, QStringLiteral("FRAME-TRIGGERING"))) {
        const QString triggeringId = idOf(triggering);
        if (triggeringId.isEmpty())
            continue;
        const int slot = toInt(getElementString(ns::Fibex, QStringLiteral("SLOT-ID"), triggering));
        int baseCycle = toInt(getElementString(ns::Fibex, QStringLiteral("BASE-CYCLE"), triggering));
        int repetition = toInt(getElementString(ns::Fibex, QStringLiteral("CYCLE-REPETITION"), triggering));
        repetition = qBound(1, repetition, 64);
        baseCycle = qBound(0, baseCycle, repetition - 1);
        const QString frameId = idRefOf(firstDescendant(triggering, ns::Fibex, QStringLiteral("FRAME-REF")));
        if (frameId.isEmpty())
            continue;
        const quint32 id = (quint32(slot) & 0xFFFFu) | (quint32(repetition) << 16) | (quint32(baseCycle) << 24);
        KyReference<KyDBCMessage> message(new KyDBCMessage(dbc()->nextObjectID(), id, frameId, 0, nullptr, dbc()));
        setObjectAttribute(message.data(), KyDBCProperty::Message, QStringLiteral("Protocol"), QStringLiteral("FlexRay"));
        setObjectAttribute(message.data(), KyDBCProperty::Message, QStringLiteral("ProtocolVersion"), cluster.protocolVersion);
        setObjectAttribute(message.data(), KyDBCProperty::Message, QStringLiteral("flexrayPayloadLengthStatic"),
                           cluster.payloadLengthStatic);
        setObjectAttribute(message.data(), KyDBCProperty::Message, QStringLiteral("flexrayBaseCycle"), baseCycle);
        setObjectAttribute(message.data(), KyDBCProperty::Message, QStringLiteral("flexrayCycleRepetition"), repetition);
        if (cluster.cycle != 0)
            setObjectAttribute(message.data(), KyDBCProperty::Message, QStringLiteral("GenMsgCycleTime"),
                               int(qint64(repetition) * cluster.cycle / 1000));
        // Read as FlexRay also when a CAN cluster holds a FlexRay channel.
        ClusterDescriptor flexRay = cluster;
        flexRay.protocol = QStringLiteral("FlexRay");
        m_messageCluster.insert(message.data(), flexRay);
        m_frameMap.insert(frameId, message);
        m_frameTriggeringMap.insert(triggeringId, message);
    }
}

void KyFibexParser::parseEcusTAG(const QDomElement& element)
{
    for (const QDomElement& ecu : descendants(element, ns::Fibex, QStringLiteral("ECU"))) {
        const QString id = idOf(ecu);
        QString name = getElementString(ns::Asam, QStringLiteral("SHORT-NAME"), ecu);
        if (name.isEmpty())
            name = id;
        KyReference<KyDBCNetworkNode> node(new KyDBCNetworkNode(dbc()->nextObjectID(), name, dbc()));
        setObjectAttribute(node.data(), KyDBCProperty::Node, QStringLiteral("EcuID"), id);
        setObjectAttribute(node.data(), KyDBCProperty::Node, QStringLiteral("LongName"),
                           getElementString(ns::Asam, QStringLiteral("LONG-NAME"), ecu));
        setObjectAttribute(node.data(), KyDBCProperty::Node, QStringLiteral("Description"),
                           getElementString(ns::Asam, QStringLiteral("DESC"), ecu));
        dbc()->addNetworkNode(node);
        for (const QDomElement& connector : descendants(ecu, ns::Fibex, QStringLiteral("CONNECTOR")))
            parseEcuConnectorTAG(node.data(), connector);
    }
}

void KyFibexParser::parseEcuConnectorTAG(KyDBCNetworkNode* node, const QDomElement& element)
{
    for (const QDomElement& inputs : descendants(element, ns::Fibex, QStringLiteral("INPUTS"))) {
        for (const QDomElement& ref : descendants(inputs, ns::Fibex, QStringLiteral("FRAME-TRIGGERING-REF"))) {
            KyDBCMessage* message = m_frameTriggeringMap.value(idRefOf(ref)).data();
            if (message && !message->getReceiverNode())
                message->setReceiverNode(node);
        }
    }
    for (const QDomElement& outputs : descendants(element, ns::Fibex, QStringLiteral("OUTPUTS"))) {
        for (const QDomElement& ref : descendants(outputs, ns::Fibex, QStringLiteral("FRAME-TRIGGERING-REF"))) {
            KyDBCMessage* message = m_frameTriggeringMap.value(idRefOf(ref)).data();
            if (message && !message->getSenderNode())
                message->setSenderNode(node);
        }
    }
}

void KyFibexParser::parseSignalsTAG(const QDomElement& element)
{
    for (const QDomElement& signal : descendants(element, ns::Fibex, QStringLiteral("SIGNAL"))) {
        const QString id = idOf(signal);
        if (id.isEmpty())
            continue;
        const QDomElement codingRef = firstDescendant(signal, ns::Fibex, QStringLiteral("CODING-REF"));
        if (codingRef.isNull())
            continue;
        SignalDescriptor descriptor;
        descriptor.name = getElementString(ns::Asam, QStringLiteral("SHORT-NAME"), signal);
        if (descriptor.name.isEmpty())
            descriptor.name = id;
        descriptor.codingRef = idRefOf(codingRef);
        m_signalMap.insert(id, descriptor);
    }
}

void KyFibexParser::parseCodingsTAG(const QDomElement& element)
{
    for (const QDomElement& coding : descendants(element, ns::Fibex, QStringLiteral("CODING"))) {
        const QString id = idOf(coding);
        if (id.isEmpty())
            continue;
        CodingDescriptor descriptor;
        const QDomElement codedType = firstDescendant(coding, ns::Asam, QStringLiteral("CODED-TYPE"));
        if (codedType.isNull())
            continue;
        descriptor.baseDataType = codedType.attributeNS(ns::Asam, QStringLiteral("BASE-DATA-TYPE"));
        descriptor.bitLength = toInt(getElementString(ns::Asam, QStringLiteral("BIT-LENGTH"), codedType));
        const QDomElement compuMethod = firstDescendant(coding, ns::Asam, QStringLiteral("COMPU-METHOD"));
        if (!compuMethod.isNull())
            parseCodingCompuMethodTAG(descriptor, compuMethod);
        m_codingMap.insert(id, descriptor);
    }
}

void KyFibexParser::parseCodingCompuMethodTAG(CodingDescriptor& coding, const QDomElement& element)
{
    coding.unitRef = idRefOf(firstDescendant(element, ns::Asam, QStringLiteral("UNIT-REF")));

    const QDomElement phys = firstDescendant(element, ns::Asam, QStringLiteral("PHYS-CONSTRS"));
    if (!phys.isNull()) {
        const QString lower = getElementString(ns::Asam, QStringLiteral("LOWER-LIMIT"), phys);
        const QString upper = getElementString(ns::Asam, QStringLiteral("UPPER-LIMIT"), phys);
        coding.physicalLowerLimit = fibexToDouble(lower);
        coding.physicalUpperLimit = fibexToDouble(upper);
        const int decimals = qMax(limitDecimals(lower), limitDecimals(upper));
        if (decimals != 0)
            coding.decimalCount = decimals;
    }

    const QDomElement internal = firstDescendant(element, ns::Asam, QStringLiteral("INTERNAL-CONSTRS"));
    const QDomElement scale = firstDescendant(internal, ns::Asam, QStringLiteral("SCALE-CONSTR"));
    if (!scale.isNull() && scale.attribute(QStringLiteral("VALIDITY")) == QLatin1String("NOT-VALID")) {
        coding.notValid = true;
        coding.notValidLowerLimit = fibexToUInt(getElementString(ns::Asam, QStringLiteral("LOWER-LIMIT"), scale));
        coding.notValidUpperLimit = fibexToUInt(getElementString(ns::Asam, QStringLiteral("UPPER-LIMIT"), scale));
    }

    const QDomElement coeffs = firstDescendant(element, ns::Asam, QStringLiteral("COMPU-RATIONAL-COEFFS"));
    const QDomElement numerator = firstDescendant(coeffs, ns::Asam, QStringLiteral("COMPU-NUMERATOR"));
    if (!numerator.isNull()) {
        // Offset and factor are the numerator's first two coefficients only;
        // the denominator's V is its own.
        const QVector<QDomElement> v = descendants(numerator, ns::Asam, QStringLiteral("V"));
        if (v.size() >= 2) {
            const QString offsetText = firstText(v.at(0)).trimmed();
            const QString factorText = firstText(v.at(1)).trimmed();
            coding.offset = fibexToDouble(offsetText);
            coding.factor = fibexToDouble(factorText);
            const QDomElement denominator = firstDescendant(coeffs, ns::Asam, QStringLiteral("COMPU-DENOMINATOR"));
            if (!denominator.isNull())
                coding.denominator = fibexToDouble(getElementString(ns::Asam, QStringLiteral("V"), denominator));
            // Decimals as the DBC reader takes them from its factor and
            // offset texts, so that both round the same values alike.
            if (coding.denominator == 1.0 || coding.denominator == 0.0) {
                coding.decimalCount = qMax(kyDecimalCount(factorText), kyDecimalCount(offsetText));
            } else {
                coding.decimalCount
                    = qMax(kyDecimalCount(QString::number(coding.factor / coding.denominator, 'g', 15)),
                           kyDecimalCount(QString::number(coding.offset / coding.denominator, 'g', 15)));
            }
        }
    }
}

void KyFibexParser::parseUnitsTAG(const QDomElement& element)
{
    for (const QDomElement& unit : descendants(element, ns::Asam, QStringLiteral("UNIT"))) {
        const QString id = idOf(unit);
        if (id.isEmpty())
            continue;
        m_unitMap.insert(id, UnitDescriptor { getElementString(ns::Asam, QStringLiteral("SHORT-NAME"), unit),
                                              getElementString(ns::Asam, QStringLiteral("DISPLAY-NAME"), unit) });
    }
}

void KyFibexParser::parsePdusTAG(const QDomElement& element)
{
    for (const QDomElement& pdu : descendants(element, ns::Fibex, QStringLiteral("PDU"))) {
        const QString id = idOf(pdu);
        if (id.isEmpty())
            continue;
        PduDescriptor descriptor;
        const QDomElement instances = firstDescendant(pdu, ns::Fibex, QStringLiteral("SIGNAL-INSTANCES"));
        if (!instances.isNull())
            parseSignalInstances(descriptor.signalInstances, instances);
        m_pduMap.insert(id, descriptor);
    }
}

void KyFibexParser::parseSignalInstances(QList<SignalInstance>& instances, const QDomElement& element)
{
    for (const QDomElement& instance : descendants(element, ns::Fibex, QStringLiteral("SIGNAL-INSTANCE"))) {
        SignalInstance si;
        si.id = idOf(instance);
        if (si.id.isEmpty())
            continue;
        si.bitPosition = fibexToUInt(getElementString(ns::Fibex, QStringLiteral("BIT-POSITION"), instance));
        si.highLowByteOrder
            = getElementString(ns::Fibex, QStringLiteral("IS-HIGH-LOW-BYTE-ORDER"), instance) == QLatin1String("true");
        si.signalRef = idRefOf(firstDescendant(instance, ns::Fibex, QStringLiteral("SIGNAL-REF")));
        if (!si.signalRef.isEmpty())
            instances.append(si);
    }
}

void KyFibexParser::parseFramesTAG(const QDomElement& element)
{
    for (const QDomElement& frame : descendants(element, ns::Fibex, QStringLiteral("FRAME"))) {
        const QString id = idOf(frame);
        if (id.isEmpty())
            continue;
        const KyReference<KyDBCMessage> message = m_frameMap.value(id);
        if (!message)
            continue;
        const ClusterDescriptor cluster = m_messageCluster.value(message.data());
        QString name = getElementString(ns::Asam, QStringLiteral("SHORT-NAME"), frame);
        if (name.isEmpty())
            name = id;
        const uint byteLength = fibexToUInt(getElementString(ns::Fibex, QStringLiteral("BYTE-LENGTH"), frame));
        const QString frameType = getElementString(ns::Fibex, QStringLiteral("FRAME-TYPE"), frame);
        message->setName(name);
        message->setSize(byteLength);
        setObjectAttribute(message.data(), KyDBCProperty::Message, QStringLiteral("frameType"), frameType);

        QList<SignalInstance> instances;
        const QDomElement own = firstDescendant(frame, ns::Fibex, QStringLiteral("SIGNAL-INSTANCES"));
        if (!own.isNull())
            parseSignalInstances(instances, own);
        for (const QDomElement& pduInstance : descendants(frame, ns::Fibex, QStringLiteral("PDU-INSTANCE"))) {
            const QDomElement pduRef = firstDescendant(pduInstance, ns::Fibex, QStringLiteral("PDU-REF"));
            if (pduRef.isNull())
                continue;
            const QString ref = idRefOf(pduRef);
            const auto pdu = m_pduMap.constFind(ref);
            if (pdu == m_pduMap.constEnd()) {
                logMessage(QStringLiteral("Frame ") + name + QStringLiteral(" references an undefined PDU: ") + ref);
                continue;
            }
            const uint offset = fibexToUInt(getElementString(ns::Fibex, QStringLiteral("BIT-POSITION"), pduInstance));
            // The byte order stays the signal instance's own: a PDU
            // instance's IS-HIGH-LOW-BYTE-ORDER describes the PDU, not its
            // signals.
            for (SignalInstance si : pdu->signalInstances) {
                si.bitPosition += offset;
                si.pduInstanceId = idOf(pduInstance);
                instances.append(si);
            }
        }

        for (const SignalInstance& si : instances) {
            const auto signalIt = m_signalMap.constFind(si.signalRef);
            if (signalIt == m_signalMap.constEnd()) {
                logMessage(QStringLiteral("Frame ") + name + QStringLiteral(" references undefined signal: ") + si.signalRef);
                continue;
            }
            const auto codingIt = m_codingMap.constFind(signalIt->codingRef);
            if (codingIt == m_codingMap.constEnd()) {
                logMessage(QStringLiteral("Signal ") + signalIt->name + QStringLiteral(" references undefined coding: ")
                           + signalIt->codingRef);
                continue;
            }
            const CodingDescriptor& coding = codingIt.value();
            KyReference<KyDBCSignal> signal(new KyDBCSignal(dbc()->nextObjectID(), message.data(), signalIt->name));
            const bool littleEndian = !si.highLowByteOrder;
            uint startBit = si.bitPosition;
            // MONOTONE counting names a big-endian signal's most significant
            // bit from the top of byte 0; the model numbers bits within
            // their byte from the bottom.
            if (cluster.monotoneBitCounting && !littleEndian)
                startBit = 8 * (startBit / 8) + 7 - startBit % 8;
            // The FlexRay translator takes a little-endian signal's most
            // significant bit; FIBEX names its least significant one.
            if (littleEndian && cluster.protocol == QLatin1String("FlexRay") && coding.bitLength > 0)
                startBit += uint(coding.bitLength) - 1;
            signal->setStartBit(startBit);
            signal->setNumberOfBits(uint(qMax(0, coding.bitLength)));
            signal->toggleByteOrder(littleEndian);
            const double denominator = coding.denominator;
            signal->setFactor(coding.factor / denominator);
            signal->setOffset(coding.offset / denominator);
            signal->setValueSigned(!coding.baseDataType.startsWith(QLatin1String("A_UINT")));
            if (coding.baseDataType == QLatin1String("A_FLOAT32") || coding.baseDataType == QLatin1String("A_FLOAT64")) {
                signal->setSinglePrecision(coding.baseDataType == QLatin1String("A_FLOAT32"));
                signal->setDoublePrecision(coding.baseDataType == QLatin1String("A_FLOAT64"));
                // An IEEE value is not rounded (as the DBC reader does).
                signal->setDecimalCount(-1);
            } else {
                signal->setDecimalCount(coding.decimalCount);
            }
            signal->setMinimum(coding.physicalLowerLimit);
            signal->setMaximum(coding.physicalUpperLimit);
            const auto unit = m_unitMap.constFind(coding.unitRef);
            if (unit != m_unitMap.constEnd() && !unit->shortName.isEmpty()) {
                setObjectAttribute(signal.data(), KyDBCProperty::Signal, QStringLiteral("unitShortName"), unit->shortName);
                signal->setUnit(unit->displayName);
            } else {
                signal->setUnitNotSpecified(true);
            }
            if (!si.pduInstanceId.isEmpty())
                setObjectAttribute(signal.data(), KyDBCProperty::Signal, QStringLiteral("pduInstanceID"), si.pduInstanceId);
            if (coding.notValid) {
                signal->addValueDescription(int(coding.notValidLowerLimit), QStringLiteral("Not-valid"));
                signal->addValueDescription(int(coding.notValidUpperLimit), QStringLiteral("Not-valid"));
            }
            message->addSignal(signal);
        }
        dbc()->addMessage(message);
    }
}
