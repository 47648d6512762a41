// Presenter windows in the main window: created for presenters added to the
// project, placed on workspace tabs, moved between tabs, selected, removed,
// recreated, and restored with their tab, place and open state when the
// project is opened again; and the sub-window's own behaviour.

#include "kycomponentpropertywidget.h"
#include "kyfixedpresenter.h"
#include "kyfixedscrollarea.h"
#include "kyfixedwidget.h"
#include "kymdimanager.h"
#include "kypresenterwindow.h"
#include "kyproject.h"
#include "kytabbar.h"
#include "kytestpresenter.h"
#include "kywindowtestfixture.h"

#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>

#include <memory>

class TestPresenterWindows : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KyWindowTestFixture> m_fixture;
    KyDockedGui* m_window = nullptr;
    QString m_projectDir;

    KyProject* project() const { return m_fixture->project(); }
    KyTabBar* tabs() const { return m_window->getTabBar(); }

    KyPresenter* addPresenter(const QString& nickName)
    {
        auto* presenter = new KyTestPresenter(project(), nullptr, true);
        presenter->setNickName(nickName);
        project()->addPresenter(presenter);
        return presenter;
    }

    KyPresenter* presenterNamed(const QString& nickName) const
    {
        for (const KyReference<KyPresenter>& p : project()->getPresenterList())
            if (p->getNickName() == nickName)
                return p.data();
        return nullptr;
    }

    KyPresenterWindow* windowOf(const QString& nickName) const
    {
        return m_window->presenterWindowFor(presenterNamed(nickName));
    }

    void reopen()
    {
        m_window->closeProject();
        QCoreApplication::processEvents();
        m_window->openProject(m_projectDir);
        QVERIFY(project());
    }

