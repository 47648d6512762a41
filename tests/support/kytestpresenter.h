#ifndef KYTESTPRESENTER_H
#define KYTESTPRESENTER_H

// Presenters for tests that record what reaches them.
//
// KyTestPresenter (one source) and KyTestMultiPresenter (several) listen to
// their sources the way real views do: setup() takes a listener queue of each
// source (KySource::acquireDataQeue) and connects its dataAvailable() with a
// queued connection; the slot drains the queue in the GUI thread; reset()
// hands the queues back (releaseDataQueue).
//
//     KyReference<KyTestPresenter> view(new KyTestPresenter(project, source));
//     ... source dispatches ...
//     QTRY_COMPARE(view->frameTimes().size(), 5);
//
// Backtrace: dispatchBacktrace / handleBacktraceData record every round (any
// thread, locked) and answer BacktraceContinue for the first
// `backtraceRounds - 1` rounds, then `backtraceFinalAnswer`. Each datum is
// also handed to the GUI thread by queued invocation, as views do
// (backtraceDelivered()).
//
// Descriptors: KyTestPresenter::descriptor() ("test-presenter", a source is
// required), KyTestPresenter::descriptor(true) ("test-presenter-nosource",
// may be made without source), KyTestMultiPresenter::descriptor()
// ("test-multi-presenter"). Their `compatible` predicate (default: all)
// decides isSourceCompatible; `withPropertyWidget` adds a QLineEdit named
// "testProperty" whose text parsePresenterPropertyWidget sets as nickname.

#include "kymultisourcepresenter.h"
#include "kymultisourcepresenterdescriptor.h"
#include "kysinglesourcepresenter.h"
#include "kysinglesourcepresenterdescriptor.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QPair>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QVector>

#include <functional>

class KyData;
class KyQueue;
class QWidget;

// One backtrace round as the presenter saw it.
struct KyTestBacktraceCall
{
    int depth = 0;
    KySource* source = nullptr;     // null when dispatchBacktrace found none
    qint64 time = -1;               // time stamp of the datum; -1 for null
    KyPresenter* parent = nullptr;  // the parent argument of dispatchBacktrace
    bool inGuiThread = false;
};

// Shared recording of the two test presenters.
class KyTestPresenterRecorder
{
public:
    // Calls of setup() and reset(), in order: "setup", "reset".
    QStringList calls;
    // View objects made and disposed.
    int widgetsCreated = 0;
    int widgetsDisposed = 0;
    QPointer<QWidget> lastWidget;

    int backtraceRounds = 1;
    KyPresenter::BacktraceResult backtraceFinalAnswer = KyPresenter::BacktraceFinished;

    QList<KyTestBacktraceCall> backtraceCalls() const;
    // Time stamps handed to the GUI thread (-1 for null), in order.
    QVector<qint64> backtraceDelivered;

protected:
    KyPresenter::BacktraceResult recordBacktrace(KyPresenter* self, KySource* source, int depth, KyData* data);
    void recordDispatch(KySource* source, int depth, KyPresenter* parent);

    mutable QMutex m_backtraceMutex;
    QList<KyTestBacktraceCall> m_backtraceCalls;
};

class KyTestPresenterDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
public:
    KyTestPresenterDescriptor(const QString& name, const QString& description, bool allowWithoutSource);

    std::function<bool(KySource*)> compatible;
    bool withPropertyWidget = false;

    QIcon getIcon() override;
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
    QWidget* createPresenterPropertyWidget(KyProject* project) override;
    void parsePresenterPropertyWidget(KyPresenter* presenter, QWidget* widget) override;
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
};

class KyTestPresenter : public KySingleSourcePresenter, public KyTestPresenterRecorder
{
    Q_OBJECT
public:
    KyTestPresenter(KyProject* project, KySource* source, bool allowWithoutSource = false);

    static KyTestPresenterDescriptor* descriptor(bool allowWithoutSource = false);

    // Time stamps of the records drained from the listener queue.
    QVector<qint64> frameTimes() const { return m_frameTimes; }
    // The listener queue held and the source it came from (null when none).
    KyQueue* listenerQueue() const { return m_queue.data(); }
    KySource* listenerSource() const { return m_queueSource.data(); }

    using KyPresenter::setParentPresenter;

    const QString getObjectText() override { return formatObjectText("Test presenter"); }
    QIcon getIcon() override;
    QObject* createPresenterWidget() override;
    void disposePresenterWidget() override;
    KyPresenterDescriptor* getDescriptor() override;
    BacktraceResult dispatchBacktrace(int depth, KyPresenter* parent) override;

public slots:
    void refresh() override {}

protected:
    ~KyTestPresenter() override;
    void setup() override;
    void reset() override;
    BacktraceResult handleBacktraceData(KySource* source, int depth, KyData* data) override;

private slots:
    void onDataAvailable();

private:
    bool m_allowWithoutSource;
    KyReference<KyQueue> m_queue;
    KyReference<KySource> m_queueSource;
    QVector<qint64> m_frameTimes;
};

class KyTestMultiPresenterDescriptor : public KyMultiSourcePresenterDescriptor
{
    Q_OBJECT
public:
    KyTestMultiPresenterDescriptor();

    std::function<bool(KySource*)> compatible;
    bool withPropertyWidget = false;

    QIcon getIcon() override;
    KyPresenter* createPresenter(KyProject* project, const QList<KyReference<KySource>>& sources) override;
    QWidget* createPresenterPropertyWidget(KyProject* project) override;
    void parsePresenterPropertyWidget(KyPresenter* presenter, QWidget* widget) override;
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
};

class KyTestMultiPresenter : public KyMultiSourcePresenter, public KyTestPresenterRecorder
{
    Q_OBJECT
public:
    KyTestMultiPresenter(KyProject* project, const QList<KyReference<KySource>>& sources);

    static KyTestMultiPresenterDescriptor* descriptor();

    // (source, time stamp) of every record drained, in arrival order.
    QList<QPair<KySource*, qint64>> frames() const { return m_frames; }
    // Sources whose listener queue is held.
    QList<KySource*> listenedSources() const { return m_queues.keys(); }

    using KyPresenter::setParentPresenter;

    const QString getObjectText() override { return formatObjectText("Test multi presenter"); }
    QIcon getIcon() override;
    QObject* createPresenterWidget() override;
    void disposePresenterWidget() override;
    KyPresenterDescriptor* getDescriptor() override;
    BacktraceResult dispatchBacktrace(int depth, KyPresenter* parent) override;

public slots:
    void refresh() override {}

protected:
    ~KyTestMultiPresenter() override;
    void setup() override;
    void reset() override;
    BacktraceResult handleBacktraceData(KySource* source, int depth, KyData* data) override;

private slots:
    void onDataAvailable();

private:
    // Source -> its listener queue (both referenced).
    QHash<KySource*, QPair<KyReference<KySource>, KyReference<KyQueue>>> m_queues;
    QList<QPair<KySource*, qint64>> m_frames;
};

#endif // KYTESTPRESENTER_H
