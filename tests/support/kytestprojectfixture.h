#ifndef KYTESTPROJECTFIXTURE_H
#define KYTESTPROJECTFIXTURE_H

// Base of test classes that drive a project with a real packet source: the
// project "P" (a KyTestProject) in a new temporary directory, its log
// messages, and helpers to arm, feed frames and record a session.
//
//     class TestKyX : public KyTestProjectFixture
//     {
//         Q_OBJECT
//     private slots:
//         void init() { initProject(); }
//         void cleanup() { cleanupProject(); }
//         ...
//     };

#include "kyreference.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"

#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QStringList>

class KySession;
class QTemporaryDir;

class KyTestProjectFixture : public QObject
{
    Q_OBJECT

protected:
    // Creates the directory and the project and collects the project's log
    // messages in m_log. With withSource, m_source (a KyTestPacketSource
    // without object id) is added to the project; without, m_source is null.
    void initProject(bool withSource = true);
    // Stops the project and m_source, lets queued reports reach the project,
    // then releases project, source and directory.
    void cleanupProject();

    // Prepares a session; true once the project is Armed (3 s at most).
    bool arm();
    // Records about 80 ms of frames into a new session and stops; the
    // session is current, Idle, sought to 0.
    KySession* recordSession();
    // Adds count frames to m_source, stamped from now on the record clock,
    // 5 ms apart.
    void feedFrames(int count);
    QString lastLog() const { return m_log.isEmpty() ? QString() : m_log.last(); }

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyTestPacketSource> m_source;
    QStringList m_log;
};

#endif // KYTESTPROJECTFIXTURE_H
