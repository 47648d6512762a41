// The number-plate detector: nesting of cascade rectangles, the character
// gate at scripted confidences, drawn 1280 x 720 scenes whose plates the
// real character analysis checks (outline and "1740 / width" text), the
// same scenes through the shipped cascade on the analyser thread, the
// cascade's rectangles against python3-opencv's (plate_peer.py), frames it
// cannot analyse, and the plug-in with its temporary cascade file and
// without one. Main thread (the calls are made directly, as the analyser
// thread would), unless the analyser thread is named.
#include "kyimageanalyzerthread.h"
#include "kyimageprocessordescriptor.h"
#include "kyimageprocessorfactory.h"
#include "kyplatedetector.h"
#include "kytestchildrun.h"
#include "kytestpaths.h"
#include "kytestvideoframe.h"
#include "plateregiondetector.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <opencv2/imgproc.hpp>

#include <deque>

Q_DECLARE_METATYPE(cv::Rect)
Q_DECLARE_METATYPE(cv::Mat)

namespace {

// The cascade the plug-in ships, in the sources.
QString cascadeFile()
{
    return QDir::cleanPath(kyTestSourceDir()
                           + QStringLiteral("/../application/modules/imgproc/plate_detector/cascade/plate-eu.xml"));
}

// Scripted cascade: the rectangles of the coming frames (none when empty).
class ScriptedRegions : public PlateRegionDetector
{
public:
    ScriptedRegions() : PlateRegionDetector(QString()) { cascadeLoaded = true; }
    std::deque<std::vector<cv::Rect>> script;
    cv::Mat lastInput;

protected:
    std::vector<cv::Rect> runCascade(const cv::Mat& equalised, const cv::Size&, const cv::Size&) override
    {
        lastInput = equalised.clone();
        if (script.empty())
            return {};
        std::vector<cv::Rect> r = script.front();
        script.pop_front();
        return r;
    }
};

// Optionally scripted confidences (-1: the real character analysis).
class ScriptedDetector : public KyPlateDetector
{
public:
    explicit ScriptedDetector(ScriptedRegions* r) : KyPlateDetector(std::unique_ptr<PlateRegionDetector>(r)), regions(r)
    {
    }
    ScriptedRegions* regions;
    int confidence = -1;
    QVector<cv::Size> analysedSizes;

protected:
    int characterConfidence(KyPipelineData& c) override
    {
        analysedSizes << c.plateImage.size();
        return confidence < 0 ? KyPlateDetector::characterConfidence(c) : confidence;
    }
};

// A bold condensed glyph of height h at topLeft (as the pipeline's tests draw).
void drawGlyph(cv::Mat& img, const std::string& s, cv::Point topLeft, int h, int value)
{
    cv::Mat probe = cv::Mat::zeros(140, 140, CV_8UC1);
    cv::putText(probe, s, cv::Point(20, 110), cv::FONT_HERSHEY_SIMPLEX, 3.0, cv::Scalar(255), 15, cv::LINE_8);
    cv::Mat glyph;
    cv::resize(probe(cv::boundingRect(probe)), glyph, cv::Size(h * 11 / 20, h), 0, 0, cv::INTER_AREA);
    img(cv::Rect(topLeft, glyph.size())).setTo(cv::Scalar(value), glyph > 127);
}

// A 184 x 46 plate of 7 characters, dark on light.
cv::Mat plate()
{
    cv::Mat p(46, 184, CV_8UC1, cv::Scalar(210));
    const std::string letters = "HKEXNZT";
    for (int i = 0; i < 7; ++i)
        drawGlyph(p, letters.substr(size_t(i), 1), cv::Point(15 + 22 * i, 12), 22, 30);
    return p;
}

// A 1280 x 720 BGR scene with drawn plates at the given rectangles and
// blank light patches at `blanks`.
cv::Mat scene(const std::vector<cv::Rect>& plates, const std::vector<cv::Rect>& blanks = {})
{
    cv::Mat grey(720, 1280, CV_8UC1, cv::Scalar(90));
    cv::rectangle(grey, cv::Rect(0, 0, 1280, 300), cv::Scalar(150), cv::FILLED);
    for (const cv::Rect& r : plates) {
        cv::Mat scaled;
        cv::resize(plate(), scaled, r.size(), 0, 0, cv::INTER_AREA);
        scaled.copyTo(grey(r));
    }
    for (const cv::Rect& r : blanks)
        grey(r).setTo(210);
    cv::Mat bgr;
    cv::cvtColor(grey, bgr, cv::COLOR_GRAY2BGR);
    return bgr;
}

QList<KyImageProcessor::Object> run(KyPlateDetector* d, const cv::Mat& image, bool* emitted = nullptr)
{
    QSignalSpy spy(d, &KyImageProcessor::updateObjectList);
    d->processVideoFrame(KyReference<KyVideoFrameData>(new KyTestVideoFrame(1, 0, image)));
    if (emitted)
        *emitted = spy.size() == 1;
    if (spy.size() != 1)
        return {};
    if (spy.at(0).at(0).toString() != QLatin1String("number-plate-detector"))
        qWarning("wrong key");
    return spy.at(0).at(1).value<QList<KyImageProcessor::Object>>();
}

} // namespace

