// Makes the demo project with the real components, on the virtual CAN bus.
// The build runs it (tests/demo/CMakeLists.txt) into build/out/demo:
//
//     ky_make_demo_project <empty or new folder> <demo.dbc>
//
// 1. A CAN source "Vehicle bus" on virtual channel 0, the demo database
//    attached to it and a fixed trace of the source with the database.
// 2. A session "Demo drive" recorded by the project from that source, whose
//    log is then filled with a drive of DriveLengthMs: EngineData (10 ms),
//    VehicleSpeed (20 ms) and BodyStatus (100 ms). Written, not sent: the
//    drive takes a second to make, not half an hour.
// 3. A CAN source "Replay bus" on virtual channel 1 and a replay block that
//    sends the session's log onto it, so that every activation of the
//    project feeds the trace through the bus for as long as the drive lasts.
//
// The folder holds what the program writes when it opens the project (the
// database copies), so a copy that was only opened stays as made.
//
//     ky_make_demo_project --manifest <folder>
//
// prints one line per file below the folder, "<sha256>  ./<path>" sorted by
// path: what scripts/run.sh compares to see whether the user changed the
// copy. The lock file, the project file's backups and traffic generator
// settings the user never filled are left out, and the
// project file counts without the window layout the program keeps in it
// (its application settings) and without the order of attributes.
// Exits 0 when the project (or the manifest) was written.
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycanframedata.h"
#include "kycanreplayblocksource.h"
#include "kycansource.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kyfixedpresenter.h"
#include "kyglobalsettings.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysaedbccomponent.h"
#include "kyprojectfile.h"
#include "kysession.h"
#include "kytimerbase.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtMath>
#include <QtWidgets/QApplication>
#include <QtXml/QDomDocument>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Half an hour: the demo shows traffic for as long as anyone looks at it.
constexpr qint64 DriveLengthMs = 30 * 60 * 1000;

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

int fail(const char* message)
{
    std::fprintf(stderr, "ky_make_demo_project: %s\n", message);
    return 1;
}

void put16(QByteArray& bytes, int at, quint32 value)
{
    bytes[at] = char(value & 0xFF);
    bytes[at + 1] = char((value >> 8) & 0xFF);
}

// The drive's frames in time order, each with its time in microseconds
// from the start of the recording.
void writeDrive(QDataStream& stream)
{
    quint32 odometer = 123456;
    auto frame = [&](qint64 timeInUs, quint32 id, const QByteArray& bytes) {
        KyReference<KyCANFrameData> data(new KyCANFrameData(id, reinterpret_cast<const uchar*>(bytes.constData()),
                                                            uint(bytes.size()), KyCANSource::FlagStandard,
                                                            timeInUs, timeInUs));
        data->save(stream, 0);
    };
    for (qint64 ms = 0; ms < DriveLengthMs; ms += 10) {
        const double t = ms / 1000.0;
        const qint64 us = ms * 1000;
        QByteArray engine(8, '\0');
        put16(engine, 0, quint32((1800 + 1000 * qSin(t * 0.9)) / 0.25));
        // Coolant warms from 80 to 90 degC in the first 100 s.
        engine[2] = char(120 + std::min(10, int(t / 10)));
        engine[3] = char(int((50 + 45 * qSin(t * 1.7)) / 0.4)); // throttle %
        frame(us, 0x100, engine);
        if (ms % 20 == 0) {
            QByteArray speed(8, '\0');
            put16(speed, 0, quint32((60 + 30 * qSin(t * 0.5)) / 0.01));
            odometer += 1;
            put16(speed, 2, odometer & 0xFFFF);
            put16(speed, 4, odometer >> 16);
            frame(us + 3000, 0x200, speed);
        }
        if (ms % 100 == 0) {
            QByteArray body(2, '\0');
            const int second = int(t);
            body[0] = char((second % 4 == 1 ? 0x1 : 0x0) | (((second / 2) % 3) << 4));
            frame(us + 6000, 0x300, body);
        }
    }
}

// Replaces the records of the recorded log by the drive; the header the
// source wrote stays.
bool fillLog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QDataStream stream(&file);
    stream.setVersion(QDataStream::Qt_4_8);
    qint64 magic = 0;
    QString header;
    stream >> magic >> header;
    if (stream.status() != QDataStream::Ok || !file.resize(file.pos()))
        return false;
    writeDrive(stream);
    return stream.status() == QDataStream::Ok && file.flush();
}

