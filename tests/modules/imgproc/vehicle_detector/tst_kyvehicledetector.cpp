// The vehicle detector on drawn 1280 x 720 roads with a vehicle seen from
// behind (a symmetric dark box with a window and a bumper band): the
// shipped cascade's hits against OpenCV's bare detectMultiScale; tracks
// from scripted hits (drawn at once, a reused slot drawn from the next hit,
// timeout 15, history life 20, the look distance 1.1, two hits in one
// frame); frames it cannot analyse; the plug-in with its temporary cascade
// file. Main thread (the detector's calls are made directly, as the
// analyser thread would).
#include "kyimageprocessordescriptor.h"
#include "kyimageprocessorfactory.h"
#include "kytestpaths.h"
#include "kytestvideoframe.h"
#include "kyvehicledetector.h"

#include <QtCore/QDir>
#include <QtTest/QtTest>

#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <cmath>
#include <deque>

namespace {

const int Rows = 720, Cols = 1280;

QString cascadeFile()
{
    return QDir::cleanPath(kyTestSourceDir()
                           + QStringLiteral("/../application/modules/imgproc/vehicle_detector/cascade/vehicle.xml"));
}

// A road with a vehicle whose box starts at (x, y) of the frame, w wide.
cv::Mat road(int x = 300, int y = 520, int w = 120, int brighten = 0)
{
    cv::Mat img(Rows, Cols, CV_8UC3, cv::Scalar(95, 90, 85));
    img(cv::Rect(0, 0, Cols, Rows / 2)).setTo(cv::Scalar(170, 120, 60));
    if (w > 0) {
        const int h = w * 85 / 100;
        cv::rectangle(img, cv::Rect(x, y, w, h), cv::Scalar(30, 30, 30), cv::FILLED);
        cv::rectangle(img, cv::Rect(x + w / 10, y + h / 20 + 2, w - 2 * (w / 10), h / 5), cv::Scalar(90, 90, 90),
                      cv::FILLED);
        cv::rectangle(img, cv::Rect(x, y + h - h / 6, w, h / 10), cv::Scalar(70, 70, 70), cv::FILLED);
    }
    img += cv::Scalar::all(brighten);
    return img;
}

// The default vehicle's box with a margin of 4, in search-area pixels.
const cv::Rect VehicleHit(146, 76, 68, 59);

class ScriptedDetector : public KyVehicleDetector
{
public:
    explicit ScriptedDetector(const QString& path = cascadeFile()) : KyVehicleDetector(path) {}
    std::deque<std::vector<cv::Rect>> script; // hits of the coming frames; none when empty
    bool scripted = true;
    std::vector<cv::Rect> cascadeHits(const cv::Mat& area, const cv::Size& min, const cv::Size& max)
    {
        return KyVehicleDetector::findHits(area, min, max);
    }

protected:
    std::vector<cv::Rect> findHits(const cv::Mat& area, const cv::Size& min, const cv::Size& max) override
    {
        if (!scripted)
            return KyVehicleDetector::findHits(area, min, max);
        if (script.empty())
            return {};
        std::vector<cv::Rect> hits = script.front();
        script.pop_front();
        return hits;
    }
};

// Runs one frame; the reported rectangles as (x1, y1, x2, y2).
QVector<QRect> run(KyVehicleDetector* d, const cv::Mat& image, bool* emitted = nullptr)
{
    QSignalSpy spy(d, &KyImageProcessor::updateObjectList);
    d->processVideoFrame(KyReference<KyVideoFrameData>(new KyTestVideoFrame(1, 0, image)));
    if (emitted)
        *emitted = spy.size() == 1;
    QVector<QRect> rects;
    if (spy.size() != 1)
        return rects;
    for (const KyImageProcessor::Object& o : spy.at(0).at(1).value<QList<KyImageProcessor::Object>>()) {
        if (o.polygon.size() != 5 || o.polygon.first() != o.polygon.last() || o.pen.color() != QColor(Qt::green)
            || o.pen.width() != 4)
            qWarning("not a closed green rectangle");
        rects << QRect(o.polygon.at(0), o.polygon.at(2));
    }
    return rects;
}

QRect drawnAt(const cv::Rect& r)
{
    return QRect(QPoint(2 * r.x, 2 * r.y + Rows / 2), QPoint(2 * (r.x + r.width), 2 * (r.y + r.height) + Rows / 2));
}

} // namespace

