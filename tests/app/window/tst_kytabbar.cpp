// Workspace tabs: names and ids of new tabs, renaming, closing with the
// question, next/previous, and the saved tab list and scroll states.

#include "kytabbar.h"
#include "kytablineedit.h"
#include "kytestdialogprovider.h"

#include <QtTest/QtTest>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>

namespace {

QStringList names(const KyTabBar& bar)
{
    QStringList list;
    for (int i = 0; i + 1 < bar.count(); ++i)
        list << bar.tabText(i);
    return list;
}

QList<int> ids(const KyTabBar& bar)
{
    QList<int> list;
    for (int i = 0; i + 1 < bar.count(); ++i)
        list << bar.tabIdAt(i);
    return list;
}

void rename(KyTabBar& bar, int index, const QString& text)
{
    bar.setCurrentIndex(index);
    bar.startRename();
    bar.renameEditor()->setText(text);
    bar.onTabEditFinished();
}

} // namespace

class TestKyTabBar : public QObject
{
    Q_OBJECT

private slots:
    void newTabsAndNames()
    {
        KyTabBar bar;
        QSignalSpy selected(&bar, &KyTabBar::tabSelected);
        QSignalSpy listChanged(&bar, &KyTabBar::tabListChanged);
        QCOMPARE(names(bar), QStringList{"Workspace1"});
        QCOMPARE(bar.currentTabId(), 0);
        QVERIFY(!bar.tabButton(0, QTabBar::RightSide));

        bar.createNewTab();
        // Selecting the new-tab tab creates a tab too.
        bar.setCurrentIndex(bar.count() - 1);
        QCOMPARE(names(bar), (QStringList{"Workspace1", "Workspace2", "Workspace3"}));
        QCOMPARE(ids(bar), (QList<int>{0, 1, 2}));
        QCOMPARE(bar.currentTabId(), 2);
        QCOMPARE(selected.size(), 2);
        QCOMPARE(selected.last(), (QVariantList{1, 2}));
        QCOMPARE(listChanged.size(), 2);
        QVERIFY(bar.tabButton(1, QTabBar::RightSide));

        // A renamed tab frees its name; an empty rename keeps the old one;
        // the first tab can be renamed.
        rename(bar, 1, QStringLiteral("Plots"));
        rename(bar, 2, QString());
        rename(bar, 0, QStringLiteral("Main"));
        QCOMPARE(names(bar), (QStringList{"Main", "Plots", "Workspace3"}));
        bar.createNewTab();
        QCOMPARE(names(bar).last(), QStringLiteral("Workspace1"));
        bar.createNewTab();
        QCOMPARE(names(bar).last(), QStringLiteral("Workspace2"));

        // Esc hides the editor without committing.
        bar.setCurrentIndex(1);
        bar.startRename();
        bar.renameEditor()->setText(QStringLiteral("never"));
        QTest::keyClick(bar.renameEditor(), Qt::Key_Escape);
        QVERIFY(bar.renameEditor()->isHidden());
        QCOMPARE(bar.tabText(1), QStringLiteral("Plots"));
    }

    void closeAndNavigate()
    {
        KyTabBar bar;
        bar.createNewTab();
        bar.createNewTab(); // ids 0, 1, 2
        QScrollBar h(Qt::Horizontal);
        QScrollBar v(Qt::Vertical);
        bar.storeScrollState(1, &h, &v);

        KyTestDialogProvider dialogs;
        dialogs.yesNoAnswers << false;
        qobject_cast<QPushButton*>(bar.tabButton(1, QTabBar::RightSide))->click();
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests.first().title, QStringLiteral("Warning"));
        QCOMPARE(dialogs.requests.first().text, QStringLiteral("Are you sure to remove tab 'Workspace2' ?"));
        QCOMPARE(ids(bar), (QList<int>{0, 1, 2}));
        QVERIFY(bar.hasScrollState(1));