class TestKyPlateDetector : public QObject
{
    Q_OBJECT
private slots:
    void grouping_data();
    void grouping();
    void gate_data();
    void gate();
    void drawnScene();
    void throughTheAnalyser();
    void shippedCascade_data();
    void shippedCascade();
    void detectIsOpenCVs();
    void frames_data();
    void frames();
    void pluginAndItsCascadeFile();
    void pluginWithoutCascadeFile();
};

void TestKyPlateDetector::grouping_data()
{
    QTest::addColumn<QVector<cv::Rect>>("rects");
    QTest::addColumn<QVector<cv::Rect>>("top");
    QTest::addColumn<int>("childrenOfLast");
    const cv::Rect big(100, 100, 200, 50);
    QTest::newRow("smaller centre inside") << QVector<cv::Rect>{big, {150, 110, 40, 20}} << QVector<cv::Rect>{big}
                                           << 1;
    // Centre (300, 125): on the right edge, not inside.
    QTest::newRow("centre on the right edge") << QVector<cv::Rect>{big, {280, 115, 40, 20}}
                                              << QVector<cv::Rect>{{280, 115, 40, 20}, big} << 0;
    // Centre (200, 150): on the bottom edge.
    QTest::newRow("centre on the bottom edge") << QVector<cv::Rect>{big, {180, 140, 40, 20}}
                                               << QVector<cv::Rect>{{180, 140, 40, 20}, big} << 0;
    QTest::newRow("three deep, ascending area")
        << QVector<cv::Rect>{{0, 0, 60, 20}, big, {120, 105, 100, 40}, {140, 110, 40, 20}}
        << QVector<cv::Rect>{{0, 0, 60, 20}, big} << 1;
}

void TestKyPlateDetector::grouping()
{
    QFETCH(QVector<cv::Rect>, rects);
    QFETCH(QVector<cv::Rect>, top);
    QFETCH(int, childrenOfLast);
    PlateRegionDetector d{QString()};
    d.groupRegions(std::vector<cv::Rect>(rects.begin(), rects.end()));
    QCOMPARE(int(d.regions.size()), top.size());
    for (int i = 0; i < top.size(); ++i)
        QCOMPARE(d.regions[size_t(i)].rect, top[i]);
    QCOMPARE(int(d.regions.back().children.size()), childrenOfLast);
    if (QByteArray(QTest::currentDataTag()) == "three deep, ascending area")
        QCOMPARE(int(d.regions.back().children[0].children.size()), 1);
}

void TestKyPlateDetector::gate_data()
{
    QTest::addColumn<int>("confidence");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    QTest::newRow("9 is not reported") << 9 << 100 << QString();
    QTest::newRow("10 is") << 10 << 100 << QStringLiteral("17.40 m");
    QTest::newRow("116 wide") << 100 << 116 << QStringLiteral("15.00 m");
}

void TestKyPlateDetector::gate()
{
    QFETCH(int, confidence);
    QFETCH(int, width);
    QFETCH(QString, text);
    auto* regions = new ScriptedRegions;
    KyReference<ScriptedDetector> d(new ScriptedDetector(regions));
    d->confidence = confidence;
    const cv::Rect r(400, 500, width, 30);
    // The nested one is never analysed on its own.
    regions->script.push_back({r, cv::Rect(410, 505, 40, 20)});
    const QList<KyImageProcessor::Object> objects = run(d.data(), scene({}));
    QCOMPARE(d->analysedSizes, QVector<cv::Size>{cv::Size(184, 46)});
    QCOMPARE(objects.size(), text.isEmpty() ? 0 : 1);
    if (text.isEmpty())
        return;
    const KyImageProcessor::Object& o = objects.at(0);
    QCOMPARE(o.polygon, QPolygon(QVector<QPoint>{{400, 500}, {400 + width, 500}, {400 + width, 530}, {400, 530},
                                                 {400, 500}}));
    QCOMPARE(o.pen.color(), QColor(Qt::red));
    QCOMPARE(o.pen.width(), 2);
    QCOMPARE(o.infoText, text);
    QCOMPARE(o.infoPos, QPoint(410, 532));
}

