// Project actions of the main window driven with real projects on disk and
// the test packet source: the actions against every project state, new,
// open, save and close, record, stop, play, pause, loop, steps, live
// playback and the automatic re-activation with its cancellation.

#include "kycomponentpropertywidget.h"
#include "kyconsolewidget.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kyprojecttreewidget.h"
#include "kysession.h"
#include "kysessionslider.h"
#include "kytimerbase.h"
#include "kytestdialogrunner.h"
#include "kywindowtestfixture.h"
#include "mainwindowform.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLockFile>
#include <QtCore/QMap>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>

#include <memory>

namespace {

// What the window shows for one project state.
struct ActionState
{
    bool recordEnabled = false;
    bool recordChecked = false;
    bool startEnabled = false;
    bool loopEnabled = false;
    bool pauseEnabled = false;
    bool pauseChecked = false;
    bool stopEnabled = false;
    bool controlsShown = false;
    // New, Open, the Source and Mode menus and the editable pages, one
    // digit each: all "1" in Idle, all "0" otherwise.
    QString projectActions;

    bool operator==(const ActionState& o) const
    {
        return recordEnabled == o.recordEnabled && recordChecked == o.recordChecked
               && startEnabled == o.startEnabled && loopEnabled == o.loopEnabled && pauseEnabled == o.pauseEnabled
               && pauseChecked == o.pauseChecked && stopEnabled == o.stopEnabled
               && controlsShown == o.controlsShown && projectActions == o.projectActions;
    }
};

QString describe(const ActionState& s)
{
    return QStringLiteral("record %1/%2 start %3 loop %4 pause %5/%6 stop %7 controls %8 project %9")
        .arg(s.recordEnabled)
        .arg(s.recordChecked)
        .arg(s.startEnabled)
        .arg(s.loopEnabled)
        .arg(s.pauseEnabled)
        .arg(s.pauseChecked)
        .arg(s.stopEnabled)
        .arg(s.controlsShown)
        .arg(s.projectActions);
}

} // namespace

Q_DECLARE_METATYPE(ActionState)

