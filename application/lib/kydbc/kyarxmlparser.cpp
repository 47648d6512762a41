/*
 * Reads an AUTOSAR XML file into a KyARXMLDocument. load parses the XML, walks the package tree
 * with its own stack and hands each package element to a parse method chosen by its tag. Those
 * methods check the children they need, log what is absent with its line, and skip that element
 * while the rest of the file is still read. They share m_currentPackage, the owner of the objects
 * they create, and m_document, so both must be set before they run. References are kept as text
 * during the walk and resolved once all packages are read.
 */
#include "kyarxmlparser.h"

#include "kyarxmlcomponent.h"
#include "kydbcmessage.h"
#include "kydbcnetworknode.h"
#include "kydbcsignal.h"
#include "kydbcxml.h"
#include "kydbcxmlwalk_p.h"

#include <QtCore/QFile>

namespace {

// The namespace for lookups through getElement and its relatives. childrenNamed and the plain tag
// searches do not test it.
const QString& ar()
{
    return KyDBCXmlNamespace::Autosar4;
}

QString line(const QDomNode& node)
{
    return QString::number(node.lineNumber());
}

// Without the attribute, or with text that QUuid cannot read, the result is a null UUID; the
// element is kept all the same.
QUuid uuidOf(const QDomElement& element)
{
    return QUuid(element.attribute(QStringLiteral("UUID")));
}

// Decimal only: "0x10", "-1" and "8.5" all give 0. The caller cannot tell such a text from a real
// 0, so required values are tested for empty text before the conversion.
uint arxmlToUInt(const QString& text)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, 10);
    return ok ? v : 0;
}

// Empty text gives 0.0 too, which is how an absent optional limit ends up as 0.
double arxmlToDouble(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok ? v : 0.0;
}

// Integers are read directly rather than through a double, which cannot hold each 64-bit value
// exactly. Text with a decimal point or beyond 64 bits gives 0.
qint64 toInt64(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    return ok ? v : 0;
}

// An AUTOSAR integer: decimal, 0x hexadecimal, 0b binary or 0 octal; 0
// when it is none of them.
quint32 toIdentifier(const QString& raw)
{
    // The prefix picks the base: "0x1FF" gives 511, "0b101" gives 5, "017" gives 15 and "17" gives
    // 17. "09" gives 0, as 9 is no octal digit. A lone "0" must not take the octal branch, which
    // would be left with no digits; the size test sends it to the decimal one.
    const QString text = raw.trimmed();
    bool ok = false;
    qulonglong v = 0;
    if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        v = text.mid(2).toULongLong(&ok, 16);
    else if (text.startsWith(QLatin1String("0b"), Qt::CaseInsensitive))
        v = text.mid(2).toULongLong(&ok, 2);
    else if (text.size() > 1 && text.startsWith(QLatin1Char('0')))
        v = text.mid(1).toULongLong(&ok, 8);
    else
        v = text.toULongLong(&ok, 10);
    // A value above 32 bits becomes 0 instead of being cut down to some other identifier.
    return ok && v <= 0xFFFFFFFFull ? quint32(v) : 0;
}

// Decimals of a linear scale as the DBC reader counts its factor and offset
// texts: the coefficients' own texts when the denominator is 1, else the
// shortest texts of the divided values.
int linearDecimals(const QString& offsetText, const QString& numeratorText, double offset, double numerator,
                   double denominator)
{
    // A zero denominator takes this branch as well, which avoids the division and agrees with
    // getFactor, where it does not divide either.
    if (denominator == 1.0 || denominator == 0.0)
        return qMax(kyDecimalCount(numeratorText.trimmed()), kyDecimalCount(offsetText.trimmed()));
    // Fifteen significant digits keep binary rounding out of the text: 1 / 10 prints as "0.1",
    // where 17 digits would show a long tail and inflate the count. A quotient such as 1 / 3 keeps
    // its full run of 15 decimals.
    return qMax(kyDecimalCount(QString::number(numerator / denominator, 'g', 15)),
                kyDecimalCount(QString::number(offset / denominator, 'g', 15)));
}

} // namespace

// The component may be null; load then leaves the result only in m_document. The working database
// takes the network nodes found in the file and gives out object ids.
KyARXMLParser::KyARXMLParser(KyARXMLComponent* component)
    : m_component(component), m_workingDBC(new KyCANDBC())
{
}

KyARXMLParser::~KyARXMLParser() = default;

const QString KyARXMLParser::getObjectText()
{
    return QStringLiteral("Autosar XML");
}

void KyARXMLParser::logMessage(const QString& message)
{
    // Both texts go into one arg call, which replaces the two markers in a single pass. With
    // chained calls, a "%1" or "%2" inside a message, such as from a file path, could be taken for
    // a marker.
    emit newLogMessage(QStringLiteral("(%1) %2").arg(getObjectText(), message));
}

// --- Element lookups --------------------------------------------------------

QDomElement KyARXMLParser::getElement(const QString& ns, const QString& name, const QDomElement& element)
{
    // Looks at direct children only and returns the first match. A null element has no children
    // and gives a null result, so callers can chain lookups through optional levels and test just
    // the last one.
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (KyDBCXmlWalk::matches(n, ns, name))
            return n.toElement();
    }
    return QDomElement();
}

// Callers take an empty result as "element absent", so a required element that is present but
// empty is reported as absent too.
QString KyARXMLParser::getElementString(const QString& ns, const QString& name, const QDomElement& element)
{
    return KyDBCXmlWalk::firstText(getElement(ns, name, element));
}

// Empty both when the child is absent and when it lacks the attribute; parseCAN_FRAME tests
// PDU-REF first to tell the two apart in its message.
QString KyARXMLParser::getElementAttrString(const QString& ns, const QString& name, const QString& attribute,
                                            const QDomElement& element)
{
    const QDomElement child = getElement(ns, name, element);
    return child.isNull() ? QString() : child.attribute(attribute);
}

