// The lidar presenter base over a UDP socket source whose records the test
// injects: the 0x8 error records, the view-unit conversions, the settings
// object and project attributes, reverse playback, the canvas uploads and
// the "X;Y;Z;I" rows and their export to a file.
#include "kyglobalsettings.h"
#include "kylidarcanvas.h"
#include "kylidarpresenter.h"
#include "kysystemutil.h"
#include "kytestdialogprovider.h"
#include "kyudpdata.h"
#include "kyudpsocketsource.h"

#include <QtCore/QTemporaryDir>
#include <QtCore/QtEndian>
#include <QtQml/QJSEngine>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

namespace {

// A UDP socket source whose live records and log the test supplies.
class TestUDPSource : public KyUDPSocketSource
{
public:
    // The source is built on a null argument, so it has no project behind it; records reach
    // listeners through inject() or are looked up in log through getData().
    TestUDPSource() : KyUDPSocketSource(nullptr) {}
    void inject(const QByteArray& payload, uint flags)
    {
        // The record takes the same dispatch path as live data, so a presenter attached to this
        // source receives it as if it had come from the socket. The KyReference holds the new
        // record while it is being dispatched.
        dispatchIncomingData(KyReference<KyData>(record(payload, flags)));
    }
    // Returns a bare new object, so the caller has to put it into a KyReference at once, as
    // inject() and the backtrace test do. Ports, addresses and the two trailing zeros are the same
    // for all records; tests vary the payload and the flags.
    static KyUDPData* record(const QByteArray& payload, uint flags)
    {
        return new KyUDPData(2368, 2368, QHostAddress::LocalHost, QHostAddress::LocalHost, flags, payload, 0, 0);
    }
    // Newest last; getData(-k) is the k-th before the position.
    QList<KyReference<KyData>> log;
    KyReference<KyData> getData(int index) override
    {
        // Index 0 is the newest record and negative indexes go back in time. With 20 records,
        // index -19 gives at = 0, the oldest, and -20 gives at = -1. Anything outside the list,
        // positive indexes included, yields a null reference, which is how a replay learns that
        // the log has ended.
        const int at = log.size() - 1 + index;
        return at >= 0 && at < log.size() ? log.at(at) : KyReference<KyData>();
    }

protected:
    // The protected destructor rules out stack instances: the object has to be created with new
    // and held by a KyReference.
    ~TestUDPSource() override = default;
};

// Gives the base fixed answers for its overrides so that it can be instantiated. The source may be
// null, which suits the tests that look at settings and attributes and need no data.
class TestLidarPresenter : public KyLiDARPresenter
{
public:
    TestLidarPresenter(KySource* source)
        : KyLiDARPresenter(new KyLiDARHDLParser(1200), QUrl(QStringLiteral("qrc:/lidar/ui/VelodyneView.qml")), nullptr, source)
    {
    }
    const QString getObjectText() override { return QStringLiteral("test lidar"); }
    QIcon getIcon() override { return QIcon(); }
    KyPresenterDescriptor* getDescriptor() override { return nullptr; }

protected:
    ~TestLidarPresenter() override = default;
};

// Builds one 1206-byte packet: 12 blocks of 100 bytes, then four bytes left zero and a two-byte
// trailer at 1204. The angle counts hundredths of a degree, and blocks are 40 apart, so a packet
// spans 480 (4.8 degrees) and 75 packets make a turn. Callers therefore step the angle by 480.
QByteArray vlpPacket(int angle, quint16 distance = 1500)
{
    QByteArray p(1206, '\0');
    for (int b = 0; b < 12; ++b) {
        char* blk = p.data() + 100 * b;
        qToLittleEndian<quint16>(0xEEFF, blk);
        // The modulo keeps a packet that crosses the end of a turn in range: with angle 35800,
        // block 5 gets 36000 % 36000 = 0.
        qToLittleEndian<quint16>(quint16((angle + 40 * b) % 36000), blk + 2);
        // Each of the 32 returns takes three bytes after the 4-byte block head: a little-endian
        // distance and an intensity. Return 31 occupies offsets 97 to 99 and so fills the block
        // exactly. Distance and intensity both grow with k, so neighbouring returns can be told
        // apart.
        for (int k = 0; k < 32; ++k) {
            qToLittleEndian<quint16>(quint16(distance + k), blk + 4 + 3 * k);
            blk[6 + 3 * k] = char(20 + k);
        }
    }
    qToLittleEndian<quint16>(0x2237, p.data() + 1204);
    return p;
}

} // namespace

