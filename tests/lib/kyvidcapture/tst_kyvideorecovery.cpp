// Recovery and cloning of video logs through the source: a recording whose
// writer was killed is remuxed in place (progress dialog through the dialog
// runner), its index repaired and its last frame's time reported; a clone
// of 9 s to 13 s of an encoded log with 4 s key frames starts at the key
// frame at 8 s, and a clone's kind follows the recorded log.
#include "../kyvideoio/kytestmedia.h"
#include "kycredentialstore.h"
#include "kydialogrunner.h"
#include "kygigaevisiondiscovery.h"
#include "kyiplimagedata.h"
#include "kylogdatafile.h"
#include "kyvideologhost.h"
#include "kyvideosource.h"
#include "kyvideoycapturelog.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int W = 160;
constexpr int H = 120;
constexpr int FrameBytes = W * H * 3;

class WriteHost : public KyVideoLogHost
{
public:
    void logVideoMessage(const QString&) override {}
    int getVideoSyncDelayInMs() const override { return 0; }
    qint64 getVideoStartPhaseInUs() const override { return 0; }
};

int probeFrames(const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("ffprobe"), {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                        "stream=nb_read_frames", "-of", "csv=p=0", file});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed().toInt();
}

} // namespace

class TestKyVideoRecovery : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_pattern;
    KyReference<KyVideoSource> m_source;
    QStringList m_lines;
    QStringList m_dialogs;
    quint64 m_nextId = 1;

    KyReference<KyLogDataFile> logFile(const QString& suffix)
    {
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, m_source.data(), m_source->getObjectID()));
        file->setObjectID(m_nextId++);
        file->setProjectDirectory(m_dir.path());
        file->setSuffix(suffix);
        return file;
    }

    // Writes `frames` frames (k at k * 40 ms); `kill` ends the writer with
    // SIGKILL before it closes the log, as a crash does.
    bool writeLog(const QString& path, bool raw, int frames, int gop, bool kill)
    {
        auto write = [&] {
            WriteHost host;
            KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(
                &host, path, raw ? 0 : kyvio::VideoWriter::fourcc('H', '2', '6', '4'), 25, cv::Size(W, H),
                QStringLiteral("crf=23,gop_size=%1,preset=veryfast").arg(gop), 0,
                raw ? KyVideoYCaptureLog::RawVideo : 0));
            if (!log->isOpen())
                return false;
            for (int k = 0; k < frames; ++k) {
                cv::Mat image(H, W, CV_8UC3, m_pattern.data() + qint64(k % 250) * FrameBytes);
                KyReference<KyIplImageData> f(
                    new KyIplImageData(image.clone(), k, k * 40000, k * 40000, 25, 0, 0, 0, QString()));
                if (!log->writeFrame(f.data(), 0))
                    return false;
            }
            if (kill) {
                // Killed while recording on: what was written so far is on disk.
                ::usleep(1500000);
                ::raise(SIGKILL);
            }
            log->close();
            return true;
        };
        if (!kill)
            return write();
        const pid_t pid = ::fork();
        if (pid == 0) {
            write();
            ::_exit(3);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    }

