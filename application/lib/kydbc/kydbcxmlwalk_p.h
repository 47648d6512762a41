#ifndef KYDBCXMLWALK_P_H
#define KYDBCXMLWALK_P_H

// Namespace-aware searches below an element, in document order, stopping as
// early as they can. Internal to the database readers.

#include <QtCore/QString>
#include <QtCore/QVector>
#include <QtXml/QDomElement>
#include <QtXml/QDomNode>

namespace KyDBCXmlWalk {

inline bool matches(const QDomNode& node, const QString& ns, const QString& tag)
{
    return node.isElement() && node.localName() == tag && node.namespaceURI() == ns;
}

// The next node after node in document order, not leaving root's subtree;
// descend: whether node's own children are visited.
inline QDomNode next(QDomNode node, const QDomNode& root, bool descend)
{
    if (descend) {
        const QDomNode child = node.firstChild();
        if (!child.isNull())
            return child;
    }
    while (!node.isNull() && node != root) {
        const QDomNode sibling = node.nextSibling();
        if (!sibling.isNull())
            return sibling;
        node = node.parentNode();
    }
    return QDomNode();
}

// The first descendant of root (not root itself) with that name.
inline QDomElement firstDescendant(const QDomNode& root, const QString& ns, const QString& tag)
{
    if (root.isNull())
        return QDomElement();
    for (QDomNode n = next(root, root, true); !n.isNull(); n = next(n, root, true)) {
        if (matches(n, ns, tag))
            return n.toElement();
    }
    return QDomElement();
}

// Every descendant of root with that name. Matches are not searched inside
// one another (a FIBEX element of a kind never holds another of its kind).
inline QVector<QDomElement> descendants(const QDomNode& root, const QString& ns, const QString& tag)
{
    QVector<QDomElement> out;
    if (root.isNull())
        return out;
    QDomNode n = next(root, root, true);
    while (!n.isNull()) {
        const bool hit = matches(n, ns, tag);
        if (hit)
            out.append(n.toElement());
        n = next(n, root, !hit);
    }
    return out;
}

// The text of an element: the data of its first child node when that is
// text, else empty.
inline QString firstText(const QDomNode& element)
{
    const QDomNode child = element.firstChild();
    return child.isText() ? child.toText().data() : QString();
}

} // namespace KyDBCXmlWalk

#endif // KYDBCXMLWALK_P_H
