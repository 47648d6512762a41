// The main window's sessions wiring end to end: the session commands on the
// tree's actions, renames, bookmarks, crop and the tree's expanded state
// kept across reopening, search matches that seek, the speed factor on the
// playback clock and the play time display, and closing the project while
// the seek of a chosen session still reports to its views.

#include "kycantracepresenter.h"
#include "kycommandmap.h"
#include "kyfixedpresenter.h"
#include "kymenurunner.h"
#include "kymultitracepresenter.h"
#include "kyplaybacktimer.h"
#include "kyplayspeedwidget.h"
#include "kyplaytimewidget.h"
#include "kysearchresultlistwidget.h"
#include "kysessiongroup.h"
#include "kysessionslider.h"
#include "kysessiontreeitem.h"
#include "kysessiontreewidget.h"
#include "kytestprojectsession.h"
#include "kytestrecording.h"
#include "kywindowtestfixture.h"

#include <QtTest/QtTest>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMenu>

class TestSessionsWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KyWindowTestFixture> f;

    KySessionTreeWidget* tree() const { return f->window->findChild<KySessionTreeWidget*>(); }
    KySearchResultListWidget* results() const { return f->window->findChild<KySearchResultListWidget*>(); }
    KyDataSource* source() const
    {
        return qobject_cast<KyDataSource*>(f->project()->getDataSourceList().first().data());
    }

    // A project with sessions "a" and "b" and a user group "G" holding a.
    QString makeSessionProject()
    {
        const QString path = f->makeProject(QStringLiteral("p"));
        f->window->openProject(path);
        KyProject* p = f->project();
        for (const char* name : {"a", "b"}) {
            KyReference<KySession> s = kyMakeTestSession(p, QLatin1String(name), {source()});
            s->setEndTimeInUs(10000000);
            p->addNewSession(s);
        }
        KyReference<KySessionGroup> g(new KySessionGroup(p));
        g->setName(QStringLiteral("G"));
        p->addNewSessionGroup(g, nullptr);
        g->addSession(p->getAllSessionList().first().data(), -1);
        f->window->closeProject();
        return path;
    }

    // A project with one session recorded by its test packet source and
    // three views of that source that read it again when a seek ends: a
    // fixed trace, a CAN trace and a multi trace. Empty on failure.
    QString makeRecordedProject()
    {
        const QString path = f->makeProject(QStringLiteral("rec"));
        f->window->openProject(path);
        KyProject* p = f->project();
        auto* packets = qobject_cast<KyTestPacketSource*>(source());
        if (!packets || !kyTestArmAndRecord(p))
            return QString();
        packets->addFrames(400, p->getRecordTimer()->elapsedInUs(), 250);
        if (!packets->waitUntilConsumed(3000))
            return QString();
        QTest::qWait(150);
        QSignalSpy seekDone(p, &KyProject::seekDone);
        p->stop();
        if (!seekDone.wait(3000) || p->getAllSessionList().size() != 1)
            return QString();
        const KyReference<KySource> s(packets);
        p->addPresenter(new KyFixedPresenter(p, s));
        p->addPresenter(new KyCANTracePresenter(p, s));
        p->addPresenter(new KyMultiTracePresenter(p, {s}));
        f->window->closeProject();
        return path;
    }