// The index counts child nodes of every kind, not only those with the wanted name, and the node at
// that place must match. For a numerator with V 0 and V 0.5 as its only nodes, index 1 gives "0.5"
// and index 2 gives an empty string.
QString KyARXMLParser::getElementStringAt(const QString& ns, const QString& name, const QDomElement& element, int index)
{
    QDomNode n = element.firstChild();
    for (int i = 0; i < index && !n.isNull(); ++i)
        n = n.nextSibling();
    return KyDBCXmlWalk::matches(n, ns, name) ? KyDBCXmlWalk::firstText(n) : QString();
}

// Direct children in document order. The elements returned are handles on the DOM's nodes, not
// copies, so holding them keeps the nodes in use.
QVector<QDomElement> KyARXMLParser::getElements(const QDomElement& element, const QString& ns, const QString& name)
{
    QVector<QDomElement> out;
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (KyDBCXmlWalk::matches(n, ns, name))
            out.append(n.toElement());
    }
    return out;
}

// Children with that local name in any namespace.
static QVector<QDomElement> childrenNamed(const QDomElement& element, const QString& name)
{
    // A null element gives an empty list, which lets callers loop over an optional container
    // without testing it. Unlike getElements, this passes over the namespace.
    QVector<QDomElement> out;
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement() && n.localName() == name)
            out.append(n.toElement());
    }
    return out;
}

bool KyARXMLParser::setObjectAttribute(KyDBCObject* object, KyDBCProperty::Type type, const QString& name,
                                       const QString& value)
{
    // The property's id is drawn from m_attributeDBC while that is set and from the working
    // database otherwise, so the choice has to be made before attributes are added. The integer
    // overload follows the same rule, and both return true.
    KyCANDBC* dbc = m_attributeDBC ? m_attributeDBC : m_workingDBC.data();
    KyReference<KyDBCProperty> property(new KyDBCProperty(dbc->nextObjectID(), name, type, KyDBCProperty::String, object));
    property->setValue(value);
    object->setProperty(name, property);
    return true;
}

bool KyARXMLParser::setObjectAttribute(KyDBCObject* object, KyDBCProperty::Type type, const QString& name, int value)
{
    KyCANDBC* dbc = m_attributeDBC ? m_attributeDBC : m_workingDBC.data();
    KyReference<KyDBCProperty> property(new KyDBCProperty(dbc->nextObjectID(), name, type, KyDBCProperty::Integer, object));
    property->setValue(value);
    object->setProperty(name, property);
    return true;
}

// --- Loading ----------------------------------------------------------------

void KyARXMLParser::load(const QString& path, const QString& fallbackPath)
{
    // Each early return below comes before a new document is made, so a failed load leaves
    // m_document and the component's document as they were.
    QFile file(path);
    // Binary: the XML parser normalises line ends itself.
    if (!file.open(QIODevice::ReadOnly)) {
        // The fallback is tried only when the given path does not open. The messages for an
        // unopened file and for the start of loading name the given path; the later failures use
        // the file object's name, which is the file really read.
        file.setFileName(fallbackPath);
        if (fallbackPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            logMessage(QStringLiteral("failed to open %1 error: %2").arg(path, file.errorString()));
            return;
        }
    }
    logMessage(QStringLiteral("Loading %1").arg(path));

    QDomDocument dom(QStringLiteral("AUTOSAR"));
    QString error;
    int errorLine = 0;
    int errorColumn = 0;
    if (!kyReadDatabaseXml(file.readAll(), dom, error, errorLine, errorColumn)) {
        // The file name is joined with + and the parser's error text is the last argument, so a
        // percent sign in either cannot be taken for a marker.
        logMessage(QStringLiteral("Failed to load ") + file.fileName()
                   + QStringLiteral(", parse error at line %1, column %2:\n%3").arg(errorLine).arg(errorColumn).arg(error));
        return;
    }
    QDomElement root = dom.documentElement();
    // When the document element is not AUTOSAR in the expected namespace, the first such element
    // further down is used as the root.
    if (!KyDBCXmlWalk::matches(root, ar(), QStringLiteral("AUTOSAR")))
        root = KyDBCXmlWalk::firstDescendant(dom, ar(), QStringLiteral("AUTOSAR"));
    if (root.isNull()) {
        logMessage(QStringLiteral("Failed to load ") + file.fileName() + QStringLiteral(", no AUTOSAR tag found at root level"));
        return;
    }
    // Only direct children of the root count, and only the first AR-PACKAGES is read.
    QVector<QDomElement> packages = getElements(root, ar(), QStringLiteral("AR-PACKAGES"));
    if (packages.isEmpty()) {
        logMessage(QStringLiteral("Failed to load ") + file.fileName() + QStringLiteral(", no AR-PACKAGES tag found"));
        return;
    }

    // The document must exist before the walk, since packages are created with it as their parent
    // and the parse methods append to its lists.
    m_document = new KyARXMLDocument(m_component);
    if (m_component)
        m_component->setDocument(m_document);
    parsePackages(packages.first());
    root.clear();
    packages.clear();
    // This has to wait for the whole walk, because a path may name an element of a package that is
    // read later. It needs no DOM nodes: the references were stored as text in the model, which is
    // why the handles above can be dropped first.
    resolveReferences();
    // No node of the document may outlive it here: it is freed elsewhere,
    // after the resolution, which would compete with the freeing thread for
    // the allocator.
    kyReleaseDocumentLater(dom);
}

