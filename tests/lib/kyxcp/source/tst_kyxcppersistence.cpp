// The XCP source in the project file: saving and reopening keeps its flags,
// its L1 source, the A2L path relative to the project, the selections and
// the edited protocol parameters; the project's copy of the A2L serves when
// the file is gone. Test thread.
#include <QtTest/QtTest>

#include "a2lmodule.h"
#include "a2lxcp.h"
#include "kytestproject.h"
#include "kyudpsocketsource.h"
#include "kyxcpa2ltreefixture.h"
#include "kyxcpdaqitem.h"
#include "kyxcpsource.h"
#include "kyxcpsourceprivate.h"

#include <QtXml/QDomDocument>

#include <memory>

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

} // namespace

class TestKyXCPPersistence : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    void cleanup()
    {
        m_project.reset();
        m_dir.reset();
    }

    // Save, then load the element into a new source of the project. "edit"
    // changes the protocol parameters in the model before saving: "tcp"
    // keeps port 5555 against the A2L's 5556, "canfd" switches CAN FD on at
    // 2 Mbit/s, "reset" keeps an edit and then drops the override.
    void reopen_data()
    {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("removeA2l");
        QTest::addColumn<int>("tcpPort");
        QTest::addColumn<bool>("canFd");
        QTest::addColumn<quint32>("canFdBaudrate");
        QTest::newRow("selections and paths") << "" << false << 5556 << false << 0u;
        QTest::newRow("A2L removed: the copy serves") << "" << true << 5556 << false << 0u;
        QTest::newRow("TCP port override") << "tcp" << false << 5555 << false << 0u;
        QTest::newRow("TCP port override from the copy") << "tcp" << true << 5555 << false << 0u;
        QTest::newRow("CAN FD override") << "canfd" << false << 5556 << true << 2000000u;
        QTest::newRow("override reset") << "reset" << false << 5556 << false << 0u;
    }
    void reopen()
    {
        QFETCH(QString, edit);
        QFETCH(bool, removeA2l);
        QFETCH(int, tcpPort);
        QFETCH(bool, canFd);
        QFETCH(quint32, canFdBaudrate);
        KyReference<KyUDPSocketSource> udp(new KyUDPSocketSource(m_project.data()));
        m_project->addDataSource(udp.data());
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), udp.data()));
        m_project->addDataSource(xcp.data());
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("ecu")));
        const QString a2lPath = writeFile(QStringLiteral("ecu/engine.a2l"), a2lWithTcp());
        xcp->setA2LFile(a2lPath);
        QVERIFY(xcp->getA2lParser()->isValid());
        const QString copy =
            m_dir->filePath(QStringLiteral("a2l/__a2l%1.a2l").arg(xcp->getObjectID()));
        QVERIFY(QFileInfo::exists(copy));
        QCOMPARE(xcp->getA2LFile(), a2lPath);
        xcp->setSetL1SourceCommParams(false);
        xcp->setEtasBadDTOLength(true);
        A2lParser* parser = xcp->getA2lParser();
        xcp->addMeasurment(parser->findMeasurement(QStringLiteral("VehicleSpeed")), 2, 0, quint64(-1));
        xcp->addMeasurment(parser->findMeasurement(QStringLiteral("EngineRpm")), 0, 2, quint64(-1));
        xcp->addCharacteristic(parser->findCharacteristic(QStringLiteral("RevLimit")), quint64(-1));

        A2lXCP& model = parser->getDefaultModule()->getXCPObject();
        if (edit == QLatin1String("tcp") || edit == QLatin1String("reset")) {
            A2lXCP::XCP_ON_TCP_IP tcp = model.getTCPParameters();
            tcp.port = 5555;
            model.setTCPParameters(tcp);
            xcp->saveA2LProtocolParameters();
        } else if (edit == QLatin1String("canfd")) {
            model.enableCANFD(true);
            A2lXCP::CANFDParameters fd = model.getCANFDParameters();
            fd.CAN_FD_DATA_TRANSFER_BAUDRATE = 2000000;
            model.setCANFDParameters(fd);
            xcp->saveA2LProtocolParameters();
        }
        if (edit == QLatin1String("reset")) {
            // The settings page first reverts the model to the file's values.
            A2lXCP::XCP_ON_TCP_IP tcp = model.getTCPParameters();
            tcp.port = 5556;
            model.setTCPParameters(tcp);
            xcp->resetA2LProtocolParameters();
        }

        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        xcp->save(document, element);
        QCOMPARE(element.attribute(QStringLiteral("type")), QStringLiteral("xcp-tp"));
        QCOMPARE(element.attribute(QStringLiteral("a2l_source")), QStringLiteral("ecu/engine.a2l"));
        QVERIFY(element.hasAttribute(QStringLiteral("hex_source")));
        QCOMPARE(element.attribute(QStringLiteral("l1_source_id")), QString::number(udp->getObjectID()));
        QCOMPARE(element.hasAttribute(QStringLiteral("a2l_protocol_parameter_override")),
                 edit == QLatin1String("tcp") || edit == QLatin1String("canfd"));
        QCOMPARE(element.elementsByTagName(QStringLiteral("DAQItem")).size(), 2);
        QCOMPARE(element.elementsByTagName(QStringLiteral("Characteristic")).size(), 1);

        if (removeA2l)
            QVERIFY(QFile::remove(a2lPath));
        KyReference<KyXCPSource> back(new KyXCPSource(m_project.data(), nullptr));
        back->load(m_project.data(), element);
        QCOMPARE(back->getObjectID(), xcp->getObjectID());
        QCOMPARE(back->getParentSource().data(), udp.data());
        QVERIFY(!back->getSetL1SourceCommParams());
        QVERIFY(back->getEtasBadDTOLength());
        QCOMPARE(back->getA2LFile(), a2lPath);
        QVERIFY(back->getHexFile().isEmpty());
        QVERIFY(back->getA2lParser()->isValid());
        QCOMPARE(QFileInfo::exists(a2lPath), !removeA2l);

        const QMap<QString, KyReference<KyXCPDaqItem>>& items = back->getPrivate()->daqItems;
        QCOMPARE(items.keys(), xcp->getPrivate()->daqItems.keys());
        for (auto it = items.cbegin(); it != items.cend(); ++it) {
            const KyXCPDaqItem* before = xcp->getDaqItem(it.key());
            QCOMPARE(it.value()->getArrayIndex(), before->getArrayIndex());
            QCOMPARE(it.value()->getEventChannel(), before->getEventChannel());
        }
        QVERIFY(back->isCharacteristicSelected(back->getA2lParser()->findCharacteristic(QStringLiteral("RevLimit"))));

        const A2lXCP loaded = back->getA2lParser()->getXCP();
        QCOMPARE(int(loaded.getTCPParameters().port), tcpPort);
        QCOMPARE(loaded.getTCPParameters().address, QStringLiteral("127.0.0.2"));
        QCOMPARE(loaded.isCANFDEnabled(), canFd);
        QCOMPARE(loaded.getCANFDParameters().CAN_FD_DATA_TRANSFER_BAUDRATE, canFdBaudrate);
        // The override set is applied again on every load of the A2L.
        back->setA2LFile(back->getA2LFile());
        QCOMPARE(int(back->getA2lParser()->getXCP().getTCPParameters().port), tcpPort);
    }

    // Elements the loader must not turn into selections: a channel of -1 or
    // none, an empty name, names the A2L does not hold, and an element index
    // past the array (refused by the selection's range check).
    void skippedSelections()
    {
        const QString a2lPath = writeFile(QStringLiteral("engine.a2l"), KyXCPA2lTreeFixture::a2lText());
        QDomDocument document;
        QVERIFY(document.setContent(QStringLiteral(
            "<source a2l_source=\"engine.a2l\">"
            "<DAQItem name=\"EngineRpm\" channel=\"-1\" array_index=\"0\"/>"
            "<DAQItem name=\"EngineRpm\" array_index=\"0\"/>"
            "<DAQItem name=\"\" channel=\"0\"/>"
            "<DAQItem name=\"Missing\" channel=\"0\"/>"
            "<DAQItem name=\"VehicleSpeed\" channel=\"0\" array_index=\"4\"/>"
            "<DAQItem name=\"VehicleSpeed\" channel=\"1\" array_index=\"3\"/>"
            "<Characteristic name=\"\"/>"
            "<Characteristic name=\"Missing\"/>"
            "</source>")));
        QDomElement element = document.documentElement();
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), nullptr));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("array index 4 of VehicleSpeed")));
        xcp->load(m_project.data(), element);
        QCOMPARE(xcp->getA2LFile(), a2lPath);
        QCOMPARE(xcp->getPrivate()->daqItems.keys(),
                 QStringList{KyXCPSelection::daqItemKey(QStringLiteral("VehicleSpeed"), 3)});
        QCOMPARE(xcp->getPrivate()->daqItems.first()->getEventChannel(), 1);
        QVERIFY(xcp->getPrivate()->characteristics.isEmpty());
        // No L1 source stored: none bound, none written back.
        QVERIFY(!xcp->getParentSource());
        QDomElement saved = document.createElement(QStringLiteral("source"));
        xcp->save(document, saved);
        QVERIFY(!saved.hasAttribute(QStringLiteral("l1_source_id")));
    }

    // The A2L copy: missing together with the A2L file it is logged and
    // nothing is parsed; an A2L picked from the "a2l" folder under the copy's
    // own name is parsed and left intact.
    void a2lCopy()
    {
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), nullptr));
        m_project->addDataSource(xcp.data());
        QSignalSpy log(xcp.data(), &KyComponent::newLogMessage);
        const QString missing = m_dir->filePath(QStringLiteral("gone.a2l"));
        xcp->setA2LFile(missing);
        QVERIFY(!xcp->getA2lParser()->isValid());
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().first().toString().endsWith(QStringLiteral("ERROR: A2L file: ") + missing
                                                         + QStringLiteral(" not found")),
                 qPrintable(log.first().first().toString()));

        const QByteArray text = KyXCPA2lTreeFixture::a2lText();
        const QString own = QStringLiteral("a2l/__a2l%1.a2l").arg(xcp->getObjectID());
        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("a2l")));
        const QString path = writeFile(own, text);
        log.clear();
        xcp->setA2LFile(path);
        QVERIFY(xcp->getA2lParser()->isValid());
        QVERIFY2(log.isEmpty(), qPrintable(log.value(0).value(0).toString()));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), text);
    }

private:
    QString writeFile(const QString& relative, const QByteArray& text)
    {
        const QString path = m_dir->filePath(relative);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            return QString();
        return path;
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
};

QTEST_MAIN(TestKyXCPPersistence)
#include "tst_kyxcppersistence.moc"
