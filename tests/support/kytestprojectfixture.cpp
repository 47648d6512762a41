/*
 * Builds a project with an optional packet source for each test and takes it down again. Recording
 * runs in a fixed order: arm, start, feed, wait until consumed, stop, await the seek. A failed
 * step yields a null session, so callers must check.
 */
#include "kytestprojectfixture.h"

#include "kysession.h"
#include "kytestrecording.h"
#include "kytimerbase.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>

void KyTestProjectFixture::initProject(bool withSource)
{
    m_dir = new QTemporaryDir;
    // On failure QVERIFY leaves just this function, with m_project still null; cleanupProject()
    // allows for that.
    QVERIFY(m_dir->isValid());
    m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
    if (withSource) {
        m_source = new KyTestPacketSource(m_project.data(), KyComponent::InvalidObjectID);
        m_project->addDataSource(m_source.data());
    } else {
        m_source.reset();
    }
    // Drops messages logged during set-up, so tests start with an empty log.
    m_log.clear();
}

void KyTestProjectFixture::cleanupProject()
{
    if (m_project)
        m_project->stop();
    if (m_source) {
        m_source->stop();
        m_source->waitForIdle();
    }
    // Reports still queued for the project go before it does.
    QCoreApplication::processEvents();
    m_project.reset();
    m_source.reset();
    delete m_dir;
    m_dir = nullptr;
}

bool KyTestProjectFixture::arm()
{
    return kyTestArm(m_project.data());
}

void KyTestProjectFixture::feedFrames(int count)
{
    m_source->addFrames(count, m_project->getRecordTimer()->elapsedInUs(), 5000);
}

KySession* KyTestProjectFixture::recordSession()
{
    if (!arm() || !m_project->startRecord(QStringLiteral("Run"), QString()))
        return nullptr;
    feedFrames(16);
    // The recording takes every frame (a busy machine may need more than
    // 80 ms for that), then its clock passes the last one.
    if (!m_source->waitUntilConsumed(3000))
        return nullptr;
    // Sixteen frames 5 ms apart end 75 ms after the first, so 80 ms passes them.
    QTest::qWait(80);
    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    m_project->stop();
    if (!seekDone.wait(3000))
        return nullptr;
    return m_project->getCurrentSession();
}
