// The RoboSense presenter: calibration files (the messages users see in the
// log), the device choice rebuilding the parser, the resolution mode, the
// project attributes and the RS-Cube object maps.
#include "kyrobosensehdlparser.h"
#include "kyrobosensepresenter.h"
#include "kyrscubeprotoparser.h"

#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlEngine>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

namespace {

// Opens the presenter's JavaScript engine to the tests, and starts with null for both base
// constructor arguments. The protected destructor rules out a stack instance or a plain delete in
// a test, so the tests hold it in a KyReference.
class TestRobosensePresenter : public KyRobosensePresenter
{
public:
    TestRobosensePresenter() : KyRobosensePresenter(nullptr, nullptr) {}
    QJSEngine* js() const { return engine(); }

protected:
    ~TestRobosensePresenter() override = default;
};

// Gives null while the RS-Cube parser is in place, so call it only with the other two devices
// chosen. Fetch the parser again after a device change or a reset instead of keeping the pointer,
// because both rebuild it.
KyRobosenseHDLParser* rs(KyRobosensePresenter* p)
{
    return dynamic_cast<KyRobosenseHDLParser*>(p->getHDLParser());
}

} // namespace

class TestKyRobosensePresenter : public QObject
{
    Q_OBJECT

private slots:
    void angleFiles_data();
    void angleFiles();
    void curveFiles();
    void devices();
    void resolutionMode();
    void projectAttributes();
    void cubeObjectMaps();

private:
    // Shared by the tests of this class, so the file names written into it must differ: one from
    // each row's tag, curves.csv and angles16.csv.
    QTemporaryDir m_dir;
};

// An empty message means the file must load silently. The refused rows expect -15 and 0, the
// built-in values of entry 0, which shows that the table was left alone.
void TestKyRobosensePresenter::angleFiles_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("message");
    QTest::addColumn<float>("angle0");
    QTest::addColumn<int>("offset0");
    QString good;
    // One line is 9 characters with its newline, so offset 9 * k is the start of line k + 1. The
    // edits below rely on this.
    for (int i = 0; i < 16; ++i)
        good += QStringLiteral("1.5,0.25\n");
    QString blank = good;
    blank.insert(9 * 5, QLatin1Char('\n'));
    QString comma = good;
    comma.replace(9 * 3, 9, QStringLiteral("1.5,0.25,\n"));
    QString twenty;
    for (int i = 0; i < 20; ++i)
        twenty += QStringLiteral("2,1\n");
    // The file gives the offset in degrees and the table holds whole hundredths: 0.25 becomes 25.
    QTest::newRow("16 lines of 1.5, 0.25") << good << QString() << 1.5f << 25;
    QTest::newRow("blank line") << blank << "ERROR: [01] parsing angle calibration file: expected two comma-separated numbers @ line 6"
                                << -15.0f << 0;
    QTest::newRow("trailing comma") << comma << "ERROR: [01] parsing angle calibration file: expected two comma-separated numbers @ line 4"
                                    << -15.0f << 0;
    QTest::newRow("header line makes 17") << QStringLiteral("vertical,horizontal\n") + good
                                          << "ERROR: [02] invalid angle calibration file: 16 or 32 lines expected @ line 18"
                                          << -15.0f << 0;
    QTest::newRow("20 lines") << twenty << "ERROR: [02] invalid angle calibration file: 16 or 32 lines expected @ line 21"
                              << -15.0f << 0;
    // A null string, unlike an empty one, tells the test to write no file.
    QTest::newRow("missing file") << QString() << "not found" << -15.0f << 0;
    // Hundredths of these would not fit an int: the table is refused whole.
    QString huge = good;
    huge.replace(9 * 2, 9, QStringLiteral("1.5,3e7\n"));
    QTest::newRow("offset beyond int") << huge
                                       << "ERROR: [01] parsing angle calibration file: angle beyond a full turn @ line 3"
                                       << -15.0f << 0;
    QString infinite = good;
    infinite.replace(0, 9, QStringLiteral("inf,0.25\n"));
    QTest::newRow("infinite angle") << infinite
                                    << "ERROR: [01] parsing angle calibration file: angle beyond a full turn @ line 1"
                                    << -15.0f << 0;
}