        // The close button still works after No.
        dialogs.yesNoAnswers << true;
        bar.setCurrentIndex(1);
        qobject_cast<QPushButton*>(bar.tabButton(1, QTabBar::RightSide))->click();
        QCOMPARE(ids(bar), (QList<int>{0, 2}));
        QCOMPARE(bar.currentTabId(), 0);
        QVERIFY(!bar.hasScrollState(1));

        // Ids are never reused.
        bar.createNewTab();
        QCOMPARE(ids(bar), (QList<int>{0, 2, 3}));

        // Previous from the first goes to the last workspace tab, next from
        // the last to the first; no tab is created.
        bar.setCurrentIndex(0);
        bar.switchToPrevTab();
        QCOMPARE(bar.currentTabId(), 3);
        bar.switchToNextTab();
        QCOMPARE(bar.currentTabId(), 0);
        QCOMPARE(bar.count(), 4);
        bar.selectTabById(2);
        QCOMPARE(bar.currentTabId(), 2);
    }

    void tabState_data()
    {
        QTest::addColumn<QByteArray>("state");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QList<int>>("ids");
        QTest::addColumn<int>("nextId");
        QTest::newRow("two tabs") << QByteArray("0&576f726b737061636531&3&506c6f7473")
                                  << QStringList{"Workspace1", "Plots"} << QList<int>{0, 3} << 4;
        QTest::newRow("renamed first") << QByteArray("0&4d61696e") << QStringList{"Main"} << QList<int>{0} << 1;
        QTest::newRow("odd part count") << QByteArray("0&576f726b737061636531&3")
                                        << QStringList{"Workspace1"} << QList<int>{0} << 1;
        QTest::newRow("empty") << QByteArray() << QStringList{"Workspace1"} << QList<int>{0} << 1;
    }
    void tabState()
    {
        QFETCH(QByteArray, state);
        QFETCH(QStringList, names);
        QFETCH(QList<int>, ids);
        QFETCH(int, nextId);
        KyTabBar bar;
        bar.createNewTab();
        bar.createNewTab();
        rename(bar, 1, QStringLiteral("Old"));
        QSignalSpy listChanged(&bar, &KyTabBar::tabListChanged);
        bar.restoreTabState(state);
        QCOMPARE(::names(bar), names);
        QCOMPARE(::ids(bar), ids);
        QCOMPARE(bar.nextTabId(), nextId);
        QCOMPARE(bar.currentTabId(), 0);
        if (!state.isEmpty() && names.size() > 1)
            QCOMPARE(bar.saveTabState(), state);
        QVERIFY(listChanged.isEmpty());
    }

    void scrollStates()
    {
        KyTabBar bar;
        QScrollBar h(Qt::Horizontal);
        QScrollBar v(Qt::Vertical);
        h.setRange(0, 500);
        h.setValue(120);
        h.setPageStep(40);
        h.setSingleStep(3);
        v.setRange(-10, 90);
        v.setValue(-5);
        bar.storeScrollState(4, &h, &v);
        const QByteArray saved = bar.saveScrollStates();
        QCOMPARE(saved, QByteArray("4&120&0&500&40&3&-5&-10&90&10&1"));

        KyTabBar other;
        other.restoreScrollStates(QByteArray("1&2&3")); // not a multiple of eleven
        QVERIFY(!other.hasScrollState(1));
        other.restoreScrollStates(saved);
        QScrollBar h2(Qt::Horizontal);
        QScrollBar v2(Qt::Vertical);
        other.applyScrollState(4, &h2, &v2);
        QCOMPARE(h2.maximum(), 500);
        QCOMPARE(h2.value(), 120);
        QCOMPARE(h2.pageStep(), 40);
        QCOMPARE(v2.minimum(), -10);
        QCOMPARE(v2.value(), -5);
        QCOMPARE(other.saveScrollStates(), saved);
    }
};

QTEST_MAIN(TestKyTabBar)
#include "tst_kytabbar.moc"
