/*
 * Tests presenters bound to one source and presenters bound to several: how they attach to packet
 * sources, follow changes of the project, survive saving and loading, are created through dialogs
 * and walk backwards through recorded data. Sources come from addSource(), run from a script of
 * frames and pauses, and deliver into listener queues that the presenters read. The test
 * presenters record their reset and setup calls in "calls", which tests clear before the step they
 * examine. Descriptors are shared between tests, so init() restores their settings, and cleanup()
 * stops the sources before anything is released.
 */
#include <QtTest/QtTest>

#include "kylogdatafile.h"
#include "kyproject.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kytestclock.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kytestpacketsource.h"
#include "kytestpresenter.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtXml/QDomDocument>

#include <functional>

namespace {

// Runs fn in a thread of its own (as the backtrace dispatch does) and waits.
void runInThread(const std::function<void()>& fn)
{
    // The caller blocks in wait(), so calls queued to its thread are delivered only afterwards.
    // The function must therefore not wait for the GUI thread.
    QThread* thread = QThread::create(fn);
    thread->start();
    QVERIFY(thread->wait(5000));
    delete thread;
}

// Takes the first argument of each recorded signal, which for the log signal is the message text.
QStringList logTexts(const QSignalSpy& spy)
{
    QStringList texts;
    for (const QList<QVariant>& args : spy)
        texts << args.first().toString();
    return texts;
}

} // namespace

// Single- and multi-source presenters: listener queues, source choice,
// project changes, project file, new-presenter dialogs and backtrace rounds.
class TestKySourcePresenters : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void listenerQueueFollowsSource();
    void singleSourceChoice_data();
    void singleSourceChoice();
    void ownSourceRemoved();
    void singleRoundTrip();
    void childWithoutSlave_data();
    void childWithoutSlave();
    void multiSourceList();
    void multiRemovalKeepsOrder();
    void multiRoundTrip();
    void singleNewPresenterDialog();
    void multiNewPresenterDialog();
    void backtraceRounds();
    void multiBacktraceUnderParent();

private:
    KyTestPacketSource* addSource(quint64 id);

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyProject> m_project;
    // Keeps the sources alive after a test has removed them from the project, and lets cleanup()
    // reach them.
    QList<KyReference<KyTestPacketSource>> m_sources;
};

// The descriptors outlive a single test, so a filter or property page set by one would leak into
// the next. A null "compatible" accepts any source. The argument of descriptor() tells the kind
// that may lack a source (true) from the kind that needs one (false).
void TestKySourcePresenters::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_project = new KyProject(QStringLiteral("P"), m_dir->path());
    KyTestPresenter::descriptor(false)->compatible = nullptr;
    KyTestPresenter::descriptor(false)->withPropertyWidget = false;
    KyTestPresenter::descriptor(true)->compatible = nullptr;
    KyTestPresenter::descriptor(true)->withPropertyWidget = false;
    KyTestMultiPresenter::descriptor()->compatible = nullptr;
    KyTestMultiPresenter::descriptor()->withPropertyWidget = false;
}

// Each source is stopped and has come to rest before its reference is dropped, so none is still
// delivering while the project goes away.
void TestKySourcePresenters::cleanup()
{
    for (const KyReference<KyTestPacketSource>& s : qAsConst(m_sources)) {
        s->stop();
        s->waitForIdle();
    }
    m_sources.clear();
    m_project.reset();
    delete m_dir;
    m_dir = nullptr;
}

// Creates a source, adds it to the project and keeps a reference in m_sources, so the returned
// pointer stays valid until cleanup(). The order of the calls fixes the order in which source
// lists show them.
KyTestPacketSource* TestKySourcePresenters::addSource(quint64 id)
{
    KyReference<KyTestPacketSource> s(new KyTestPacketSource(m_project.data(), id));
    s->setObjectName(QStringLiteral("S%1").arg(id));
    m_project->addDataSource(s.data());
    m_sources << s;
    return s.data();
}

