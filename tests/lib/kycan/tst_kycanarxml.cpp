// An AUTOSAR XML network attached to a CAN source on the virtual bus: the
// frames a peer sends are received by the source and decode through the
// database it holds to what the network's DBC file decodes. The network is
// the AUTOSAR XML twin of a sample DBC written by canmatrix (the tests'
// set-up step, tests/lib/kydbc/make_dbc_twins.py).

#include "kyarxmlcomponent.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kycantestbus.h"
#include "kytestpaths.h"
#include "kytestproject.h"
#include "kytimer.h"
#include "kyvectordbccomponent.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtScript/QScriptEngine>
#include <QtTest/QtTest>

#include <cmath>

namespace {

// Flag values passed to the bus write below; each frame gets just one of them, chosen from the
// reference's "extended" field.
constexpr quint32 Std = 0x2, Ext = 0x4;

// The value list has to come from the same message that parses into it, because signal i of
// getSignalVector() is paired with value i. Results are keyed by signal name, so two databases
// that list their signals in a different order still compare.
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

// Feeds one received frame to two databases, the attached AUTOSAR network and the DBC file loaded
// on its own, so a difference in the values comes from the databases and not from the transport.
class TestKyCANARXML : public QObject
{
    Q_OBJECT

private slots:
    // When this fails, Qt Test runs none of the test functions, so they can rely on the bus being
    // there.
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }

    void peerFramesDecodeThroughTheAttachedNetwork()
    {
        const QString name = QStringLiteral("gm_global_a_lowspeed_1818125"); // standard and extended frames
        // With the variable unset the path becomes "/gm_global_a_lowspeed_1818125.arxml", and the
        // check below then reports the twin as missing.
        const QString twin = qEnvironmentVariable("KY_DBC_TWIN_DIR") + QLatin1Char('/') + name + QStringLiteral(".arxml");
        QVERIFY2(QFileInfo(twin).isFile(), qPrintable(QStringLiteral("missing twin: ") + twin));
        QFile fixture(kyTestSourceDir() + QStringLiteral("/lib/kydbc/fixtures/dbc-independent-reading.json"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        // A missing key at any level yields an empty object or array instead of an error, so the
        // check after this chain is what catches a wrong file or name.
        const QJsonArray frames = QJsonDocument::fromJson(fixture.readAll())
                                      .object()
                                      .value(QStringLiteral("files"))
                                      .toObject()
                                      .value(name + QStringLiteral(".dbc"))
                                      .toObject()
                                      .value(QStringLiteral("frames"))
                                      .toArray();
        QVERIFY(!frames.isEmpty());

        QTemporaryDir dir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        KyReference<KyCANSource> source(new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), project.data()));
        project->addDataSource(source.data());
        KyReference<KyARXMLComponent> arxml(new KyARXMLComponent(project.data()));
        arxml->loadARXML(twin);
        QCOMPARE(arxml->getNetworkComponents().size(), 1);
        KySAEDBCComponent* network = arxml->getNetworkComponents().first().data();
        // Index 0 is the CAN source added to the project above; it has to be there before the
        // network is attached to it.
        network->setSourceIndexList({ 0 });
        QCOMPARE(source->getAttachedDBCList().size(), 1);
        KyCANDBC* dbc = source->getAttachedDBCList().first().data();
        // Compares pointers: the source must hold the network's own database object, not an equal
        // one.
        QCOMPARE(dbc, network->getCANDBC());

        KyReference<KyVectorDBCComponent> reference(new KyVectorDBCComponent(nullptr));
        reference->loadDBC(kyTestDataDir() + QStringLiteral("/dbc/opendbc/") + name + QStringLiteral(".dbc"), QString());

        QScopedPointer<QScriptEngine> engine(new QScriptEngine);
        engine->globalObject().setProperty(QStringLiteral("can"), source->registerToScriptEngine(engine.data()));
        KyCANChannel* peer = m_bus.openPeer(1);
        QVERIFY(peer);
        KyReference<KyTimer> clock(new KyTimer);
        QVERIFY(source->prepare(clock.data()));
        // Readiness is polled with events running, and nothing is written before it is reached.
        // After that each frame is received before the next is sent.
        QVERIFY(QTest::qWaitFor([&source] { return source->isReady(); }, 3000));

        bool sawExtended = false;
        for (const QJsonValue& f : frames) {
            const QJsonObject ref = f.toObject();
            const QByteArray data = QByteArray::fromHex(ref.value(QStringLiteral("data")).toString().toLatin1());
            const bool extended = ref.value(QStringLiteral("extended")).toBool();
            sawExtended |= extended;
            const quint32 id = quint32(ref.value(QStringLiteral("id")).toDouble());
            QCOMPARE(KyTestCANBus::write(peer, id, data, extended ? Ext : Std), 0);

            // What the source received: identifier, flags, bytes.
            const QVariantList got = engine->evaluate(QStringLiteral("can.receive(2000)")).toVariant().toList();
            // The list holds the identifier, the flags and then one entry per data byte, so a
            // frame without data has exactly two entries. A script error converts to a shorter
            // list and fails here with the exception text.
            QVERIFY2(got.size() >= 2, qPrintable(engine->uncaughtException().toString()));
            QByteArray bytes;
            for (int i = 2; i < got.size(); ++i)
                bytes.append(char(got.at(i).toUInt()));
            QCOMPARE(bytes, data);
            // Built from the received identifier and flags rather than the reference's, so a wrong
            // value reported by the source would also affect the message lookup.
            KyReference<KyCANFrameData> frame(new KyCANFrameData(got.at(0).toUInt(), reinterpret_cast<const uchar*>(bytes.constData()),
                                                                 uint(bytes.size()), got.at(1).toUInt(), 0, 0));
            KyReference<KyDBCMessage> message = dbc->getMessage(frame.data());
            KyReference<KyDBCMessage> expectedMessage = reference->getCANDBC()->getMessage(frame.data());
            QVERIFY2(message && expectedMessage, qPrintable(ref.value(QStringLiteral("name")).toString()));
            const QHash<QString, double> want = decode(expectedMessage.data(), frame.data());
            const QHash<QString, double> have = decode(message.data(), frame.data());
            QCOMPARE(have.keys().size(), want.keys().size());
            // The tolerance is relative above 1 and absolute below it: 2000 may differ by 0.02,
            // 0.5 by 0.00001.
            for (auto it = want.begin(); it != want.end(); ++it)
                QVERIFY2(std::fabs(have.value(it.key()) - it.value()) <= 1e-5 * qMax(1.0, std::fabs(it.value())),
                         qPrintable(it.key()));
        }
        // Keeps the test from passing on standard frames alone should the reference data change.
        QVERIFY(sawExtended);

        // The source has to be idle before the bus closes the channels it works on.
        source->stop();
        source->waitForIdle();
        m_bus.closeAll();
    }

private:
    KyTestCANBus m_bus;
};

// The moc output is included below because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(TestKyCANARXML)
#include "tst_kycanarxml.moc"
