/*
 * Holds the parsed AUTOSAR model and answers its lookups by path. Each package object builds its
 * full name from its package's path when it is named, and the document finds objects by comparing
 * that name with a reference's text. Objects are first appended to the document's lists;
 * buildIndex then maps each path to its first object and, for signals and computation methods,
 * keeps the further ones aside for lookups by occurrence. The lists own the objects and the
 * indexes hold plain pointers into them, so naming comes before indexing.
 */
#include "kyarxmldocument.h"

#include <limits>

// --- KyARXMLObject ---------------------------------------------------------

KyARXMLObject::KyARXMLObject(KyARXMLObject* parent) : m_parent(parent)
{
}

KyARXMLObject::~KyARXMLObject() = default;

// The order matters: the hook rebuilds a package object's full name before the signal goes out, so
// a receiver that asks for the full name gets the new one. Setting the same name again does
// nothing.
void KyARXMLObject::setShortName(const QString& name)
{
    if (name == m_shortName)
        return;
    m_shortName = name;
    onShortNameChanged();
    emit shortNameChanged(name);
}

// --- KyARXMLDocument -------------------------------------------------------

KyARXMLDocument::KyARXMLDocument(KyARXMLComponent* component) : KyARXMLObject(nullptr), m_component(component)
{
}

KyARXMLDocument::~KyARXMLDocument() = default;

void KyARXMLDocument::addPackage(KyReference<KyARXMLPackage> package)
{
    m_packages.append(package);
}

void KyARXMLDocument::addFrame(KyReference<KyARXMLFrame> frame)
{
    m_frames.append(frame);
}

void KyARXMLDocument::addCluster(KyReference<KyARXMLCluster> cluster)
{
    m_clusters.append(cluster);
}

void KyARXMLDocument::addPdu(KyReference<KyARXMLPdu> pdu)
{
    m_pdus.append(pdu);
}

void KyARXMLDocument::addSignal(KyReference<KyARXMLSignal> signal)
{
    // Append order is document order; buildIndex relies on it to decide which signal of a repeated
    // path is the first and which are its repeats.
    m_signals.append(signal);
}

void KyARXMLDocument::addSignalGroup(KyReference<KyARXMLSignalGroup> group)
{
    m_signalGroups.append(group);
}

void KyARXMLDocument::addComputMethod(KyReference<KyARXMLCompuMethod> method)
{
    m_compuMethods.append(method);
}

// On a miss the result is false and type stays untouched, so the caller must test the result
// before using it.
bool KyARXMLDocument::findBaseType(const QString& path, KyARXMLBaseType& type) const
{
    const auto it = m_baseTypes.constFind(path);
    if (it == m_baseTypes.constEnd())
        return false;
    type = it.value();
    return true;
}

template <class T>
KyReference<T> KyARXMLDocument::find(const QList<KyReference<T>>& list, const QHash<QString, T*>& index,
                                     const QString& path) const
{
    // An index hit costs one hash lookup. A miss still walks the whole list and compares full
    // names, so looking up a path that does not exist is the slow case.
    if (m_indexed) {
        if (T* hit = index.value(path, nullptr))
            return KyReference<T>(hit);
    }
    // Objects added after the index was built (or no index yet).
    for (const KyReference<T>& object : list) {
        if (object->getFullName() == path)
            return object;
    }
    return KyReference<T>();
}

namespace {
template <class T>
void indexList(const QList<KyReference<T>>& list, QHash<QString, T*>& index,
               QHash<QString, QVector<T*>>* repeats = nullptr)
{
    // Clearing first lets the index be built again after more objects were added. The stored
    // pointers are not counted; they stay valid because the list holds a reference to each object.
    index.clear();
    index.reserve(list.size());
    if (repeats)
        repeats->clear();
    for (const KyReference<T>& object : list) {
        // The first object of a path takes the index entry. With three signals of one path, the
        // index holds the first and repeats holds the second and third, in that order.
        if (!index.contains(object->getFullName()))
            index.insert(object->getFullName(), object.data());
        else if (repeats)
            (*repeats)[object->getFullName()].append(object.data());
    }
}

template <class T>
KyReference<T> pick(const KyReference<T>& first, const QHash<QString, QVector<T*>>& repeats, const QString& path,
                    int occurrence)
{
    // Occurrence 0 is the first object and occurrence n is entry n - 1 of the repeats. With three
    // objects of one path, occurrence 2 gives the third and occurrence 3 falls back to the first.
    // Before buildIndex the repeats are empty, so each occurrence gives the first.
    if (occurrence <= 0 || !first)
        return first;
    const QVector<T*> more = repeats.value(path);
    return occurrence - 1 < more.size() ? KyReference<T>(more.at(occurrence - 1)) : first;
}
} // namespace