// Qt Test runs the private slots in the order declared and calls a test once for each row of the
// slot with the same name plus _data. Each test creates its own presenter, so no state passes from
// one to the next.
class TestKyLiDARPresenter : public QObject
{
    Q_OBJECT

private slots:
    void freshDefaults();
    void conversions_data();
    void conversions();
    void projectAttributes_data();
    void projectAttributes();
    void errorRecordsSkipped();
    void backtrace();
    void uploadsAndCsv();
    void exportToCsv();
};

void TestKyLiDARPresenter::freshDefaults()
{
    KyReference<TestLidarPresenter> p(new TestLidarPresenter(nullptr));
    QCOMPARE(p->getUpdateRate(), 250);
    QCOMPARE(p->getPointSize(), 2.14f);
    QJSEngine engine;
    QJSValue settings = engine.newObject();
    p->loadPresenterSettings(settings);
    // View units differ from parser units: the distance factor is multiplied by 100 (0.05 becomes
    // 5) and the vertical offset by 50 (0.314 becomes 15.7). The expected value is computed in
    // float and widened afterwards, because a double calculation would differ in the last digits.
    QCOMPARE(settings.property(QStringLiteral("distance_factor")).toNumber(), double(0.05f * 100.0f));
    QCOMPARE(settings.property(QStringLiteral("vertical_offset")).toNumber(), double(0.314f * 50.0f));
    QCOMPARE(settings.property(QStringLiteral("update_rate")).toInt(), 250);
    // A fresh presenter has no saved camera, so the view keys must be absent rather than zero; a
    // zero would look like a real camera position.
    QVERIFY(!settings.hasProperty(QStringLiteral("view_target_x")));
    QVERIFY(!settings.hasProperty(QStringLiteral("view_object_up_z")));
    // Without a source reverse playback ends at once.
    QCOMPARE(p->dispatchBacktrace(0, nullptr), KyPresenter::BacktraceFinished);
}

// Each row names one setter and the value passed to it, followed by the complete parser state
// expected afterwards. A setter that disturbs one of the other three values therefore fails its
// row too.
void TestKyLiDARPresenter::conversions_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("distanceFactor");
    QTest::addColumn<double>("verticalOffset");
    QTest::addColumn<int>("colourMode");
    QTest::addColumn<int>("intensityFactor");
    // View units come in and parser units are expected: 5.0 / 100 = 0.05 here, and 15.7 / 50 =
    // 0.314 in the next row.
    QTest::newRow("distance factor 5") << "distance" << 5.0 << 0.05 << 0.314 << 0 << 2;
    QTest::newRow("vertical offset 15.7") << "offset" << 15.7 << 0.05 << 0.314 << 0 << 2;
    QTest::newRow("colour mode 4 ignored") << "colour" << 4.0 << 0.05 << 0.314 << 0 << 2;
    QTest::newRow("colour mode 3") << "colour" << 3.0 << 0.05 << 0.314 << 3 << 2;
    QTest::newRow("colour factor 3.7 truncated") << "intensity" << 3.7 << 0.05 << 0.314 << 0 << 3;
    // Any other factor would index outside the palette.
    QTest::newRow("colour factor 0 raised to 1") << "intensity" << 0.0 << 0.05 << 0.314 << 0 << 1;
    QTest::newRow("colour factor -3 raised to 1") << "intensity" << -3.0 << 0.05 << 0.314 << 0 << 1;
    QTest::newRow("colour factor 1000 lowered to 255") << "intensity" << 1000.0 << 0.05 << 0.314 << 0 << 255;
}