// Follows the queue of a presenter while it moves from source a to source b and then to none. The
// sources must stop filling a queue as soon as the presenter has left it.
void TestKySourcePresenters::listenerQueueFollowsSource()
{
    KyTestPacketSource* a = addSource(1);
    KyTestPacketSource* b = addSource(2);
    // Count, start and step: five frames from 0 to 4000, a pause, then three from 10000. The pause
    // gives the test a fixed point at which to change the source.
    a->addFrames(5, 0, 1000);
    a->addPause();
    a->addFrames(3, 10000, 1000);
    a->addPause();

    KyReference<KyTestPresenter> p(new KyTestPresenter(m_project.data(), a));
    QCOMPARE(p->listenerSource(), static_cast<KySource*>(a));
    // Held by reference, so the queue can still be inspected after the presenter has given it up.
    const KyReference<KyQueue> firstQueue(p->listenerQueue());

    KyReference<KyTestClock> clock(new KyTestClock);
    QVERIFY(a->prepare(clock.data()));
    QVERIFY(a->waitUntilPaused(5000));
    // The source is already paused, but the presenter reads its queue on its own, so the result is
    // polled.
    QTRY_COMPARE(p->frameTimes(), (QVector<qint64>{0, 1000, 2000, 3000, 4000}));

    // Choosing another source hands the queue back: no more frames of a.
    p->calls.clear();
    // Index 1 is b: this presenter needs a source, so no "<no-source>" entry shifts the list.
    p->setSourceIndex(1);
    QCOMPARE(p->getSource().data(), static_cast<KySource*>(b));
    QCOMPARE(p->calls, (QStringList{"reset", "setup"}));
    QCOMPARE(p->listenerSource(), static_cast<KySource*>(b));
    // Sends the remaining three frames of a, which must not end up in the old queue.
    a->resume();
    QVERIFY(a->waitUntilPaused(5000));
    // Runs the event loop for a moment, so that a stray delivery would have time to show up.
    QTest::qWait(50);
    QCOMPARE(firstQueue->elementCount(), 0u);
    QCOMPARE(p->frameTimes().size(), 5);

    // Detaching releases the queue of b as well.
    const KyReference<KyQueue> secondQueue(p->listenerQueue());
    p->removeSource();
    QVERIFY(!p->getSource());
    QVERIFY(!p->listenerQueue());
    // b gets its frames only after the presenter has left it, so anything in its old queue would
    // prove that the queue was still attached.
    b->addFrames(2, 0, 10);
    b->addPause();
    QVERIFY(b->prepare(clock.data()));
    QVERIFY(b->waitUntilPaused(5000));
    QCOMPARE(secondQueue->elementCount(), 0u);
}

// An index counts positions in the offered list. Where "<no-source>" leads, S1 is 1 and S2 is 2;
// where a source is required, S1 is 0. The initial index is 0 for the chosen "<no-source>" entry
// and -1 when a required source is still unset.
void TestKySourcePresenters::singleSourceChoice_data()
{
    QTest::addColumn<bool>("allowWithoutSource");
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<int>("initialIndex");
    QTest::addColumn<int>("choose");
    QTest::addColumn<quint64>("chosenId"); // 0: none

    // Source 3 is rejected by the descriptor and skipped by the indexes.
    QTest::newRow("without source allowed") << true << QStringList{"<no-source>", "S1", "S2"} << 0 << 2 << quint64(2);
    QTest::newRow("back to no source") << true << QStringList{"<no-source>", "S1", "S2"} << 0 << 0 << quint64(0);
    QTest::newRow("source required") << false << QStringList{"S1", "S2"} << -1 << 0 << quint64(1);
    QTest::newRow("index past the list") << false << QStringList{"S1", "S2"} << -1 << 5 << quint64(0);
}