void KyARXMLParser::parsePackages(const QDomElement& packages)
{
    // Walked with a stack of open packages, not by recursion: a package's
    // subpackages are made before its own elements are read, in document
    // order, as the elements' order in the document's lists follows.
    struct Open
    {
        QDomElement element;
        KyReference<KyARXMLPackage> package;
        QVector<QDomElement> children;
        // Index of the next subpackage to enter; once it reaches the end of children, the
        // package's own elements are due.
        int next = 0;
    };
    QVector<Open> open;
    auto enter = [&](const QDomElement& element, KyARXMLPackage* parentPackage) {
        // A package without a short name gives null and is not opened, so its subpackages and
        // elements are left out with it.
        KyReference<KyARXMLPackage> package = makePackage(element, parentPackage);
        if (package)
            open.append({ element, package,
                          getElements(getElement(ar(), QStringLiteral("AR-PACKAGES"), element), ar(),
                                      QStringLiteral("AR-PACKAGE")) });
    };
    for (const QDomElement& top : getElements(packages, ar(), QStringLiteral("AR-PACKAGE"))) {
        enter(top, nullptr);
        // For a package A with subpackages B and C, the elements are read in the order B, C, A: A
        // stays on the stack until both are done. This order decides which of several objects with
        // one path counts as the first.
        while (!open.isEmpty()) {
            Open& last = open.last();
            if (last.next < last.children.size()) {
                // The child is copied and next advanced before enter appends to the stack, since
                // the append may move the entries and leave the reference last dangling.
                const QDomElement child = last.children.at(last.next++);
                enter(child, last.package.data()); // may move last
                continue;
            }
            // Copies, because removeLast destroys the entry that last refers to while both values
            // are still needed. Popping before the elements are read also ends the use of that
            // reference.
            const QDomElement element = last.element;
            const KyReference<KyARXMLPackage> package = last.package;
            open.removeLast();
            parsePackageElements(element, package);
        }
    }
}

// The name is set here, before any element of the package is read, because elements copy the
// package's path into their full names when they are named.
KyReference<KyARXMLPackage> KyARXMLParser::makePackage(const QDomElement& element, KyARXMLPackage* parentPackage)
{
    const QString shortName = getElementString(ar(), QStringLiteral("SHORT-NAME"), element);
    if (shortName.isEmpty()) {
        logMessage(QStringLiteral("ERROR: ARPACKAGE without SHORT-NAME at line: ") + line(element));
        return KyReference<KyARXMLPackage>();
    }
    KyReference<KyARXMLPackage> package(new KyARXMLPackage(m_document.data(), parentPackage));
    package->setShortName(shortName);
    package->setUuid(uuidOf(element));
    // The package is held by its enclosing package, or by the document at the top level. This
    // keeps it alive while its elements and subpackages point to it with uncounted pointers.
    if (parentPackage)
        parentPackage->addPackage(package);
    else
        m_document->addPackage(package);
    return package;
}

void KyARXMLParser::parsePackageElements(const QDomElement& element, const KyReference<KyARXMLPackage>& package)
{
    // A package may hold only subpackages, so the absence of ELEMENTS is normal and not logged.
    const QDomElement elements = getElement(ar(), QStringLiteral("ELEMENTS"), element);
    if (elements.isNull())
        return;
    // The parse methods below take their owner from this member instead of a parameter, except for
    // ECU instances. It must stay set until the loop ends.
    m_currentPackage = package;
    for (QDomElement child = elements.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // A DOM node made without namespace processing has no local name; its tag name then
        // serves.
        const QString tag = child.localName().isEmpty() ? child.tagName() : child.localName();
        if (tag == QLatin1String("CAN-CLUSTER"))
            parseCAN_CLUSTER(child);
        else if (tag == QLatin1String("CAN-FRAME"))
            parseCAN_FRAME(child);
        else if (tag == QLatin1String("I-SIGNAL-I-PDU"))
            parseI_SIGNAL_I_PDU(child);
        else if (tag == QLatin1String("I-SIGNAL"))
            parseI_SIGNAL(child);
        else if (tag == QLatin1String("I-SIGNAL-GROUP"))
            parseI_SIGNAL_GROUP(child);
        else if (tag == QLatin1String("COMPU-METHOD"))
            parseCOMPU_METHOD(child);
        else if (tag == QLatin1String("ECU-INSTANCE"))
            parseECU_INSTANCE(child, package.data());
        else if (tag == QLatin1String("SW-BASE-TYPE"))
            parseSW_BASE_TYPE(child);
        else if (tag == QLatin1String("SYSTEM"))
            checkShortName(child, "ERROR: SYSTEM element without SHORT-NAME at line: ");
        else if (tag == QLatin1String("SYSTEM-SIGNAL"))
            checkShortName(child, "ERROR: SYSTEM-SIGNAL element without SHORT-NAME at line: ");
        else if (tag == QLatin1String("DCM-I-PDU"))
            checkShortName(child, "ERROR: I-PDU element without SHORT-NAME at line: ");
        else if (tag == QLatin1String("USER-DEFINED-PDU"))
            checkShortName(child, "ERROR: USER-DEFINED-PDU element without SHORT-NAME at line: ");
        else if (tag == QLatin1String("SO-AD-ROUTING-GROUP"))
            checkShortName(child, "ERROR: SO-AD-ROUTING-GROUP element without SHORT-NAME at line: ");
        else if (tag == QLatin1String("DATA-TRANSFORMATION-SET"))
            checkShortName(child, "ERROR: DATA-TRANSFORMATION-SET element without SHORT-NAME at line: ");
        else if (tag == QLatin1String("GLOBAL-TIME-DOMAIN"))
            checkShortName(child, "ERROR: GLOBAL-TIME-DOMAIN element without SHORT-NAME at line: ");
        else if (tag == QLatin1String("COMPOSITION-SW-COMPONENT-TYPE"))
            checkShortName(child, "ERROR: COMPOSITION-SW-COMPONENT-TYPE element without SHORT-NAME at line: ");
        else {
            // Tags that are known but not modelled; they pass without a message, and any other tag
            // is logged and passed over too. A newly supported tag needs a branch of its own
            // above, as an entry here only silences it. The set is static so that it is built once
            // and not for each element.
            static const QSet<QString> skipped = {
                QStringLiteral("APPLICATION-SW-COMPONENT-TYPE"), QStringLiteral("I-SIGNAL-I-PDU-GROUP"),
                QStringLiteral("GENERAL-PURPOSE-PDU"), QStringLiteral("CAN-TP-CONFIG"), QStringLiteral("LIN-CLUSTER"),
                QStringLiteral("ETHERNET-CLUSTER"), QStringLiteral("LIN-UNCONDITIONAL-FRAME"),
                QStringLiteral("CONTAINER-I-PDU"), QStringLiteral("N-PDU"), QStringLiteral("NM-PDU"),
                QStringLiteral("NM-CONFIG"), QStringLiteral("GATEWAY"),
                QStringLiteral("APPLICATION-PRIMITIVE-DATA-TYPE"), QStringLiteral("APPLICATION-RECORD-DATA-TYPE"),
                QStringLiteral("SENDER-RECEIVER-INTERFACE"), QStringLiteral("SYSTEM-SIGNAL-GROUP"),
                QStringLiteral("APPLICATION-ARRAY-DATA-TYPE"), QStringLiteral("DATA-TYPE-MAPPING-SET"),
                QStringLiteral("DIAGNOSTIC-CONNECTION"), QStringLiteral("SECURED-I-PDU"),
                QStringLiteral("SECURE-COMMUNICATION-PROPS-SET"), QStringLiteral("IMPLEMENTATION-DATA-TYPE"),
                QStringLiteral("UNIT"), QStringLiteral("DO-IP-TP-CONFIG"), QStringLiteral("COUPLING-ELEMENT"),
            };
            if (!skipped.contains(tag))
                logMessage(QStringLiteral("ERROR: unknown element ") + tag + QStringLiteral(" at line: ") + line(child));
        }
    }
    m_currentPackage.reset();
}