void TestKyLiDARPresenter::conversions()
{
    QFETCH(QString, call);
    QFETCH(double, value);
    KyReference<TestLidarPresenter> p(new TestLidarPresenter(nullptr));
    // Both values start at 1.0, away from their defaults. Otherwise a setter that did nothing
    // would still leave the expected 0.05 or 0.314 in place. The value not under test is then put
    // back directly on the parser.
    p->getHDLParser()->setDistanceFactor(1.0f);
    p->getHDLParser()->setVerticalOffset(1.0f);
    if (call == QLatin1String("distance"))
        p->setDistanceFactor(float(value));
    else
        p->getHDLParser()->setDistanceFactor(0.05f);
    if (call == QLatin1String("offset"))
        p->setVerticalOffset(float(value));
    else
        p->getHDLParser()->setVerticalOffset(0.314f);
    if (call == QLatin1String("colour"))
        p->setColorMode(int(value));
    if (call == QLatin1String("intensity"))
        p->setIntensityFactor(float(value));
    QFETCH(double, distanceFactor);
    QFETCH(double, verticalOffset);
    QFETCH(int, colourMode);
    QFETCH(int, intensityFactor);
    // The parser's value is compared with a double from the table, and 0.05 and 0.314 have no
    // exact binary form, hence the tolerance.
    QVERIFY(qAbs(p->getHDLParser()->getDistanceFactor() - distanceFactor) < 1e-6);
    QVERIFY(qAbs(p->getHDLParser()->getVerticalOffset() - verticalOffset) < 1e-6);
    QCOMPARE(int(p->getHDLParser()->getColorMode()), colourMode);
    QCOMPARE(p->getHDLParser()->getIntensityFactor(), intensityFactor);
}

void TestKyLiDARPresenter::projectAttributes_data()
{
    QTest::addColumn<QString>("colourAttribute");
    QTest::addColumn<int>("modeBefore");
    QTest::addColumn<int>("modeAfter");
    // The mode before loading is 1 in all rows, so the outcomes stay distinct: 2 is taken from the
    // attribute, 0 is the result of a missing attribute, and 1 means that an out-of-range value
    // was refused.
    QTest::newRow("saved mode") << "2" << 1 << 2;
    // A null QString, as opposed to an empty one, tells the test to remove the attribute from the
    // element.
    QTest::newRow("no color_mode loads 0") << QString() << 1 << 0;
    QTest::newRow("color_mode 7 keeps the mode") << "7" << 1 << 1;
}

