/*
 * Runs two recording presenters on shared helpers, one for a single source and one for a list.
 * Records travel from a source into a listener queue, and a queued signal then runs the draining
 * slot, which keeps just time stamps. Backtrace rounds take another path: dispatchBacktrace notes
 * the parent for the current thread, handleBacktraceData passes the round to the shared recorder,
 * and the recorder picks the answer. The round list is guarded by a mutex because rounds may come
 * from different threads; the drained stamps have no lock and rely on the slot's thread.
 */
#include "kytestpresenter.h"

#include "kydata.h"
#include "kyqueue.h"
#include "kysource.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMutexLocker>
#include <QtCore/QThread>
#include <QtGui/QIcon>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QWidget>

namespace {

QWidget* makePropertyWidget()
{
    auto* edit = new QLineEdit;
    edit->setObjectName(QStringLiteral("testProperty"));
    return edit;
}

// A null widget or one that is not a QLineEdit leaves the nickname untouched, which covers
// descriptors whose withPropertyWidget is false. An empty text is still set.
void parsePropertyWidget(KyPresenter* presenter, QWidget* widget)
{
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        presenter->setNickName(edit->text());
}

// Parent argument of the dispatchBacktrace call in progress (dispatch thread).
thread_local KyPresenter* t_dispatchParent = nullptr;

} // namespace

// --- recorder -----------------------------------------------------------------

QList<KyTestBacktraceCall> KyTestPresenterRecorder::backtraceCalls() const
{
    // The copy is made before the lock is released, so callers can walk it while further rounds
    // are being appended.
    QMutexLocker lock(&m_backtraceMutex);
    return m_backtraceCalls;
}

// Logs a dispatch that has no datum, so time keeps its default of -1. The parent comes in as an
// argument here, not from t_dispatchParent.
void KyTestPresenterRecorder::recordDispatch(KySource* source, int depth, KyPresenter* parent)
{
    KyTestBacktraceCall call;
    call.depth = depth;
    call.source = source;
    call.parent = parent;
    // Needs a living application object, since its thread is what counts as the GUI thread.
    call.inGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    QMutexLocker lock(&m_backtraceMutex);
    m_backtraceCalls.append(call);
}

KyPresenter::BacktraceResult KyTestPresenterRecorder::recordBacktrace(KyPresenter* self, KySource* source, int depth,
                                                                      KyData* data)
{
    KyTestBacktraceCall call;
    call.depth = depth;
    call.source = source;
    call.time = data ? data->getTimeStampInUs() : -1;
    call.parent = t_dispatchParent;
    call.inGuiThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    KyPresenter::BacktraceResult answer;
    {
        QMutexLocker lock(&m_backtraceMutex);
        m_backtraceCalls.append(call);
        // With backtraceRounds = 3, depths 0 and 1 continue and depth 2 gets backtraceFinalAnswer.
        // The default of 1 gives the final answer at depth 0 already.
        answer = depth < backtraceRounds - 1 ? KyPresenter::BacktraceContinue : backtraceFinalAnswer;
    }
    // Views hand the datum to the GUI thread; so does this one.
    const qint64 time = call.time;
    // The lambda carries the number and not the datum, so data need not outlive this call. The
    // recorder is no QObject, so self serves as context: the append runs in its thread, and is
    // dropped if self is destroyed first. That is why backtraceDelivered needs no lock.
    QMetaObject::invokeMethod(self, [this, time]() { backtraceDelivered.append(time); }, Qt::QueuedConnection);
    return answer;
}

// --- single-source descriptor ------------------------------------------------

KyTestPresenterDescriptor::KyTestPresenterDescriptor(const QString& name, const QString& description,
                                                     bool allowWithoutSource)
    : KySingleSourcePresenterDescriptor(name, description)
{
    setAllowCreatePresenterWithoutSource(allowWithoutSource);
}

QIcon KyTestPresenterDescriptor::getIcon()
{
    return QIcon();
}

KyPresenter* KyTestPresenterDescriptor::createPresenter(KyProject* project, KySource* source)
{
    // Passing the flag on makes the new presenter's getDescriptor() return the shared descriptor
    // of the same kind.
    return new KyTestPresenter(project, source, getAllowCreatePresenterWithoutSource());
}

QWidget* KyTestPresenterDescriptor::createPresenterPropertyWidget(KyProject*)
{
    return withPropertyWidget ? makePropertyWidget() : nullptr;
}

void KyTestPresenterDescriptor::parsePresenterPropertyWidget(KyPresenter* presenter, QWidget* widget)
{
    parsePropertyWidget(presenter, widget);
}

