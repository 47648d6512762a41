// Flip and rotate against ffmpeg's own filters of the same frames, and the
// image processing thread's hand-over of the newest frame.
#include "../kyvideoio/kytestmedia.h"
#include "kyflipimagepreprocessor.h"
#include "kyimagepostprocessor.h"
#include "kyimageprocessingthread.h"
#include "kyiplimagedata.h"
#include "kyrotateimagepreprocessor.h"

#include <QtCore/QSemaphore>
#include <QtTest/QtTest>

#include <stdexcept>

namespace {
constexpr int W = 320;
constexpr int H = 240;
constexpr int N = 10;
const QStringList Source {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=25", "-frames:v", "10"};

class RecordingProcessor : public KyImagePostProcessor
{
public:
    QString getName() override { return "recorder"; }
    const QString getObjectText() override { return "recorder"; }
    void process(KyReference<KyVideoFrameData> frame) override
    {
        entered.fetchAndAddOrdered(1);
        if (gate)
            gate->acquire();
        QMutexLocker lock(&mutex);
        seen << frame->getFrameNumber();
        if (frame->getFrameNumber() == throwAt)
            throw std::runtime_error("bad frame");
    }
    // The frame numbers processed so far; the processing thread appends.
    QList<qint64> seenNow()
    {
        QMutexLocker lock(&mutex);
        return seen;
    }
    QSemaphore* gate = nullptr;
    qint64 throwAt = -1;
    // Calls of process() begun, counted before the gate.
    QAtomicInt entered;

private:
    QMutex mutex;
    QList<qint64> seen;
};
} // namespace

class TestKyImageProcessors : public QObject
{
    Q_OBJECT
    QByteArray m_frames;

private slots:
    void initTestCase()
    {
        QVERIFY(kyFfmpeg(Source + QStringList {"-pix_fmt", "bgr24", "-f", "rawvideo", "-"}, &m_frames));
        QCOMPARE(m_frames.size(), W * H * 3 * N);
    }

    void preProcessors_data()
    {
        QTest::addColumn<bool>("rotate");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<int>("outWidth");
        QTest::newRow("flip 0") << false << 0 << "vflip" << W;
        QTest::newRow("flip 1") << false << 1 << "hflip" << W;
        QTest::newRow("flip -1") << false << -1 << "hflip,vflip" << W;
        QTest::newRow("rotate 0") << true << 0 << "transpose=clock" << H;
        QTest::newRow("rotate 1") << true << 1 << "hflip,vflip" << W;
        QTest::newRow("rotate 2") << true << 2 << "transpose=cclock" << H;
    }
    // Ten frames pass one processor and stay held: each keeps its own picture.
    void preProcessors()
    {
        QFETCH(bool, rotate);
        QFETCH(int, code);
        QFETCH(QString, filter);
        QFETCH(int, outWidth);
        QByteArray want;
        QVERIFY(kyFfmpeg(Source + QStringList {"-vf", filter, "-pix_fmt", "bgr24", "-f", "rawvideo", "-"}, &want));
        QCOMPARE(want.size(), m_frames.size());
        KyReference<KyImagePreProcessor> p;
        if (rotate)
            p = new KyRotateImagePreProcessor(code);
        else
            p = new KyFlipImagePreProcessor(code);
        QCOMPARE(p->getObjectText(), rotate ? QString("Rotate image pre-processor") : QString("Flip image pre-processor"));
        QList<KyReference<KyIplImageData>> held;
        const int bytes = W * H * 3;
        for (int k = 0; k < N; ++k) {
            cv::Mat in = cv::Mat(H, W, CV_8UC3, m_frames.data() + k * bytes).clone();
            KyReference<KyIplImageData> f(new KyIplImageData(in, k, k, k, 0, 0, 0, 0, QString()));
            p->processVideoFrame(KyReference<KyVideoFrameData>(f));
            held << f;
        }
        for (int k = 0; k < N; ++k) {
            QCOMPARE(held[k]->getMatImage().cols, outWidth);
            QVERIFY2(held[k]->toByteArray() == want.mid(k * bytes, bytes), qPrintable(QString("frame %1").arg(k)));
        }
    }

    // Three frames handed over while the processor is busy: only the last
    // is processed next. A throwing processor does not end the thread.
    void newestFrameOnly()
    {
        KyImageProcessingThread thread;
        KyReference<RecordingProcessor> rec(new RecordingProcessor);
        QSemaphore gate;
        rec->gate = &gate;
        rec->throwAt = 4;
        QCOMPARE(thread.addPostProcessor("rec", KyReference<KyImagePostProcessor>(rec)).data(),
                 static_cast<KyImagePostProcessor*>(rec.data()));
        KyReference<RecordingProcessor> second(new RecordingProcessor);
        QCOMPARE(thread.addPostProcessor("rec", KyReference<KyImagePostProcessor>(second)).data(),
                 static_cast<KyImagePostProcessor*>(rec.data()));
        thread.start();
        auto frame = [](int n) { return KyReference<KyVideoFrameData>(new KyIplImageData(cv::Mat(), n, n, n, 0, 0, 0, 0, QString())); };
        thread.setFrame(frame(0));
        QTRY_COMPARE(rec->entered.loadAcquire(), 1); // the thread now blocks inside process(frame 0)
        thread.setFrame(frame(1));
        thread.setFrame(frame(2));
        thread.setFrame(frame(3));
        gate.release(2);
        QTRY_COMPARE(rec->seenNow(), (QList<qint64> {0, 3}));
        gate.release(2);
        thread.setFrame(frame(4));
        QTRY_COMPARE(rec->seenNow().size(), 3);
        thread.setFrame(frame(5));
        QTRY_COMPARE(rec->seenNow(), (QList<qint64> {0, 3, 4, 5}));
        QVERIFY(thread.isRunning());
        QElapsedTimer t;
        t.start();
        // Waiting for a frame: the stop wakes it and it ends at once (without
        // the wake-up it would wait for ever); 5 s only for a loaded machine.
        thread.stop();
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed())));
        QVERIFY(thread.isFinished());
    }
};

QTEST_GUILESS_MAIN(TestKyImageProcessors)
#include "tst_kyimageprocessors.moc"
