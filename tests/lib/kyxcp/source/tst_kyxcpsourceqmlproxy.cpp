// The XCP source's QML proxy as scripts use it in a QML JavaScript engine:
// names looked up in the A2L description, measurement elements selected by
// name, and the selection read back. Test thread (the engine's thread).
#include <QtTest/QtTest>

#include "kytestproject.h"
#include "kyxcpa2ltreefixture.h"
#include "kyxcpdaqitem.h"
#include "kyxcpsource.h"
#include "kyxcpsourceprivate.h"
#include "kyxcpsourceqmlproxy.h"

#include <QtQml/QJSEngine>
#include <QtQml/QQmlEngine>

#include <memory>

class TestKyXCPSourceQMLProxy : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_xcp = new KyXCPSource(m_project.data(), nullptr);
        QFile file(m_dir->filePath(QStringLiteral("test.a2l")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(KyXCPA2lTreeFixture::a2lText()) > 0);
        file.close();
        m_xcp->setA2LFile(file.fileName());
        QVERIFY(m_xcp->getA2lParser()->isValid());
        m_proxy = m_xcp->getQMLProxy();
        QVERIFY(m_proxy);
        // The proxy stays owned by its source.
        QQmlEngine::setObjectOwnership(m_proxy, QQmlEngine::CppOwnership);
        m_engine.reset(new QJSEngine);
        m_engine->globalObject().setProperty(QStringLiteral("p"), m_engine->newQObject(m_proxy));
    }
    void cleanup()
    {
        m_engine.reset();
        m_xcp.reset();
        m_project->stop();
        m_project.reset();
        m_dir.reset();
    }

    // One proxy for the source's life, standing for the source; outside a
    // JavaScript engine the lists are the null value.
    void proxyOfTheSource()
    {
        QCOMPARE(m_xcp->getQMLProxy(), m_proxy);
        auto* proxy = qobject_cast<KyQMLSourceProxy*>(m_proxy);
        QVERIFY(proxy);
        QCOMPARE(proxy->getSource(), static_cast<KySource*>(m_xcp.data()));
        QCOMPARE(proxy->getObjectText(), QStringLiteral("XCP Source QML Proxy - ----"));

        KyReference<KyXCPSource> other(new KyXCPSource(m_project.data(), nullptr));
        QJSValue outside(QJSValue::UndefinedValue);
        QVERIFY(QMetaObject::invokeMethod(other->getQMLProxy(), "listMeasurementsMatching", Qt::DirectConnection,
                                          Q_RETURN_ARG(QJSValue, outside), Q_ARG(QString, QString())));
        QVERIFY(outside.isNull());
    }

    // Measurements from the measurement list, characteristics from the
    // characteristic list, by case-sensitive substring, in model order.
    void listMatching_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("all measurements") << "p.listMeasurementsMatching('')" << QStringList{"EngineRpm", "VehicleSpeed"};
        QTest::newRow("measurements with 'Speed'") << "p.listMeasurementsMatching('Speed')" << QStringList{"VehicleSpeed"};
        QTest::newRow("case matters") << "p.listMeasurementsMatching('speed')" << QStringList();
        QTest::newRow("a characteristic is no measurement") << "p.listMeasurementsMatching('Rev')" << QStringList();
        QTest::newRow("all characteristics") << "p.listCharacteristicsMatching('')" << QStringList{"RevLimit"};
        QTest::newRow("characteristics with 'Limit'") << "p.listCharacteristicsMatching('Limit')"
                                                      << QStringList{"RevLimit"};
        QTest::newRow("a measurement is no characteristic") << "p.listCharacteristicsMatching('Rpm')" << QStringList();
    }
    void listMatching()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, names);
        const QJSValue list = m_engine->evaluate(script);
        QVERIFY2(list.isArray(), qPrintable(list.toString()));
        QCOMPARE(list.property(QStringLiteral("length")).toInt(), names.size());
        QCOMPARE(list.toVariant().toStringList(), names);
    }

    // Elements selected and deselected by name read back from the proxy's
    // selection; names the description lacks are logged.
    void selectByName_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("selected");
        QTest::addColumn<QString>("eventName"); // short name of the first element's event
        QTest::addColumn<QString>("log");
        QTest::addColumn<QString>("warning");
        QTest::newRow("array element") << "p.addMeasurement('VehicleSpeed[2]', 1)" << QStringList{"VehicleSpeed[2]"}
                                       << "e1" << QString() << QString();
        QTest::newRow("plain name is element 0")
            << "p.addMeasurement('VehicleSpeed', 2, 'speeds')" << QStringList{"VehicleSpeed[0]"} << "e2" << QString()
            << QString();
        QTest::newRow("scalar") << "p.addMeasurement('EngineRpm', 0)" << QStringList{"EngineRpm"} << "e0" << QString()
                                << QString();
        QTest::newRow("twice keeps the first") << "p.addMeasurement('EngineRpm', 0); p.addMeasurement('EngineRpm', 2)"
                                               << QStringList{"EngineRpm"} << "e0" << QString() << QString();
        QTest::newRow("in key order")
            << "p.addMeasurement('VehicleSpeed[3]', 0); p.addMeasurement('EngineRpm', 1)"
            << QStringList{"EngineRpm", "VehicleSpeed[3]"} << "e1" << QString() << QString();
        QTest::newRow("remove one element")
            << "p.addMeasurement('VehicleSpeed[1]', 0); p.addMeasurement('VehicleSpeed[3]', 1);"
               " p.removeMeasurement('VehicleSpeed[1]')"
            << QStringList{"VehicleSpeed[3]"} << "e1" << QString() << QString();
        QTest::newRow("remove what is not selected") << "p.removeMeasurement('EngineRpm')" << QStringList() << QString()
                                                     << QString() << QString();
        QTest::newRow("unknown name") << "p.addMeasurement('Nope[1]', 0)" << QStringList() << QString()
                                      << "ERROR: measurement \"Nope\" not found" << QString();
        QTest::newRow("remove unknown name") << "p.removeMeasurement('Nope')" << QStringList() << QString()
                                             << "ERROR: measurement \"Nope\" not found" << QString();
        QTest::newRow("index past the end") << "p.addMeasurement('VehicleSpeed[4]', 0)" << QStringList() << QString()
                                            << QString() << "is out of range 0..3";
        QTest::newRow("event channel out of range") << "p.addMeasurement('EngineRpm', 3)" << QStringList() << QString()
                                                    << QString() << "event channel is out of range";
    }
    void selectByName()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, selected);
        QFETCH(QString, eventName);
        QFETCH(QString, log);
        QFETCH(QString, warning);
        QStringList messages;
        connect(m_xcp.data(), &KyComponent::newLogMessage, this, [&messages](const QString& m) { messages << m; });
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(warning)));

        const QJSValue result = m_engine->evaluate(script);
        QVERIFY2(!result.isError(), qPrintable(result.toString()));

        QCOMPARE(m_engine->evaluate(QStringLiteral("p.selectedMeasurements")).toVariant().toStringList(), selected);
        QCOMPARE(m_xcp->getPrivate()->daqItems.size(), selected.size());
        if (!selected.isEmpty())
            QCOMPARE(m_xcp->getPrivate()->daqItems.first()->getEventName(), eventName);
        QCOMPARE(messages.size(), log.isEmpty() ? 0 : 1);
        if (!log.isEmpty())
            QVERIFY2(messages.first().endsWith(log), qPrintable(messages.first()));
    }

    // The selected characteristics by name, in name order.
    void selectedCharacteristics()
    {
        QCOMPARE(m_engine->evaluate(QStringLiteral("p.selectedCharacteristics.length")).toInt(), 0);
        m_xcp->addCharacteristic(m_xcp->getA2lParser()->findCharacteristic(QStringLiteral("RevLimit")), quint64(-1));
        QCOMPARE(m_engine->evaluate(QStringLiteral("p.selectedCharacteristics")).toVariant().toStringList(),
                 QStringList{"RevLimit"});
        QCOMPARE(m_engine->evaluate(QStringLiteral("p.selectedMeasurements.length")).toInt(), 0);
    }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KyReference<KyXCPSource> m_xcp;
    QObject* m_proxy = nullptr;
    std::unique_ptr<QJSEngine> m_engine;
};

QTEST_MAIN(TestKyXCPSourceQMLProxy)
#include "tst_kyxcpsourceqmlproxy.moc"