void TestKyRobosensePresenter::angleFiles()
{
    QFETCH(QString, content);
    QFETCH(QString, message);
    QFETCH(float, angle0);
    QFETCH(int, offset0);
    const QString path = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('_')) + ".csv");
    if (!content.isNull()) {
        // The file object ends with this block, which flushes and closes the file before the
        // presenter reads it.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content.toUtf8());
    }
    KyReference<TestRobosensePresenter> p(new TestRobosensePresenter);
    // The spy must exist before the path is set, because the setter itself reads the file and
    // logs.
    QSignalSpy log(p.data(), &KyComponent::newLogMessage);
    // The blanks around the path must be trimmed, or the file would not be found.
    p->setAngleFilePath(QStringLiteral("  ") + path + QStringLiteral(" "));
    QCOMPARE(p->getAngleFilePath(), path);
    if (message.isEmpty()) {
        QCOMPARE(log.count(), 0);
    } else {
        QCOMPARE(log.count(), 1);
        const QString line = log.at(0).at(0).toString();
        QVERIFY2(line.contains(message), qPrintable(line));
    }
    QCOMPARE(rs(p.data())->table16First().verticalAngles[0], angle0);
    QCOMPARE(rs(p.data())->table16First().azimuthOffsets[0], offset0);
    // The last entry shows that the whole table was filled, or that it kept its built-in 1.0.
    QCOMPARE(rs(p.data())->table16First().verticalAngles[15], angle0 == 1.5f ? 1.5f : 1.0f);
}