void TestKySourcePresenters::singleSourceChoice()
{
    QFETCH(bool, allowWithoutSource);
    QFETCH(QStringList, list);
    QFETCH(int, initialIndex);
    QFETCH(int, choose);
    QFETCH(quint64, chosenId);

    addSource(1);
    addSource(2);
    addSource(3);
    // Set before the presenter is made, so the filter applies from its first source list on.
    KyTestPresenter::descriptor(allowWithoutSource)->compatible = [](KySource* s) {
        return s && s->getObjectID() != 3;
    };
    KyReference<KyTestPresenter> p(new KyTestPresenter(m_project.data(), nullptr, allowWithoutSource));

    QStringList texts;
    for (const QString& t : p->getSourceList())
        texts << t;
    // Source object texts are all "Test packet source"; name them by id.
    QCOMPARE(texts.size(), list.size());
    QCOMPARE(texts.first() == QStringLiteral("<no-source>"), allowWithoutSource);
    QCOMPARE(p->getSourceIconList().size(), list.size());
    QCOMPARE(p->property("source").toInt(), initialIndex);
    QCOMPARE(p->property("sourceList").toStringList().size(), list.size());

    p->calls.clear();
    // Goes through the Qt property by name instead of the setter, which checks the declared
    // property too.
    p->setProperty("source", choose);
    if (chosenId == 0) {
        QVERIFY(!p->getSource());
    } else {
        QVERIFY(p->getSource());
        QCOMPARE(p->getSource()->getObjectID(), chosenId);
        QCOMPARE(p->property("source").toInt(), choose);
    }
    // An index inside the list counts as a choice even if it changes nothing: choosing 0 while
    // "<no-source>" is current still gives reset and setup. The index 5 in a list of two is
    // ignored, without either call.
    const bool changed = choose < list.size();
    QCOMPARE(p->calls, changed ? (QStringList{"reset", "setup"}) : QStringList());
}

// Tells three events apart by their signals: another source leaves, the presenter's own source
// leaves, and a source changes its text.
void TestKySourcePresenters::ownSourceRemoved()
{
    KyTestPacketSource* a = addSource(1);
    // Removed from the project further down, but kept alive by m_sources, which the signal emitted
    // at the end depends on.
    KyTestPacketSource* b = addSource(2);
    KyReference<KyTestPresenter> p(new KyTestPresenter(m_project.data(), a));
    p->setupPresenter();
    p->calls.clear();
    QSignalSpy props(p.data(), &KyComponent::propertyChanged);
    QSignalSpy updates(p.data(), &KyComponent::update);

    // Another source leaves: only the list changes.
    m_project->removeComponentFromProject(b);
    QCOMPARE(p->getSource().data(), static_cast<KySource*>(a));
    QCOMPARE(props.count(), 1);
    QCOMPARE(props.first().first().toString(), QStringLiteral("source"));

    // Its own source leaves: released without reset().
    m_project->removeComponentFromProject(a);
    QVERIFY(!p->getSource());
    QCOMPARE(props.count(), 2);
    // Only the loss of its own source changes the presenter's display, so the earlier removal of b
    // has added no update.
    QCOMPARE(updates.count(), 1);
    QVERIFY(p->calls.isEmpty());

    // A display text change of a source reaches the choice editor.
    emit b->displayTextChanged();
    QCOMPARE(props.count(), 3);
}

// Saves a presenter with a source and loads it through the descriptor, then tries an unknown
// source id and a presenter without source.
void TestKySourcePresenters::singleRoundTrip()
{
    addSource(1);
    KyTestPacketSource* b = addSource(2);
    KyReference<KyTestPresenter> p(new KyTestPresenter(m_project.data(), b));
    p->setNickName(QStringLiteral("Bus view"));
    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Presenter"));
    p->save(doc, e);
    QCOMPARE(e.attribute("source_id"), QStringLiteral("2"));
    // A presenter without a parent is stored with its source id alone.
    QVERIFY(!e.hasAttribute("signal_key"));

    QSignalSpy projectLog(m_project.data(), &KyComponent::newLogMessage);
    KyReference<KyPresenter> loaded(KyTestPresenter::descriptor()->load(m_project.data(), e));
    auto* q = qobject_cast<KyTestPresenter*>(loaded.data());
    QVERIFY(q);
    QCOMPARE(q->getSource().data(), static_cast<KySource*>(b));
    QCOMPARE(q->getNickName(), QStringLiteral("Bus view"));
    // A fresh presenter has nothing to reset, so loading brings setup on its own.
    QCOMPARE(q->calls, QStringList{"setup"});
    QCOMPARE(q->listenerSource(), static_cast<KySource*>(b));
    // The presenter's log reaches the project's.
    q->logMessage(QStringLiteral("INFO: hello"));
    QCOMPARE(projectLog.count(), 1);

    // An id no source has: no source, nothing logged.
    e.setAttribute("source_id", "99");
    KyReference<KyTestPresenter> r(new KyTestPresenter(m_project.data(), nullptr));
    QSignalSpy log(r.data(), &KyComponent::newLogMessage);
    r->load(e);
    QVERIFY(!r->getSource());
    // The unknown id passes silently here, whereas a presenter with several sources logs it, as
    // multiRoundTrip() shows.
    QCOMPARE(log.count(), 0);
    // Without a source there is no setup either.
    QVERIFY(r->calls.isEmpty());

    // Without source, a kind that may lack one writes "-1".
    KyReference<KyTestPresenter> none(new KyTestPresenter(m_project.data(), nullptr, true));
    QDomElement e2 = doc.createElement(QStringLiteral("Presenter"));
    none->save(doc, e2);
    QCOMPARE(e2.attribute("source_id"), QStringLiteral("-1"));
}

