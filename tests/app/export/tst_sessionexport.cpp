// Session exports to Vector ASC and BLF: the CAN and CAN FD logs of a
// session merged by time into one file, one channel per log, read back by
// python-can 4.1 (Debian's python3-can, run by /usr/bin/python3) and kyblf.
#include <QtTest/QtTest>

#include "kyblf.h"
#include "kycanblfimporter.h"
#include "kycanexporttoblf.h"
#include "kycanfdsource.h"
#include "kycansource.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysessionexporttoasc.h"
#include "kysessionexporttoblf.h"
#include "kytestdialogprovider.h"
#include "kytestpaths.h"
#include "kytestproject.h"
#include "kytestprojectsession.h"

#include "../lib/kycan/kycanfdtestlog.h"
#include "../lib/kycan/kycantestbus.h"

#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>

namespace {

enum : quint32 {
    Remote = 0x1,
    Std = 0x2,
    Ext = 0x4,
    Err = 0x20,
    Tx = 0x40,
    Internal = 0x10000,
    Fd = 0x80000,
    Brs = 0x100000,
};

QByteArray ramp(int n, int from = 0)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(from + i);
    return b;
}

QList<QJsonObject> readWithPythonCan(const QString& kind, const QString& path)
{
    QList<QJsonObject> out;
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {kyTestSourceDir() + QStringLiteral("/lib/kycan/read_can_export.py"), kind, path});
    if (!python.waitForStarted(10000) || !python.waitForFinished(60000) || python.exitCode() != 0) {
        QTest::qFail(qPrintable(QStringLiteral("python-can reader failed: ") +
                                QString::fromLocal8Bit(python.readAllStandardError())),
                     __FILE__, __LINE__);
        return out;
    }
    for (const QByteArray& line : python.readAllStandardOutput().split('\n')) {
        if (!line.trimmed().isEmpty())
            out << QJsonDocument::fromJson(line).object();
    }
    return out;
}

} // namespace

