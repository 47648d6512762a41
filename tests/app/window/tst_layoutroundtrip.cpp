// Each project's workspace kept through save, close and reopen from the
// project file: docks, workspace tabs (names with "&", "," and non-ASCII),
// the active tab, presenter windows and their stacking order; what an
// ill-formed stored state gives; and the Recent projects menu rules.

#include "kydockedgui.h"
#include "kymdimanager.h"
#include "kypresenterwindow.h"
#include "kytabbar.h"
#include "kytablineedit.h"
#include "kytestpresenter.h"
#include "kywindowtestfixture.h"
#include "mainwindowform.h"

#include <QtTest/QtTest>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMdiArea>
#include <QtWidgets/QMenu>

#include <memory>

namespace {

QStringList tabNames(const KyTabBar* bar)
{
    QStringList list;
    for (int i = 0; i + 1 < bar->count(); ++i)
        list << bar->tabText(i);
    return list;
}

QList<int> tabIds(const KyTabBar* bar)
{
    QList<int> list;
    for (int i = 0; i + 1 < bar->count(); ++i)
        list << bar->tabIdAt(i);
    return list;
}

void renameCurrent(KyTabBar* bar, const QString& text)
{
    bar->startRename();
    bar->renameEditor()->setText(text);
    bar->onTabEditFinished();
}

} // namespace

class TestLayoutRoundTrip : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KyWindowTestFixture> m_fixture;
    QString m_projectDir;

    KyDockedGui* window() const { return m_fixture->window.get(); }
    KyProject* project() const { return m_fixture->project(); }
    KyTabBar* tabs() const { return window()->getTabBar(); }

    KyPresenterWindow* addPresenter(const QString& nickName)
    {
        auto* presenter = new KyTestPresenter(project(), nullptr, true);
        presenter->setNickName(nickName);
        project()->addPresenter(presenter);
        return window()->presenterWindowFor(presenter);
    }

    QStringList stackedNicknames() const
    {
        QStringList list;
        for (KyPresenterWindow* w : window()->presenterWindows())
            if (w->isVisible())
                list << w->getPresenter()->getNickName();
        return list;
    }

    // Saves and closes the project, then opens it again in a new window,
    // so that everything restored comes from the project file.
    void saveAndReopenInNewWindow()
    {
        window()->onSaveProject();
        QVERIFY(window()->closeProject());
        m_fixture->window.reset(new KyDockedGui);
        window()->resize(1200, 800);
        window()->show();
        window()->openProject(m_projectDir);
        QVERIFY(project());
    }

