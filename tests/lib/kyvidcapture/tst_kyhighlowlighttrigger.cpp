// The high/lowlight trigger and its histogram processor: shares of a frame
// (ffmpeg's color=white, black, half and half, NV12 as delivered), firing
// with the first met threshold in the order highlight, middle tone, shadow,
// once per start, and the kind's registration.
#include "../kyvideoio/kytestmedia.h"
#include "kycredentialstore.h"
#include "kygigaevisiondiscovery.h"
#include "kyhighlowlighttrigger.h"
#include "kyimagehistogramprocessor.h"
#include "kyiplimagedata.h"
#include "kytriggerfactory.h"
#include "kyvideosource.h"

#include <QtTest/QtTest>

namespace {

constexpr int W = 64;
constexpr int H = 48;

// One frame of an ffmpeg source in the given pixel format (bgr24 or nv12).
cv::Mat ffmpegFrame(const QString& source, const QString& format)
{
    QByteArray out;
    if (!kyFfmpeg({"-f", "lavfi", "-i", QStringLiteral("%1:size=%2x%3").arg(source).arg(W).arg(H), "-frames:v", "1",
                   "-f", "rawvideo", "-pix_fmt", format, "-"},
                  &out))
        return cv::Mat();
    if (format == "nv12")
        return cv::Mat(H * 3 / 2, W, CV_8UC1, out.data()).clone();
    return cv::Mat(H, W, CV_8UC3, out.data()).clone();
}

KyReference<KyIplImageData> frameOf(const cv::Mat& image, bool nv12)
{
    return KyReference<KyIplImageData>(new KyIplImageData(image, 0, 0, 0, 25, 0, 0,
                                                          nv12 ? KyVideoFrameData::FourccNV12 : 0, QString()));
}

} // namespace

Q_DECLARE_METATYPE(cv::Mat)