class TestProjectActions : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<KyWindowTestFixture> m_fixture;
    KyDockedGui* m_window = nullptr;

    QAction* tool(const QString& text) const
    {
        for (QAction* a : m_window->getControlsToolBar()->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    ActionState snapshot() const
    {
        const MainWindowForm* f = m_window->form();
        ActionState s;
        s.recordEnabled = tool("Record")->isEnabled();
        s.recordChecked = tool("Record")->isChecked();
        s.startEnabled = tool("Start")->isEnabled();
        s.loopEnabled = tool("Toogle loop")->isEnabled();
        s.pauseEnabled = tool("Pause")->isEnabled();
        s.pauseChecked = tool("Pause")->isChecked();
        s.stopEnabled = tool("Stop")->isEnabled();
        s.controlsShown = tool("One step forward")->isVisible();
        for (bool on : {f->actionNew_project->isEnabled(), f->actionOpen_project->isEnabled(),
                        f->menuSource->isEnabled(), f->menuMode->isEnabled(),
                        m_window->getPropertyPages()->arePropertiesEditable()})
            s.projectActions += on ? QLatin1Char('1') : QLatin1Char('0');
        return s;
    }

    QString makeProject(const QString& name, bool withSource = true)
    {
        return m_fixture->makeProject(name, withSource);
    }

    KyProject* project() const { return m_fixture->project(); }

    KyTestPacketSource* source() const
    {
        return qobject_cast<KyTestPacketSource*>(project()->getDataSourceList().value(0).data());
    }

    bool waitForState(KyProject::State state, int ms = 3000)
    {
        return QTest::qWaitFor([&]() { return project() && project()->getCurrentState() == state; }, ms);
    }

    // Records about 80 ms of frames from the window's tool bar: Record, Start,
    // frames, Stop. The new session is the project's current one.
    KySession* recordFromToolBar()
    {
        tool("Record")->trigger();
        if (!waitForState(KyProject::Armed))
            return nullptr;
        tool("Start")->trigger();
        if (project()->getCurrentState() != KyProject::Recording)
            return nullptr;
        source()->addFrames(16, project()->getRecordTimer()->elapsedInUs(), 5000);
        // The recording takes every frame (a busy machine may need more
        // than 80 ms for that), then its clock passes the last one.
        if (!source()->waitUntilConsumed(3000))
            return nullptr;
        QTest::qWait(80);
        QSignalSpy seekDone(project(), &KyProject::seekDone);
        tool("Stop")->trigger();
        if (!seekDone.wait(3000))
            return nullptr;
        // Two seeks follow a record: the window selects the recorded session
        // in the session tree, and the project seeks it back to 0. When the
        // first has ended before the second starts, each ends with its own
        // seekDone: let the second arrive here, not in a caller's spy.
        while (seekDone.wait(100)) {
        }
        return project()->getCurrentSession();
    }

    QTimer* retryTimer() const
    {
        return m_window->findChild<QTimer*>(QStringLiteral("activationRetryTimer"));
    }

private slots:
    void initTestCase() { qRegisterMetaType<KyProject::State>("KyProject::State"); }

    void init()
    {
        m_fixture.reset(new KyWindowTestFixture);
        m_window = m_fixture->window.get();
    }

    void cleanup()
    {
        m_window = nullptr;
        m_fixture.reset();
    }

    // The actions for every project state, as a real project passes through
    // them: activation, record, pause (back to Armed), stop, selecting the
    // session, playback, pause, and the rewind of a looped playback.
    void stateTable_data()
    {
        QTest::addColumn<QString>("when");
        QTest::addColumn<ActionState>("expected");
        //                      record     start  loop   pause        stop   controls project
        const auto row = [](const char* when, bool re, bool rc, bool st, bool lo, bool pe, bool pc, bool so, bool co,
                            bool pa) {
            ActionState s;
            s.recordEnabled = re;
            s.recordChecked = rc;
            s.startEnabled = st;
            s.loopEnabled = lo;
            s.pauseEnabled = pe;
            s.pauseChecked = pc;
            s.stopEnabled = so;
            s.controlsShown = co;
            s.projectActions = pa ? QStringLiteral("11111") : QStringLiteral("00000");
            QTest::newRow(when) << QString::fromLatin1(when) << s;
        };
        row("Idle", true, false, false, false, false, false, false, false, true);
        row("Preparing", true, true, false, false, false, false, false, false, false);
        row("Armed", true, true, true, false, false, false, false, false, false);
        row("Recording", false, true, false, false, true, false, true, false, false);
        row("Armed after Recording", true, true, true, false, true, false, true, false, false);
        row("Idle with session", true, false, true, true, false, false, false, true, true);
        row("Playing", false, false, false, true, true, false, true, true, false);
        row("Pause", false, false, false, true, true, true, true, true, false);
        row("Rewind", false, false, false, true, false, false, false, false, false);
        row("Idle without source", false, false, false, false, false, false, false, false, true);
    }

    void stateTable()
    {
        QFETCH(QString, when);
        QFETCH(ActionState, expected);

        if (when == QLatin1String("Idle without source")) {
            m_window->openProject(makeProject(QStringLiteral("empty"), false));
            QVERIFY(project());
            QCOMPARE(describe(snapshot()), describe(expected));
            return;
        }

        // What the window showed right after each state change, the first
        // time the project entered that state.
        QMap<QString, ActionState> seen;
        m_window->openProject(makeProject(QStringLiteral("states")));
        QVERIFY(project());
        seen.insert(QStringLiteral("Idle"), snapshot());
        connect(project(), &KyProject::stateChanged, this,
                [&](KyProject::State prev, KyProject::State now) {
                    QString name = QString::fromLatin1(QMetaEnum::fromType<KyProject::State>().valueToKey(now));
                    if (prev == KyProject::Recording)
                        name += QStringLiteral(" after Recording");
                    if (!seen.contains(name))
                        seen.insert(name, snapshot());
                });

        // Activation, record, Pause while recording, Stop.
        tool("Record")->trigger();
        QVERIFY(waitForState(KyProject::Armed));
        tool("Start")->trigger();
        QCOMPARE(project()->getCurrentState(), KyProject::Recording);
        source()->addFrames(16, project()->getRecordTimer()->elapsedInUs(), 5000);
        QVERIFY(source()->waitUntilConsumed(3000));
        QTest::qWait(80);
        tool("Pause")->trigger();
        QCOMPARE(project()->getCurrentState(), KyProject::Armed);
        // Pause ends disabled and unchecked; a new record with Start.
        QVERIFY(!tool("Pause")->isEnabled() && !tool("Pause")->isChecked());
        QVERIFY(tool("Stop")->isEnabled() && tool("Start")->isEnabled());
        tool("Stop")->trigger();
        QVERIFY(waitForState(KyProject::Idle));
        QVERIFY(!project()->getAllSessionList().isEmpty());

        // Select the session, play, pause, resume, loop to a rewind.
        KySession* session = project()->getAllSessionList().first().data();
        QSignalSpy seekDone(project(), &KyProject::seekDone);
        m_window->onObjectSelected(session);
        QCOMPARE(m_window->getSelectedSession(), session);
        seen.insert(QStringLiteral("Idle with session"), snapshot());
        QTRY_VERIFY(seekDone.count() >= 1);
        tool("Toogle loop")->setChecked(true);
        tool("Start")->trigger();
        QVERIFY(waitForState(KyProject::Playing));
        tool("Pause")->trigger();
        QVERIFY(waitForState(KyProject::Pause));
        tool("Pause")->trigger();
        QVERIFY(waitForState(KyProject::Playing));
        QVERIFY(QTest::qWaitFor([&]() { return seen.contains(QStringLiteral("Rewind")); }, 5000));
        QVERIFY(waitForState(KyProject::Playing));
        tool("Toogle loop")->setChecked(false);
        tool("Stop")->trigger();
        QVERIFY(waitForState(KyProject::Idle));

        QVERIFY2(seen.contains(when), qPrintable(when));
        QCOMPARE(describe(seen.value(when)), describe(expected));
    }

    // Start without a selected session does nothing; the console stays quiet.
    void startWithoutSessionDoesNothing()
    {
        m_window->openProject(makeProject(QStringLiteral("quiet")));
        const QString before = m_window->getConsole()->toPlainText();
        m_window->onStart();
        QCOMPARE(project()->getCurrentState(), KyProject::Idle);
        QCOMPARE(m_window->getConsole()->toPlainText(), before);
    }

    // Record when armed: the record starts as soon as the project is Armed.
    void recordWhenArmed()
    {
        m_window->openProject(makeProject(QStringLiteral("armed")));
        m_window->setRecordWhenArmed(true);
        m_window->activateProject();
        QVERIFY(waitForState(KyProject::Recording));
        QVERIFY(!m_window->isRecordWhenArmed());
        m_window->onStop();
        QVERIFY(waitForState(KyProject::Idle));
    }

    // Armed reached from Recording by the project itself (a record limit,
    // a trigger): Pause is offered unchecked; checking it does nothing,
    // unchecking it starts a new record.
    void pauseAfterTheProjectEndedARecord()
    {
        m_window->openProject(makeProject(QStringLiteral("limit")));
        tool("Record")->trigger();
        QVERIFY(waitForState(KyProject::Armed));
        tool("Start")->trigger();
        QCOMPARE(project()->getCurrentState(), KyProject::Recording);
        QVERIFY(project()->breakRecord(false));
        QCOMPARE(project()->getCurrentState(), KyProject::Armed);
        QVERIFY(tool("Pause")->isEnabled() && !tool("Pause")->isChecked());
        tool("Pause")->trigger();
        QCOMPARE(project()->getCurrentState(), KyProject::Armed);
        tool("Pause")->trigger();
        QCOMPARE(project()->getCurrentState(), KyProject::Recording);
        m_window->onStop();
        QVERIFY(waitForState(KyProject::Idle));
    }

    // Steps from the tool bar stay within the play range: forward at the
    // end stays at the end, backward at the start gives 0; the step is the
    // slider's.
    void stepsClampToTheRange()
    {
        m_window->openProject(makeProject(QStringLiteral("steps")));
        QSignalSpy seekDone(project(), &KyProject::seekDone);
        KySession* session = recordFromToolBar();
        QVERIFY(session);
        // The end of the record selects the session in the session tree,
        // which already seeks it to 0.
        m_window->onObjectSelected(session);
        QVERIFY(!seekDone.isEmpty() || seekDone.wait(3000));
        const qint64 end = session->getEndTimeInUs();
        const qint64 step = m_window->getSessionSlider()->getStepInUs();
        QVERIFY(end > 0);
        const auto stepAndWait = [&](bool forward) {
            seekDone.clear();
            QAction* action = tool(forward ? QStringLiteral("One step forward") : QStringLiteral("One step back"));
            if (!action->isVisible() || !action->isEnabled())
                return false;
            action->trigger();
            return seekDone.wait(3000);
        };
        QVERIFY(stepAndWait(true));
        QCOMPARE(session->getPlayPositionInUs(), qMin(end, step));
        const int steps = int(end / step) + 2; // enough to pass either end
        for (int i = 0; i < steps; ++i)
            QVERIFY(stepAndWait(true));
        QCOMPARE(session->getPlayPositionInUs(), end);
        for (int i = 0; i < steps; ++i)
            QVERIFY(stepAndWait(false));
        QCOMPARE(session->getPlayPositionInUs(), qint64(0));

        // Not while Armed.
        tool("Record")->trigger();
        QVERIFY(waitForState(KyProject::Armed));
        seekDone.clear();
        m_window->onStepForward();
        QTest::qWait(50);
        QCOMPARE(seekDone.count(), 0);
    }

    // Selecting sessions: only in Idle does a session (or the session of a
    // log data file) become the selected one, sought to 0 once; the search
    // results' seek goes to session time minus the start offset; removing
    // the selected session turns Start, loop and the controls off, removing
    // another one changes nothing.
    void sessionSelection()
    {
        m_window->openProject(makeProject(QStringLiteral("sessions")));
        KyReference<KySession> first(recordFromToolBar());
        KyReference<KySession> second(recordFromToolBar());
        QVERIFY(first && second && first != second);
        QSignalSpy seekDone(project(), &KyProject::seekDone);

        m_window->onObjectSelected(first.data());
        QCOMPARE(m_window->getSelectedSession(), first.data());
        QVERIFY(seekDone.wait(3000));
        QVERIFY(tool("Start")->isEnabled() && tool("One step forward")->isVisible());
        seekDone.clear();
        m_window->onObjectSelected(first.data()); // already selected: no seek
        QTest::qWait(50);
        QCOMPARE(seekDone.count(), 0);

        m_window->onObjectSelected(second->getLogDataFileList().first().data());
        QCOMPARE(m_window->getSelectedSession(), second.data());
        QVERIFY(seekDone.wait(3000));
        const qint64 end = second->getEndTimeInUs();
        seekDone.clear();
        m_window->onSeekToPosition(second.data(), second->getStartTimeOffsetInUs() + end / 2);
        QVERIFY(seekDone.wait(3000));
        QCOMPARE(second->getPlayPositionInUs(), end / 2);

        // Armed: the page follows, the selection stays.
        tool("Record")->trigger();
        QVERIFY(waitForState(KyProject::Armed));
        m_window->onObjectSelected(first.data());
        QCOMPARE(m_window->getSelectedSession(), second.data());
        QVERIFY(m_window->getPropertyPages()->page(first.data()));
        m_window->onStop();
        QVERIFY(waitForState(KyProject::Idle));

        m_fixture->dialogs->yesNoAnswers << true << true << true;
        first->deleteComponentAction();
        QVERIFY(!project()->getAllSessionList().contains(first));
        QVERIFY(tool("Start")->isEnabled());
        m_fixture->dialogs->yesNoAnswers << true << true << true;
        second->deleteComponentAction();
        QVERIFY(!project()->getAllSessionList().contains(second));
        QVERIFY(!m_window->getSelectedSession());
        QVERIFY(!tool("Start")->isEnabled() && !tool("Toogle loop")->isEnabled());
        QVERIFY(!tool("One step forward")->isVisible());
    }

    // Live playback turns the tool bar red and hides Record; Normal restores
    // both. A project closed in live playback leaves the window normal.
    void livePlayback()
    {
        m_window->openProject(makeProject(QStringLiteral("live")));
        m_window->form()->actionLive_playback->trigger();
        QCOMPARE(project()->getPlaybackMode(), KyDataSource::LivePlayback);
        QVERIFY(m_window->getControlsToolBar()->styleSheet().startsWith(
            QStringLiteral("QToolBar {     background-color: red; }")));
        QVERIFY(!tool("Record")->isVisible());
        m_window->form()->actionNormal->trigger();
        QCOMPARE(project()->getPlaybackMode(), KyDataSource::NormalPlayback);
        QVERIFY(m_window->getControlsToolBar()->styleSheet().isEmpty());
        QVERIFY(tool("Record")->isVisible());

        m_window->form()->actionLive_playback->trigger();
        m_window->closeProject();
        QVERIFY(m_window->getControlsToolBar()->styleSheet().isEmpty());
        QVERIFY(tool("Record")->isVisible());
        QVERIFY(m_window->form()->actionNormal->isChecked());
    }

    // New, open, save and close with projects on disk.
    void newOpenSaveClose()
    {
        const QString first = makeProject(QStringLiteral("first"));
        m_window->openProject(first);
        QVERIFY(project());
        QCOMPARE(project()->getDirectory(), first);
        QVERIFY(m_window->form()->actionSave_project->isEnabled());
        QVERIFY(m_window->form()->menuSource->isEnabled());
        QCOMPARE(m_window->getProjectExplorer()->getProject(), project());

        // Save: console line and the window state in the file.
        project()->setCommentText(QStringLiteral("saved by the window"));
        m_window->onSaveProject();
        QVERIFY(m_window->getConsole()->toPlainText().contains(QStringLiteral("Saving project first")));
        QFile file(first + QStringLiteral("/Pelkora.project"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        file.close();
        QVERIFY(text.contains("saved by the window"));
        QVERIFY(text.contains("presenterZOrder"));

        // New project: created in a new directory, the old one saved and let go.
        const QString created = m_fixture->dir->path() + QStringLiteral("/created");
        KyReference<KyProject> old = m_window->getProject();
        project()->setCommentText(QStringLiteral("changed before new"));
        {
            KyTestDialogRunner runner;
            runner.answers << [created](QDialog* d) {
                d->findChild<QLineEdit*>(QStringLiteral("projectNameEdit"))->setText(QStringLiteral("created"));
                d->findChild<QLineEdit*>(QStringLiteral("projectDirectory"))->setText(created);
                return int(QDialog::Accepted);
            };
            m_window->onNewProject();
            QCOMPARE(runner.objectNames, QStringList{QStringLiteral("NewProjectDialog")});
        }
        QVERIFY(project());
        QCOMPARE(project()->getDirectory(), created);
        QCOMPARE(m_window->getProjectExplorer()->getProject(), project());
        QVERIFY(QFile::exists(created + QStringLiteral("/project.lock")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("changed before new"));
        file.close();
        // The old project no longer reaches the window.
        QVERIFY(!QObject::disconnect(old.data(), &KyProject::stateChanged, m_window, nullptr));
        old.reset();

        // Cancelled new project: nothing changes.
        KyProject* current = project();
        {
            KyTestDialogRunner runner; // no answer: the dialog is cancelled
            m_window->onNewProject();
        }
        QCOMPARE(project(), current);

        // Open while another is open: the other is saved and unlocked.
        m_window->openProject(first);
        QCOMPARE(project()->getDirectory(), first);
        QLockFile createdLock(created + QStringLiteral("/project.lock"));
        QVERIFY(createdLock.tryLock(0));
        createdLock.unlock();

        // Close: no project, the window as at start, the lock released.
        m_window->closeProject();
        QVERIFY(!project());
        QVERIFY(!m_window->form()->actionSave_project->isEnabled());
        QVERIFY(!m_window->form()->menuSource->isEnabled());
        QVERIFY(!tool("Record")->isEnabled());
        QVERIFY(!m_window->getProjectExplorer()->getProject());
        QCOMPARE(m_window->getProjectExplorer()->topLevelItemCount(), 0);
        QLockFile firstLock(first + QStringLiteral("/project.lock"));
        QVERIFY(firstLock.tryLock(0));
    }

    // A save that fails when the window lets go of the project (close,
    // quit, opening another, a new project) asks first; No keeps the project
    // and its edits, which a later save writes; Yes goes on without them.
    // The project file is a folder here, which no one can write over.
    void failedSaveAsks_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("goOn");
        for (const char* operation : {"close", "quit", "open", "new"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1, keep").arg(QLatin1String(operation))))
                << QString::fromLatin1(operation) << false;
            QTest::newRow(qPrintable(QStringLiteral("%1, go on").arg(QLatin1String(operation))))
                << QString::fromLatin1(operation) << true;
        }
    }

    void failedSaveAsks()
    {
        QFETCH(QString, operation);
        QFETCH(bool, goOn);
        const QString first = makeProject(QStringLiteral("first"));
        const QString other = makeProject(QStringLiteral("other"));
        const QString created = m_fixture->dir->path() + QStringLiteral("/created");
        m_fixture->settings->setSwitch(QStringLiteral("doNotaskToQuit"), true, false);
        m_window->openProject(first);
        QVERIFY(project());
        project()->setCommentText(QStringLiteral("edited, not saved yet"));
        const QString file = first + QStringLiteral("/Pelkora.project");
        QVERIFY(QFile::remove(file) && QDir().mkdir(file));

        m_fixture->dialogs->yesNoAnswers << goOn;
        KyTestDialogRunner runner;
        runner.answers << [created](QDialog* d) {
            d->findChild<QLineEdit*>(QStringLiteral("projectNameEdit"))->setText(QStringLiteral("created"));
            d->findChild<QLineEdit*>(QStringLiteral("projectDirectory"))->setText(created);
            return int(QDialog::Accepted);
        };
        bool closed = false;
        if (operation == QLatin1String("close"))
            QCOMPARE(m_window->closeProject(), goOn);
        else if (operation == QLatin1String("quit"))
            closed = m_window->close();
        else if (operation == QLatin1String("open"))
            m_window->openProject(other);
        else
            m_window->onNewProject();

        QCOMPARE(m_fixture->dialogs->requests.size(), 1);
        const KyTestDialogProvider::Request& question = m_fixture->dialogs->requests.first();
        QCOMPARE(question.kind, KyTestDialogProvider::Request::YesNo);
        QVERIFY2(question.text.startsWith(QStringLiteral("Failed to save the project first in ") + first),
                 qPrintable(question.text));
        QCOMPARE(closed, goOn && operation == QLatin1String("quit"));
        // A new project is asked for only once the old one is let go.
        QCOMPARE(runner.objectNames.size(), goOn && operation == QLatin1String("new") ? 1 : 0);
        if (goOn) {
            QString now;
            if (operation == QLatin1String("open"))
                now = other;
            else if (operation == QLatin1String("new"))
                now = created;
            QCOMPARE(project() ? project()->getDirectory() : QString(), now);
            return;
        }
        QVERIFY(project());
        QCOMPARE(project()->getDirectory(), first);
        QVERIFY(m_window->form()->actionSave_project->isEnabled());
        QVERIFY(QDir().rmdir(file));
        QVERIFY(m_window->closeProject());
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readAll().contains("edited, not saved yet"));
    }

    // Save project tells the user when the file cannot be written.
    void failedSaveCommandTells()
    {
        const QString first = makeProject(QStringLiteral("first"));
        m_window->openProject(first);
        const QString file = first + QStringLiteral("/Pelkora.project");
        QVERIFY(QFile::remove(file) && QDir().mkdir(file));
        m_window->form()->actionSave_project->trigger();
        QCOMPARE(m_fixture->dialogs->requests.size(), 1);
        QCOMPARE(m_fixture->dialogs->requests.first().kind, KyTestDialogProvider::Request::Message);
        QVERIFY(m_fixture->dialogs->requests.first().text.startsWith(QStringLiteral("Failed to save the project first")));
        QVERIFY(QDir().rmdir(file));
    }

    // Record follows the data sources in Idle: off when the last one is
    // removed, on again with a new one.
    void recordFollowsTheSources()
    {
        m_window->openProject(makeProject(QStringLiteral("sources")));
        QVERIFY(tool("Record")->isEnabled());
        m_fixture->dialogs->yesNoAnswers << true;
        source()->deleteComponentAction();
        QCOMPARE(project()->getDataSourceCount(), 0);
        QVERIFY(!tool("Record")->isEnabled());
        project()->addDataSource(new KyTestPacketSource(project(), KyComponent::InvalidObjectID));
        QVERIFY(tool("Record")->isEnabled());
    }

    // Switching Record off while an automatic activation prepares ends the
    // retries, as Stop does: the fall to Idle schedules none.
    void recordOffEndsAutomaticActivation()
    {
        m_window->openProject(makeProject(QStringLiteral("record off")));
        source()->setSetupFails(true); // reported from the source's worker, later
        m_window->setAutomaticActivation(true);
        m_window->activateProject();
        QCOMPARE(project()->getCurrentState(), KyProject::Preparing);
        QVERIFY(tool("Record")->isChecked());
        tool("Record")->trigger();
        QCOMPARE(project()->getCurrentState(), KyProject::Idle);
        QVERIFY(!m_window->isActivationRetryPending());
        QTest::qWait(100); // the source's failure arrives and changes nothing
        QVERIFY(!m_window->isActivationRetryPending());
        QCOMPARE(project()->getCurrentState(), KyProject::Idle);
    }

    // Start and Pause share the key Space. Armed: a record starts; Recording:
    // Pause ends it; Armed after a record the project ended itself, where
    // both actions are enabled: Space starts a new record.
    void spaceDoesTheActionThatApplies()
    {
        m_window->openProject(makeProject(QStringLiteral("space")));
        m_window->show();
        QApplication::setActiveWindow(m_window);
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        tool("Record")->trigger();
        QVERIFY(waitForState(KyProject::Armed));
        QTest::keyClick(m_window, Qt::Key_Space);
        QCOMPARE(project()->getCurrentState(), KyProject::Recording);
        QTest::keyClick(m_window, Qt::Key_Space);
        QCOMPARE(project()->getCurrentState(), KyProject::Armed);
        tool("Start")->trigger();
        QCOMPARE(project()->getCurrentState(), KyProject::Recording);
        QVERIFY(project()->breakRecord(false));
        QVERIFY(tool("Start")->isEnabled() && tool("Pause")->isEnabled());
        QTest::keyClick(m_window, Qt::Key_Space);
        QCOMPARE(project()->getCurrentState(), KyProject::Recording);
        m_window->onStop();
        QVERIFY(waitForState(KyProject::Idle));
    }

    // A project locked by someone else is not opened; the open one is
    // closed first, so the window ends without a project.
    void openLockedProject()
    {
        const QString mine = makeProject(QStringLiteral("mine"));
        const QString locked = makeProject(QStringLiteral("locked"));
        QLockFile lock(locked + QStringLiteral("/project.lock"));
        QVERIFY(lock.tryLock(0));
        m_window->openProject(mine);
        QVERIFY(project());
        m_window->openProject(locked);
        QVERIFY(!project());
        QVERIFY(!m_fixture->dialogs->requests.isEmpty());
        QCOMPARE(m_fixture->dialogs->requests.last().title, QStringLiteral("Error"));
        QVERIFY(!m_window->form()->actionSave_project->isEnabled());
    }

    // The recent projects menu leaves out the open project and is usable
    // only in Idle.
    void recentProjectsMenu()
    {
        const QString a = makeProject(QStringLiteral("alpha"));
        const QString b = makeProject(QStringLiteral("beta"));
        m_fixture->settings->addToRecentProjectList(a, QStringLiteral("alpha"));
        m_fixture->settings->addToRecentProjectList(b, QStringLiteral("beta"));
        m_window->openProject(a);
        QMenu* menu = m_window->form()->menuRecent_projects;
        QTRY_VERIFY(menu->isEnabled());
        QCOMPARE(menu->actions().size(), 1);
        QCOMPARE(menu->actions().first()->data().toString(), b);
        tool("Record")->trigger();
        QVERIFY(waitForState(KyProject::Armed));
        QVERIFY(!menu->isEnabled());
        m_window->onStop();
        QVERIFY(waitForState(KyProject::Idle));
        QVERIFY(menu->isEnabled());
        menu->actions().first()->trigger();
        QCOMPARE(project()->getDirectory(), b);
    }

    // A failed automatic activation is retried (warning each time) until
    // one succeeds; a hand activation that fails is retried as well.
    void automaticActivationRetried()
    {
        m_window->openProject(makeProject(QStringLiteral("retry")));
        source()->setSetupFails(true);
        m_window->setAutomaticActivation(true);
        const int setups = source()->setupCount();
        QTest::ignoreMessage(QtWarningMsg, "*** Automatic activate failed, retrying in 5 seconds");
        m_window->activateProject();
        QTRY_VERIFY(m_window->isActivationRetryPending());
        QVERIFY(retryTimer());
        QCOMPARE(retryTimer()->interval(), 5000);
        QVERIFY(!tool("Record")->isChecked());

        // Fire at once: a new activation, which fails again and waits again.
        QTest::ignoreMessage(QtWarningMsg, "*** Automatic activate failed, retrying in 5 seconds");
        retryTimer()->start(1);
        QTRY_VERIFY(source()->setupCount() > setups + 1);
        QTRY_VERIFY(m_window->isActivationRetryPending());
        QCOMPARE(retryTimer()->interval(), 5000);

        // The source recovers: the next retry arms the project.
        source()->setSetupFails(false);
        retryTimer()->start(1);
        QVERIFY(waitForState(KyProject::Armed));
        QVERIFY(!m_window->isActivationRetryPending());
        m_window->onStop();
        QVERIFY(waitForState(KyProject::Idle));

        // A hand activation later in the run that fails is retried too.
        source()->setSetupFails(true);
        QTest::ignoreMessage(QtWarningMsg, "*** Automatic activate failed, retrying in 5 seconds");
        tool("Record")->trigger();
        QTRY_VERIFY(m_window->isActivationRetryPending());
    }

    // The pending retry belongs to the project that failed: closing it,
    // opening another, Stop and a hand activation each cancel it, and a
    // retry timer that fires all the same activates nothing: neither the
    // failed project nor the one the window holds then (for "close", the
    // same folder opened again).
    void automaticActivationCancelled_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("project closed") << QStringLiteral("close");
        QTest::newRow("other project opened") << QStringLiteral("open");
        QTest::newRow("stop") << QStringLiteral("stop");
        QTest::newRow("activated by hand") << QStringLiteral("record");
    }

    void automaticActivationCancelled()
    {
        QFETCH(QString, how);
        const QString other = makeProject(QStringLiteral("other"));
        const QString failingDirectory = makeProject(QStringLiteral("failing"));
        m_window->openProject(failingDirectory);
        KyReference<KyProject> failing(project());
        KyReference<KyTestPacketSource> failingSource(source());
        failingSource->setSetupFails(true);
        m_window->setAutomaticActivation(true);
        QTest::ignoreMessage(QtWarningMsg, "*** Automatic activate failed, retrying in 5 seconds");
        m_window->activateProject();
        QTRY_VERIFY(m_window->isActivationRetryPending());

        if (how == QLatin1String("close")) {
            m_window->closeProject();
            QVERIFY(!project());
            // Let go, so that its lock goes too.
            failingSource.reset();
            failing.reset();
            m_window->openProject(failingDirectory);
            QVERIFY(project());
        } else if (how == QLatin1String("open")) {
            m_window->openProject(other);
            QVERIFY(project());
        } else if (how == QLatin1String("stop")) {
            m_window->onStop();
        } else {
            failingSource->setSetupFails(false);
            tool("Record")->trigger();
            QVERIFY(waitForState(KyProject::Armed));
            // Back to Idle by the project itself, not by the window's Stop
            // (which cancels a retry on its own).
            project()->stop(false);
            QCOMPARE(project()->getCurrentState(), KyProject::Idle);
        }
        QVERIFY(!m_window->isActivationRetryPending());

        const int failingSetups = failingSource ? failingSource->setupCount() : 0;
        const int setups = source()->setupCount();
        retryTimer()->start(1);
        QTRY_VERIFY(!retryTimer()->isActive());
        QTest::qWait(30);
        if (failing) {
            QCOMPARE(failingSource->setupCount(), failingSetups);
            QCOMPARE(failing->getCurrentState(), KyProject::Idle);
        }
        QCOMPARE(source()->setupCount(), setups);
        QCOMPARE(project()->getCurrentState(), KyProject::Idle);
    }
};

QTEST_MAIN(TestProjectActions)
#include "tst_projectactions.moc"
