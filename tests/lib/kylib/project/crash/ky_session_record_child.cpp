// Records into a session until it is killed.
//
//     ky_session_record_child <record directory>
//
// Writes the session's project-file element to <record directory>/session.xml,
// records test frames (1 ms apart, from 1 ms on) and prints "RECORDING" on
// stdout once the log file holds data and the metadata file was written
// during the record. Then it keeps recording (more frames, written in
// bursts) until the parent kills it.

#include "kyproject.h"
#include "kyreference.h"
#include "kysession.h"
#include "kytestclock.h"
#include "kytestpacketsource.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTimer>
#include <QtXml/QDomDocument>

#include <cstdio>

namespace {

class RecordingProject : public KyProject
{
public:
    using KyProject::KyProject;
    using KyProject::setCurrentSession;
    using KyProject::setCurrentState;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString directory = QString::fromLocal8Bit(argv[1]);

    KyReference<RecordingProject> project(new RecordingProject(QStringLiteral("crash"), directory));
    KyReference<KyTestPacketSource> source(new KyTestPacketSource(project.data(), 7));
    project->addDataSource(source.data());
    KyReference<KyTestClock> clock(new KyTestClock);
    source->setDrivenClock(clock.data());
    source->addPause();
    source->addFrames(20000, 1000, 1000);
    if (!source->prepare(clock.data()) || !source->waitUntilPaused(5000))
        return 3;

    KyReference<KySession> session(new KySession(KyReference<KyTimerBase>(clock.data())));
    session->setObjectID(project->nextObjectID());
    if (!session->startRecord(project.data(), QStringLiteral("Crash"), QString()))
        return 4;
    project->setCurrentSession(session.data());
    project->setCurrentState(KyProject::Recording);

    QDomDocument doc;
    QDomElement element = doc.createElement(QStringLiteral("Session"));
    session->save(doc, element);
    doc.appendChild(element);
    QFile xml(directory + QStringLiteral("/session.xml"));
    if (!xml.open(QIODevice::WriteOnly))
        return 5;
    xml.write(doc.toByteArray());
    xml.close();

    source->resume();
    const QString logPath = session->getLogFile(0)->getPathAndFileName();
    const QString metadata = session->getSessionMetadataPath(project.data());
    QTimer poll;
    bool told = false;
    // After the first burst, frames keep coming in small portions, so the
    // file keeps growing by partial buffers until the kill.
    QObject::connect(&poll, &QTimer::timeout, [&]() {
        if (!told && QFileInfo(logPath).size() > 10000 && QFile::exists(metadata)) {
            told = true;
            std::fputs("RECORDING\n", stdout);
            std::fflush(stdout);
        }
        if (source->pendingItems() == 0)
            source->addFrames(500, clock->elapsedInUs() + 1000, 1000);
    });
    poll.start(20);
    return app.exec();
}