// The element as text with its attributes sorted, children in order.
void canonical(const QDomElement& element, QByteArray& out)
{
    out += '<' + element.tagName().toUtf8();
    const QDomNamedNodeMap attributes = element.attributes();
    QStringList names;
    for (int i = 0; i < attributes.count(); ++i)
        names << attributes.item(i).nodeName();
    names.sort();
    for (const QString& name : names)
        out += ' ' + name.toUtf8() + "=\"" + element.attribute(name).toUtf8() + '"';
    out += '>';
    for (QDomNode n = element.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement())
            canonical(n.toElement(), out);
        else if (n.isText())
            out += n.toText().data().toUtf8();
    }
    out += "</" + element.tagName().toUtf8() + '>';
}

QByteArray fileHash(const QString& path, bool projectFile)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("unreadable");
    QByteArray bytes = file.readAll();
    QDomDocument document;
    if (projectFile && document.setContent(bytes)) {
        QDomElement root = document.documentElement();
        QDomElement settings = root.firstChildElement(QStringLiteral("ApplicationSettingsList"));
        if (!settings.isNull())
            root.replaceChild(document.createElement(settings.tagName()), settings);
        bytes.clear();
        canonical(root, bytes);
    }
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// The program writes the traffic generator's settings on every save, also
// when the user never used the generator; only one with messages, raw frame
// texts or a switched-on option is a change of the user (the sending source
// is preset to the project's first one).
bool isUntouchedGeneratorSettings(const QString& path)
{
    QFile file(path);
    QDomDocument document;
    if (!file.open(QIODevice::ReadOnly) || !document.setContent(&file))
        return false;
    const QDomElement root = document.documentElement();
    const QDomElement settings = root.firstChildElement(QStringLiteral("Settings"));
    if (root.tagName() != QLatin1String("KyCANSendTool") || settings.isNull()
        || !root.firstChildElement(QStringLiteral("DBCItemList")).firstChildElement().isNull())
        return false;
    const QDomNamedNodeMap attributes = settings.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QString value = attributes.item(i).nodeValue();
        if (attributes.item(i).nodeName() != QLatin1String("tx_source") && !value.isEmpty()
            && value != QLatin1String("0"))
            return false;
    }
    return true;
}