// Saves presenter a to an XML element, edits the colour attribute, and loads the element into a
// second presenter b. Since b never saw the setters, its values can come only from the element or
// from its defaults.
void TestKyLiDARPresenter::projectAttributes()
{
    QFETCH(QString, colourAttribute);
    QFETCH(int, modeBefore);
    QFETCH(int, modeAfter);
    KyReference<TestLidarPresenter> a(new TestLidarPresenter(nullptr));
    // The values differ from the defaults and convert to exact binary fractions: 12.5 / 100 =
    // 0.125 and 25 / 50 = 0.5.
    a->setDistanceFactor(12.5f);
    a->setVerticalOffset(25.0f);
    a->setIntensityFactor(4);
    a->setUpdateRate(100);
    a->setPointSize(3.5f);
    QJSEngine engine;
    QJSValue camera = engine.newObject();
    const char* keys[] = {"view_target_x", "view_target_y", "view_target_z", "view_object_position_x",
                          "view_object_position_y", "view_object_position_z", "view_object_up_x", "view_object_up_y"};
    // Key i gets i + 1.5, so all components differ and a swapped pair would show: target 1.5 to
    // 3.5, position 4.5 to 6.5, up 7.5 and 8.5.
    for (int i = 0; i < 8; ++i)
        camera.setProperty(QLatin1String(keys[i]), i + 1.5);
    // view_object_up_z is missing: the up vector keeps its first two components only.
    a->savePresenterSettings(camera);
    QCOMPARE(a->viewObjectUp(), QVector3D(7.5f, 8.5f, 0.0f));
    QDomDocument doc;
    QDomElement el = doc.createElement(QStringLiteral("presenter"));
    a->getHDLParser()->setColorMode(KyLiDARHDLParser::LaserIndex);
    a->save(doc, el);
    if (colourAttribute.isNull())
        el.removeAttribute(QStringLiteral("color_mode"));
    else
        el.setAttribute(QStringLiteral("color_mode"), colourAttribute);

    KyReference<TestLidarPresenter> b(new TestLidarPresenter(nullptr));
    b->getHDLParser()->setColorMode(KyLiDARHDLParser::ColorMode(modeBefore));
    b->load(el);
    QCOMPARE(int(b->getHDLParser()->getColorMode()), modeAfter);
    QCOMPARE(b->getHDLParser()->getDistanceFactor(), 0.125f);
    QCOMPARE(b->getHDLParser()->getVerticalOffset(), 0.5f);
    QCOMPARE(b->getHDLParser()->getIntensityFactor(), 4);
    QCOMPARE(b->getUpdateRate(), 100);
    QCOMPARE(b->getPointSize(), 3.5f);
    QCOMPARE(b->viewTarget(), QVector3D(1.5f, 2.5f, 3.5f));
    QCOMPARE(b->viewObjectPosition(), QVector3D(4.5f, 5.5f, 6.5f));
    QJSValue back = engine.newObject();
    b->loadPresenterSettings(back);
    // Back in view units, 0.125 * 100 gives the 12.5 that was set on a, which closes the round
    // trip.
    QCOMPARE(back.property(QStringLiteral("distance_factor")).toNumber(), 12.5);
    QCOMPARE(back.property(QStringLiteral("view_object_position_y")).toNumber(), 5.5);
}

void TestKyLiDARPresenter::errorRecordsSkipped()
{
    KyReference<TestUDPSource> source(new TestUDPSource);
    KyReference<TestLidarPresenter> p(new TestLidarPresenter(source.data()));
    // A flagged record comes both before and after the good one, so skipping has to work for the
    // first record as well as in a running stream. The one fill counted belongs to the packet at
    // 480.
    source->inject(vlpPacket(0), 0x8);
    source->inject(vlpPacket(480), 0);
    source->inject(vlpPacket(960), 0x8);
    QTRY_COMPARE(p->getHDLParser()->lastRotationFillCount(), 1);
    // The count may reach 1 before the last record has been handled. The extra wait gives that
    // record time to arrive, so that a wrongly accepted one would raise the count to 2.
    QTest::qWait(50);
    QCOMPARE(p->getHDLParser()->lastRotationFillCount(), 1);
}

void TestKyLiDARPresenter::backtrace()
{
    KyReference<TestUDPSource> source(new TestUDPSource);
    // Twenty packets cover 20 * 4.8 = 96 degrees. Records 2, 7, 12 and 17 carry the error flag,
    // which leaves 16 good ones.
    for (int a = 0; a < 20 * 480; a += 480)
        source->log.append(KyReference<KyData>(TestUDPSource::record(vlpPacket(a), (a / 480) % 5 == 2 ? 0x8 : 0)));
    KyReference<TestLidarPresenter> p(new TestLidarPresenter(source.data()));
    QSignalSpy counts(p.data(), &KyLiDARPresenter::updateCountChanged);
    KyPresenter::BacktraceResult r = KyPresenter::BacktraceContinue;
    int depth = 0;
    // The limit of 100 keeps a replay that never finishes from hanging the test. Depth is raised
    // after each call and so ends as the number of calls: 0 to 19 reach records, 20 finds none.
    for (; r == KyPresenter::BacktraceContinue && depth < 100; ++depth)
        r = p->dispatchBacktrace(depth, nullptr);
    // The log has less than a turn: the start of the log ends it, after one
    // more request than there are records.
    QCOMPARE(depth, 21);
    QTRY_COMPARE(counts.count(), 1);
    QCOMPARE(p->getUpdateCount(), 1);
    // The flagged records were skipped; the 16 others were replayed.
    QCOMPARE(p->getHDLParser()->lastRotationFillCount(), 16);
}

