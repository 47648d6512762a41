// The phone-session and video imports as the user reaches them: the session
// tree's "Import session" and "Import video to new session" with the
// directory or file chosen, the duplicate question and the "Abort Import"
// progress answered through the dialog seam. Phone sessions are written by
// phone_fixture.py. The video and sound sources are stood in for by test
// packet sources registered as "video-stream" and "sound-device" (the
// importer reaches both kinds through the source factory only).
#include <QtTest/QtTest>

#include "kyandroidsensorsource.h"
#include "kycansource.h"
#include "kyglobalsettings.h"
#include "kygpssource.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kysessionimporter.h"
#include "kysessionservices.h"
#include "kysessiontreewidget.h"
#include "kysourcedescriptor.h"
#include "kytestdialogprovider.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"
#include "phonefixture.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDirIterator>
#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtXml/QDomElement>

#include <memory>

namespace {

// A source kind that makes test packet sources, registered while it lives.
class StandInDescriptor : public KySourceDescriptor
{
public:
    StandInDescriptor(const QString& type, const QString& className)
        : KySourceDescriptor(type, type), m_className(className)
    {
    }
    QIcon getIcon() override { return {}; }
    KyDataSource* create(KyProject* project, QWidget*) override { return newInstance(project); }
    KyDataSource* newInstance(KyProject* project) override
    {
        auto* s = new KyTestPacketSource(project, 0);
        s->setObjectName(m_className);
        ++made;
        return s;
    }
    KyDataSource* load(KyProject* project, QDomElement& element) override
    {
        lastElement = QStringList{element.tagName(), element.attribute("type"), element.attribute("device_no")};
        return newInstance(project);
    }
    int made = 0;
    QStringList lastElement;

private:
    QString m_className;
};

// Every entry below path, relative, sorted.
QStringList tree(const QString& path)
{
    QStringList out;
    QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(path).relativeFilePath(it.next());
    out.sort();
    return out;
}

QByteArray md5(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex()
                                       : QByteArray("none");
}

} // namespace

class TestPhoneImport : public QObject
{
    Q_OBJECT

    QString phoneDir(const QString& name, const QString& expr)
    {
        const QString dir = m_dir->filePath(name);
        if (phoneFixture({"write", dir, expr}) == QLatin1String("failed"))
            return {};
        return dir;
    }

    void importSession(const QString& directory)
    {
        m_dialogs->fileAnswers << QStringList{directory};
        m_tree->importSessionAction()->trigger();
    }

    KySession* lastSession() const
    {
        const auto sessions = m_project->getAllSessionList();
        return sessions.isEmpty() ? nullptr : sessions.last().data();
    }

    // The worker's lines arrive through the event loop.
    QStringList log() const
    {
        QCoreApplication::processEvents();
        QStringList out;
        for (QString line : m_log)
            if (!line.contains(QLatin1String(" extension ...")) && !line.startsWith(QLatin1String("Saving")))
                out << line.remove(QRegularExpression(QStringLiteral("^\\(P\\) ")));
        return out;
    }

    // Every log file of the session as "<source class or name>:<suffix>".
    static QStringList files(KySession* session)
    {
        QStringList out;
        if (!session)
            return out;
        for (const KyReference<KyLogDataFile>& f : session->getLogDataFileList()) {
            const KyReference<KyDataSource> s = f->getSource();
            const QString kind = s->objectName().isEmpty() ? QString::fromLatin1(s->metaObject()->className())
                                                           : s->objectName();
            out << kind + QLatin1Char(':') + f->getSuffix();
        }
        return out;
    }

