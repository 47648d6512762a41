// CAN log exports (ASC, BLF, Kvaser and plain text, raw and DBC-decoded
// CSV) of logs in a session of a project, read back by independent readers:
// python-can 4.1 and Python's csv module (Debian's python3-can, run by
// /usr/bin/python3), canmatrix 0.9.5 for decoded values, and kyblf where
// python-can reads less.
#include <QtTest/QtTest>

#include "kyblf.h"
#include "kycandbc.h"
#include "kycanexporttodbc.h"
#include "kycanfdsource.h"
#include "kycanfdtestlog.h"
#include "kycantestlog.h"
#include "kycantestprojectfixture.h"
#include "kycantestreader.h"
#include "kyqueue.h"
#include "kydbcsignal.h"
#include "kyexporter.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kytestdialogprovider.h"
#include "kytestpaths.h"
#include "kytestprojectsession.h"
#include "kyvectordbccomponent.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>

#include <atomic>
#include <cmath>

#include <signal.h>
#include <sys/resource.h>

namespace {

// These are the bits of the flags word in a log record, and they are combined freely, as in Std |
// Fd | Brs. The raw CSV prints the same word in decimal, so Std shows as 2 and Internal as 65536
// in csvRowsThroughPythonCsv. Internal sets apart records that are no bus traffic, such as markers
// and statistics.
enum : quint32 {
    Remote = 0x1,
    Std = 0x2,
    Ext = 0x4,
    Err = 0x20,
    Tx = 0x40,
    Internal = 0x10000,
    Fd = 0x80000,
    Brs = 0x100000,
    Esi = 0x200000,
};

// Counts up from the given start so that a swapped, missing or shifted byte shows in a comparison:
// ramp(3, 1) is 01 02 03. The cast to char keeps the low eight bits, so a start above 255, as in
// the long logs, wraps round, and n = 0 gives an empty payload.
QByteArray ramp(int n, int from = 0)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(from + i);
    return b;
}

QByteArray markerBytes(const char* id)
{
    QByteArray b(id);
    b.resize(8);
    return b;
}

QByteArray readFile(const QString& path) { return kyTestReadFile(path); }

// Runs the reader script; every line of its output is one JSON document.
QList<QJsonValue> runReader(const QStringList& arguments)
{
    return kyTestRunReader("read_can_export.py", arguments, "/usr/bin/python3 does not start (install python3-can, python3-canmatrix)");
}

// The classic CAN log of the layout tests: every kind of line once.
QVector<KyTestCANFrame> canLayoutFrames()
{
    // Nine records, six of them bus frames. The statistics record starts with 0x23, which
    // blfObjects expects back as a bus load of 35. The last time, 3723004500 us, is 1 h 2 min
    // 3.0045 s, so layouts that split the time into fields have hours, minutes and a fraction to
    // show. Adding or moving a record changes the golden files, the row numbers in
    // csvRowsThroughPythonCsv and the lists in blfObjects.
    return {
        {0x123, Std, ramp(3, 1), 1500000},
        {0x18DAF110, Ext | Tx, QByteArray::fromHex("1021324354657687"), 1600000},
        {0x321, Std | Remote, QByteArray(4, '\0'), 1700000},
        {0x0, Std | Err, QByteArray(), 1800000},
        {0xC1000100, Internal, markerBytes("M1"), 1900000},
        {0xC0000001, Internal, QByteArray::fromHex("2300000000000000"), 2000000},
        {0x7, Std, QByteArray(), 2100000},
        {0xC2000000, Internal, QByteArray(8, '\0'), 2150000},
        {0x1a, Std, ramp(2, 1), 3723004500LL},
    };
}

QVector<KyTestFDLog::Frame> fdLayoutFrames()
{
    // Nine records again, seven of them bus frames. The payloads of 12, 20 and 64 bytes need
    // length codes above 8 (9, 11 and 15), 0x302 is an FD frame without data, and 0x301 and 0x304
    // are classic frames inside an FD log. The golden files and the expected lists further down
    // depend on this order.
    return {
        {0x300, Std | Fd | Brs, ramp(12), 1000000},
        {0x1abcdef, Ext | Fd | Brs | Tx, ramp(64), 1100000},
        {0x301, Std | Tx, ramp(8), 1200000},
        {0x302, Std | Fd, QByteArray(), 1300000},
        {0x0, Std | Err, QByteArray(), 1400000},
        {0xC1000100, Internal, markerBytes("M2"), 1500000},
        {0x303, Std | Fd | Brs | Esi, ramp(20, 7), 1600000},
        {0x304, Std | Remote, QByteArray(4, '\0'), 1700000},
        {0xC0000001, Internal, QByteArray::fromHex("2300000000000000"), 1800000},
    };
}

// A frame as any of the readers should see it.
struct Expected
{
    // Microseconds from the session's time zero, as in the log; the readers report their times in
    // the same unit.
    qint64 time;
    quint32 id;
    quint32 flags;
    QByteArray data;
};

// A template because the classic and the FD frame types differ but share the members time, id,
// flags and data. Records flagged Internal are dropped, since the ASC and BLF readers return bus
// frames alone; the order of the rest is kept, and the tests compare by index.
template <typename Frame>
QVector<Expected> busFrames(const QVector<Frame>& frames)
{
    QVector<Expected> list;
    for (const Frame& f : frames) {
        if (!(f.flags & Internal))
            list << Expected{f.time, f.id, f.flags, f.data};
    }
    return list;
}

} // namespace

