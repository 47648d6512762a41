// Replay of an encoded video log whose video has damaged packets, through
// the source's seek and playback threads: every record keeps its own
// picture past the damage, a record whose frame cannot be decoded shows the
// picture before it, and every record is played once. Checked against
// ffmpeg's decode of the same damaged file, frame by frame by time stamp.
#include "../kyvideoio/kytestmedia.h"
#include "kycredentialstore.h"
#include "kygigaevisiondiscovery.h"
#include "kyiplimagedata.h"
#include "kylogdatafile.h"
#include "kyplaybacktimer.h"
#include "kyqueue.h"
#include "kyvideologhost.h"
#include "kyvideosource.h"
#include "kyvideoycapturelog.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <mutex>

namespace {

constexpr int W = 160;
constexpr int H = 120;
constexpr int FrameBytes = W * H * 3;
constexpr int Frames = 150;

class WriteHost : public KyVideoLogHost
{
public:
    void logVideoMessage(const QString&) override {}
    int getVideoSyncDelayInMs() const override { return 0; }
    qint64 getVideoStartPhaseInUs() const override { return 0; }
};

} // namespace

class TestKyVideoDamagedLog : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QByteArray m_pattern;
    KyReference<KyVideoSource> m_source;
    // Per fixture: ffmpeg's pictures, by frame number (its time stamp).
    QHash<int, QByteArray> m_decoded;

    // A log of Frames frames (B-frames, a key frame every 25), the packets
    // given (decoding order) damaged.
    KyReference<KyLogDataFile> damagedLog(quint64 id, const QList<int>& packets)
    {
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, m_source.data(), m_source->getObjectID()));
        file->setObjectID(id);
        file->setProjectDirectory(m_dir.path());
        file->setSuffix(QStringLiteral("mkv"));
        const QString path = file->getPathAndFileName();
        {
            WriteHost host;
            KyReference<KyVideoYCaptureLog> log(
                new KyVideoYCaptureLog(&host, path, kyvio::VideoWriter::fourcc('H', '2', '6', '4'), 25, cv::Size(W, H),
                                       "crf=23,gop_size=25,preset=veryfast", 0, 0));
            if (!log->isOpen())
                return {};
            for (int k = 0; k < Frames; ++k) {
                cv::Mat image(H, W, CV_8UC3, m_pattern.data() + qint64(k) * FrameBytes);
                KyReference<KyIplImageData> f(
                    new KyIplImageData(image.clone(), k, k * 40000, k * 40000, 25, 0, 0, 0, QString()));
                if (!log->writeFrame(f.data(), 0))
                    return {};
            }
            log->close();
        }
        for (int packet : packets) {
            if (!kyDamagePacket(path, packet))
                return {};
        }
        m_decoded.clear();
        const QJsonArray frames = kyFfprobe(path, {"-select_streams", "v:0", "-show_entries",
                                                   "frame=best_effort_timestamp_time"})
                                      .value("frames")
                                      .toArray();
        QByteArray all;
        if (!kyFfmpeg({"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-pix_fmt", "bgr24", "-f", "rawvideo",
                       "-"},
                      &all)
            || all.size() != frames.size() * FrameBytes)
            return {};
        for (int i = 0; i < frames.size(); ++i) {
            const double t = frames[i].toObject().value("best_effort_timestamp_time").toString().toDouble();
            m_decoded.insert(qRound(t / 0.04), all.mid(i * FrameBytes, FrameBytes));
        }
        return file;
    }

    // The frame whose picture record k shows: its own, else the last one
    // ffmpeg decodes before it.
    int shownFrame(int k) const
    {
        while (k > 0 && !m_decoded.contains(k))
            --k;
        return k;
    }

    // Record k's frame shows the picture it must, nearer to it than to the
    // neighbouring pictures ffmpeg decodes.
    void checkPicture(KyIplImageData* frame, int k)
    {
        QCOMPARE(frame->getFrameNumber(), qint64(k));
        QCOMPARE(frame->getTimeStampInUs(), qint64(k) * 40000);
        const int n = shownFrame(k);
        const QByteArray got = frame->toByteArray();
        const double own = kyMeanDifference(got, m_decoded.value(n));
        double nearest = 1e9;
        for (int other : {n - 2, n - 1, n + 1, n + 2}) {
            if (m_decoded.contains(other))
                nearest = std::min(nearest, kyMeanDifference(got, m_decoded.value(other)));
        }
        QVERIFY2(own <= 2.0 && nearest > 4 * own + 1,
                 qPrintable(QStringLiteral("record %1 (picture of %2): own %3, nearest other %4")
                                .arg(k)
                                .arg(n)
                                .arg(own)
                                .arg(nearest)));
    }