void TestKyLiDARPresenter::uploadsAndCsv()
{
    KyReference<TestUDPSource> source(new TestUDPSource);
    KyReference<TestLidarPresenter> p(new TestLidarPresenter(source.data()));
    // 85 packets are fed: 75 for a full turn and 10 more that run past the wrap to angle 0, so the
    // parser sees a turn completed and not just data up to its edge.
    for (int a = 0; a < 36000 + 4800; a += 480)
        p->getHDLParser()->processData(vlpPacket(a % 36000));

    // A "context" that does not implement the interface: nothing uploads.
    QObject plain;
    QObject notCanvas;
    notCanvas.setProperty("context", QVariant::fromValue(&plain));
    p->setCanvas3DandBufferIDs(&notCanvas, 1, 2);
    QVERIFY(!p->canvasContext());
    p->updatePlotData();

    KyLiDARCanvas canvas;
    p->setCanvas3DandBufferIDs(&canvas, canvas.positionBufferId(), canvas.colourBufferId());
    QCOMPARE(p->canvasContext(), static_cast<Canvas3DContextInterface*>(canvas.canvasContext()));
    // The spy is attached after the update without a canvas, so the single signal counted belongs
    // to the update that uploads.
    QSignalSpy angle(p.data(), &KyLiDARPresenter::rotationAngleChanged);
    p->updatePlotData();
    QCOMPARE(angle.count(), 1);
    QVector<float> pos, col;
    QVERIFY(canvas.canvasContext()->takeChanged(pos, col));
    QVector<float> ppos, pcol;
    // The arrays are fetched from the parser a second time and must equal what the canvas
    // received, which shows that the upload neither drops nor reorders points.
    p->getHDLParser()->getPositionAndColorArray(ppos, pcol);
    QCOMPARE(pos, ppos);
    QCOMPARE(col, pcol);
    p->onPresenterWidgetDestroyed();
    QVERIFY(!p->canvasContext());

    // One row per drawn point: X = -x / f, Y = z / f, Z = y / f, I = b * 10.
    const QStringList rows = p->csvText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(rows.first(), QStringLiteral("X;Y;Z;I"));
    int points = 0;
    // Positions lie in groups of three floats, and a point at exactly 0, 0, 0 counts as not drawn.
    // Such points must have no row, so the expected row count is the number of other points plus
    // the header.
    for (int i = 0; i + 2 < pos.size(); i += 3)
        points += (pos[i] != 0 || pos[i + 1] != 0 || pos[i + 2] != 0) ? 1 : 0;
    QVERIFY(points > 1000);
    QCOMPARE(rows.size(), points + 1);
    // Dividing by the distance factor takes the view scale out of the rows. With f = 0.05, a drawn
    // x of 3 is written as X = -60.
    const float f = p->getHDLParser()->getDistanceFactor();
    const QStringList first = rows.at(1).split(QLatin1Char(';'));
    QCOMPARE(first.size(), 4);
    // Row 1 is compared with the first triple of the arrays, which relies on that first point
    // being drawn. The tolerance absorbs the rounding of numbers written as text.
    QVERIFY(qAbs(first[0].toDouble() - double(-pos[0] / f)) < 0.001);
    QVERIFY(qAbs(first[1].toDouble() - double(pos[2] / f)) < 0.001);
    QVERIFY(qAbs(first[2].toDouble() - double(pos[1] / f)) < 0.001);
    QVERIFY(qAbs(first[3].toDouble() - double(col[2] * 10)) < 0.001);

    // An empty rotation: the header alone.
    p->getHDLParser()->clearData();
    QCOMPARE(p->csvText(), QStringLiteral("X;Y;Z;I\n"));
}