class TestKyVehicleDetector : public QObject
{
    Q_OBJECT

private slots:
    void cascadeHitsAreOpenCVs();
    void newTrackIsDrawnAtOnce();
    void reusedSlotIsDrawnFromTheNextHit();
    void trackTimesOutAfter15Frames();
    void historyLivesFor20Frames();
    void lookDistance_data();
    void lookDistance();
    void secondHitUsesTheFirstsHistory();
    void framesItCannotAnalyse_data();
    void framesItCannotAnalyse();
    void newFrameSizeClearsTracks();
    void pluginAndItsCascadeFile();
};

void TestKyVehicleDetector::cascadeHitsAreOpenCVs()
{
    KyReference<ScriptedDetector> d(new ScriptedDetector);
    cv::CascadeClassifier bare(cascadeFile().toStdString());
    QVERIFY(!bare.empty());
    for (int x : {300, 600, 900}) {
        cv::Mat half;
        cv::pyrDown(road(x), half, cv::Size(Cols / 2, Rows / 2));
        const cv::Mat area = half(cv::Rect(0, 180, 540, 180)).clone();
        std::vector<cv::Rect> expected;
        bare.detectMultiScale(area, expected, 1.25, 2, cv::CASCADE_DO_CANNY_PRUNING, cv::Size(54, 18),
                              cv::Size(270, 90));
        const std::vector<cv::Rect> hits = d->cascadeHits(area, cv::Size(54, 18), cv::Size(270, 90));
        QCOMPARE(hits.size(), expected.size());
        for (size_t i = 0; i < hits.size(); ++i)
            QVERIFY(hits[i] == expected[i]);
        // Vehicles inside the search area (x under 540 in the half image) are found.
        if (x / 2 + 60 < 540) {
            QVERIFY(!hits.empty());
            QVERIFY(std::abs(hits[0].x + hits[0].width / 2 - (x / 2 + 30)) <= 8);
        }
    }
    // The real cascade end to end: the vehicle is outlined where it is.
    d->scripted = false;
    const QVector<QRect> drawn = run(d.data(), road());
    QCOMPARE(drawn.size(), 1);
    QVERIFY(std::abs(drawn[0].center().x() - 360) <= 16);
    QVERIFY(std::abs(drawn[0].center().y() - 571) <= 24);
}

void TestKyVehicleDetector::newTrackIsDrawnAtOnce()
{
    KyReference<ScriptedDetector> d(new ScriptedDetector);
    d->script.push_back({VehicleHit});
    QCOMPARE(run(d.data(), road()), QVector<QRect>{drawnAt(VehicleHit)});
    QCOMPARE(d->tracks().size(), size_t(1));
    // Without further hits it stays drawn while it looks the same.
    QCOMPARE(run(d.data(), road()), QVector<QRect>{drawnAt(VehicleHit)});
    // A track at (10, 20)-(60, 70) of the search area is drawn at (20, 400)-(120, 500).
    QCOMPARE(drawnAt(cv::Rect(10, 20, 50, 50)), QRect(QPoint(20, 400), QPoint(120, 500)));
}

