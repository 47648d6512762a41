/*
 * Writes or generates ASC logs, imports them through the importer registered for "asc" and checks
 * the sessions, sources and log files that result. Most tests call import(), which answers the
 * progress dialog by itself, and then read the outcome through lastSession(), readLog() and the
 * messages in m_log. Expected frames are either literals or python-can's reading of the same file,
 * passed as JSON to compareWithPython(). Two tests call importSession() directly because they have
 * to act while the progress dialog is open. The project and the temporary directory come from the
 * fixture, with init() and cleanup() run around each test.
 */
#include <QtTest/QtTest>

#include "kycanascimporter.h"
#include "kycantestimportfixture.h"
#include "kytestdialogrunner.h"

#include <QtCore/QJsonArray>
#include <QtCore/QProcess>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QProgressDialog>

// ASC import into sessions: sources and log files per channel, the stored
// records, statistics, abort, and real files against python-can's reading.
class TestKyCANAscImport : public KyTestCANImportFixture
{
    Q_OBJECT

    static KyGlobalImporter* ascImporter() { return importerFor(QStringLiteral("asc")); }

    // Runs the import; the progress dialog is answered at once. The log
    // messages the worker posted are in m_log on return.
    void import(const QString& path, KySession* session = nullptr, KySource* source = nullptr)
    {
        // The runner has to exist before importSession() opens its dialog, and it holds one answer
        // for that one dialog.
        KyTestDialogRunner runner;
        runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
        ascImporter()->importSession(m_project.data(), path, session, source);
        // Messages posted from the worker are delivered as events, so without this call a test
        // could look at m_log before the last of them has arrived.
        QCoreApplication::processEvents();
    }

    // Compares the frames of the last session with python-can's reading;
    // the number compared, -1 (with a warning) on a difference.
    int compareWithPython(const QJsonArray& expected)
    {
        // Turns python-can's seconds into the microseconds of the log records, for example 0.1
        // into 100000. Rounding matters because a product just below a whole number would lose a
        // microsecond if it were truncated.
        return compareFramesWithPython(expected, [](const QJsonObject& e) {
            return qRound64(e.value(QStringLiteral("t")).toDouble() * 1e6);
        });
    }

private slots:
    void init() { QVERIFY(initImport()); }
    void cleanup() { cleanupImport(); }

    void registered()
    {
        KyGlobalImporter* importer = ascImporter();
        QVERIFY(importer);
        QCOMPARE(importer->getObjectText(), QStringLiteral("Vector ASCII"));
        QCOMPARE(importer->getDirectoryKey(), QStringLiteral("SessionImportAscDirectory"));
        // The importer names the classic CAN source class even though a channel with CAN FD frames
        // gets a KyCANFDSource, as newSessionAndStatistics() checks.
        QCOMPARE(importer->getSourceClass(), &KyCANSource::staticMetaObject);
    }

