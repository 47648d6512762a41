/*
 * Keeps a fixed set of ten markers, found by id, and moves their texts and bookmark switches to
 * and from XML. The constructor creates all ten, and later calls change them but neither add nor
 * remove any. That is why loading and cloning can both go through setMarkerText(), which ignores
 * an unknown id.
 */
#include "kymarkerlist.h"

#include "kymarkerdescriptor.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>
#include <QtXml/QDomNodeList>

#include <algorithm>

static constexpr int MarkerCount = 10;

static QString markerId(int index)
{
    return QStringLiteral("marker") + QString::number(index);
}

KyMarkerList::KyMarkerList()
{
    for (int i = 0; i < MarkerCount; ++i) {
        const QString id = markerId(i);
        m_markers.insert(id, KyReference<KyMarkerDescriptor>(new KyMarkerDescriptor(id, QString(), false)));
    }
}

KyMarkerList::~KyMarkerList() = default;

const QString KyMarkerList::getObjectText()
{
    return QStringLiteral("Marker list");
}

KyReference<KyMarkerDescriptor> KyMarkerList::getMarker(const QString& id)
{
    // An unknown id gives a null reference, so callers have to test the result.
    return m_markers.value(id);
}

QString KyMarkerList::getMarkerText(const QString& id) const
{
    const KyReference<KyMarkerDescriptor> marker = m_markers.value(id);
    return marker ? marker->getObjectText() : QString();
}

bool KyMarkerList::getMarkerDoBookmark(const QString& id)
{
    const KyReference<KyMarkerDescriptor> marker = m_markers.value(id);
    return marker && marker->getDoBookmark();
}

void KyMarkerList::setMarkerText(const QString& id, const QString& text, bool doBookmark)
{
    const KyReference<KyMarkerDescriptor> marker = m_markers.value(id);
    if (!marker)
        return;
    marker->setText(text);
    marker->setDoBookmark(doBookmark);
}

void KyMarkerList::resetOccurenceCount()
{
    for (const KyReference<KyMarkerDescriptor>& marker : qAsConst(m_markers))
        marker->resetOccurenceCount();
}

void KyMarkerList::save(QDomDocument& document, QDomElement& parent)
{
    // In id order, so that an unchanged list writes the same file each time.
    QStringList ids = m_markers.keys();
    // Sorted as text, which equals number order while the ids end in one digit; "marker10" would
    // come before "marker2".
    std::sort(ids.begin(), ids.end());
    for (const QString& id : qAsConst(ids)) {
        const KyReference<KyMarkerDescriptor>& marker = m_markers[id];
        QDomElement element = document.createElement(QStringLiteral("Marker"));
        element.setAttribute(QStringLiteral("id"), id);
        element.setAttribute(QStringLiteral("text"), marker->getObjectText());
        element.setAttribute(QStringLiteral("do_bookmark"), marker->getDoBookmark() ? QStringLiteral("1")
                                                                                   : QStringLiteral("0"));
        parent.appendChild(element);
    }
}

void KyMarkerList::load(QDomElement& element)
{
    // Finds "Marker" elements at any depth below the element. Markers that are not listed keep
    // their present values, and if an id occurs twice the later element wins.
    const QDomNodeList nodes = element.elementsByTagName(QStringLiteral("Marker"));
    for (int i = 0; i < nodes.count(); ++i) {
        const QDomElement marker = nodes.at(i).toElement();
        const QString id = marker.attribute(QStringLiteral("id"));
        // Foreign ids are skipped, so a project file cannot enlarge the set.
        if (!m_markers.contains(id))
            continue;
        setMarkerText(id, marker.attribute(QStringLiteral("text")),
                      marker.attribute(QStringLiteral("do_bookmark"), QStringLiteral("0")).toInt() != 0);
    }
}

KyReference<KyMarkerList> KyMarkerList::clone()
{
    // The new list already has all ten ids, so each call below finds its marker. Occurrence counts
    // are not copied and start at 0.
    KyReference<KyMarkerList> copy(new KyMarkerList);
    for (auto it = m_markers.cbegin(); it != m_markers.cend(); ++it)
        copy->setMarkerText(it.key(), it.value()->getObjectText(), it.value()->getDoBookmark());
    return copy;
}