void TestKyVehicleDetector::reusedSlotIsDrawnFromTheNextHit()
{
    KyReference<ScriptedDetector> d(new ScriptedDetector);
    d->script.push_back({VehicleHit});
    run(d.data(), road());
    for (int i = 2; i <= 16; ++i)
        run(d.data(), road());
    QVERIFY(!d->tracks().at(0).active);
    QVERIFY(d->history().empty());
    // The next vehicle takes the inactive slot's index but not the slot.
    d->script.push_back({VehicleHit});
    QVERIFY(run(d.data(), road()).isEmpty());
    QCOMPARE(d->tracks().size(), size_t(1));
    QCOMPARE(d->history().size(), size_t(1));
    QCOMPARE(d->history().at(0).track, 0);
    // The confirming hit near that history entry brings the slot back.
    d->script.push_back({VehicleHit});
    QCOMPARE(run(d.data(), road()), QVector<QRect>{drawnAt(VehicleHit)});
    QCOMPARE(d->tracks().size(), size_t(1));
}

void TestKyVehicleDetector::trackTimesOutAfter15Frames()
{
    KyReference<ScriptedDetector> d(new ScriptedDetector);
    d->script.push_back({VehicleHit});
    for (int n = 1; n <= 15; ++n)
        QVERIFY2(run(d.data(), road()).size() == 1, qPrintable(QString::number(n)));
    QVERIFY(run(d.data(), road()).isEmpty()); // frame 16: 15 frames unconfirmed
    QVERIFY(!d->tracks().at(0).active);
}

void TestKyVehicleDetector::historyLivesFor20Frames()
{
    KyReference<ScriptedDetector> d(new ScriptedDetector);
    for (int n = 1; n <= 25; ++n) {
        d->script.push_back({VehicleHit});
        run(d.data(), road());
    }
    QCOMPARE(d->history().size(), size_t(20));
    QCOMPARE(d->history().front().frame, qint64(6));
    QCOMPARE(d->frameCounter(), qint64(25));
}

void TestKyVehicleDetector::lookDistance_data()
{
    // The whole frame brighter by b: the half image inside the track by
    // exactly b, a distance of b * sqrt(3 / area) (area = 68 x 59 pixels).
    const double perStep = std::sqrt(3.0 / (68.0 * 59.0));
    const int lastDrawn = int(std::ceil(1.1 / perStep)) - 1;
    QTest::addColumn<int>("brighten");
    QTest::addColumn<bool>("drawn");
    QTest::newRow("same look") << 0 << true;
    QTest::addRow("distance %.4f", lastDrawn * perStep) << lastDrawn << true;
    QTest::addRow("distance %.4f", (lastDrawn + 1) * perStep) << lastDrawn + 1 << false;
}

void TestKyVehicleDetector::lookDistance()
{
    QFETCH(int, brighten);
    QFETCH(bool, drawn);
    KyReference<ScriptedDetector> d(new ScriptedDetector);
    d->script.push_back({VehicleHit});
    run(d.data(), road());
    QCOMPARE(run(d.data(), road(300, 520, 120, brighten)).size(), drawn ? 1 : 0);
    QVERIFY(d->tracks().at(0).active);
}

void TestKyVehicleDetector::secondHitUsesTheFirstsHistory()
{
    KyReference<ScriptedDetector> d(new ScriptedDetector);
    d->script.push_back({VehicleHit, VehicleHit});
    QCOMPARE(run(d.data(), road()).size(), 1);
    QCOMPARE(d->tracks().size(), size_t(1));
    QCOMPARE(d->history().size(), size_t(2));
    QCOMPARE(d->history().at(1).track, 0);
    // A hit on flat road has no edges and no history: it is no vehicle.
    d->script.push_back({cv::Rect(400, 100, 60, 60)});
    QCOMPARE(run(d.data(), road()).size(), 1);
    QCOMPARE(d->tracks().size(), size_t(1));
}

