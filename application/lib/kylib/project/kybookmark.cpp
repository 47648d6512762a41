/*
 * Holds the three values of a bookmark and carries them to and from the attributes of an XML
 * element that the caller supplies.
 */
#include "kybookmark.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

KyBookmark::KyBookmark(qint64 positionInUs, const QString& commentText)
    : m_positionInUs(positionInUs)
    , m_text(commentText)
{
}

KyBookmark::~KyBookmark() = default;

const QString KyBookmark::getObjectText()
{
    return QStringLiteral("Bookmark @ ") + QString::number(m_positionInUs);
}

void KyBookmark::load(const QDomElement& element)
{
    // The position is a whole number of microseconds, so "1500000" means 1.5 s.
    m_positionInUs = element.attribute(QStringLiteral("position"), QStringLiteral("0")).toLongLong();
    m_text = element.attribute(QStringLiteral("text"));
    // Only a non-zero number locks: "1" gives true, while "true" does not parse, counts as 0 and
    // gives false.
    m_locked = element.attribute(QStringLiteral("locked"), QStringLiteral("0")).toInt() != 0;
}

void KyBookmark::save(QDomDocument& document, QDomElement& element) const
{
    Q_UNUSED(document)
    element.setAttribute(QStringLiteral("position"), QString::number(m_positionInUs));
    element.setAttribute(QStringLiteral("text"), m_text);
    element.setAttribute(QStringLiteral("locked"), m_locked ? QStringLiteral("1") : QStringLiteral("0"));
}