// For elements that are not put into the model: the name is checked and nothing is stored, so
// references to them cannot be found in the document.
void KyARXMLParser::checkShortName(const QDomElement& element, const char* message)
{
    if (getElementString(ar(), QStringLiteral("SHORT-NAME"), element).isEmpty())
        logMessage(QString::fromLatin1(message) + line(element));
}

// --- Clusters ---------------------------------------------------------------

void KyARXMLParser::parseCAN_CLUSTER(QDomElement element)
{
    const QString shortName = getElementString(ar(), QStringLiteral("SHORT-NAME"), element);
    if (shortName.isEmpty()) {
        logMessage(QStringLiteral("ERROR: CAN-FRAME-CLUSTER element without SHORT-NAME at line: ") + line(element));
        return;
    }
    KyReference<KyARXMLCluster> cluster(new KyARXMLCluster(m_currentPackage.data()));
    cluster->setType(QStringLiteral("CAN"));
    cluster->setShortName(shortName);
    cluster->setUuid(uuidOf(element));
    // The document's list is what keeps the cluster alive, as a cluster does not enter itself in
    // its package. It is added before its channels are read, so a cluster without any frame
    // triggering is still listed.
    m_document->addCluster(cluster);
    // The way down to the frames is variants, conditional, physical channels, channel, frame
    // triggerings. Each level may repeat, and the triggerings of all of them end in this one
    // cluster's list, in document order.
    for (const QDomElement& variants : childrenNamed(element, QStringLiteral("CAN-CLUSTER-VARIANTS")))
        for (const QDomElement& conditional : childrenNamed(variants, QStringLiteral("CAN-CLUSTER-CONDITIONAL")))
            parseCAN_CLUSTER_VARIANT(conditional, cluster.data());
}

void KyARXMLParser::parseCAN_CLUSTER_VARIANT(QDomElement element, KyARXMLCluster* cluster)
{
    for (const QDomElement& channels : childrenNamed(element, QStringLiteral("PHYSICAL-CHANNELS")))
        parsePHYSICAL_CHANNELS(channels, cluster);
}

// Channels are not modelled themselves: two channels of one cluster give a single joined list of
// triggerings.
void KyARXMLParser::parsePHYSICAL_CHANNELS(QDomElement element, KyARXMLCluster* cluster)
{
    for (const QDomElement& channel : childrenNamed(element, QStringLiteral("CAN-PHYSICAL-CHANNEL")))
        for (const QDomElement& triggerings : childrenNamed(channel, QStringLiteral("FRAME-TRIGGERINGS")))
            parseFRAME_TRIGGERINGS(triggerings, cluster);
}

void KyARXMLParser::parseFRAME_TRIGGERINGS(QDomElement element, KyARXMLCluster* cluster)
{
    for (const QDomElement& triggering : childrenNamed(element, QStringLiteral("CAN-FRAME-TRIGGERING")))
        parseCAN_FRAME_TRIGGERING(triggering, cluster);
}

void KyARXMLParser::parseCAN_FRAME_TRIGGERING(QDomElement element, KyARXMLCluster* cluster)
{
    // All three texts are required and are tested before the object is made, so an incomplete
    // triggering leaves nothing behind in the cluster.
    const QString shortName = getElementString(ar(), QStringLiteral("SHORT-NAME"), element);
    const QString frameRef = getElementString(ar(), QStringLiteral("FRAME-REF"), element);
    const QString identifier = getElementString(ar(), QStringLiteral("IDENTIFIER"), element);
    if (shortName.isEmpty()) {
        logMessage(QStringLiteral("ERROR: CAN-FRAME-TRIGGERING element without SHORT-NAME at line: ") + line(element));
        return;
    }
    if (frameRef.isEmpty()) {
        logMessage(QStringLiteral("ERROR: CAN-FRAME-TRIGGERING element without FRAME-REF at line: ") + line(element));
        return;
    }
    if (identifier.isEmpty()) {
        logMessage(QStringLiteral("ERROR: CAN-FRAME-TRIGGERING element without IDENTIFIER at line: ") + line(element));
        return;
    }
    KyReference<KyARXMLFrameTriggering> triggering(new KyARXMLFrameTriggering(m_currentPackage.data()));
    triggering->setShortName(shortName);
    triggering->setUuid(uuidOf(element));
    // An identifier that is present but unreadable becomes 0, and the triggering is still kept.
    triggering->setID(toIdentifier(identifier));
    // Without an addressing mode the identifier counts as standard. The mode is kept as a flag
    // beside the identifier and is not mixed into its bits.
    triggering->setExtended(getElementString(ar(), QStringLiteral("CAN-ADDRESSING-MODE"), element)
                            == QLatin1String("EXTENDED"));
    triggering->setType(QStringLiteral("CAN"));
    // Only the path is known at this point, as the frame may not have been read yet; the
    // triggering's frame pointer stays null until references are resolved.
    triggering->setFrameRef(frameRef);
    cluster->addFrameTriggering(triggering);
}