private slots:
    void initTestCase()
    {
        KyTestPresenter::descriptor(true); // reloads the test presenters
    }

    void init()
    {
        m_fixture.reset(new KyWindowTestFixture);
        m_window = m_fixture->window.get();
        m_projectDir = m_fixture->makeProject(QStringLiteral("views"), false);
        m_window->resize(1200, 800);
        m_window->show();
        m_window->openProject(m_projectDir);
        QVERIFY(project());
    }

    void cleanup()
    {
        m_window = nullptr;
        m_fixture.reset();
    }

    // The fixed trace's quick search opens at the trace the user clicked,
    // with F3 and with its context menu entry, and takes the keyboard; the
    // line stays while the menu has the window's activation.
    void fixedTraceQuickSearch()
    {
        auto* presenter = new KyFixedPresenter(project(), KyReference<KySource>());
        project()->addPresenter(presenter);
        QApplication::setActiveWindow(m_window);
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        KyFixedWidget* trace = presenter->getWidget();
        QVERIFY(trace);
        QTRY_VERIFY(trace->isVisible());
        KyFixedScrollArea* area = nullptr;
        for (QWidget* w = trace; w && !area; w = w->parentWidget())
            area = qobject_cast<KyFixedScrollArea*>(w);
        QVERIFY(area);
        const auto lineShown = [area]() {
            return area->quickSearchLine() && area->quickSearchLine()->isVisible()
                   && QApplication::focusWidget() == area->quickSearchLine();
        };

        QTest::mouseClick(trace, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QVERIFY(QApplication::focusWidget());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        QVERIFY(lineShown());
        QTest::keyClick(area->quickSearchLine(), Qt::Key_Escape);
        QTRY_VERIFY(!area->quickSearchLine()->isVisible());

        // The menu entry, chosen in the trace's context menu.
        QTest::mouseClick(trace, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
        QTimer::singleShot(0, []() {
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            QVERIFY(menu);
            for (QAction* action : menu->actions())
                if (action->text() == QLatin1String("Quick search"))
                    menu->setActiveAction(action);
            QTest::keyClick(menu, Qt::Key_Return);
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), trace->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(trace, &event);
        // The menu took the window's activation (this platform gives it back
        // to no one): the line waits for it and has the focus again.
        QVERIFY(area->quickSearchLine()->isVisible());
        QApplication::setActiveWindow(m_window);
        QTRY_VERIFY(lineShown());
    }

    // A new presenter window opens large enough to show its content: the
    // fixed trace shows several lines, not only its header and one row.
    void newWindowShowsItsContent()
    {
        auto* presenter = new KyFixedPresenter(project(), KyReference<KySource>());
        project()->addPresenter(presenter);
        KyFixedWidget* trace = presenter->getWidget();
        QVERIFY(trace);
        QTRY_VERIFY(trace->isVisible());
        KyPresenterWindow* window = m_window->presenterWindowFor(presenter);
        QVERIFY(window);
        const QSize area = m_window->findChild<KyMdiManager*>()->viewport()->size();
        const int shownLines = trace->visibleRegion().boundingRect().height() / trace->lineHeight();
        QVERIFY2(shownLines >= 8,
                 qPrintable(QStringLiteral("%1 lines in a window of %2 x %3 (area %4 x %5)")
                                .arg(shownLines)
                                .arg(window->width())
                                .arg(window->height())
                                .arg(area.width())
                                .arg(area.height())));
        // Within the visible area: the area does not scroll to place it.
        QVERIFY(window->width() <= area.width() && window->height() <= area.height());
    }

    // A presenter added while tab 2 is current lands on tab 2, shown; the
    // "Move to" menu lists the workspace tabs and moves the window; the
    // tab switch shows the windows of the tab and hides the others.
    void windowsFollowTheTabs()
    {
        KyPresenter* first = addPresenter(QStringLiteral("first"));
        KyPresenterWindow* w1 = m_window->presenterWindowFor(first);
        QVERIFY(w1);
        QCOMPARE(w1->getTabID(), 0);
        QVERIFY(w1->isVisible());
        QVERIFY(w1->getPresenterWidget());
        QCOMPARE(w1->windowTitle(), QStringLiteral("first"));
        QVERIFY(!w1->moveToAction()->isEnabled()); // one workspace tab

        tabs()->createNewTab(); // "Workspace2", id 1, current
        QCOMPARE(tabs()->currentTabId(), 1);
        QVERIFY(w1->isHidden());
        QVERIFY(w1->isShownBefore());
        KyPresenterWindow* w2 = m_window->presenterWindowFor(addPresenter(QStringLiteral("second")));
        QCOMPARE(w2->getTabID(), 1);
        QVERIFY(w2->isVisible());

        // Both windows list both tabs, their own checked.
        QCOMPARE(kyActionTexts(w2->workspaceMenu()->actions()),
                 (QStringList{QStringLiteral("1 - Workspace1"), QStringLiteral("2 - Workspace2")}));
        QVERIFY(w1->moveToAction()->isEnabled());
        QVERIFY(w1->workspaceMenu()->actions().at(0)->isChecked());
        QVERIFY(w2->workspaceMenu()->actions().at(1)->isChecked());

        // Choosing the own tab emits nothing; another tab moves the window
        // there and shows that tab.
        QSignalSpy moved(w2, &KyPresenterWindow::tabIDChanged);
        w2->workspaceMenu()->actions().at(1)->trigger();
        QCOMPARE(moved.count(), 0);
        w2->workspaceMenu()->actions().at(0)->trigger();
        QCOMPARE(moved.count(), 1);
        QCOMPARE(tabs()->currentTabId(), 0);
        QVERIFY(w1->isVisible());
        QVERIFY(w2->isVisible());

        // Selecting a presenter whose window sits on another tab switches
        // to that tab and activates the window.
        tabs()->createNewTab(); // id 2
        QVERIFY(w1->isHidden() && w2->isHidden());
        m_window->onObjectSelected(first);
        QCOMPARE(tabs()->currentTabId(), 0);
        QVERIFY(w1->isVisible());
        QCOMPARE(m_window->getMdiArea()->activeSubWindow(), w1);
        QVERIFY(m_window->getPropertyPages()->currentWidget());

        // A window closed by the user stays closed on tab switches.
        w2->close();
        QVERIFY(!w2->isShownBefore());
        tabs()->selectTabById(2);
        tabs()->selectTabById(0);
        QVERIFY(w2->isHidden());
        QVERIFY(w1->isVisible());
    }

    // Saved and opened again: every window on its tab, at its place, open
    // or closed as it was.
    void windowsRestored()
    {
        KyPresenterWindow* a = m_window->presenterWindowFor(addPresenter(QStringLiteral("a")));
        KyPresenterWindow* closed = m_window->presenterWindowFor(addPresenter(QStringLiteral("closed")));
        a->setGeometry(QRect(30, 40, 320, 210));
        closed->close();
        tabs()->createNewTab(); // id 1
        KyPresenterWindow* b = m_window->presenterWindowFor(addPresenter(QStringLiteral("b")));
        b->setGeometry(QRect(200, 100, 300, 200));
        tabs()->selectTabById(0);
        const quint64 idB = b->getPresenter()->getObjectID();

        m_window->onSaveProject();
        QCOMPARE(QString::fromLatin1(project()->getApplicationSetting(QStringLiteral("Presenter%1_TabID").arg(idB))),
                 QStringLiteral("1"));
        reopen();

        QCOMPARE(m_window->presenterWindows().size(), 3);
        QCOMPARE(tabs()->count(), 3); // two workspaces and the new-tab tab
        QCOMPARE(tabs()->currentTabId(), 0);
        a = windowOf(QStringLiteral("a"));
        b = windowOf(QStringLiteral("b"));
        closed = windowOf(QStringLiteral("closed"));
        QVERIFY(a && b && closed);
        QCOMPARE(a->getTabID(), 0);
        QCOMPARE(b->getTabID(), 1);
        QVERIFY(a->isVisible());
        QCOMPARE(a->geometry(), QRect(30, 40, 320, 210));
        QVERIFY(b->isHidden());
        QVERIFY(closed->isHidden());
        QVERIFY(!closed->isShownBefore());

        tabs()->selectTabById(1);
        QVERIFY(b->isVisible());
        QCOMPARE(b->geometry(), QRect(200, 100, 300, 200));
        QVERIFY(a->isHidden());
    }

    // Removal deletes the window; a presenter asking for a new widget gets
    // a new window in the old one's place.
    void removedAndRecreated()
    {
        auto* presenter = static_cast<KyTestPresenter*>(addPresenter(QStringLiteral("p")));
        QPointer<KyPresenterWindow> old = m_window->presenterWindowFor(presenter);
        old->setGeometry(QRect(10, 20, 250, 150));
        emit presenter->recreatePresenterWidget();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!old);
        KyPresenterWindow* renewed = m_window->presenterWindowFor(presenter);
        QVERIFY(renewed);
        QCOMPARE(presenter->widgetsCreated, 2);
        QCOMPARE(renewed->geometry(), QRect(10, 20, 250, 150));
        QVERIFY(renewed->isVisible());

        QPointer<KyPresenterWindow> gone = renewed;
        m_fixture->dialogs->yesNoAnswers << true;
        presenter->deleteComponentAction();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!gone);
        QVERIFY(m_window->presenterWindows().isEmpty());
    }

    // Maximised inside the MDI area: a normal window covering the viewport.
    // An invalid background colour clears the flag but keeps the style.
    void subWindowBehaviour()
    {
        KyPresenter* presenter = addPresenter(QStringLiteral("x"));
        KyPresenterWindow* w = m_window->presenterWindowFor(presenter);
        w->showMaximized();
        QVERIFY(!(w->windowState() & Qt::WindowMaximized));
        QCOMPARE(w->geometry(), w->parentWidget()->rect());

        presenter->setBackgroundColor(QColor(1, 2, 3, 4));
        QCOMPARE(w->styleSheet(), QStringLiteral("*[presenterBackgroundSet=\"true\"] { background:rgba(1,2,3,4); }"));
        QVERIFY(w->property("presenterBackgroundSet").toBool());
        presenter->setBackgroundColor(QColor());
        QVERIFY(!w->property("presenterBackgroundSet").toBool());
        QVERIFY(w->styleSheet().contains(QStringLiteral("rgba(1,2,3,4)")));

        presenter->setNickName(QStringLiteral("renamed"));
        QCOMPARE(w->windowTitle(), QStringLiteral("renamed"));

        // The system menu: the presenter's actions, then "Move to".
        w->rebuildSystemMenu();
        const QList<QAction*> entries = w->systemMenu()->actions();
        QVERIFY(!entries.isEmpty());
        QCOMPARE(entries.last(), w->moveToAction());
        QVERIFY(kyActionTexts(entries).contains(QStringLiteral("Delete")));
    }
};

QTEST_MAIN(TestPresenterWindows)
#include "tst_presenterwindows.moc"