class TestKyHighLowlightTrigger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        KyCredentialStore::setSecretServiceEnabled(false);
        QVERIFY(setGigaEVisionDiscoveryInstance(new KyGigaEVisionDiscovery(
            {QHostAddress(QStringLiteral("127.0.74.7"))}, QHostAddress(QStringLiteral("127.0.74.8")))));
        if (ffmpegFrame("color=white", "bgr24").empty())
            QSKIP("ffmpeg is not installed");
    }

    void kindIsRegistered()
    {
        bool found = false;
        for (KyTriggerDescriptor* d : KyTriggerFactory::instance()->getTriggerList())
            found |= d == KyHighLowlightTriggerDescriptor::instance();
        QVERIFY(found);
        KyReference<KyVideoSource> video(new KyVideoSource(-1, QStringLiteral("Video playback only")));
        QVERIFY(KyHighLowlightTriggerDescriptor::instance()->isSourceCompatible(video.data()));
    }

    void histogram_data()
    {
        QTest::addColumn<cv::Mat>("image");
        QTest::addColumn<bool>("nv12");
        QTest::addColumn<double>("highlight");
        QTest::addColumn<double>("middle");
        QTest::addColumn<double>("shadows");
        QTest::newRow("white") << ffmpegFrame("color=white", "bgr24") << false << 100.0 << 0.0 << 0.0;
        QTest::newRow("black") << ffmpegFrame("color=black", "bgr24") << false << 0.0 << 0.0 << 100.0;
        QTest::newRow("grey") << ffmpegFrame("color=gray", "bgr24") << false << 0.0 << 100.0 << 0.0;
        // Pure blue weighs 0.114: dark.
        QTest::newRow("blue") << ffmpegFrame("color=blue", "bgr24") << false << 0.0 << 0.0 << 100.0;
        // The luma plane only: the chroma rows are no pixels.
        QTest::newRow("white, NV12") << ffmpegFrame("color=white", "nv12") << true << 100.0 << 0.0 << 0.0;
    }

    void histogram()
    {
        QFETCH(cv::Mat, image);
        QFETCH(bool, nv12);
        QFETCH(double, highlight);
        QFETCH(double, middle);
        QFETCH(double, shadows);
        KyReference<KyImageHistogramProcessor> processor(new KyImageHistogramProcessor);
        QSignalSpy info(processor.data(), &KyImageHistogramProcessor::highLowlightsInfo);
        processor->process(KyReference<KyVideoFrameData>(frameOf(image, nv12)));
        QCOMPARE(info.count(), 1);
        QCOMPARE(info.at(0).at(0).toDouble(), highlight);
        QCOMPARE(info.at(0).at(1).toDouble(), middle);
        QCOMPARE(info.at(0).at(2).toDouble(), shadows);
    }

    void fires_data()
    {
        QTest::addColumn<cv::Mat>("image");
        QTest::addColumn<double>("highlight");
        QTest::addColumn<double>("shadow");
        QTest::addColumn<QString>("reason");
        const cv::Mat white = ffmpegFrame("color=white", "bgr24");
        cv::Mat half = white.clone();
        half.rowRange(0, H / 2).setTo(cv::Scalar::all(0));
        QTest::newRow("white frame") << white << 90.0 << 0.0 << " Highlight threshold met, highlight value: 100";
        QTest::newRow("both met: highlight named") << half << 40.0 << 40.0
                                                   << " Highlight threshold met, highlight value: 50";
        QTest::newRow("shadow") << half << 60.0 << 50.0 << " Shadow threshold met, highlight value: 50";
        QTest::newRow("all thresholds 0") << white << 0.0 << 0.0 << "";
    }

    void fires()
    {
        QFETCH(cv::Mat, image);
        QFETCH(double, highlight);
        QFETCH(double, shadow);
        QFETCH(QString, reason);
        KyReference<KyVideoSource> video(new KyVideoSource(-1, QStringLiteral("Video playback only")));
        KyReference<KyTrigger> trigger(KyHighLowlightTriggerDescriptor::instance()->create(nullptr, video.data()));
        auto* light = static_cast<KyHighLowlightTrigger*>(trigger.data());
        light->setHighlightThreshold(highlight);
        light->setShadowThreshold(shadow);
        QSignalSpy fired(light, &KyTrigger::triggered);
        light->start();
        video->postProcess(frameOf(image, false).data());
        if (reason.isEmpty()) {
            QTest::qWait(300);
            QCOMPARE(fired.count(), 0);
            QVERIFY(!light->isTriggered());
        } else {
            QTRY_COMPARE(fired.count(), 1);
            QVERIFY(light->isTriggered());
            QVERIFY2(light->getTriggerReason().startsWith("Triggered - "), qPrintable(light->getTriggerReason()));
            QVERIFY2(light->getTriggerReason().endsWith(reason), qPrintable(light->getTriggerReason()));
            // Once per start.
            video->postProcess(frameOf(image, false).data());
            QTest::qWait(200);
            QCOMPARE(fired.count(), 1);
            light->reset();
            QVERIFY(!light->isTriggered());
            light->start();
            video->postProcess(frameOf(image, false).data());
            QTRY_COMPARE(fired.count(), 2);
        }
        light->stop();
        video->stop();
        video->waitForIdle();
    }

    // Two triggers on one source share its processor; stopping one leaves
    // the other measuring.
    void triggersShareTheProcessor()
    {
        const cv::Mat white = ffmpegFrame("color=white", "bgr24");
        KyReference<KyVideoSource> video(new KyVideoSource(-1, QStringLiteral("Video playback only")));
        KyReference<KyTrigger> a(KyHighLowlightTriggerDescriptor::instance()->create(nullptr, video.data()));
        KyReference<KyTrigger> b(KyHighLowlightTriggerDescriptor::instance()->create(nullptr, video.data()));
        static_cast<KyHighLowlightTrigger*>(a.data())->setHighlightThreshold(90);
        static_cast<KyHighLowlightTrigger*>(b.data())->setHighlightThreshold(90);
        QSignalSpy firedB(b.data(), &KyTrigger::triggered);
        a->start();
        b->start();
        a->stop();
        video->postProcess(frameOf(white, false).data());
        QTRY_COMPARE(firedB.count(), 1);
        QVERIFY(!a->isTriggered());
        video->stop();
        video->waitForIdle();
    }
};

QTEST_MAIN(TestKyHighLowlightTrigger)
#include "tst_kyhighlowlighttrigger.moc"