    const KyTestDialogProvider::Request* progressRequest() const
    {
        for (const auto& r : m_dialogs->requests)
            if (r.kind == KyTestDialogProvider::Request::Progress)
                return &r;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        KySessionServices::setCurrent(KySessionServices());
        KySessionImporter::installServices();
        QVERIFY(KySessionServices::current().hasVideo());
        QVERIFY(KySessionServices::current().hasSessionImport());
    }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(m_dir->filePath(QStringLiteral("settings"))));
        m_dialogs.reset(new KyTestDialogProvider);
        m_project = KyReference<KyTestProject>(new KyTestProject(QStringLiteral("P"), m_dir->filePath("project")));
        connect(m_project.data(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        m_tree.reset(new KySessionTreeWidget);
        m_tree->setProject(m_project.data());
        m_video.reset(new StandInDescriptor("video-stream", "KyVideoSource stand-in"));
        m_sound.reset(new StandInDescriptor("sound-device", "KySoundSource stand-in"));
    }

    void cleanup()
    {
        // Lines of a test that stopped early go with it.
        QCoreApplication::processEvents();
        m_tree.reset();
        m_project.reset();
        m_video.reset();
        m_sound.reset();
        m_dialogs.reset();
        m_settings.reset();
        m_dir.reset();
        m_log.clear();
    }

    // Without metadata the directory name dates the session; the CAN log
    // of channel 2 makes a CAN source of device 2 and gives the length.
    void directoryWithoutMetadata()
    {
        const QString dir = phoneDir("trip_20200131_120005", "can(2, 2, [frame(0, 0, 1), frame(0, 2_500_000, 2)])");
        QVERIFY(!dir.isEmpty());
        importSession(dir);
        KySession* session = lastSession();
        QVERIFY(session);
        QCOMPARE(session->getStartDateTime(), QDateTime(QDate(2020, 1, 31), QTime(12, 0, 5)));
        QCOMPARE(session->getEndTimeInUs(), qint64(2500000));
        QCOMPARE(session->getRecordedEndTimeInUs(), qint64(2500000));
        QCOMPARE(files(session), QStringList{"KyCANSource:clg"});
        QCOMPARE(session->getLogDataFileList().first()->getSource()->property("device").toInt(), 2);
        QCOMPARE(log(), (QStringList{"WARNING: missing session meta-data for " + dir,
                                     "INFO: session length set to last found data event"}));
        const auto* progress = progressRequest();
        QVERIFY(progress);
        QCOMPARE(progress->title, QStringLiteral("Importing session data from %1...").arg(dir));
        QCOMPARE(progress->text, QStringLiteral("Abort Import"));
        QCOMPARE(m_project->getDataSourceList().size(), 1);
    }

    void nothingImported_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("name without a date") << "trip" << "can(0, 2, [frame(0, 0, 1)])"
                                             << QStringList{"WARNING: missing session meta-data for %1",
                                                            "ERROR: Could not parse session date/time from %1, "
                                                            "session not imported"};
        QTest::newRow("no usable file") << "x_20200101_000000" << "raw('notes.txt', b'x')"
                                        << QStringList{"WARNING: missing session meta-data for %1",
                                                       "ERROR: no source data to import"};
        // Refused logs and logs without a record leave nothing behind.
        QTest::newRow("camera log cut inside its header")
            << "x_20200101_000000" << "gz('cam.log.gz', struct.pack('<iq', 1, 0)[:7])"
            << QStringList{"WARNING: missing session meta-data for %1",
                           "ERROR: cam.log.gz ends inside its header, nothing imported",
                           "ERROR: no source data to import"};
        QTest::newRow("camera log cut at 13 bytes")
            << "x_20200101_000000"
            << "raw('cam.log.gz', gzip.compress(struct.pack('<iqbqH', 1, 0, 1, 5, 7), mtime=0)[:13])"
            << QStringList{"WARNING: missing session meta-data for %1",
                           "ERROR: cam.log.gz is damaged or cut short, 0 records read: Compressed data ends before "
                           "the end of the stream",
                           "ERROR: no source data to import"};
        QTest::newRow("CAN log without a frame")
            << "x_20200101_000000" << "can(0, 2, []), can(1, 5, [frame(0, 0, 1)])"
            << QStringList{"WARNING: missing session meta-data for %1",
                           "ERROR: unsupported version 5 on can1.log.gz", "ERROR: no source data to import"};
    }
    void nothingImported()
    {
        QFETCH(QString, name);
        QFETCH(QString, expr);
        QFETCH(QStringList, messages);
        const QString dir = phoneDir(name, expr);
        const QStringList before = tree(m_dir->filePath("project"));
        importSession(dir);
        QVERIFY(!lastSession());
        QVERIFY(m_project->getDataSourceList().isEmpty());
        QCOMPARE(tree(m_dir->filePath("project")), before);
        for (QString& m : messages)
            m = m.arg(dir);
        QCOMPARE(log(), messages);
    }

    // A phone session with metadata: the video first (its length limits
    // the logs), sound copied as it is, sensors, locations, camera and CAN
    // into new sources; name, comment, length and bookmarks from the
    // metadata.
    void phoneSession()
    {
        const QString dir = phoneDir(
            "s", "metadata(name='Drive', comment='wet road', length=1_500_000, video_offset=0,"
                 " bookmarks=[(400_000, 'b1'), (2_000_000, 'late')]),"
                 " sound(), sensors(2, [(1, 'acc', 'v')], [(1, 1_000_000, 3, [1, 2, 3])]),"
                 " locations([loc(500_000_000, 60.0, 24.0)]), cam(1, [(1, 5, 7)]),"
                 " can(0, 2, [frame(0, 0, 0x10), frame(0, 900_000, 0x11), frame(0, 5_000_000, 0x12)])");
        QVERIFY(phoneFixture({"video", dir, "video.3gp", "30", "45"}) != QLatin1String("failed"));
        importSession(dir);
        KySession* session = lastSession();
        QVERIFY(session);
        QCOMPARE(session->getDisplayName(), QStringLiteral("Drive"));
        QCOMPARE(session->getCommentText(), QStringLiteral("wet road"));
        QCOMPARE(session->getEndTimeInUs(), qint64(1500000));
        QCOMPARE(session->getStartDateTime(), QDateTime(QDate(2020, 1, 31), QTime(12, 0, 5)));
        QCOMPARE(session->getBookmarkList().size(), 1);
        QCOMPARE(files(session), (QStringList{"KyVideoSource stand-in:avi", "KySoundSource stand-in:wav",
                                              "KyAndroidSensorSource:slg", "KyCANSource:clg", "KyGPSSource:gps",
                                              "KyCANSource:clg"}));
        const auto logs = session->getLogDataFileList();
        QCOMPARE(md5(logs.at(1)->getPathAndFileName()), md5(dir + "/sound.wav"));
        // 45 frames from 100 ms on: index 3 to 45 at 30 frames/s.
        QCOMPARE(phoneFixture({"probe", logs.at(0)->getPathAndFileName()}).section('\n', 0, 0),
                 QStringLiteral("h264 30 42"));
        // The video is 1.5 s long: the CAN frame at 5 s is not written.
        QCOMPARE(phoneCanRecords(logs.at(5)->getPathAndFileName(), false),
                 (QStringList{"10 f2  t0 d0", "11 f2  t900000 d900000"}));
        QCOMPARE(m_video->lastElement, (QStringList{"VideoSource", "video-stream", "-1"}));
        // The camera log's CAN source and channel 0's are two sources: the
        // CAN conversion looks among the sources the project had before.
        QCOMPARE(m_project->getDataSourceList().size(), 6);
        QCOMPARE(log(), (QStringList{"Creating new video source", "Creating new sound source"}));
        QVERIFY(QFile::exists(QFileInfo(logs.at(0)->getPathAndFileName()).absolutePath() + "/Pelkora.session"));
        // Not moved: the session tree's import copies.
        QVERIFY(QFile::exists(dir + "/sound.wav"));
    }

    // The duplicate question: Cancel stops; No goes on beside the earlier
    // session (the project names the second directory "_2"); Yes offers
    // the earlier one for deletion first.
    void duplicate_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<QString>("message");
        QTest::newRow("Cancel") << int(KyDialogProvider::Cancel) << 1 << "";
        QTest::newRow("No") << int(KyDialogProvider::No) << 2 << "";
        QTest::newRow("Yes") << int(KyDialogProvider::Yes) << 1 << "";
    }
    void duplicate()
    {
        QFETCH(int, answer);
        QFETCH(int, sessions);
        QFETCH(QString, message);
        const QString dir = phoneDir("trip_20200131_120005", "can(0, 2, [frame(0, 0, 1)])");
        importSession(dir);
        QVERIFY(lastSession());
        KyReference<KySession> first(lastSession());
        m_log.clear();
        m_dialogs->yesNoCancelAnswers << KyDialogProvider::Answer(answer);
        m_dialogs->yesNoAnswers << true << true; // the deletion's own two questions
        importSession(dir);
        QStringList asked;
        for (const auto& r : m_dialogs->requests)
            if (r.kind == KyTestDialogProvider::Request::YesNoCancel)
                asked << r.title + "|" + r.text;
        QCOMPARE(asked, QStringList{"Warning|Session '2020-01-31T12:00:05' seems to already have been imported.\n"
                                    "Do you want to delete previous session first?\n"
                                    "If you don't want to continue with import, press 'Cancel'"});
        QVERIFY2(m_project->getAllSessionList().size() == sessions, qPrintable(log().join('|')));
        const bool deleted = answer == KyDialogProvider::Yes;
        QCOMPARE(!m_project->getAllSessionList().contains(first), deleted);
        if (!message.isEmpty()) {
            QVERIFY(!log().isEmpty());
            QVERIFY2(log().last().startsWith(message), qPrintable(log().join('|')));
        }
    }

    // A session of the desktop's own format is copied file by file; an entry
    // whose name is not a plain file name of the session directory, whose
    // suffix is not letters and digits or whose type is not registered is
    // skipped, and nothing is written outside the project.
    void desktopFormat()
    {
        KyTestPacketSource::descriptor();
        const QString dir = phoneDir(
            "d",
            "raw('a.log', b'A' * 70000), raw('a.log.data', b'side'), raw('b.log', b'B'),"
            " raw('../outside.log', b'O'), metadata(name='desk', version='6.0', build=28, fmt=14, month=1,"
            " length=3_000_000, logfiles=["
            "{'file_name': 'a.log', 'suffix': 'tst', 'source_type': 'test-packet'},"
            "{'file_name': 'b.log', 'suffix': 'slg', 'source_type': 'android-sensor-device', 'sensor_type': '5'},"
            "{'file_name': '../outside.log', 'suffix': 'tst', 'source_type': 'test-packet'},"
            "{'file_name': '/etc/passwd', 'suffix': 'tst', 'source_type': 'test-packet'},"
            "{'file_name': 'a\\\\b', 'suffix': 'tst', 'source_type': 'test-packet'},"
            "{'file_name': '..', 'suffix': 'tst', 'source_type': 'test-packet'},"
            "{'file_name': 'b.log', 'suffix': '../../../x', 'source_type': 'test-packet'},"
            "{'file_name': 'b.log', 'suffix': 'tst', 'source_type': 'no-such-kind'},"
            "{'file_name': 'missing.log', 'suffix': 'tst', 'source_type': 'test-packet'}])");
        QVERIFY(!dir.isEmpty());
        const QStringList before = QDir(m_dir->path()).entryList(QDir::Files);
        importSession(dir);
        KySession* session = lastSession();
        QVERIFY(session);
        QCOMPARE(files(session), (QStringList{"KyTestPacketSource:tst", "KyAndroidSensorSource:slg"}));
        const auto logs = session->getLogDataFileList();
        QCOMPARE(md5(logs.at(0)->getPathAndFileName()), md5(dir + "/a.log"));
        QCOMPARE(md5(logs.at(0)->getPathAndFileName() + ".data"), md5(dir + "/a.log.data"));
        QCOMPARE(md5(logs.at(1)->getPathAndFileName()), md5(dir + "/b.log"));
        QCOMPARE(session->getDisplayName(), QStringLiteral("desk"));
        QCOMPARE(session->getEndTimeInUs(), qint64(3000000));
        const QStringList messages = log();
        QCOMPARE(messages.mid(0, 5),
                 (QStringList{"ERROR: invalid log file entry ../outside.log", "ERROR: invalid log file entry /etc/passwd",
                              "ERROR: invalid log file entry a\\b", "ERROR: invalid log file entry ..",
                              "ERROR: invalid log file entry b.log"}));
        QCOMPARE(messages.at(5), QStringLiteral("ERROR: invalid log file entry b.log"));
        QVERIFY2(messages.at(6).startsWith("ERROR: failed to open " + dir + "/missing.log"), qPrintable(messages.at(6)));
        QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), before);
        // Nothing named by a suffix or a path left the session directory.
        QDirIterator it(m_dir->filePath("project"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString f = it.next();
            QVERIFY2(!f.endsWith(QLatin1String("/x")) && !f.contains(QLatin1String("passwd")), qPrintable(f));
        }
        // Copied, never moved.
        QVERIFY(QFile::exists(dir + "/a.log"));
    }

    // A session needing more sources than an import makes is refused,
    // naming the count, before anything is made: from the session tree and
    // as the sync hands a downloaded session over (files to be moved).
    void sourceLimit_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<bool>("sync");
        QTest::addColumn<QString>("message");
        QTest::newRow("3000 sensors") << "sensors(2, [(i, 's', 'v') for i in range(3000)], [(1, 1000, 3, [1])])"
                                      << false
                                      << "ERROR: session not imported: sensors.log.gz describes more than 64 sensor "
                                         "types without a source, an import makes at most 64 sources";
        QTest::newRow("65 sensors, through the sync")
            << "sensors(2, [(i, 's', 'v') for i in range(65)], [(1, 1000, 3, [1])])" << true
            << "ERROR: session not imported: sensors.log.gz describes more than 64 sensor types without a source, an "
               "import makes at most 64 sources";
        QTest::newRow("desktop format, 65 new sources")
            << "raw('b.log', b'B'), metadata(fmt=14, version='6.0', month=1, length=1000, logfiles=["
               "{'file_name': 'b.log', 'suffix': 'slg', 'source_type': 'android-sensor-device', 'sensor_type': str(i)}"
               " for i in range(65)])"
            << false << "ERROR: session not imported: its log files need 65 new sources, an import makes at most 64";
    }
    void sourceLimit()
    {
        QFETCH(QString, expr);
        QFETCH(bool, sync);
        QFETCH(QString, message);
        const QString dir = phoneDir("trip_20200131_120005", expr);
        QVERIFY(!dir.isEmpty());
        const QStringList before = tree(m_dir->filePath("project"));
        if (sync) {
            KySessionServices::current().importSession(m_project.data(), dir, nullptr, true);
        } else {
            importSession(dir);
        }
        QCOMPARE(log(), QStringList{message});
        QVERIFY(!lastSession());
        QVERIFY(m_project->getDataSourceList().isEmpty());
        QCOMPARE(tree(m_dir->filePath("project")), before);
        QVERIFY(!progressRequest());
        if (sync)
            QVERIFY(QFile::exists(dir + "/sensors.log.gz"));
    }

    // With the most sensors an import makes, the sources join the project
    // in one step: the project is saved once for them, once for the session.
    void sensorSourcesSavedOnce()
    {
        const QString dir = phoneDir("trip_20200131_120005",
                                     "sensors(2, [(i, 's%d' % i, 'v') for i in range(64)],"
                                     " [(i, 1_000_000, 3, [1]) for i in range(64)])");
        QVERIFY(!dir.isEmpty());
        int saves = 0;
        connect(m_project.data(), &KyProject::projectSaved, this, [&saves] { ++saves; });
        importSession(dir);
        QVERIFY(lastSession());
        QCOMPARE(lastSession()->count(), 64);
        QCOMPARE(m_project->getDataSourceList().size(), 64);
        QVERIFY2(saves <= 2, qPrintable(QString::number(saves)));
    }

    // Only regular files lying inside the session directory are read: a
    // link to a file outside is refused with its name; a link to a file
    // inside is followed. Nothing of the outside files reaches the project.
    void linksStayInside_data()
    {
        QTest::addColumn<QString>("expr");
        QTest::addColumn<QStringList>("logs");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("copyOf"); // the file the last log is a copy of
        QTest::newRow("phone session")
            << "can(1, 2, [frame(0, 0, 1)]), link('can2.log.gz', 'can1.log.gz'),"
               " link('sound.wav', '../outside/sound.wav'), link('can0.log.gz', OUTSIDE + '/can0.log.gz'),"
               " link('cam.log.gz', 'nowhere.gz'), os.mkdir(_path('video.mp4'))"
            << QStringList{"KyCANSource:clg", "KyCANSource:clg"}
            << QStringList{"WARNING: missing session meta-data for %1",
                           "ERROR: video.mp4 is not a regular file inside the session directory, not imported",
                           "ERROR: sound.wav is not a regular file inside the session directory, not imported",
                           "ERROR: cam.log.gz is not a regular file inside the session directory, not imported",
                           "ERROR: can0.log.gz is not a regular file inside the session directory, not imported",
                           "INFO: session length set to last found data event"}
            << QString();
        QTest::newRow("desktop format")
            << "raw('a.log', b'A' * 100), link('b.log', '../outside/secret.log'), link('c.log', 'a.log'),"
               " raw('d.log', b'D'), link('d.log.data', OUTSIDE + '/secret.log'),"
               " metadata(fmt=14, version='6.0', month=1, length=1000, logfiles=["
               "{'file_name': n, 'suffix': 'tst', 'source_type': 'test-packet'} for n in ('a.log', 'b.log', 'c.log',"
               " 'd.log')])"
            << QStringList{"KyTestPacketSource:tst", "KyTestPacketSource:tst"}
            << QStringList{"ERROR: b.log is not a regular file inside the session directory, not imported",
                           "ERROR: d.log.data is not a regular file inside the session directory, not imported"}
            << "a.log";
    }
    void linksStayInside()
    {
        QFETCH(QString, expr);
        QFETCH(QStringList, logs);
        QFETCH(QStringList, messages);
        QFETCH(QString, copyOf);
        KyTestPacketSource::descriptor();
        const QString outside = phoneDir("outside", "can(0, 2, [frame(0, 0, 0x666)]), sound(),"
                                                    " raw('secret.log', b'SECRET-OUTSIDE' * 10)");
        QVERIFY(!outside.isEmpty());
        const QString dir = phoneDir("trip_20200131_120005", QString(expr).replace("OUTSIDE", "'" + outside + "'"));
        QVERIFY(!dir.isEmpty());
        importSession(dir);
        KySession* session = lastSession();
        QVERIFY(session);
        QCOMPARE(files(session), logs);
        for (QString& m : messages)
            m = m.arg(dir);
        QCOMPARE(log(), messages);
        QDirIterator it(m_dir->filePath("project"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            QVERIFY(f.open(QIODevice::ReadOnly));
            QVERIFY2(!f.readAll().contains("SECRET-OUTSIDE"), qPrintable(f.fileName()));
        }
        if (!copyOf.isEmpty())
            QCOMPARE(md5(session->getLogDataFileList().last()->getPathAndFileName()), md5(dir + "/" + copyOf));
    }

    // A video file as a new session: its length is the session's.
    void videoToNewSession()
    {
        QVERIFY(phoneFixture({"video", m_dir->path(), "clip.mp4", "25", "50"}) != QLatin1String("failed"));
        m_dialogs->fileAnswers << QStringList{m_dir->filePath("clip.mp4")};
        m_tree->importVideoAction()->trigger();
        KySession* session = lastSession();
        QVERIFY(session);
        QCOMPARE(session->getEndTimeInUs(), qint64(2000000));
        QCOMPARE(files(session), QStringList{"KyVideoSource stand-in:avi"});
        QCOMPARE(log(), (QStringList{"Creating new video source",
                                     "WARNING: no video-offset time for video, it may be off-sync",
                                     "INFO: session length set to video length"}));
        const auto* progress = progressRequest();
        QVERIFY(progress);
        QCOMPARE(progress->title, QStringLiteral("Importing video clip.mp4..."));
    }

    // A ViGEM capture (the name's suffix in any letter case) goes through
    // the VPcap converter first: its 50 frames at 25 frames/s. A capture cut
    // short keeps the video before the cut, and the log says so.
    void vpcapVideo_data()
    {
        QTest::addColumn<int>("cut");
        QTest::newRow("whole capture") << 0;
        QTest::newRow("cut inside its last packet") << 100;
    }
    void vpcapVideo()
    {
        QFETCH(int, cut);
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {kyTestSourceDir() + QStringLiteral("/app/sessionimport/vpcap_fixture.py"), "rtp", m_dir->path()});
        QVERIFY(python.waitForFinished(120000) && python.exitCode() == 0);
        const QString capture = m_dir->filePath("stream.VPCAP");
        QFile::remove(capture);
        QVERIFY(QFile::rename(m_dir->filePath("stream.vpcap"), capture));
        QFile file(capture);
        QVERIFY(file.resize(file.size() - cut));
        m_dialogs->fileAnswers << QStringList{capture};
        m_tree->importVideoAction()->trigger();
        KySession* session = lastSession();
        QVERIFY(session);
        QCOMPARE(files(session), QStringList{"KyVideoSource stand-in:avi"});
        const QString probe =
            phoneFixture({"probe", session->getLogDataFileList().first()->getPathAndFileName()}).section('\n', 0, 0);
        const QString warning =
            QStringLiteral("WARNING: VPCAP capture %1 is damaged: its video ends where the capture became unreadable")
                .arg(capture);
        if (cut == 0) {
            QCOMPARE(probe, QStringLiteral("h264 25 50"));
            QCOMPARE(session->getEndTimeInUs(), qint64(2000000));
            QVERIFY(!log().contains(warning));
        } else {
            QVERIFY2(probe.startsWith(QLatin1String("h264 25 ")) && probe.section(' ', 2).toInt() >= 40, qPrintable(probe));
            QVERIFY2(log().contains(warning), qPrintable(log().join('\n')));
        }
        QVERIFY(!m_dialogs->progressValues.isEmpty());
    }

    // A video into an existing session, with no source given: always a new
    // playback-only source; the session's length becomes the video's.
    void videoIntoSession()
    {
        const QString dir = phoneDir("trip_20200131_120005", "can(0, 2, [frame(0, 0, 1)])");
        importSession(dir);
        KyReference<KySession> session(lastSession());
        QVERIFY(session);
        QVERIFY(phoneFixture({"video", m_dir->path(), "clip.mp4", "25", "25"}) != QLatin1String("failed"));
        KySessionServices::current().importVideoToSession(m_project.data(), m_dir->filePath("clip.mp4"),
                                                          session.data(), nullptr);
        KySessionServices::current().importVideoToSession(m_project.data(), m_dir->filePath("clip.mp4"),
                                                          session.data(), nullptr);
        QCOMPARE(m_project->getAllSessionList().size(), 1);
        QCOMPARE(files(session.data()),
                 (QStringList{"KyCANSource:clg", "KyVideoSource stand-in:avi", "KyVideoSource stand-in:avi"}));
        QCOMPARE(m_video->made, 2);
        QCOMPARE(session->getEndTimeInUs(), qint64(1000000));
        QCOMPARE(m_project->getDataSourceList().size(), 3);
    }

    // Cancel half-way through the video: the log holds the frames converted
    // so far and the session length follows them, not the metadata's; a
    // line says what was kept and what not.
    void cancelHalfWay()
    {
        const QString dir = phoneDir("c", "metadata(name='long', length=600_000_000, video_offset=-100_000),"
                                          " can(0, 2, [frame(0, i * 1000, 1) for i in range(3000)])");
        QVERIFY(phoneFixture({"video", dir, "video.mp4", "25", "3000"}) != QLatin1String("failed"));
        // Once the worker reported 1 % (30 of the 3,000 frames written): a
        // look at the dialog after a fixed time may come before the first
        // frame on a loaded machine or in a sanitizer build.
        m_dialogs->cancelProgressFromValue = 1;
        importSession(dir);
        KySession* session = lastSession();
        QVERIFY(session);
        const auto logs = session->getLogDataFileList();
        QVERIFY(!logs.isEmpty());
        const QString probe = phoneFixture({"probe", logs.at(0)->getPathAndFileName()}).section('\n', 0, 0);
        const int written = probe.section(' ', 2).toInt();
        QVERIFY2(written > 0 && written < 3000, qPrintable(probe));
        QCOMPARE(session->getEndTimeInUs(), qint64(written) * 40000);
        // The CAN log after the cancelled video is not converted.
        QCOMPARE(files(session), QStringList{"KyVideoSource stand-in:avi"});
        const QString line = QString::asprintf("WARNING: import of %s cancelled: kept video.mp4 (cut short), the "
                                               "session ends at %d.%06d s; not imported: can0.log.gz",
                                               qPrintable(dir), written * 40000 / 1000000, written * 40000 % 1000000);
        QVERIFY2(log().contains(line), qPrintable(log().join('\n')));
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyGlobalSettings> m_settings;
    std::unique_ptr<KyTestDialogProvider> m_dialogs;
    KyReference<KyTestProject> m_project;
    std::unique_ptr<KySessionTreeWidget> m_tree;
    std::unique_ptr<StandInDescriptor> m_video;
    std::unique_ptr<StandInDescriptor> m_sound;
    QStringList m_log;
};

QTEST_MAIN(TestPhoneImport)
#include "tst_phoneimport.moc"
