// KyVideoSource's repair of a video log whose recorder was killed (remux
// under the progress dialog, index repair, time of the last frame), the
// recording kept when the remux cannot be put in its place, and the clone of
// a time range of an encoded log, all read back by ffprobe.
#include "../kyvideoio/kytestmedia.h"
#include "kyiplimagedata.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kytestproject.h"
#include "kytestdialogrunner.h"
#include "kytestrawdamage.h"
#include "kyvideologhost.h"
#include "kyvideosource.h"
#include "kyvideoycapturelog.h"

#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QProgressDialog>
#include <QtXml/QDomDocument>

#include <algorithm>
#include <signal.h>
#include <sys/wait.h>

namespace {

constexpr int W = 160;
constexpr int H = 120;

class TestHost : public KyVideoLogHost
{
public:
    void logVideoMessage(const QString&) override {}
    int getVideoSyncDelayInMs() const override { return 0; }
    qint64 getVideoStartPhaseInUs() const override { return 0; }
};

cv::Mat testImage(int k)
{
    cv::Mat m(H, W, CV_8UC3, cv::Scalar(k % 256, (k * 7) % 256, 90));
    return m;
}

KyReference<KyIplImageData> frameAt(qint64 n, qint64 timeUs)
{
    return KyReference<KyIplImageData>(
        new KyIplImageData(testImage(int(n)), n, timeUs, timeUs, 0x119, 0, 0, 0, QString()));
}

KyVideoYCaptureLog* newH264Log(TestHost* host, const QString& file)
{
    // gop_size 100 at 25 fps: a key frame every 4 s.
    return new KyVideoYCaptureLog(host, file, kyvio::VideoWriter::fourcc('H', '2', '6', '4'), 25, cv::Size(W, H),
                                  "crf=23,gop_size=100,preset=ultrafast", 0, 0);
}

// Index header: closed flag and start offset; the time of the first record.
bool readKyxHeader(const QString& kyx, qint32* closed, qint64* startOffset, qint64* firstTime = nullptr)
{
    QFile f(kyx);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    QDataStream s(&f);
    s.setVersion(17);
    qint64 magic = 0;
    QString text, args;
    qint32 fourcc = 0, fps = 0;
    qint16 w = 0, h = 0;
    qint64 reserved[3] = {0, 0, 0};
    qint64 first = -1;
    s >> magic >> text >> args >> *closed >> fourcc >> fps >> w >> h >> *startOffset >> reserved[0] >> reserved[1]
        >> reserved[2] >> first;
    if (firstTime)
        *firstTime = first;
    return magic == KyVideoYCaptureLog::MagicV2 && s.status() == QDataStream::Ok;
}

// Frame k of a recording: 73 ms after the record start and k periods on,
// every frame up to 12 ms off the grid, as a camera delivers them.
qint64 jitteredTime(int k)
{
    return 73000 + qint64(k) * 40000 + ((k * 7919) % 25 - 12) * 1000;
}

} // namespace