void TestKyLiDARPresenter::exportToCsv()
{
    QTemporaryDir out;
    // Declared after the temporary folder, so this reference is released before the folder is
    // deleted.
    KyReference<KyGlobalSettings> settings(new KyGlobalSettings(out.filePath(QStringLiteral("settings"))));
    const QString key = QStringLiteral("export_directory_path");
    // An empty remembered folder is the precondition for the first dialog to start in the home
    // directory.
    KySystemUtil::setGlobalSettingString(key, QString());
    KyReference<TestUDPSource> source(new TestUDPSource);
    KyReference<TestLidarPresenter> p(new TestLidarPresenter(source.data()));
    for (int a = 0; a < 36000 + 4800; a += 480)
        p->getHDLParser()->processData(vlpPacket(a % 36000));
    QSignalSpy log(p.data(), &KyComponent::newLogMessage);
    // The csv folder is created and the one named missing is not. QFile does not create parent
    // folders, so opening a file there fails.
    QVERIFY(QDir(out.path()).mkdir(QStringLiteral("csv")));
    const QString name = out.filePath(QStringLiteral("csv/points.csv"));
    {
        // Nothing remembered yet: the dialog starts at home. The rows go to
        // the chosen file and its folder is remembered.
        KyTestDialogProvider dialogs;
        dialogs.fileAnswers << QStringList{name};
        p->exportToCSV();
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests.first().title, QStringLiteral("Export current plots in view to CSV"));
        QCOMPARE(dialogs.requests.first().text, QDir::homePath());
        QCOMPARE(dialogs.requests.first().filter, QStringLiteral("Comma Separated Values (*.csv)"));
    }
    QFile file(name);
    QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
    // Text mode turns platform line ends into a plain newline, so the content can be compared
    // directly with csvText().
    const QString written = QString::fromUtf8(file.readAll());
    QVERIFY(written.count(QLatin1Char('\n')) > 1000);
    QCOMPARE(written, p->csvText());
    QCOMPARE(KySystemUtil::getGlobalSettingString(key), QFileInfo(name).absolutePath());
    QCOMPARE(log.count(), 0);

    {
        // A file that cannot be opened: the failure goes to the log, the
        // remembered folder (where the dialog started) stays. Cancelled:
        // nothing happens.
        KyTestDialogProvider dialogs;
        // One answer serves two calls: the first export gets the path that cannot be opened, the
        // second finds no answer left and counts as cancelled.
        dialogs.fileAnswers << QStringList{out.filePath(QStringLiteral("missing/points.csv"))};
        p->exportToCSV();
        p->exportToCSV();
        QCOMPARE(dialogs.requests.size(), 2);
        QCOMPARE(dialogs.requests.first().text, QFileInfo(name).absolutePath());
    }
    // Two exports but one message: the failed open is logged, the cancelled dialog is not.
    QCOMPARE(log.count(), 1);
    QVERIFY2(log.first().first().toString().contains(QStringLiteral("Failed to open file for writing: ") +
                                                     out.filePath(QStringLiteral("missing/points.csv"))),
             qPrintable(log.first().first().toString()));
    QCOMPARE(KySystemUtil::getGlobalSettingString(key), QFileInfo(name).absolutePath());
    QVERIFY(!QFileInfo::exists(out.filePath(QStringLiteral("missing"))));
}

QTEST_MAIN(TestKyLiDARPresenter)
#include "tst_kylidarpresenter.moc"