// --- Frames -----------------------------------------------------------------

void KyARXMLParser::parseCAN_FRAME(QDomElement element)
{
    const QString shortName = getElementString(ar(), QStringLiteral("SHORT-NAME"), element);
    const QString length = getElementString(ar(), QStringLiteral("FRAME-LENGTH"), element);
    if (shortName.isEmpty()) {
        logMessage(QStringLiteral("ERROR: CAN-FRAME element without SHORT-NAME at line: ") + line(element));
        return;
    }
    if (length.isEmpty()) {
        logMessage(QStringLiteral("ERROR: CAN-FRAME element without FRAME-LENGTH at line: ") + line(element));
        return;
    }
    // Creating the frame already enters it in the package's elements, so the tests for required
    // children have to come before this line.
    KyReference<KyARXMLFrame> frame(new KyARXMLFrame(m_currentPackage.data()));
    frame->setType(QStringLiteral("CAN"));
    frame->setShortName(shortName);
    frame->setUuid(uuidOf(element));
    frame->setLength(arxmlToUInt(length));

    // Without this container the loop below has nothing to visit, and the frame is still added,
    // with its length but no PDUs.
    const QDomElement mappings = getElement(ar(), QStringLiteral("PDU-TO-FRAME-MAPPINGS"), element);
    for (const QDomElement& m : childrenNamed(mappings, QStringLiteral("PDU-TO-FRAME-MAPPING"))) {
        const QString name = getElementString(ar(), QStringLiteral("SHORT-NAME"), m);
        const QString pduRef = getElementString(ar(), QStringLiteral("PDU-REF"), m);
        const QString dest = getElementAttrString(ar(), QStringLiteral("PDU-REF"), QStringLiteral("DEST"), m);
        const QString position = getElementString(ar(), QStringLiteral("START-POSITION"), m);
        // The first absent part decides the message. Only this mapping is dropped; the frame and
        // its other mappings stay.
        const char* missing = nullptr;
        if (name.isEmpty())
            missing = "ERROR: PDU-TO-FRAME-MAPPING element without SHORT-NAME at line: ";
        else if (pduRef.isEmpty())
            missing = "ERROR: PDU-TO-FRAME-MAPPING element without PDU-REF at line: ";
        else if (dest.isEmpty())
            missing = "ERROR: PDU-TO-FRAME-MAPPING element PDU-REF without DEST attribute at line: ";
        else if (position.isEmpty())
            missing = "ERROR: PDU-TO-FRAME-MAPPING element without START-POSITION at line: ";
        if (missing) {
            logMessage(QString::fromLatin1(missing) + line(m));
            continue;
        }
        KyReference<KyARXMLPduFrameMapping> mapping(new KyARXMLPduFrameMapping(frame.data()));
        mapping->setShortName(name);
        mapping->setUuid(uuidOf(m));
        mapping->setPDURef(pduRef);
        mapping->setPDUType(dest);
        // Optional here and stored empty when absent, whereas the mapping of a signal into a PDU
        // gets a default order.
        mapping->setPackingByteOrder(getElementString(ar(), QStringLiteral("PACKING-BYTE-ORDER"), m));
        mapping->setPosition(arxmlToUInt(position));
        // The frame's list owns the mapping, which points back to the frame without counting it,
        // so the two form no cycle.
        frame->addMapping(mapping);
    }
    m_document->addFrame(frame);
}

// --- Computation methods ------------------------------------------------------