void TestKyPlateDetector::drawnScene()
{
    // Two drawn plates (116 and 174 wide) and a blank plate-like patch:
    // the character analysis passes the plates and rejects the blank one.
    auto* regions = new ScriptedRegions;
    KyReference<ScriptedDetector> d(new ScriptedDetector(regions));
    const cv::Rect a(300, 450, 116, 29), b(800, 500, 174, 44), blank(600, 380, 116, 29);
    regions->script.push_back({a, blank, b});
    const QList<KyImageProcessor::Object> objects = run(d.data(), scene({a, b}, {blank}));
    QCOMPARE(objects.size(), 2);
    QCOMPARE(objects.at(0).polygon.at(0), QPoint(a.x, a.y));
    QCOMPARE(objects.at(0).infoText, QStringLiteral("15.00 m"));
    QCOMPARE(objects.at(1).polygon.at(2), QPoint(b.x + b.width, b.y + b.height));
    QCOMPARE(objects.at(1).infoText, QStringLiteral("10.00 m"));
    // The cascade saw the equalised grey frame.
    QCOMPARE(regions->lastInput.type(), CV_8UC1);
    double lo = 0, hi = 0;
    cv::minMaxLoc(regions->lastInput, &lo, &hi);
    QCOMPARE(hi, 255.0);
}

void TestKyPlateDetector::throughTheAnalyser()
{
    // A drawn scene with two plates on the analyser thread: both outlined in
    // the merged list that arrives on this thread.
    auto* regions = new ScriptedRegions;
    KyReference<ScriptedDetector> d(new ScriptedDetector(regions));
    const cv::Rect a(200, 400, 116, 29), b(900, 420, 145, 36);
    regions->script.push_back({b, a});
    KyImageAnalyzerThread* analyzer = new KyImageAnalyzerThread;
    QSignalSpy merged(analyzer, &KyImageAnalyzerThread::updateObjectList);
    analyzer->addImageProcessor(KyReference<KyImageProcessor>(d.data()));
    analyzer->start();
    analyzer->queueVideoFrameData(KyReference<KyVideoFrameData>(new KyTestVideoFrame(1, 0, scene({a, b}))));
    QVERIFY(merged.wait(5000));
    const QList<KyImageProcessor::Object> objects = merged.last().at(0).value<QList<KyImageProcessor::Object>>();
    analyzer->stopAndDelete();
    QCOMPARE(objects.size(), 2);
    QStringList texts;
    for (const KyImageProcessor::Object& o : objects)
        texts << o.infoText;
    texts.sort();
    QCOMPARE(texts, (QStringList{QStringLiteral("12.00 m"), QStringLiteral("15.00 m")}));
}

void TestKyPlateDetector::shippedCascade_data()
{
    QTest::addColumn<QVector<cv::Rect>>("plates");
    const cv::Rect a(300, 450, 116, 29);
    QTest::newRow("116 wide") << QVector<cv::Rect>{a};
    QTest::newRow("116 and 174 wide") << QVector<cv::Rect>{a, {800, 500, 174, 44}};
    QTest::newRow("three sizes") << QVector<cv::Rect>{{200, 400, 116, 29}, {900, 420, 145, 36}, {560, 560, 232, 58}};
}

void TestKyPlateDetector::shippedCascade()
{
    // Drawn scenes on the analyser thread through the shipped cascade and
    // the character analysis: each plate outlined once where it is, with
    // 1740 / the outline's width as its text; the blank plate-like patch
    // and the rest of the road are not outlined.
    QFETCH(QVector<cv::Rect>, plates);
    KyReference<KyPlateDetector> d(
        new KyPlateDetector(std::unique_ptr<PlateRegionDetector>(new PlateRegionDetector(cascadeFile()))));
    QVERIFY(d->regionDetector().cascadeLoaded);
    KyImageAnalyzerThread* analyzer = new KyImageAnalyzerThread;
    QSignalSpy merged(analyzer, &KyImageAnalyzerThread::updateObjectList);
    analyzer->addImageProcessor(KyReference<KyImageProcessor>(d.data()));
    analyzer->start();
    analyzer->queueVideoFrameData(KyReference<KyVideoFrameData>(
        new KyTestVideoFrame(1, 0, scene(std::vector<cv::Rect>(plates.begin(), plates.end()), {{600, 380, 116, 29}}))));
    QVERIFY(merged.wait(10000));
    const QList<KyImageProcessor::Object> objects = merged.last().at(0).value<QList<KyImageProcessor::Object>>();
    analyzer->stopAndDelete();
    QCOMPARE(objects.size(), plates.size());
    for (const cv::Rect& plate : plates) {
        int hits = 0;
        for (const KyImageProcessor::Object& o : objects) {
            const QRect r = o.polygon.boundingRect();
            const cv::Rect outline(r.x(), r.y(), r.width() - 1, r.height() - 1);
            const double overlap = double((outline & plate).area()) / double((outline | plate).area());
            if (overlap < 0.6)
                continue;
            ++hits;
            QCOMPARE(o.infoText, QString::asprintf("%1.2f m", double(1740.0f / float(outline.width))));
            QCOMPARE(o.infoPos, QPoint(outline.x + 10, outline.y + outline.height + 2));
        }
        QCOMPARE(hits, 1);
    }
}