class TestSessionExport : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        m_can = new KyCANSource(nullptr, -1, m_project.data());
        m_project->addDataSource(m_can.data());
        m_fd = new KyCANFDSource(nullptr, -1, m_project.data());
        m_project->addDataSource(m_fd.data());
        m_session = kyMakeTestSession(m_project.data(), QStringLiteral("run"), {m_can.data(), m_fd.data()});
        connect(m_session.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        KyReference<KyLogDataFile> canLog = m_session->getLogFile(0);
        KyReference<KyLogDataFile> fdLog = m_session->getLogFile(1);
        canLog->setSuffix(QStringLiteral("clg"));
        fdLog->setSuffix(QStringLiteral("cfd"));
        KyTestCANBus::writeLog(canLog->getPathAndFileName(),
                               {{0x100, Std, ramp(3), 1000},
                                {0x18DAF110, Ext | Tx, ramp(8), 2000},
                                {0xC1000100, Internal, QByteArray("M1\0\0\0\0\0\0", 8), 2500},
                                {0x0, Std | Err, QByteArray(), 3000},
                                {0x101, Std | Remote | Tx, QByteArray(2, '\0'), 3000},
                                {0xC0000001, Internal, QByteArray::fromHex("2a00000000000000"), 5000}});
        QVERIFY(KyTestFDLog::write(fdLog->getPathAndFileName(),
                                   {{0x200, Std | Fd | Brs, ramp(12), 1500},
                                    {0x201, Std | Fd | Tx, ramp(8), 3000},
                                    {0xC1000100, Internal, QByteArray("M2\0\0\0\0\0\0", 8), 3500},
                                    {0x202, Std, ramp(2), 4000},
                                    {0x203, Ext | Fd, ramp(64), 4500}}));
        m_dialogs = new KyTestDialogProvider;
    }

    void cleanup()
    {
        delete m_dialogs;
        m_session.reset();
        m_can.reset();
        m_fd.reset();
        m_project.reset();
        delete m_dir;
        m_log.clear();
    }

    // Both logs merged by time (a tie goes to the first log), channels 1
    // and 2, as python-can reads them; markers and statistics give nothing.
    void mergedReadBackByPythonCan_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("ASC") << "asc";
        QTest::newRow("BLF") << "blf";
    }
    void mergedReadBackByPythonCan()
    {
        QFETCH(QString, kind);
        const QString target = m_dir->filePath(QStringLiteral("session.") + kind);
        KyReference<KySessionExport> action(kind == QLatin1String("asc")
                                                ? static_cast<KySessionExport*>(new KySessionExportToASC)
                                                : static_cast<KySessionExport*>(new KySessionExportToBLF));
        action->run(nullptr, m_project.data(), m_session.data(), target);
        const QList<QJsonObject> got = readWithPythonCan(kind, target);
        // time, channel (from 0), id; python-can 4.1 reads no BLF error
        // frame objects (type 2).
        QList<QList<qint64>> want{{1000, 0, 0x100},   {1500, 1, 0x200}, {2000, 0, 0x18DAF110}, {3000, 0, 0},
                                  {3000, 0, 0x101},   {3000, 1, 0x201}, {4000, 1, 0x202},      {4500, 1, 0x203}};
        if (kind == QLatin1String("blf"))
            want.removeAt(3);
        QCOMPARE(got.size(), want.size());
        for (int i = 0; i < want.size(); ++i) {
            QCOMPARE(got[i]["t"].toVariant().toLongLong(), want[i][0]);
            QCOMPARE(got[i]["channel"].toInt(), int(want[i][1]));
            if (!got[i]["error"].toBool())
                QCOMPARE(got[i]["id"].toVariant().toLongLong(), want[i][2]);
        }
        const QJsonObject remote = got[kind == QLatin1String("asc") ? 4 : 3];
        QVERIFY(remote["remote"].toBool());
        QVERIFY(!remote["rx"].toBool());
        QCOMPARE(remote["dlc"].toInt(), 2);
        const QJsonObject fdTx = got[kind == QLatin1String("asc") ? 5 : 4];
        QVERIFY(!fdTx["rx"].toBool());
        QCOMPARE(fdTx["data"].toString(), QString::fromLatin1(ramp(8).toHex()));
        if (kind == QLatin1String("blf")) {
            QVERIFY(fdTx["fd"].toBool()); // an 8-byte CAN FD frame stays FD
            QVERIFY(!got[5]["fd"].toBool()); // the classic frame of the CAN FD log
        }
        const QJsonObject fd64 = got.last();
        QCOMPARE(fd64["dlc"].toInt(), 64);
        QVERIFY(fd64["ext"].toBool());
        QVERIFY2(m_log.filter(QStringLiteral("Failed")).isEmpty(), qPrintable(m_log.join('\n')));
        if (kind == QLatin1String("asc")) {
            QFile f(target);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QByteArray text = f.readAll();
            // Header, one line per frame and the trailer: markers and
            // statistics give no line at all.
            QCOMPARE(text.count('\n'), 5 + 8 + 1);
            QVERIFY(!text.contains("Marker"));
            QVERIFY(text.endsWith("End Triggerblock\n"));
            QVERIFY(text.contains("\nBegin TriggerBlock "));
        }
    }

    // Logs that begin before the session's time zero (imported captures)
    // are merged whole, by time, the early frames first. An ASC file's start
    // moves back to the earliest frame's whole second, a BLF file's to its
    // whole millisecond.
    void framesBeforeTimeZero_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("ASC") << "asc";
        QTest::newRow("BLF") << "blf";
    }
    void framesBeforeTimeZero()
    {
        QFETCH(QString, kind);
        KyTestCANBus::writeLog(m_session->getLogFile(0)->getPathAndFileName(),
                               {{0x101, Std, ramp(1), -2500}, {0x100, Std, ramp(3), 1000}, {0x102, Ext, ramp(2), 2000}});
        QVERIFY(KyTestFDLog::write(m_session->getLogFile(1)->getPathAndFileName(),
                                   {{0x200, Std | Fd, ramp(12), -1000}, {0x201, Std, ramp(8), 1500}}));
        const QString target = m_dir->filePath(QStringLiteral("early.") + kind);
        KyReference<KySessionExport> action(kind == QLatin1String("asc")
                                                ? static_cast<KySessionExport*>(new KySessionExportToASC)
                                                : static_cast<KySessionExport*>(new KySessionExportToBLF));
        action->run(nullptr, m_project.data(), m_session.data(), target);
        const qint64 start = kind == QLatin1String("blf") ? -3000 : -1000000;
        const QList<QList<qint64>> want{
            {-2500, 0, 0x101}, {-1000, 1, 0x200}, {1000, 0, 0x100}, {1500, 1, 0x201}, {2000, 0, 0x102}};
        const QList<QJsonObject> got = readWithPythonCan(kind, target);
        QCOMPARE(got.size(), want.size());
        for (int i = 0; i < want.size(); ++i) {
            QCOMPARE(got[i]["t"].toVariant().toLongLong(), want[i][0] - start);
            QCOMPARE(got[i]["channel"].toInt(), int(want[i][1]));
            QCOMPARE(got[i]["id"].toVariant().toLongLong(), want[i][2]);
        }
        QVERIFY2(m_log.filter(QStringLiteral("Failed")).isEmpty(), qPrintable(m_log.join('\n')));
    }

    // The BLF header and driver statistics: day of week 0 = Sunday, the
    // running counts of the channel's CAN records.
    void blfHeaderAndStatistics()
    {
        m_session->setStartDateTime(QDateTime(QDate(2024, 3, 3), QTime(10, 0, 0))); // a Sunday
        const QString target = m_dir->filePath(QStringLiteral("stats.blf"));
        KyReference<KySessionExport> action(new KySessionExportToBLF);
        action->run(nullptr, m_project.data(), m_session.data(), target);
        Vector::BLF::File blf;
        blf.open(target.toUtf8().constData(), std::ios_base::in);
        QVERIFY(blf.is_open());
        QCOMPARE(int(blf.fileStatistics.measurementStartTime.wDayOfWeek), 0);
        QCOMPARE(int(blf.fileStatistics.measurementStartTime.wDay), 3);
        QCOMPARE(int(blf.fileStatistics.lastObjectTime.wSecond), 1);
        int statistics = 0, errors = 0;
        while (Vector::BLF::ObjectHeaderBase* o = blf.read()) {
            std::unique_ptr<Vector::BLF::ObjectHeaderBase> object(o);
            if (auto* s = dynamic_cast<Vector::BLF::CanDriverStatistic*>(o)) {
                ++statistics;
                QCOMPARE(int(s->channel), 1);
                QCOMPARE(int(s->busLoad), 42);
                QCOMPARE(s->standardDataFrames, 2u); // 0x100 and the remote 0x101
                QCOMPARE(s->extendedDataFrames, 1u);
                QCOMPARE(s->errorFrames, 1u);
            } else if (auto* e = dynamic_cast<Vector::BLF::CanErrorFrame*>(o)) {
                ++errors;
                QCOMPARE(int(e->channel), 1);
            } else if (auto* m = dynamic_cast<Vector::BLF::CanMessage*>(o)) {
                QVERIFY(m->id != 0xC1000100); // no marker on the bus
            }
        }
        QVERIFY(blf.good());
        QCOMPARE(statistics, 1);
        QCOMPARE(errors, 1);
    }

    // The BLF header's start is the session's start to the millisecond as
    // python-can reads it, in the session export and in the export of one
    // log; a session without a date writes zero times (no date for
    // readers), not the hours of an invalid time.
    void blfHeaderStart_data()
    {
        QTest::addColumn<bool>("wholeSession");
        // 0: set with milliseconds, 1: loaded (to the second), 2: none,
        // 3: a new session (started when it was made, to the microsecond)
        QTest::addColumn<int>("start");
        for (bool whole : {true, false}) {
            const char* kind = whole ? "session" : "one log";
            QTest::addRow("%s, set", kind) << whole << 0;
            QTest::addRow("%s, loaded", kind) << whole << 1;
            QTest::addRow("%s, no date", kind) << whole << 2;
            QTest::addRow("%s, new", kind) << whole << 3;
        }
    }
    void blfHeaderStart()
    {
        QFETCH(bool, wholeSession);
        QFETCH(int, start);
        KyReference<KySession> session = m_session;
        if (start == 0)
            session->setStartDateTime(QDateTime(QDate(2024, 3, 3), QTime(10, 0, 0, 730)));
        else if (start == 2)
            session->setStartDateTime(QDateTime());
        if (start == 3) {
            session = new KySession(m_project->getRecordTimer());
            session->setObjectID(m_project->nextObjectID());
            QVERIFY(session->createSessionSubDirectory(m_project.data()));
            KyReference<KyLogDataFile> log(
                new KyLogDataFile(m_project.data(), session.data(), m_can.data(), m_can->getObjectID()));
            log->setObjectID(m_project->nextObjectID());
            log->setProjectDirectory(m_project->getRecordDirectory());
            log->setSuffix(QStringLiteral("clg"));
            KyTestCANBus::writeLog(log->getPathAndFileName(), {{0x100, Std, ramp(3), 1000}});
            session->addLogFile(log.data());
        }
        const QString target = m_dir->filePath(QStringLiteral("start.blf"));
        if (wholeSession) {
            KyReference<KySessionExport> action(new KySessionExportToBLF);
            action->run(nullptr, m_project.data(), session.data(), target);
        } else {
            KyReference<KyCANExportToBLF> exporter(new KyCANExportToBLF(m_can.data()));
            exporter->exportLogFile(session->getLogFile(0).data(), target);
        }
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sys, can; print(round(can.BLFReader(sys.argv[1]).start_timestamp * 1000))"),
                      target});
        QVERIFY(python.waitForFinished(60000));
        QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
        const qint64 ms = python.readAllStandardOutput().trimmed().toLongLong();
        Vector::BLF::File blf;
        blf.open(target.toUtf8().constData(), std::ios_base::in);
        QVERIFY(blf.is_open());
        const Vector::BLF::SYSTEMTIME& header = blf.fileStatistics.measurementStartTime;
        if (start == 2) {
            QCOMPARE(ms, qint64(0));
            QCOMPARE(int(header.wYear), 0);
            QCOMPARE(int(header.wHour), 0);
            QCOMPARE(int(blf.fileStatistics.lastObjectTime.wHour), 0);
        } else {
            QVERIFY(session->getStartDateTime().isValid());
            QCOMPARE(ms, session->getStartDateTime().toMSecsSinceEpoch());
            if (start == 0)
                QCOMPARE(int(header.wMilliseconds), 730);
        }
    }

    // An imported file's channel numbers stay through the exports: a
    // channel with CAN and CAN FD frames is one channel, the channels
    // after it keep theirs.
    void importedChannelsKept_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("ASC") << "asc";
        QTest::newRow("BLF") << "blf";
    }
    void importedChannelsKept()
    {
        QFETCH(QString, kind);
        const QString source = m_dir->filePath(QStringLiteral("mixed.blf"));
        {
            Vector::BLF::File f;
            f.open(source.toUtf8().constData(), std::ios_base::out);
            QVERIFY(f.is_open());
            auto* a = new Vector::BLF::CanMessage;
            a->channel = 1, a->id = 0x101, a->dlc = 1;
            a->objectTimeStamp = 1000000;
            f.write(a);
            auto* b = new Vector::BLF::CanFdMessage64;
            b->channel = 1, b->id = 0x102, b->dlc = 9, b->flags = Vector::BLF::CanFdMessage64::EDL;
            b->data.assign(12, 0x55);
            b->objectTimeStamp = 2000000;
            f.write(b);
            auto* c = new Vector::BLF::CanMessage;
            c->channel = 2, c->id = 0x201, c->dlc = 1;
            c->objectTimeStamp = 3000000;
            f.write(c);
            f.close();
        }
        KySession* session = nullptr;
        {
            KyCANBLFImportConverterThread import(m_project.data(), source, nullptr, nullptr);
            import.start();
            QVERIFY(import.wait(60000));
            import.finish();
            session = import.session();
        }
        QVERIFY(session);
        QCOMPARE(m_project->getAllSessionList().last().data(), session);
        const QString target = m_dir->filePath(QStringLiteral("mixed.") + kind);
        KyReference<KySessionExport> action(kind == QLatin1String("asc")
                                                ? static_cast<KySessionExport*>(new KySessionExportToASC)
                                                : static_cast<KySessionExport*>(new KySessionExportToBLF));
        action->run(nullptr, m_project.data(), session, target);
        const QList<QJsonObject> got = readWithPythonCan(kind, target);
        QCOMPARE(got.size(), 3);
        // python-can counts channels from 0.
        const QList<QPair<int, int>> want{{0x101, 0}, {0x102, 0}, {0x201, 1}};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(got[i]["id"].toInt(), want[i].first);
            QCOMPARE(got[i]["channel"].toInt(), want[i].second);
        }
    }

    // Without a path the action asks for one; no answer exports nothing.
    void asksForTarget_data()
    {
        QTest::addColumn<bool>("blf");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("text");
        QTest::newRow("ASC") << false << "Export session to ASC" << "ASC files (*.asc)"
                             << "Export session to Vector ASC";
        QTest::newRow("BLF") << true << "Export session to BLF" << "BLF files (*.blf)"
                             << "Export session to Vector BLF";
    }
    void asksForTarget()
    {
        QFETCH(bool, blf);
        QFETCH(QString, caption);
        QFETCH(QString, filter);
        QFETCH(QString, text);
        KyReference<KySessionExport> action(blf ? static_cast<KySessionExport*>(new KySessionExportToBLF)
                                                : static_cast<KySessionExport*>(new KySessionExportToASC));
        QCOMPARE(action->getObjectText(), text);
        action->run(nullptr, m_project.data(), m_session.data(), QString());
        QCOMPARE(m_dialogs->requests.size(), 1);
        QCOMPARE(m_dialogs->requests[0].title, caption);
        QCOMPARE(m_dialogs->requests[0].filter, filter);
        const QString target = m_dir->filePath(QStringLiteral("chosen.out"));
        m_dialogs->fileAnswers << QStringList{target};
        action->run(nullptr, m_project.data(), m_session.data(), QString());
        QVERIFY(QFileInfo(target).size() > 0);
        QCOMPARE(m_dialogs->requests.last().kind, KyTestDialogProvider::Request::Progress);
        QCOMPARE(m_dialogs->requests.last().title, QStringLiteral("Exporting to %1...").arg(target));
    }

    // A name typed without an extension gets the format's; the file dialog
    // asked about the typed name only, so a file of the appended name is
    // replaced only when the user agrees.
    void appendsExtension_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<bool>("agree");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("replaced");
        QTest::newRow("new file") << "s7" << false << false << false << true;
        QTest::newRow("existing, declined") << "s7" << true << false << true << false;
        QTest::newRow("existing, agreed") << "s7" << true << true << true << true;
        QTest::newRow("typed with extension") << "s7.asc" << true << false << false << true;
    }
    void appendsExtension()
    {
        QFETCH(QString, typed);
        QFETCH(bool, existing);
        QFETCH(bool, agree);
        QFETCH(bool, asked);
        QFETCH(bool, replaced);
        const QString target = m_dir->filePath(QStringLiteral("s7.asc"));
        if (existing) {
            QFile old(target);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        }
        m_dialogs->fileAnswers << QStringList{m_dir->filePath(typed)};
        m_dialogs->yesNoAnswers << agree;
        KyReference<KySessionExport> action(new KySessionExportToASC);
        action->run(nullptr, m_project.data(), m_session.data(), QString());
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("s7"))));
        QCOMPARE(m_dialogs->yesNoAnswers.isEmpty(), asked);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll().startsWith("date "), replaced);
        for (const KyTestDialogProvider::Request& r : m_dialogs->requests)
            QVERIFY(r.kind != KyTestDialogProvider::Request::Message);
    }

    // A target the user chose and the export did not write is reported in
    // a message box; with a path given, the caller reports.
    void failureShownWhenChosenHere_data()
    {
        QTest::addColumn<bool>("blf");
        QTest::newRow("ASC") << false;
        QTest::newRow("BLF") << true;
    }
    void failureShownWhenChosenHere()
    {
        QFETCH(bool, blf);
        const QString missing = QStringLiteral("/nonexistent-dir/session") + (blf ? ".blf" : ".asc");
        KyReference<KySessionExport> action(blf ? static_cast<KySessionExport*>(new KySessionExportToBLF)
                                                : static_cast<KySessionExport*>(new KySessionExportToASC));
        action->run(nullptr, m_project.data(), m_session.data(), missing);
        QCOMPARE(m_dialogs->requests.last().kind, KyTestDialogProvider::Request::Progress);
        m_dialogs->fileAnswers << QStringList{missing};
        action->run(nullptr, m_project.data(), m_session.data(), QString());
        const KyTestDialogProvider::Request box = m_dialogs->requests.last();
        QCOMPARE(box.kind, KyTestDialogProvider::Request::Message);
        QCOMPARE(box.messageKind, int(KyDialogProvider::Warning));
        QCOMPARE(box.title, QStringLiteral("Export failed"));
        QVERIFY2(box.text.startsWith(action->getObjectText() + QStringLiteral(" did not write ") + missing),
                 qPrintable(box.text));
    }

    // Failures: a target that cannot be opened, a write error on Linux's
    // always-full device (logged, the device left alone).
    void failures_data()
    {
        QTest::addColumn<bool>("blf");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        const QString missing = QStringLiteral("/nonexistent-dir/session.out");
        QTest::newRow("ASC unwritable") << false << missing
                                        << QStringLiteral("Failed to open file for writing: %1 (").arg(missing);
        QTest::newRow("BLF unwritable") << true << missing
                                        << QStringLiteral("Failed to open file for writing: ") + missing;
        QTest::newRow("ASC full") << false << "/dev/full" << "Failed to write file: /dev/full (";
        QTest::newRow("BLF full") << true << "/dev/full" << "Failed to write file: /dev/full (";
    }
    void failures()
    {
        QFETCH(bool, blf);
        QFETCH(QString, target);
        QFETCH(QString, message);
        if (target == QLatin1String("/dev/full") && !QFileInfo::exists(target))
            QSKIP("no /dev/full here");
        KyReference<KySessionExport> action(blf ? static_cast<KySessionExport*>(new KySessionExportToBLF)
                                                : static_cast<KySessionExport*>(new KySessionExportToASC));
        action->run(nullptr, m_project.data(), m_session.data(), target);
        QCoreApplication::processEvents();
        QVERIFY2(!m_log.filter(message).isEmpty(), qPrintable(m_log.join('\n')));
        if (target == QLatin1String("/dev/full"))
            QVERIFY(QFileInfo::exists(target) && !QFileInfo(target).isFile());
        else
            QVERIFY(!QFileInfo::exists(target));
    }

private:
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyCANSource> m_can;
    KyReference<KyCANFDSource> m_fd;
    KyReference<KySession> m_session;
    KyTestDialogProvider* m_dialogs = nullptr;
    QStringList m_log;
};

QTEST_MAIN(TestSessionExport)
#include "tst_sessionexport.moc"
