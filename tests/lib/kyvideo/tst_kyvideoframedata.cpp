// The video frame record: constructors, flag and time texts with their
// caches, equality, the script and QML views, and the picture for display
// (no image, down-scaling, NV12 against ffmpeg's own decode, the messages of
// what cannot be shown). Main thread, plus threads asking for the no-image
// picture at once.
#include "kytestvideoframe.h"
#include "kytimerbase.h"
#include "kytypeids.h"
#include "kyvideoframeqdata.h"

#include <QtConcurrent/QtConcurrent>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtScript/QScriptEngine>
#include <QtTest/QtTest>

#include <opencv2/imgproc.hpp>

#include <new>

namespace {

// A record of another kind with the same time.
class OtherKind : public KyData
{
public:
    explicit OtherKind(qint64 time) : KyData(time) {}
    quint64 getTypeID() const override { return KyTypeId::CANFrame; }
    QByteArray toByteArray() override { return QByteArray(); }
    bool equals(KyData*) override { return false; }
    QScriptValue toScriptValue(QScriptEngine*) override { return QScriptValue(); }
    QObject* createQData() override { return nullptr; }
};

QByteArray runFfmpeg(const QStringList& args)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-v"), QStringLiteral("error"),
                                                       QStringLiteral("-y")} + args);
    if (!ffmpeg.waitForFinished(30000) || ffmpeg.exitCode() != 0) {
        qWarning() << "ffmpeg failed:" << ffmpeg.readAllStandardError();
        return QByteArray();
    }
    return ffmpeg.readAllStandardOutput();
}

} // namespace

class TestKyVideoFrameData : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The library's debug lines are the messages some cases look for.
        // (the test environment switches debug lines off by rule).
        const_cast<QLoggingCategory&>(kyVideo()).setEnabled(QtDebugMsg, true);
    }

    void constructors();
    void shortConstructorsSetNoFourcc();
    void flagText_data();
    void flagText();
    void textsStayCachedUntilAssignValues();
    void equality();
    void scriptAndQmlViews();
    void noImagePicture();
    void toQImage_data();
    void toQImage();
    void bgrAnd16BitPixels();
    void nv12MatchesFfmpeg_data();
    void nv12MatchesFfmpeg();
};

void TestKyVideoFrameData::constructors()
{
    KyReference<KyTestVideoFrame> blank(new KyTestVideoFrame);
    QCOMPARE(blank->getTimeStampInUs(), qint64(-1));
    QCOMPARE(blank->getFrameNumber(), qint64(-1));
    QCOMPARE(blank->getDeviceTimeStampInUs(), qint64(-1));
    QCOMPARE(blank->getFrameFlags(), 0xFFFFFFFFu);
    QCOMPARE(blank->getXRunCount(), qint64(-1));
    QCOMPARE(blank->getErrorCount(), qint64(-1));
    QCOMPARE(blank->getTypeID(), Q_UINT64_C(0xA358B0A51EBFF1B4));

    KyReference<KyTestVideoFrame> shortOne(new KyTestVideoFrame(7));
    QCOMPARE(shortOne->getFrameNumber(), qint64(7));
    QCOMPARE(shortOne->getDeviceTimeStampInUs(), qint64(-1));
    QCOMPARE(shortOne->getFrameFlags(), 0u);
    QCOMPARE(shortOne->getXRunCount(), qint64(0));

    // The long form keeps the low 32 bits of the fourcc.
    KyReference<KyTestVideoFrame> full(new KyTestVideoFrame(3, 1000, cv::Mat(), 0));
    full->assignValues(4, 2000, 55, 0x11E, 2, 3, Q_INT64_C(0x123456783231564E));
    QCOMPARE(full->getFourcc(), KyVideoFrameData::FourccNV12);
    QCOMPARE(full->getFPS(), 30);
    QCOMPARE(full->getDeviceTimeStampInUs(), qint64(55));
    QCOMPARE(full->getErrorCount(), qint64(3));

    // Copies take every number and text.
    full->setExtraData(QStringLiteral("lens 2"));
    const QString flags = full->getApplicationFlagFormat();
    KyReference<KyTestVideoFrame> copy(new KyTestVideoFrame(*full));
    QCOMPARE(copy->getFrameNumber(), qint64(4));
    QCOMPARE(copy->getTimeStampInUs(), qint64(2000));
    QCOMPARE(copy->getFourcc(), KyVideoFrameData::FourccNV12);
    QCOMPARE(copy->getExtraDataFormat(), QStringLiteral("lens 2"));
    QCOMPARE(copy->getApplicationFlagFormat(), flags);
}