void TestKyPlateDetector::detectIsOpenCVs()
{
    // detect() gives python3-opencv's detectMultiScale rectangles for the
    // same file and arguments on the same equalised image.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const std::vector<cv::Rect>& plates :
         {std::vector<cv::Rect>{{300, 450, 116, 29}, {800, 500, 174, 44}}, std::vector<cv::Rect>{{40, 200, 140, 35}}}) {
        cv::Mat grey;
        cv::cvtColor(scene(plates, {{600, 380, 116, 29}}), grey, cv::COLOR_BGR2GRAY);
        PlateRegionDetector detector(cascadeFile());
        std::vector<cv::Rect> ours = detector.detect(grey); // grey is equalised in place
        QFile in(dir.filePath(QStringLiteral("scene.raw")));
        QVERIFY(in.open(QIODevice::WriteOnly));
        in.write(reinterpret_cast<const char*>(grey.data), qint64(grey.total()));
        in.close();
        QProcess peer;
        peer.start(QStringLiteral("/usr/bin/python3"),
                   {kyTestSourceDir() + QStringLiteral("/modules/imgproc/plate_detector/plate_peer.py"),
                    QStringLiteral("cascade"), cascadeFile(), QString::number(grey.rows), QString::number(grey.cols),
                    in.fileName()});
        QVERIFY2(peer.waitForFinished(60000) && peer.exitStatus() == QProcess::NormalExit && peer.exitCode() == 0,
                 peer.readAllStandardError().constData());
        std::vector<cv::Rect> theirs;
        for (const QJsonValue& v : QJsonDocument::fromJson(peer.readAllStandardOutput()).array()) {
            const QJsonArray r = v.toArray();
            theirs.emplace_back(r.at(0).toInt(), r.at(1).toInt(), r.at(2).toInt(), r.at(3).toInt());
        }
        const auto byPlace = [](const cv::Rect& a, const cv::Rect& b) {
            return std::make_tuple(a.x, a.y, a.width, a.height) < std::make_tuple(b.x, b.y, b.width, b.height);
        };
        std::sort(ours.begin(), ours.end(), byPlace);
        std::sort(theirs.begin(), theirs.end(), byPlace);
        QVERIFY(ours.size() >= plates.size());
        QCOMPARE(ours.size(), theirs.size());
        for (size_t i = 0; i < ours.size(); ++i)
            QCOMPARE(ours[i], theirs[i]);
    }
}

void TestKyPlateDetector::frames_data()
{
    QTest::addColumn<cv::Mat>("image");
    QTest::addColumn<bool>("emitted");
    QTest::addColumn<int>("objects");
    const cv::Rect a(300, 450, 116, 29);
    const cv::Mat bgr = scene({a});
    cv::Mat grey, grey16, bgra, bgr16, f32, two;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    grey.convertTo(grey16, CV_16U, 256.0);
    bgr.convertTo(bgr16, CV_16UC3, 256.0);
    grey.convertTo(f32, CV_32F);
    cv::merge(std::vector<cv::Mat>{grey, grey}, two);
    QTest::newRow("empty") << cv::Mat() << false << 0;
    QTest::newRow("BGR") << bgr << true << 1;
    QTest::newRow("BGRA") << bgra << true << 1;
    QTest::newRow("grey") << grey << true << 1;
    QTest::newRow("grey 16 bit") << grey16 << true << 1;
    QTest::newRow("BGR 16 bit") << bgr16 << true << 1;
    QTest::newRow("float: empty list") << f32 << true << 0;
    QTest::newRow("two channels: empty list") << two << true << 0;
}