void KyARXMLParser::parseCOMPU_METHOD(QDomElement element)
{
    const QString shortName = getElementString(ar(), QStringLiteral("SHORT-NAME"), element);
    if (shortName.isEmpty()) {
        logMessage(QStringLiteral("ERROR: COMPU-METHOD element without SHORT-NAME at line: ") + line(element));
        return;
    }
    // Not kept unless it is added to the document at the end.
    KyReference<KyARXMLCompuMethod> method(new KyARXMLCompuMethod(m_currentPackage.data()));
    // The constructor has already entered the method in the package's elements. An early return
    // below leaves it there but out of the document's list, so findCompuMethod does not find it.
    method->setShortName(shortName);
    method->setUuid(uuidOf(element));
    QString category = getElementString(ar(), QStringLiteral("CATEGORY"), element);

    const QDomElement toPhys = getElement(ar(), QStringLiteral("COMPU-INTERNAL-TO-PHYS"), element);
    if (toPhys.isNull()) {
        // A method given only for the opposite direction is kept so that references to it can be
        // found. It holds its category and default coefficients, and hasLinearScale stays false.
        if (!getElement(ar(), QStringLiteral("COMPU-PHYS-TO-INTERNAL"), element).isNull()) {
            method->setCategory(category);
            m_document->addComputMethod(method);
        } else {
            logMessage(QStringLiteral("ERROR: COMPU-METHOD element without COMPU-INTERNAL-TO-PHYS at line: ") + line(element));
        }
        return;
    }
    const QDomElement scales = getElement(ar(), QStringLiteral("COMPU-SCALES"), toPhys);
    if (scales.isNull()) {
        logMessage(QStringLiteral("ERROR: COMPU-INTERNAL-TO-PHYS element without COMPU-SCALES at line: ") + line(toPhys));
        return;
    }
    const QVector<QDomElement> scaleList = getElements(scales, ar(), QStringLiteral("COMPU-SCALE"));
    if (category.isEmpty()) {
        // Without CATEGORY the scales tell: rational coefficients make a
        // linear scale, constant texts a text table, both a mix.
        bool rational = false;
        bool text = false;
        for (const QDomElement& scale : scaleList) {
            rational |= !getElement(ar(), QStringLiteral("COMPU-RATIONAL-COEFFS"), scale).isNull();
            text |= !getElement(ar(), QStringLiteral("COMPU-CONST"), scale).isNull();
        }
        // Scales with neither kind, or no scales at all, fall to LINEAR. In the first case the
        // linear branch then reports the absent coefficients; in the second it adds a method that
        // has no linear scale.
        category = rational && text ? QStringLiteral("SCALE_LINEAR_AND_TEXTTABLE")
            : text                  ? QStringLiteral("TEXTTABLE")
                                    : QStringLiteral("LINEAR");
    }
    method->setCategory(category);

    // Reads a scale's rational coefficients into the method; false (after
    // its report) when one is missing.
    auto readLinear = [this, &method](const QDomElement& scale) {
        // The method is written only after all the values are found, so a failed read leaves its
        // earlier coefficients unchanged.
        const QDomElement coeffs = getElement(ar(), QStringLiteral("COMPU-RATIONAL-COEFFS"), scale);
        if (coeffs.isNull()) {
            logMessage(QStringLiteral("ERROR: COMPU-SCALE element without COMPU-RATIONAL-COEFFS at line: ") + line(scale));
            return false;
        }
        const QDomElement numerator = getElement(ar(), QStringLiteral("COMPU-NUMERATOR"), coeffs);
        if (numerator.isNull()) {
            logMessage(QStringLiteral("ERROR: COMPU-RATIONAL-COEFFS element without COMPU-NUMERATOR at line: ") + line(coeffs));
            return false;
        }
        // By position, the first V of the numerator is the offset and the second is the factor's
        // numerator. V 0 and V 1 over a denominator of 10 are stored as 0, 1 and 10, and getFactor
        // makes 0.1 of them.
        const QString v0 = getElementStringAt(ar(), QStringLiteral("V"), numerator, 0);
        if (v0.isEmpty()) {
            logMessage(QStringLiteral("ERROR: COMPU-NUMERATOR element without V@0 (offset) at line: ") + line(numerator));
            return false;
        }
        const QString v1 = getElementStringAt(ar(), QStringLiteral("V"), numerator, 1);
        if (v1.isEmpty()) {
            logMessage(QStringLiteral("ERROR: COMPU-NUMERATOR element without V@1 (numerator) at line: ") + line(numerator));
            return false;
        }
        const QDomElement denominator = getElement(ar(), QStringLiteral("COMPU-DENOMINATOR"), coeffs);
        if (denominator.isNull()) {
            logMessage(QStringLiteral("ERROR: COMPU-RATIONAL-COEFFS element without COMPU-DENOMINATOR at line: ") + line(coeffs));
            return false;
        }
        const QString d0 = getElementStringAt(ar(), QStringLiteral("V"), denominator, 0);
        if (d0.isEmpty()) {
            logMessage(QStringLiteral("ERROR: COMPU-DENOMINATOR element without V@0 (denominator) at line: ") + line(denominator));
            return false;
        }
        method->setOffset(arxmlToDouble(v0));
        method->setNumerator(arxmlToDouble(v1));
        method->setDenominator(arxmlToDouble(d0));
        // Reads the three values back from the method, so it has to follow the setters. The
        // original texts go along because they are what is counted when the denominator is 1.
        method->setDecimalCount(linearDecimals(v0, v1, method->getOffset(), method->getNumerator(), method->getDenominator()));
        method->setLinearScale(true);
        return true;
    };

    if (category == QLatin1String("LINEAR")) {
        for (const QDomElement& scale : scaleList) {
            // Compares nodes, not contents: only the very first child node of COMPU-SCALES passes.
            // A second scale therefore ends the method here, before it reaches the document's
            // list, even though the first was read without error.
            if (scale != scales.firstChild()) {
                logMessage(QStringLiteral("ERROR: COMPU-METHOD - LINEAR can only have 1 COMPU-SCALE element at line: ")
                           + line(scale));
                return;
            }
            // The limits are optional: a linear scale holds for every raw value.
            const QString lower = getElementString(ar(), QStringLiteral("LOWER-LIMIT"), scale);
            const QString upper = getElementString(ar(), QStringLiteral("UPPER-LIMIT"), scale);
            if (!readLinear(scale))
                return;
            // An absent limit is stored as 0, so limits of 0 and 0 may also mean that the file
            // gave none.
            method->setLowerLimit(arxmlToDouble(lower));
            method->setUperLimit(arxmlToDouble(upper));
        }
        m_document->addComputMethod(method);
        return;
    }

    if (category == QLatin1String("TEXTTABLE") || category == QLatin1String("SCALE_LINEAR_AND_TEXTTABLE")) {
        // Only the mix looks for rational coefficients. In a plain text table such a scale has no
        // COMPU-CONST and is reported and skipped below.
        const bool mixed = category == QLatin1String("SCALE_LINEAR_AND_TEXTTABLE");
        QVector<KyARXMLCompuMethod::TextRange> ranges;
        // Both start at 0, so the limits of a text table enclose 0: texts for 3..7 give 0 and 7,
        // and texts for -2..5 give -2 and 5.
        double minimum = 0;
        double maximum = 0;
        for (const QDomElement& scale : scaleList) {
            const QString lower = getElementString(ar(), QStringLiteral("LOWER-LIMIT"), scale);
            const QString upper = getElementString(ar(), QStringLiteral("UPPER-LIMIT"), scale);
            if (mixed && !getElement(ar(), QStringLiteral("COMPU-RATIONAL-COEFFS"), scale).isNull()) {
                // The linear scale of the mix: its coefficients scale the
                // values that have no text.
                readLinear(scale);
                // The result of readLinear is not needed: when the coefficients are incomplete it
                // has logged that, and the texts are still used. The limits of this scale do not
                // enter minimum and maximum.
                continue;
            }
            const QDomElement constant = getElement(ar(), QStringLiteral("COMPU-CONST"), scale);
            // A scale without a text costs only itself; the table keeps the others, unlike the
            // linear branch, where one bad scale drops the whole method.
            if (constant.isNull()) {
                logMessage(QStringLiteral("ERROR: COMPU-SCALE element without COMPU-CONST at line: ") + line(scale));
                continue;
            }
            const QString vt = getElementStringAt(ar(), QStringLiteral("VT"), constant, 0);
            if (vt.isEmpty()) {
                logMessage(QStringLiteral("ERROR: COMPU-CONST element without VT@0 (denominator) at line: ") + line(constant));
                continue;
            }
            minimum = qMin(minimum, arxmlToDouble(lower));
            maximum = qMax(maximum, arxmlToDouble(upper));
            // Kept as a range: a scale over all 32-bit values is one entry.
            ranges.append(KyARXMLCompuMethod::TextRange { toInt64(lower), toInt64(upper), vt });
        }
        method->setLowerLimit(minimum);
        method->setUperLimit(maximum);
        // The ranges go in as read, in file order, because lookups let the later of two
        // overlapping ranges win.
        method->setTextRanges(ranges);
        m_document->addComputMethod(method);
        return;
    }

    // The method is not added to the document, so a signal that refers to it will find no
    // computation method there.
    logMessage(QStringLiteral("ERROR: COMPU-METHOD - ") + category + QStringLiteral(" unknown category element at line: ")
               + line(scales));
}

