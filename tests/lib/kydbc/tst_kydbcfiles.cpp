// Every sample DBC file loads, and its message and signal counts and a few
// decoded frames match an independent reading kept as a fixture
// (fixtures/dbc-independent-reading.json).

#include "kycanframedata.h"
#include "kydbcparsertesthelpers.h"
#include "kytestpaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

#include <cmath>

// Turns each sample DBC file into one data row and checks the parser against a JSON reference. The
// data function pairs a file path with its JSON object, and Qt Test then runs the check once for
// each row. The check parses the file, compares message and signal totals, then builds frames from
// the reference and decodes them. Rows for missing fixtures carry a path that cannot be opened, so
// they fail in the check itself.
class TestKyDBCFiles : public QObject
{
    Q_OBJECT

private slots:
    void sampleFile_data();
    void sampleFile();
};

void TestKyDBCFiles::sampleFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("reference");

    QFile fixture(kyTestSourceDir() + QStringLiteral("/lib/kydbc/fixtures/dbc-independent-reading.json"));
    const QDir dir(kyTestDataDir() + QStringLiteral("/dbc/opendbc"));
    // Sorted by name because the list is later compared element by element with the JSON object's
    // keys, which Qt returns in sorted order.
    const QStringList names = dir.entryList({ QStringLiteral("*.dbc") }, QDir::Files, QDir::Name);
    // A missing fixture is one failing row naming it (a data function
    // without rows would abort the whole program).
    if (!fixture.open(QIODevice::ReadOnly)) {
        QTest::newRow("missing fixture") << fixture.fileName() << QJsonObject();
        return;
    }
    if (names.isEmpty()) {
        QTest::newRow("missing fixture") << dir.filePath(QStringLiteral("*.dbc")) << QJsonObject();
        return;
    }
    // Malformed JSON gives an empty object here, so the comparison of names below fails instead of
    // letting rows through without a reference.
    const QJsonObject files = QJsonDocument::fromJson(fixture.readAll()).object().value(QStringLiteral("files")).toObject();
    // Every sample file has its reading, and every reading its file.
    QCOMPARE(names, files.keys());
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << dir.filePath(name) << files.value(name).toObject();
}

void TestKyDBCFiles::sampleFile()
{
    QFETCH(QString, path);
    QFETCH(QJsonObject, reference);

    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(QStringLiteral("missing fixture: ") + path));
    // Without this check an empty reference would read as zero messages and zero signals.
    QVERIFY2(!reference.isEmpty(), qPrintable(QStringLiteral("no independent reading of ") + path));
    const KyParsedDBC p = kyParseDBC(file.readAll());

    // "expectedMessages" wins over "messages" when present: with 118 and 120 respectively, 118 is
    // compared.
    const int messages = reference.value(QStringLiteral("expectedMessages")).toInt(reference.value(QStringLiteral("messages")).toInt());
    QCOMPARE(p.messageCount(), messages);
    int signalCount = 0;
    for (const QVariant& m : p.dbc()->getMessages())
        signalCount += m.value<KyDBCMessage*>()->getSignalCount();
    QCOMPARE(signalCount, reference.value(QStringLiteral("signals")).toInt());

    const QJsonArray frames = reference.value(QStringLiteral("frames")).toArray();
    // An empty array would skip the loop and pass without decoding anything.
    QVERIFY(!frames.isEmpty());
    for (const QJsonValue& f : frames) {
        const QJsonObject frameRef = f.toObject();
        const QByteArray data = QByteArray::fromHex(frameRef.value(QStringLiteral("data")).toString().toLatin1());
        const bool extended = frameRef.value(QStringLiteral("extended")).toBool();
        // Read as a double because toInt() gives 0 for ids from 2147483648 up, while a double
        // holds each 32-bit value exactly.
        const quint32 id = quint32(frameRef.value(QStringLiteral("id")).toDouble());
        KyReference<KyCANFrameData> frame(new KyCANFrameData(id, reinterpret_cast<const uchar*>(data.constData()),
                                                             uint(data.size()), extended ? 0x4 : 0, 0, 0));
        KyReference<KyDBCMessage> message = p.dbc()->getMessage(frame.data());
        QVERIFY2(message, qPrintable(frameRef.value(QStringLiteral("name")).toString()));
        QCOMPARE(message->getName(), frameRef.value(QStringLiteral("name")).toString());
        KyDBCSignalValueList values = message->createValueList();
        message->parse(values, frame.data());
        const QJsonObject expected = frameRef.value(QStringLiteral("values")).toObject();
        // Equal counts ensure that a signal absent from the reference is noticed, since the loop
        // below visits just the reference's names.
        QCOMPARE(message->getSignalCount(), expected.size());
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            KyDBCSignal* signal = message->getSignalByName(it.key());
            QVERIFY2(signal, qPrintable(it.key()));
            const double actual = values.at(message->getSignalIndex(signal))->getValue();
            const double want = it.value().toDouble();
            // The tolerance is absolute up to a magnitude of 1 and relative above it: for 2000000
            // it is 0.002. A NaN result fails the comparison.
            QVERIFY2(std::fabs(actual - want) <= 1e-9 * qMax(1.0, std::fabs(want)),
                     qPrintable(QStringLiteral("%1.%2: %3, expected %4")
                                    .arg(message->getName(), it.key())
                                    .arg(actual, 0, 'g', 17)
                                    .arg(want, 0, 'g', 17)));
        }
    }
}

QTEST_MAIN(TestKyDBCFiles)
#include "tst_kydbcfiles.moc"
