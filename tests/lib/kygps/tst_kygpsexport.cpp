// GPS exports: the CSV columns of a fix, and the NMEA and CSV exports of
// logs recorded through a real GPS source reading NMEA from a TCP peer on
// 127.0.0.1; gpsd (gpsfake) reads the NMEA export back.
#include <QtTest/QtTest>

#include "kydatasourceiterator.h"
#include "kygpsdata.h"
#include "kygpsexportnmea.h"
#include "kygpsexporttocsv.h"
#include "kygpsnmeaexporterthread.h"
#include "kygpssource.h"
#include "kygpstestlogs.h"
#include "kylogdatafile.h"
#include "kyreference.h"
#include "kysession.h"
#include "kytestdialogprovider.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtWidgets/QAction>

#include <atomic>

namespace {

const QDateTime kFixTime(QDate(2026, 3, 14), QTime(12, 35, 19, 500), Qt::UTC);

// Satellite entry i is (i + 1, 10 + i, 100 + i, 20 + i); entry 31 is empty.
KyReference<KyGPSData> fix(const QByteArray& text, const QDateTime& dateTime = kFixTime, qint64 time = 5000000)
{
    KyReference<KyGPSData> f(
        new KyGPSData(48.1173, -11.51666666, 545.4, 46.9, 84.4, 41.4848, 2, 8, dateTime, -3.1, text, time));
    for (int i = 0; i < KyGPSData::SatelliteCount - 1; ++i)
        f->setSateliteData(i, {i + 1, 10 + i, 100 + i, 20 + i});
    return f;
}

// "$<body>*<checksum>"
QString nmea(const QString& body)
{
    uchar sum = 0;
    for (QChar c : body)
        sum ^= uchar(c.toLatin1());
    return QLatin1Char('$') + body + QLatin1Char('*') + QString::asprintf("%02X", sum);
}

// The north-east log's three cycles (GGA, RMC, three GSV) and a last GGA,
// as whole sentences.
QList<QStringList> northEastCycles()
{
    const QStringList bodies = kyGPSTestLogNorthEast();
    QList<QStringList> cycles;
    for (int c = 0; c < 3; ++c) {
        QStringList cycle;
        for (int i = 0; i < 5; ++i)
            cycle << nmea(bodies.at(5 * c + i));
        cycles << cycle;
    }
    cycles << QStringList{nmea(QStringLiteral("GPGGA,081537.00,4807.211,N,01131.433,E,1,09,0.9,513.2,M,47.1,M,,"))};
    return cycles;
}

// n cycles of one GGA and one RMC each, the last a lone GGA.
QList<QStringList> shortCycles(int n)
{
    QList<QStringList> cycles;
    for (int c = 0; c < n; ++c) {
        const QString t = QStringLiteral("10%1%2.00").arg(c / 60, 2, 10, QLatin1Char('0')).arg(c % 60, 2, 10,
                                                                                               QLatin1Char('0'));
        const QString position = QStringLiteral("4807.%1,N,01131.000,E").arg(c, 3, 10, QLatin1Char('0'));
        cycles << QStringList{nmea(QStringLiteral("GPGGA,%1,%2,1,08,0.9,545.4,M,46.9,M,,").arg(t, position))};
        if (c + 1 < n)
            cycles.last() << nmea(QStringLiteral("GPRMC,%1,A,%2,010.0,084.4,181226,003.1,W").arg(t, position));
    }
    return cycles;
}

// Every sentence, each ended by a line feed: the NMEA export of a log
// recorded from the cycles.
QByteArray exportOf(const QList<QStringList>& cycles)
{
    QByteArray text;
    for (const QStringList& cycle : cycles) {
        for (const QString& line : cycle)
            text += line.toLatin1() + '\n';
    }
    return text;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A GPS source whose log reads slowly (10 ms a fix), so that an export
// takes long enough to report progress and to be aborted half-way.
class SlowReadingSource : public KyGPSSource
{
public:
    using KyGPSSource::KyGPSSource;

protected:
    ~SlowReadingSource() override = default;
    KyReference<KyData> readFrame(QDataStream& stream) override
    {
        QThread::msleep(10);
        return KyGPSSource::readFrame(stream);
    }
};

// gpsd run by gpsfake on a free port of 127.0.0.1, replaying an NMEA file
// in a loop until the object goes.
class GpsFake
{
public:
    // Empty once gpsd sends a position report to a watch of the test's own
    // (gpsd is up and gpsfake feeds it: a port merely taken may be another
    // program's, and on a loaded machine gpsfake adds its receiver later);
    // else why not (skip or fail).
    QString start(const QString& nmeaFile, bool* skip)
    {
        *skip = false;
        const QString gpsfake = QStandardPaths::findExecutable(QStringLiteral("gpsfake"));
        if (gpsfake.isEmpty()) {
            *skip = true;
            return QStringLiteral("gpsfake (gpsd-clients) is not installed");
        }
        {
            QTcpServer probe;
            if (!probe.listen(QHostAddress::LocalHost, 0))
                return QStringLiteral("no free port");
            port = probe.serverPort();
        }
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(gpsfake, {QStringLiteral("-q"), QStringLiteral("-P"), QString::number(port), nmeaFile});
        if (!m_process.waitForStarted(10000))
            return QStringLiteral("gpsfake did not start");
        QElapsedTimer waited;
        waited.start();
        while (true) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, port);
            if (socket.waitForConnected(1000) && reports(socket, 2000))
                return QString();
            if (m_process.state() != QProcess::Running) {
                *skip = true;
                return QStringLiteral("gpsfake cannot run here");
            }
            if (waited.elapsed() > 30000)
                return QStringLiteral("gpsd through gpsfake sends no position reports");
            QTest::qWait(100);
        }
    }

