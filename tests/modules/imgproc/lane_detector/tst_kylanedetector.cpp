// The lane detector: lanes drawn with known slope and intercept on a
// 1280 x 720 road are found within 2 pixels at the reference row and at the
// bottom; the drawing of a set model (one line, both, an intercept of 0, a
// nearly flat line); frames without markings or that the image library
// cannot take; the plug-in as the factory finds it. Main thread (the
// detector's calls are made directly, as the analyser thread would).
#include "kyimageprocessordescriptor.h"
#include "kyimageprocessorfactory.h"
#include "kylanedetector.h"
#include "kytestvideoframe.h"

#include <QtTest/QtTest>

#include <opencv2/imgproc.hpp>

namespace {

using Line = KyLaneDetector::Line;
const int Rows = 720, Cols = 1280, H = 360, Q = 90;

Line line(float m, float b)
{
    Line l;
    l.slope = m;
    l.intercept = b;
    l.restart = false;
    return l;
}

// A grey road with bright lines y = m x + b (lower-half coordinates).
cv::Mat road(const QVector<QPair<float, float>>& lanes, bool horizontalBar = false)
{
    cv::Mat image(Rows, Cols, CV_8UC3, cv::Scalar(85, 90, 95));
    cv::rectangle(image, cv::Rect(0, 0, Cols, H), cv::Scalar(170, 120, 60), cv::FILLED); // sky
    for (const auto& lane : lanes) {
        const float m = lane.first, b = lane.second;
        // From the top of the lower half to its bottom.
        const cv::Point p0(int((0 - b) / m), H), p1(int((H - b) / m), Rows - 1);
        cv::line(image, p0, p1, cv::Scalar(255, 255, 255), 5, cv::LINE_8);
    }
    if (horizontalBar)
        cv::rectangle(image, cv::Rect(200, H + 300, 800, 4), cv::Scalar(255, 255, 255), cv::FILLED);
    return image;
}

QList<KyImageProcessor::Object> run(KyLaneDetector* detector, const cv::Mat& image, bool* emitted = nullptr)
{
    QSignalSpy spy(detector, &KyImageProcessor::updateObjectList);
    detector->processVideoFrame(KyReference<KyVideoFrameData>(new KyTestVideoFrame(1, 0, image)));
    if (emitted)
        *emitted = spy.size() == 1;
    if (spy.size() != 1)
        return {};
    if (spy.at(0).at(0).toString() != QLatin1String("lane-detector"))
        qWarning("wrong key");
    return spy.at(0).at(1).value<QList<KyImageProcessor::Object>>();
}

} // namespace

class TestKyLaneDetector : public QObject
{
    Q_OBJECT

private slots:
    void findsDrawnLanes_data();
    void findsDrawnLanes();
    void drawsTheModel_data();
    void drawsTheModel();
    void framesWithoutMarkingsOrImage();
    void pluginInTheFactory();
};

void TestKyLaneDetector::findsDrawnLanes_data()
{
    QTest::addColumn<float>("mA");
    QTest::addColumn<float>("bA");
    QTest::addColumn<float>("mB");
    QTest::addColumn<float>("bB");
    QTest::newRow("symmetric") << 0.6f << -420.0f << -0.6f << 420.0f;
    QTest::newRow("steep right, steep left") << 1.2f << -1150.0f << -0.9f << 700.0f;
}

void TestKyLaneDetector::findsDrawnLanes()
{
    QFETCH(float, mA);
    QFETCH(float, bA);
    QFETCH(float, mB);
    QFETCH(float, bB);
    KyReference<KyLaneDetector> detector(new KyLaneDetector);
    const QList<KyImageProcessor::Object> objects = run(detector.data(), road({{mA, bA}, {mB, bB}}));
    QCOMPARE(objects.size(), 3);
    const Line a = detector->lineA(), b = detector->lineB();
    QVERIFY(a.isKnown() && b.isKnown());
    // x at the reference row and at the bottom of the lower half.
    auto xAt = [](float m, float c, float y) { return (y - c) / m; };
    QVERIFY2(qAbs(xAt(a.slope, a.intercept, Q) - xAt(mA, bA, Q)) <= 2.0f, qPrintable(QString::number(a.slope)));
    QVERIFY(qAbs(xAt(a.slope, a.intercept, H) - xAt(mA, bA, H)) <= 2.0f);
    QVERIFY(qAbs(xAt(b.slope, b.intercept, Q) - xAt(mB, bB, Q)) <= 2.0f);
    QVERIFY(qAbs(xAt(b.slope, b.intercept, H) - xAt(mB, bB, H)) <= 2.0f);
    // The drawn lines start at the reference row where the lanes are.
    QVERIFY(qAbs(objects.at(0).polygon.at(0).x() - xAt(mA, bA, Q)) <= 2);
    QCOMPARE(objects.at(0).polygon.at(0).y(), H + Q);
    QVERIFY(qAbs(objects.at(1).polygon.at(0).x() - xAt(mB, bB, Q)) <= 2);
    QCOMPARE(objects.at(0).pen.color(), QColor(Qt::red));
    QCOMPARE(objects.at(2).pen.color(), QColor(Qt::green));
    QCOMPARE(objects.at(2).polygon.at(1).y(), Rows);
    QVERIFY(qAbs(objects.at(2).polygon.at(1).x() - (xAt(mA, bA, H) + xAt(mB, bB, H)) / 2) <= 2);

    // A second look at the same road keeps the lanes where they are.
    run(detector.data(), road({{mA, bA}, {mB, bB}}));
    QCOMPARE(detector->lineA().updates, 2);
    QVERIFY(qAbs(xAt(detector->lineA().slope, detector->lineA().intercept, Q) - xAt(mA, bA, Q)) <= 2.0f);
}