void TestKyRobosensePresenter::curveFiles()
{
    const QString path = m_dir.filePath(QStringLiteral("curves.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QStringList row16;
    for (int i = 0; i < 16; ++i)
        row16 << QString::number(i);
    // Two full rows of 16 values come first, so the short third row alone causes the error.
    f.write((row16.join(',') + "\n" + row16.join(',') + "\n1,2,3\n").toUtf8());
    // Needed here because f lives until the end of the test, and buffered text might not be on
    // disk when the presenter reads it.
    f.close();
    KyReference<TestRobosensePresenter> p(new TestRobosensePresenter);
    QSignalSpy log(p.data(), &KyComponent::newLogMessage);
    p->setCurvesFilePath(path);
    QCOMPARE(log.count(), 1);
    QVERIFY(log.at(0).at(0).toString().contains(QStringLiteral("ERROR: [02] parsing curve calibration file: ")));
    QVERIFY(log.at(0).at(0).toString().endsWith(QStringLiteral("@ line 3")));
    // The two good rows are dropped along with the bad one.
    QVERIFY(p->curves().isEmpty());
}

void TestKyRobosensePresenter::devices()
{
    QString good;
    for (int i = 0; i < 16; ++i)
        good += QStringLiteral("1.5,0.25\n");
    const QString path = m_dir.filePath(QStringLiteral("angles16.csv"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(good.toUtf8());
    f.close();
    KyReference<TestRobosensePresenter> p(new TestRobosensePresenter);
    QCOMPARE(p->getRsDeviceList(), (QStringList{"Robosense LiDAR 16/32", "Robosense BPearl", "Robosense CUBE"}));
    QSignalSpy counts(p.data(), &KyLiDARPresenter::updateCountChanged);
    p->setRsDevice(KyRobosensePresenter::RSBPearl);
    QCOMPARE(rs(p.data())->lidarType(), 3);
    QCOMPARE(counts.count(), 1);
    p->setRsDevice(KyRobosensePresenter::RSBPearl); // unchanged: nothing happens
    QCOMPARE(counts.count(), 1);
    p->setAngleFilePath(path);
    // The angle path set under the previous device has to survive this change to a parser of
    // another class.
    p->setRsDevice(KyRobosensePresenter::RSCube);
    QVERIFY(dynamic_cast<KyRSCubeProtoParser*>(p->getHDLParser()));
    QCOMPARE(p->getHDLParser()->columnsPerRotation(), 1500);
    p->setRsDevice(KyRobosensePresenter::RS16or32);
    // The file is read again for the new parser.
    QCOMPARE(rs(p.data())->table16First().verticalAngles[3], 1.5f);
    QCOMPARE(rs(p.data())->lidarType(), -1);
    // Reset: paths emptied, the parser rebuilt without the calibration.
    QSignalSpy props(p.data(), &KyComponent::propertyChanged);
    // The spy above was made after the earlier setters, so it counts only what the reset
    // announces.
    p->resetCalibration();
    QVERIFY(p->getAngleFilePath().isEmpty());
    QCOMPARE(rs(p.data())->table16First().verticalAngles[3], -9.0f);
    QCOMPARE(props.count(), 2);
    QCOMPARE(props.at(0).at(0).toString(), QStringLiteral("angleFilePath"));
    QCOMPARE(props.at(1).at(0).toString(), QStringLiteral("curvesFilePath"));
}

void TestKyRobosensePresenter::resolutionMode()
{
    KyReference<TestRobosensePresenter> p(new TestRobosensePresenter);
    QSignalSpy props(p.data(), &KyComponent::propertyChanged);
    p->setDisResMode(1);
    QCOMPARE(rs(p.data())->distanceDivisor(), 0.5f);
    QCOMPARE(props.count(), 1);
    // Only modes 0 and 1 exist. Mode 5 falls back to 0, and the count below stays at 1 because
    // this change is not announced.
    p->setDisResMode(5);
    QCOMPARE(p->getDisResMode(), 0);
    QCOMPARE(props.count(), 1);
    QCOMPARE(p->getDisResModeList(), (QStringList{"0.5 cm", "1 cm"}));
}

void TestKyRobosensePresenter::projectAttributes()
{
    KyReference<TestRobosensePresenter> a(new TestRobosensePresenter);
    a->setDisResMode(1);
    QDomDocument doc;
    QDomElement el = doc.createElement(QStringLiteral("presenter"));
    a->save(doc, el);
    QCOMPARE(el.attribute(QStringLiteral("rs_device")), QStringLiteral("0"));
    QCOMPARE(el.attribute(QStringLiteral("dis_res_mode")), QStringLiteral("1"));
    QVERIFY(el.hasAttribute(QStringLiteral("distance_factor")));
    KyReference<TestRobosensePresenter> b(new TestRobosensePresenter);
    b->load(el);
    // Checks the parser and not just the stored mode, since loading must also pass the mode on.
    QCOMPARE(rs(b.data())->distanceDivisor(), 0.5f);
    // Edits the saved element so that the next load has to switch from the default device 0, which
    // counts as one update.
    el.setAttribute(QStringLiteral("rs_device"), 1);
    KyReference<TestRobosensePresenter> c(new TestRobosensePresenter);
    c->load(el);
    QCOMPARE(rs(c.data())->lidarType(), 3);
    QCOMPARE(c->getUpdateCount(), 1);
}

void TestKyRobosensePresenter::cubeObjectMaps()
{
    KyReference<TestRobosensePresenter> p(new TestRobosensePresenter);
    p->setRsDevice(KyRobosensePresenter::RSCube);
    auto* cube = dynamic_cast<KyRSCubeProtoParser*>(p->getHDLParser());
    QVERIFY(cube);
    // Object { core_infos { tracker_id: 4 } } in one datagram of its frame.
    QByteArray h(40, '\0');
    qToLittleEndian<quint32>(9, h.data() + 16);
    // The total at offset 20 equals the fragment length at offset 24, both 4, so this single
    // datagram completes the frame. The type at offset 10 stays 0, which marks objects.
    qToLittleEndian<quint32>(4, h.data() + 20);
    qToLittleEndian<quint32>(4, h.data() + 24);
    cube->processData(h + QByteArray("\x12\x02\x70\x04", 4));
    QVERIFY(p->js());
    // Both values come from the presenter's own engine, as a QJSValue must not be mixed with
    // values of another engine.
    QJSValue objects = p->js()->newObject(), attention = p->js()->newObject();
    p->updateRSPlotData(objects, attention);
    // The map is keyed by tracker id, so 4 is the object's id and not a position.
    QCOMPARE(objects.property(4).property(QStringLiteral("tracker_id")).toInt(), 4);
    QVERIFY(attention.property(4).isUndefined());
}

QTEST_MAIN(TestKyRobosensePresenter)
#include "tst_kyrobosensepresenter.moc"