int printManifest(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return fail("no such folder");
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString relative = QDir(folder).relativeFilePath(it.next());
        if (relative == QLatin1String("project.lock") || relative.startsWith(QLatin1String("backup/")))
            continue;
        if (relative == QLatin1String("CANSendTool.settings") && isUntouchedGeneratorSettings(it.filePath()))
            continue;
        files << relative;
    }
    std::sort(files.begin(), files.end());
    for (const QString& relative : files) {
        const QByteArray hash = fileHash(folder + QLatin1Char('/') + relative, relative == KyProjectFile::fileName());
        std::printf("%s  ./%s\n", hash.constData(), relative.toUtf8().constData());
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && qstrcmp(argv[1], "--manifest") == 0) {
        QCoreApplication app(argc, argv);
        return printManifest(QDir(QString::fromLocal8Bit(argv[2])).absolutePath());
    }
    QApplication app(argc, argv);
    if (argc != 3)
        return fail("usage: ky_make_demo_project <project folder> <demo.dbc> | --manifest <folder>");
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString dbcSource = QString::fromLocal8Bit(argv[2]);
    if (QDir(folder).exists() && !QDir(folder).isEmpty())
        return fail("the project folder must be empty or new");
    QDir().mkpath(folder + QStringLiteral("/dbc"));
    const QString dbcPath = folder + QStringLiteral("/dbc/demo.dbc");
    if (!QFile::copy(dbcSource, dbcPath))
        return fail("cannot copy the database");
    // A copy of a read-only source file would stay read-only in the demo.
    QFile::setPermissions(dbcPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                       | QFileDevice::ReadOther);

    // Global settings of this run only: the bus never forwards off the host.
    QTemporaryDir settingsDir;
    KyReference<KyGlobalSettings> settings(new KyGlobalSettings(settingsDir.path()));
    KyCANDriver* driver = nullptr;
    for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
        if (d->getName() == QLatin1String("virtual-can-driver"))
            driver = d;
    }
    if (!driver || driver->getChannelCount() < 2)
        return fail("the virtual CAN driver was not found in plugins/can");
    const QList<KyReference<KyCANChannel>> channels = KyCANDriverFactory::instance()->getChannelList();
    auto deviceIndex = [&](int channel) {
        return channels.indexOf(KyReference<KyCANChannel>(driver->getChannel(channel)));
    };

    KyReference<KyProject> project(new KyProject(QStringLiteral("Demo"), folder));
    KyReference<KyCANSource> vehicle(new KyCANSource(driver->getChannel(0), deviceIndex(0), project.data()));
    vehicle->setUserDisplayText(QStringLiteral("Vehicle bus"));
    project->addDataSource(vehicle.data());

    KyDBCComponent* dbc = KyDBCComponentFactory::instance()->createFromFile(project.data(), dbcPath, QString());
    if (!dbc)
        return fail("the database was not read");
    project->addDBC(dbc);
    // Attached to the vehicle bus (the only source so far): the traffic
    // generator sends the database's messages there and "Export to CSV using
    // DBC" decodes the bus's log with it. Not to the replay bus, on the same
    // network: each generated message would reach the trace twice.
    auto* saeDbc = qobject_cast<KySAEDBCComponent*>(dbc);
    if (!saeDbc)
        return fail("the database is no CAN database");
    saeDbc->setSourceIndexList({0});
    if (saeDbc->getAttachedSourceList() != QList<KyReference<KySource>>{KyReference<KySource>(vehicle.data())})
        return fail("the database was not attached to the vehicle bus");

    KyReference<KyFixedPresenter> trace(new KyFixedPresenter(project.data(), KyReference<KySource>(vehicle.data())));
    project->addPresenter(trace.data());
    trace->attachDBCComponent(dbc);
    trace->setTrackContentChanges(true);
    // The trace's window opens at the top left, 780 x 440.
    const QString window = QStringLiteral("Presenter%1").arg(trace->getObjectID());
    project->addApplicationSetting(window + QStringLiteral("_X"), "0");
    project->addApplicationSetting(window + QStringLiteral("_Y"), "0");
    project->addApplicationSetting(window + QStringLiteral("_W"), "780");
    project->addApplicationSetting(window + QStringLiteral("_H"), "440");

    // The session, recorded from the vehicle bus for a moment.
    if (!project->prepareSession()
        || !waitFor([&]() { return project->getCurrentState() == KyProject::Armed; }, 5000))
        return fail("the project does not arm");
    if (!project->startRecord(QStringLiteral("Demo drive"), QString()))
        return fail("recording does not start");
    waitFor([]() { return false; }, 200);
    project->stop();
    if (!waitFor([&]() { return project->getCurrentState() == KyProject::Idle; }, 5000))
        return fail("the project does not stop");
    waitFor([]() { return false; }, 500); // reports of the stop

    KySession* session = project->getCurrentSession();
    if (!session || session->count() < 1)
        return fail("no session was recorded");
    KyReference<KyLogDataFile> log = session->getLogFile(0);
    if (!fillLog(log->getPathAndFileName()))
        return fail("the drive could not be written into the session's log");
    session->setEndTimeInUs(DriveLengthMs * 1000);
    session->saveSessionMetadata(project.data());

    KyReference<KyCANSource> replayBus(new KyCANSource(driver->getChannel(1), deviceIndex(1), project.data()));
    replayBus->setUserDisplayText(QStringLiteral("Replay bus"));
    project->addDataSource(replayBus.data());
    KyReference<KyCANReplayBlockSource> block(new KyCANReplayBlockSource(project.data(), replayBus.data(), log.data()));
    block->setObjectID(project->nextObjectID());
    project->addDataSource(block.data());

    project->saveProject();
    project->stop();
    trace.reset();
    block.reset();
    // The project file's history of this run is not part of the demo.
    QDir(KyProjectFile::backupDirectoryPath(folder)).removeRecursively();
    std::printf("demo project written to %s\n", qPrintable(folder));
    return 0;
}
