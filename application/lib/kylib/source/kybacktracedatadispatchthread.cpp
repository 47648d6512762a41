/*
 * Builds a tree of presenter entries and walks it round by round until nothing wants older data.
 * The constructor puts the roots into m_entries and hangs children below them; run() hands each
 * root to serve(), which recurses downwards and prunes what is done. When an entry ends, those
 * below it move up to m_entries, so the tree flattens as the rounds advance. m_allEntries and
 * m_allDataSources hold a second reference to everything, which lets the rounds drop list items
 * freely.
 */
#include "kybacktracedatadispatchthread.h"

#include "kycomponent.h"
#include "kydatasource.h"
#include "kypresenter.h"
#include "kyproject.h"
#include "kysource.h"

#include <QtCore/QHash>

KyBacktraceDataDispatchThread::PresenterEntry::PresenterEntry(KyPresenter* presenter, KyPresenter* parent)
    : m_presenter(presenter), m_parent(parent)
{
}

KyBacktraceDataDispatchThread::PresenterEntry::~PresenterEntry() = default;

const QString KyBacktraceDataDispatchThread::PresenterEntry::getObjectText()
{
    return QStringLiteral("Presenter Entry (") + (m_presenter ? m_presenter->getObjectText() : QString())
           + QStringLiteral(")");
}

KyBacktraceDataDispatchThread::KyBacktraceDataDispatchThread(KyProject* project) : m_project(project)
{
    if (!project)
        return;

    // Presenter -> its entry (the latest one made for it).
    QHash<KyPresenter*, PresenterEntry*> entryOf;
    // Related presenters wait for a second pass, because the component they refer to may stand
    // later in the list and have no entry yet.
    QList<KyPresenter*> withRelated;
    const auto presenters = project->getPresenterList();
    for (const auto& component : presenters) {
        KyPresenter* p = qobject_cast<KyPresenter*>(component.data());
        if (!p)
            continue;
        if (KyPresenter* q = p->getParentPresenter()) {
            // A parent listed after its child gets its entry here, top-level.
            PresenterEntry* parentEntry = entryOf.value(q);
            if (!parentEntry) {
                // With the list (child, parent), the child makes the parent's entry here; when the
                // loop reaches a parent that has none above it, the contains() test below keeps it
                // from being entered twice.
                parentEntry = newEntry(q, q->getParentPresenter());
                entryOf.insert(q, parentEntry);
                m_entries.append(KyReference<PresenterEntry>(parentEntry));
            }
            PresenterEntry* e = newEntry(p, q);
            entryOf.insert(p, e);
            parentEntry->m_children.append(KyReference<PresenterEntry>(e));
        } else if (!entryOf.contains(p)) {
            PresenterEntry* e = newEntry(p, nullptr);
            entryOf.insert(p, e);
            m_entries.append(KyReference<PresenterEntry>(e));
        }
        if (!p->getRelatedComponentList().isEmpty())
            withRelated.append(p);
    }
    // A presenter related to another is also served in that one's rounds,
    // with it as parent.
    for (KyPresenter* r : qAsConst(withRelated)) {
        const QList<KyReference<KyComponent>> related = r->getRelatedComponentList();
        for (const KyReference<KyComponent>& c : related) {
            KyPresenter* cp = qobject_cast<KyPresenter*>(c.data());
            if (!cp)
                continue;
            PresenterEntry* ce = entryOf.value(cp);
            if (!ce)
                continue;
            // An additional entry: the one r got in the first pass stays, so r can be asked more
            // than once per round.
            ce->m_children.append(KyReference<PresenterEntry>(newEntry(r, cp)));
        }
    }

    const auto sources = project->getDataSourceList();
    for (const auto& s : sources) {
        if (KyDataSource* ds = qobject_cast<KyDataSource*>(s.data()))
            m_dataSources.append(KyReference<KyDataSource>(ds));
    }
    m_allDataSources = m_dataSources;
}

KyBacktraceDataDispatchThread::~KyBacktraceDataDispatchThread()
{
    // The thread has ended (stopAndDelete waited). Children first, so that
    // every entry goes with its last reference below.
    for (const KyReference<PresenterEntry>& e : qAsConst(m_allEntries))
        e->m_children.clear();
    m_entries.clear();
    m_allEntries.clear();
    m_dataSources.clear();
    m_allDataSources.clear();
}

KyBacktraceDataDispatchThread::PresenterEntry* KyBacktraceDataDispatchThread::newEntry(KyPresenter* presenter,
                                                                                       KyPresenter* parent)
{
    // The reference kept in m_allEntries keeps the returned raw pointer valid until the
    // destructor, whatever the other lists drop.
    KyReference<PresenterEntry> e(new PresenterEntry(presenter, parent));
    m_allEntries.append(e);
    return e.data();
}

void KyBacktraceDataDispatchThread::stopAndDelete()
{
    // The flag must fall before wait(), or the wait would last until all rounds are done.
    m_run.store(false);
    wait();
    delete this;
}

// The presenter is asked first, then its children with the same round. An entry whose presenter
// answers neither continue nor finished stays as long as one child wants more.
bool KyBacktraceDataDispatchThread::serve(PresenterEntry* entry, int round)
{
    const KyPresenter::BacktraceResult b = entry->m_presenter->dispatchBacktrace(round, entry->m_parent.data());
    bool result = (b == KyPresenter::BacktraceContinue);
    // Iterates over a copy, since finished children are removed from the member list inside the
    // loop.
    const QList<KyReference<PresenterEntry>> children = entry->m_children;
    for (const KyReference<PresenterEntry>& child : children) {
        if (!m_run.load())
            break;
        // Called before the results are combined, so a child is asked even when its parent already
        // continues.
        const bool c = serve(child.data(), round);
        if (!c) {
            entry->m_children.removeOne(child);
            m_entries.append(child->m_children);
            child->m_children.clear();
        }
        result = result || c;
    }
    // A finished entry is done whatever its children said; the caller moves
    // its remaining children to the top level.
    if (b == KyPresenter::BacktraceFinished)
        return false;
    return result;
}

void KyBacktraceDataDispatchThread::run()
{
    int round = 0;
    do {
        const QList<KyReference<PresenterEntry>> entries = m_entries;
        for (const KyReference<PresenterEntry>& e : entries) {
            if (!m_run.load())
                break;
            if (!serve(e.data(), round)) {
                m_entries.removeOne(e);
                // Example: A finishes in round 0 while its child B continues. B was already asked
                // for 0 inside serve(), moves up here and is next asked for 1, still with A as its
                // parent. The loop walks a copy, so B is not asked twice in round 0.
                m_entries.append(e->m_children);
                e->m_children.clear();
            }
        }
        const QList<KyReference<KyDataSource>> sources = m_dataSources;
        for (const KyReference<KyDataSource>& s : sources) {
            if (!m_run.load())
                break;
            if (!s->dispatchBacktrace(round))
                m_dataSources.removeOne(s);
        }
        ++round;
    } while (m_run.load() && (!m_entries.isEmpty() || !m_dataSources.isEmpty()));
    emit finish();
}