private slots:
    void initTestCase()
    {
        KyCredentialStore::setSecretServiceEnabled(false);
        QVERIFY(setGigaEVisionDiscoveryInstance(new KyGigaEVisionDiscovery(
            {QHostAddress(QStringLiteral("127.0.106.3"))}, QHostAddress(QStringLiteral("127.0.106.4")))));
        QVERIFY(kyFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1x%2:rate=25").arg(W).arg(H), "-frames:v",
                          QString::number(Frames), "-f", "rawvideo", "-pix_fmt", "bgr24", "-"},
                         &m_pattern));
        QCOMPARE(m_pattern.size(), Frames * FrameBytes);
        m_source = new KyVideoSource(-1, QStringLiteral("Video playback only"));
        m_source->setObjectID(743);
        m_source->setSyncDelay(0);
    }

    void cleanupTestCase() { m_source = nullptr; }

    void damage_data()
    {
        QTest::addColumn<QList<int>>("packets");
        QTest::newRow("one packet") << QList<int>{40};
        QTest::newRow("three packets in a row") << QList<int>{60, 61, 62};
        QTest::newRow("two stretches") << QList<int>{30, 31, 90, 91, 92, 93};
    }

    // A seek to any record's time shows that record with its picture.
    void seek_data() { damage_data(); }
    void seek()
    {
        QFETCH(QList<int>, packets);
        static quint64 id = 10;
        KyReference<KyLogDataFile> file = damagedLog(id++, packets);
        QVERIFY(file);
        QVERIFY(m_decoded.size() < Frames); // the fixture is damaged
        QList<int> records;
        for (int k = 20; k < Frames; k += 3)
            records << k;
        // Every record around the damage.
        for (int packet : packets)
            for (int k = packet - 4; k <= packet + 8; ++k)
                records << k;
        records << Frames - 1;
        for (int k : records) {
            QSignalSpy end(m_source.data(), &KySource::endSeek);
            QVERIFY(m_source->seekToPosition(file.data(), qint64(k) * 40000 + 1000));
            KyReference<KyData> data = m_source->getData(0);
            QVERIFY(end.count() == 1 || end.wait(5000));
            QVERIFY2(data, qPrintable(QString::number(k)));
            checkPicture(static_cast<KyIplImageData*>(data.data()), k);
            if (QTest::currentTestFailed())
                break;
        }
        m_source->closeLogFile();
    }

    // Played from the start, every record comes once, in order, each with
    // its picture; the last records too.
    void playback_data() { damage_data(); }
    void playback()
    {
        QFETCH(QList<int>, packets);
        static quint64 id = 20;
        KyReference<KyLogDataFile> file = damagedLog(id++, packets);
        QVERIFY(file);
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        clock->setSpeed(8);
        clock->setTimeOffsetInUs(-500000);
        KyReference<KyQueue> queue(m_source->acquireDataQeue());
        std::mutex mutex;
        QList<KyReference<KyIplImageData>> seen;
        // Taken on the playback thread as each frame is put into the queue,
        // which holds only a few.
        const auto take = [&] {
            while (KyRefCountingObjBase* object = queue->get(0)) {
                auto data = KyReference<KyRefCountingObjBase>::adopt(object);
                auto* frame = static_cast<KyIplImageData*>(object);
                KyReference<KyIplImageData> copy(new KyIplImageData(frame->getMatImage().clone(), frame->getFrameNumber(),
                                                                    frame->getTimeStampInUs(), 0, 0, 0, 0, 0, QString()));
                std::lock_guard<std::mutex> lock(mutex);
                seen << copy;
            }
        };
        const QMetaObject::Connection dispatched = connect(queue.data(), &KyQueue::dataAvailable, take);
        QSignalSpy finished(m_source.data(), &KyDataSource::finish);
        QSignalSpy messages(m_source.data(), &KyComponent::newLogMessage);
        const bool playing = m_source->play(KyDataSource::PlaybackMode(0), clock.data(), file.data());
        const bool ended = playing && finished.wait(30000);
        m_source->stop();
        m_source->waitForIdle();
        disconnect(dispatched);
        take();
        m_source->releaseDataQueue(queue);
        m_source->closeLogFile();
        QVERIFY(playing);
        QVERIFY(ended);
        std::lock_guard<std::mutex> lock(mutex);
        QCOMPARE(seen.size(), Frames);
        for (int k = 0; k < Frames && !QTest::currentTestFailed(); ++k)
            checkPicture(seen[k].data(), k);
        // The damage is said, and nothing else.
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].at(0).toString().contains(QStringLiteral("damaged frames of log_data_ID")),
                 qPrintable(messages[0].at(0).toString()));
    }
};

QTEST_MAIN(TestKyVideoDamagedLog)
#include "tst_kyvideodamagedlog.moc"