// --- ECUs, signals, PDUs ----------------------------------------------------------

void KyARXMLParser::parseECU_INSTANCE(QDomElement element, KyARXMLPackage* package)
{
    const QString shortName = getElementString(ar(), QStringLiteral("SHORT-NAME"), element);
    if (shortName.isEmpty()) {
        logMessage(QStringLiteral("ERROR: ECU-INSTANCE element without SHORT-NAME at line: ") + line(element));
        return;
    }
    // A plain pointer is enough because the constructor hands a reference to the package, which
    // must therefore not be null here.
    KyARXMLECUInstance* instance = new KyARXMLECUInstance(package); // held by the package
    instance->setShortName(shortName);
    instance->setUuid(uuidOf(element));
    // The instance is reachable only through its package, as the document has no list of ECUs. The
    // network node is what carries its name into the working database, under an id from that same
    // database.
    m_workingDBC->addNetworkNode(
        KyReference<KyDBCNetworkNode>(new KyDBCNetworkNode(m_workingDBC->nextObjectID(), shortName, m_workingDBC.data())));
}

void KyARXMLParser::parseSW_BASE_TYPE(QDomElement element)
{
    // Unlike the other elements, a base type without a name is passed over without a message.
    const QString shortName = getElementString(ar(), QStringLiteral("SHORT-NAME"), element);
    if (shortName.isEmpty() || !m_currentPackage)
        return;
    KyARXMLBaseType type;
    type.encoding = getElementString(ar(), QStringLiteral("BASE-TYPE-ENCODING"), element).trimmed();
    type.size = arxmlToUInt(getElementString(ar(), QStringLiteral("BASE-TYPE-SIZE"), element).trimmed());
    // The key has the same form as a package object's full name: "U8" in package "/Types" is
    // stored under "/Types/U8", the text a reference to it carries. Only the values are kept, with
    // no model object. When a path repeats, the later base type replaces the earlier one, while
    // for indexed objects the first wins.
    m_document->addBaseType(m_currentPackage->path() + QLatin1Char('/') + shortName, type);
}

void KyARXMLParser::parseI_SIGNAL(QDomElement element)
{
    const QString shortName = getElementString(ar(), QStringLiteral("SHORT-NAME"), element);
    const QString length = getElementString(ar(), QStringLiteral("LENGTH"), element);
    if (shortName.isEmpty()) {
        logMessage(QStringLiteral("ERROR: I-SIGNAL element without SHORT-NAME at line: ") + line(element));
        return;
    }
    if (length.isEmpty()) {
        logMessage(QStringLiteral("ERROR: I-SIGNAL element without LENGTH at line: ") + line(element));
        return;
    }
    // The name and length are tested first because the constructor enters the signal in the
    // package at once.
    KyReference<KyARXMLSignal> signal(new KyARXMLSignal(m_currentPackage.data()));
    signal->setShortName(shortName);
    signal->setLength(arxmlToUInt(length));
    // Each level is optional. A null element passes through the next lookup as null, so one test
    // at the end covers all three, and a signal without these properties is kept with empty
    // references.
    const QDomElement props = getElement(ar(), QStringLiteral("NETWORK-REPRESENTATION-PROPS"), element);
    const QDomElement variants = getElement(ar(), QStringLiteral("SW-DATA-DEF-PROPS-VARIANTS"), props);
    const QDomElement conditional = getElement(ar(), QStringLiteral("SW-DATA-DEF-PROPS-CONDITIONAL"), variants);
    if (!conditional.isNull()) {
        signal->setBaseTypeRef(getElementString(ar(), QStringLiteral("BASE-TYPE-REF"), conditional));
        signal->setCompuMethodRef(getElementString(ar(), QStringLiteral("COMPU-METHOD-REF"), conditional));
    }
    // Signals that share a path are all appended. buildIndex later sorts them into first and
    // repeats, so none may be dropped here as a duplicate.
    m_document->addSignal(signal);
}

