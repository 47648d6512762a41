// The XCP source through the project file as the main program keeps it: a
// project with a UDP socket source and an XCP source on it (selections, an
// A2L outside the project, an edited protocol parameter) is saved, closed
// and opened again through KyProject::openProject, which builds every source
// through the source factory and its plug-ins, every presenter through the
// presenter factory. Main thread.
#include "a2lmodule.h"
#include "a2lxcp.h"
#include "kyglobalsettings.h"
#include "kypresenterfactory.h"
#include "kysinglesourcepresenterdescriptor.h"
#include "kysourcefactory.h"
#include "kytestproject.h"
#include "kyudpsocketsource.h"
#include "kyxcpa2ltreefixture.h"
#include "kyxcpcharacteristicsource.h"
#include "kyxcpsource.h"
#include "kyxcpsourceprivate.h"

#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

namespace {

// The explorer's fixture with an XCP on TCP/IP block (port 5556).
QByteArray a2lWithTcp()
{
    QByteArray text = KyXCPA2lTreeFixture::a2lText();
    text.replace("/end DAQ\n/end IF_DATA\n",
                 "/end DAQ\n/begin XCP_ON_TCP_IP 0x0104 5556\nADDRESS \"127.0.0.2\"\n/end XCP_ON_TCP_IP\n"
                 "/end IF_DATA\n");
    return text;
}

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

} // namespace

class TestKyXCPProjectRoundTrip : public QObject
{
    Q_OBJECT

    QTemporaryDir m_settingsDir;
    KyReference<KyGlobalSettings> m_settings;

private slots:
    void initTestCase()
    {
        m_settings = new KyGlobalSettings(m_settingsDir.path());
        KySourceFactory::instance()->loadPlugins();
        QVERIFY2(KySourceFactory::instance()->getDescriptorByName(QStringLiteral("xcp-tp")),
                 "xcp_source not in plugins/source");
        KyPresenterFactory::instance()->loadPlugins();
        QVERIFY2(KyPresenterFactory::instance()->getDescriptor(QStringLiteral("xcp-characteristic-view")),
                 "xcp_presenter not in plugins/presenter");
    }
    void cleanupTestCase() { m_settings.reset(); }