// Keys are the full names at this moment. An object renamed afterwards stays under its old path
// until the index is built again.
void KyARXMLDocument::buildIndex()
{
    indexList(m_frames, m_frameIndex);
    indexList(m_pdus, m_pduIndex);
    indexList(m_signals, m_signalIndex, &m_signalRepeats);
    indexList(m_signalGroups, m_signalGroupIndex);
    indexList(m_compuMethods, m_compuMethodIndex, &m_compuMethodRepeats);
    m_indexed = true;
}

KyReference<KyARXMLFrame> KyARXMLDocument::findFrame(const QString& path) const
{
    return find(m_frames, m_frameIndex, path);
}

KyReference<KyARXMLPdu> KyARXMLDocument::findPDU(const QString& path) const
{
    return find(m_pdus, m_pduIndex, path);
}

KyReference<KyARXMLSignal> KyARXMLDocument::findSignal(const QString& path) const
{
    return find(m_signals, m_signalIndex, path);
}

KyReference<KyARXMLSignalGroup> KyARXMLDocument::findSignalGroup(const QString& path) const
{
    return find(m_signalGroups, m_signalGroupIndex, path);
}

KyReference<KyARXMLCompuMethod> KyARXMLDocument::findCompuMethod(const QString& path) const
{
    return find(m_compuMethods, m_compuMethodIndex, path);
}

KyReference<KyARXMLSignal> KyARXMLDocument::findSignal(const QString& path, int occurrence) const
{
    return pick(findSignal(path), m_signalRepeats, path, occurrence);
}

KyReference<KyARXMLCompuMethod> KyARXMLDocument::findCompuMethod(const QString& path, int occurrence) const
{
    return pick(findCompuMethod(path), m_compuMethodRepeats, path, occurrence);
}

// --- KyARXMLPackage --------------------------------------------------------

KyARXMLPackage::KyARXMLPackage(KyARXMLDocument* document, KyARXMLPackage* parentPackage)
    : KyARXMLObject(document), m_parentPackage(parentPackage)
{
}

KyARXMLPackage::~KyARXMLPackage() = default;

// Climbs through the enclosing packages, as the parent object of a package is the document. A
// package "B" inside a top package "A" gives "/A/B". It is computed on each call, so it follows a
// later rename, unlike the stored full names of the elements.
QString KyARXMLPackage::path() const
{
    const QString own = QLatin1Char('/') + getShortName();
    return m_parentPackage ? m_parentPackage->path() + own : own;
}

// --- KyARXMLPackageObject --------------------------------------------------

KyARXMLPackageObject::KyARXMLPackageObject(KyARXMLPackage* package) : KyARXMLObject(package)
{
    // The short name is still empty here, so the full name ends in "/" until setShortName is
    // called.
    updateFullName();
    // The package's element list keeps the reference this object starts with.
    if (package)
        package->addElement(KyReference<KyARXMLObject>(this));
}

KyARXMLPackageObject::~KyARXMLPackageObject() = default;

KyARXMLPackage* KyARXMLPackageObject::package() const
{
    return qobject_cast<KyARXMLPackage*>(parentObject());
}

// Takes the package's path as it is now. The package must have its own name before its elements
// are named, since renaming it later does not reach them.
void KyARXMLPackageObject::updateFullName()
{
    KyARXMLPackage* p = package();
    m_fullName = (p ? p->path() : QString()) + QLatin1Char('/') + getShortName();
}

// --- Cluster, triggering, mappings ------------------------------------------

KyARXMLCluster::KyARXMLCluster(KyARXMLPackage* package) : KyARXMLObject(package)
{
}

KyARXMLCluster::~KyARXMLCluster() = default;

// A cluster is not a package object: it has no full name and does not enter itself in the
// package's elements, so whoever creates it must keep the reference.
KyARXMLPackage* KyARXMLCluster::package() const
{
    return qobject_cast<KyARXMLPackage*>(parentObject());
}

KyARXMLFrameTriggering::KyARXMLFrameTriggering(KyARXMLPackage* package) : KyARXMLObject(package)
{
}

KyARXMLFrameTriggering::~KyARXMLFrameTriggering() = default;

KyARXMLPackage* KyARXMLFrameTriggering::package() const
{
    return qobject_cast<KyARXMLPackage*>(parentObject());
}

