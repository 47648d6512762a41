#ifndef KYCANTESTPROJECTFIXTURE_H
#define KYCANTESTPROJECTFIXTURE_H

// Base of the test classes that run a project with one CAN source on
// virtual channel 0 and a peer on channel 1 (open and on bus):
//
//     void initTestCase() { QVERIFY(m_bus.init()); }
//     void init() { QVERIFY(initProject()); }
//     void cleanup() { cleanupProject(); }

#include "kycansource.h"
#include "kycantestbus.h"
#include "kytestproject.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

class KyTestCANProjectFixture : public QObject
{
protected:
    bool initProject()
    {
        m_dir = new QTemporaryDir;
        if (!m_dir->isValid())
            return false;
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        m_source = new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), m_project.data());
        m_project->addDataSource(m_source.data());
        m_peer = m_bus.openPeer(1);
        return m_peer != nullptr;
    }

    // Stops the project, waits for every data source and releases it all.
    void cleanupProject()
    {
        m_project->stop();
        for (const KyReference<KySource>& s : m_project->getDataSourceList()) {
            if (auto* source = qobject_cast<KyDataSource*>(s.data()))
                source->waitForIdle();
        }
        QCoreApplication::processEvents(); // queued reports and driver releases
        m_source.reset();
        m_project.reset();
        m_bus.closeAll();
        delete m_dir;
        m_dir = nullptr;
        m_log.clear();
    }

    KyTestCANBus m_bus;
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyCANSource> m_source;
    KyCANChannel* m_peer = nullptr;
    QStringList m_log;
};

#endif // KYCANTESTPROJECTFIXTURE_H