void TestKyVideoFrameData::shortConstructorsSetNoFourcc()
{
    // Built over memory that reads "NV12" everywhere: a fourcc left unset
    // would make a one-channel frame convert as NV12.
    alignas(KyTestVideoFrame) unsigned char buffer[sizeof(KyTestVideoFrame)];
    for (size_t i = 0; i + 4 <= sizeof buffer; i += 4)
        memcpy(buffer + i, &KyVideoFrameData::FourccNV12, 4);
    auto* blank = new (buffer) KyTestVideoFrame;
    QCOMPARE(blank->getFourcc(), 0u);
    blank->~KyTestVideoFrame();

    for (size_t i = 0; i + 4 <= sizeof buffer; i += 4)
        memcpy(buffer + i, &KyVideoFrameData::FourccNV12, 4);
    auto* numbered = new (buffer) KyTestVideoFrame(9);
    QCOMPARE(numbered->getFourcc(), 0u);
    numbered->~KyTestVideoFrame();
}

void TestKyVideoFrameData::flagText_data()
{
    QTest::addColumn<uint>("flags");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("fps");
    QTest::newRow("none") << 0u << QStringLiteral("   ----- ") << 0;
    QTest::newRow("0x11E") << 0x11Eu << QStringLiteral("  *---X- ") << 30;
    QTest::newRow("0x200") << 0x219u << QStringLiteral("   ----F ") << 25;
    QTest::newRow("0x400") << 0x400u << QStringLiteral("   P---- ") << 0;
    QTest::newRow("all") << 0x70Fu << QStringLiteral("  *P--XF ") << 15;
}

void TestKyVideoFrameData::flagText()
{
    QFETCH(uint, flags);
    QFETCH(QString, text);
    QFETCH(int, fps);
    KyReference<KyTestVideoFrame> frame(new KyTestVideoFrame(1));
    frame->assignValues(1, 0, -1, flags, 0, 0, 0);
    QCOMPARE(frame->getApplicationFlagFormat(), text);
    QCOMPARE(frame->getApplicationFlagFormat().size(), 9);
    QCOMPARE(frame->getFPS(), fps);
}

void TestKyVideoFrameData::textsStayCachedUntilAssignValues()
{
    KyReference<KyTestVideoFrame> frame(new KyTestVideoFrame(12, 3723004000LL));
    QCOMPARE(frame->getFrameCountFormat(), QStringLiteral("Frame 12"));
    const QString time = frame->getApplicationTimerFormat(nullptr);
    QCOMPARE(time, KyTimerBase::formatTime(3723004000LL));
    QCOMPARE(frame->getApplicationFlagFormat(), QStringLiteral("   ----- "));

    frame->addFrameFlag(0x200);
    frame->setTimeStampInUs(5000000);
    QCOMPARE(frame->getApplicationFlagFormat(), QStringLiteral("   ----- "));
    QCOMPARE(frame->getApplicationTimerFormat(nullptr), time);

    frame->assignValues(13, 5000000, -1, frame->getFrameFlags(), 0, 0, 0);
    QCOMPARE(frame->getApplicationFlagFormat(), QStringLiteral("   ----F "));
    QCOMPARE(frame->getApplicationTimerFormat(nullptr), KyTimerBase::formatTime(5000000));
    QCOMPARE(KyVideoFrameData::getTimeFormatMaxLength(), KyTimerBase::isDefaultTimeFormatMicroSeconds() ? 16 : 12);
}

void TestKyVideoFrameData::equality()
{
    KyReference<KyTestVideoFrame> a(new KyTestVideoFrame(5, 100));
    KyReference<KyTestVideoFrame> sameNumberOtherTime(new KyTestVideoFrame(5, 101));
    KyReference<KyTestVideoFrame> same(new KyTestVideoFrame(5, 100));
    KyReference<OtherKind> can(new OtherKind(100));
    QVERIFY(a->equals(same.data()));
    QVERIFY(!a->equals(sameNumberOtherTime.data()));
    QVERIFY(!a->equals(can.data()));
    QVERIFY(!a->equals(nullptr));
}

