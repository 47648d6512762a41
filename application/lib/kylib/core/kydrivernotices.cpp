// KyDriverNotices: the texts posted so far and their announcement; post from
// any thread, under one mutex.
#include "kydrivernotices.h"

#include <QtCore/QDebug>
#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>

namespace {

struct Store
{
    QMutex mutex;
    QStringList texts;
};

Q_GLOBAL_STATIC(Store, s_store)

} // namespace

KyDriverNotices* KyDriverNotices::instance()
{
    // Never destroyed: drivers unloaded at process exit may still post.
    static KyDriverNotices* const notices = new KyDriverNotices;
    return notices;
}

bool KyDriverNotices::post(const QString& text)
{
    Store* store = s_store();
    if (!store || text.isEmpty())
        return false;
    KyDriverNotices* notices = instance();
    QMutexLocker lock(&store->mutex);
    if (store->texts.contains(text))
        return false;
    store->texts << text;
    qWarning().noquote() << text;
    // Queued to every console: posted under the lock, so that attach sees a
    // text either in its snapshot or as a signal, never both.
    emit notices->posted(text);
    return true;
}

QStringList KyDriverNotices::texts() const
{
    Store* store = s_store();
    if (!store)
        return QStringList();
    QMutexLocker lock(&store->mutex);
    return store->texts;
}

void KyDriverNotices::attach(QObject* receiver, const std::function<void(const QString&)>& show)
{
    Store* store = s_store();
    if (!store || !receiver)
        return;
    QStringList earlier;
    {
        QMutexLocker lock(&store->mutex);
        earlier = store->texts;
        connect(this, &KyDriverNotices::posted, receiver, show, Qt::QueuedConnection);
    }
    for (const QString& text : qAsConst(earlier))
        show(text);
}