class TestKyVideoSourceRecovery : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    KyReference<KyVideoSource> m_source;
    QByteArray m_pattern; // 250 testsrc2 frames, W x H, BGR24

    // The frame the source shows at `time` of `file`, after a seek.
    KyReference<KyIplImageData> shownAt(KyLogDataFile* file, qint64 time)
    {
        if (!m_source->seekToPosition(file, time))
            return {};
        KyReference<KyData> data = m_source->getData(0);
        return KyReference<KyIplImageData>(dynamic_cast<KyIplImageData*>(data.data()));
    }

    KyReference<KyLogDataFile> logFile(quint64 id, const QString& suffix)
    {
        KyReference<KyLogDataFile> f(new KyLogDataFile(nullptr, nullptr, m_source.data(), m_source->getObjectID()));
        f->setObjectID(id);
        f->setProjectDirectory(m_dir.path());
        f->setSuffix(suffix);
        return f;
    }

    void writeRawLog(const QString& file, int n)
    {
        TestHost host;
        KyReference<KyVideoYCaptureLog> log(
            new KyVideoYCaptureLog(&host, file, kyvio::VideoWriter::fourcc('Y', 'R', 'A', 'W'), 25, cv::Size(W, H),
                                   QString(), 0, KyVideoYCaptureLog::RawVideo));
        QVERIFY(log->isOpen());
        for (int k = 0; k < n; ++k)
            QVERIFY(log->writeFrame(frameAt(k, k * 40000).data(), 0));
        log->close();
    }

    // A recorder killed by SIGKILL after more than 60 frames of `file`.
    void killedRecording(const QString& file)
    {
        const pid_t pid = fork();
        QVERIFY(pid >= 0);
        if (pid == 0) {
            TestHost host;
            KyVideoYCaptureLog* log = newH264Log(&host, file);
            for (int k = 0;; ++k) {
                log->writeFrame(frameAt(k, k * 40000).data(), 0);
                if (k == 60) {
                    QFile marker(file + ".go");
                    marker.open(QIODevice::WriteOnly);
                }
            }
        }
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file + ".go"), 60000);
        // Well past the muxer's first buffer flush.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > 512 * 1024, 60000);
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        qint32 closed = 0;
        qint64 offset = 0;
        QVERIFY(readKyxHeader(KyVideoYCaptureLog::indexFileName(file), &closed, &offset));
        QCOMPARE(closed, -1);
    }

    // A project with one video source, and a session of it whose recording
    // was killed: its record marker and one video log (at path).
    struct CrashedSession
    {
        QTemporaryDir root;
        KyReference<KyTestProject> project;
        KyReference<KyVideoSource> source;
        KyReference<KySession> session;
        QString path;
        QString marker;
    };
    void crashedSession(CrashedSession& c)
    {
        QVERIFY(QDir(c.root.path()).mkpath(QStringLiteral("records/s1")));
        c.project = new KyTestProject(QStringLiteral("P"), c.root.path());
        c.project->setProjectRecordDirectory(c.root.path() + QStringLiteral("/records"));
        c.source = new KyVideoSource(-1, QStringLiteral("Video playback only"));
        c.source->setSyncDelay(0);
        c.project->addDataSource(c.source.data());
        const QString id = QString::number(c.source->getObjectID());
        const QString dir = c.project->getRecordDirectory() + QStringLiteral("/s1");
        c.path = dir + QStringLiteral("/log_data_ID7_S") + id + QStringLiteral(".mkv");
        killedRecording(c.path);
        if (QTest::currentTestFailed())
            return;
        c.marker = dir + QStringLiteral("/Session.recording");
        QFile marker(c.marker);
        QVERIFY(marker.open(QIODevice::WriteOnly));
        marker.close();

        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Session"));
        e.setAttribute(QStringLiteral("object_id"), QStringLiteral("9"));
        e.setAttribute(QStringLiteral("start_time"), QStringLiteral("2024-01-31T14:25:01"));
        e.setAttribute(QStringLiteral("end_time_in_us"), QStringLiteral("0"));
        e.setAttribute(QStringLiteral("session_directory"), QStringLiteral("s1"));
        QDomElement f = doc.createElement(QStringLiteral("LogFile"));
        f.setAttribute(QStringLiteral("object_id"), QStringLiteral("7"));
        f.setAttribute(QStringLiteral("source_id"), id);
        f.setAttribute(QStringLiteral("suffix"), QStringLiteral("mkv"));
        e.appendChild(f);
        c.session = new KySession(c.project->getRecordTimer());
        c.session->load(c.project.data(), e);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(W).arg(H), "-frames:v",
                          "250", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
                         &m_pattern));
        QCOMPARE(m_pattern.size(), 250 * W * H * 3);
    }

    void init()
    {
        m_source = new KyVideoSource(-1, QStringLiteral("Video playback only"));
        m_source->setObjectID(5);
        m_source->setSyncDelay(0);
    }
    void cleanup() { m_source.reset(); }

    void recoverKilledRecording()
    {
        KyReference<KyLogDataFile> file = logFile(1, QStringLiteral("mkv"));
        const QString path = file->getPathAndFileName();
        killedRecording(path);
        if (QTest::currentTestFailed())
            return;

        KyTestDialogRunner runner;
        QString label;
        int maximum = -1;
        runner.answers << [&](QDialog* d) {
            auto* progress = qobject_cast<QProgressDialog*>(d);
            if (progress) {
                label = progress->labelText();
                maximum = progress->maximum();
            }
            return int(QDialog::Rejected);
        };
        QSignalSpy messages(m_source.data(), &KyComponent::newLogMessage);
        qint64 end = -1;
        QVERIFY(m_source->checkAndRecoverLogFile(file.data(), end));
        QCOMPARE(runner.titles, QStringList{m_source->getObjectText()});
        QCOMPARE(label, QStringLiteral("Remuxing video log_data_ID1_S5.mkv ..."));
        QVERIFY(maximum >= 0);
        QVERIFY(messages.count() >= 1);
        QVERIFY(messages.last().at(0).toString().endsWith(
            QLatin1String("INFO: video file log_data_ID1_S5.mkv succesfully remuxed")));
        QVERIFY(!QFile::exists(m_dir.filePath("log_data_ID1_S5_remux.mkv")));

        TestHost host;
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, path, QIODevice::ReadOnly));
        const qint64 n = log->getFrameCount();
        QVERIFY(n > 60);
        const QJsonObject v = kyProbeVideo(path);
        QCOMPARE(v.value("codec_name").toString(), QStringLiteral("h264"));
        QCOMPARE(v.value("nb_read_frames").toString().toLongLong(), n);
        QCOMPARE(end, (n - 1) * 40000);
        qint32 closed = 0;
        qint64 offset = -1;
        QVERIFY(readKyxHeader(KyVideoYCaptureLog::indexFileName(path), &closed, &offset));
        QCOMPARE(closed, 1);
    }

    // Start-up after the crash: the session's integrity check finds the
    // record marker and has the video source repair its log; the session
    // takes its length from the last frame.
    void integrityCheckAfterCrash()
    {
        CrashedSession c;
        crashedSession(c);
        if (QTest::currentTestFailed())
            return;
        KyTestDialogRunner runner;
        QVERIFY(c.session->checkSessionIntegrity(c.project.data(), false));
        QCOMPARE(runner.titles.size(), 1);
        TestHost host;
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, c.path, QIODevice::ReadOnly));
        const qint64 n = log->getFrameCount();
        QVERIFY(n > 60);
        QCOMPARE(kyProbeVideo(c.path).value("nb_read_frames").toString().toLongLong(), n);
        QCOMPARE(c.session->getRecordedEndTimeInUs(), (n - 1) * 40000);
        QVERIFY(!QFile::exists(c.marker));
    }

    // The remux cannot be written (a directory has its name): the recording
    // and its index stay, the session keeps the length its index tells and
    // its record marker, the message says why; the next check repairs it.
    void remuxFailureIsTriedAgain()
    {
        CrashedSession c;
        crashedSession(c);
        if (QTest::currentTestFailed())
            return;
        const QString remuxPath = QFileInfo(c.path).absolutePath() + QLatin1Char('/')
                                  + QFileInfo(c.path).completeBaseName() + QStringLiteral("_remux.mkv");
        QVERIFY(QDir().mkpath(remuxPath));
        QFile recorded(c.path);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QByteArray before = recorded.readAll();
        recorded.close();
        qint64 indexed = 0;
        {
            TestHost host;
            KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, c.path, QIODevice::ReadOnly));
            QVERIFY(log->getFrameCount() > 60);
            indexed = (log->getFrameCount() - 1) * 40000;
        }
        QStringList lines;
        connect(c.source.data(), &KyComponent::newLogMessage, this, [&lines](const QString& m) { lines << m; });
        KyTestDialogRunner runner;
        QVERIFY(c.session->checkSessionIntegrity(c.project.data(), false));
        const QString name = QFileInfo(c.path).fileName();
        QVERIFY2(!lines.filter(QStringLiteral("ERROR: failed to remux video file: %1 (Is a directory)").arg(name)).isEmpty(),
                 qPrintable(lines.join('\n')));
        QVERIFY(QFile::exists(c.marker));
        QCOMPARE(c.session->getRecordedEndTimeInUs(), indexed);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QCOMPARE(recorded.readAll(), before);
        recorded.close();
        qint32 closed = 0;
        qint64 offset = 0;
        QVERIFY(readKyxHeader(KyVideoYCaptureLog::indexFileName(c.path), &closed, &offset));
        QCOMPARE(closed, -1);

        QVERIFY(QDir(remuxPath).removeRecursively());
        QVERIFY(c.session->checkSessionIntegrity(c.project.data(), false));
        QVERIFY(!QFile::exists(c.marker));
        const qint64 n = kyProbeVideo(c.path).value("nb_read_frames").toString().toLongLong();
        QVERIFY(n > 60);
        QCOMPARE(c.session->getRecordedEndTimeInUs(), (n - 1) * 40000);
    }

    // A raw log is not remuxed (no dialog); its last index record gives the time.
    // A killed raw recording whose data file holds fewer frames than its
    // index: the index is cut to the frames the data file holds. Both files
    // are marked closed, so later openings do not warn.
    void recoverRawLog_data()
    {
        QTest::addColumn<int>("framesInData"); // -1: all 20
        QTest::newRow("whole") << -1;
        QTest::newRow("data file cut in frame 9") << 8;
    }
    void recoverRawLog()
    {
        QFETCH(int, framesInData);
        KyReference<KyLogDataFile> file = logFile(framesInData < 0 ? 7 : 11, QStringLiteral("yrdata"));
        const QString path = file->getPathAndFileName();
        writeRawLog(path, 20);
        // As a killed recorder leaves them: both closed flags -1, the data
        // file perhaps short.
        const qint64 rawFlag = 8 + 4 + 2 * 38 + 4 * 8;
        const qint64 entry = 16 + 16 + W * H * 3;
        {
            QFile kyx(KyVideoYCaptureLog::indexFileName(path));
            QVERIFY(kyx.open(QIODevice::ReadWrite));
            QVERIFY(kyx.seek(8 + 4 + 2 * 36 + 4));
            QDataStream(&kyx) << qint32(-1);
            QFile data(path);
            QVERIFY(data.open(QIODevice::ReadWrite));
            QVERIFY(data.seek(rawFlag));
            QDataStream(&data) << qint32(-1);
            QCOMPARE(data.size(), rawFlag + 4 + 20 * entry);
            if (framesInData >= 0)
                QVERIFY(data.resize(rawFlag + 4 + framesInData * entry + entry / 2));
        }
        QStringList lines;
        connect(m_source.data(), &KyComponent::newLogMessage, this, [&lines](const QString& m) { lines << m; });
        KyTestDialogRunner runner;
        qint64 end = -1;
        QVERIFY(m_source->checkAndRecoverLogFile(file.data(), end));
        QVERIFY(runner.titles.isEmpty());
        const int frames = framesInData < 0 ? 20 : framesInData;
        QCOMPARE(end, qint64(frames - 1) * 40000);
        QCOMPARE(lines.filter(QStringLiteral("WARNING: RAW video data file %1 holds %2 of the 20 frames of its index")
                                  .arg(path)
                                  .arg(frames))
                     .size(),
                 framesInData < 0 ? 0 : 1);

        QStringList later;
        struct Lines : TestHost
        {
            QStringList* lines;
            void logVideoMessage(const QString& m) override { *lines << m; }
        } reader;
        reader.lines = &later;
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&reader, path, QIODevice::ReadOnly));
        QVERIFY(log->isOpen());
        QCOMPARE(log->getFrameCount(), qint64(frames));
        QVERIFY(log->seek(0));
        KyReference<KyIplImageData> f(new KyIplImageData());
        for (int k = 0; k < frames; ++k) {
            QVERIFY(log->readFrame(f, false));
            QCOMPARE(cv::norm(f->getMatImage(), testImage(k), cv::NORM_INF), 0.0);
        }
        QVERIFY(!log->readFrame(f, false));
        QVERIFY2(later.isEmpty(), qPrintable(later.join('\n')));
    }

    // A raw log's clone copies the index records and raw frames of its
    // window only: from the frame showing at the start (cropping the end of
    // a long recording copies the end, not the whole), its start offset
    // making a reader begin at the requested start. The copy stays raw
    // whatever the encoder setting.
    void cloneRawLog()
    {
        KyReference<KyLogDataFile> from = logFile(8, QStringLiteral("yrdata"));
        writeRawLog(from->getPathAndFileName(), 120); // 4.8 s
        KyReference<KyLogDataFile> to = logFile(9, QStringLiteral("none"));
        QVERIFY(m_source->cloneLogData(from.data(), to.data(), 2010000, 4500000));
        QCOMPARE(to->getSuffix(), QStringLiteral("yrdata"));
        const QString clonePath = to->getPathAndFileName();
        QVERIFY(QFile::exists(clonePath));
        qint32 closed = 0;
        qint64 offset = -1;
        QVERIFY(readKyxHeader(KyVideoYCaptureLog::indexFileName(clonePath), &closed, &offset));
        QCOMPARE(offset, qint64(10000));
        TestHost host;
        KyReference<KyVideoYCaptureLog> clone(new KyVideoYCaptureLog(&host, clonePath, QIODevice::ReadOnly));
        QVERIFY(clone->isRAWVideo());
        // Frames 50 (2.0 s, showing at 2.01 s) to 112 (4.48 s), and their
        // raw entries only.
        QCOMPARE(clone->getFrameCount(), qint64(63));
        QVERIFY(QFileInfo(clonePath).size() < 64 * (16 + 16 + W * H * 3));
        // Time 0 of the reader is the requested start.
        QVERIFY(clone->seek(0));
        KyReference<KyIplImageData> first(new KyIplImageData());
        QVERIFY(clone->readFrame(first, false));
        QCOMPARE(first->getDeviceTimeStampInUs(), qint64(2000000));
        QCOMPARE(first->getTimeStampInUs(), qint64(-10000));
        // The raw frame came along: the image of frame 50.
        QCOMPARE(first->getMatImage().size(), cv::Size(W, H));
        QCOMPARE(cv::norm(first->getMatImage(), testImage(50), cv::NORM_INF), 0.0);
    }

    // A crop of a raw log that starts on a damaged entry shows there what
    // the original shows, the picture before the damage, until the next
    // frame; then the original's frames.
    void cloneStartingOnADamagedEntry_data()
    {
        QTest::addColumn<int>("damage");
        QTest::newRow("length word") << int(KyRawDamage::LengthWord);
        QTest::newRow("width word in the frame's header") << int(KyRawDamage::WidthWord);
        QTest::newRow("index record's data offset") << int(KyRawDamage::RecordOffset);
    }
    void cloneStartingOnADamagedEntry()
    {
        QFETCH(int, damage);
        static quint64 id = 70;
        KyReference<KyLogDataFile> original = logFile(id++, QStringLiteral("yrdata"));
        writeRawLog(original->getPathAndFileName(), 60);
        QVERIFY(kyDamageRawEntry(original->getPathAndFileName(), 30, KyRawDamage(damage)));
        const qint64 from = 30 * 40000 + 5000;
        KyReference<KyLogDataFile> clone = logFile(id++, QStringLiteral("none"));
        QVERIFY(m_source->cloneLogData(original.data(), clone.data(), from, 2000000));
        for (qint64 t = 0; t <= 120000; t += 10000) {
            const KyReference<KyIplImageData> shown = shownAt(original.data(), from + t);
            QVERIFY(shown);
            const int picture = t < 35000 ? 29 : int(t + 5000) / 40000 + 30;
            QVERIFY2(cv::norm(shown->getMatImage(), testImage(picture), cv::NORM_INF) == 0.0,
                     qPrintable(QStringLiteral("original at %1 us").arg(t)));
            const KyReference<KyIplImageData> copy = shownAt(clone.data(), t);
            QVERIFY(copy);
            QCOMPARE(copy->getTimeStampInUs(), shown->getTimeStampInUs() - from);
            QVERIFY2(cv::norm(copy->getMatImage(), testImage(picture), cv::NORM_INF) == 0.0,
                     qPrintable(QStringLiteral("clone at %1 us").arg(t)));
        }
        m_source->closeLogFile();
    }

    // A video the remux cannot read: its frame count is unknown (dialog range
    // 0 to 0), the remux fails, says why, and the recording stays as it was.
    void failedRemuxKeepsRecording()
    {
        KyReference<KyLogDataFile> file = logFile(10, QStringLiteral("mkv"));
        const QString path = file->getPathAndFileName();
        const QByteArray garbage(4096, '\x5a');
        QFile recorded(path);
        QVERIFY(recorded.open(QIODevice::WriteOnly));
        recorded.write(garbage);
        recorded.close();
        KyTestDialogRunner runner;
        int maximum = -1;
        runner.answers << [&](QDialog* d) {
            if (auto* progress = qobject_cast<QProgressDialog*>(d))
                maximum = progress->maximum();
            return int(QDialog::Rejected);
        };
        QSignalSpy messages(m_source.data(), &KyComponent::newLogMessage);
        qint64 end = -1;
        QVERIFY(!m_source->checkAndRecoverLogFile(file.data(), end));
        QCOMPARE(maximum, 0);
        QVERIFY(messages.count() >= 1);
        QVERIFY2(messages.last().at(0).toString().endsWith(
                     QLatin1String("ERROR: failed to remux video file: log_data_ID10_S5.mkv (invalid data in the video)")),
                 qPrintable(messages.last().at(0).toString()));
        // A video that cannot be read is not tried again.
        QVERIFY(!m_source->isRecoveryRetryable(file.data()));
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QCOMPARE(recorded.readAll(), garbage);
        QVERIFY(!QFile::exists(m_dir.filePath("log_data_ID10_S5_remux.mkv")));
    }

    // The remux can't be put in place (a directory took the remux file's
    // name): the recording must still be there, untouched.
    void failedRenameKeepsRecording()
    {
        KyReference<KyLogDataFile> file = logFile(2, QStringLiteral("mkv"));
        const QString path = file->getPathAndFileName();
        TestHost host;
        {
            KyReference<KyVideoYCaptureLog> log(newH264Log(&host, path));
            QVERIFY(log->isOpen());
            for (int k = 0; k < 50; ++k)
                QVERIFY(log->writeFrame(frameAt(k, k * 40000).data(), 0));
            log->close();
        }
        QFile recorded(path);
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        const QByteArray before = recorded.readAll();
        recorded.close();

        const QString remuxPath = m_dir.filePath("log_data_ID2_S5_remux.mkv");
        KyTestDialogRunner runner;
        runner.answers << [&](QDialog* d) {
            // Wait for the remux's end (its queued close), then block the rename.
            bool closed = false;
            struct CloseFilter : QObject
            {
                bool* seen;
                bool eventFilter(QObject*, QEvent* e) override
                {
                    if (e->type() == QEvent::Close)
                        *seen = true;
                    return false;
                }
            } filter;
            filter.seen = &closed;
            d->installEventFilter(&filter);
            QTest::qWaitFor([&] { return closed; }, 60000);
            d->removeEventFilter(&filter);
            QFile::remove(remuxPath);
            QDir().mkpath(remuxPath + "/blocker");
            return int(QDialog::Rejected);
        };
        QSignalSpy messages(m_source.data(), &KyComponent::newLogMessage);
        qint64 end = -1;
        QVERIFY(!m_source->checkAndRecoverLogFile(file.data(), end));
        QVERIFY(
            messages.last().at(0).toString().endsWith(QLatin1String("FATAL: failed to rename re-muxed video file")));
        QVERIFY(recorded.open(QIODevice::ReadOnly));
        QCOMPARE(recorded.readAll(), before);
    }

    // A clone (or crop) of a recording whose frames came off the grid shows
    // at time t the picture the original shows at from + t: for H.264 with
    // B-frames in Matroska ffmpeg's decode of that frame of the original, for
    // a raw recording that frame itself.
    void cloneShowsTheOriginalsPicture_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::addColumn<int>("syncDelay");
        QTest::addColumn<qint64>("from");
        QTest::addColumn<qint64>("to");
        QTest::newRow("H.264, 2.53 s to 4.5 s") << false << 0 << qint64(2530000) << qint64(4500000);
        QTest::newRow("H.264, sync delay 30 ms") << false << 30 << qint64(2530000) << qint64(4500000);
        QTest::newRow("H.264, from on a key frame's time") << false << 0 << jitteredTime(50) << qint64(3500000);
        QTest::newRow("raw, sync delay 30 ms") << true << 30 << qint64(2530000) << qint64(4500000);
        QTest::newRow("H.264, sync delay 400 ms") << false << 400 << qint64(2530000) << qint64(4500000);
        QTest::newRow("raw, sync delay 400 ms") << true << 400 << qint64(2530000) << qint64(4500000);
    }
    void cloneShowsTheOriginalsPicture()
    {
        QFETCH(bool, raw);
        QFETCH(int, syncDelay);
        QFETCH(qint64, from);
        QFETCH(qint64, to);
        KyReference<KyLogDataFile> original = logFile(raw ? 19 : 20, raw ? QStringLiteral("yrdata") : QStringLiteral("mkv"));
        const QString path = original->getPathAndFileName();
        if (!QFile::exists(path)) {
            TestHost host;
            KyReference<KyVideoYCaptureLog> log(
                raw ? new KyVideoYCaptureLog(&host, path, kyvio::VideoWriter::fourcc('Y', 'R', 'A', 'W'), 25,
                                             cv::Size(W, H), QString(), 0, KyVideoYCaptureLog::RawVideo)
                    : new KyVideoYCaptureLog(&host, path, kyvio::VideoWriter::fourcc('H', '2', '6', '4'), 25,
                                             cv::Size(W, H), "crf=18,gop_size=25,preset=veryfast,tune=film,x264-params=b-adapt=0",
                                             0, 0));
            QVERIFY(log->isOpen());
            for (int k = 0; k < 150; ++k) {
                cv::Mat image(H, W, CV_8UC3, m_pattern.data() + qint64(k) * W * H * 3);
                const qint64 t = jitteredTime(k);
                KyReference<KyIplImageData> f(new KyIplImageData(image.clone(), k, t, t, 25, 0, 0, 0, QString()));
                QVERIFY(log->writeFrame(f.data(), 0));
            }
            log->close();
            if (!raw) {
                // The fixture is what it claims: B-frames, in Matroska.
                const QJsonArray types = kyFfprobe(path, {"-select_streams", "v:0", "-show_entries", "frame=pict_type"})
                                             .value("frames")
                                             .toArray();
                QCOMPARE(types.size(), 150);
                QVERIFY(std::any_of(types.begin(), types.end(),
                                    [](const QJsonValue& v) { return v.toObject().value("pict_type").toString() == "B"; }));
            }
        }
        m_source->setSyncDelay(syncDelay);
        static quint64 cloneId = 30;
        KyReference<KyLogDataFile> clone = logFile(cloneId++, QStringLiteral("none"));
        QVERIFY(m_source->cloneLogData(original.data(), clone.data(), from, to));
        QCOMPARE(clone->getSuffix(), raw ? QStringLiteral("yrdata") : QStringLiteral("mkv"));

        QHash<qint64, QByteArray> decoded;
        auto expected = [&](qint64 n) {
            if (raw)
                return m_pattern.mid(int(n * W * H * 3), W * H * 3);
            if (!decoded.contains(n))
                decoded.insert(n, kyFfmpegFrame(path, int(n)));
            return decoded.value(n);
        };
        // From the clone's first record on: every 10 ms of its first half
        // second (its start lies between two frames), then later times.
        QList<qint64> times;
        for (qint64 t = 0; t <= 500000; t += 10000)
            times << t;
        times << 1000000 << to - from - 20000;
        for (qint64 t : times) {
            const KyReference<KyIplImageData> shown = shownAt(original.data(), from + t);
            QVERIFY(shown);
            const qint64 n = shown->getFrameNumber();
            const qint64 shownTime = shown->getTimeStampInUs();
            const KyReference<KyIplImageData> copy = shownAt(clone.data(), t);
            QVERIFY(copy);
            QCOMPARE(copy->getTimeStampInUs(), shownTime - from);
            const QByteArray picture = copy->toByteArray();
            const double own = kyMeanDifference(picture, expected(n));
            const double before = kyMeanDifference(picture, expected(n - 1));
            const double after = kyMeanDifference(picture, expected(n + 1));
            QVERIFY2(own <= (raw ? 0.0 : 2.0) && before > 4 * own + 1 && after > 4 * own + 1,
                     qPrintable(QStringLiteral("at %1 us, frame %2: own %3, before %4, after %5")
                                    .arg(t)
                                    .arg(n)
                                    .arg(own)
                                    .arg(before)
                                    .arg(after)));
        }
        m_source->closeLogFile();
        m_source->setSyncDelay(0);
    }

    // An index whose frame rate is wrong (the open warns "FPS missmatch"):
    // the clone is cut on the video's own time line, so that its video holds
    // a frame for every record of its index, each the original's.
    void cloneOfAnIndexWithAWrongRate_data()
    {
        QTest::addColumn<int>("indexRate");
        QTest::newRow("index says 1 frame/s") << 1;
        QTest::newRow("index says 50 frames/s") << 50;
    }
    void cloneOfAnIndexWithAWrongRate()
    {
        QFETCH(int, indexRate);
        KyReference<KyLogDataFile> original = logFile(40 + indexRate, QStringLiteral("mkv"));
        const QString path = original->getPathAndFileName();
        {
            TestHost host;
            KyReference<KyVideoYCaptureLog> log(newH264Log(&host, path));
            QVERIFY(log->isOpen());
            for (int k = 0; k < 150; ++k) {
                cv::Mat image(H, W, CV_8UC3, m_pattern.data() + qint64(k) * W * H * 3);
                KyReference<KyIplImageData> f(
                    new KyIplImageData(image.clone(), k, k * 40000, k * 40000, 25, 0, 0, 0, QString()));
                QVERIFY(log->writeFrame(f.data(), 0));
            }
            log->close();
        }
        // The rate field of the index header, after the closed flag and the
        // fourcc.
        {
            QFile kyx(KyVideoYCaptureLog::indexFileName(path));
            QVERIFY(kyx.open(QIODevice::ReadWrite));
            QDataStream s(&kyx);
            s.setVersion(17);
            qint64 magic = 0;
            QString text, args;
            qint32 closed = 0, fourcc = 0;
            s >> magic >> text >> args >> closed >> fourcc;
            const qint64 at = kyx.pos();
            QVERIFY(kyx.seek(at));
            s << qint32(indexRate);
        }
        QSignalSpy messages(m_source.data(), &KyComponent::newLogMessage);
        KyReference<KyLogDataFile> clone = logFile(50 + indexRate, QStringLiteral("none"));
        QVERIFY(m_source->cloneLogData(original.data(), clone.data(), 2000000, 4500000));
        QVERIFY(!messages.isEmpty());
        QVERIFY2(messages[0].at(0).toString().contains(QStringLiteral("WARNING: FPS missmatch")),
                 qPrintable(messages[0].at(0).toString()));
        const QString clonePath = clone->getPathAndFileName();
        TestHost host;
        qint64 records = 0;
        {
            KyReference<KyVideoYCaptureLog> read(new KyVideoYCaptureLog(&host, clonePath, QIODevice::ReadOnly));
            QVERIFY(read->isOpen());
            records = read->getFrameCount();
        }
        // From the key frame before 2.0 s (the first, a key frame every 4 s)
        // up to 4.5 s: frames 0 to 112.
        QCOMPARE(records, qint64(113));
        QCOMPARE(kyProbeVideo(clonePath).value("nb_read_frames").toString().toLongLong(), records);
        for (qint64 t : {qint64(0), qint64(1000000), qint64(2480000)}) {
            const KyReference<KyIplImageData> shown = shownAt(original.data(), 2000000 + t);
            const KyReference<KyIplImageData> copy = shownAt(clone.data(), t);
            QVERIFY(shown && copy);
            QCOMPARE(copy->getTimeStampInUs(), shown->getTimeStampInUs() - 2000000);
            QVERIFY(kyMeanDifference(copy->toByteArray(), shown->toByteArray()) < 1.0);
        }
        m_source->closeLogFile();
    }

    // A video shorter than its index (cut after 60 of 150 frames): a clone
    // whose copied video cannot hold its records fails, says why, and
    // leaves no copy behind.
    void cloneOfAVideoShorterThanItsIndex()
    {
        KyReference<KyLogDataFile> original = logFile(60, QStringLiteral("mkv"));
        const QString path = original->getPathAndFileName();
        {
            TestHost host;
            KyReference<KyVideoYCaptureLog> log(newH264Log(&host, path));
            QVERIFY(log->isOpen());
            for (int k = 0; k < 150; ++k)
                QVERIFY(log->writeFrame(frameAt(k, k * 40000).data(), 0));
            log->close();
        }
        const QString cut = m_dir.filePath(QStringLiteral("cut.mkv"));
        QVERIFY(kyFfmpeg({"-i", path, "-frames:v", "60", "-c", "copy", cut}));
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::rename(cut, path));
        QSignalSpy messages(m_source.data(), &KyComponent::newLogMessage);
        KyReference<KyLogDataFile> clone = logFile(61, QStringLiteral("none"));
        QVERIFY(!m_source->cloneLogData(original.data(), clone.data(), 2000000, 4500000));
        QVERIFY(!messages.isEmpty());
        QVERIFY2(QRegularExpression(QStringLiteral("ERROR: failed to clone video file log_data_ID61_S5.mkv: the copied "
                                                   "video holds \\d+ frames for the 113 records of its index$"))
                     .match(messages.last().at(0).toString())
                     .hasMatch(),
                 qPrintable(messages.last().at(0).toString()));
        QVERIFY(!QFile::exists(clone->getPathAndFileName()));
        QVERIFY(!QFile::exists(KyVideoYCaptureLog::indexFileName(clone->getPathAndFileName())));
        m_source->closeLogFile();
    }

    // 10 s to 20 s of a 30 s log with a key frame every 4 s: the copy
    // starts at the key frame at 8 s, its index at 0 with a start offset of
    // 2 s. It stays an encoded copy whatever the encoder setting says now.
    void cloneTenToTwenty_data()
    {
        QTest::addColumn<QString>("encoder");
        QTest::newRow("encoder unchanged") << QString();
        QTest::newRow("encoder set to Drevant RAW") << QStringLiteral("Drevant RAW");
    }
    void cloneTenToTwenty()
    {
        QFETCH(QString, encoder);
        KyReference<KyLogDataFile> from = logFile(3, QStringLiteral("mkv"));
        const QString sourcePath = from->getPathAndFileName();
        if (!QFile::exists(sourcePath)) {
            TestHost host;
            KyReference<KyVideoYCaptureLog> log(newH264Log(&host, sourcePath));
            QVERIFY(log->isOpen());
            for (int k = 0; k < 750; ++k)
                QVERIFY(log->writeFrame(frameAt(k, k * 40000).data(), 0));
            log->close();
        }
        if (!encoder.isEmpty()) {
            const int index = m_source->getVideoEncoderList().indexOf(encoder);
            QVERIFY(index >= 0);
            m_source->setVideoEncoder(index);
        }
        KyReference<KyLogDataFile> to = logFile(encoder.isEmpty() ? 4 : 6, QStringLiteral("none"));
        QVERIFY(m_source->cloneLogData(from.data(), to.data(), 10000000, 20000000));
        QCOMPARE(to->getSuffix(), QStringLiteral("mkv"));
        const QString clonePath = to->getPathAndFileName();

        TestHost host;
        KyReference<KyVideoYCaptureLog> clone(new KyVideoYCaptureLog(&host, clonePath, QIODevice::ReadOnly));
        QVERIFY(clone->isOpen());
        const qint64 n = clone->getFrameCount();
        // 8 s to 20 s at 25 fps.
        QVERIFY2(n >= 300 && n <= 302, qPrintable(QString::number(n)));
        qint32 closed = 0;
        qint64 offset = -1;
        qint64 firstTime = -1;
        QVERIFY(readKyxHeader(KyVideoYCaptureLog::indexFileName(clonePath), &closed, &offset, &firstTime));
        QCOMPARE(closed, 1);
        QCOMPARE(offset, qint64(2000000));
        QCOMPARE(firstTime, qint64(0));
        // A reader of the clone begins at the requested start: the frame
        // recorded at 10 s (device time stamps are kept).
        KyReference<KyIplImageData> first(new KyIplImageData());
        QVERIFY(clone->readFrame(first, true));
        QCOMPARE(first->getDeviceTimeStampInUs(), qint64(10000000));

        const QJsonObject v = kyProbeVideo(clonePath);
        QCOMPARE(v.value("codec_name").toString(), QStringLiteral("h264"));
        QCOMPARE(v.value("nb_read_frames").toString().toLongLong(), n);
        const QJsonObject format = kyFfprobe(clonePath, {"-show_format"}).value("format").toObject();
        QVERIFY2(qAbs(format.value("duration").toString().toDouble() - n * 0.04) <= 0.05,
                 qPrintable(format.value("duration").toString()));
        // The first copied frame is a key frame.
        const QJsonObject frames =
            kyFfprobe(clonePath, {"-select_streams", "v:0", "-read_intervals", "%+#1", "-show_frames"});
        QCOMPARE(frames.value("frames").toArray().at(0).toObject().value("key_frame").toInt(), 1);
    }
};

QTEST_MAIN(TestKyVideoSourceRecovery)
#include "tst_kyvideosourcerecovery.moc"