void TestKyVideoFrameData::scriptAndQmlViews()
{
    KyReference<KyTestVideoFrame> frame(new KyTestVideoFrame(Q_INT64_C(0x100000007), 4500, cv::Mat(48, 64, CV_8UC3)));
    QScriptEngine engine;
    const QScriptValue array = frame->toScriptValue(&engine);
    QVERIFY(array.isArray());
    QCOMPARE(array.property(QStringLiteral("length")).toInt32(), 4);
    QCOMPARE(array.property(0).toNumber(), 4500.0);
    QCOMPARE(array.property(1).toInt32(), 7);
    QCOMPARE(array.property(2).toInt32(), 64);
    QCOMPARE(array.property(3).toInt32(), 48);

    QScopedPointer<QObject> view(frame->createQData());
    QVERIFY(qobject_cast<KyVideoFrameQData*>(view.data()));
    QCOMPARE(view->property("time").toLongLong(), 4500LL);
    QCOMPARE(view->property("frameNumber").toInt(), 7);
    QCOMPARE(view->property("frameWidth").toInt(), 64);
    QCOMPARE(view->property("frameHeight").toInt(), 48);
    // The view keeps the frame alive on its own.
    KyVideoFrameData* raw = frame.data();
    frame.reset();
    QCOMPARE(qobject_cast<KyVideoFrameQData*>(view.data())->getMatImage().cols, 64);
    QCOMPARE(raw->getFrameNumber(), Q_INT64_C(0x100000007));
}

void TestKyVideoFrameData::noImagePicture()
{
    KyReference<KyTestVideoFrame> empty(new KyTestVideoFrame(1));
    const QImage picture = empty->toQImage(1);
    QCOMPARE(picture.size(), QSize(250, 250));
    QCOMPARE(picture.format(), QImage::Format_RGB32);
    QCOMPARE(picture.pixel(10, 20), qRgb(10, 20, 20));
    QCOMPARE(picture.pixel(249, 0), qRgb(249, 0, 0));

    // One picture for the whole process, also when threads ask at once.
    QVector<QFuture<const uchar*>> bits;
    for (int i = 0; i < 8; ++i)
        bits << QtConcurrent::run([] { return KyVideoFrameData::getNoImageDisplay().constBits(); });
    for (QFuture<const uchar*>& b : bits)
        QCOMPARE(b.result(), picture.constBits());
}

void TestKyVideoFrameData::toQImage_data()
{
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("type");
    QTest::addColumn<uint>("fourcc");
    QTest::addColumn<int>("downScale");
    QTest::addColumn<QSize>("size"); // invalid: a null image
    QTest::addColumn<QString>("message");

    QTest::newRow("scale 1") << 641 << 481 << CV_8UC3 << 0u << 1 << QSize(641, 481) << QString();
    QTest::newRow("scale 0") << 641 << 481 << CV_8UC3 << 0u << 0 << QSize(641, 481) << QString();
    QTest::newRow("scale 2") << 641 << 481 << CV_8UC3 << 0u << 2 << QSize(320, 240) << QString();
    QTest::newRow("16-bit") << 32 << 16 << CV_16UC3 << 0u << 1 << QSize(32, 16) << QString();
    QTest::newRow("NV12 halved") << 64 << 72 << CV_8UC1 << KyVideoFrameData::FourccNV12 << 2 << QSize(32, 24)
                                 << QString();
    QTest::newRow("factor beyond the image") << 64 << 48 << CV_8UC3 << 0u << 65 << QSize()
                                             << QStringLiteral("CV(resize) Exception: ");
    QTest::newRow("one channel, not NV12") << 64 << 48 << CV_8UC1 << 0u << 1 << QSize()
                                           << QStringLiteral("This number of channels is not supported");
    QTest::newRow("four channels") << 64 << 48 << CV_8UC4 << 0u << 1 << QSize()
                                   << QStringLiteral("This number of channels is not supported");
    QTest::newRow("float depth") << 8 << 8 << CV_32FC3 << 0u << 1 << QSize()
                                 << QStringLiteral("This type of IplImage is not implemented in KyVideoFrameData 5");
}

void TestKyVideoFrameData::toQImage()
{
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, type);
    QFETCH(uint, fourcc);
    QFETCH(int, downScale);
    QFETCH(QSize, size);
    QFETCH(QString, message);
    cv::Mat image(rows, cols, type, cv::Scalar::all(100));
    KyReference<KyTestVideoFrame> frame(new KyTestVideoFrame(1, 0, image, fourcc));
    if (!message.isEmpty())
        QTest::ignoreMessage(message.startsWith(QLatin1String("CV")) ? QtWarningMsg : QtDebugMsg,
                             QRegularExpression(QLatin1Char('^') + QRegularExpression::escape(message)));
    const QImage picture = frame->toQImage(downScale);
    if (!size.isValid()) {
        QVERIFY(picture.isNull());
    } else {
        QCOMPARE(picture.size(), size);
        QCOMPARE(picture.format(), QImage::Format_RGB888);
    }
    // The frame's own matrix is never changed.
    QCOMPARE(frame->getMatImage().cols, cols);
    QCOMPARE(frame->getMatImage().type(), type);
    QCOMPARE(frame->getMatImage().data, image.data);
}

