#include <QtTest/QtTest>

#include "kycandriverfactory.h"
#include "kylinchannel.h"
#include "kylindriver.h"
#include "kylindriverfactory.h"
#include "kylinframedata.h"
#include "kylinsource.h"
#include "kyqueue.h"
#include "kyscriptengine.h"
#include "kytestproject.h"
#include "kytestrecording.h"

// A master LIN source on a Kelo LIN channel and a slave on its peer (the
// simulated Tetrado's LIN channels 1 and 0, created by the kelocan CAN
// driver): a header the master requests is answered by the slave's stored
// response, and the master's frame reaches the slave.

namespace {

KyLINDriver* keloLinDriver()
{
    for (KyLINDriver* d : KyLINDriverFactory::instance()->getDriverList())
        if (d->getName() == QLatin1String("kelo-lin-driver"))
            return d;
    return nullptr;
}

QList<KyReference<KyLINFrameData>> take(const KyReference<KyQueue>& queue, int count, int timeoutInMs = 3000)
{
    QList<KyReference<KyLINFrameData>> frames;
    QElapsedTimer t;
    t.start();
    while (frames.size() < count && t.elapsed() < timeoutInMs) {
        KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(queue->get(50));
        if (item)
            frames << KyReference<KyLINFrameData>(static_cast<KyLINFrameData*>(static_cast<KyData*>(item.data())));
    }
    return frames;
}

QByteArray bytes(const KyLINFrameData* f)
{
    return QByteArray(reinterpret_cast<const char*>(f->data()), int(f->size()));
}

} // namespace

class TestKyKeloLINSource : public QObject
{
    Q_OBJECT
private slots:
    void masterAndSlave()
    {
        // The CAN driver (loaded by its factory) creates the LIN driver.
        KyCANDriverFactory::instance();
        KyLINDriver* driver = keloLinDriver();
        QVERIFY2(driver && driver->getChannelCount() == 2, "kelocan or its simulated interfaces missing");
        const auto list = KyLINDriverFactory::instance()->getChannelList();
        const int masterIndex = list.indexOf(KyReference<KyLINChannel>(driver->getChannel(0)));
        const int slaveIndex = list.indexOf(KyReference<KyLINChannel>(driver->getChannel(1)));
        QVERIFY(masterIndex >= 0 && slaveIndex >= 0);

        QTemporaryDir dir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        QStringList log;
        connect(project.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        KyReference<KyLINSource> master(new KyLINSource(driver->getChannel(0), masterIndex, project.data()));
        master->setMode(0);
        KyReference<KyLINSource> slave(new KyLINSource(driver->getChannel(1), slaveIndex, project.data()));
        slave->setMode(1);
        project->addDataSource(master.data());
        project->addDataSource(slave.data());
        KyReference<KyQueue> atMasterQueue(master->acquireDataQeue());
        KyReference<KyQueue> atSlaveQueue(slave->acquireDataQeue());

        QVERIFY2(kyTestArmAndRecord(project.data()), qPrintable(log.join('\n')));
        const QScriptValue r = project->getScriptEngine()->runScript(
                QScriptProgram(QStringLiteral("source[1].setSlaveResponse(0x21, [0x40, 0x01]);"
                                              "delay(20);"
                                              "source[0].sendMasterRequest(0x21);"
                                              "delay(20);"
                                              "source[0].send(0x10, [0x02]);"
                                              "'done'"),
                               QStringLiteral("kelo.js"), 1),
                QScriptValue());
        QCOMPARE(r.toString(), QStringLiteral("done"));

        const auto atMaster = take(atMasterQueue, 2);
        const auto atSlave = take(atSlaveQueue, 2);
        QVERIFY2(atMaster.size() >= 1, qPrintable(log.join('\n')));
        QCOMPARE(atMaster[0]->getId(), 0x21u);
        QCOMPARE(bytes(atMaster[0].data()), QByteArray("\x40\x01", 2));
        bool slaveGotFrame = false;
        for (const auto& f : atSlave)
            if (f->getId() == 0x10u && bytes(f.data()) == QByteArray("\x02", 1))
                slaveGotFrame = true;
        QVERIFY2(slaveGotFrame, qPrintable(log.join('\n')));
        project->stop();
        for (KyLINSource* s : {master.data(), slave.data()})
            s->waitForIdle();
        QCoreApplication::processEvents();
    }
};

QTEST_MAIN(TestKyKeloLINSource)
#include "tst_kykelolinsource.moc"