// Most tests take the same path: makeSession writes a CAN and a CAN FD log into a new session,
// runExport picks an exporter by its text and writes a file into the temporary directory, and a
// reader takes that file apart for comparison. The project, the CAN source, the bus, the directory
// and the message list m_log come from the base fixture. QtTest calls init() and cleanup() around
// each data row, so rows share no session, source or dialog provider.
class TestKyCANExport : public KyTestCANProjectFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }

    void init()
    {
        QVERIFY(initProject());
        // The CAN FD source sits on its own virtual channel. The project gets it as a data source
        // because sessions made later list it beside the CAN source.
        m_fd = new KyCANFDSource(m_bus.channel(2), fdIndex(2), m_project.data());
        m_project->addDataSource(m_fd.data());
        // A new provider for each row starts with no recorded requests or progress values and no
        // pending cancel or file answer, so what one row sets cannot reach the next.
        m_dialogs = new KyTestDialogProvider;
    }

    void cleanup()
    {
        // The session, its log files and the FD source were all made on the project, so the
        // references to them are let go before cleanupProject() takes the project down.
        delete m_dialogs;
        m_dialogs = nullptr;
        m_session.reset();
        m_canLog.reset();
        m_fdLog.reset();
        m_fd.reset();
        cleanupProject();
    }

    // Each source offers its exports in a fixed order.
    void exportActionsInOrder()
    {
        // Joins the text and the file filter of each exporter in list order, so one comparison
        // covers wording, extension and position. The wording matters beyond display here:
        // findExporter looks exporters up by exactly these texts.
        const auto texts = [](KyDataSource* source) {
            QStringList list;
            for (const KyReference<KyExporter>& e : source->exporters())
                list << e->getObjectText() + QStringLiteral(" | ") + e->getFileExtension();
            return list;
        };
        QCOMPARE(texts(m_source.data()),
                 QStringList({"Export to CSV | Comma Separated Values (*.csv)",
                              "Export to CSV using DBC | Comma Separated Values (*.csv)",
                              "Export to TXT | Text files (*.txt)", "Export to Vector ASCII | ASC files (*.asc)",
                              "Export to Vector BLF | BLF files (*.blf)",
                              "Export to Kvaser compatible TXT | Text files (*.txt)"}));
        QCOMPARE(texts(m_fd.data()),
                 QStringList({"Export to CSV | Comma Separated Values (*.csv)",
                              "Export to Vector ASCII | ASC files (*.asc)",
                              "Export to Vector BLF | BLF files (*.blf)"}));
    }

    // Every text layout against its golden file; the Kvaser header's
    // creation time is the only line that differs from run to run.
    void textLayouts_data()
    {
        QTest::addColumn<bool>("fd");
        QTest::addColumn<QString>("exporter");
        QTest::addColumn<QString>("golden");
        QTest::newRow("ASC CAN") << false << "Export to Vector ASCII" << "can.asc";
        QTest::newRow("ASC CAN FD") << true << "Export to Vector ASCII" << "canfd.asc";
        QTest::newRow("Kvaser") << false << "Export to Kvaser compatible TXT" << "kvaser.txt";
        QTest::newRow("plain") << false << "Export to TXT" << "plain.txt";
        QTest::newRow("CSV CAN") << false << "Export to CSV" << "can.csv";
        QTest::newRow("CSV CAN FD") << true << "Export to CSV" << "canfd.csv";
    }
    void textLayouts()
    {
        QFETCH(bool, fd);
        QFETCH(QString, exporter);
        QFETCH(QString, golden);
        makeSession(canLayoutFrames(), fdLayoutFrames());
        // The channel number in the ASC text follows this property, as readBackByPythonCan shows
        // with device 1, so it is pinned to match the golden file.
        m_source->setProperty("device", 0);
        const QString target = runExport(source(fd), exporter, fd ? m_fdLog : m_canLog,
                                         QStringLiteral("out.") + QFileInfo(golden).suffix());
        QByteArray got = readFile(target);
        QByteArray want = readFile(kyTestDataDir() + QStringLiteral("/can/export/") + golden);
        // Without this check an empty golden file would match an export that wrote nothing.
        QVERIFY(!want.isEmpty());
        const QRegularExpression created(QStringLiteral("Created: [^\n]*"));
        got = QString::fromUtf8(got).replace(created, QStringLiteral("Created: *")).toUtf8();
        want = QString::fromUtf8(want).replace(created, QStringLiteral("Created: *")).toUtf8();
        // Comparing line by line makes the failure report show the first line that differs instead
        // of two whole files. The count afterwards catches the case where one file is just the
        // beginning of the other and all shared lines agree.
        if (got != want) {
            const QList<QByteArray> g = got.split('\n'), w = want.split('\n');
            for (int i = 0; i < qMin(g.size(), w.size()); ++i)
                QCOMPARE(g[i], w[i]);
            QCOMPARE(g.size(), w.size());
        }
        // Equal texts would also pass if both files lacked the creation line, so its presence is
        // checked separately, in the form the replacement gave it.
        if (exporter == QLatin1String("Export to Kvaser compatible TXT"))
            QVERIFY(got.contains("Created: *\n"));
    }

    // ASC and BLF exports of mixed logs read back by python-can as recorded:
    // times to the microsecond, ids, extended, direction, remote, FD,
    // bit-rate switch, error state, data and channel.
    void readBackByPythonCan_data()
    {
        QTest::addColumn<bool>("fd");
        QTest::addColumn<QString>("exporter");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("CAN ASC") << false << "Export to Vector ASCII" << "asc";
        QTest::newRow("CAN BLF") << false << "Export to Vector BLF" << "blf";
        QTest::newRow("CAN FD ASC") << true << "Export to Vector ASCII" << "asc";
        QTest::newRow("CAN FD BLF") << true << "Export to Vector BLF" << "blf";
    }
    void readBackByPythonCan()
    {
        QFETCH(bool, fd);
        QFETCH(QString, exporter);
        QFETCH(QString, suffix);
        makeSession(canLayoutFrames(), fdLayoutFrames());
        m_source->setProperty("device", 1);
        m_fd->setProperty("device", 0);
        const QString target = runExport(source(fd), exporter, fd ? m_fdLog : m_canLog,
                                         QStringLiteral("out.") + suffix);
        const bool blf = suffix == QLatin1String("blf");
        QVector<Expected> want = fd ? busFrames(fdLayoutFrames()) : busFrames(canLayoutFrames());
        if (blf) {
            // python-can 4.1 reads no BLF error frame objects (type 2); they
            // are checked through kyblf in blfObjects.
            want.erase(std::remove_if(want.begin(), want.end(), [](const Expected& e) { return e.flags & Err; }),
                       want.end());
        }
        const QList<QJsonValue> got = runReader({suffix, target});
        QCOMPARE(got.size(), want.size());
        // In ASC the channel follows the device property: the CAN source has device 1 and is read
        // as channel 1, the FD source has device 0 and is read as 0. In BLF the first channel is
        // expected even for the CAN source with device 1.
        const int channel = blf ? 0 : (fd ? 0 : 1); // python-can counts from 0
        for (int i = 0; i < want.size(); ++i) {
            const QJsonObject m = got[i].toObject();
            const Expected& e = want[i];
            const QByteArray where = QByteArray("frame ") + QByteArray::number(i);
            QVERIFY2(m["t"].toVariant().toLongLong() == e.time, where);
            QVERIFY2(m["channel"].toInt() == channel, where);
            QVERIFY2(m["error"].toBool() == bool(e.flags & Err), where);
            // For an error frame just the time, the channel and the error state are compared; the
            // id, direction and payload checks below apply to data and remote frames.
            if (e.flags & Err)
                continue;
            QVERIFY2(quint32(m["id"].toVariant().toLongLong()) == e.id, where);
            QVERIFY2(m["ext"].toBool() == bool(e.flags & Ext), where);
            QVERIFY2(m["rx"].toBool() == !(e.flags & Tx), where);
            QVERIFY2(m["brs"].toBool() == bool(e.flags & Brs), where);
            QVERIFY2(m["esi"].toBool() == bool(e.flags & Esi), where);
            const bool remote = e.flags & Remote;
            if (fd && !blf) {
                // python-can 4.1 marks every CANFD line as FD and reads a
                // line without data bytes as a remote frame: the FD and
                // remote bits are checked in the line's flags column
                // (textLayouts).
                QVERIFY2(m["fd"].toBool(), where);
                QVERIFY2(m["remote"].toBool() == (remote || e.data.isEmpty()), where);
            } else {
                QVERIFY2(m["fd"].toBool() == bool(e.flags & Fd), where);
                QVERIFY2(m["remote"].toBool() == remote, where);
            }
            // This length is a count of bytes, so the 64-byte FD frame reads as 64 and not as its
            // length code 15. A remote frame keeps the length it asks for: 0x321 was logged with
            // four zero bytes and must read back with length 4 and no data.
            QVERIFY2(m["dlc"].toInt() == e.data.size(), where);
            // A remote frame carries no bytes.
            const QByteArray data = remote ? QByteArray() : e.data;
            QVERIFY2(m["data"].toString() == QString::fromLatin1(data.toHex()), where);
        }
    }

    // A log whose times go back before the session's time zero (an import
    // of a capture whose times go back) is exported whole: every frame, in
    // file order, at its own time. An ASC file's start moves back to the
    // earliest frame's whole second, a BLF file's to its whole millisecond;
    // their times count from there.
    void framesBeforeTimeZero_data()
    {
        QTest::addColumn<QString>("exporter");
        QTest::addColumn<QString>("reader"); // how the file is read back
        QTest::newRow("ASC") << "Export to Vector ASCII" << "asc";
        QTest::newRow("BLF") << "Export to Vector BLF" << "blf";
        QTest::newRow("CSV") << "Export to CSV" << "csv";
        QTest::newRow("TXT") << "Export to TXT" << "txt";
        QTest::newRow("Kvaser TXT") << "Export to Kvaser compatible TXT" << "kvaser";
    }
    void framesBeforeTimeZero()
    {
        QFETCH(QString, exporter);
        QFETCH(QString, reader);
        // The earliest time, -250500 us, is neither first in the file nor a whole millisecond or
        // second, so an exporter has to look through the whole log for its start and then round
        // down. Rounding towards zero would give 0 s and -250 ms, and the second frame would still
        // lie before the start.
        const QVector<KyTestCANFrame> frames{{0x100, Std, ramp(1), 1000000},
                                             {0x101, Std, ramp(2), -250500},
                                             {0x102, Ext, ramp(3), 2000000},
                                             {0x103, Std, ramp(1), -1500}};
        makeSession(frames, {});
        const QString target = runExport(m_source.data(), exporter, m_canLog, QStringLiteral("early.") + reader);
        // The fragment matches both "Failed" and "failed", so any such message from the export
        // fails the test and is printed.
        QVERIFY2(m_log.filter(QStringLiteral("ail")).isEmpty(), qPrintable(m_log.join('\n')));
        // "time id" per frame, as the reader sees it.
        QStringList got;
        if (reader == QLatin1String("asc") || reader == QLatin1String("blf")) {
            for (const QJsonValue& v : runReader({reader, target}))
                got << QStringLiteral("%1 %2").arg(v["t"].toVariant().toLongLong()).arg(v["id"].toInt(), 0, 16);
        } else if (reader == QLatin1String("csv")) {
            const QList<QJsonValue> rows = runReader({reader, target});
            // Row 0 is the header. Column 0 holds the time and column 3 the id in decimal, which
            // is turned into hexadecimal to match the list that the other formats produce.
            for (int i = 1; i < rows.size(); ++i)
                got << rows[i][0].toString() + QLatin1Char(' ') + QString::number(rows[i][3].toString().toUInt(), 16);
        } else {
            const QList<QByteArray> lines = readFile(target).split('\n');
            const bool kvaser = reader == QLatin1String("kvaser");
            // The header takes 12 lines in the Kvaser text and 2 in the plain one. Kvaser cells
            // are parted by runs of blanks, which simplified() reduces to one, and plain cells by
            // bars; the id is in cell 1 or 3. Reading it as hexadecimal and printing it again
            // drops padding. Lines with three cells or fewer, such as the empty one after the last
            // line end, are passed over.
            for (int i = kvaser ? 12 : 2; i < lines.size(); ++i) {
                const QList<QByteArray> cells = lines[i].simplified().split(kvaser ? ' ' : '|');
                if (cells.size() > 3)
                    got << QString::fromLatin1(cells[0].trimmed() + ' ' + QByteArray::number(cells[kvaser ? 1 : 3].trimmed().toUInt(nullptr, 16), 16));
            }
        }
        QStringList want;
        for (const KyTestCANFrame& f : frames) {
            qint64 t = f.time;
            QString time = QString::number(t);
            if (reader == QLatin1String("blf")) {
                // The start is -250.5 ms rounded down to -251 ms, so the frame at -250500 us reads
                // as 500, the one at -1500 us as 249500 and the one at 1000000 us as 1251000.
                time = QString::number(t + 251000); // from the start moved back by 251 ms
            } else if (reader == QLatin1String("asc")) {
                time = QString::number(t + 1000000); // from the start moved back by 1 s
            } else if (reader == QLatin1String("kvaser")) {
                // The Kvaser time is cut to whole milliseconds towards zero, with the sign written
                // in front. That is why the absolute value is divided: -250500 us gives
                // "-0:00:00.250" and -1500 us gives "-0:00:00.001". CSV and plain text need no
                // branch here, as they carry the signed microseconds unchanged.
                const qint64 ms = qAbs(t) / 1000;
                time = QStringLiteral("%1%2:%3:%4.%5")
                           .arg(t < 0 ? QStringLiteral("-") : QString())
                           .arg(ms / 3600000)
                           .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
                           .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
                           .arg(ms % 1000, 3, 10, QLatin1Char('0'));
            }
            want << time + QLatin1Char(' ') + QString::number(f.id, 16);
        }
        // Comparing whole lists checks number, order and times at once, so a frame that was
        // dropped or sorted by time fails here.
        QCOMPARE(got, want);
        // makeSession starts the session at 10:00:00, and the header must show the start moved
        // back by one second.
        if (reader == QLatin1String("asc"))
            QVERIFY(readFile(target).startsWith("date Fri Mar 1 09:59:59 2024\n"));
        if (reader == QLatin1String("blf")) {
            const QList<QJsonValue> start = runReader({QStringLiteral("blfstart"), target});
            QCOMPARE(start.size(), 1);
            // The reader gives the start in seconds as a double, which cannot hold most
            // milliseconds exactly. Rounding to whole milliseconds before the comparison removes
            // that error.
            const qint64 sessionStartMs = m_session->getStartDateTime().toMSecsSinceEpoch();
            QCOMPARE(qint64(std::llround(start[0]["start"].toDouble() * 1000)), sessionStartMs - 251);
        }
    }

    // A log recorded on the virtual bus, exported to ASC and BLF, reads
    // back in python-can as the recording holds it.
    void recordedLogReadBack()
    {
        m_source->setProperty("device", 0);
        KyReference<KyQueue> listener(m_source->acquireDataQeue());
        QVERIFY(m_project->prepareSession());
        // Recording is started once the project reports Armed; the wait runs the event loop, so
        // the change of state can arrive.
        QVERIFY(QTest::qWaitFor([this] { return m_project->getCurrentState() == KyProject::Armed; }, 3000));
        QVERIFY(m_project->startRecord(QStringLiteral("Run"), QString()));
        QCOMPARE(KyTestCANBus::write(m_peer, 0x123, ramp(3, 1), Std), 0);
        QCOMPARE(KyTestCANBus::write(m_peer, 0x18DAF110, ramp(8, 0x10), Ext), 0);
        QCOMPARE(KyTestCANBus::write(m_peer, 0x7ff, QByteArray(), Std), 0);
        QTest::qWait(300);
        // The spy exists before stop() is called, so a seekDone sent inside stop() is not missed.
        // The wait below is skipped in that case, because it would look for a second signal and
        // use up its three seconds.
        QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
        m_project->stop();
        if (seekDone.isEmpty())
            seekDone.wait(3000);
        KySession* session = m_project->getCurrentSession();
        QVERIFY(session);
        KyReference<KyLogDataFile> file;
        // The session holds a log file for each data source, and the frames were received by the
        // CAN source, so its file is picked by source and not by position.
        for (const KyReference<KyLogDataFile>& f : session->getLogDataFileList()) {
            if (f->getSource() == m_source)
                file = f;
        }
        QVERIFY(file);
        const QVector<KyTestLogRecord> recorded = KyTestLog::read(file->getPathAndFileName()).frames();
        QCOMPARE(recorded.size(), 3);
        for (const QString suffix : {QStringLiteral("asc"), QStringLiteral("blf")}) {
            const QString target =
                runExport(m_source.data(),
                          suffix == QLatin1String("asc") ? QStringLiteral("Export to Vector ASCII")
                                                         : QStringLiteral("Export to Vector BLF"),
                          file, QStringLiteral("rec.") + suffix);
            const QList<QJsonValue> got = runReader({suffix, target});
            QCOMPARE(got.size(), recorded.size());
            for (int i = 0; i < recorded.size(); ++i) {
                const QJsonObject m = got[i].toObject();
                // Times in the log count from the start of that file, while an export counts from
                // the session's start. The file's sync delay is the difference, and leaving it out
                // would shift all times by the same amount.
                QCOMPARE(m["t"].toVariant().toLongLong(), recorded[i].time + file->getSyncStartDelay());
                QCOMPARE(quint32(m["id"].toVariant().toLongLong()), recorded[i].id);
                QCOMPARE(m["ext"].toBool(), bool(recorded[i].flags & Ext));
                // The record's data is cut to the recorded length before the comparison, so bytes
                // beyond it do not count; the third frame has length 0 and must read back with no
                // data.
                QCOMPARE(m["data"].toString(),
                         QString::fromLatin1(recorded[i].data.left(recorded[i].length).toHex()));
            }
        }
    }

    // Raw CSV through Python's csv module: 13 and 69 cells, the marker row
    // one more, no row for statistics.
    void csvRowsThroughPythonCsv()
    {
        makeSession(canLayoutFrames(), fdLayoutFrames());
        for (bool fd : {false, true}) {
            const QString target = runExport(source(fd), QStringLiteral("Export to CSV"),
                                             fd ? m_fdLog : m_canLog, QStringLiteral("raw.csv"));
            const QList<QJsonValue> rows = runReader({QStringLiteral("csv"), target});
            const int bytes = fd ? 64 : 8;
            // The header plus eight rows: each log has nine records, and the one for statistics
            // gives no row. The other internal records do, including the marker.
            QCOMPARE(rows.size(), 1 + (fd ? 8 : 8));
            QCOMPARE(rows[0].toArray().size(), 5 + bytes);
            QCOMPARE(rows[0].toArray().at(4).toString(), QStringLiteral("DLen"));
            QCOMPARE(rows[0].toArray().last().toString(), QStringLiteral("D%1").arg(bytes - 1));
            const QJsonArray first = rows[1].toArray();
            QCOMPARE(first.size(), 5 + bytes);
            if (!fd) {
                // Numbers are decimal: 2 is the Std flag, 291 is 0x123, and 3 is the length,
                // followed by the bytes 1 2 3. The five unused data cells hold 0, so all rows of
                // frames are equally wide.
                const QStringList want{"1500000", "1500000", "2", "291", "3", "1", "2", "3", "0", "0",
                                       "0",       "0",       "0"};
                for (int i = 0; i < want.size(); ++i)
                    QCOMPARE(first.at(i).toString(), want[i]);
            }
            // The marker is the fifth record of the CAN log and the sixth of the FD log. The
            // statistics record, which gives no row, comes after it in both logs, so with the
            // header as row 0 the row number equals the record's position. The length cell stays
            // empty, and the text goes into one extra cell at the end.
            const QJsonArray marker = rows[fd ? 6 : 5].toArray();
            QCOMPARE(marker.size(), 6 + bytes);
            QCOMPARE(marker.at(2).toString(), QStringLiteral("65536"));
            QCOMPARE(marker.at(4).toString(), QString());
            QCOMPARE(marker.last().toString(), fd ? QStringLiteral("*** M2 ***") : QStringLiteral("*** M1 ***"));
        }
    }

    // The decoded CSV against canmatrix: each cell within half a step of
    // canmatrix's value for the message its column follows, carried
    // forward; empty until that message first occurs. Twice through one
    // exporter gives the same file, and another log only its own columns.
    void dbcCsvAgainstCanmatrix()
    {
        const QString dbcPath = writeDbc();
        KyReference<KyVectorDBCComponent> component(new KyVectorDBCComponent(m_project.data()));
        component->loadDBC(dbcPath, QString());
        KyReference<KyCANDBC> dbc(qobject_cast<KyCANDBC*>(component->getDBC()));
        QVERIFY(dbc);
        m_source->attachDBC(dbc);

        const QVector<KyTestCANFrame> frames = dbcFrames();
        makeSession(frames, {});
        // Counted on the thread that resets.
        std::atomic<int> resets{0};
        QList<QMetaObject::Connection> connections;
        for (const KyReference<KyDBCMessage>& message : dbc->getMessageList()) {
            // A connection without a receiver object runs the lambda straight away on the thread
            // that emits the signal, hence the atomic counter. The connections are kept because
            // the lambdas refer to a local variable and have to be cut by hand.
            for (int i = 0; i < message->getSignalCount(); ++i)
                connections << connect(message->getSignal(i).data(), &KyDBCSignal::signalReset,
                                       [&resets] { ++resets; });
        }
        KyExporter* exporter = findExporter(m_source.data(), QStringLiteral("Export to CSV using DBC"));
        const QString first = m_dir->filePath(QStringLiteral("dbc1.csv"));
        const QString second = m_dir->filePath(QStringLiteral("dbc2.csv"));
        exporter->exportLogFile(m_canLog.data(), first);
        exporter->exportLogFile(m_canLog.data(), second);
        // The connections are cut before the first check after the exports, because a failing
        // check returns from the method and would leave lambdas that refer to a counter that is
        // gone.
        for (const QMetaObject::Connection& c : connections)
            disconnect(c);
        QCOMPARE(resets.load(), 0); // the databases live decoding uses are left alone
        QVERIFY(!dbc->isInUse());
        const QByteArray firstBytes = readFile(first);
        QVERIFY(!firstBytes.isEmpty());
        // Equal output shows that the first run leaves nothing behind in the exporter: with values
        // carried over, cells that must be empty at the start of the log would be filled.
        QCOMPARE(readFile(second), firstBytes);

        const QList<QJsonValue> rows = runReader({QStringLiteral("csv"), first});
        // Every record gets a row, also the frame whose id the database does not know and the
        // marker; these repeat the values carried forward.
        QCOMPARE(rows.size(), 1 + frames.size());
        const QJsonArray header = rows[0].toArray();
        QStringList names;
        for (const QJsonValue& v : header)
            names << v.toString();
        // One column for each signal name, in an order that puts capitals before small letters, so
        // aux comes last. Temp occurs in two messages of the database but has a single column.
        QCOMPARE(names, QStringList({"Time(us)", "Level", "Motorola", "Pressure", "Selector", "Speed", "Temp",
                                     "aux"}));

        // canmatrix's decoding of every frame.
        QJsonArray input;
        // All records are passed on, including those canmatrix cannot decode, so that its answers
        // stay aligned with the frames by index. The id goes through qint64 because the marker's
        // 0xC1000100 does not fit into a signed 32-bit number.
        for (const KyTestCANFrame& f : frames) {
            input.append(QJsonObject{{"id", qint64(f.id)},
                                     {"ext", bool(f.flags & Ext)},
                                     {"data", QString::fromLatin1(f.data.toHex())}});
        }
        const QString framesPath = m_dir->filePath(QStringLiteral("frames.json"));
        QFile out(framesPath);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(input).toJson());
        out.close();
        const QList<QJsonValue> decoded = runReader({QStringLiteral("dbc"), dbcPath, framesPath});
        QCOMPARE(decoded.size(), frames.size());

        // A column follows the last message of the log that has its name.
        QHash<QString, quint32> boundTo;
        // Later frames overwrite earlier entries, so the last message with a name wins. Temp is in
        // 0x100 and 0x200; the log's last frame with it is 0x200 at 9000 us, so the column follows
        // 0x200 for the whole file.
        for (int i = 0; i < frames.size(); ++i) {
            for (const QString& name : decoded[i].toObject().keys())
                boundTo[name] = frames[i].id;
            // a multiplexed message binds all its signals, not only the
            // decoded group
            if (frames[i].id == 0x200) {
                for (const char* n : {"Selector", "Pressure", "Level", "Temp"})
                    boundTo[QLatin1String(n)] = 0x200;
            }
        }
        QHash<QString, QPair<double, double>> current; // name -> value, step
        for (int i = 0; i < frames.size(); ++i) {
            const QJsonObject values = decoded[i].toObject();
            for (const QString& name : values.keys()) {
                // Values from a message that the column does not follow are ignored. The frame
                // 0x100 at 1000 us has a Temp of its own, yet the Temp cells stay empty until the
                // 0x200 frame with selector 1 at 4000 us.
                if (boundTo.value(name) == frames[i].id) {
                    const QJsonArray v = values[name].toArray();
                    current[name] = qMakePair(v.at(0).toDouble(), v.at(1).toDouble());
                }
            }
            const QJsonArray row = rows[1 + i].toArray();
            QCOMPARE(row.size(), names.size());
            QCOMPARE(row.at(0).toString(), QString::number(frames[i].time));
            for (int c = 1; c < names.size(); ++c) {
                const QString cell = row.at(c).toString();
                const QByteArray where = QStringLiteral("row %1 %2: '%3'").arg(i).arg(names[c], cell).toUtf8();
                // No value so far means that the message of this column has not yet occurred, and
                // then the cell has to be empty, not 0.
                if (!current.contains(names[c])) {
                    QVERIFY2(cell.isEmpty(), where);
                    continue;
                }
                bool ok = false;
                const double value = cell.section(QLatin1Char(' '), 0, 0).toDouble(&ok);
                QVERIFY2(ok, where);
                // A cell such as "10.000 km/h" is rounded to the decimals it prints, and half a
                // step is the most that rounding may move it without reaching the next raw value.
                // The 1e-9 covers the error of binary fractions.
                QVERIFY2(std::abs(value - current[names[c]].first) <= current[names[c]].second / 2 + 1e-9, where);
            }
        }

        // Another log through the same exporter: only its own columns.
        makeSession({{0x100, Std, QByteArray::fromHex("e8030a0a00000000"), 10}}, {});
        exporter->exportLogFile(m_canLog.data(), first);
        const QList<QByteArray> lines = readFile(first).split('\n');
        // With no 0x200 in this log, Temp now follows 0x100. The payload e8 03 0a 0a decodes to
        // 1000 * 0.01 = 10 for Speed, 10 * 0.5 - 40 = -35 for Temp and 10 for aux. Columns or
        // bindings left over from the longer log would show up in either line.
        QCOMPARE(lines.value(0), QByteArray("Time(us);Speed;Temp;aux"));
        QCOMPARE(lines.value(1), QByteArray("10;10.000 km/h;-35.00 degC;10"));
    }

    // The decoded CSV stops before the target when it cannot decode.
    void dbcCsvRefusals_data()
    {
        QTest::addColumn<bool>("attach");
        QTest::addColumn<bool>("wrongMagic");
        QTest::addColumn<QString>("message");
        QTest::newRow("no database") << false << false << "No DBC attached to CAN source";
        QTest::newRow("not a CAN log") << true << true << "Log file has a corrupt header: ";
    }
    void dbcCsvRefusals()
    {
        QFETCH(bool, attach);
        QFETCH(bool, wrongMagic);
        QFETCH(QString, message);
        if (attach) {
            KyReference<KyVectorDBCComponent> component(new KyVectorDBCComponent(m_project.data()));
            component->loadDBC(writeDbc(), QString());
            m_source->attachDBC(KyReference<KyCANDBC>(qobject_cast<KyCANDBC*>(component->getDBC())));
        }
        makeSession(dbcFrames(), {});
        // The session still names this file as its CAN log, so the exporter opens it as usual and
        // meets the mismatch in the header of the file itself.
        if (wrongMagic) // a CAN FD log under the CAN log's name
            QVERIFY(KyTestFDLog::write(m_canLog->getPathAndFileName(), {{0x100, Std, ramp(8), 0}}));
        // Messages from loading the database and building the session are dropped, so that what is
        // found below comes from the export.
        m_log.clear();
        const QString target = runExport(m_source.data(), QStringLiteral("Export to CSV using DBC"), m_canLog,
                                         QStringLiteral("refused.csv"));
        QVERIFY2(!m_log.filter(message).isEmpty(), qPrintable(m_log.join('\n')));
        // The target must not exist even as an empty file, which means the exporter has to find
        // out that it cannot decode before it opens the target.
        QVERIFY(!QFileInfo::exists(target));
    }

    // The log data file's export action, as the user runs it: a name typed
    // without an extension gets the format's; an export that writes nothing
    // says why in a message box.
    void exportActionOfLogFile_data()
    {
        QTest::addColumn<bool>("attach");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QString>("message");
        QTest::newRow("no database") << false << "refused.csv" << "" << "No database is attached to the source";
        QTest::newRow("extension appended") << true << "decoded" << "decoded.csv" << "";
    }
    void exportActionOfLogFile()
    {
        QFETCH(bool, attach);
        QFETCH(QString, typed);
        QFETCH(QString, written);
        QFETCH(QString, message);
        KyReference<KyVectorDBCComponent> component(new KyVectorDBCComponent(m_project.data()));
        if (attach) {
            component->loadDBC(writeDbc(), QString());
            m_source->attachDBC(KyReference<KyCANDBC>(qobject_cast<KyCANDBC*>(component->getDBC())));
        }
        makeSession(dbcFrames(), {});
        // Stands in for the user: the next request for a file name is answered with this path,
        // without any dialog being shown.
        m_dialogs->fileAnswers << QStringList{m_dir->filePath(typed)};
        m_canLog->onExportAction(findExporter(m_source.data(), QStringLiteral("Export to CSV using DBC")));
        // The filter also lists the name exactly as typed. If the extension were not appended, the
        // file "decoded" would turn up in the list and fail the comparison, instead of going
        // unnoticed beside a search for *.csv.
        QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.csv"), typed}, QDir::Files),
                 written.isEmpty() ? QStringList() : QStringList{written});
        QStringList boxes;
        for (const KyTestDialogProvider::Request& r : m_dialogs->requests) {
            if (r.kind == KyTestDialogProvider::Request::Message)
                boxes << r.title + QStringLiteral(": ") + r.text;
        }
        if (message.isEmpty()) {
            QVERIFY2(boxes.isEmpty(), qPrintable(boxes.join('\n')));
        } else {
            QCOMPARE(boxes.size(), 1);
            // The path of the target stands between the fixed beginning and the reason, so the two
            // ends are checked separately.
            QVERIFY2(boxes.first().startsWith(QStringLiteral("Export failed: Export to CSV using DBC did not write "))
                         && boxes.first().contains(message),
                     qPrintable(boxes.first()));
        }
    }

    // Progress moves once per whole per cent below 100; an empty log gives
    // the header and trailer only and no progress.
    void progressAndEmptyLog()
    {
        QVector<KyTestCANFrame> frames;
        for (int i = 0; i < 1000; ++i)
            frames.append({0x100, Std, ramp(8), qint64(i) * 1000});
        makeSession(frames, {});
        runExport(m_source.data(), QStringLiteral("Export to Vector ASCII"), m_canLog, QStringLiteral("p.asc"));
        const QVector<int> values = m_dialogs->progressValues;
        QVERIFY(!values.isEmpty());
        // Strictly rising values mean that no per cent is reported twice, although 1000 frames
        // give about ten frames for each step.
        for (int i = 1; i < values.size(); ++i)
            QVERIFY(values[i] > values[i - 1]);
        QVERIFY(values.last() < 100);

        m_dialogs->progressValues.clear();
        // The log has one record, but it is a statistics record, for which ASC writes no line; to
        // this export the log is empty although the file is not.
        makeSession({{0xC0000001, Internal, QByteArray(8, '\0'), 0}}, {});
        const QString target = runExport(m_source.data(), QStringLiteral("Export to Vector ASCII"), m_canLog,
                                         QStringLiteral("empty.asc"));
        QVERIFY(m_dialogs->progressValues.isEmpty());
        const QList<QByteArray> lines = readFile(target).split('\n');
        // The text ends with a line end, so split() gives one more, empty piece: five header
        // lines, the trailer and that piece make 7.
        QCOMPARE(lines.size(), 7); // five header lines, the trailer, nothing after the last line end
        QCOMPARE(lines[5], QByteArray("End Triggerblock"));
    }

    // The export holds the databases in use from the header pass to the end.
    void dbcCsvHoldsDatabasesInUse()
    {
        const QString dbcPath = writeDbc();
        KyReference<KyVectorDBCComponent> component(new KyVectorDBCComponent(m_project.data()));
        component->loadDBC(dbcPath, QString());
        KyReference<KyCANDBC> dbc(qobject_cast<KyCANDBC*>(component->getDBC()));
        m_source->attachDBC(dbc);
        makeSession(dbcFrames(), {});
        // The probe is created directly and not taken from the source's list, since it replaces
        // getDataList to look at the database while rows are being made.
        KyReference<ProbeDBCExporter> probe(new ProbeDBCExporter(m_source.data(), dbc.data()));
        probe->exportLogFile(m_canLog.data(), m_dir->filePath(QStringLiteral("probe.csv")));
        // Without a row the comparison below would be 0 against 0 and prove nothing.
        QVERIFY(probe->rows.load() > 0);
        QCOMPARE(probe->rowsInUse.load(), probe->rows.load());
        QVERIFY(!dbc->isInUse());
    }

    // Failures: the messages, no file for a target that cannot be opened,
    // and for a write error (Linux's always-full device) the message and
    // the device left alone.
    void failures_data()
    {
        QTest::addColumn<bool>("fd");
        QTest::addColumn<QString>("exporter");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        const QString missing = QStringLiteral("/nonexistent-dir/out");
        const QString openFailed = QStringLiteral("Failed to open file for writing: %1 (");
        const QString writeFailed = QStringLiteral("Failed to write file: /dev/full (");
        for (const char* name : {"Export to Vector ASCII", "Export to Kvaser compatible TXT", "Export to TXT"}) {
            QTest::newRow(qPrintable(QStringLiteral("%1 unwritable").arg(QLatin1String(name))))
                << false << name << missing << openFailed.arg(missing);
            QTest::newRow(qPrintable(QStringLiteral("%1 full").arg(QLatin1String(name))))
                << false << name << "/dev/full" << writeFailed;
        }
        QTest::newRow("CAN FD ASC unwritable") << true << "Export to Vector ASCII" << missing << openFailed.arg(missing);
        QTest::newRow("CAN FD ASC full") << true << "Export to Vector ASCII" << "/dev/full" << writeFailed;
        // For BLF the expected text ends with the path; the bracket with a reason that the text
        // formats add is not asked for.
        QTest::newRow("BLF unwritable") << false << "Export to Vector BLF" << missing
                                        << QStringLiteral("Failed to open file for writing: ") + missing;
        QTest::newRow("BLF full") << true << "Export to Vector BLF" << "/dev/full" << writeFailed;
    }
    void failures()
    {
        QFETCH(bool, fd);
        QFETCH(QString, exporter);
        QFETCH(QString, target);
        QFETCH(QString, message);
        if (target == QLatin1String("/dev/full") && !QFileInfo::exists(target))
            QSKIP("no /dev/full here");
        makeSession(canLayoutFrames(), fdLayoutFrames());
        m_log.clear();
        findExporter(source(fd), exporter)
            ->exportLogFile((fd ? m_fdLog : m_canLog).data(), target);
        // Delivers log messages that are still queued for this thread; m_log is complete enough to
        // search after this.
        QCoreApplication::processEvents();
        QVERIFY2(!m_log.filter(message).isEmpty(), qPrintable(m_log.join('\n')));
        QVERIFY(!QFileInfo::exists(target) || target == QLatin1String("/dev/full"));
        // The device is no regular file, so this fails if an export replaced it with one, for
        // example by removing the target after the error and creating it again.
        if (target == QLatin1String("/dev/full"))
            QVERIFY(!QFileInfo(target).isFile()); // still the device
    }

    // A write error partway (here the process's file size limit) logs the
    // message and removes the incomplete target.
    void writeErrorRemovesTarget_data()
    {
        QTest::addColumn<bool>("fd");
        QTest::addColumn<QString>("exporter");
        QTest::newRow("ASC") << false << "Export to Vector ASCII";
        QTest::newRow("CAN FD ASC") << true << "Export to Vector ASCII";
        QTest::newRow("Kvaser") << false << "Export to Kvaser compatible TXT";
        QTest::newRow("plain") << false << "Export to TXT";
        QTest::newRow("BLF") << true << "Export to Vector BLF";
    }
    void writeErrorRemovesTarget()
    {
        QFETCH(bool, fd);
        QFETCH(QString, exporter);
        QVector<KyTestCANFrame> can;
        QVector<KyTestFDLog::Frame> canFd;
        // The logs must be long enough for each format to pass the limit of 64 KiB: 20000 frames
        // carry 160000 data bytes in the CAN log and 1280000 in the FD log. BLF uses the larger
        // one.
        for (int i = 0; i < 20000; ++i) {
            can.append({quint32(0x100 + (i & 0xff)), Std, ramp(8, i), qint64(i) * 100});
            canFd.append({quint32(0x100 + (i & 0xff)), Std | Fd, ramp(64, i), qint64(i) * 100});
        }
        // The logs are written before the limit is set, because it applies to every file the
        // process writes and would cut them short as well.
        makeSession(can, canFd);
        m_log.clear();
        const QString target = m_dir->filePath(QStringLiteral("limited.out"));
        // Writing past the limit fails with EFBIG instead of a signal.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit previous;
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &previous), 0);
        struct rlimit limited = previous;
        // Just the soft limit is lowered. The hard limit stays as it was, since a process without
        // privileges could not raise it again afterwards.
        limited.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        findExporter(source(fd), exporter)->exportLogFile((fd ? m_fdLog : m_canLog).data(), target);
        // Restored before any check on the result, so that a failing check cannot leave the rest
        // of the tests running under the limit.
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &previous), 0);
        QCoreApplication::processEvents();
        QVERIFY2(!m_log.filter(QStringLiteral("Failed to write file: %1 (").arg(target)).isEmpty(),
                 qPrintable(m_log.join('\n')));
        QVERIFY(!QFileInfo::exists(target));
    }

    // No iterator (no log file): the message of each format.
    void iterateFailure_data()
    {
        QTest::addColumn<bool>("fd");
        QTest::addColumn<QString>("exporter");
        QTest::addColumn<QString>("message");
        QTest::newRow("ASC") << false << "Export to Vector ASCII" << "Failed to start iterate on logfile";
        QTest::newRow("CAN FD ASC") << true << "Export to Vector ASCII" << "Failed to start iterate on log file";
        QTest::newRow("Kvaser") << false << "Export to Kvaser compatible TXT" << "Failed to start iterate on log file";
        QTest::newRow("plain") << false << "Export to TXT" << "Failed to start iterate on logfile";
        QTest::newRow("BLF") << false << "Export to Vector BLF" << "Failed to start iterate on logfile";
    }
    void iterateFailure()
    {
        QFETCH(bool, fd);
        QFETCH(QString, exporter);
        QFETCH(QString, message);
        m_log.clear();
        const QString target = m_dir->filePath(QStringLiteral("none.out"));
        // A null log file is the input that gives the exporters nothing to iterate over; they have
        // to report it and return without creating the target.
        findExporter(source(fd), exporter)->exportLogFile(nullptr, target);
        QCoreApplication::processEvents();
        // The pattern is tied to a closing bracket in front and to the end of the message, so the
        // text must match in full. This matters because the exporters differ in spelling,
        // "logfile" or "log file", and a loose search would blur the difference.
        QVERIFY2(m_log.filter(QRegularExpression(QStringLiteral("\\) ") + QRegularExpression::escape(message) +
                                                 QStringLiteral("$")))
                         .size() >= 1,
                 qPrintable(m_log.join('\n')));
        QVERIFY(!QFileInfo::exists(target));
    }

    // Abort keeps the file: ASC ends with its trailer, BLF is a valid,
    // shorter file; both hold fewer frames than the log.
    void abortKeepsFile_data()
    {
        QTest::addColumn<QString>("exporter");
        QTest::newRow("ASC") << "Export to Vector ASCII";
        QTest::newRow("BLF") << "Export to Vector BLF";
    }
    void abortKeepsFile()
    {
        QFETCH(QString, exporter);
        // Long enough that the cancel takes effect well before the last frame; with a short log
        // the export could be finished first, and the counts below would not be smaller.
        constexpr int Count = 400000;
        QVector<KyTestCANFrame> frames;
        frames.reserve(Count);
        for (int i = 0; i < Count; ++i)
            frames.append({quint32(i & 0x7ff), Std, ramp(8, i), qint64(i) * 100});
        makeSession(frames, {});
        m_dialogs->cancelProgressAfter = 1;
        const QString target = runExport(m_source.data(), exporter, m_canLog, QStringLiteral("abort.out"));
        QVERIFY(QFileInfo::exists(target));
        if (exporter.contains(QLatin1String("ASCII"))) {
            const QByteArray text = readFile(target);
            QVERIFY(text.endsWith("End Triggerblock\n"));
            // A complete export has a line for each frame besides header and trailer, so its line
            // count would exceed Count.
            QVERIFY(text.count('\n') < Count);
        } else {
            Vector::BLF::File blf;
            blf.open(target.toUtf8().constData(), std::ios_base::in);
            QVERIFY(blf.is_open());
            int objects = 0;
            // read() hands over ownership of each object, hence the delete, and returns null at
            // the end of the file.
            while (Vector::BLF::ObjectHeaderBase* o = blf.read()) {
                delete o;
                ++objects;
            }
            QVERIFY(blf.good());
            // The count in the file's header must equal the objects really read, so the header has
            // to be completed on an abort too, with the shorter count.
            QCOMPARE(quint32(objects), blf.fileStatistics.objectCount);
            QVERIFY(objects < Count);
        }
    }

    // What python-can does not read of a BLF export, through kyblf: the
    // header times (day of week 0 = Sunday), error frames, the bus-load
    // statistics with the running counts, the FD bit of short CAN FD
    // frames and the direction byte; markers are not written at all.
    void blfObjects()
    {
        makeSession(canLayoutFrames(), fdLayoutFrames());
        // Replaces the start that makeSession set. A Sunday is the day that tells the two
        // numberings apart: Qt calls it 7, while SYSTEMTIME calls it 0.
        m_session->setStartDateTime(QDateTime(QDate(2024, 3, 3), QTime(10, 0, 0))); // a Sunday
        for (bool fd : {false, true}) {
            const QString target = runExport(source(fd),
                                             QStringLiteral("Export to Vector BLF"), fd ? m_fdLog : m_canLog,
                                             QStringLiteral("objects.blf"));
            Vector::BLF::File blf;
            blf.open(target.toUtf8().constData(), std::ios_base::in);
            QVERIFY(blf.is_open());
            const Vector::BLF::SYSTEMTIME& start = blf.fileStatistics.measurementStartTime;
            QCOMPARE(int(start.wYear), 2024);
            QCOMPARE(int(start.wMonth), 3);
            QCOMPARE(int(start.wDay), 3);
            QCOMPARE(int(start.wDayOfWeek), 0);
            QCOMPARE(int(start.wHour), 10);
            // The end time comes from the session's length, not from the last record: the CAN
            // log's last frame lies at more than 3723 s.
            QCOMPARE(int(blf.fileStatistics.lastObjectTime.wSecond), 1); // session of 1 s
            QStringList kinds;
            while (Vector::BLF::ObjectHeaderBase* o = blf.read()) {
                // Takes over the object returned by read(), so it is freed at the end of each pass
                // whichever branch is taken.
                std::unique_ptr<Vector::BLF::ObjectHeaderBase> object(o);
                if (auto* m = dynamic_cast<Vector::BLF::CanMessage*>(o)) {
                    kinds << QStringLiteral("msg %1 %2 %3")
                                 .arg(m->id, 0, 16)
                                 .arg(m->flags, 0, 16)
                                 .arg(m->dlc);
                } else if (auto* m = dynamic_cast<Vector::BLF::CanFdMessage64*>(o)) {
                    kinds << QStringLiteral("fd %1 %2 %3 dir %4")
                                 .arg(m->id, 0, 16)
                                 .arg(m->flags, 0, 16)
                                 .arg(m->dlc)
                                 .arg(m->dir);
                } else if (auto* e = dynamic_cast<Vector::BLF::CanErrorFrame*>(o)) {
                    kinds << QStringLiteral("error %1 %2").arg(e->channel).arg(e->length);
                } else if (auto* s = dynamic_cast<Vector::BLF::CanDriverStatistic*>(o)) {
                    kinds << QStringLiteral("stat %1 std %2 ext %3 err %4")
                                 .arg(s->busLoad)
                                 .arg(s->standardDataFrames)
                                 .arg(s->extendedDataFrames)
                                 .arg(s->errorFrames);
                }
            }
            QVERIFY(blf.good());
            if (!fd) {
                // Id 98daf110 is 0x18DAF110 with the top bit set for an extended id; flag 1 marks
                // a sent frame and 80 a remote one. The statistics count what came before them:
                // 0x123 and the remote 0x321 as standard, one extended, one error. The frames 0x7
                // and 0x1a follow later and are not included.
                QCOMPARE(kinds, QStringList({"msg 123 0 3", "msg 98daf110 1 8", "msg 321 80 4", "error 1 0",
                                             "stat 35 std 2 ext 1 err 1", "msg 7 0 0", "msg 1a 0 2"}));
            } else {
                // FD frames carry the length code, so 12, 64 and 20 bytes show as 9, 15 and 11. In
                // the flags, 1000 is the FD bit, 2000 the bit-rate switch and 4000 the error
                // state, which makes 7000 for frame 0x303; the sent frame adds 40. The classic
                // frames 0x301 and 0x304 become plain messages. Five standard frames, one extended
                // and one error precede the statistics.
                QCOMPARE(kinds, QStringList({"fd 300 3000 9 dir 0", "fd 81abcdef 3040 15 dir 1", "msg 301 1 8",
                                             "fd 302 1000 0 dir 0", "error 1 0", "fd 303 7000 11 dir 0",
                                             "msg 304 80 4", "stat 35 std 5 ext 1 err 1"}));
            }
        }
    }