    ~GpsFake()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate(); // gpsfake stops its gpsd on SIGTERM
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    quint16 port = 0;

private:
    static bool reports(QTcpSocket& socket, int timeoutMs)
    {
        socket.write("?WATCH={\"enable\":true,\"json\":true}\n");
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired() && socket.state() == QAbstractSocket::ConnectedState) {
            if (!socket.canReadLine() && !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                continue;
            while (socket.canReadLine()) {
                if (socket.readLine().contains("\"class\":\"TPV\""))
                    return true;
            }
        }
        return false;
    }

    QProcess m_process;
};

} // namespace

class TestKyGPSExport : public QObject
{
    Q_OBJECT

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyGPSSource> m_source;
    KyTestDialogProvider* m_dialogs = nullptr;
    QStringList m_log;
    std::atomic<int> m_linesReceived{0}; // counted on the capture thread

    // Records the cycles through a GPS source reading a TCP peer: each cycle
    // is sent at once, 150 ms after the one before, so that (at an update
    // rate of 50 ms) each cycle's first sentence, a GGA, makes a fix that
    // carries the sentences since the previous one. The source's log data
    // file of the new session.
    KyReference<KyLogDataFile> record(const QList<QStringList>& cycles, bool slowReading = false)
    {
        QTcpServer peer;
        if (!peer.listen(QHostAddress::LocalHost, 0))
            return KyReference<KyLogDataFile>();
        const QString address = QStringLiteral("tcp://127.0.0.1:%1").arg(peer.serverPort());
        m_source = slowReading ? new SlowReadingSource(m_project.data(), address)
                               : new KyGPSSource(m_project.data(), address);
        m_source->setUpdateRateInMs(50);
        m_project->addDataSource(m_source.data());
        m_linesReceived.store(0);
        connect(m_source.data(), &KyGPSSource::nmeaLineReceived, this, [this] { ++m_linesReceived; },
                Qt::DirectConnection);
        // The capture connects while the project arms (the server may take
        // the connection during that wait already).
        if (!kyTestArmAndRecord(m_project.data())
            || !(peer.hasPendingConnections() || peer.waitForNewConnection(5000)))
            return KyReference<KyLogDataFile>();
        QTcpSocket* socket = peer.nextPendingConnection();
        int sent = 0;
        for (const QStringList& cycle : cycles) {
            QTest::qWait(150);
            for (const QString& line : cycle)
                socket->write(line.toLatin1() + "\r\n");
            socket->flush();
            sent += cycle.size();
        }
        if (!QTest::qWaitFor([&] { return m_linesReceived.load() >= sent; }, 5000))
            return KyReference<KyLogDataFile>();
        QTest::qWait(50);
        kyTestStopAndGetLogPath(m_project.data(), m_source.data());
        return kyTestLogFile(m_project->getCurrentSession(), m_source.data());
    }