void KyARXMLParser::parseI_SIGNAL_GROUP(QDomElement element)
{
    const QString shortName = getElementString(ar(), QStringLiteral("SHORT-NAME"), element);
    const QString systemGroup = getElementString(ar(), QStringLiteral("SYSTEM-SIGNAL-GROUP-REF"), element);
    if (shortName.isEmpty()) {
        logMessage(QStringLiteral("ERROR: I-SIGNAL-GROUP element without SHORT-NAME at line: ") + line(element));
        return;
    }
    if (systemGroup.isEmpty()) {
        logMessage(QStringLiteral("ERROR: I-SIGNAL-GROUP element without SYSTEM-SIGNAL-GROUP-REF at line: ") + line(element));
        return;
    }
    // These searches go by tag name, without the namespace. The references are accepted either
    // inside I-SIGNAL-REFS or directly under the group; in the second case the group element
    // itself serves as the container.
    QDomElement refs = element.firstChildElement(QStringLiteral("I-SIGNAL-REFS"));
    if (refs.isNull() && !element.firstChildElement(QStringLiteral("I-SIGNAL-REF")).isNull())
        refs = element;
    if (refs.isNull()) {
        logMessage(QStringLiteral("ERROR: I-SIGNAL-GROUP element without I-SIGNAL-REFS at line: ") + line(element));
        return;
    }
    KyReference<KyARXMLSignalGroup> group(new KyARXMLSignalGroup(m_currentPackage.data()));
    group->setShortName(shortName);
    group->setUuid(uuidOf(element));
    group->setSystemSignalGroupRef(systemGroup);
    // Only the paths are collected. They go into a set, so the order of the references in the file
    // is not kept.
    for (QDomElement ref = refs.firstChildElement(QStringLiteral("I-SIGNAL-REF")); !ref.isNull();
         ref = ref.nextSiblingElement(QStringLiteral("I-SIGNAL-REF"))) {
        const QString text = ref.text();
        if (text.isEmpty())
            logMessage(QStringLiteral("ERROR: empty I-SIGNAL-REF element at line: ") + line(ref));
        group->addSignalRef(text);
    }
    m_document->addSignalGroup(group);
}

void KyARXMLParser::parseI_SIGNAL_I_PDU(QDomElement element)
{
    const QString shortName = getElementString(ar(), QStringLiteral("SHORT-NAME"), element);
    const QString length = getElementString(ar(), QStringLiteral("LENGTH"), element);
    if (shortName.isEmpty()) {
        logMessage(QStringLiteral("ERROR: I-SIGNAL-I-PDU element without SHORT-NAME at line: ") + line(element));
        return;
    }
    if (length.isEmpty()) {
        logMessage(QStringLiteral("ERROR: I-SIGNAL-I-PDU element without LENGTH at line: ") + line(element));
        return;
    }
    KyReference<KyARXMLPdu> pdu(new KyARXMLPdu(m_currentPackage.data()));
    pdu->setShortName(shortName);
    // An absent container gives a PDU without signals. An incomplete mapping is reported and left
    // out, and the PDU is still added to the document.
    const QDomElement mappings = getElement(ar(), QStringLiteral("I-SIGNAL-TO-PDU-MAPPINGS"), element);
    for (const QDomElement& m : childrenNamed(mappings, QStringLiteral("I-SIGNAL-TO-I-PDU-MAPPING")))
        parseI_SIGNAL_TO_PDU_MAPPING(pdu.data(), m);
    m_document->addPdu(pdu);
}

void KyARXMLParser::parseI_SIGNAL_TO_PDU_MAPPING(KyARXMLPdu* pdu, QDomElement element)
{
    const QString shortName = getElementString(ar(), QStringLiteral("SHORT-NAME"), element);
    if (shortName.isEmpty()) {
        logMessage(QStringLiteral("ERROR: I-SIGNAL-TO-I-PDU-MAPPING element without SHORT-NAME at line: ") + line(element));
        return;
    }
    const QString signalRef = getElementString(ar(), QStringLiteral("I-SIGNAL-REF"), element);
    const QString groupRef = getElementString(ar(), QStringLiteral("I-SIGNAL-GROUP-REF"), element);
    // One of the two references is enough: a mapping places either a single signal or a signal
    // group in the PDU.
    if (signalRef.isEmpty() && groupRef.isEmpty()) {
        logMessage(QStringLiteral("ERROR: I-SIGNAL-TO-I-PDU-MAPPING element without I-SIGNAL-REF or I-SIGNAL-GROUP-REF at line: ")
                   + line(element));
        return;
    }
    QString order = getElementString(ar(), QStringLiteral("PACKING-BYTE-ORDER"), element);
    // Without a byte order the signal counts as little-endian, so later steps always find a value.
    if (order.isEmpty())
        order = QStringLiteral("MOST-SIGNIFICANT-BYTE-LAST");
    // Tested before the mapping is created, as its constructor enters it in the PDU and the
    // package, and a return after that would leave a half-filled mapping in both.
    const QString position = getElementString(ar(), QStringLiteral("START-POSITION"), element);
    if (position.isEmpty()) {
        logMessage(QStringLiteral("ERROR: I-SIGNAL-TO-I-PDU-MAPPING element without START-POSITION at line: ") + line(element));
        return;
    }
    KyARXMLPduMapping* mapping = new KyARXMLPduMapping(pdu); // held by the PDU's package and the PDU
    mapping->setShortName(shortName);
    // Either path may be empty; hasSignalRef and hasSignalGroupRef tell which was given. The
    // signal pointer stays null here, because the signal may come later in the file.
    mapping->setSignalRef(signalRef);
    mapping->setSignalGroupRef(groupRef);
    mapping->setPackingByteOrder(order);
    mapping->setTransferProperty(getElementString(ar(), QStringLiteral("TRANSFER-PROPERTY"), element));
    mapping->setPosition(arxmlToUInt(position));
}
