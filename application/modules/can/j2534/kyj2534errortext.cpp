#include "kyj2534errortext.h"

#include <QtCore/QHash>

#include <atomic>

namespace {
thread_local QHash<quint64, QString> t_texts;
std::atomic<quint64> s_nextKey{1};
} // namespace

KyJ2534ErrorText::KyJ2534ErrorText() : m_key(s_nextKey.fetch_add(1)) {}

// Entries stay behind (a few per object and thread): a driver destroyed at
// the exit of the process outlives the main thread's table.
KyJ2534ErrorText::~KyJ2534ErrorText() = default;

void KyJ2534ErrorText::set(const QString& text)
{
    t_texts.insert(m_key, text);
}

QString KyJ2534ErrorText::get() const
{
    return t_texts.value(m_key);
}