// A child presenter gets its source by way of its parent, using a signal key. The rows break this
// in two ways: the key is absent, or the parent is of a class that cannot supply such a source.
void TestKySourcePresenters::childWithoutSlave_data()
{
    QTest::addColumn<bool>("singleParent");
    QTest::addColumn<QString>("signalKey");
    QTest::addColumn<QString>("message");

    QTest::newRow("missing key") << true << QString() << "Missing \"signal_key\" tag";
    QTest::newRow("parent of another family") << false << "speed" << "SOURCE(load) Invalid parent presenter";
}

void TestKySourcePresenters::childWithoutSlave()
{
    QFETCH(bool, singleParent);
    QFETCH(QString, signalKey);
    QFETCH(QString, message);

    KyTestPacketSource* a = addSource(1);
    KyReference<KyPresenter> parent;
    if (singleParent)
        parent = new KyTestPresenter(m_project.data(), a);
    else
        parent = new KyTestMultiPresenter(m_project.data(), {KyReference<KySource>(a)});
    // The parent needs an id and a place in the project, because the child finds it by that id.
    m_project->addPresenter(parent.data());

    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Presenter"));
    // Names an existing source on purpose, to show that a child does not fall back to it when its
    // own way to a source fails.
    e.setAttribute("source_id", "1");
    e.setAttribute("parent_object_id", QString::number(parent->getObjectID()));
    if (!signalKey.isEmpty())
        e.setAttribute("signal_key", signalKey);
    KyReference<KyTestPresenter> child(new KyTestPresenter(m_project.data(), nullptr));
    QSignalSpy log(child.data(), &KyComponent::newLogMessage);
    child->load(e);
    // The link to the parent survives the failure; just the source is left out.
    QCOMPARE(child->getParentPresenter(), parent.data());
    QVERIFY(!child->getSource()); // not the parent's source 1
    QCOMPARE(log.count(), 1);
    QVERIFY(log.first().first().toString().endsWith(message));
}

// Covers the choice of several sources by index, the delivery from all of them, and the adding of
// single sources afterwards.
void TestKySourcePresenters::multiSourceList()
{
    KyTestPacketSource* a = addSource(1);
    KyTestPacketSource* b = addSource(2);
    KyTestPacketSource* c = addSource(3);
    KyTestMultiPresenter::descriptor()->compatible = [](KySource* s) { return s->getObjectID() != 2; };
    KyReference<KyTestMultiPresenter> p(new KyTestMultiPresenter(m_project.data(), {}));
    QCOMPARE(p->property("sourcesList").toStringList().size(), 2); // b rejected
    QCOMPARE(p->property("sourcesIconList").toList().size(), 2);

    QSignalSpy projectLog(m_project.data(), &KyComponent::newLogMessage);
    p->calls.clear();
    // The filter leaves S1 at index 0 and S3 at index 1. So 1 attaches c, 0 attaches a, the second
    // 1 is refused with a warning, and 7 lies outside the list and is dropped without a message.
    p->setProperty("sources", QVariantList{1, 0, 1, 7});
    // The whole list is applied between one reset and one setup, not one pair for each source.
    QCOMPARE(p->calls, (QStringList{"reset", "setup"}));
    // Attached in the list's order, reported in project order.
    QCOMPARE(p->getSourceReferenceList(), (QList<KyReference<KySource>>{c, a}));
    QCOMPARE(p->property("sources").toList(), (QVariantList{0, 1}));
    QCOMPARE(projectLog.count(), 1);
    QVERIFY(logTexts(projectLog).first().endsWith(
        QStringLiteral("WARNING: source \"Test packet source\" already added to presenter, project may be corrupt")));
    QVERIFY(p->hasReferenceToSource(KyReference<KySource>(a)));
    QVERIFY(!p->hasReferenceToSource(KyReference<KySource>(b)));

    // Both listener queues deliver.
    a->addFrames(2, 0, 100);
    a->addPause();
    c->addFrames(1, 500, 100);
    c->addPause();
    KyReference<KyTestClock> clock(new KyTestClock);
    QVERIFY(a->prepare(clock.data()));
    QVERIFY(c->prepare(clock.data()));
    QVERIFY(a->waitUntilPaused(5000));
    QVERIFY(c->waitUntilPaused(5000));
    // Two frames from a and one from c. The sources run independently, so the order between them
    // is left open and the next check looks for a pair instead of a position.
    QTRY_COMPARE(p->frames().size(), 3);
    QCOMPARE(p->frames().count(qMakePair(static_cast<KySource*>(c), qint64(500))), 1);

    // connectSource: a known source changes nothing, a new one is bracketed.
    p->calls.clear();
    p->connectSource(a);
    QVERIFY(p->calls.isEmpty());
    // b is attached although the descriptor rejects it: the filter shapes the offered list, and
    // connectSource() does not ask it.
    p->connectSource(b);
    QCOMPARE(p->calls, (QStringList{"reset", "setup"}));
    QCOMPARE(p->getSourceReferenceList().size(), 3);
    QCOMPARE(p->listenedSources().size(), 3);

    p->removeSource();
    QVERIFY(p->getSourceReferenceList().isEmpty());
    QVERIFY(p->listenedSources().isEmpty());
}

