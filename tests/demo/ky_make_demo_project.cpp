// Makes the demo project with the real components, on the virtual CAN bus:
//
//     ky_make_demo_project <empty or new folder> <demo.dbc>
//
// 1. A CAN source "Vehicle bus" on virtual channel 0, the demo database and
//    a fixed trace of the source with the database.
// 2. A recorded session "Demo drive": for 10 s a peer on virtual channel 1
//    sends EngineData (10 ms), VehicleSpeed (20 ms) and BodyStatus (100 ms)
//    while the project records.
// 3. A CAN source "Replay bus" on virtual channel 1 and a replay block that
//    sends the session's log onto it, so that every activation of the
//    project feeds the trace through the bus.
//
// The repository keeps the result in demo/project; run it again only to
// change the demo. Exits 0 when the project was written.
#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycanreplayblocksource.h"
#include "kycansource.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kyfixedpresenter.h"
#include "kyglobalsettings.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"
#include "kytimerbase.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QtMath>
#include <QtWidgets/QApplication>

#include <cstdio>
#include <functional>

namespace {

constexpr qint64 DriveLengthMs = 10000;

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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 3)
        return fail("usage: ky_make_demo_project <project folder> <demo.dbc>");
    const QString folder = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString dbcSource = QString::fromLocal8Bit(argv[2]);
    if (QDir(folder).exists() && !QDir(folder).isEmpty())
        return fail("the project folder must be empty or new");
    QDir().mkpath(folder + QStringLiteral("/dbc"));
    const QString dbcPath = folder + QStringLiteral("/dbc/demo.dbc");
    if (!QFile::copy(dbcSource, dbcPath))
        return fail("cannot copy the database");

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

    KyReference<KyFixedPresenter> trace(new KyFixedPresenter(project.data(), KyReference<KySource>(vehicle.data())));
    project->addPresenter(trace.data());
    trace->attachDBCComponent(dbc);
    trace->setTrackContentChanges(true);

    // The drive, recorded from a peer on channel 1.
    KyCANChannel* peer = driver->getChannel(1);
    peer->close();
    if (!peer->open(0) || !peer->busOn())
        return fail("virtual channel 1 does not open");
    if (!project->prepareSession()
        || !waitFor([&]() { return project->getCurrentState() == KyProject::Armed; }, 5000))
        return fail("the project does not arm");
    if (!project->startRecord(QStringLiteral("Demo drive"), QString()))
        return fail("recording does not start");

    QElapsedTimer drive;
    drive.start();
    qint64 nextEngine = 0;
    qint64 nextSpeed = 0;
    qint64 nextBody = 0;
    quint32 odometer = 123456;
    int written = 0;
    int refused = 0;
    auto send = [&](quint32 id, const QByteArray& bytes) {
        const int result = peer->write(id, reinterpret_cast<const quint8*>(bytes.constData()), quint32(bytes.size()),
                                       KyCANSource::FlagStandard, 100);
        if (result == 0) {
            ++written;
        } else if (refused++ == 0) {
            std::fprintf(stderr, "write refused (%d): %s\n", result, qPrintable(peer->getLastErrorString()));
        }
    };
    while (drive.elapsed() < DriveLengthMs) {
        const qint64 now = drive.elapsed();
        const double t = now / 1000.0;
        if (now >= nextEngine) {
            QByteArray bytes(8, '\0');
            put16(bytes, 0, quint32((1800 + 1000 * qSin(t * 0.9)) / 0.25));
            bytes[2] = char(120 + int(t * 2));                     // coolant from 80 degC
            bytes[3] = char(int((50 + 45 * qSin(t * 1.7)) / 0.4)); // throttle %
            send(0x100, bytes);
            nextEngine += 10;
        }
        if (now >= nextSpeed) {
            QByteArray bytes(8, '\0');
            put16(bytes, 0, quint32((60 + 30 * qSin(t * 0.5)) / 0.01));
            odometer += 1;
            put16(bytes, 2, odometer & 0xFFFF);
            put16(bytes, 4, odometer >> 16);
            send(0x200, bytes);
            nextSpeed += 20;
        }
        if (now >= nextBody) {
            QByteArray bytes(2, '\0');
            const int second = int(t);
            bytes[0] = char((second % 4 == 1 ? 0x1 : 0x0) | (((second / 2) % 3) << 4));
            send(0x300, bytes);
            nextBody += 100;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    std::printf("frames sent: %d, refused: %d\n", written, refused);
    project->stop();
    if (!waitFor([&]() { return project->getCurrentState() == KyProject::Idle; }, 5000))
        return fail("the project does not stop");
    waitFor([]() { return false; }, 500); // reports of the stop
    peer->close();

    KySession* session = project->getCurrentSession();
    if (!session || session->count() < 1)
        return fail("no session was recorded");
    KyReference<KyLogDataFile> log = session->getLogFile(0);

    KyReference<KyCANSource> replayBus(new KyCANSource(driver->getChannel(1), deviceIndex(1), project.data()));
    replayBus->setUserDisplayText(QStringLiteral("Replay bus"));
    project->addDataSource(replayBus.data());
    KyReference<KyCANReplayBlockSource> block(new KyCANReplayBlockSource(project.data(), replayBus.data(), log.data()));
    block->setObjectID(project->nextObjectID());
    project->addDataSource(block.data());

    project->saveProject();
    std::printf("demo project written to %s\n", qPrintable(folder));
    project->stop();
    trace.reset();
    block.reset();
    return 0;
}