KyARXMLPduFrameMapping::KyARXMLPduFrameMapping(KyARXMLObject* parent) : KyARXMLObject(parent)
{
}

KyARXMLPduFrameMapping::~KyARXMLPduFrameMapping() = default;

KyARXMLFrame::KyARXMLFrame(KyARXMLPackage* package) : KyARXMLPackageObject(package)
{
}

KyARXMLFrame::~KyARXMLFrame() = default;

KyARXMLPdu::KyARXMLPdu(KyARXMLPackage* package) : KyARXMLPackageObject(package)
{
}

KyARXMLPdu::~KyARXMLPdu() = default;

void KyARXMLPdu::addMapping(KyReference<KyARXMLPduMapping> mapping)
{
    m_mappings.append(mapping);
}

KyARXMLPduMapping::KyARXMLPduMapping(KyARXMLPdu* pdu) : KyARXMLPackageObject(pdu ? pdu->package() : nullptr)
{
    // The mapping enters itself in the PDU as well as in the package, so a caller need not hold it
    // and must not add it a second time.
    if (pdu)
        pdu->addMapping(KyReference<KyARXMLPduMapping>(this));
}

KyARXMLPduMapping::~KyARXMLPduMapping() = default;

KyARXMLSignal::KyARXMLSignal(KyARXMLPackage* package) : KyARXMLPackageObject(package)
{
}

KyARXMLSignal::~KyARXMLSignal() = default;

KyReference<KyARXMLCompuMethod> KyARXMLSignal::getCompuMethod() const
{
    return m_compuMethod;
}

void KyARXMLSignal::setCompuMethod(KyReference<KyARXMLCompuMethod> method)
{
    m_compuMethod = method;
}

KyARXMLSignalGroup::KyARXMLSignalGroup(KyARXMLPackage* package) : KyARXMLPackageObject(package)
{
}

KyARXMLSignalGroup::~KyARXMLSignalGroup() = default;

KyARXMLECUInstance::KyARXMLECUInstance(KyARXMLPackage* package) : KyARXMLPackageObject(package)
{
}

KyARXMLECUInstance::~KyARXMLECUInstance() = default;

// --- KyARXMLCompuMethod ----------------------------------------------------

KyARXMLCompuMethod::KyARXMLCompuMethod(KyARXMLPackage* package) : KyARXMLPackageObject(package)
{
}

KyARXMLCompuMethod::~KyARXMLCompuMethod() = default;

// Numerator 1 over denominator 10 gives 0.1. A method that never got rational coefficients keeps 0
// over 1 and gives 0, so hasLinearScale should be asked before the factor is applied.
double KyARXMLCompuMethod::getFactor() const
{
    return m_denominator == 0.0 ? 1.0 : m_numerator / m_denominator;
}

QHash<int, QString> KyARXMLCompuMethod::getValueMap() const
{
    QHash<int, QString> map;
    // Going forward lets insert overwrite, so a later range wins a shared value, as in textOf. The
    // width test keeps 0..4095, which is 4096 values, and skips 0..4096.
    for (const TextRange& range : m_ranges) {
        // The width in unsigned arithmetic: the limits may be any two 64-bit
        // values, whose difference overflows a qint64.
        if (range.upper < range.lower || quint64(range.upper) - quint64(range.lower) >= quint64(MaxExpandedRange))
            continue;
        // Only the values a table key can hold; the bounds are in range, so
        // the counter never passes the end of qint64.
        const qint64 first = qMax<qint64>(range.lower, std::numeric_limits<int>::min());
        // A range 2147483646..2147483650 is cut to its first two values. A range wholly outside
        // int leaves first above last, and the loop does not run.
        const qint64 last = qMin<qint64>(range.upper, std::numeric_limits<int>::max());
        for (qint64 k = first; k <= last; ++k)
            map.insert(int(k), range.text);
    }
    return map;
}

void KyARXMLCompuMethod::setValueMap(const QHash<int, QString>& map)
{
    m_ranges.clear();
    for (auto it = map.begin(); it != map.end(); ++it)
        m_ranges.append(TextRange { it.key(), it.key(), it.value() });
}

QString KyARXMLCompuMethod::textOf(qint64 raw) const
{
    // Searched from the end so that the later of two overlapping ranges wins. It works on the
    // ranges themselves and so also answers for the wide ones that getValueMap leaves out.
    for (int i = m_ranges.size() - 1; i >= 0; --i) {
        if (raw >= m_ranges.at(i).lower && raw <= m_ranges.at(i).upper)
            return m_ranges.at(i).text;
    }
    return QString();
}