    // The NMEA texts of the log's fixes, in order.
    QStringList textsOf(KyLogDataFile* file)
    {
        QStringList texts;
        KyReference<KyDataSourceIterator> it = m_source->startIterate(file);
        while (it) {
            const KyReference<KyData> d = it->nextData();
            if (!d)
                break;
            texts << static_cast<KyGPSData*>(d.data())->getNMEAData();
        }
        return texts;
    }

    KyExporter* exporter(const QString& text) const
    {
        for (const KyReference<KyExporter>& e : m_source->exporters()) {
            if (e->getObjectText() == text)
                return e.data();
        }
        return nullptr;
    }
    KyExporter* nmeaExporter() const { return exporter(QStringLiteral("Export NMEA data")); }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        m_dialogs = new KyTestDialogProvider;
        m_log.clear();
    }

    void cleanup()
    {
        m_project->stop();
        if (m_source)
            m_source->waitForIdle();
        QCoreApplication::processEvents();
        m_source.reset();
        m_project.reset();
        delete m_dialogs;
        m_dialogs = nullptr;
        delete m_dir;
        m_dir = nullptr;
    }

    void csvHeader()
    {
        KyReference<KyGPSExportToCSV> exporter(new KyGPSExportToCSV(nullptr));
        const QStringList header = exporter->getHeaderList();
        QCOMPARE(header.size(), 139);
        QCOMPARE(header.mid(0, 12),
                 (QStringList{"Time(us)", "Fix", "Latitude", "Longitude", "Sea level altitude", "Geoid level altitude",
                              "Bearing", "Speed", "GPS date/time", "Magnetic variation", "Satelite[1].pnr_id",
                              "Satelite[1].elevation"}));
        QCOMPARE(header.mid(12, 3), (QStringList{"Satelite[1].azimuth", "Satelite[1].signal", "Satelite[2].pnr_id"}));
        QCOMPARE(header.at(10 + 4 * 9), QStringLiteral("Satelite[10].pnr_id"));
        QCOMPARE(header.at(137), QStringLiteral("Satelite[32].signal"));
        QCOMPARE(header.at(138), QStringLiteral("NMEA"));
    }

    // Every value of a fix; the last column joins the text's lines with
    // "<BR>" (bytes that are not UTF-8 written \xHH), a fix without a valid
    // date has an empty date/time.
    void csvRow_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("dateTimeColumn");
        QTest::addColumn<QString>("nmeaColumn");
        QTest::newRow("empty text") << QByteArray() << kFixTime << "2026-03-14T12:35:19Z" << QString();
        QTest::newRow("three lines")
            << QByteArray("$GPGGA,1*00\n$GPGSV,2*00\n$GPRMC,3*00") << kFixTime << "2026-03-14T12:35:19Z"
            << "$GPGGA,1*00<BR>$GPGSV,2*00<BR>$GPRMC,3*00";
        QTest::newRow("ends with a line feed") << QByteArray("$GPGGA,1*00\n") << kFixTime << "2026-03-14T12:35:19Z"
                                               << "$GPGGA,1*00<BR>";
        QTest::newRow("no date") << QByteArray("$GPGGA,1*00") << QDateTime(QDate(), QTime(12, 35, 19)) << QString()
                                 << "$GPGGA,1*00";
        QTest::newRow("a binary frame between sentences")
            << QByteArray("$GPGGA,1*00\n\xb5\x62\xff\n$GPRMC,3*00") << kFixTime << "2026-03-14T12:35:19Z"
            << "$GPGGA,1*00<BR>\\xb5b\\xff<BR>$GPRMC,3*00";
    }
    void csvRow()
    {
        QFETCH(QByteArray, text);
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, dateTimeColumn);
        QFETCH(QString, nmeaColumn);
        KyReference<KyGPSExportToCSV> exporter(new KyGPSExportToCSV(nullptr));
        const QStringList row = exporter->getDataList(fix(text, dateTime, -250).data());
        QCOMPARE(row.size(), 139);
        QCOMPARE(row.mid(0, 10), (QStringList{"-250", "DGPSFix", "48.11730000", "-11.51666666", "545.40000000",
                                             "46.90000000", "84.40000000", "41.48480000", dateTimeColumn,
                                             "-3.10000000"}));
        for (int n = 1; n <= 31; ++n) {
            const int at = 10 + 4 * (n - 1);
            QCOMPARE(row.mid(at, 4), (QStringList{QString::number(n), QString::number(9 + n), QString::number(99 + n),
                                                  QString::number(19 + n)}));
        }
        QCOMPARE(row.mid(134, 4), (QStringList{"0", "0", "0", "0"}));
        QCOMPARE(row.at(138), nmeaColumn);
    }

    // Both exports are actions of every log file of the source, under
    // their object texts; the NMEA one asks for a text file and writes it.
    void offeredForTheSourcesLogs()
    {
        const QList<QStringList> cycles = shortCycles(2);
        KyReference<KyLogDataFile> file = record(cycles);
        QVERIFY(file);
        QStringList texts;
        QAction* nmeaAction = nullptr;
        for (QAction* action : file->findChildren<QAction*>()) {
            if (action->text().startsWith(QLatin1String("Export")))
                texts << action->text();
            if (action->text() == QLatin1String("Export NMEA data"))
                nmeaAction = action;
        }
        QCOMPARE(texts, (QStringList{"Export to CSV", "Export NMEA data"}));

        const QString target = m_dir->filePath(QStringLiteral("menu.txt"));
        m_dialogs->fileAnswers << QStringList{target};
        nmeaAction->trigger();
        QCOMPARE(m_dialogs->requests.value(0).kind, KyTestDialogProvider::Request::Files);
        QCOMPARE(m_dialogs->requests.value(0).filter, QStringLiteral("Text files (*.txt)"));
        QCOMPARE(readAll(target), exportOf(cycles));
    }

    // The NMEA export holds exactly the sentences received, in order, one
    // a line; the CSV export of the same log one row per fix.
    void nmeaAndCsvOfARecordedLog()
    {
        const QList<QStringList> cycles = northEastCycles();
        KyReference<KyLogDataFile> file = record(cycles);
        QVERIFY(file);
        QCOMPARE(textsOf(file.data()).size(), cycles.size());

        const QString target = m_dir->filePath(QStringLiteral("drive.txt"));
        nmeaExporter()->exportLogFile(file.data(), target);
        QCOMPARE(readAll(target), exportOf(cycles));
        QCOMPARE(m_dialogs->requests.size(), 1);
        QCOMPARE(m_dialogs->requests[0].kind, KyTestDialogProvider::Request::Progress);
        QCOMPARE(m_dialogs->requests[0].title, QStringLiteral("Exporting to %1...").arg(target));
        QCOMPARE(m_dialogs->requests[0].text, QStringLiteral("Abort Export"));
        QVERIFY(nmeaExporter()->lastExportError().isEmpty());

        const QString csv = m_dir->filePath(QStringLiteral("drive.csv"));
        exporter(QStringLiteral("Export to CSV"))->exportLogFile(file.data(), csv);
        const QList<QByteArray> lines = readAll(csv).split('\n');
        QCOMPARE(lines.size(), 1 + cycles.size() + 1); // header, fixes, the empty rest after the last line end
        QCOMPARE(lines.at(0).split(';').size(), 139);
        // The second fix: cycle 0's RMC and GSV sentences and cycle 1's GGA.
        const QList<QByteArray> second = lines.at(2).split(';');
        QCOMPARE(second.size(), 139);
        QCOMPARE(second.at(1), QByteArray("Fix"));
        QCOMPARE(second.at(2), QByteArray("48.11895000")); // 48 deg 7.137 min
        QCOMPARE(second.at(8), QByteArray("2025-04-18T08:15:17"));
        QCOMPARE(second.at(138), (QStringList(cycles.at(0).mid(1)) << cycles.at(1).at(0))
                                     .join(QStringLiteral("<BR>"))
                                     .toLatin1());
    }

    // A receiver's binary frames between its sentences (bytes that are not
    // UTF-8, a NUL) are kept as they came: the NMEA export writes them back
    // byte for byte, the CSV shows them escaped.
    void binaryFramesBetweenSentences()
    {
        QList<QStringList> cycles = shortCycles(3);
        // Latin-1 characters stand for the bytes sent.
        const QString frame = QString::fromLatin1("\xb5\x62\x01\x07\x00\xff\xfe\x80\xc3", 9);
        cycles[0].insert(1, frame);
        cycles[1].insert(1, frame);
        KyReference<KyLogDataFile> file = record(cycles);
        QVERIFY(file);
        const QString target = m_dir->filePath(QStringLiteral("binary.txt"));
        nmeaExporter()->exportLogFile(file.data(), target);
        QCOMPARE(readAll(target), exportOf(cycles));

        const QString csv = m_dir->filePath(QStringLiteral("binary.csv"));
        exporter(QStringLiteral("Export to CSV"))->exportLogFile(file.data(), csv);
        const QList<QByteArray> lines = readAll(csv).split('\n');
        QCOMPARE(lines.size(), 1 + 3 + 1);
        // The second fix: cycle 0's frame and RMC, cycle 1's GGA.
        const QByteArray shown = QByteArray("\\xb5b\x01\x07\0\\xff\\xfe\\x80\\xc3", 24);
        QVERIFY2(lines.at(2).endsWith(";" + shown + "<BR>" + cycles.at(0).at(2).toLatin1() + "<BR>"
                                      + cycles.at(1).at(0).toLatin1()),
                 lines.at(2).constData());
    }

    // Fixes stamped before the session's time zero (a log that started
    // before the session, as an import makes) are exported too, in order.
    void fixesBeforeTimeZero()
    {
        const QList<QStringList> cycles = northEastCycles();
        KyReference<KyLogDataFile> file = record(cycles);
        QVERIFY(file);
        file->setSyncStartDelay(-60000000); // every fix a minute earlier: all before time zero
        const QString target = m_dir->filePath(QStringLiteral("early.txt"));
        nmeaExporter()->exportLogFile(file.data(), target);
        QCOMPARE(readAll(target), exportOf(cycles));
        QVERIFY(nmeaExporter()->lastExportError().isEmpty());
    }

    // A noise line holding a NUL costs nothing of its fix on read-back: the
    // export holds it and every sentence behind it.
    void nulInALine()
    {
        QList<QStringList> cycles = northEastCycles();
        QVERIFY(cycles.size() >= 3);
        cycles[1].insert(1, QString::fromLatin1("no\0ise", 6));
        KyReference<KyLogDataFile> file = record(cycles);
        QVERIFY(file);
        const QString target = m_dir->filePath(QStringLiteral("nul.txt"));
        nmeaExporter()->exportLogFile(file.data(), target);
        QCOMPARE(readAll(target), exportOf(cycles));
        QVERIFY(nmeaExporter()->lastExportError().isEmpty());
    }

    // gpsd takes the NMEA export for a receiver's output: replayed by
    // gpsfake it reports the positions the log holds.
    void gpsdReadsTheExport()
    {
        const QList<QStringList> cycles = northEastCycles();
        KyReference<KyLogDataFile> file = record(cycles);
        QVERIFY(file);
        const QString target = m_dir->filePath(QStringLiteral("replay.txt"));
        nmeaExporter()->exportLogFile(file.data(), target);
        QVERIFY(QFileInfo(target).size() > 0);

        // The positions the fixes carry: each GGA's, to six decimals.
        QSet<QString> wanted;
        KyReference<KyDataSourceIterator> it = m_source->startIterate(file.data());
        QVERIFY(it);
        while (const KyReference<KyData> d = it->nextData()) {
            const auto* f = static_cast<KyGPSData*>(d.data());
            wanted << QString::asprintf("%.6f %.6f", f->getLatitude(), f->getLongitude());
        }
        it.reset();
        QCOMPARE(wanted.size(), cycles.size());

        GpsFake gpsd;
        bool skip = false;
        const QString failure = gpsd.start(target, &skip);
        if (skip)
            QSKIP(qPrintable(failure));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, gpsd.port);
        QVERIFY(socket.waitForConnected(5000));
        socket.write("?WATCH={\"enable\":true,\"json\":true}\n");

        QSet<QString> reported;
        QElapsedTimer waited;
        waited.start();
        while (!reported.contains(wanted) && waited.elapsed() < 30000) {
            if (!socket.canReadLine() && !socket.waitForReadyRead(500))
                continue;
            while (socket.canReadLine()) {
                const QJsonObject report = QJsonDocument::fromJson(socket.readLine()).object();
                if (report.value(QStringLiteral("class")).toString() == QLatin1String("TPV")
                    && report.contains(QStringLiteral("lat")))
                    reported << QString::asprintf("%.6f %.6f", report.value(QStringLiteral("lat")).toDouble(),
                                                  report.value(QStringLiteral("lon")).toDouble());
            }
        }
        QVERIFY2(reported.contains(wanted),
                 qPrintable(QStringList(wanted.values()).join(QLatin1Char(',')) + QStringLiteral(" / ")
                            + QStringList(reported.values()).join(QLatin1Char(','))));
    }

    // A fix recorded from gpsd carries its JSON lines with their line ends:
    // the export adds no second one.
    void gpsdLogKeepsItsLineEnds()
    {
        QByteArray log;
        for (const QStringList& cycle : northEastCycles()) {
            for (const QString& line : cycle)
                log += line.toLatin1() + "\r\n";
        }
        const QString replayed = m_dir->filePath(QStringLiteral("drive.nmea"));
        QFile replay(replayed);
        QVERIFY(replay.open(QIODevice::WriteOnly));
        replay.write(log);
        replay.close();
        GpsFake gpsd;
        bool skip = false;
        const QString failure = gpsd.start(replayed, &skip);
        if (skip)
            QSKIP(qPrintable(failure));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));

        m_source = new KyGPSSource(m_project.data(), QStringLiteral("gpsd://127.0.0.1:%1").arg(gpsd.port));
        m_project->addDataSource(m_source.data());
        QVERIFY(kyTestArmAndRecord(m_project.data()));
        // gpsd reports each cycle once a second, the source makes a fix at
        // most once a second.
        QTest::qWait(3500);
        kyTestStopAndGetLogPath(m_project.data(), m_source.data());
        KyReference<KyLogDataFile> file = kyTestLogFile(m_project->getCurrentSession(), m_source.data());
        QVERIFY(file);
        const QStringList texts = textsOf(file.data());
        QVERIFY2(texts.size() >= 2, qPrintable(QString::number(texts.size())));
        for (const QString& text : texts)
            QVERIFY2(text.endsWith(QLatin1Char('\n')), qPrintable(text));

        const QString target = m_dir->filePath(QStringLiteral("gpsd.txt"));
        nmeaExporter()->exportLogFile(file.data(), target);
        QCOMPARE(readAll(target), texts.join(QString()).toUtf8());
    }

    // A log of no fix gives an empty file and no progress.
    void emptyLog()
    {
        KyReference<KyLogDataFile> file = record({});
        QVERIFY(file);
        const QString target = m_dir->filePath(QStringLiteral("empty.txt"));
        QVERIFY(QFile::exists(file->getPathAndFileName() + QStringLiteral(".data")));
        nmeaExporter()->exportLogFile(file.data(), target);
        QVERIFY(QFileInfo(target).isFile());
        QCOMPARE(QFileInfo(target).size(), qint64(0));
        QVERIFY(m_dialogs->progressValues.isEmpty());
        QVERIFY(nmeaExporter()->lastExportError().isEmpty());
    }

    // Without its ".data" companion a log holds no NMEA text: only the
    // message, no progress dialog, no file; through the log file's export
    // action the window says why.
    void logWithoutCompanion()
    {
        KyReference<KyLogDataFile> file = record(shortCycles(2));
        QVERIFY(file);
        QVERIFY(QFile::remove(file->getPathAndFileName() + QStringLiteral(".data")));
        const QString target = m_dir->filePath(QStringLiteral("old.txt"));
        m_dialogs->fileAnswers << QStringList{target};
        file->onExportAction(nmeaExporter());
        const QString message = QStringLiteral(
            "This log was recorded with an older version of Pelkora, NMEA data is not included in the logs");
        QTRY_VERIFY2(m_log.join(QLatin1Char('\n')).contains(message), qPrintable(m_log.join(QLatin1Char('\n'))));
        QVERIFY(!QFile::exists(target));
        QCOMPARE(m_dialogs->requests.size(), 2); // the file chooser and the message box
        QCOMPARE(m_dialogs->requests[0].kind, KyTestDialogProvider::Request::Files);
        QCOMPARE(m_dialogs->requests[1].kind, KyTestDialogProvider::Request::Message);
        QVERIFY(m_dialogs->requests[1].text.contains(message));
    }

    // A target that cannot be opened, or a write that fails: the error in
    // the project log and in the window's message box, no 100 %, and no file
    // of the export left behind.
    void unwritableTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::newRow("directory missing") << QStringLiteral("missing/out.txt")
                                           << QStringLiteral("Failed to open file for writing: %1 (");
        // A link to the device that is always full.
        QTest::newRow("device full") << QStringLiteral("full.txt") << QStringLiteral("Failed to write file: %1 (");
    }
    void unwritableTarget()
    {
        QFETCH(QString, target);
        QFETCH(QString, message);
        target = m_dir->filePath(target);
        message = message.arg(target);
        if (target.endsWith(QStringLiteral("/full.txt")))
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), target));
        KyReference<KyLogDataFile> file = record(shortCycles(3));
        QVERIFY(file);
        m_dialogs->fileAnswers << QStringList{target};
        file->onExportAction(nmeaExporter());
        QTRY_VERIFY2(m_log.join(QLatin1Char('\n')).contains(message), qPrintable(m_log.join(QLatin1Char('\n'))));
        QVERIFY(!m_dialogs->progressValues.contains(100));
        QVERIFY(!QFileInfo(target).isFile());
        const KyTestDialogProvider::Request& box = m_dialogs->requests.last();
        QCOMPARE(box.kind, KyTestDialogProvider::Request::Message);
        QCOMPARE(box.title, QStringLiteral("Export failed"));
        QVERIFY2(box.text.contains(message), qPrintable(box.text));
    }

    // A log whose file cannot be read when the export starts: the message,
    // and the export still runs.
    void unreadableLog()
    {
        KyReference<KyLogDataFile> file = record(shortCycles(2));
        QVERIFY(file);
        const QString path = file->getPathAndFileName();
        QVERIFY(QFile::rename(path, path + QStringLiteral(".moved")));
        KyGPSNMEAExporterThread thread(file.data(), m_dir->filePath(QStringLiteral("unread.txt")));
        QTRY_VERIFY2(m_log.join(QLatin1Char('\n')).contains(QStringLiteral("Failed to open file: %1 (").arg(path)),
                     qPrintable(m_log.join(QLatin1Char('\n'))));
        QSignalSpy finished(&thread, &KyGPSNMEAExporterThread::finished);
        thread.start();
        QVERIFY(thread.wait(10000));
        QCOMPARE(finished.size(), 1);
    }

    // A long export reports growing shares at least 100 ms apart, never
    // above 100; "Abort Export" leaves exactly the fixes written before.
    void progressAndAbort()
    {
        const QList<QStringList> cycles = shortCycles(40);
        KyReference<KyLogDataFile> file = record(cycles, true);
        QVERIFY(file);
        // One fix a cycle unless a stalled capture read two cycles as one.
        const QStringList texts = textsOf(file.data());
        QVERIFY2(texts.size() >= 30, qPrintable(QString::number(texts.size())));
        QByteArray all;
        for (const QString& text : texts)
            all += text.toLatin1() + '\n';

        const QString whole = m_dir->filePath(QStringLiteral("whole.txt"));
        KyGPSNMEAExporterThread thread(file.data(), whole);
        QElapsedTimer clock;
        QList<QPair<qint64, int>> reports;
        connect(&thread, &KyGPSNMEAExporterThread::progress, this,
                [&](int percent) { reports << qMakePair(clock.elapsed(), percent); }, Qt::DirectConnection);
        clock.start();
        thread.start();
        QVERIFY(thread.wait(30000));
        QCOMPARE(readAll(whole), all);
        QVERIFY2(reports.size() >= 2, qPrintable(QString::number(reports.size())));
        for (int i = 0; i < reports.size(); ++i) {
            QVERIFY(reports[i].second > 0 && reports[i].second <= 100);
            if (i > 0) {
                QVERIFY(reports[i].second >= reports[i - 1].second);
                QVERIFY2(reports[i].first - reports[i - 1].first >= 99,
                         qPrintable(QString::number(reports[i].first - reports[i - 1].first)));
            }
        }

        m_dialogs->cancelProgressAfter = 5; // the fifth look at the dialog, after about 100 ms
        const QString aborted = m_dir->filePath(QStringLiteral("aborted.txt"));
        nmeaExporter()->exportLogFile(file.data(), aborted);
        const QByteArray written = readAll(aborted);
        QByteArray expected;
        int count = 0;
        while (count < texts.size() && expected.size() < written.size())
            expected += texts.at(count++).toLatin1() + '\n';
        QCOMPARE(written, expected);
        QVERIFY2(count > 0 && count < texts.size(), qPrintable(QString::number(count)));
        QVERIFY(nmeaExporter()->lastExportError().isEmpty());
    }
};

QTEST_MAIN(TestKyGPSExport)
#include "tst_kygpsexport.moc"