void TestKyVideoFrameData::bgrAnd16BitPixels()
{
    cv::Mat bgr(3, 5, CV_8UC3, cv::Scalar(10, 20, 30));
    bgr.at<cv::Vec3b>(2, 4) = cv::Vec3b(200, 150, 100);
    KyReference<KyTestVideoFrame> frame(new KyTestVideoFrame(1, 0, bgr));
    const QImage picture = frame->toQImage(1);
    QCOMPARE(picture.pixel(0, 0), qRgb(30, 20, 10));
    QCOMPARE(picture.pixel(4, 2), qRgb(100, 150, 200));
    // The picture owns its pixels.
    QVERIFY(picture.constBits() != bgr.data);
    bgr.setTo(cv::Scalar::all(0));
    QCOMPARE(picture.pixel(0, 0), qRgb(30, 20, 10));

    cv::Mat deep(2, 2, CV_16UC3, cv::Scalar(0x1234, 0xFF00, 0x0080));
    frame->setMatImage(deep);
    QCOMPARE(frame->toQImage(1).pixel(1, 1), qRgb(0, 0xFF, 0x12));
}

void TestKyVideoFrameData::nv12MatchesFfmpeg_data()
{
    QTest::addColumn<QString>("colour");
    QTest::newRow("grey") << QStringLiteral("0x808080");
    QTest::newRow("red") << QStringLiteral("0xd02010");
    QTest::newRow("teal") << QStringLiteral("0x2090a0");
    QTest::newRow("near white") << QStringLiteral("0xf0f0e8");
    QTest::newRow("near black") << QStringLiteral("0x101418");
}

void TestKyVideoFrameData::nv12MatchesFfmpeg()
{
    QFETCH(QString, colour);
    const int w = 64, h = 48;
    QTemporaryDir dir;
    const QString nv12Path = dir.filePath(QStringLiteral("flat.nv12"));
    runFfmpeg({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
               QStringLiteral("color=c=%1:s=%2x%3").arg(colour).arg(w).arg(h), QStringLiteral("-frames:v"),
               QStringLiteral("1"), QStringLiteral("-pix_fmt"), QStringLiteral("nv12"), QStringLiteral("-f"),
               QStringLiteral("rawvideo"), nv12Path});
    QFile file(nv12Path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray nv12 = file.readAll();
    QCOMPARE(nv12.size(), w * h * 3 / 2);
    const QByteArray bgr = runFfmpeg({QStringLiteral("-f"), QStringLiteral("rawvideo"), QStringLiteral("-pix_fmt"),
                                      QStringLiteral("nv12"), QStringLiteral("-s"), QStringLiteral("%1x%2").arg(w).arg(h),
                                      QStringLiteral("-i"), nv12Path, QStringLiteral("-pix_fmt"),
                                      QStringLiteral("bgr24"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                                      QStringLiteral("-")});
    QCOMPARE(bgr.size(), w * h * 3);

    cv::Mat image(h * 3 / 2, w, CV_8UC1, nv12.data());
    KyReference<KyTestVideoFrame> frame(new KyTestVideoFrame(1, 0, image, KyVideoFrameData::FourccNV12));
    const QImage picture = frame->toQImage(1);
    QCOMPARE(picture.size(), QSize(w, h));
    int worst = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb p = picture.pixel(x, y);
            const uchar* ref = reinterpret_cast<const uchar*>(bgr.constData()) + 3 * (y * w + x);
            worst = qMax(worst, qAbs(qBlue(p) - ref[0]));
            worst = qMax(worst, qAbs(qGreen(p) - ref[1]));
            worst = qMax(worst, qAbs(qRed(p) - ref[2]));
        }
    }
    QVERIFY2(worst <= 2, qPrintable(QStringLiteral("largest difference %1").arg(worst)));
}

QTEST_MAIN(TestKyVideoFrameData)
#include "tst_kyvideoframedata.moc"