void TestKySourcePresenters::multiRemovalKeepsOrder()
{
    KyTestPacketSource* a = addSource(1);
    KyTestPacketSource* b = addSource(2);
    KyTestPacketSource* c = addSource(3);
    // The order c, a, b differs from the project's order a, b, c, so the check below can tell
    // which of the two is kept.
    KyReference<KyTestMultiPresenter> p(
        new KyTestMultiPresenter(m_project.data(), {KyReference<KySource>(c), KyReference<KySource>(a),
                                                    KyReference<KySource>(b)}));
    p->setupPresenter();
    p->calls.clear();
    QSignalSpy props(p.data(), &KyComponent::propertyChanged);
    m_project->removeComponentFromProject(a);
    QCOMPARE(p->getSourceReferenceList(), (QList<KyReference<KySource>>{c, b}));
    // Unlike a single-source presenter, which stays silent when its source goes, this one still
    // has sources and is set up again for the rest.
    QCOMPARE(p->calls, (QStringList{"reset", "setup"}));
    QCOMPARE(p->listenedSources().size(), 2);
    QVERIFY(!p->listenedSources().contains(a));
    QCOMPARE(props.count(), 1);
    QCOMPARE(props.first().first().toString(), QStringLiteral("sources"));

    // A component that is not a source changes nothing.
    KyReference<KyTestPresenter> other(new KyTestPresenter(m_project.data(), nullptr));
    m_project->removeComponentFromProject(other.data());
    QCOMPARE(props.count(), 1);
    // Still the two entries from the removal of a.
    QCOMPARE(p->calls.size(), 2);
}

// Saves two sources as child elements and loads them in two steps, with one of them no longer to
// be found.
void TestKySourcePresenters::multiRoundTrip()
{
    KyTestPacketSource* a = addSource(1);
    KyTestPacketSource* b = addSource(2);
    KyReference<KyTestMultiPresenter> p(
        new KyTestMultiPresenter(m_project.data(), {KyReference<KySource>(b), KyReference<KySource>(a)}));
    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Presenter"));
    p->save(doc, e);
    const QDomNodeList children = e.elementsByTagName("Source");
    QCOMPARE(children.size(), 2);
    // The elements follow the order of attachment, b before a, and not the order in the project.
    QCOMPARE(children.at(0).toElement().attribute("source_id"), QStringLiteral("2"));
    QCOMPARE(children.at(1).toElement().attribute("source_id"), QStringLiteral("1"));

    // Source 2 was deleted meanwhile.
    children.at(0).toElement().setAttribute("source_id", "77");
    // A QDom element is a handle to a shared node, so the change to "77" above is part of the
    // element loaded here.
    KyReference<KyPresenter> loaded(KyTestMultiPresenter::descriptor()->load(m_project.data(), e));
    auto* q = qobject_cast<KyTestMultiPresenter*>(loaded.data());
    QVERIFY(q);
    QVERIFY(q->getSourceReferenceList().isEmpty()); // sources come in delayLoad
    // Created between the two steps, so it records what delayLoad() reports.
    QSignalSpy log(q, &KyComponent::newLogMessage);
    q->delayLoad(e);
    // The missing source is skipped with one message and the remaining one is attached, so a stale
    // entry does not cost the user the others.
    QCOMPARE(q->getSourceReferenceList(), (QList<KyReference<KySource>>{a}));
    QCOMPARE(q->calls, QStringList{"setup"});
    QCOMPARE(log.count(), 1);
    QVERIFY(logTexts(log).first().endsWith(QStringLiteral("PRESENTER(load) No source matching: 77")));
}