void TestKyLaneDetector::drawsTheModel_data()
{
    QTest::addColumn<float>("mA");
    QTest::addColumn<float>("bA");
    QTest::addColumn<float>("mB");
    QTest::addColumn<float>("bB");
    QTest::addColumn<QVector<QPoint>>("points"); // two per object
    QTest::newRow("A alone") << 0.5f << 20.0f << 0.0f << 0.0f
                             << QVector<QPoint>{QPoint(140, 450), QPoint(1280, 1020)};
    QTest::newRow("B alone") << 0.0f << 5.0f << -0.5f << 300.0f
                             << QVector<QPoint>{QPoint(420, 450), QPoint(0, 660)};
    QTest::newRow("both and centre")
        << 0.5f << 20.0f << -0.5f << 300.0f
        << QVector<QPoint>{QPoint(140, 450), QPoint(1280, 1020), QPoint(420, 450), QPoint(0, 660), QPoint(280, 450),
                           QPoint(280, 720)};
    QTest::newRow("intercept 0 is unknown") << 0.5f << 0.0f << -0.5f << 300.0f
                                            << QVector<QPoint>{QPoint(420, 450), QPoint(0, 660)};
    // Nearly flat: the reference-row crossing lies far away and is clamped.
    QTest::newRow("nearly flat") << 1e-12f << 20.0f << 0.0f << 0.0f
                                 << QVector<QPoint>{QPoint(1 << 24, 450), QPoint(1280, 380)};
}

void TestKyLaneDetector::drawsTheModel()
{
    QFETCH(float, mA);
    QFETCH(float, bA);
    QFETCH(float, mB);
    QFETCH(float, bB);
    QFETCH(QVector<QPoint>, points);
    KyReference<KyLaneDetector> detector(new KyLaneDetector);
    detector->setLaneModel(line(mA, bA), line(mB, bB));
    // Only a flat marking: segments, none a lane candidate, so the model stays.
    const QList<KyImageProcessor::Object> objects = run(detector.data(), road({}, true));
    QVector<QPoint> drawn;
    for (const KyImageProcessor::Object& o : objects) {
        QCOMPARE(o.polygon.size(), 2);
        QCOMPARE(o.pen.width(), 4);
        QVERIFY(o.infoText.isEmpty());
        drawn << o.polygon.at(0) << o.polygon.at(1);
    }
    QCOMPARE(drawn, points);
}

void TestKyLaneDetector::framesWithoutMarkingsOrImage()
{
    KyReference<KyLaneDetector> detector(new KyLaneDetector);
    detector->setLaneModel(line(0.5f, 20.0f), line(-0.5f, 300.0f));
    bool emitted = false;
    QVERIFY(run(detector.data(), road({}), &emitted).isEmpty());
    QVERIFY(emitted);
    QVERIFY(detector->lineA().restart && detector->lineB().restart);

    // No image: no signal at all.
    run(detector.data(), cv::Mat(), &emitted);
    QVERIFY(!emitted);
    // What the image library cannot take gives an empty list, never an exception.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^lane detector:")));
    QVERIFY(run(detector.data(), cv::Mat(720, 1280, CV_8UC2, cv::Scalar::all(9)), &emitted).isEmpty());
    QVERIFY(emitted);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^lane detector:")));
    QVERIFY(run(detector.data(), cv::Mat(1, 1280, CV_8UC3, cv::Scalar::all(9)), &emitted).isEmpty());
    QVERIFY(emitted);
}

void TestKyLaneDetector::pluginInTheFactory()
{
    KyImageProcessorFactory* factory = KyImageProcessorFactory::instance();
    factory->loadPlugins();
    KyImageProcessorDescriptor* descriptor = factory->getDescriptor(QStringLiteral("lane-detector"));
    QVERIFY(descriptor);
    QCOMPARE(descriptor->getDescription(), QStringLiteral("Lane detector"));
    QVERIFY(!factory->getDescriptor(QStringLiteral("Lane-Detector")));
    KyReference<KyImageProcessor> processor(descriptor->createImageProcessor(nullptr));
    QCOMPARE(processor->getObjectText(), QStringLiteral("lane-detector"));
    QCOMPARE(processor->refCount(), 1);
}

QTEST_MAIN(TestKyLaneDetector)
#include "tst_kylanedetector.moc"
