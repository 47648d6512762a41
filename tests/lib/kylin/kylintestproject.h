/*
 * Builds a two-source LIN project in a temporary folder and takes it down again. init() must
 * return true before the other members are used; a test then arms the project, collects frames
 * from a listener queue with take(), and ends with cleanup(). Messages of the project gather in
 * log until then.
 */
#ifndef KYLINTESTPROJECT_H
#define KYLINTESTPROJECT_H

// A project with a master LIN source on virtual channel 0 and a slave on
// virtual channel 1, and the waits the LIN tests share.

#include "kylinchannel.h"
#include "kylindriver.h"
#include "kylindriverfactory.h"
#include "kylinframedata.h"
#include "kylinsource.h"
#include "kylogdatafile.h"
#include "kyqueue.h"
#include "kysession.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>

#include <memory>

class KyLINTestProject
{
public:
    static KyLINDriver* virtualDriver()
    {
        for (KyLINDriver* d : KyLINDriverFactory::instance()->getDriverList()) {
            if (d->getName() == QLatin1String("virtual-lin-driver"))
                return d;
        }
        return nullptr;
    }
    // Position of a virtual channel in the factory's list.
    static int deviceIndex(int channel)
    {
        // Gives -1 if the channel is not listed. The driver must exist, which init() checks before
        // it calls this.
        return KyLINDriverFactory::instance()->getChannelList().indexOf(
            KyReference<KyLINChannel>(virtualDriver()->getChannel(channel)));
    }

    bool init()
    {
        KyLINDriver* driver = virtualDriver();
        m_dir.reset(new QTemporaryDir);
        if (!driver || !m_dir->isValid())
            return false;
        // The driver and its channels outlive a single test, so each channel is closed, its
        // responses are cleared, and waiting frames are read with a zero timeout until read()
        // returns something other than 0.
        for (int i = 0; i < driver->getChannelCount(); ++i) {
            KyLINChannel* c = driver->getChannel(i);
            c->close();
            c->clearAllResponses();
            quint32 id, length, flags;
            quint8 data[8];
            qint64 time;
            while (c->read(id, data, length, flags, time, 0) == 0) {
            }
        }
        project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        QObject::connect(project.data(), &KyComponent::newLogMessage, [this](QString m) { log << m; });
        master = new KyLINSource(driver->getChannel(0), deviceIndex(0), project.data());
        master->setMode(0);
        slave = new KyLINSource(driver->getChannel(1), deviceIndex(1), project.data());
        slave->setMode(1);
        project->addDataSource(master.data());
        project->addDataSource(slave.data());
        return true;
    }

    void cleanup()
    {
        if (!project)
            return;
        // Order matters: stop first, wait until the sources are idle, then deliver queued events
        // while the objects still exist. After that the references go, and the folder follows the
        // project that writes into it.
        project->stop();
        for (const KyReference<KySource>& s : project->getDataSourceList()) {
            if (auto* source = qobject_cast<KyDataSource*>(s.data()))
                source->waitForIdle();
        }
        QCoreApplication::processEvents();
        master.reset();
        slave.reset();
        project.reset();
        m_dir.reset();
        log.clear();
    }

    bool arm() { return kyTestArm(project.data()); }
    bool armAndRecord() { return kyTestArmAndRecord(project.data()); }

    // Frames taken from a listener queue within the time.
    static QList<KyReference<KyLINFrameData>> take(const KyReference<KyQueue>& queue, int count,
                                                   int timeoutInMs = 3000)
    {
        QList<KyReference<KyLINFrameData>> frames;
        QElapsedTimer t;
        t.start();
        // Each get() waits up to 50 ms, so the deadline is checked regularly. On timeout the list
        // is shorter than count, and callers must check its size.
        while (frames.size() < count && t.elapsed() < timeoutInMs) {
            KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(queue->get(50));
            // The casts are unchecked, so the queue may hold nothing but LIN frames.
            if (item)
                frames << KyReference<KyLINFrameData>(static_cast<KyLINFrameData*>(static_cast<KyData*>(item.data())));
        }
        return frames;
    }

    // Stops the project and returns the log file of the source in the
    // session just recorded.
    QString stopAndGetLogPath(KyLINSource* source) { return kyTestStopAndGetLogPath(project.data(), source); }

    // Declared first and so destroyed last, after the project.
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> project;
    KyReference<KyLINSource> master;
    KyReference<KyLINSource> slave;
    QStringList log;
};

#endif // KYLINTESTPROJECT_H
