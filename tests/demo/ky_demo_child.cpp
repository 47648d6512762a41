// Runs the main program on the project folder of its command line (which
// start-up opens and activates), scripted as the user of the demo would be:
// the liability dialog is accepted and the splash screen clicked away. Once
// the fixed trace shows every demo message decoded (or 15 s passed) it
// grabs the window, stops, plays the recorded session back, writes a report
// and quits the way the program quits.
//   KY_DEMO_REPORT  JSON report: dbcSources, liveRows, decodedRows, liveMs,
//                   values, playedRows, state
//   KY_DEMO_SHOT    PNG of the window while live frames arrive
#include "kydockedgui.h"
#include "kyfixedpresenter.h"
#include "kypelkorasplashscreen.h"
#include "kyproject.h"
#include "kysaedbccomponent.h"
#include "kysource.h"
#include "kysaefixedlist.h"
#include "kysession.h"
#include "kystartup.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kydbcsignalvalue.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QMutexLocker>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <memory>

namespace {

QJsonObject g_report;

void writeReport()
{
    QFile file(qEnvironmentVariable("KY_DEMO_REPORT"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(g_report).toJson());
}

KyFixedPresenter* fixedTrace(KyProject* project)
{
    for (const KyReference<KyPresenter>& p : project->getPresenterList()) {
        if (auto* fixed = qobject_cast<KyFixedPresenter*>(p.data()))
            return fixed;
    }
    return nullptr;
}

// Rows with a last frame, those decoded, and the texts of the decoded values.
struct RowCount
{
    int rows = 0;
    int decoded = 0;
    QStringList values;
    qint64 newest = -1;
};

RowCount countRows(KyFixedPresenter* trace)
{
    RowCount count;
    KySAEFixedList* model = trace->getModel();
    QMutexLocker locker(model->getMutex());
    for (KyBTree::iterator it = model->firstRow(); it.object(); it.iterNext()) {
        auto* row = static_cast<KySAEFixedList::IDKey*>(it.object().data());
        if (!row->lastFrame || row->lastFrame->isStatisticData())
            continue;
        ++count.rows;
        count.newest = qMax(count.newest, row->lastFrame->getTimeStampInUs());
        if (row->message) {
            ++count.decoded;
            for (const KyReference<KyDBCSignalValue>& value : row->values)
                count.values << value->getFormatedValue();
        }
    }
    return count;
}

void applicationCreated(QApplication&)
{
    auto* runner = new KyTestDialogRunner;
    new KyTestDialogProvider;
    runner->answers << [](QDialog*) { return int(QDialog::Accepted); };
}

void mainWindowShown(KyDockedGui& window)
{
    KyPelkoraSplashScreen* splash = window.findChild<KyPelkoraSplashScreen*>();
    if (splash)
        QTimer::singleShot(50, splash, [splash]() { splash->hide(); });
}

void finish(KyDockedGui& window)
{
    writeReport();
    Q_UNUSED(window);
    QTimer::singleShot(0, qApp, &QCoreApplication::quit);
}

void beforeEventLoop(KyDockedGui& window)
{
    const KyReference<KyProject> project = window.getProject();
    KyFixedPresenter* trace = project ? fixedTrace(project.data()) : nullptr;
    if (!trace) {
        g_report.insert(QStringLiteral("error"), QStringLiteral("no fixed trace in the project"));
        finish(window);
        return;
    }
    // The sources the demo's databases are attached to, as loaded.
    QJsonArray attached;
    for (const KyReference<KyDBCComponent>& dbc : project->getDBCList()) {
        if (auto* sae = qobject_cast<KySAEDBCComponent*>(dbc.data())) {
            for (const KyReference<KySource>& source : sae->getAttachedSourceList())
                attached.append(source->property("displayText").toString()); // the name the user gave
        }
    }
    g_report.insert(QStringLiteral("dbcSources"), attached);
    QObject::connect(project.data(), &KyComponent::newLogMessage, &window, [](QString m) {
        QJsonArray log = g_report.value(QStringLiteral("log")).toArray();
        log.append(m);
        g_report.insert(QStringLiteral("log"), log);
    });
    auto* clock = new QElapsedTimer;
    clock->start();
    auto* poll = new QTimer(&window);
    QObject::connect(poll, &QTimer::timeout, &window, [&window, project, trace, clock, poll]() {
        const RowCount live = countRows(trace);
        const bool allDecoded = live.decoded >= 3;
        if (!allDecoded && clock->elapsed() < 15000)
            return;
        poll->stop();
        g_report.insert(QStringLiteral("liveRows"), live.rows);
        g_report.insert(QStringLiteral("decodedRows"), live.decoded);
        g_report.insert(QStringLiteral("liveMs"), double(clock->elapsed()));
        g_report.insert(QStringLiteral("values"), QJsonArray::fromStringList(live.values));
        g_report.insert(QStringLiteral("state"), int(project->getCurrentState()));
        QTimer::singleShot(300, &window, [&window, project, trace]() {
            window.grab().save(qEnvironmentVariable("KY_DEMO_SHOT"));
            // The recorded session played back into the cleared trace:
            // stop, choose the session (which seeks it, as the session tree
            // does), play.
            project->stop();
            auto* step = new QTimer(&window);
            auto* waited = new QElapsedTimer;
            waited->start();
            QObject::connect(step, &QTimer::timeout, &window, [&window, project, trace, step, waited]() {
                if (project->getCurrentState() != KyProject::Idle && waited->elapsed() < 10000)
                    return;
                step->stop();
                KySession* session = project->getCurrentSession();
                if (!session && !project->getAllSessionList().isEmpty())
                    session = project->getAllSessionList().first().data();
                auto once = std::make_shared<QMetaObject::Connection>();
                *once = QObject::connect(project.data(), &KyProject::seekDone, &window,
                                         [&window, project, trace, session, once]() {
                    QObject::disconnect(*once);
                    trace->clear();
                    const bool playing = session && project->playSession(session);
                    g_report.insert(QStringLiteral("playStarted"), playing);
                    auto* played = new QTimer(&window);
                    auto* since = new QElapsedTimer;
                    since->start();
                    QObject::connect(played, &QTimer::timeout, &window, [&window, project, trace, played, since]() {
                        const int decoded = countRows(trace).decoded;
                        if (decoded < 3 && since->elapsed() < 10000)
                            return;
                        played->stop();
                        g_report.insert(QStringLiteral("playedRows"), decoded);
                        g_report.insert(QStringLiteral("playState"), int(project->getCurrentState()));
                        finish(window);
                    });
                    played->start(100);
                });
                g_report.insert(QStringLiteral("seekStarted"),
                                session && project->seekToPositionForSession(session, 0));
            });
            step->start(100);
        });
    });
    poll->start(100);
}

} // namespace

int main(int argc, char** argv)
{
    KyStartupHooks hooks;
    hooks.applicationCreated = applicationCreated;
    hooks.mainWindowShown = mainWindowShown;
    hooks.beforeEventLoop = beforeEventLoop;
    return kyPelkoraMain(argc, argv, hooks);
}