private slots:
    void initTestCase() { KyTestPresenter::descriptor(true); }

    void init()
    {
        m_fixture.reset(new KyWindowTestFixture);
        m_projectDir = m_fixture->makeProject(QStringLiteral("layout"), false);
        window()->resize(1200, 800);
        window()->show();
        window()->openProject(m_projectDir);
        QVERIFY(project());
    }

    void cleanup() { m_fixture.reset(); }

    // Docks, tabs with awkward names and the active tab come back.
    void docksAndTabs()
    {
        QVERIFY(window()->consoleDock()->isVisible());
        QCOMPARE(window()->dockWidgetArea(window()->sessionsDock()), Qt::RightDockWidgetArea);
        tabs()->createNewTab(); // id 1
        renameCurrent(tabs(), QStringLiteral("R&D, Größe"));
        tabs()->createNewTab(); // id 2
        renameCurrent(tabs(), QStringLiteral("日本 & co"));
        tabs()->createNewTab(); // id 3
        m_fixture->dialogs->yesNoAnswers << true;
        tabs()->onCloseButtonClicked(2);
        tabs()->selectTabById(1);
        window()->consoleDock()->hide();
        window()->removeDockWidget(window()->sessionsDock());
        window()->addDockWidget(Qt::TopDockWidgetArea, window()->sessionsDock());
        window()->sessionsDock()->show();
        const QStringList names = tabNames(tabs());
        QCOMPARE(names.size(), 3);
        QCOMPARE(tabIds(tabs()), (QList<int>{0, 1, 3}));

        saveAndReopenInNewWindow();
        QCOMPARE(tabNames(tabs()), names);
        QCOMPARE(tabIds(tabs()), (QList<int>{0, 1, 3}));
        QCOMPARE(tabs()->currentTabId(), 1);
        QVERIFY(window()->consoleDock()->isHidden());
        QCOMPARE(window()->dockWidgetArea(window()->sessionsDock()), Qt::TopDockWidgetArea);
        // The next new tab gets an id above the largest.
        tabs()->createNewTab();
        QCOMPARE(tabs()->currentTabId(), 4);
    }

    // Presenter windows: the saved stacking order, windows of other tabs
    // hidden until their tab is selected; none open at saving: all shown.
    void presenterWindows_data()
    {
        QTest::addColumn<bool>("closeAll");
        QTest::newRow("stacking order") << false;
        QTest::newRow("none open") << true;
    }
    void presenterWindows()
    {
        QFETCH(bool, closeAll);
        KyPresenterWindow* a = addPresenter(QStringLiteral("a"));
        KyPresenterWindow* b = addPresenter(QStringLiteral("b"));
        KyPresenterWindow* c = addPresenter(QStringLiteral("c"));
        tabs()->createNewTab(); // id 1
        KyPresenterWindow* other = addPresenter(QStringLiteral("other"));
        tabs()->selectTabById(0);
        window()->getMdiArea()->setActiveSubWindow(a); // a on top: b, c, a
        QCOMPARE(stackedNicknames(), (QStringList{"b", "c", "a"}));
        if (closeAll) {
            for (KyPresenterWindow* w : {a, b, c, other})
                w->close();
        }
        saveAndReopenInNewWindow();
        if (closeAll) {
            QCOMPARE(project()->getApplicationSetting(QStringLiteral("presenterZOrder")), QByteArray());
            QCOMPARE(window()->presenterWindows().size(), 4);
            for (KyPresenterWindow* w : window()->presenterWindows())
                QVERIFY2(w->isVisible(), qPrintable(w->getPresenter()->getNickName()));
            return;
        }
        QCOMPARE(stackedNicknames(), (QStringList{"b", "c", "a"}));
        tabs()->selectTabById(1);
        QCOMPARE(stackedNicknames(), QStringList{"other"});
    }

    // Ill-formed stored texts: ignored or read as 0, never a crash.
    void illFormedState_data()
    {
        QTest::addColumn<QByteArray>("tabState");
        QTest::addColumn<QByteArray>("scrollState");
        QTest::addColumn<QByteArray>("activeTab");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("scrollKept");
        QTest::newRow("odd tab list") << QByteArray("0&576f726b737061636531&3") << QByteArray() << QByteArray("3")
                                      << QStringList{"Workspace1"} << 0 << false;
        QTest::newRow("scroll not a multiple of eleven")
            << QByteArray("0&41&5&42") << QByteArray("5&1&0&9&1&1&0&0&0&1") << QByteArray("5")
            << QStringList{"A", "B"} << 5 << false;
        QTest::newRow("active tab not a number")
            << QByteArray("0&41&5&42") << QByteArray("5&1&0&9&1&1&0&0&0&1&1") << QByteArray("five")
            << QStringList{"A", "B"} << 0 << true;
    }
    void illFormedState()
    {
        QFETCH(QByteArray, tabState);
        QFETCH(QByteArray, scrollState);
        QFETCH(QByteArray, activeTab);
        QFETCH(QStringList, names);
        QFETCH(int, current);
        QFETCH(bool, scrollKept);
        const bool consoleShown = window()->consoleDock()->isVisible();
        QVERIFY(window()->closeProject());
        {
            KyReference<KyProject> p = KyProject::openProject(m_projectDir, nullptr);
            QVERIFY(p);
            p->addApplicationSetting(QStringLiteral("tabState"), tabState);
            p->addApplicationSetting(QStringLiteral("tabScrollState"), scrollState);
            p->addApplicationSetting(QStringLiteral("activeTabID"), activeTab);
            p->addApplicationSetting(QStringLiteral("windowState"), QByteArray("not a state"));
            p->saveProject();
        }
        window()->openProject(m_projectDir);
        QVERIFY(project());
        QCOMPARE(tabNames(tabs()), names);
        QCOMPARE(tabs()->currentTabId(), current);
        QCOMPARE(tabs()->hasScrollState(5), scrollKept);
        QCOMPARE(window()->consoleDock()->isVisible(), consoleShown);
    }

    // The Recent projects submenu: disabled with no entry and with the open
    // project as the only one; otherwise every project but the open one.
    void recentProjects_data()
    {
        QTest::addColumn<bool>("other"); // another project in the list
        QTest::addColumn<bool>("open");  // the project opened
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("entries");
        QTest::newRow("none") << false << false << false << 0;
        QTest::newRow("only the open one") << false << true << false << 0;
        QTest::newRow("another, none open") << true << false << true << 1;
        QTest::newRow("the open one and another") << true << true << true << 1;
    }
    void recentProjects()
    {
        QFETCH(bool, other);
        QFETCH(bool, open);
        QFETCH(bool, enabled);
        QFETCH(int, entries);
        // A window of its own on settings of its own (an empty list).
        QVERIFY(window()->closeProject());
        m_fixture->window.reset();
        m_fixture->settings = KyReference<KyGlobalSettings>(
            new KyGlobalSettings(m_fixture->dir->path() + QStringLiteral("/recent-settings")));
        if (other)
            m_fixture->settings->addToRecentProjectList(m_fixture->makeProject(QStringLiteral("other")),
                                                        QStringLiteral("other"));
        m_fixture->window.reset(new KyDockedGui);
        if (open) {
            window()->openProject(m_projectDir);
            QVERIFY(project());
            QCOMPARE(m_fixture->settings->getRecentProjectPathList().size(), other ? 2 : 1);
        }
        QMenu* menu = window()->form()->menuRecent_projects;
        QCOMPARE(menu->isEnabled(), enabled);
        QCOMPARE(menu->actions().size(), entries);
    }
};

QTEST_MAIN(TestLayoutRoundTrip)
#include "tst_layoutroundtrip.moc"
