// The session slider: ranges and tick marks, debounced and released seeks,
// bookmarks made, dragged, locked, edited and jumped to with the mouse and
// the commands, crops from the context menu with their seeks.

#include "kybookmark.h"
#include "kyglobalsettings.h"
#include "kymenurunner.h"
#include "kysessionslider.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"
#include "kytestprojectsession.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyleOptionSlider>

#include <memory>

namespace {
// Depth-first search that compares an action's own text before entering its submenu and returns
// the first hit, or null. Matching by prefix lets callers find entries whose text ends in a time
// or a bookmark name, such as "Set start @ ".
QAction* findAction(QMenu* menu, const QString& prefix)
{
    for (QAction* a : menu->actions()) {
        if (a->text().startsWith(prefix))
            return a;
        if (a->menu())
            if (QAction* inner = findAction(a->menu(), prefix))
                return inner;
    }
    return nullptr;
}
} // namespace

// QtTest runs init() and cleanup() around each test function and each data row, so no test sees
// another's bookmarks, crop or state. Slider values and markerX() are in milliseconds, session,
// bookmark and seek times in microseconds; hence the many factors of 1000.
class TestSessionSlider : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyGlobalSettings> m_settings;
    std::unique_ptr<KyTestDialogProvider> m_dialogs;
    KyReference<KyTestProject> m_project;
    KyReference<KySession> m_session;
    std::unique_ptr<KySessionSlider> m_slider;
    // Records the project's playTimeUpdated, whose first argument is the time in microseconds.
    // This is not the slider's signal of the same name, which bookmarkMouse() watches separately.
    std::unique_ptr<QSignalSpy> m_seeks;

    // A y inside the widget but off the groove and the handle.
    int freeY() const
    {
        // The style only reports groove and handle geometry for a filled-in option, so the
        // slider's present range and value are copied here.
        QStyleOptionSlider opt;
        opt.initFrom(m_slider.get());
        opt.orientation = Qt::Horizontal;
        opt.minimum = m_slider->minimum();
        opt.maximum = m_slider->maximum();
        opt.sliderPosition = m_slider->value();
        opt.subControls = QStyle::SC_All;
        const QRect groove =
            m_slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, m_slider.get());
        const QRect handle =
            m_slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, m_slider.get());
        // QRect::bottom() is the last row inside the rectangle, so + 2 leaves one empty row
        // between: a handle ending at row 30 gives y = 32.
        return qMax(groove.bottom(), handle.bottom()) + 2;
    }
    // Takes milliseconds. The x comes from the slider's own marker mapping, so an event sent here
    // hits a bookmark at that time.
    QPoint at(qint64 valueMs) const { return QPoint(m_slider->markerX(valueMs), freeY()); }
    QList<qint64> positions() const
    {
        // Keeps the order of the session's list; nothing is sorted here.
        QList<qint64> list;
        for (const auto& b : m_session->getBookmarkList())
            list << b->getPositionInUs();
        return list;
    }
    // -1 means no seek was recorded, a value that cannot be mistaken for a real position, as 0
    // could.
    qint64 lastSeek() const { return m_seeks->isEmpty() ? -1 : m_seeks->last().at(0).toLongLong(); }

