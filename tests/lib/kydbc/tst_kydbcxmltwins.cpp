// The FIBEX and AUTOSAR XML twins of every sample DBC file (written by
// canmatrix, an independent writer, in a set-up step) load with the message
// and signal counts of canmatrix's reading of the DBC, and the frames of
// fixtures/dbc-independent-reading.json decode through both twins to the
// values the DBC reader gives.

#include "kyarxmlcomponent.h"
#include "kycanframedata.h"
#include "kydbcparsertesthelpers.h"
#include "kyfibexdbccomponent.h"
#include "kytestpaths.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtTest/QtTest>

#include <cmath>

namespace {

QString twinDir()
{
    return qEnvironmentVariable("KY_DBC_TWIN_DIR");
}

int signalCount(KyCANDBC* dbc)
{
    int count = 0;
    for (const QVariant& m : dbc->getMessages())
        count += m.value<KyDBCMessage*>()->getSignalCount();
    return count;
}

// Decodes the frame through message; values by signal name.
QHash<QString, double> decode(KyDBCMessage* message, KyCANFrameData* frame)
{
    QHash<QString, double> out;
    KyDBCSignalValueList values = message->createValueList();
    message->parse(values, frame);
    for (int i = 0; i < message->getSignalCount(); ++i)
        out.insert(message->getSignalVector().at(i)->getName(), values.at(i)->getValue());
    return out;
}

} // namespace

class TestKyDBCXmlTwins : public QObject
{
    Q_OBJECT

private slots:
    void twin_data();
    void twin();
};

void TestKyDBCXmlTwins::twin_data()
{
    QTest::addColumn<QString>("dbcPath");
    QTest::addColumn<QString>("twinPath");
    QTest::addColumn<QJsonObject>("reference");

    QFile fixture(kyTestSourceDir() + QStringLiteral("/lib/kydbc/fixtures/dbc-independent-reading.json"));
    if (!fixture.open(QIODevice::ReadOnly) || twinDir().isEmpty()) {
        QTest::newRow("missing fixture") << fixture.fileName() << twinDir() << QJsonObject();
        return;
    }
    const QJsonObject files = QJsonDocument::fromJson(fixture.readAll()).object().value(QStringLiteral("files")).toObject();
    const QDir dbcDir(kyTestDataDir() + QStringLiteral("/dbc/opendbc"));
    for (const QString& name : files.keys()) {
        const QString base = QFileInfo(name).completeBaseName();
        for (const char* suffix : { ".xml", ".arxml" }) {
            QTest::newRow(qPrintable(base + QLatin1String(suffix)))
                << dbcDir.filePath(name) << QDir(twinDir()).filePath(base + QLatin1String(suffix))
                << files.value(name).toObject();
        }
    }
}

void TestKyDBCXmlTwins::twin()
{
    QFETCH(QString, dbcPath);
    QFETCH(QString, twinPath);
    QFETCH(QJsonObject, reference);
    QVERIFY2(!reference.isEmpty(), qPrintable(QStringLiteral("missing fixture or twin folder: ") + twinPath));
    QVERIFY2(QFileInfo(twinPath).isFile(), qPrintable(QStringLiteral("missing twin: ") + twinPath));

    QFile dbcFile(dbcPath);
    QVERIFY(dbcFile.open(QIODevice::ReadOnly));
    const KyParsedDBC dbcReading = kyParseDBC(dbcFile.readAll());

    QStringList log;
    KyCANDBC* dbc = nullptr;
    KyReference<KyFibexDBCComponent> fibex;
    KyReference<KyARXMLComponent> arxml;
    const bool isArxml = twinPath.endsWith(QLatin1String(".arxml"));
    if (isArxml) {
        arxml = new KyARXMLComponent(nullptr);
        connect(arxml.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log.append(m); });
        arxml->loadARXML(twinPath);
        const QList<KyReference<KyDBCComponent>> networks = arxml->getNetworks();
        QCOMPARE(networks.size(), 1);
        dbc = qobject_cast<KyCANDBC*>(networks.first()->getDBC());
    } else {
        fibex = new KyFibexDBCComponent(nullptr);
        connect(fibex.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log.append(m); });
        fibex->loadDBC(twinPath, QString());
        dbc = fibex->getCANDBC();
    }
    QVERIFY(dbc);
    // Only the one "Loading" line: nothing in a twin is refused.
    QCOMPARE(log.size(), 1);
    QCOMPARE(dbc->getMessages().size(), reference.value(QStringLiteral("messages")).toInt());
    QCOMPARE(signalCount(dbc), reference.value(QStringLiteral("signals")).toInt());

    // Six significant digits of the ARXML factors.
    const double tolerance = isArxml ? 1e-5 : 1e-9;
    const QJsonArray frames = reference.value(QStringLiteral("frames")).toArray();
    QVERIFY(!frames.isEmpty());
    for (const QJsonValue& f : frames) {
        const QJsonObject frameRef = f.toObject();
        const QByteArray data = QByteArray::fromHex(frameRef.value(QStringLiteral("data")).toString().toLatin1());
        const bool extended = frameRef.value(QStringLiteral("extended")).toBool();
        const quint32 id = quint32(frameRef.value(QStringLiteral("id")).toDouble());
        KyReference<KyCANFrameData> frame(new KyCANFrameData(id, reinterpret_cast<const uchar*>(data.constData()),
                                                             uint(data.size()), extended ? 0x4 : 0, 0, 0));
        KyReference<KyDBCMessage> expectedMessage = dbcReading.dbc()->getMessage(frame.data());
        KyReference<KyDBCMessage> twinMessage = dbc->getMessage(frame.data());
        QVERIFY(expectedMessage);
        QVERIFY2(twinMessage, qPrintable(frameRef.value(QStringLiteral("name")).toString()));
        QCOMPARE(twinMessage->getMessageId(), expectedMessage->getMessageId());
        QCOMPARE(twinMessage->getSize(), expectedMessage->getSize());
        const QHash<QString, double> want = decode(expectedMessage.data(), frame.data());
        const QHash<QString, double> got = decode(twinMessage.data(), frame.data());
        QCOMPARE(got.size(), want.size());
        for (auto it = want.begin(); it != want.end(); ++it) {
            QVERIFY2(got.contains(it.key()), qPrintable(it.key()));
            const double actual = got.value(it.key());
            QVERIFY2(std::fabs(actual - it.value()) <= tolerance * qMax(1.0, std::fabs(it.value())),
                     qPrintable(QStringLiteral("%1.%2: %3, expected %4")
                                    .arg(expectedMessage->getName(), it.key())
                                    .arg(actual, 0, 'g', 17)
                                    .arg(it.value(), 0, 'g', 17)));
        }
    }
}

QTEST_MAIN(TestKyDBCXmlTwins)
#include "tst_kydbcxmltwins.moc"