    // "moved": the folder holding the project and the A2L's folder moves as
    // a whole (the stored A2L path is relative to the project); "removed":
    // the A2L file is gone and the project's copy of it serves.
    void saveAndReopen_data()
    {
        QTest::addColumn<QString>("after");
        QTest::newRow("in place") << "";
        QTest::newRow("moved with its A2L") << "moved";
        QTest::newRow("A2L removed: the copy serves") << "removed";
    }
    void saveAndReopen()
    {
        QFETCH(QString, after);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("a/project")) && QDir(root.path()).mkpath(QStringLiteral("a/ecu")));
        const QString a2lPath = root.filePath(QStringLiteral("a/ecu/engine.a2l"));
        QVERIFY(writeFile(a2lPath, a2lWithTcp()));
        QStringList keys;
        {
            KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), root.filePath(QStringLiteral("a/project"))));
            KyReference<KyUDPSocketSource> udp(new KyUDPSocketSource(project.data()));
            udp->setUserShortDisplayText(QStringLiteral("ECU link"));
            project->addDataSource(udp.data());
            KyReference<KyXCPSource> xcp(new KyXCPSource(project.data(), udp.data()));
            project->addDataSource(xcp.data());
            xcp->setA2LFile(a2lPath);
            A2lParser* parser = xcp->getA2lParser();
            QVERIFY(parser->isValid());
            xcp->addMeasurment(parser->findMeasurement(QStringLiteral("VehicleSpeed")), 2, 1, quint64(-1));
            xcp->addMeasurment(parser->findMeasurement(QStringLiteral("EngineRpm")), 0, 2, quint64(-1));
            xcp->addCharacteristic(parser->findCharacteristic(QStringLiteral("RevLimit")), quint64(-1));
            keys = xcp->getPrivate()->daqItems.keys();
            QCOMPARE(keys.size(), 2);
            A2lXCP& model = parser->getDefaultModule()->getXCPObject();
            A2lXCP::XCP_ON_TCP_IP tcp = model.getTCPParameters();
            tcp.port = 5555;
            model.setTCPParameters(tcp);
            xcp->saveA2LProtocolParameters();
            xcp->setSetL1SourceCommParams(false);
            QVERIFY(project->saveProject());
            project->stop();
        }

        QString directory = root.filePath(QStringLiteral("a/project"));
        QString expectedA2l = a2lPath;
        if (after == QLatin1String("moved")) {
            QVERIFY(QDir(root.path()).rename(QStringLiteral("a"), QStringLiteral("b")));
            directory = root.filePath(QStringLiteral("b/project"));
            expectedA2l = root.filePath(QStringLiteral("b/ecu/engine.a2l"));
        } else if (after == QLatin1String("removed")) {
            QVERIFY(QFile::remove(a2lPath));
        }

        KyReference<KyProject> project = KyProject::openProject(directory, nullptr);
        QVERIFY(project);
        KyXCPSource* xcp = nullptr;
        KySource* udp = nullptr;
        for (const KyReference<KySource>& source : project->getDataSourceList()) {
            if (auto* x = qobject_cast<KyXCPSource*>(source.data()))
                xcp = x;
            else if (qobject_cast<KyUDPSocketSource*>(source.data()))
                udp = source.data();
        }
        QVERIFY2(xcp, "the XCP source did not load");
        QVERIFY(udp);
        QCOMPARE(xcp->getParentSource().data(), udp);
        QCOMPARE(xcp->getObjectText(), QStringLiteral("XCP->ECU link"));
        QVERIFY(!xcp->getSetL1SourceCommParams());
        QCOMPARE(xcp->getA2LFile(), expectedA2l);
        QVERIFY(xcp->getA2lParser()->isValid());
        QCOMPARE(xcp->getPrivate()->daqItems.keys(), keys);
        const KyXCPDaqItem* element = xcp->getDaqItem(KyXCPSelection::daqItemKey(QStringLiteral("VehicleSpeed"), 2));
        QVERIFY(element);
        QCOMPARE(element->getEventChannel(), 1);
        // Each selected element is shown by its signal source again.
        QVERIFY(element->getSignalSource());
        QCOMPARE(element->getSignalSource()->getParentSource().data(), static_cast<KySource*>(xcp));
        QCOMPARE(xcp->getDaqItem(KyXCPSelection::daqItemKey(QStringLiteral("EngineRpm"), 0))->getEventChannel(), 2);
        QVERIFY(xcp->isCharacteristicSelected(xcp->getA2lParser()->findCharacteristic(QStringLiteral("RevLimit"))));
        QCOMPARE(int(xcp->getA2lParser()->getXCP().getTCPParameters().port), 5555);
        QCOMPARE(xcp->getA2lParser()->getXCP().getTCPParameters().address, QStringLiteral("127.0.0.2"));
        project->stop();
    }

    // The A2L (and the project's copy of it) is missing for one opening of
    // the project, which is saved then: the XCP source keeps its selections
    // and the characteristic view, which could not bind, its attributes. Once
    // the A2L is back, the next opening binds the view with its settings.
    void viewSettingsSurviveAMissingA2l()
    {
        QTemporaryDir root;
        const QString directory = root.filePath(QStringLiteral("project"));
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("project")));
        const QString a2lPath = root.filePath(QStringLiteral("engine.a2l"));
        QVERIFY(writeFile(a2lPath, KyXCPA2lTreeFixture::a2lText()));
        quint64 xcpId = 0;
        {
            KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), directory));
            KyReference<KyUDPSocketSource> udp(new KyUDPSocketSource(project.data()));
            project->addDataSource(udp.data());
            KyReference<KyXCPSource> xcp(new KyXCPSource(project.data(), udp.data()));
            project->addDataSource(xcp.data());
            xcp->setA2LFile(a2lPath);
            xcpId = xcp->getObjectID();
            xcp->addMeasurment(xcp->getA2lParser()->findMeasurement(QStringLiteral("EngineRpm")), 0, 1, quint64(-1));
            xcp->addCharacteristic(xcp->getA2lParser()->findCharacteristic(QStringLiteral("RevLimit")), quint64(-1));
            KyXCPCharacteristicSource* characteristic = nullptr;
            for (const KyReference<KySlaveSource>& slave : project->getSlaveSourceList())
                characteristic = characteristic ? characteristic : qobject_cast<KyXCPCharacteristicSource*>(slave.data());
            QVERIFY(characteristic);
            KyReference<KyPresenter> view(viewDescriptor()->create(project.data(), characteristic));
            QVERIFY(view);
            view->setProperty("graphVisible", false);
            view->setProperty("characteristicDescriptionVisible", true);
            project->addPresenter(view.data());
            QVERIFY(project->saveProject());
            project->stop();
        }
        QVERIFY(QFile::rename(a2lPath, a2lPath + QStringLiteral(".away")));
        QVERIFY(QFile::remove(directory + QStringLiteral("/a2l/__a2l%1.a2l").arg(xcpId)));
        {
            KyReference<KyProject> project = KyProject::openProject(directory, nullptr);
            QVERIFY(project);
            QCOMPARE(viewOf(project.data())->getObjectText(), QStringLiteral("RevLimit#%1-#NOT-FOUND").arg(xcpId));
            QVERIFY(project->saveProject());
            project->stop();
        }
        QVERIFY(QFile::rename(a2lPath + QStringLiteral(".away"), a2lPath));
        KyReference<KyProject> project = KyProject::openProject(directory, nullptr);
        QVERIFY(project);
        KyPresenter* view = viewOf(project.data());
        QCOMPARE(view->getObjectText(), QStringLiteral("RevLimit"));
        QCOMPARE(view->property("graphVisible").toBool(), false);
        QCOMPARE(view->property("characteristicDescriptionVisible").toBool(), true);
        KyXCPSource* xcp = nullptr;
        for (const KyReference<KySource>& source : project->getDataSourceList())
            xcp = xcp ? xcp : qobject_cast<KyXCPSource*>(source.data());
        QVERIFY(xcp);
        QVERIFY(xcp->getDaqItem(KyXCPSelection::daqItemKey(QStringLiteral("EngineRpm"), 0)));
        project->stop();
    }

private:
    static KySingleSourcePresenterDescriptor* viewDescriptor()
    {
        return qobject_cast<KySingleSourcePresenterDescriptor*>(
            KyPresenterFactory::instance()->getDescriptor(QStringLiteral("xcp-characteristic-view")));
    }
    static KyPresenter* viewOf(KyProject* project)
    {
        for (const KyReference<KyPresenter>& presenter : project->getPresenterList()) {
            if (presenter->inherits("KyXCPCharacteristicViewPresenter"))
                return presenter.data();
        }
        return nullptr;
    }
};

QTEST_MAIN(TestKyXCPProjectRoundTrip)
#include "tst_kyxcpprojectroundtrip.moc"
