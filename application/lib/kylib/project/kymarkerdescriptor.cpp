/*
 * Builds a marker from its id, text and bookmark switch; clone() passes on just these three, so
 * the count starts afresh.
 */
#include "kymarkerdescriptor.h"

KyMarkerDescriptor::KyMarkerDescriptor(QString id, QString text, bool doBookmark)
    : m_id(std::move(id)), m_text(std::move(text)), m_doBookmark(doBookmark)
{
}

KyMarkerDescriptor::~KyMarkerDescriptor() = default;

KyReference<KyMarkerDescriptor> KyMarkerDescriptor::clone()
{
    return KyReference<KyMarkerDescriptor>(new KyMarkerDescriptor(m_id, m_text, m_doBookmark));
}