private slots:
    void initTestCase() { KyTestPacketSource::descriptor(); }

    // A project whose current session is 10 s long, Idle, slider 1000 px.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        // Settings and project both live below the temporary directory, so a run leaves the user's
        // own settings alone.
        m_settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(m_dir->path() + "/settings"));
        m_dialogs.reset(new KyTestDialogProvider);
        m_project = KyReference<KyTestProject>(new KyTestProject("p", m_dir->path() + "/p"));
        auto* source = new KyTestPacketSource(m_project.data(), KyComponent::InvalidObjectID);
        m_project->addDataSource(source);
        m_session = kyMakeTestSession(m_project.data(), "s", {source});
        // 10 s over a slider 1000 px wide makes one pixel about 10 ms. That is why positions set
        // with the mouse are compared with a tolerance of 20000 us, about two pixels.
        m_session->setEndTimeInUs(10000000);
        m_project->addNewSession(m_session);
        m_project->setCurrentSession(m_session.data());
        m_slider.reset(new KySessionSlider);
        m_slider->resize(1000, 40);
        // The session is already current when the slider gets its project. Apart from ticks(), the
        // tests never call updateRanges() and rely on the range being taken over here.
        m_slider->setProject(m_project.data());
        m_slider->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_slider.get()));
        // Created last, so nothing emitted during the setup is counted.
        m_seeks.reset(new QSignalSpy(m_project.data(), &KyProject::playTimeUpdated));
    }

    void cleanup()
    {
        // Handlers set by crop() and bookmarkMenu() capture locals by reference; none may stay
        // installed once its test has returned.
        KyMenuRunner::setHandler({});
        // The spy and the slider go while the project they observe still exists.
        m_seeks.reset();
        m_slider.reset();
        // The sources seek in their worker threads; stop them before the
        // session goes.
        m_project->shutdown();
        m_session.reset();
        m_project.reset();
        m_dialogs.reset();
        m_settings.reset();
        // Last, because destroying the QTemporaryDir deletes the directory that the settings and
        // the project were given.
        m_dir.reset();
    }

    void ticks_data()
    {
        QTest::addColumn<qint64>("lengthMs");
        QTest::addColumn<int>("interval");
        QTest::addColumn<bool>("ticks");
        // One millisecond below the next row's length: 59999 still ticks every second, 60000
        // already every 5 s, so the limit belongs to the longer class.
        QTest::newRow("59 s") << qint64(59999) << 1000 << true;
        QTest::newRow("1 min") << qint64(60000) << 5000 << true;
        QTest::newRow("2 min") << qint64(120000) << 10000 << true;
        QTest::newRow("5 min") << qint64(300000) << 15000 << true;
        QTest::newRow("10 min") << qint64(600000) << 30000 << true;
        QTest::newRow("15 min") << qint64(900000) << 60000 << true;
        QTest::newRow("30 min") << qint64(1800000) << 150000 << true;
        QTest::newRow("1 h") << qint64(3600000) << 300000 << true;
        QTest::newRow("10 h") << qint64(36000000) << 3600000 << true;
        // The interval stays at one hour as for 10 h, but the marks are hidden.
        QTest::newRow("24 h") << qint64(86400000) << 3600000 << false;
    }
    void ticks()
    {
        QFETCH(qint64, lengthMs);
        QFETCH(int, interval);
        QFETCH(bool, ticks);
        // The product needs 64 bits: 24 h is 86400000000 us.
        m_session->setEndTimeInUs(lengthMs * 1000);
        m_slider->updateRanges();
        QCOMPARE(qint64(m_slider->maximum()), lengthMs);
        QCOMPARE(m_slider->value(), 0);
        QCOMPARE(m_slider->tickInterval(), interval);
        QCOMPARE(m_slider->tickPosition(), ticks ? QSlider::TicksAbove : QSlider::NoTicks);
    }

    void construction()
    {
        // A slider without a project, so these are the constructor's defaults.
        KySessionSlider s;
        QCOMPARE(s.orientation(), Qt::Horizontal);
        QCOMPARE(s.maximum(), 100000);
        QCOMPARE(s.pageStep(), 100);
        QCOMPARE(s.getStepInUs(), qint64(100000));
        QCOMPARE(s.focusPolicy(), Qt::NoFocus);
        QStringList texts;
        for (QAction* a : s.actions())
            texts << a->text();
        // The order matters, since the checks below address the actions by index: 1 is "1 us", 7
        // is "100 ms" and 9 is "1 s".
        QCOMPARE(texts, (QStringList{"Crop", "1 us", "5 us", "20 us", "100 us", "1 ms", "10 ms", "100 ms", "500 ms",
                                     "1 s"}));
        // The checked entry has to agree with the default step of 100000 us.
        QVERIFY(s.actions().at(7)->isChecked());
        s.actions().at(9)->trigger();
        QCOMPARE(s.getStepInUs(), qint64(1000000));
        // Choosing another step unchecks the previous one.
        QVERIFY(!s.actions().at(7)->isChecked());
        s.actions().at(1)->trigger();
        QCOMPARE(s.getStepInUs(), qint64(1));
    }

    // A drag seeks 250 ms after the last movement; a release seeks at once
    // and, while Playing, pauses first.
    void seeking()
    {
        QElapsedTimer clock;
        clock.start();
        m_slider->onPositionSliderMoved(3000);
        QTest::qWait(100);
        m_slider->onPositionSliderMoved(4000);
        QTest::qWait(150);
        // By now 250 ms have passed since the first movement but only 150 ms since the second. A
        // delay that was not restarted by the second movement could already have fired.
        QCOMPARE(m_seeks->count(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_seeks->count(), 1, 1000);
        // 100 ms of waiting before the second movement plus its full delay of 250 ms.
        QVERIFY(clock.elapsed() >= 350);
        QCOMPARE(lastSeek(), qint64(4000000));

        m_slider->onPositionSliderMoved(5000);
        m_slider->onPositionSliderReleased();
        QCOMPARE(lastSeek(), qint64(5000000));
        // Longer than the delay, to show that the release also dropped the seek pending from the
        // movement: the count stays at 2 instead of reaching 3.
        QTest::qWait(300);
        QCOMPARE(m_seeks->count(), 2);

        // Recording: no seek from a drag.
        m_project->setCurrentState(KyProject::Recording);
        m_slider->onPositionSliderMoved(6000);
        m_slider->onPositionSliderReleased();
        QTest::qWait(300);
        QCOMPARE(m_seeks->count(), 2);

        // Entered session times inside the range only.
        m_project->setCurrentState(KyProject::Idle);
        m_slider->newTimeEntered(7000000);
        QCOMPARE(lastSeek(), qint64(7000000));
        // One microsecond past the end is ignored. The three seeks so far went to 4, 5 and 7 s.
        m_slider->newTimeEntered(10000001);
        QCOMPARE(m_seeks->count(), 3);

        // Slider actions move from the session's play position.
        m_slider->onSliderActionTriggered(QAbstractSlider::SliderToMaximum);
        QCOMPARE(lastSeek(), qint64(10000000));
        // Read back instead of assumed, so the expectation follows whatever position the session
        // reports: 10000000 gives 9900000, and anything below one step of 100000 is clamped to 0.
        const qint64 p = m_session->getPlayPositionInUs();
        m_slider->onSliderActionTriggered(QAbstractSlider::SliderPageStepSub);
        QCOMPARE(lastSeek(), qMax(qint64(0), p - 100000));
        const int n = m_seeks->count();
        // SliderMove is the action Qt reports for dragging, which onPositionSliderMoved() handles;
        // it must not cause a second seek here.
        m_slider->onSliderActionTriggered(QAbstractSlider::SliderMove);
        QCOMPARE(m_seeks->count(), n);
    }

    void releaseWhilePlayingPauses()
    {
        QSignalSpy states(m_project.data(), &KyProject::stateChanged);
        m_project->setCurrentState(KyProject::Playing);
        m_slider->onPositionSliderMoved(2500);
        m_slider->onPositionSliderReleased();
        QCOMPARE(m_project->getCurrentState(), KyProject::Pause);
        QCOMPARE(lastSeek(), qint64(2500000));
        // The handle stays where it was released.
        QCOMPARE(m_slider->value(), 2500);
    }

    // Press off the groove creates a bookmark, release adds it; dragging
    // moves it, out of the widget removes it; a locked one stays.
    void bookmarkMouse()
    {
        QSignalSpy times(m_slider.get(), &KySessionSlider::playTimeUpdated);
        QTest::mousePress(m_slider.get(), Qt::LeftButton, Qt::NoModifier, at(2000));
        QVERIFY(m_slider->grabbedBookmark());
        // Until the release the new bookmark exists only as the grabbed one; the session does not
        // know it yet.
        QVERIFY(positions().isEmpty());
        QTest::mouseRelease(m_slider.get(), Qt::LeftButton, Qt::NoModifier, at(2000));
        QCOMPARE(positions().size(), 1);
        const qint64 first = positions().first();
        QVERIFY(qAbs(first - 2000000) <= 20000);
        QVERIFY(!m_slider->grabbedBookmark());
        // The slider announces the very time that is then stored, exact to the microsecond,
        // without the pixel tolerance.
        QCOMPARE(times.first().at(0).toLongLong(), first);

        // Drag to 6 s.
        QTest::mousePress(m_slider.get(), Qt::LeftButton, Qt::NoModifier, at(first / 1000));
        // Built by hand so that it carries the left button as held, which marks it as a drag;
        // sendEvent() delivers it before returning.
        QMouseEvent move(QEvent::MouseMove, at(6000), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(m_slider.get(), &move);
        QTest::mouseRelease(m_slider.get(), Qt::LeftButton, Qt::NoModifier, at(6000));
        // Still one: the drag moves the bookmark and leaves no copy at 2 s.
        QCOMPARE(positions().size(), 1);
        const qint64 moved = positions().first();
        QVERIFY(qAbs(moved - 6000000) <= 20000);

        // Locked: a press does not grab it.
        m_session->getBookmarkList().first()->setLocked(true);
        QTest::mousePress(m_slider.get(), Qt::LeftButton, Qt::NoModifier, at(moved / 1000));
        QVERIFY(!m_slider->grabbedBookmark());
        // Released at 8 s, where a grabbed bookmark would have ended up. The list must hold
        // exactly the old position, so nothing moved and nothing was added either.
        QTest::mouseRelease(m_slider.get(), Qt::LeftButton, Qt::NoModifier, at(8000));
        QCOMPARE(positions(), QList<qint64>{moved});
        m_session->getBookmarkList().first()->setLocked(false);

        // Dragged out below the widget: removed.
        QTest::mousePress(m_slider.get(), Qt::LeftButton, Qt::NoModifier, at(moved / 1000));
        // y = 200 is far below the 40 px high widget while x is unchanged, so leaving vertically
        // is enough to remove the bookmark.
        QTest::mouseRelease(m_slider.get(), Qt::LeftButton, Qt::NoModifier, QPoint(at(moved / 1000).x(), 200));
        QVERIFY(positions().isEmpty());
    }

    // Double click edits: Cancel restores, OK stores text and lock.
    void bookmarkDialog()
    {
        m_session->addBookmark(new KyBookmark(3000000, QString()));
        // Stands in for the user: each dialog opened takes the next entry of answers, so the order
        // below must match the two double clicks.
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* d) {
            d->findChild<QLineEdit*>("positionEdit")->setText("00:00:04,000.000");
            d->reject();
            return int(QDialog::Rejected);
        };
        runner.answers << [](QDialog* d) {
            QLineEdit* position = d->findChild<QLineEdit*>("positionEdit");
            // Shows that the cancelled edit did not stick. QVERIFY cannot be used in a lambda
            // returning int, so a wrong text rejects the dialog and the checks after the second
            // double click fail.
            if (position->text() != "00:00:03,000.000")
                return int(QDialog::Rejected);
            position->setText("+1s");
            // setText() alone does not signal a finished edit; Return does. The relative entry
            // then turns 3000000 into 4000000.
            QTest::keyClick(position, Qt::Key_Return);
            d->findChild<QLineEdit*>("textEdit")->setText("mark");
            d->findChild<QCheckBox*>("lockPositionCheckBox")->setChecked(true);
            d->accept();
            return int(QDialog::Accepted);
        };
        // Created after addBookmark(), so only changes made through the dialogs are counted.
        QSignalSpy listChanged(m_session.data(), &KySession::bookmarkListChanged);
        QTest::mouseDClick(m_slider.get(), Qt::LeftButton, Qt::NoModifier, at(3000));
        QCOMPARE(runner.objectNames, QStringList{"BookmarkDialog"});
        QCOMPARE(runner.titles, QStringList{"Bookmark"});
        QCOMPARE(positions(), QList<qint64>{3000000});
        // Even the cancelled dialog announces changes, although the position ends where it began.
        QVERIFY(listChanged.count() >= 2);
        // Used again after the second dialog, which therefore has to edit this object in place and
        // not replace it.
        KyBookmark* b = m_session->getBookmarkList().first().data();
        QCOMPARE(b->getCommentText(), QString());
        QTest::mouseDClick(m_slider.get(), Qt::LeftButton, Qt::NoModifier, at(3000));
        QCOMPARE(runner.objectNames.size(), 2);
        QCOMPARE(positions(), QList<qint64>{4000000});
        QCOMPARE(b->getCommentText(), QStringLiteral("mark"));
        QVERIFY(b->isLocked());
    }

    // Commands: one bookmark per position; jumps to the nearest after and
    // before the current position.
    void bookmarkCommands()
    {
        m_slider->setPlayTimeInUs(4000000);
        m_slider->createBookAtCurrentPosition();
        m_slider->createBookAtCurrentPosition();
        QCOMPARE(positions(), QList<qint64>{4000000});
        // Added out of time order, so the jumps have to compare positions: from 4 s the next is 6
        // s, although 9 s comes first here.
        m_session->addBookmark(new KyBookmark(9000000, QString()));
        m_session->addBookmark(new KyBookmark(6000000, QString()));
        m_session->addBookmark(new KyBookmark(1000000, QString()));
        m_slider->jumpToNextBookmark();
        QCOMPARE(lastSeek(), qint64(6000000));
        m_slider->jumpToPreviousBookmark();
        // The jump to 6 s did not move the slider's own position, which is still 4 s; from 6 s the
        // nearest earlier bookmark would be the one at 4 s. A bookmark exactly at the position is
        // skipped.
        QCOMPARE(lastSeek(), qint64(1000000));
        m_project->setCurrentState(KyProject::Playing);
        const int count = m_seeks->count();
        m_slider->jumpToNextBookmark();
        m_slider->createBookAtCurrentPosition();
        // While Playing, the jump does nothing.
        QCOMPARE(m_seeks->count(), count);
        QCOMPARE(positions().size(), 4);
    }

    // Crop start after the position seeks to the new start, crop end before
    // it seeks to the new end, reset gives the whole session back.
    void crop()
    {
        const auto choose = [](const QString& prefix) {
            // The prefix is captured by value because the handler runs after choose() has
            // returned. It stays installed until the next one replaces it.
            KyMenuRunner::setHandler([prefix](QMenu* menu, const QPoint&) {
                QAction* a = findAction(menu, prefix);
                // A disabled entry is returned but not triggered, so a wrongly disabled crop entry
                // shows up in the checks that follow.
                if (a && a->isEnabled())
                    a->trigger();
                return a;
            });
        };
        m_slider->setPlayTimeInUs(1000000);
        choose("Set start @ ");
        m_slider->onCustomContextMenuRequested(at(3000));
        QVERIFY(m_session->isCropped());
        const qint64 start = m_session->getStartTimeOffsetInUs();
        QVERIFY(qAbs(start - 3000000) <= 20000);
        QCOMPARE(m_slider->getStartTimeOffsetInUs(), start);
        QCOMPARE(qint64(m_slider->maximum()), m_session->getEndTimeInUs() / 1000);
        // Times count from the crop start, so the new start is position 0, not about 3000000.
        QCOMPARE(lastSeek(), qint64(0));
        QVERIFY(m_slider->resetCropAction()->isEnabled());

        // End before the position: seek to the new end.
        m_slider->setPlayTimeInUs(5000000);
        choose("Set end @ ");
        m_slider->onCustomContextMenuRequested(at(4000));
        QVERIFY(qAbs(m_session->getEndTimeInUs() - 4000000) <= 20000);
        // The position of 5 s lies beyond the new end at about 4 s and is pulled back to it.
        QCOMPARE(lastSeek(), m_session->getEndTimeInUs());

        // The range's edges disable both crop entries.
        QString seen;
        KyMenuRunner::setHandler([&](QMenu* menu, const QPoint&) {
            // One digit per entry, start first: "10" would mean that only the end entry is
            // disabled. Returning null chooses nothing.
            seen = QString::number(findAction(menu, "Set start @ ")->isEnabled())
                   + QString::number(findAction(menu, "Set end @ ")->isEnabled());
            return nullptr;
        });
        m_slider->onCustomContextMenuRequested(at(0));
        QCOMPARE(seen, QStringLiteral("00"));

        choose("Reset crop");
        m_slider->onCustomContextMenuRequested(at(1000));
        QVERIFY(!m_session->isCropped());
        QCOMPARE(m_slider->getStartTimeOffsetInUs(), qint64(0));
        // Back to the full 10 s in milliseconds.
        QCOMPARE(m_slider->maximum(), 10000);
        QVERIFY(!m_slider->resetCropAction()->isEnabled());
    }

    // The bookmark menu names the bookmark and deletes it.
    void bookmarkMenu()
    {
        m_session->addBookmark(new KyBookmark(5000000, QStringLiteral("here")));
        QStringList texts;
        KyMenuRunner::setHandler([&](QMenu* menu, const QPoint&) {
            // The texts are copied while the menu is being shown, so the checks below do not need
            // the menu itself.
            for (QAction* a : menu->actions())
                texts << a->text();
            QAction* del = findAction(menu, "Delete bookmark");
            del->trigger();
            return del;
        });
        m_slider->onCustomContextMenuRequested(at(5000));
        // Only the first four entries are fixed; whatever follows them in the menu may change.
        QCOMPARE(texts.mid(0, 4), (QStringList{"Set position to \"here\"", "Edit bookmark", "Lock bookmark position",
                                              "Delete bookmark"}));
        // Opened on a bookmark, the menu labels the crop entry with the bookmark's name.
        QCOMPARE(m_slider->cropStartAction()->text(), QStringLiteral("Set start @ \"here\""));
        QVERIFY(positions().isEmpty());
        // Deleting must also let go of the bookmark, or the slider would still hold one that the
        // session no longer lists.
        QVERIFY(!m_slider->grabbedBookmark());
    }
};

QTEST_MAIN(TestSessionSlider)
#include "tst_sessionslider.moc"