    // Each sample file imports to the frames python-can reads from it, with
    // the differences the format decides listed below.
    void pythonCanFiles_data()
    {
        // The column is called "name" but holds the full path; only the row's label is the bare
        // file name. The test strips the path again to find the file's entry in the JSON.
        QTest::addColumn<QString>("name");
        const QDir dir(QString::fromLocal8Bit(qgetenv("KY_TESTDATA_DIR")) + QStringLiteral("/can/python-can"));
        for (const QString& name : dir.entryList({QStringLiteral("*.asc")}, QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(name)) << dir.filePath(name);
    }
    void pythonCanFiles()
    {
        QFETCH(QString, name);
        const QString dataDir = QString::fromLocal8Bit(qgetenv("KY_TESTDATA_DIR")) + QStringLiteral("/can/python-can");
        QFile json(dataDir + QStringLiteral("/frames-as-read-by-python-can-4.1.json"));
        QVERIFY(json.open(QIODevice::ReadOnly));
        // A file without an entry in the JSON gives an empty array here, not an error.
        const QJsonArray expected =
            QJsonDocument::fromJson(json.readAll()).object().value(QFileInfo(name).fileName()).toArray();
        import(name);
        const int j = compareWithPython(expected);
        QVERIFY2(j >= 0, "see above");
        // No frames to compare is accepted for single_frame.asc only. For the other samples it
        // would mean that the JSON has no entry or that the comparison checked nothing.
        QVERIFY(j > 0 || name.endsWith(QLatin1String("single_frame.asc")));
    }

    // A file python-can's ASCWriter writes (classic, extended, remote,
    // error and CAN FD frames on two channels) imports to what was written.
    void pythonCanWriter()
    {
        const QString path = m_dir->filePath(QStringLiteral("written.asc"));
        QProcess python;
        // With "-c" the script's own arguments start at sys.argv[1], which is the path given last.
        // The script reads its file back with ASCReader, so the expectation is what the ASC text
        // still carries, not the message list itself.
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, json, can
msgs = [
  can.Message(timestamp=0.5, arbitration_id=0x123, data=[1, 2, 3], channel=0),
  can.Message(timestamp=0.6, arbitration_id=0x18FEF100, is_extended_id=True, data=[9] * 8, channel=1, is_rx=False),
  can.Message(timestamp=0.7, arbitration_id=0x200, is_remote_frame=True, dlc=4, channel=0),
  can.Message(timestamp=0.8, is_error_frame=True, channel=1),
  can.Message(timestamp=0.9, arbitration_id=0x300, is_fd=True, data=list(range(12)), channel=0, bitrate_switch=True),
  can.Message(timestamp=1.0, arbitration_id=0x1ABCDEF, is_extended_id=True, is_fd=True, data=list(range(64)),
              channel=1, error_state_indicator=True, is_rx=False),
  can.Message(timestamp=2.5, arbitration_id=0x7FF, data=[], channel=0),
]
w = can.ASCWriter(sys.argv[1])
for m in msgs:
    w.on_message_received(m)
w.stop()
print(json.dumps([dict(t=m.timestamp, id=m.arbitration_id, ext=m.is_extended_id, rtr=m.is_remote_frame,
    err=m.is_error_frame, fd=m.is_fd, brs=m.bitrate_switch, esi=m.error_state_indicator, dlc=m.dlc,
    data=bytes(m.data).hex(), ch=m.channel, rx=m.is_rx) for m in can.ASCReader(sys.argv[1])]))
)"), path});
        // Also returns false when the interpreter cannot be started, so that case ends here and
        // not at the JSON parsing.
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QJsonArray expected = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        // Ensures python-can reads back all seven messages it wrote; otherwise a frame lost on its
        // side would silently shorten the comparison.
        QCOMPARE(expected.size(), 7);
        import(path);
        QCOMPARE(compareWithPython(expected), 7);
        // Matching frames are not enough: the import must not have complained either, and the
        // offending messages become the failure text.
        const QStringList problems =
            m_log.filter(QRegularExpression(QStringLiteral("Failed|ERROR|Invalid|Malformed|Mismatch|Unknown")));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A BLF log whose frames share time stamps, turned into ASC by
    // python-can, imports with every frame.
    void pythonCanBlfToAsc()
    {
        const QString blf = m_dir->filePath(QStringLiteral("shared.blf"));
        const QString asc = m_dir->filePath(QStringLiteral("shared.asc"));
        QProcess python;
        // Time stamps are shared in groups of five: i = 0 to 4 at 1.25 s, 5 to 9 at 1.75 s and 10
        // to 13 at 2.25 s. Even i are classic frames on channel 0 and odd i are CAN FD on channel
        // 1, so equal times occur within a channel too, such as i = 0, 2 and 4. The expectation is
        // read from the ASC file, not the BLF.
        python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import sys, json, can
w = can.BLFWriter(sys.argv[1])
for i in range(14):
    w.on_message_received(can.Message(timestamp=1.25 + (i // 5) * 0.5, arbitration_id=0x100 + i, data=[i],
                                      channel=i % 2, is_fd=(i % 2 == 1)))
w.stop()
a = can.ASCWriter(sys.argv[2])
for m in can.BLFReader(sys.argv[1]):
    a.on_message_received(m)
a.stop()
print(json.dumps([dict(t=m.timestamp, id=m.arbitration_id, ext=m.is_extended_id, rtr=m.is_remote_frame,
    err=m.is_error_frame, fd=m.is_fd, brs=m.bitrate_switch, esi=m.error_state_indicator, dlc=m.dlc,
    data=bytes(m.data).hex(), ch=m.channel, rx=m.is_rx) for m in can.ASCReader(sys.argv[2])]))
)"), blf, asc});
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const QJsonArray expected = QJsonDocument::fromJson(python.readAllStandardOutput()).array();
        QCOMPARE(expected.size(), 14);
        import(asc);
        QCOMPARE(compareWithPython(expected), 14);
        QVERIFY2(m_log.filter(QStringLiteral("ERROR")).isEmpty(), qPrintable(m_log.join(QLatin1Char('\n'))));
    }

    // New session: one new source per channel, device = channel index, the
    // log date as start, the stored header, statistics at 1, 2 and 3 s.
    void newSessionAndStatistics()
    {
        // Channel 1 carries classic frames and an error frame, channel 3 a single CAN FD frame,
        // and channel 2 nothing. The times are chosen around the whole seconds at which statistics
        // are written.
        const QString path = writeFile(QStringLiteral("a.asc"),
                                       "date Thu Sep 24 03:34:49 pm 2015\nbase hex  timestamps absolute\n"
                                       "internal events logged\nBegin Triggerblock\n"
                                       " 0.100000 1 10 Rx d 1 01\n"
                                       " 0.100000 1 11 Tx d 1 02\n"
                                       " 0.100000 1 12 Rx d 1 03\n"
                                       " 1.500000 1 13 Rx d 1 04\n"
                                       " 2.500000 CANFD 3 Rx 20 0 0 9 12 0 1 2 3 4 5 6 7 8 9 a b 0 0 1000 0 0 0 0 0\n"
                                       " 3.200000 1 14 Rx d 0\n"
                                       " 3.200000 1 ErrorFrame\n"
                                       "End TriggerBlock\n");
        import(path);
        KySession* session = lastSession();
        QVERIFY(session);
        QCOMPARE(session->getStartDateTime(), QDateTime(QDate(2015, 9, 24), QTime(15, 34, 49)));
        // The end is the time of the last event on any channel, here 3.2 s on channel 1, in
        // microseconds.
        QCOMPARE(session->getEndTimeInUs(), qint64(3200000));
        const auto files = session->getLogDataFileList();
        QCOMPARE(files.size(), 2);
        QVERIFY(qobject_cast<KyCANSource*>(files.at(0)->getSource().data()));
        QVERIFY(qobject_cast<KyCANFDSource*>(files.at(1)->getSource().data()));
        // Channels count from 1 in the file and devices from 0, so channel 3 becomes device 2. The
        // unused channel 2 gets no source, which is why there are two in the project.
        QCOMPARE(files.at(1)->getSource()->property("device").toInt(), 2);
        QCOMPARE(m_project->getDataSourceList().size(), 2);
        QString header;
        const QList<Record> records = readLog(files.at(0).data(), &header);
        QCOMPARE(header, QStringLiteral("Pelkora CAN log, imported from Vector ASCII log - ") + path);
        readLog(files.at(1).data(), &header);
        QCOMPARE(header, QStringLiteral("Pelkora CAN FD log, imported from Vector ASCII log - ") + path);
        // Three frames at 0.1 s and two at 3.2 s: every one is written with its own time.
        QStringList order;
        for (const Record& r : records) {
            // Flag 0x10000 tells a statistics record from a frame. Statistics appear as "s" and
            // their second, frames as identifier and time, so the joined text shows how the two
            // interleave.
            order << ((r.flags & 0x10000) ? QStringLiteral("s%1").arg(r.time / 1000000)
                                          : QStringLiteral("%1@%2").arg(r.id, 0, 16).arg(r.time));
        }
        // Each whole second passed adds a set of five records, placed before the first frame after
        // that second: s1 comes before the frame at 1.5 s. Seconds 2 and 3 both lie between the
        // frames at 1.5 s and 3.2 s, so two sets follow each other. The error frame reads as
        // identifier 0.
        QCOMPARE(order.join(QLatin1Char(',')),
                 QStringLiteral("10@100000,11@100000,12@100000,s1,s1,s1,s1,s1,13@1500000,s2,s2,s2,s2,s2,"
                                "s3,s3,s3,s3,s3,14@3200000,0@3200000"));
        QVERIFY2(m_log.filter(QStringLiteral("ERROR")).isEmpty(), qPrintable(m_log.join(QLatin1Char('\n'))));
        // rx, tx, errors, messages per second, overruns at 1 s and 3 s
        auto value = [](const Record& r) {
            // Assembles eight little-endian bytes, starting from the highest: 02 00 00 00 00 00 00
            // 00 gives 2. The record must have at least eight data bytes.
            qint64 v = 0;
            for (int i = 7; i >= 0; --i)
                v = (v << 8) | uchar(r.data.at(i));
            return v;
        };
        // Records 0 to 2 are the frames at 0.1 s, so the set for 1 s occupies 3 to 7. Two of those
        // frames were received and one was sent, which gives rx 2, tx 1 and 3 messages per second.
        QCOMPARE(value(records.at(3)), qint64(2));
        QCOMPARE(value(records.at(4)), qint64(1));
        QCOMPARE(value(records.at(6)), qint64(3));
        // The set for 3 s starts at index 14, after the frame at index 8 and the set for 2 s at 9
        // to 13. The received count is cumulative: identifiers 10, 12 and 13 make 3.
        QCOMPARE(value(records.at(14)), qint64(3));
        // The rate covers the last second only. Channel 1 is silent between 2 s and 3 s, and the
        // CAN FD frame at 2.5 s belongs to another channel's statistics.
        QCOMPARE(value(records.at(17)), qint64(0));
    }

    // A new session starts at the "date" line: local and UTC start and the
    // sub-second part; without the line the session has no date.
    void sessionStartFromDateLine_data()
    {
        QTest::addColumn<QByteArray>("dateLine");
        QTest::addColumn<QDateTime>("start");
        // The fraction follows the seconds and precedes "pm", so the parser has to accept it in
        // the middle of the time: 03:34:49.250 pm is 15:34:49.250.
        QTest::newRow("milliseconds") << QByteArray("date Thu Sep 24 03:34:49.250 pm 2015\n")
                                      << QDateTime(QDate(2015, 9, 24), QTime(15, 34, 49, 250));
        QTest::newRow("seconds") << QByteArray("date Thu Sep 24 03:34:49 pm 2015\n")
                                 << QDateTime(QDate(2015, 9, 24), QTime(15, 34, 49));
        QTest::newRow("none") << QByteArray() << QDateTime();
    }
    void sessionStartFromDateLine()
    {
        QFETCH(QByteArray, dateLine);
        QFETCH(QDateTime, start);
        import(writeFile(QStringLiteral("d.asc"), dateLine + "Begin Triggerblock\n 1 1 10 Rx d 0\nEnd TriggerBlock\n"));
        KySession* session = lastSession();
        QVERIFY(session);
        QCOMPARE(session->getStartDateTime(), start);
        QCOMPARE(session->getUTCStartDateTime(), start.isValid() ? start.toUTC() : QDateTime());
        // Only the part below one second is held here, in microseconds: 250 ms gives 250000, and a
        // start on a whole second gives 0, as does a session without a date.
        QCOMPARE(session->getStartDateTimeUSecs(), start.isValid() ? uint(start.time().msec()) * 1000 : 0u);
    }

    // A long silence gives the sets of its first and last second only.
    void longSilenceKeepsTheLogSmall()
    {
        // The gap runs from 1.5 s to 100000.5 s. A set for each second in it would be 99999 sets
        // of five records.
        const QString path = writeFile(QStringLiteral("gap.asc"),
                                       "date Thu Sep 24 03:34:49 pm 2015\nbase hex  timestamps absolute\n"
                                       "Begin Triggerblock\n"
                                       " 0.500000 1 10 Rx d 1 01\n"
                                       " 1.500000 1 11 Rx d 1 02\n"
                                       " 100000.500000 1 12 Rx d 1 03\n"
                                       "End TriggerBlock\n");
        import(path);
        KySession* session = lastSession();
        QVERIFY(session);
        const auto files = session->getLogDataFileList();
        QCOMPARE(files.size(), 1);
        QStringList order;
        for (const Record& r : readLog(files.at(0).data()))
            order << ((r.flags & 0x10000) ? QStringLiteral("s%1").arg(r.time / 1000000) : QString::number(r.id, 16));
        // Folds the five records of a set into one entry. The size check that follows makes up for
        // this: three frames plus three sets of five are 18 records.
        order.removeDuplicates();
        QCOMPARE(order.join(QLatin1Char(',')), QStringLiteral("10,s1,11,s2,s100000,12"));
        QCOMPARE(readLog(files.at(0).data()).size(), 3 + 3 * 5);
    }

    // A session given without source: every channel gets a new source; its
    // log files follow the session's, in channel order.
    void channelsToNewSources()
    {
        import(writeFile(QStringLiteral("one.asc"), "Begin Triggerblock\n 1 1 10 Rx d 0\n"));
        KySession* session = lastSession();
        QVERIFY(session);
        QCOMPARE(session->getLogDataFileList().size(), 1);
        // The file has no date line, so the new session has no start time either.
        QVERIFY(!session->getStartDateTime().isValid());
        KySource* first = session->getLogDataFileList().at(0)->getSource().data();
        import(writeFile(QStringLiteral("two.asc"), "Begin Triggerblock\n 1 1 10 Rx d 0\n 1 3 11 Rx d 0\n"), session);
        const auto files = session->getLogDataFileList();
        // One file from the first import and two from the second, with the earlier one still at
        // index 0.
        QCOMPARE(files.size(), 3);
        QCOMPARE(files.at(1)->getSource()->property("device").toInt(), 0);
        QCOMPARE(files.at(2)->getSource()->property("device").toInt(), 2);
        // Channel 1 maps to device 0 again, but an existing source for that device is not reused
        // unless it is passed in.
        QVERIFY(files.at(1)->getSource().data() != first);
        QCOMPARE(m_project->getDataSourceList().size(), 3);
        QCOMPARE(m_project->getAllSessionList().size(), 1);

        // With the first source preferred in a new session, channel 1 goes to it.
        import(writeFile(QStringLiteral("three.asc"), "Begin Triggerblock\n 1 1 10 Rx d 0\n"), nullptr, first);
        QCOMPARE(m_project->getAllSessionList().size(), 2);
        // A source passed in is used as it is, so the number of sources in the project stays at 3.
        QCOMPARE(lastSession()->getLogDataFileList().at(0)->getSource().data(), first);
        QCOMPARE(m_project->getDataSourceList().size(), 3);
    }

    // A frame earlier than the one before on its channel is dropped and
    // reported; the import goes on.
    void earlierFrameDropped()
    {
        import(writeFile(QStringLiteral("back.asc"), "base hex\nBegin Triggerblock\n 2 1 10 Rx d 0\n 1 1 11 Rx d 0\n"
                                                     " 1 2 12 Rx d 0\n 3 1 13 Rx d 0\n"));
        KySession* session = lastSession();
        QVERIFY(session);
        QStringList ids;
        for (const KyReference<KyLogDataFile>& f : session->getLogDataFileList()) {
            for (const Record& r : frames(readLog(f.data())))
                ids << QString::number(r.id, 16);
        }
        // Files come in channel order, so both frames of channel 1 precede the one of channel 2.
        // Identifier 12 at 1 s is kept although channel 1 had already reached 2 s, since times are
        // compared within a channel.
        QCOMPARE(ids.join(QLatin1Char(',')), QStringLiteral("10,13,12"));
        // Comparing the whole list also proves that the dropped frame is reported once and that
        // nothing else went wrong.
        QCOMPARE(m_log.filter(QStringLiteral("ERROR")),
                 QStringList{QStringLiteral("(P) ERROR: frame at 1000000 µs is earlier than the one before it at "
                                            "2000000 µs on channel 1, dropped")});
    }

    // No frame: nothing reaches the project, the new session's directory
    // goes again and the project log says why.
    void emptyImportAddsNothing_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("reason");
        QTest::newRow("empty body") << QByteArray("date Wed Jun 17 09:57:32 2015\nbase hex\nBegin Triggerblock\n")
                                    << QString();
        QTest::newRow("header without end")
            << QByteArray("date Wed Jun 17 09:57:32 2015\nbase hex\n 1 1 10 Rx d 0\n")
            << QStringLiteral("No \"Begin Triggerblock\" or \"internal events logged\" line ends the header");
        // The frame after the date line is well formed, yet nothing is imported: an unreadable
        // date ends the import instead of being skipped.
        QTest::newRow("bad date") << QByteArray("date Xyz\nBegin Triggerblock\n 1 1 10 Rx d 0\n")
                                  << QStringLiteral("Failed to parse date 'Xyz' at line 1");
    }
    void emptyImportAddsNothing()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, reason);
        const QString path = writeFile(QStringLiteral("e.asc"), text);
        const QDir records(m_project->getRecordDirectory());
        // Taken before the import, so that a session directory left behind shows up as an extra
        // entry in the comparison below.
        const QStringList before = records.entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        import(path);
        QCOMPARE(m_project->getAllSessionList().size(), 0);
        QCOMPARE(m_project->getDataSourceList().size(), 0);
        QCOMPARE(records.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        const QString log = m_log.join(QLatin1Char('\n'));
        QVERIFY2(log.contains(QStringLiteral("Nothing imported from ") + path), qPrintable(log));
        QVERIFY2(log.contains(reason), qPrintable(log));
    }

    // A log file that cannot be created is reported; the other channels
    // still import and the dialog closes only at the end.
    void unwritableLogFile()
    {
        import(writeFile(QStringLiteral("one.asc"), "Begin Triggerblock\n 1 1 10 Rx d 0\n"));
        KySession* session = lastSession();
        QVERIFY(session);
        // Channel 1 gets the next object id for its new source and the one
        // after for its log file; a directory takes that file's path.
        const quint64 id = m_project->peekNextObjectID();
        const QString dir = QFileInfo(session->getLogDataFileList().at(0)->getPathAndFileName()).absolutePath();
        // With a next id of 7 the path ends in log_data_ID8_S7.clg. As a directory has that name,
        // the file cannot be opened for writing. Nothing may take an object id between the peek
        // above and the import, or the directory blocks the wrong path.
        QVERIFY(QDir().mkpath(dir + QStringLiteral("/log_data_ID%1_S%2.clg").arg(id + 1).arg(id)));
        // Both channels have a frame at each of 20000 time steps, 1 ms apart, so channel 2 still
        // has plenty to convert once channel 1's file has failed to open.
        QByteArray text = "Begin Triggerblock\n";
        for (int i = 0; i < 20000; ++i)
            text += QByteArray::number(1 + i / 1000.0, 'f', 6) + " 1 10 Rx d 0\n"
                + QByteArray::number(1 + i / 1000.0, 'f', 6) + " 2 11 Rx d 0\n";
        const QString path = writeFile(QStringLiteral("two.asc"), text);
        // -1 stands for "not closed yet"; the filter and the waiting loop both depend on it.
        int valueAtClose = -1;
        KyTestDialogRunner runner;
        runner.answers << [&valueAtClose](QDialog* d) {
            auto* p = static_cast<QProgressDialog*>(d);
            struct CloseFilter : QObject {
                QProgressDialog* dialog;
                int* value;
                // Stores the progress at the first close event only, since the value is no longer
                // negative afterwards. Returning false passes the event on, so the dialog still
                // closes normally.
                bool eventFilter(QObject*, QEvent* e) override
                {
                    if (e->type() == QEvent::Close && *value < 0)
                        *value = dialog->value();
                    return false;
                }
            } filter;
            filter.dialog = p;
            filter.value = &valueAtClose;
            p->installEventFilter(&filter);
            QElapsedTimer t;
            t.start();
            // The dialog's updates and its closing need the event loop, which has to be run by
            // hand inside the answer. If the dialog never closes, the loop gives up after 20 s and
            // the value stays at -1, which fails the comparison with 100.
            while (valueAtClose < 0 && t.elapsed() < 20000)
                QCoreApplication::processEvents();
            p->removeEventFilter(&filter);
            return int(QDialog::Accepted);
        };
        ascImporter()->importSession(m_project.data(), path, session, nullptr);
        // The error message may arrive after importSession() has returned, so the check is
        // repeated with events running instead of being made once.
        QTRY_VERIFY(m_log.join(QLatin1Char('\n')).contains(QStringLiteral("ERROR: failed to open ")));
        // A dialog closed by the failing channel would show less than 100 here.
        QCOMPARE(valueAtClose, 100);
        const auto files = session->getLogDataFileList();
        // The session keeps its file from the first import and gains only channel 2's. The blocked
        // channel leaves neither a log file in the session nor its new source in the project.
        QCOMPARE(files.size(), 2);
        QCOMPARE(frames(readLog(files.at(1).data())).size(), 20000);
        QCOMPARE(m_project->getDataSourceList().size(), 2);
    }

    // Cancel halfway keeps what was converted, with source and session.
    void abortHalfway()
    {
        QByteArray text = "base hex\nBegin Triggerblock\n";
        // One frame per millisecond gives 300 s of log, enough for the import to be still running
        // when the dialog reaches half.
        const int lines = 300000;
        text.reserve(lines * 40);
        for (int i = 0; i < lines; ++i)
            text += QByteArray::number(i / 1000.0, 'f', 6) + " 1 123 Rx d 8 01 02 03 04 05 06 07 08\n";
        const QString path = writeFile(QStringLiteral("big.asc"), text);
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* d) {
            auto* p = static_cast<QProgressDialog*>(d);
            QElapsedTimer t;
            t.start();
            // Waits for the progress the worker reports, not for a fixed time, so the cancel falls
            // near the middle on slow and fast machines alike. The 20 s limit keeps a stalled
            // import from hanging the test.
            while (p->value() < 50 && t.elapsed() < 20000)
                QCoreApplication::processEvents();
            emit p->canceled(); // as the "Abort Import" button does
            return int(QDialog::Rejected);
        };
        ascImporter()->importSession(m_project.data(), path, nullptr, nullptr);
        KySession* session = lastSession();
        QVERIFY(session);
        const int n = frames(readLog(session->getLogDataFileList().at(0).data())).size();
        // The limits, above 100000 and below 285000 frames, are wide because the worker goes on
        // converting between the value seen here and the moment the cancel takes effect. Both ends
        // matter: the lower one shows that converted frames are kept, the upper one that the
        // import really stopped early.
        QVERIFY2(n > lines / 3 && n < lines * 95 / 100, qPrintable(QString::number(n)));
    }
};

// The import shows a QProgressDialog, so the main function generated here has to create a widget
// application, which QTEST_MAIN does when Qt Widgets is in use.
QTEST_MAIN(TestKyCANAscImport)
#include "tst_kycanascimport.moc"