void TestKyVehicleDetector::framesItCannotAnalyse_data()
{
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("badCascade");
    QTest::newRow("201 wide") << 201 << 720 << CV_8UC3 << false;
    QTest::newRow("202 wide") << 202 << 720 << CV_8UC3 << false;
    QTest::newRow("3 high") << 1280 << 3 << CV_8UC3 << false;
    QTest::newRow("4 high") << 1280 << 4 << CV_8UC3 << false;
    QTest::newRow("grey") << 1280 << 720 << CV_8UC1 << false;
    QTest::newRow("16-bit") << 1280 << 720 << CV_16UC3 << false;
    QTest::newRow("cascade not loaded") << 1280 << 720 << CV_8UC3 << true;
}

void TestKyVehicleDetector::framesItCannotAnalyse()
{
    QFETCH(int, cols);
    QFETCH(int, rows);
    QFETCH(int, type);
    QFETCH(bool, badCascade);
    const QString missing = QDir::tempPath() + QStringLiteral("/no_such_vehicle.xml");
    if (badCascade)
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("ERROR: failed to load Haar cascade ") + missing));
    KyReference<ScriptedDetector> d(new ScriptedDetector(badCascade ? missing : cascadeFile()));
    d->scripted = false;
    cv::Mat image = type == CV_8UC3 && cols == Cols && rows == Rows ? road() : cv::Mat(rows, cols, type, cv::Scalar::all(60));
    bool emitted = false;
    QVERIFY(run(d.data(), image, &emitted).isEmpty());
    QVERIFY(emitted);
    // No image: no signal.
    run(d.data(), cv::Mat(), &emitted);
    QVERIFY(!emitted);
}

void TestKyVehicleDetector::newFrameSizeClearsTracks()
{
    KyReference<ScriptedDetector> d(new ScriptedDetector);
    d->script.push_back({VehicleHit});
    QCOMPARE(run(d.data(), road()).size(), 1);
    // A smaller frame: the old rectangle would lie outside its half image.
    cv::Mat small(240, 320, CV_8UC3, cv::Scalar(95, 90, 85));
    bool emitted = false;
    QVERIFY(run(d.data(), small, &emitted).isEmpty());
    QVERIFY(emitted);
    QVERIFY(d->tracks().empty());
    QVERIFY(d->history().empty());
}

void TestKyVehicleDetector::pluginAndItsCascadeFile()
{
    const QStringList before = QDir::temp().entryList({QStringLiteral("*_vehicle.xml")}, QDir::Files);
    KyImageProcessorFactory* factory = KyImageProcessorFactory::instance();
    factory->loadPlugins();
    KyImageProcessorDescriptor* descriptor = factory->getDescriptor(QStringLiteral("vehicle-detector"));
    QVERIFY(descriptor);
    QCOMPARE(descriptor->getDescription(), QStringLiteral("Vehicle detector"));
    QVERIFY(!factory->getDescriptor(QStringLiteral("Vehicle-Detector")));
    QStringList added = QDir::temp().entryList({QStringLiteral("*_vehicle.xml")}, QDir::Files);
    for (const QString& name : before)
        added.removeAll(name);
    QCOMPARE(added.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^.{6}_vehicle\\.xml$")).match(added.at(0)).hasMatch());
    QFile copy(QDir::temp().filePath(added.at(0)));
    QFile original(cascadeFile());
    QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), original.readAll());
    copy.close();

    KyReference<KyImageProcessor> processor(descriptor->createImageProcessor(nullptr));
    QCOMPARE(processor->getObjectText(), QStringLiteral("vehicle-detector"));
    QSignalSpy spy(processor.data(), &KyImageProcessor::updateObjectList);
    processor->processVideoFrame(KyReference<KyVideoFrameData>(new KyTestVideoFrame(1, 0, road())));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(1).value<QList<KyImageProcessor::Object>>().size(), 1);

    // The file lives as long as the descriptor.
    delete descriptor;
    QVERIFY(!QFile::exists(copy.fileName()));
    QVERIFY(!factory->getDescriptor(QStringLiteral("vehicle-detector")));
}

QTEST_MAIN(TestKyVehicleDetector)
#include "tst_kyvehicledetector.moc"