void TestKySourcePresenters::singleNewPresenterDialog()
{
    // Both helpers have to exist before create() is called. Messages are then recorded in
    // "requests", and dialogs are answered from "answers" instead of waiting for a user.
    KyTestDialogProvider messages;
    KyTestDialogRunner runner;
    KyTestPresenterDescriptor* required = KyTestPresenter::descriptor(false);
    KyTestPresenterDescriptor* optional = KyTestPresenter::descriptor(true);

    // No source at all.
    QVERIFY(!required->create(m_project.data(), static_cast<QWidget*>(nullptr)));
    QCOMPARE(messages.requests.size(), 1);
    QCOMPARE(messages.requests.first().title, QStringLiteral("Error"));
    QCOMPARE(messages.requests.first().text, QStringLiteral("No sources in the project, not possible to add presenter"));
    QCOMPARE(messages.requests.first().messageKind, int(KyDialogProvider::Critical));
    // The error is reported before a selection dialog is opened.
    QVERIFY(runner.titles.isEmpty());

    // Without compatible source and without property page, a kind that may
    // lack a source is made at once.
    KyReference<KyPresenter> bare(optional->create(m_project.data(), static_cast<QWidget*>(nullptr)));
    QVERIFY(bare);
    QVERIFY(runner.titles.isEmpty());

    KyTestPacketSource* a = addSource(1);
    KyTestPacketSource* b = addSource(2);
    Q_UNUSED(a)

    // The user picks the second source and names the view on the property page.
    required->withPropertyWidget = true;
    QStringList comboTexts;
    // The answer runs inside create(), while the dialog exists. Its return value stands for the
    // button pressed.
    runner.answers << [&comboTexts](QDialog* d) {
        auto* combo = d->findChild<QComboBox*>("sourceComboBox");
        for (int i = 0; i < combo->count(); ++i)
            comboTexts << combo->itemText(i);
        // This kind needs a source, so index 1 is S2, the second source.
        combo->setCurrentIndex(1);
        d->findChild<QLineEdit*>("testProperty")->setText("Picked");
        return int(QDialog::Accepted);
    };
    KyReference<KyPresenter> made(required->create(m_project.data(), static_cast<QWidget*>(nullptr)));
    QVERIFY(made);
    QCOMPARE(runner.titles.last(), QStringLiteral("New Test presenter"));
    QCOMPARE(runner.objectNames.last(), QStringLiteral("SelectSourceDialog"));
    QCOMPARE(comboTexts.size(), 2);
    auto* picked = qobject_cast<KyTestPresenter*>(made.data());
    QCOMPARE(picked->getSource().data(), static_cast<KySource*>(b));
    // The text typed on the property page has reached the new presenter.
    QCOMPARE(picked->getNickName(), QStringLiteral("Picked"));

    // Cancel makes nothing.
    QVERIFY(!required->create(m_project.data(), static_cast<QWidget*>(nullptr)));

    // "<no-source>" leads the list of a kind that may lack a source.
    runner.answers << [](QDialog* d) {
        auto* combo = d->findChild<QComboBox*>("sourceComboBox");
        // A test macro cannot be used here, since it returns without a value. A wrong list is
        // turned into a rejection, which gives no presenter and fails the check after the call.
        // Three entries are the leading one and two sources.
        return combo->count() == 3 && combo->itemText(0) == "<no-source>" ? int(QDialog::Accepted)
                                                                           : int(QDialog::Rejected);
    };
    KyReference<KyPresenter> noSource(optional->create(m_project.data(), static_cast<QWidget*>(nullptr)));
    QVERIFY(noSource);
    QVERIFY(!qobject_cast<KyTestPresenter*>(noSource.data())->getSource());

    // Every source rejected.
    required->compatible = [](KySource*) { return false; };
    messages.requests.clear();
    // The number of dialogs so far, compared below to show that no further one was opened.
    const int dialogs = runner.titles.size();
    QVERIFY(!required->create(m_project.data(), static_cast<QWidget*>(nullptr)));
    QCOMPARE(messages.requests.size(), 1);
    QCOMPARE(messages.requests.first().text,
             QStringLiteral("Not possible to add presenter. No compatible sources in the project"));
    QCOMPARE(runner.titles.size(), dialogs);

    // For a given source: only a compatible one.
    QVERIFY(!required->create(m_project.data(), static_cast<KySource*>(b)));
    required->compatible = nullptr;
    // With the filter gone, the same call that was just refused gives a presenter.
    KyReference<KyPresenter> direct(required->create(m_project.data(), static_cast<KySource*>(b)));
    QVERIFY(direct);
}

