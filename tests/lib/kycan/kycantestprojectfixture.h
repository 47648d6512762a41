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
#include "kydata.h"
#include "kyqueue.h"
#include "kyscriptengine.h"
#include "kytestproject.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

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

    // Runs prelude, then body in the project's script engine, with bytes(n)
    // defined (n bytes 0, 1, 2 ...); "ok", or the text of what body threw.
    QString runScript(const QString& prelude, const QString& body)
    {
        const QString script = prelude
            + QStringLiteral("function bytes(n) { var d = []; "
                             "for (var i = 0; i < n; ++i) d.push(i & 0xFF); return d; } "
                             "var r = 'ok'; try { %1; } catch (e) { r = String(e); } r")
                  .arg(body);
        return m_project->getScriptEngine()->evaluate(script).toString();
    }

    // The next count records of type R in a listener queue, each as text,
    // processing events meanwhile (sources that reassemble on the GUI thread
    // need them); fewer when they do not come within the time-out. The
    // records themselves go to out when given.
    template <class R>
    static QStringList takeQueuedRecords(KyQueue* queue, int count, int timeoutInMs, QList<KyReference<R>>* out,
                                         QString (*text)(R*))
    {
        QStringList texts;
        QElapsedTimer t;
        t.start();
        while (texts.size() < count && t.elapsed() < timeoutInMs) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            while (texts.size() < count) {
                KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(queue->get(0));
                if (!item)
                    break;
                auto* r = static_cast<R*>(static_cast<KyData*>(item.data()));
                texts << text(r);
                if (out)
                    out->append(KyReference<R>(r));
            }
            if (texts.size() < count)
                QThread::msleep(1);
        }
        return texts;
    }

    KyTestCANBus m_bus;
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyCANSource> m_source;
    KyCANChannel* m_peer = nullptr;
    QStringList m_log;
};

#endif // KYCANTESTPROJECTFIXTURE_H
