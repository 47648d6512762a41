#include <QtTest/QtTest>

#include "kycanblfimporter.h"
#include "kycantestimportfixture.h"
#include "kyblf.h"
#include "kyproject.h"
#include "kytestdialogrunner.h"

#include <QtCore/QDirIterator>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>

#include <time.h>

// BLF import into sessions: the mapping of BLF objects to stored records,
// read faults, and real files against python-can's reading.
class TestKyCANBLFImport : public KyTestCANImportFixture
{
    Q_OBJECT

    static KyGlobalImporter* blfImporter() { return importerFor(QStringLiteral("blf")); }

    // Bytes under the test's temporary directory.
    qint64 diskUse() const
    {
        qint64 total = 0;
        QDirIterator it(m_dir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            total += it.fileInfo().size();
        }
        return total;
    }

    // Runs the import (cancelled once the progress reaches abortAtPercent).
    // While it runs, the progress dialog's answer watches the temporary
    // directory and the clock: a runaway import (one that writes without
    // end, as one that wrote a statistics set for every second of a
    // years-long gap once did) removes the directory and ends the test
    // program long before it could fill the disk; the files' space goes
    // with the process.
    void import(const QString& path, KySession* session = nullptr, KySource* source = nullptr,
                int abortAtPercent = 101)
    {
        KyTestDialogRunner runner;
        runner.answers << [this, abortAtPercent](QDialog* d) {
            auto* dialog = static_cast<QProgressDialog*>(d);
            struct CloseFilter : QObject {
                bool closed = false;
                bool eventFilter(QObject*, QEvent* e) override
                {
                    if (e->type() == QEvent::Close)
                        closed = true;
                    return false;
                }
            } filter;
            dialog->installEventFilter(&filter);
            // Cancelled at once when the bar reaches the percentage, as the
            // "Abort Import" button does.
            if (auto* bar = dialog->findChild<QProgressBar*>()) {
                connect(bar, &QProgressBar::valueChanged, dialog, [dialog, abortAtPercent](int value) {
                    if (value >= abortAtPercent)
                        emit dialog->canceled();
                });
            }
            QElapsedTimer clock;
            clock.start();
            while (!filter.closed) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                if (diskUse() > kDiskLimit || clock.elapsed() > kTimeLimitMs) {
                    m_dir->remove();
                    qFatal("the import ran away: over %lld bytes or %lld ms", kDiskLimit, kTimeLimitMs);
                }
            }
            dialog->removeEventFilter(&filter);
            return int(QDialog::Accepted);
        };
        blfImporter()->importSession(m_project.data(), path, session, source);
    }

    static constexpr qint64 kDiskLimit = 64 * 1024 * 1024;
    static constexpr qint64 kTimeLimitMs = 60000;

    // Compares the frames of the last session with python-can's reading;
    // the number compared, -1 (with a warning) on a difference.
    // Python's entries carry either "us" (microseconds from the file's
    // start) or "t" (seconds since the epoch, the start being the session's
    // start, 0 when the file has no date). presentBytes >= 0: the objects
    // hold only that many data bytes, where python-can 4.1 reads on into the
    // next object.
    int compareWithPython(const QJsonArray& expected, int presentBytes = -1)
    {
        return compareFramesWithPython(expected, [this](const QJsonObject& e) {
            const QDateTime start = lastSession() ? lastSession()->getStartDateTime() : QDateTime();
            const qint64 base = start.isValid() ? start.toMSecsSinceEpoch() * 1000 : 0;
            return e.contains(QStringLiteral("us"))
                ? qint64(e.value(QStringLiteral("us")).toDouble())
                : qRound64(e.value(QStringLiteral("t")).toDouble() * 1e6) - base;
        }, presentBytes);
    }