// The counterpart for presenters with several sources, where the user marks entries in a list.
void TestKySourcePresenters::multiNewPresenterDialog()
{
    KyTestDialogProvider messages;
    KyTestDialogRunner runner;
    KyTestMultiPresenterDescriptor* descriptor = KyTestMultiPresenter::descriptor();

    QVERIFY(!descriptor->create(m_project.data(), static_cast<QWidget*>(nullptr)));
    QCOMPARE(messages.requests.size(), 1);
    QCOMPARE(messages.requests.first().text, QStringLiteral("No sources in the project, not possible to add presenter"));

    KyTestPacketSource* a = addSource(1);
    addSource(2);
    KyTestPacketSource* c = addSource(3);

    // OK with nothing selected makes nothing.
    runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
    QVERIFY(!descriptor->create(m_project.data(), static_cast<QWidget*>(nullptr)));
    QCOMPARE(runner.objectNames.last(), QStringLiteral("MultiSelectSourceDialog"));
    QCOMPARE(runner.titles.last(), QStringLiteral("New Test multi presenter"));

    runner.answers << [](QDialog* d) {
        auto* list = d->findChild<QListWidget*>("sourceListWidget");
        // Fails by way of a rejection if the list is incomplete or does not allow several entries
        // to be selected.
        if (list->count() != 3 || list->selectionMode() != QAbstractItemView::MultiSelection)
            return int(QDialog::Rejected);
        // Marks the first and the third entry, a and c, and leaves out the middle one, so the
        // result shows that the gap is respected.
        list->item(0)->setSelected(true);
        list->item(2)->setSelected(true);
        return int(QDialog::Accepted);
    };
    KyReference<KyPresenter> made(descriptor->create(m_project.data(), static_cast<QWidget*>(nullptr)));
    QVERIFY(made);
    const QList<KyReference<KySource>> sources = qobject_cast<KyTestMultiPresenter*>(made.data())->getSourceReferenceList();
    QCOMPARE(sources.size(), 2);
    // Membership is checked and not position, so the order of the selected sources stays open.
    QVERIFY(sources.contains(KyReference<KySource>(a)));
    QVERIFY(sources.contains(KyReference<KySource>(c)));

    // Cancel.
    QVERIFY(!descriptor->create(m_project.data(), static_cast<QWidget*>(nullptr)));
}