bool KyTestPresenterDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    // An empty std::function means every source is accepted; calling it without this check would
    // throw.
    return !compatible || compatible(source);
}

// --- single-source presenter ---------------------------------------------------

KyTestPresenter::KyTestPresenter(KyProject* project, KySource* source, bool allowWithoutSource)
    : KySingleSourcePresenter(project, KyReference<KySource>(source), Qt::white),
      m_allowWithoutSource(allowWithoutSource)
{
    // Without a source nothing is set up, so `calls` starts empty. Inside a constructor the
    // virtual call resolves to this class's setup().
    if (source)
        setup();
}

KyTestPresenter::~KyTestPresenter()
{
    // Has to happen here, because base destructors can no longer reach this override. It also adds
    // a last "reset" to `calls`.
    reset();
    delete lastWidget.data();
}

KyTestPresenterDescriptor* KyTestPresenter::descriptor(bool allowWithoutSource)
{
    // Both descriptors are made on the first call, whichever is asked for, and live until the
    // process ends. A predicate or flag set on one therefore stays in force for later tests in the
    // same program.
    static KyTestPresenterDescriptor* required =
        new KyTestPresenterDescriptor(QStringLiteral("test-presenter"), QStringLiteral("Test presenter"), false);
    static KyTestPresenterDescriptor* optional = new KyTestPresenterDescriptor(
        QStringLiteral("test-presenter-nosource"), QStringLiteral("Test presenter without source"), true);
    return allowWithoutSource ? optional : required;
}

KyPresenterDescriptor* KyTestPresenter::getDescriptor()
{
    return descriptor(m_allowWithoutSource);
}

QIcon KyTestPresenter::getIcon()
{
    return QIcon();
}

QObject* KyTestPresenter::createPresenterWidget()
{
    ++widgetsCreated;
    auto* widget = new QWidget;
    widget->setObjectName(QStringLiteral("testPresenterWidget"));
    lastWidget = widget;
    return widget;
}

void KyTestPresenter::disposePresenterWidget()
{
    ++widgetsDisposed;
    // The QPointer turns null once the widget is gone, so a second dispose or the destructor
    // deletes null, which does nothing. The counter still goes up on each call.
    delete lastWidget.data();
}

void KyTestPresenter::setup()
{
    calls << QStringLiteral("setup");
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    // Remembers where the queue came from, so reset() returns it to that source even if
    // getSource() gives another one by then.
    m_queueSource = source;
    m_queue = KyReference<KyQueue>(source->acquireDataQeue());
    connect(m_queue.data(), &KyQueue::dataAvailable, this, &KyTestPresenter::onDataAvailable, Qt::QueuedConnection);
}

void KyTestPresenter::reset()
{
    calls << QStringLiteral("reset");
    // A repeated reset() finds no queue and just records the call.
    if (m_queue) {
        disconnect(m_queue.data(), nullptr, this, nullptr);
        if (m_queueSource)
            m_queueSource->releaseDataQueue(m_queue);
    }
    m_queue.reset();
    m_queueSource.reset();
}

void KyTestPresenter::onDataAvailable()
{
    KyQueue* queue = qobject_cast<KyQueue*>(sender());
    // A call queued before reset() can still arrive afterwards; sender() is then null or not the
    // current queue, and the call is ignored.
    if (!queue || queue != m_queue.data())
        return;
    // Drains until get() returns null, so one call may take several records and a later queued
    // call may find none. The cast relies on the queue holding KyData objects.
    while (KyRefCountingObjBase* object = queue->get(0))
        m_frameTimes.append(KyReference<KyData>::adopt(static_cast<KyData*>(object))->getTimeStampInUs());
}

KyPresenter::BacktraceResult KyTestPresenter::dispatchBacktrace(int depth, KyPresenter* parent)
{
    // handleBacktraceData has no parent argument, so the parent travels to recordBacktrace through
    // this thread-local. It is cleared before returning; otherwise a later round on this thread
    // outside a dispatch would record a stale parent.
    t_dispatchParent = parent;
    if (!getSource()) {
        recordDispatch(nullptr, depth, parent);
        t_dispatchParent = nullptr;
        return BacktraceFinished;
    }
    const BacktraceResult answer = KySingleSourcePresenter::dispatchBacktrace(depth, parent);
    t_dispatchParent = nullptr;
    return answer;
}

KyPresenter::BacktraceResult KyTestPresenter::handleBacktraceData(KySource* source, int depth, KyData* data)
{
    return recordBacktrace(this, source, depth, data);
}

// --- multi-source descriptor -------------------------------------------------