void TestKyPlateDetector::frames()
{
    QFETCH(cv::Mat, image);
    QFETCH(bool, emitted);
    QFETCH(int, objects);
    auto* regions = new ScriptedRegions;
    KyReference<ScriptedDetector> d(new ScriptedDetector(regions));
    regions->script.push_back({cv::Rect(300, 450, 116, 29)});
    const cv::Mat before = image.clone();
    const bool unsupported = !image.empty() && ((image.depth() != CV_8U && image.depth() != CV_16U)
                                                || image.channels() == 2);
    if (unsupported)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("are not analysed")));
    bool wasEmitted = false;
    QCOMPARE(run(d.data(), image, &wasEmitted).size(), objects);
    QCOMPARE(wasEmitted, emitted);
    if (!image.empty()) {
        cv::Mat diff = image != before;
        QCOMPARE(cv::countNonZero(diff.reshape(1)), 0); // the frame's pixels are untouched
    }
    if (unsupported) // one warning per processor, not per frame
        QCOMPARE(run(d.data(), image).size(), 0);
    // A frame without detection: one emission with an empty list.
    if (!unsupported && !image.empty()) {
        QCOMPARE(run(d.data(), image, &wasEmitted).size(), 0);
        QVERIFY(wasEmitted);
    }
}

void TestKyPlateDetector::pluginAndItsCascadeFile()
{
    const QStringList before = QDir::temp().entryList({QStringLiteral("*_plate.xml")}, QDir::Files);
    KyImageProcessorFactory* factory = KyImageProcessorFactory::instance();
    factory->loadPlugins();
    KyImageProcessorDescriptor* descriptor = factory->getDescriptor(QStringLiteral("number-plate-detector"));
    QVERIFY(descriptor);
    QCOMPARE(descriptor->getDescription(), QStringLiteral("Number plate detector"));
    QStringList added = QDir::temp().entryList({QStringLiteral("*_plate.xml")}, QDir::Files);
    for (const QString& name : before)
        added.removeAll(name);
    QCOMPARE(added.size(), 1);
    QVERIFY(QRegularExpression(QStringLiteral("^.{6}_plate\\.xml$")).match(added.at(0)).hasMatch());
    QFile copy(QDir::temp().filePath(added.at(0)));
    QFile original(cascadeFile());
    QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), original.readAll());
    copy.close();

    KyReference<KyImageProcessor> processor(descriptor->createImageProcessor(nullptr));
    QCOMPARE(processor->getObjectText(), QStringLiteral("number-plate-detector"));
    QSignalSpy spy(processor.data(), &KyImageProcessor::updateObjectList);
    processor->processVideoFrame(KyReference<KyVideoFrameData>(new KyTestVideoFrame(1, 0, scene({{300, 450, 116, 29}}))));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(1).value<QList<KyImageProcessor::Object>>().size(), 1);

    // The file lives as long as the descriptor.
    delete descriptor;
    QVERIFY(!QFile::exists(copy.fileName()));
}

void TestKyPlateDetector::pluginWithoutCascadeFile()
{
    // The temporary folder takes no files (a child process, since the
    // descriptor is made once per process): the descriptor says it cannot
    // write the file, each processor that it has no cascade, and frames
    // still get empty lists.
    if (!KyTestChildRun::isChild()) {
        int exitCode = 0;
        const QString out = KyTestChildRun::run(QStringLiteral("pluginWithoutCascadeFile"),
                                                {{QStringLiteral("TMPDIR"), QStringLiteral("/proc")}},
                                                &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(out));
        return;
    }
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^ERROR: failed to open /proc/.*_plate\\.xml$")));
    KyImageProcessorFactory* factory = KyImageProcessorFactory::instance();
    factory->loadPlugins();
    KyImageProcessorDescriptor* descriptor = factory->getDescriptor(QStringLiteral("number-plate-detector"));
    QVERIFY(descriptor);
    QTest::ignoreMessage(QtWarningMsg, "ERROR: failed to load haar cascade file: ");
    KyReference<KyImageProcessor> processor(descriptor->createImageProcessor(nullptr));
    QSignalSpy spy(processor.data(), &KyImageProcessor::updateObjectList);
    processor->processVideoFrame(KyReference<KyVideoFrameData>(new KyTestVideoFrame(1, 0, scene({{300, 450, 116, 29}}))));
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(1).value<QList<KyImageProcessor::Object>>().size(), 0);
    delete descriptor;
}

QTEST_MAIN(TestKyPlateDetector)
#include "tst_kyplatedetector.moc"