private slots:
    void initTestCase()
    {
        // python-can's reading of the sample files was made in UTC; BLF
        // header dates are local time.
        qputenv("TZ", "UTC");
        tzset();
    }

    void init() { QVERIFY(initImport()); }
    void cleanup() { cleanupImport(); }


    void registered()
    {
        KyGlobalImporter* importer = blfImporter();
        QVERIFY(importer);
        QCOMPARE(importer->getObjectText(), QStringLiteral("Vector BLF"));
        QCOMPARE(importer->getDirectoryKey(), QStringLiteral("SessionImportBLFDirectory"));
        QCOMPARE(importer->getSourceClass(), &KyCANSource::staticMetaObject);
    }

    // BLF message flags and short messages, as stored records.
    void messageMapping_data()
    {
        QTest::addColumn<int>("blfFlags");
        QTest::addColumn<uint>("blfId");
        QTest::addColumn<int>("dlc");
        QTest::addColumn<int>("bytes"); // data bytes of a CAN message 2, -1 for a CAN message
        QTest::addColumn<uint>("flags");
        QTest::addColumn<uint>("id");
        QTest::addColumn<int>("length");
        QTest::newRow("standard tx") << 0x01 << 0x100u << 2 << -1 << 0x42u << 0x100u << 2;
        QTest::newRow("extended") << 0x00 << 0x80012345u << 8 << -1 << 0x4u << 0x12345u << 8;
        QTest::newRow("remote") << 0x80 << 0x200u << 4 << -1 << 0x3u << 0x200u << 4;
        QTest::newRow("wake-up") << 0x40 << 0x1u << 1 << -1 << 0xAu << 0x1u << 1;
        QTest::newRow("transceiver error") << 0x20 << 0x1u << 1 << -1 << 0x12u << 0x1u << 1;
        QTest::newRow("message 2 short") << 0x00 << 0x7u << 8 << 3 << 0x2u << 0x7u << 3;
        QTest::newRow("message 2 full") << 0x00 << 0x7u << 5 << 8 << 0x2u << 0x7u << 5;
        QTest::newRow("bits 29-30 carry nothing") << 0x00 << 0xE0000123u << 1 << -1 << 0x4u << 0x123u << 1;
    }
    void messageMapping()
    {
        QFETCH(int, blfFlags);
        QFETCH(uint, blfId);
        QFETCH(int, dlc);
        QFETCH(int, bytes);
        QFETCH(uint, flags);
        QFETCH(uint, id);
        QFETCH(int, length);
        const QString path = m_dir->filePath(QStringLiteral("m.blf"));
        {
            Vector::BLF::File f;
            f.open(QFile::encodeName(path).toStdString(), std::ios_base::out);
            QVERIFY(f.is_open());
            if (bytes < 0) {
                auto* m = new Vector::BLF::CanMessage;
                m->channel = 1, m->flags = quint8(blfFlags), m->id = blfId, m->dlc = quint8(dlc);
                for (int i = 0; i < 8; ++i)
                    m->data[size_t(i)] = quint8(0xA0 + i);
                m->objectTimeStamp = 2500;
                f.write(m);
            } else {
                auto* m = new Vector::BLF::CanMessage2;
                m->channel = 1, m->flags = quint8(blfFlags), m->id = blfId, m->dlc = quint8(dlc);
                for (int i = 0; i < bytes; ++i)
                    m->data.push_back(quint8(0xA0 + i));
                m->objectTimeStamp = 2500;
                f.write(m);
            }
            f.close();
            QVERIFY(f.good());
        }
        import(path);
        QVERIFY(lastSession());
        const QList<Record> records = frames(readLog(lastSession()->getLogDataFileList().value(0).data()));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].flags, flags);
        QCOMPARE(records[0].id, id);
        QCOMPARE(records[0].time, qint64(2));
        QCOMPARE(records[0].data.size(), length);
        if (!(flags & 0x1))
            QCOMPARE(records[0].data, QByteArray::fromHex("a0a1a2a3a4a5a6a7").left(length));
    }

    // Driver statistics give the bus load, error and overrun records;
    // extended error frames import as error frames.
    void statisticsAndErrorFrames()
    {
        const QString path = m_dir->filePath(QStringLiteral("s.blf"));
        {
            Vector::BLF::File f;
            f.open(QFile::encodeName(path).toStdString(), std::ios_base::out);
            auto* s = new Vector::BLF::CanDriverStatistic;
            s->channel = 1, s->busLoad = 2550, s->errorFrames = 3, s->overloadFrames = 4;
            s->objectTimeStamp = 100000;
            f.write(s);
            auto* e = new Vector::BLF::CanErrorFrameExt;
            e->channel = 1;
            e->objectTimeStamp = 500000000;
            f.write(e);
            auto* m = new Vector::BLF::CanMessage;
            m->channel = 1, m->id = 0x10, m->dlc = 0;
            m->objectTimeStamp = 1500000000;
            f.write(m);
            f.close();
        }
        import(path);
        QVERIFY(lastSession());
        const QList<Record> records = readLog(lastSession()->getLogDataFileList().value(0).data());
        QList<Record> stats;
        for (const Record& r : records) {
            if (r.flags & 0x10000)
                stats << r;
        }
        QCOMPARE(stats.size(), 6);
        QCOMPARE(frames(records).size(), 2);
        QCOMPARE(frames(records)[0].flags, 0x22u);
        QHash<uint, quint64> values;
        for (const Record& r : stats) {
            quint64 v = 0;
            for (int i = 0; i < r.data.size(); ++i)
                v |= quint64(quint8(r.data[i])) << (8 * i);
            values.insert(r.id, v);
        }
        QVERIFY(values.contains(0xC0000001u));
        QCOMPARE(values.value(0xC0000001u) & 0xff, quint64(25));
        QCOMPARE(values.value(0xC0000004u) & 0xff, quint64(3));
        QCOMPARE(values.value(0xC0000006u) & 0xff, quint64(4));
    }

    // A file that is missing or no BLF file: logged, nothing imported.
    void unreadableFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << QStringLiteral("ERROR: failed to open: ");
        QTest::newRow("not BLF") << QByteArray("date Thu Sep 24 03:34:49 pm 2015\n").repeated(20)
                                 << QStringLiteral("ERROR: failed to parse BLF file: FileStatistics::read(): File "
                                                   "signature doesn't match at this position.");
    }
    void unreadableFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const QString path = content.isEmpty() ? m_dir->filePath(QStringLiteral("none.blf"))
                                               : writeFile(QStringLiteral("text.blf"), content);
        import(path);
        QTRY_COMPARE(m_log.filter(QStringLiteral("ERROR")).size(), 1);
        QVERIFY2(m_log.filter(QStringLiteral("ERROR")).at(0).contains(message), qPrintable(m_log.join('\n')));
        QCOMPARE(m_project->getAllSessionList().size(), 0);
        QCOMPARE(m_project->getDataSourceList().size(), 0);
    }

    // A cut-off file: the frames before the damage stay, the fault is
    // logged with kyblf's text.
    void truncatedFile()
    {
        const QString full = m_dir->filePath(QStringLiteral("full.blf"));
        {
            Vector::BLF::File f;
            f.compressionLevel = 0;
            f.setDefaultLogContainerSize(480); // ten objects a container
            f.open(QFile::encodeName(full).toStdString(), std::ios_base::out);
            for (int i = 0; i < 100; ++i) {
                auto* m = new Vector::BLF::CanMessage;
                m->channel = 1, m->id = quint32(i), m->dlc = 8;
                m->objectTimeStamp = quint64(i) * 1000000;
                f.write(m);
            }
            f.close();
        }
        QFile in(full);
        QVERIFY(in.open(QIODevice::ReadOnly));
        const QByteArray bytes = in.readAll();
        const QString cut = writeFile(QStringLiteral("cut.blf"), bytes.left(bytes.size() / 2));
        import(cut);
        // The thread's log messages arrive queued.
        QTRY_COMPARE(m_log.filter(QStringLiteral("ERROR: failed to parse BLF file: ")).size(), 1);
        const QStringList faults = m_log.filter(QStringLiteral("ERROR: failed to parse BLF file: "));
        // kyblf says what it met and where.
        QVERIFY2(faults[0].contains(QStringLiteral("offset")), qPrintable(faults[0]));
        QVERIFY(lastSession());
        const int n = frames(readLog(lastSession()->getLogDataFileList().value(0).data())).size();
        QVERIFY2(n > 10 && n < 100, qPrintable(QString::number(n)));
    }
    // A channel's frames at one time stamp (a writer that gives every frame
    // the same time) or a little out of order are all imported, each with
    // its own time, and stored in time order (seek bisects a log by time):
    // frames at one time keep the file's order.
    void framesNotInTimeOrder()
    {
        const QString path = m_dir->filePath(QStringLiteral("o.blf"));
        const quint64 stamps[] = {5000000, 5000000, 5000000, 5000000, 3000000, 7000000};
        {
            Vector::BLF::File f;
            f.open(QFile::encodeName(path).toStdString(), std::ios_base::out);
            QVERIFY(f.is_open());
            quint32 id = 0x10;
            for (quint64 stamp : stamps) {
                auto* m = new Vector::BLF::CanMessage;
                m->channel = 1, m->id = id++, m->dlc = 1;
                m->objectTimeStamp = stamp;
                f.write(m);
            }
            f.close();
        }
        import(path);
        QVERIFY(lastSession());
        const QList<Record> records = frames(readLog(lastSession()->getLogDataFileList().value(0).data()));
        QCOMPARE(records.size(), 6);
        const uint order[] = {0x14, 0x10, 0x11, 0x12, 0x13, 0x15};
        for (int i = 0; i < records.size(); ++i) {
            QCOMPARE(records[i].id, order[i]);
            QCOMPARE(records[i].time, qint64(stamps[order[i] - 0x10] / 1000));
        }
        QVERIFY2(m_log.filter(QStringLiteral("timestamps")).isEmpty(), qPrintable(m_log.join('\n')));
    }

    // Time stamp units: nanoseconds to the nearest microsecond (a half
    // down), 10-microsecond units, and unknown units skipped with a message.
    void timeStamps_data()
    {
        QTest::addColumn<uint>("unit");
        QTest::addColumn<qulonglong>("stamp");
        QTest::addColumn<qint64>("us"); // -1: skipped
        QTest::newRow("2500 ns") << 2u << 2500ull << qint64(2);
        QTest::newRow("float writer's 2.6 ms") << 2u << 2599954ull << qint64(2600);
        QTest::newRow("10 us units") << 1u << 7ull << qint64(70);
        QTest::newRow("unknown unit") << 3u << 7ull << qint64(-1);
    }
    void timeStamps()
    {
        QFETCH(uint, unit);
        QFETCH(qulonglong, stamp);
        QFETCH(qint64, us);
        const QString path = m_dir->filePath(QStringLiteral("t.blf"));
        {
            Vector::BLF::File f;
            f.open(QFile::encodeName(path).toStdString(), std::ios_base::out);
            QVERIFY(f.is_open());
            auto* m = new Vector::BLF::CanMessage;
            m->channel = 1, m->id = 0x10, m->dlc = 0;
            m->objectFlags = unit;
            m->objectTimeStamp = stamp;
            f.write(m);
            f.close();
        }
        import(path);
        if (us < 0) {
            QVERIFY(!lastSession());
            QTRY_VERIFY(!m_log.filter(QStringLiteral("ERROR: invalid timestamp on CAN message -1")).isEmpty());
            return;
        }
        QVERIFY(lastSession());
        const QList<Record> records = frames(readLog(lastSession()->getLogDataFileList().value(0).data()));
        QCOMPARE(records.size(), 1);
        QCOMPARE(records[0].time, us);
    }

    // Each sample file imports to the frames python-can reads from it.
    // Where they differ, the format holds: classic DLC 51 and an error
    // frame of length 0x2222 are skipped with their messages, and the
    // CAN FD 64 objects of issue_1905.blf hold 48 data bytes, where
    // python-can 4.1 reads 16 bytes of the next object's header on.
    void pythonCanFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("presentBytes");
        QTest::addColumn<QString>("message");
        const QDir dir(QString::fromLocal8Bit(qgetenv("KY_TESTDATA_DIR")) + QStringLiteral("/can/python-can"));
        const QHash<QString, std::tuple<int, int, QString>> cases{
            {QStringLiteral("issue_1905.blf"), {22, 48, QString()}},
            {QStringLiteral("test_CanErrorFrameExt.blf"), {0, -1, QStringLiteral("ERROR: invalid length on CAN Error message 8738")}},
            {QStringLiteral("test_CanFdMessage.blf"), {2, -1, QString()}},
            {QStringLiteral("test_CanFdMessage64.blf"), {2, -1, QString()}},
            {QStringLiteral("test_CanMessage.blf"), {0, -1, QStringLiteral("ERROR: invalid DLC on CAN message 51")}},
            {QStringLiteral("test_CanMessage2.blf"), {0, -1, QStringLiteral("ERROR: invalid DLC on CAN message 51")}},
        };
        const QStringList names = dir.entryList({QStringLiteral("*.blf")}, QDir::Files, QDir::Name);
        // A new sample file needs its row here.
        QCOMPARE(QSet<QString>(names.begin(), names.end()), QSet<QString>(cases.keyBegin(), cases.keyEnd()));
        for (const QString& name : names) {
            const auto c = cases.value(name);
            QTest::newRow(qPrintable(name)) << dir.filePath(name) << std::get<0>(c) << std::get<1>(c)
                                            << std::get<2>(c);
        }
    }
    void pythonCanFiles()
    {
        QFETCH(QString, name);
        QFETCH(int, count);
        QFETCH(int, presentBytes);
        QFETCH(QString, message);
        const QString dataDir = QString::fromLocal8Bit(qgetenv("KY_TESTDATA_DIR")) + QStringLiteral("/can/python-can");
        QFile json(dataDir + QStringLiteral("/frames-as-read-by-python-can-4.1.json"));
        QVERIFY(json.open(QIODevice::ReadOnly));
        QJsonArray expected =
            QJsonDocument::fromJson(json.readAll()).object().value(QFileInfo(name).fileName()).toArray();
        QVERIFY(!expected.isEmpty());
        import(name);
        if (count == 0) {
            QVERIFY(!lastSession());
            QTRY_COMPARE(m_log.filter(message).size(), expected.size());
            return;
        }
        QCOMPARE(compareWithPython(expected, presentBytes), count);
        QVERIFY(lastSession());
        for (const KyReference<KyLogDataFile>& f : lastSession()->getLogDataFileList()) {
            QString header;
            readLog(f.data(), &header);
            QCOMPARE(f->getSuffix(), QStringLiteral("cfd"));
            QCOMPARE(header, QStringLiteral("Pelkora CAN FD log, imported from Vector BLF log - ") + name);
        }
    }

    // A file python-can's BLFWriter writes (classic, extended, remote,
    // error and CAN FD frames on two channels) imports to what its reader
    // reads: frame times from the header's start (kept in milliseconds) on,
    // to the microsecond, and the session starts at that start.
    void pythonCanWriter()
    {
        const QString path = m_dir->filePath(QStringLiteral("written.blf"));
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, json, can
t0 = 1700000000.1234567
msgs = [
  can.Message(timestamp=t0, arbitration_id=0x123, data=[1, 2, 3], channel=0),
  can.Message(timestamp=t0 + 0.0013, arbitration_id=0x18FEF100, is_extended_id=True, data=[9] * 8, channel=1,
              is_rx=False),
  can.Message(timestamp=t0 + 0.0026, arbitration_id=0x200, is_remote_frame=True, dlc=4, channel=0),
  can.Message(timestamp=t0 + 0.0039, is_error_frame=True, channel=1),
  can.Message(timestamp=t0 + 0.0052, arbitration_id=0x300, is_fd=True, data=list(range(12)), channel=0,
              bitrate_switch=True),
  can.Message(timestamp=t0 + 0.0065, arbitration_id=0x1ABCDEF, is_extended_id=True, is_fd=True,
              data=list(range(64)), channel=1, error_state_indicator=True, is_rx=False),
  can.Message(timestamp=t0 + 2.5117, arbitration_id=0x7FF, data=[], channel=0),
]
w = can.BLFWriter(sys.argv[1])
for m in msgs:
    w.on_message_received(m)
w.stop()
r = can.BLFReader(sys.argv[1])
print(json.dumps(dict(start_ms=round(r.start_timestamp * 1000), stop_ms=round(r.stop_timestamp * 1000),
    frames=[dict(us=round((m.timestamp - r.start_timestamp) * 1e6), id=m.arbitration_id, ext=m.is_extended_id,
    rtr=m.is_remote_frame, err=m.is_error_frame, fd=m.is_fd, brs=m.bitrate_switch, esi=m.error_state_indicator,
    dlc=m.dlc, data=bytes(m.data).hex(), ch=m.channel, rx=m.is_rx) for m in r])))
)"), path});
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QJsonObject out = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        const QJsonArray expected = out.value(QStringLiteral("frames")).toArray();
        QCOMPARE(expected.size(), 7);
        import(path);
        QCOMPARE(compareWithPython(expected), 7);
        KySession* session = lastSession();
        QVERIFY(session);
        const qint64 startMs = qint64(out.value(QStringLiteral("start_ms")).toDouble());
        QCOMPARE(session->getStartDateTime().toMSecsSinceEpoch(), startMs);
        QCOMPARE(session->getEndTimeInUs(), (qint64(out.value(QStringLiteral("stop_ms")).toDouble()) - startMs) * 1000);
        // CAN and CAN FD frames of a channel go to a CAN and a CAN FD log.
        QStringList kinds;
        for (const KyReference<KyLogDataFile>& f : session->getLogDataFileList())
            kinds << f->getSuffix() + QString::number(f->getSource()->property("device").toInt());
        kinds.sort();
        QCOMPARE(kinds, (QStringList{"cfd0", "cfd1", "clg0", "clg1"}));
        const QStringList problems = m_log.filter(QRegularExpression(QStringLiteral("ERROR|screwed")));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Every channel log (a channel's CAN and its CAN FD frames) gets a
    // source of its own; up to 64 are imported with their sources added at
    // once (one project save for them all, where each used to save and make
    // every log data file reconnect), in channel order with the file's
    // channel numbers. More are refused quickly, naming their count, with
    // nothing left behind.
    void manyChannels_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<bool>("fdToo"); // every channel has CAN and CAN FD frames
        QTest::addColumn<bool>("refused");
        QTest::newRow("64 CAN channels") << 64 << false << false;
        QTest::newRow("32 channels with CAN and CAN FD") << 32 << true << false;
        QTest::newRow("200 CAN channels") << 200 << false << true;
        QTest::newRow("40 channels with CAN and CAN FD") << 40 << true << true;
    }
    void manyChannels()
    {
        QFETCH(int, channels);
        QFETCH(bool, fdToo);
        QFETCH(bool, refused);
        const QString path = m_dir->filePath(QStringLiteral("many.blf"));
        {
            Vector::BLF::File f;
            f.open(QFile::encodeName(path).toStdString(), std::ios_base::out);
            QVERIFY(f.is_open());
            for (int c = 1; c <= channels; ++c) {
                auto* m = new Vector::BLF::CanMessage;
                m->channel = quint16(c), m->id = quint32(c), m->dlc = 1;
                m->objectTimeStamp = quint64(c) * 1000;
                f.write(m);
                if (fdToo) {
                    auto* fd = new Vector::BLF::CanFdMessage64;
                    fd->channel = quint8(c), fd->id = quint32(c), fd->dlc = 9, fd->validDataBytes = 12;
                    fd->flags = Vector::BLF::CanFdMessage64::EDL;
                    fd->data.assign(12, 0xAB);
                    fd->objectTimeStamp = quint64(c) * 1000 + 500;
                    f.write(fd);
                }
            }
            f.close();
        }
        int saves = 0;
        connect(m_project.data(), &KyProject::projectSaved, this, [&saves] { ++saves; });
        QElapsedTimer clock;
        clock.start();
        import(path);
        const qint64 ms = clock.elapsed();
        const int logs = channels * (fdToo ? 2 : 1);
        if (refused) {
            QVERIFY(!lastSession());
            QCOMPARE(m_project->getDataSourceList().size(), 0);
            QTRY_COMPARE(m_log.filter(QStringLiteral("ERROR: nothing imported from %1: it has %2 channel logs")
                                          .arg(path)
                                          .arg(logs))
                             .size(),
                         1);
            QDirIterator left(m_dir->path(), {QStringLiteral("log_data_*")},
                              QDir::Files, QDirIterator::Subdirectories);
            QVERIFY2(!left.hasNext(), qPrintable(left.next()));
        } else {
            KySession* session = lastSession();
            QVERIFY(session);
            QCOMPARE(m_project->getDataSourceList().size(), logs);
            QVERIFY2(saves <= 2, qPrintable(QString::number(saves)));
            const auto files = session->getLogDataFileList();
            QCOMPARE(files.size(), logs);
            for (int i = 0; i < logs; ++i) {
                const int channel = fdToo ? i / 2 + 1 : i + 1;
                const bool fd = fdToo && i % 2 == 1;
                QCOMPARE(files[i]->getBusChannel(), channel);
                QCOMPARE(files[i]->getSuffix(), fd ? QStringLiteral("cfd") : QStringLiteral("clg"));
                const QList<Record> records = frames(readLog(files[i].data()));
                QCOMPARE(records.size(), 1);
                QCOMPARE(records[0].id, uint(channel));
            }
        }
        qDebug("%d channel logs: %lld ms", logs, ms);
    }

    // The session starts at the header's measurement start: local and UTC
    // start and the sub-second part.
    void sessionStartFromHeader()
    {
        const QString path = m_dir->filePath(QStringLiteral("start.blf"));
        {
            Vector::BLF::File f;
            f.open(QFile::encodeName(path).toStdString(), std::ios_base::out);
            QVERIFY(f.is_open());
            f.fileStatistics.measurementStartTime = {2024, 5, 5, 17, 10, 20, 30, 403};
            f.fileStatistics.lastObjectTime = {2024, 5, 5, 17, 10, 20, 31, 403};
            auto* m = new Vector::BLF::CanMessage;
            m->channel = 1, m->id = 0x10, m->dlc = 0;
            m->objectTimeStamp = 1000000;
            f.write(m);
            f.close();
        }
        import(path);
        KySession* session = lastSession();
        QVERIFY(session);
        const QDateTime start(QDate(2024, 5, 17), QTime(10, 20, 30, 403));
        QCOMPARE(session->getStartDateTime(), start);
        QCOMPARE(session->getUTCStartDateTime(), start.toUTC());
        QCOMPARE(session->getStartDateTimeUSecs(), 403000u);
    }

    // Cancel halfway keeps what was converted, with source and session; the
    // session's end still comes from the file's header.
    void abortHalfway()
    {
        const QString path = m_dir->filePath(QStringLiteral("big.blf"));
        const int count = 400000;
        {
            Vector::BLF::File f;
            f.open(QFile::encodeName(path).toStdString(), std::ios_base::out);
            QVERIFY(f.is_open());
            f.fileStatistics.measurementStartTime = {2024, 5, 3, 17, 10, 20, 30, 400};
            f.fileStatistics.lastObjectTime = {2024, 5, 3, 17, 10, 20, 32, 400};
            for (int i = 0; i < count; ++i) {
                auto* m = new Vector::BLF::CanMessage;
                m->channel = 1, m->id = 0x123, m->dlc = 8;
                m->objectTimeStamp = quint64(i) * 10000; // 10 us apart
                f.write(m);
            }
            f.close();
        }
        import(path, nullptr, nullptr, 50);
        KySession* session = lastSession();
        QVERIFY(session);
        const int n = frames(readLog(session->getLogDataFileList().at(0).data())).size();
        QVERIFY2(n >= count / 2 && n < count * 95 / 100, qPrintable(QString::number(n)));
        QCOMPARE(session->getEndTimeInUs(), qint64(2000000));
        QCOMPARE(session->getStartDateTime(), QDateTime(QDate(2024, 5, 17), QTime(10, 20, 30, 400)));
    }
};

QTEST_MAIN(TestKyCANBLFImport)
#include "tst_kycanblfimport.moc"