KyTestMultiPresenterDescriptor::KyTestMultiPresenterDescriptor()
    : KyMultiSourcePresenterDescriptor(QStringLiteral("test-multi-presenter"), QStringLiteral("Test multi presenter"))
{
}

QIcon KyTestMultiPresenterDescriptor::getIcon()
{
    return QIcon();
}

KyPresenter* KyTestMultiPresenterDescriptor::createPresenter(KyProject* project,
                                                             const QList<KyReference<KySource>>& sources)
{
    return new KyTestMultiPresenter(project, sources);
}

QWidget* KyTestMultiPresenterDescriptor::createPresenterPropertyWidget(KyProject*)
{
    return withPropertyWidget ? makePropertyWidget() : nullptr;
}

void KyTestMultiPresenterDescriptor::parsePresenterPropertyWidget(KyPresenter* presenter, QWidget* widget)
{
    parsePropertyWidget(presenter, widget);
}

bool KyTestMultiPresenterDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    return !compatible || compatible(source);
}

// --- multi-source presenter ------------------------------------------------------

KyTestMultiPresenter::KyTestMultiPresenter(KyProject* project, const QList<KyReference<KySource>>& sources)
    : KyMultiSourcePresenter(project, sources, Qt::white)
{
    // An empty list skips setup(), so neither a queue nor a "setup" entry exists.
    if (!sources.isEmpty())
        setup();
}

KyTestMultiPresenter::~KyTestMultiPresenter()
{
    reset();
    delete lastWidget.data();
}

KyTestMultiPresenterDescriptor* KyTestMultiPresenter::descriptor()
{
    static KyTestMultiPresenterDescriptor* d = new KyTestMultiPresenterDescriptor;
    return d;
}

KyPresenterDescriptor* KyTestMultiPresenter::getDescriptor()
{
    return descriptor();
}

QIcon KyTestMultiPresenter::getIcon()
{
    return QIcon();
}

QObject* KyTestMultiPresenter::createPresenterWidget()
{
    ++widgetsCreated;
    auto* widget = new QWidget;
    lastWidget = widget;
    return widget;
}

void KyTestMultiPresenter::disposePresenterWidget()
{
    ++widgetsDisposed;
    delete lastWidget.data();
}

void KyTestMultiPresenter::setup()
{
    calls << QStringLiteral("setup");
    const QList<KyReference<KySource>> sources = getSourceReferenceList();
    for (const KyReference<KySource>& s : sources) {
        // A source listed twice gets one queue. A second insert would replace the first entry, and
        // reset() could then no longer release that queue. Calling setup() again without reset()
        // likewise adds queues just for new sources.
        if (m_queues.contains(s.data()))
            continue;
        KyReference<KyQueue> queue(s->acquireDataQeue());
        connect(queue.data(), &KyQueue::dataAvailable, this, &KyTestMultiPresenter::onDataAvailable,
                Qt::QueuedConnection);
        m_queues.insert(s.data(), qMakePair(s, queue));
    }
}

void KyTestMultiPresenter::reset()
{
    calls << QStringLiteral("reset");
    // Entries are cleared after the loop, so the stored references hold source and queue through
    // releaseDataQueue().
    for (auto it = m_queues.begin(); it != m_queues.end(); ++it) {
        disconnect(it->second.data(), nullptr, this, nullptr);
        it->first->releaseDataQueue(it->second);
    }
    m_queues.clear();
}

void KyTestMultiPresenter::onDataAvailable()
{
    KyQueue* queue = qobject_cast<KyQueue*>(sender());
    // The hash is keyed by source, so the signalling queue is looked up among the values. A late
    // call for a released queue matches nothing and falls through.
    for (auto it = m_queues.constBegin(); it != m_queues.constEnd(); ++it) {
        if (it->second.data() != queue)
            continue;
        while (KyRefCountingObjBase* object = queue->get(0))
            m_frames.append(qMakePair(it.key(), KyReference<KyData>::adopt(static_cast<KyData*>(object))->getTimeStampInUs()));
        return;
    }
}

KyPresenter::BacktraceResult KyTestMultiPresenter::dispatchBacktrace(int depth, KyPresenter* parent)
{
    t_dispatchParent = parent;
    const BacktraceResult answer = KyMultiSourcePresenter::dispatchBacktrace(depth, parent);
    t_dispatchParent = nullptr;
    return answer;
}

KyPresenter::BacktraceResult KyTestMultiPresenter::handleBacktraceData(KySource* source, int depth, KyData* data)
{
    return recordBacktrace(this, source, depth, data);
}