// Plays the backtrace of a single-source presenter against a recorded file, round by round from a
// separate thread, until the presenter says it is finished.
void TestKySourcePresenters::backtraceRounds()
{
    KyTestPacketSource* a = addSource(1);
    KyReference<KyLogDataFile> file = a->newLogFile(m_dir->path(), 50);
    KyTestPacketSource::writeLogFile(file->getPathAndFileName(), {0, 10, 20, 30, 40, 50, 60});
    // Places the source at time 40, in the middle of the file, where the backtrace is to begin.
    // The wait lets the seek finish before the first round.
    QVERIFY(a->seekToPosition(file.data(), 40));
    a->waitForIdle();

    KyReference<KyTestPresenter> p(new KyTestPresenter(m_project.data(), a));
    KyReference<KyTestPresenter> parent(new KyTestPresenter(m_project.data(), nullptr));
    // Makes the presenter ask for more in the rounds at depth 0 and 1 and finish at depth 2.
    p->backtraceRounds = 3;
    QList<KyPresenter::BacktraceResult> answers;
    runInThread([&]() {
        // The limit of four is one more than expected, so a presenter that does not finish fails
        // the comparison instead of looping on.
        for (int depth = 0; depth < 4; ++depth) {
            const KyPresenter::BacktraceResult r = p->dispatchBacktrace(depth, parent.data());
            answers << r;
            if (r != KyPresenter::BacktraceContinue)
                break;
        }
    });
    QCOMPARE(answers, (QList<KyPresenter::BacktraceResult>{KyPresenter::BacktraceContinue,
                                                           KyPresenter::BacktraceContinue,
                                                           KyPresenter::BacktraceFinished}));
    const QList<KyTestBacktraceCall> calls = p->backtraceCalls();
    QCOMPARE(calls.size(), 3);
    for (int i = 0; i < calls.size(); ++i) {
        QCOMPARE(calls.at(i).depth, i);
        // Each depth goes one recorded datum further back: 40, then 30, then 20.
        QCOMPARE(calls.at(i).time, qint64(40 - 10 * i));
        QCOMPARE(calls.at(i).source, static_cast<KySource*>(a));
        QCOMPARE(calls.at(i).parent, static_cast<KyPresenter*>(parent.data()));
        // The handler runs on the dispatching thread, so it must not touch widgets directly.
        QVERIFY(!calls.at(i).inGuiThread);
    }
    // The data reach the GUI thread by queued invocation.
    QTRY_COMPARE(p->backtraceDelivered, (QVector<qint64>{40, 30, 20}));

    // Without a source: finished at once, nothing handled.
    KyPresenter::BacktraceResult none = KyPresenter::BacktraceContinue;
    // This presenter has no source. The variable starts with the opposite answer, so the check
    // cannot pass unless the call really set it.
    runInThread([&]() { none = parent->dispatchBacktrace(0, nullptr); });
    QCOMPARE(none, KyPresenter::BacktraceFinished);
}

// Compares one presenter's rounds below a parent and at top level, where a different set of its
// sources takes part.
void TestKySourcePresenters::multiBacktraceUnderParent()
{
    KyTestPacketSource* a = addSource(1);
    KyTestPacketSource* b = addSource(2);
    // b stands for another presenter's data.
    b->setProperty("relatedPresenterID", QVariant::fromValue(quint64(4711)));
    KyReference<KyTestMultiPresenter> p(
        new KyTestMultiPresenter(m_project.data(), {KyReference<KySource>(a), KyReference<KySource>(b)}));
    KyReference<KyTestPresenter> parent(new KyTestPresenter(m_project.data(), nullptr));
    p->backtraceRounds = 2;

    // Starts as the opposite of the expected answer, so a call that did not run would be noticed.
    KyPresenter::BacktraceResult underParent = KyPresenter::BacktraceFinished;
    KyPresenter::BacktraceResult topLevel = KyPresenter::BacktraceFinished;
    runInThread([&]() {
        // Depth 0 is the first of two rounds, so more is requested. With a parent given, a alone
        // is handled.
        underParent = p->dispatchBacktrace(0, parent.data());
        // Depth 1 is the last round. Without a parent both sources are handled, which makes 1 + 2
        // = 3 calls in total.
        topLevel = p->dispatchBacktrace(1, nullptr);
    });
    QCOMPARE(underParent, KyPresenter::BacktraceContinue);
    QCOMPARE(topLevel, KyPresenter::BacktraceFinished);
    const QList<KyTestBacktraceCall> calls = p->backtraceCalls();
    QCOMPARE(calls.size(), 3);
    QCOMPARE(calls.at(0).source, static_cast<KySource*>(a)); // b skipped under the parent
    QCOMPARE(calls.at(1).source, static_cast<KySource*>(a));
    QCOMPARE(calls.at(2).source, static_cast<KySource*>(b));

    // With no sources at all the backtrace ends at once, and the handler is not called.
    KyReference<KyTestMultiPresenter> empty(new KyTestMultiPresenter(m_project.data(), {}));
    KyPresenter::BacktraceResult none = KyPresenter::BacktraceContinue;
    runInThread([&]() { none = empty->dispatchBacktrace(0, nullptr); });
    QCOMPARE(none, KyPresenter::BacktraceFinished);
    QVERIFY(empty->backtraceCalls().isEmpty());
}

QTEST_MAIN(TestKySourcePresenters)
#include "tst_kysourcepresenters.moc"
