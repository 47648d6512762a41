// The play bar's time texts and entry field, the play speed control, the
// tree column stretcher and the search results list.

#include "kyplayspeedwidget.h"
#include "kyplaytimewidget.h"
#include "kysearchresultlistwidget.h"
#include "kytestpacketsource.h"
#include "kytestprojectsession.h"
#include "kytreewidgetcolumnstretcher.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTreeWidget>

class TestPlayBar : public QObject
{
    Q_OBJECT

private slots:
    void formatTime_data()
    {
        QTest::addColumn<qint64>("us");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << qint64(0) << "00:00:00,000.000";
        QTest::newRow("every field") << qint64(3723004005) << "01:02:03,004.005";
        QTest::newRow("100 hours") << qint64(360000000000) << "100:00:00,000.000";
        QTest::newRow("past a day") << qint64(90000000001) << "25:00:00,000.001";
    }
    void formatTime()
    {
        QFETCH(qint64, us);
        QFETCH(QString, text);
        QCOMPARE(formatTimeText(us), text);
    }

    void parseTime_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("base");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("fixed form") << "00:01:02,003.004" << qint64(7) << qint64(62003004);
        QTest::newRow("fixed form unchecked minutes") << "00:75:00,000.000" << qint64(0) << qint64(4500000000);
        QTest::newRow("fixed form with +") << "+00:01:02,003.004" << qint64(7) << qint64(-1);
        QTest::newRow("fixed form three hour digits") << "100:00:00,000.000" << qint64(0) << qint64(-1);
        QTest::newRow("relative sum") << "+1s 500ms" << qint64(1000) << qint64(1501000);
        QTest::newRow("relative ms") << "+500ms" << qint64(2000000) << qint64(2500000);
        QTest::newRow("minutes") << "2m" << qint64(5) << qint64(120000000);
        QTest::newRow("negative step") << "+-5s" << qint64(6000000) << qint64(1000000);
        QTest::newRow("us and hours") << "10us 3h" << qint64(0) << qint64(10800000010);
        QTest::newRow("lone plus") << "+" << qint64(5) << qint64(-1);
        QTest::newRow("empty") << "" << qint64(5) << qint64(-1);
        QTest::newRow("double space") << "1s  2s" << qint64(0) << qint64(-1);
        QTest::newRow("no unit") << "15" << qint64(0) << qint64(-1);
        QTest::newRow("upper-case unit") << "1S" << qint64(0) << qint64(-1);
        // A number that is no whole integer makes the text invalid instead
        // of counting as 0 (which sought "1.5s 2ms" to 2 ms).
        QTest::newRow("fraction") << "1.5s 2ms" << qint64(0) << qint64(-1);
        QTest::newRow("unit without number") << "s" << qint64(0) << qint64(-1);
        QTest::newRow("letters") << "xs" << qint64(0) << qint64(-1);
        QTest::newRow("inner space sign") << "+ 1s" << qint64(0) << qint64(-1);
        // Sums beyond 64 bits are invalid, not wrapped.
        QTest::newRow("product overflow") << "3000000000h" << qint64(0) << qint64(-1);
        QTest::newRow("number overflow") << "99999999999999999999us" << qint64(0) << qint64(-1);
        QTest::newRow("sum overflow") << "+1us" << std::numeric_limits<qint64>::max() << qint64(-1);
        QTest::newRow("largest") << "9223372036854775807us" << qint64(0) << std::numeric_limits<qint64>::max();
    }
    void parseTime()
    {
        QFETCH(QString, text);
        QFETCH(qint64, base);
        QFETCH(qint64, expected);
        QCOMPARE(parseTimeText(text, base), expected);
    }

    // The entry field: Return enters a valid text (a "+" entry counts from
    // the shown time); an invalid text, Escape and a lost focus enter
    // nothing.
    void timeEntry()
    {
        QWidget top;
        KyPlayTimeWidget* w = new KyPlayTimeWidget(&top);
        w->resize(200, 20);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QCOMPARE(w->text(), QStringLiteral("00:00:00,000.000"));
        w->setPlayTimeInUs(2000000);
        QCOMPARE(w->text(), QStringLiteral("00:00:02,000.000"));
        QSignalSpy entered(w, &KyPlayTimeWidget::newTimeEntered);

        QTest::mouseDClick(w, Qt::LeftButton);
        QVERIFY(w->editor() && w->editor()->isVisible());
        QCOMPARE(w->editor()->selectedText(), QStringLiteral("00:00:02,000.000"));
        QTest::keyClicks(w->editor(), QStringLiteral("+1s 500ms"));
        QTest::keyClick(w->editor(), Qt::Key_Return);
        QVERIFY(!w->editor()->isVisible());
        QCOMPARE(entered.count(), 1);
        QCOMPARE(entered.at(0).at(0).toLongLong(), qint64(3500000));

        w->activateEdit();
        w->editor()->setText(QStringLiteral("1.5s"));
        QTest::keyClick(w->editor(), Qt::Key_Return);
        QCOMPARE(entered.count(), 1);

        w->activateEdit();
        w->editor()->setText(QStringLiteral("3s"));
        QTest::keyClick(w->editor(), Qt::Key_Escape);
        QVERIFY(!w->editor()->isVisible());
        QCOMPARE(entered.count(), 1);
    }

    void speed_data()
    {
        QTest::addColumn<int>("speed");
        QTest::addColumn<int>("pitch");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("fineEnabled");
        QTest::newRow("normal") << 0 << 0 << "   1x" << 1.0 << true;
        QTest::newRow("ten") << 9 << 0 << "  10x" << 10.0 << false;
        QTest::newRow("half") << -1 << 0 << " 1/2x" << 0.5 << true;
        QTest::newRow("slowest") << -100 << 0 << "1/101x" << 1.0 / 101 << false;
        QTest::newRow("fastest") << 100 << 0 << "  101x" << 101.0 << false;
        QTest::newRow("fine up") << 0 << 50 << "   1x" << 1.5 << true;
        QTest::newRow("fine lowest") << 0 << -99 << "   1x" << 0.01 << true;
        QTest::newRow("fine on slow") << -1 << -50 << " 1/2x" << 0.4 << true;
        QTest::newRow("fine on 3x") << 2 << 50 << "   3x" << 3.5 << true;
        QTest::newRow("fine dropped at 4x") << 3 << 50 << "   4x" << 4.0 << false;
        QTest::newRow("fine dropped at 1/4x") << -3 << 50 << " 1/4x" << 0.25 << false;
    }
    void speed()
    {
        QFETCH(int, speed);
        QFETCH(int, pitch);
        QFETCH(QString, text);
        QFETCH(double, factor);
        QFETCH(bool, fineEnabled);
        KyPlaySpeedWidget w;
        QCOMPARE(w.text(), QStringLiteral("   1x"));
        QCOMPARE(w.font().family(), QStringLiteral("Monospac821 BT"));
        QCOMPARE(w.popupMode(), QToolButton::InstantPopup);
        QSignalSpy factors(&w, &KyPlaySpeedWidget::speedFactorChanged);
        w.finePitchSlider()->setValue(pitch);
        w.speedSlider()->setValue(speed);
        QCOMPARE(w.text(), text);
        // No factor is emitted while nothing moved (the clock starts at 1x).
        const float last = factors.isEmpty() ? 1.0f : factors.last().at(0).toFloat();
        QVERIFY(qAbs(last - factor) < 1e-5);
        QCOMPARE(w.finePitchSlider()->isEnabled(), fineEnabled);
        QCOMPARE(w.finePitchLabel()->isEnabled(), fineEnabled);
    }

    // Leaving the fine pitch range drops its effect; coming back restores it.
    void finePitchComesBack()
    {
        KyPlaySpeedWidget w;
        QSignalSpy factors(&w, &KyPlaySpeedWidget::speedFactorChanged);
        w.speedSlider()->setValue(2);
        w.finePitchSlider()->setValue(40);
        QVERIFY(qAbs(factors.last().at(0).toFloat() - 3.4f) < 1e-5);
        w.speedSlider()->setValue(3);
        QCOMPARE(factors.last().at(0).toFloat(), 4.0f);
        w.speedSlider()->setValue(2);
        QVERIFY(qAbs(factors.last().at(0).toFloat() - 3.4f) < 1e-5);
        QCOMPARE(KySlider().sizeHint().width(), QSlider(Qt::Horizontal).sizeHint().width() * 4);
    }

    // The stretched column fills the width while the header is hidden and
    // alone takes width changes while it is shown.
    void stretcher()
    {
        QTreeWidget tree;
        tree.setColumnCount(4);
        tree.setHeaderLabels({"A", "B", "Target", "D"});
        tree.header()->setStretchLastSection(false);
        tree.resize(400, 200);
        tree.header()->setMinimumSectionSize(10);
        tree.header()->hide();
        auto* stretcher = new KyTreeWidgetColumnStretcher(&tree, 2);
        QCOMPARE(stretcher->parent(), tree.header());
        QCOMPARE(tree.header()->sectionResizeMode(2), QHeaderView::Stretch);
        QCOMPARE(tree.header()->sectionResizeMode(0), QHeaderView::ResizeToContents);

        tree.header()->show();
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        QCOMPARE(tree.header()->sectionResizeMode(2), QHeaderView::Interactive);
        QCOMPARE(tree.header()->sectionResizeMode(0), QHeaderView::Interactive);
        const int a = tree.header()->sectionSize(0);
        const int target = tree.header()->sectionSize(2);
        const int d = tree.header()->sectionSize(3);
        tree.resize(500, 200);
        QTRY_COMPARE(tree.header()->sectionSize(2), target + 100);
        QCOMPARE(tree.header()->sectionSize(0), a);
        QCOMPARE(tree.header()->sectionSize(3), d);
        tree.resize(60, 200);
        QTRY_COMPARE(tree.header()->sectionSize(2), 32);

        // A column the user set to another mode keeps its width.
        tree.header()->setSectionResizeMode(2, QHeaderView::Fixed);
        const int fixed = tree.header()->sectionSize(2);
        tree.resize(600, 200);
        QTest::qWait(50);
        QCOMPARE(tree.header()->sectionSize(2), fixed);

        // Events of other objects change nothing.
        tree.header()->setSectionResizeMode(2, QHeaderView::Interactive);
        QHideEvent hide;
        QVERIFY(!stretcher->eventFilter(&tree, &hide));
        QCOMPARE(tree.header()->sectionResizeMode(2), QHeaderView::Interactive);
        tree.header()->hide();
        QCOMPARE(tree.header()->sectionResizeMode(2), QHeaderView::Stretch);
    }

    // Matches under one row per session in arrival order; a click on a
    // match asks for a seek to its time; "No results" only after an empty
    // search.
    void searchResults()
    {
        QTemporaryDir dir;
        KyTestPacketSource::descriptor();
        KyReference<KyProject> project(new KyProject(QStringLiteral("p"), dir.path()));
        auto* source = new KyTestPacketSource(project.data(), KyComponent::InvalidObjectID);
        project->addDataSource(source);
        KyReference<KySession> s1 = kyMakeTestSession(project.data(), QStringLiteral("one"), {source});
        KyReference<KySession> s2 = kyMakeTestSession(project.data(), QStringLiteral("two"), {source});

        KySearchResultListWidget list;
        QCOMPARE(list.headerItem()->text(0), QStringLiteral("Source"));
        QCOMPARE(list.headerItem()->text(2), QStringLiteral("Data"));
        QSignalSpy seeks(&list, &KySearchResultListWidget::seekToPosition);
        list.clearSearchResults();
        list.addSearchMatch(s1.data(), source, 3723004005LL, QStringLiteral("first"));
        list.addSearchMatch(s2.data(), source, 0, QStringLiteral("other"));
        list.addSearchMatch(s1.data(), source, 360000000000LL, QStringLiteral("second"));
        list.searchDone();

        QCOMPARE(list.topLevelItemCount(), 2);
        QTreeWidgetItem* row1 = list.topLevelItem(0);
        QCOMPARE(row1->text(0), s1->getDisplayText());
        QVERIFY(row1->isExpanded());
        QCOMPARE(row1->childCount(), 2);
        QCOMPARE(row1->child(0)->text(0), source->getObjectText());
        QCOMPARE(row1->child(0)->text(1), QStringLiteral("01:02:03,004.005"));
        QCOMPARE(row1->child(0)->text(2), QStringLiteral("first"));
        QCOMPARE(row1->child(1)->text(1), QStringLiteral("100:00:00,000.000"));
        QCOMPARE(list.topLevelItem(1)->child(0)->text(1), QStringLiteral("00:00:00,000.000"));

        list.setCurrentItem(row1);
        QCOMPARE(seeks.count(), 0);
        list.setCurrentItem(row1->child(1));
        QCOMPARE(seeks.count(), 1);
        QCOMPARE(seeks.at(0).at(0).value<KySession*>(), s1.data());
        QCOMPARE(seeks.at(0).at(1).toLongLong(), 360000000000LL);
        list.setCurrentItem(list.topLevelItem(1)->child(0));
        QCOMPARE(seeks.last().at(0).value<KySession*>(), s2.data());

        list.clearSearchResults();
        list.searchDone();
        QCOMPARE(list.topLevelItemCount(), 1);
        QCOMPARE(list.topLevelItem(0)->text(0), QStringLiteral("No results found in last search"));
        list.setCurrentItem(list.topLevelItem(0));
        QCOMPARE(seeks.count(), 2);
        // The next search starts afresh, even for a session listed before.
        list.clearSearchResults();
        list.addSearchMatch(s1.data(), source, 5, QStringLiteral("again"));
        QCOMPARE(list.topLevelItemCount(), 1);
        QCOMPARE(list.topLevelItem(0)->childCount(), 1);
    }
};

QTEST_MAIN(TestPlayBar)
#include "tst_playbar.moc"