private:
    // Holds the frames of the decoded CSV tests.
    class ProbeDBCExporter : public KyCANExportToDBC
    {
    public:
        ProbeDBCExporter(KyDataSource* source, KyCANDBC* dbc) : KyCANExportToDBC(source), m_dbc(dbc) {}
        // Called for the rows while the export runs, which makes it the place to see whether the
        // database is held at that moment. The result is passed through unchanged, so the probe
        // does not alter the export.
        QStringList getDataList(KyData* data) override
        {
            ++rows;
            if (m_dbc->isInUse())
                ++rowsInUse;
            return KyCANExportToDBC::getDataList(data);
        }
        // Both counters are atomic so that rows may be produced on a thread other than the one
        // that reads them in the test.
        std::atomic<int> rows{0};
        std::atomic<int> rowsInUse{0};

    protected:
        // Being protected, the destructor rules out an object on the stack; the probe is made with
        // new and its lifetime is left to KyReference.
        ~ProbeDBCExporter() override = default;

    private:
        // Not owned: the test keeps its own reference to the database for as long as the probe
        // exists.
        KyCANDBC* m_dbc;
    };

    KyDataSource* source(bool fd) const
    {
        // The casts give both branches the same base type, which the conditional operator needs,
        // as neither source class converts to the other.
        return fd ? static_cast<KyDataSource*>(m_fd.data()) : static_cast<KyDataSource*>(m_source.data());
    }

    // Translates a channel number of the virtual bus into the position in the driver factory's
    // list of FD channels, which is what KyCANFDSource is constructed with. The two need not agree
    // when the factory lists other channels too. A channel that is not in the list gives -1.
    int fdIndex(int virtualIndex) const
    {
        return KyCANDriverFactory::instance()->getCanFDChannelList().indexOf(
            KyReference<KyCANChannel>(m_bus.channel(virtualIndex)));
    }

    // A session of the project with a CAN log and a CAN FD log holding these
    // frames (the session starts 2024-03-01 10:00:00 local time, lasts 1 s).
    void makeSession(const QVector<KyTestCANFrame>& can, const QVector<KyTestFDLog::Frame>& fd)
    {
        // Counts over the whole run, so that a test that calls makeSession twice gets two sessions
        // with different names. The second call also replaces m_session, m_canLog and m_fdLog, and
        // log files fetched earlier are no longer the current ones.
        static int count = 0;
        m_session = kyMakeTestSession(m_project.data(), QStringLiteral("run%1").arg(++count),
                                      {m_source.data(), m_fd.data()});
        // The index follows the order of the sources passed above: CAN first, CAN FD second.
        m_canLog = m_session->getLogFile(0);
        m_fdLog = m_session->getLogFile(1);
        // The suffixes are set before the paths are asked for below, so that the logs are written
        // under the names the session's files go by.
        m_canLog->setSuffix(QStringLiteral("clg"));
        m_fdLog->setSuffix(QStringLiteral("cfd"));
        // Collects what the log files report into m_log. With this object as the context, a
        // message from another thread is queued and arrives once events are processed, which is
        // why the tests do so before searching the list.
        for (KyLogDataFile* file : {m_canLog.data(), m_fdLog.data()})
            connect(file, &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        KyTestCANBus::writeLog(m_canLog->getPathAndFileName(), can);
        QVERIFY(KyTestFDLog::write(m_fdLog->getPathAndFileName(), fd));
    }

    KyExporter* findExporter(KyDataSource* source, const QString& text)
    {
        // Matches the whole text exactly. The pointer is borrowed from the source's list, and null
        // means that the source offers no such export; runExport checks for it.
        for (const KyReference<KyExporter>& e : source->exporters()) {
            if (e->getObjectText() == text)
                return e.data();
        }
        return nullptr;
    }

    QString runExport(KyDataSource* source, const QString& exporter, const KyReference<KyLogDataFile>& file,
                      const QString& name)
    {
        const QString target = m_dir->filePath(name);
        KyExporter* e = findExporter(source, exporter);
        // An unknown exporter gives an empty path, so a mistyped name shows up as a failing read
        // in the test instead of a crash here.
        if (!e)
            return QString();
        e->exportLogFile(file.data(), target);
        QCoreApplication::processEvents();
        return target;
    }

    // A database with a plain message, a multiplexed one that shares a
    // signal name with it, and an extended one with a Motorola signal.
    QString writeDbc()
    {
        const QString path = m_dir->filePath(QStringLiteral("export.dbc"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        // Temp is defined in messages 256 and 512 with different scaling, so a column bound to the
        // wrong one gives visibly wrong values. The id 2566844926 is 0x18FEF1FE with bit 31 set,
        // which is how a DBC file marks an extended id. Motorola starts at the top bit of byte 0
        // and runs over 12 bits: the bytes ab c0 give 0xabc = 2748.
        f.write("VERSION \"\"\n\nNS_ :\n\nBS_:\n\nBU_: ECU\n\n"
                "BO_ 256 Speed: 8 ECU\n"
                " SG_ Speed : 0|16@1+ (0.01,0) [0|655.35] \"km/h\" Vector__XXX\n"
                " SG_ Temp : 16|8@1- (0.5,-40) [-104|23.5] \"degC\" Vector__XXX\n"
                " SG_ aux : 24|8@1+ (1,0) [0|255] \"\" Vector__XXX\n\n"
                "BO_ 512 Mux: 8 ECU\n"
                " SG_ Selector M : 0|8@1+ (1,0) [0|255] \"\" Vector__XXX\n"
                " SG_ Pressure m0 : 8|16@1+ (0.1,0) [0|6553.5] \"kPa\" Vector__XXX\n"
                " SG_ Level m1 : 8|16@1+ (0.25,-100) [-100|16283.75] \"\" Vector__XXX\n"
                " SG_ Temp m1 : 24|8@1+ (1,-50) [-50|205] \"degC\" Vector__XXX\n\n"
                "BO_ 2566844926 Ext: 8 ECU\n"
                " SG_ Motorola : 7|12@0+ (1,0) [0|4095] \"\" Vector__XXX\n");
        return path;
    }

    QVector<KyTestCANFrame> dbcFrames()
    {
        // The values reach the ends of the ranges. Speed is 1000 * 0.01 = 10 and later 655.35;
        // Temp in 0x100 is 0x80, signed -128, so -128 * 0.5 - 40 = -104, and later 127 * 0.5 - 40
        // = 23.5. Selector 0 gives Pressure 10000 * 0.1 = 1000; selector 1 gives Level 4000 * 0.25
        // - 100 = 900 and Temp 70 - 50 = 20. The unknown id and the marker must leave the carried
        // values alone.
        return {
            {0x100, Std, QByteArray::fromHex("e803800a00000000"), 1000},
            {0x200, Std, QByteArray::fromHex("0010270000000000"), 2000},     // Selector 0
            {0x7ff, Std, ramp(8), 3000},                                     // no message
            {0x200, Std, QByteArray::fromHex("01a00f4600000000"), 4000},     // Selector 1
            {0x18FEF1FE, Ext, QByteArray::fromHex("abc0000000000000"), 5000},
            {0xC1000100, Internal, markerBytes("M9"), 6000},
            {0x100, Std, QByteArray::fromHex("ffff7f0100000000"), 7000},
            {0x200, Std, QByteArray::fromHex("0001000000000000"), 8000},     // Selector 0
            {0x200, Std, QByteArray::fromHex("0100001400000000"), 9000},     // Selector 1
        };
    }

    KyReference<KyCANFDSource> m_fd;
    KyReference<KySession> m_session;
    KyReference<KyLogDataFile> m_canLog;
    KyReference<KyLogDataFile> m_fdLog;
    // Owned by this class through a plain pointer: made in init(), deleted and set to null in
    // cleanup().
    KyTestDialogProvider* m_dialogs = nullptr;
};

QTEST_MAIN(TestKyCANExport)
#include "tst_kycanexport.moc"