private slots:
    void initTestCase()
    {
        KyCredentialStore::setSecretServiceEnabled(false);
        QVERIFY(setGigaEVisionDiscoveryInstance(new KyGigaEVisionDiscovery(
            {QHostAddress(QStringLiteral("127.0.74.5"))}, QHostAddress(QStringLiteral("127.0.74.6")))));
        if (!kyFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(W).arg(H), "-frames:v",
                       "250", "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
                      &m_pattern))
            QSKIP("ffmpeg is not installed");
        m_source = new KyVideoSource(-1, QStringLiteral("Video playback only"));
        m_source->setObjectID(743);
        m_source->setSyncDelay(0);
        connect(m_source.data(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_lines << m; });
        KyDialogRunner::setHandler([this](QDialog* dialog) {
            auto* progress = qobject_cast<QProgressDialog*>(dialog);
            QString cancel;
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                cancel += button->text();
            m_dialogs << (progress ? progress->labelText() + QStringLiteral(" / ") + cancel : QStringLiteral("?"));
            return int(QDialog::Rejected);
        });
    }

    void cleanupTestCase()
    {
        KyDialogRunner::setHandler(nullptr);
        m_source = nullptr;
    }

    void recoveryAfterKill_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::newRow("encoded") << false;
        QTest::newRow("raw") << true;
    }

    void recoveryAfterKill()
    {
        QFETCH(bool, raw);
        KyReference<KyLogDataFile> file = logFile(raw ? "yrdata" : "mkv");
        const QString path = file->getPathAndFileName();
        QVERIFY(writeLog(path, raw, 1500, 25, true));
        m_lines.clear();
        m_dialogs.clear();
        qint64 end = -1;
        QVERIFY2(m_source->checkAndRecoverLogFile(file.data(), end), qPrintable(m_lines.join('\n')));
        const QString name = QFileInfo(path).fileName();
        if (raw) {
            QVERIFY(m_dialogs.isEmpty());
        } else {
            QCOMPARE(m_dialogs, QStringList{QStringLiteral("Remuxing video %1 ... / Abort").arg(name)});
            QVERIFY(m_lines.filter(QStringLiteral("INFO: video file %1 succesfully remuxed").arg(name)).size() == 1);
            // Replaced in place by the remuxed copy.
            QVERIFY(!QFile::exists(m_dir.filePath(name.section('.', 0, 0) + "_remux.mkv")));
        }
        // The index holds every frame; ffprobe reads as many.
        WriteHost host;
        KyReference<KyVideoYCaptureLog> log(new KyVideoYCaptureLog(&host, path, QIODevice::ReadOnly));
        QVERIFY(log->isOpen());
        // A raw log keeps every frame; an encoded one loses what the killed
        // writer still buffered, and the index is cut to the video.
        const qint64 n = log->getFrameCount();
        QVERIFY2(raw ? n == 1500 : n > 1000 && n <= 1500, qPrintable(QString::number(n)));
        QCOMPARE(end, (n - 1) * 40000);
        if (!raw)
            QCOMPARE(probeFrames(path), int(n));
    }

    void clone_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::addColumn<int>("encoderSetting");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("encoded log") << false << 1 << "mkv";
        QTest::newRow("encoded log, raw encoder set since") << false << 3 << "mkv";
        QTest::newRow("raw log, H.264 encoder set since") << true << 1 << "yrdata";
    }

    void clone()
    {
        QFETCH(bool, raw);
        QFETCH(int, encoderSetting);
        QFETCH(QString, suffix);
        // 16 s, key frames every 4 s.
        KyReference<KyLogDataFile> source = logFile(raw ? "yrdata" : "mkv");
        QVERIFY(writeLog(source->getPathAndFileName(), raw, 400, 100, false));
        m_source->setVideoEncoder(encoderSetting);
        KyReference<KyLogDataFile> target = logFile("none");
        m_lines.clear();
        QVERIFY2(m_source->cloneLogData(source.data(), target.data(), 9000000, 13000000),
                 qPrintable(m_lines.join('\n')));
        QCOMPARE(target->getSuffix(), suffix);
        m_source->closeLogFile();

        WriteHost host;
        KyReference<KyVideoYCaptureLog> clone(new KyVideoYCaptureLog(&host, target->getPathAndFileName(),
                                                                     QIODevice::ReadOnly));
        QVERIFY(clone->isOpen());
        QCOMPARE(clone->isRAWVideo(), raw);
        if (!raw) {
            // From the key frame at 8 s to 13 s; the index begins there.
            QCOMPARE(clone->getFrameCount(), qint64(126));
            QCOMPARE(probeFrames(target->getPathAndFileName()), 126);
        } else {
            // A raw clone copies its window: from the frame at 9 s to 13 s.
            QCOMPARE(clone->getFrameCount(), qint64(101));
        }
        KyReference<KyIplImageData> f(new KyIplImageData());
        QVERIFY(clone->seek(0));
        clone->sync();
        if (!raw)
            QVERIFY(clone->getVideoCapture()->grab());
        QVERIFY(clone->readFrame(f, false));
    }
};

QTEST_MAIN(TestKyVideoRecovery)
#include "tst_kyvideorecovery.moc"