private slots:
    void init() { f.reset(new KyWindowTestFixture); }
    void cleanup()
    {
        KyMenuRunner::setHandler({});
        f.reset();
    }

    void commandsBound()
    {
        f->window->openProject(f->makeProject(QStringLiteral("c")));
        QCOMPARE(tree()->searchAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+F")));
        QCOMPARE(tree()->importSessionAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+I")));
        QCOMPARE(tree()->newSessionGroupAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+N")));
        QCOMPARE(tree()->removeFromGroupAction()->shortcut(), QKeySequence(QStringLiteral("Shift+Del")));
        // A changed shortcut reaches the tree's action through its command.
        f->settings->getCommandMap()->getCommand(QStringLiteral("Session.Search"))
            ->setTargetShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+F")));
        QCOMPARE(tree()->searchAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F")));
        f->window->closeProject();
        f->window->openProject(f->dir->path() + QStringLiteral("/c"));
        QCOMPARE(tree()->searchAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+F")));
    }

    // Rename, bookmark, crop and the expanded groups survive reopening.
    void keptAcrossReopen()
    {
        const QString path = makeSessionProject();
        f->window->openProject(path);
        KyProject* p = f->project();
        KySession* a = p->getAllSessionList().first().data();
        KySessionGroup* g = p->getTopLevelSessionGroupList().last().data();
        QCOMPARE(tree()->itemsFor(a).size(), 2);

        a->setDisplayName(QStringLiteral("trip"));
        tree()->selectItem(a);
        QCOMPARE(f->window->getSelectedSession(), a);
        KySessionSlider* slider = f->window->getSessionSlider();
        p->seekToPositionForSession(a, 2000000);
        QCOMPARE(slider->value(), 2000);
        slider->createBookAtCurrentPosition();
        KyMenuRunner::setHandler([](QMenu* menu, const QPoint&) {
            QAction* crop = menu->actions().first()->menu()->actions().first();
            crop->trigger();
            return crop;
        });
        slider->onCustomContextMenuRequested(QPoint(slider->markerX(1000), 1));
        QVERIFY(a->isCropped());
        const qint64 cropStart = a->getStartTimeOffsetInUs();

        tree()->collapseAll();
        tree()->rootItem()->setExpanded(true);
        tree()->itemFor(g)->setExpanded(true);
        p->shutdown();
        f->window->closeProject();

        f->window->openProject(path);
        p = f->project();
        a = p->getAllSessionList().first().data();
        g = p->getTopLevelSessionGroupList().last().data();
        QCOMPARE(a->getDisplayName(), QStringLiteral("trip"));
        QCOMPARE(a->getBookmarkList().size(), 1);
        QCOMPARE(a->getBookmarkList().first()->getPositionInUs(), qint64(2000000));
        QCOMPARE(a->getStartTimeOffsetInUs(), cropStart);
        QCOMPARE(QString::fromUtf8(p->getApplicationSetting(QStringLiteral("SessionTreeExpandedState"))),
                 QStringLiteral("Sessions,OBJECT:%1").arg(g->getObjectID()));
        QVERIFY(tree()->itemFor(g)->isExpanded());
        QVERIFY(!tree()->itemFor(p->getAllSessionsGroup().data())->isExpanded());
        QCOMPARE(tree()->itemFor(a)->text(0), a->getDisplayNameText());
        p->shutdown();
    }

    // A search match listed, shown, and a click seeks its session there.
    void searchSeeks()
    {
        f->window->openProject(makeSessionProject());
        KyProject* p = f->project();
        KySession* b = p->getAllSessionList().at(1).data();
        QDockWidget* dock = qobject_cast<QDockWidget*>(results()->parentWidget());
        emit p->clearSearchResults();
        p->emitNewSearchMatch(b, source(), 3000000, QStringLiteral("hit"));
        emit p->searchDone();
        QVERIFY(!dock || dock->isVisibleTo(f->window.get()));
        QCOMPARE(results()->topLevelItemCount(), 1);
        QSignalSpy times(p, &KyProject::playTimeUpdated);
        results()->setCurrentItem(results()->topLevelItem(0)->child(0));
        QCOMPARE(p->getCurrentSession(), b);
        QCOMPARE(static_cast<KySessionTreeItem*>(tree()->currentItem())->getComponent(),
                 static_cast<KyComponent*>(b));
        QCOMPARE(times.last().at(0).toLongLong(), qint64(3000000));
        QCOMPARE(f->window->findChild<KyPlayTimeWidget*>()->text(), QStringLiteral("00:00:03,000.000"));
        p->shutdown();
    }

    // Choosing a session in the tree starts its seek; the project closed at
    // once leaves the seek's end queued for the views, which their windows
    // hold until deleted later. The views outlive the project and their
    // source outlives the session: neither may be touched once gone, and
    // the source (with its worker) goes with the last view.
    void closeWhileAChosenSessionSeeks()
    {
        const QString path = makeRecordedProject();
        QVERIFY(!path.isEmpty());
        for (int i = 0; i < 30; ++i) {
            f->window->openProject(path);
            KyProject* p = f->project();
            QVERIFY(p);
            QCOMPARE(p->getPresenterList().size(), 3);
            KySession* session = p->getAllSessionList().value(0).data();
            QVERIFY(session);
            tree()->selectItem(session);
            QCOMPARE(p->getCurrentSession(), session);
            const QPointer<KyProject> project(p);
            const QPointer<KyLogDataFile> file(session->getLogFile(0).data());
            const QPointer<KySource> packets(source());
            QVERIFY(f->window->closeProject());
            QVERIFY(!project);
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
            QVERIFY(!file);
            QVERIFY(!packets);
        }
    }

    void speedReachesTheClock()
    {
        f->window->openProject(f->makeProject(QStringLiteral("s")));
        KyPlaybackTimer* clock = dynamic_cast<KyPlaybackTimer*>(f->project()->getPlaybackTimer().data());
        QVERIFY(clock);
        KyPlaySpeedWidget* speed = f->window->findChild<KyPlaySpeedWidget*>();
        speed->speedSlider()->setValue(9);
        QCOMPARE(clock->getSpeed(), 10.0f);
        speed->speedSlider()->setValue(-1);
        QCOMPARE(clock->getSpeed(), 0.5f);
        // Closed: the widget no longer drives the old project's clock.
        KyReference<KyProject> old = f->window->getProject();
        f->window->closeProject();
        speed->speedSlider()->setValue(4);
        QCOMPARE(clock->getSpeed(), 0.5f);
    }
};

QTEST_MAIN(TestSessionsWindow)
#include "tst_sessionswindow.moc"
