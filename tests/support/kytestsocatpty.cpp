// KyTestSocatPty: a socat pty pair per test, and the Python peer on its far
// end. Main thread.
#include "kytestsocatpty.h"

#include "kytestpaths.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QThread>

#include <atomic>

namespace {

// Numbers the pairs across the process: pty0, then pty1.
std::atomic<int> s_count{0};

// Asks with SIGTERM first and uses SIGKILL after 2 s; a process that has ended already costs no
// wait.
void endProcess(QProcess* process)
{
    if (process->state() == QProcess::NotRunning)
        return;
    process->terminate();
    if (!process->waitForFinished(2000)) {
        process->kill();
        process->waitForFinished(2000);
    }
}

} // namespace

KyTestSocatPty::KyTestSocatPty(int timeoutMs)
{
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    m_name = QStringLiteral("pty%1").arg(s_count.fetch_add(1));
    m_near = m_dir.filePath(m_name + QStringLiteral("-near"));
    m_far = m_dir.filePath(m_name + QStringLiteral("-far"));
    m_socat.reset(new QProcess);
    // socat logs to stderr; merged, its lines reach the peek() and readAll() below.
    m_socat->setProcessChannelMode(QProcess::MergedChannels);
    // Two -d make socat print its notices, and the line the loop waits for is one of them.
    m_socat->start(QStringLiteral("socat"),
                   {QStringLiteral("-d"), QStringLiteral("-d"),
                    QStringLiteral("pty,raw,echo=0,link=") + m_near,
                    QStringLiteral("pty,raw,echo=0,link=") + m_far});
    if (!m_socat->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("socat did not start: ") + m_socat->errorString();
        return;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && m_socat->state() == QProcess::Running) {
        // socat makes the links before it says "starting data transfer loop".
        m_socat->waitForReadyRead(20);
        // peek() leaves the output buffered, so a line that arrives in pieces is still found on a
        // later pass and readAll() has the whole text for the error.
        if (QFileInfo::exists(m_near) && QFileInfo::exists(m_far)
            && m_socat->peek(1 << 16).contains("starting data transfer loop")) {
            m_ready = true;
            return;
        }
    }
    m_error = QStringLiteral("socat links not made: ") + QString::fromLocal8Bit(m_socat->readAll());
}

KyTestSocatPty::~KyTestSocatPty()
{
    // Peers end before socat, whose pty they use; the pointers startPeer() returned are invalid
    // from here on.
    for (QProcess* peer : m_peers) {
        endProcess(peer);
        delete peer;
    }
    if (m_socat)
        endProcess(m_socat.get());
}

KySerialPortInfo KyTestSocatPty::nearPort(const QString& description) const
{
    return KySerialPortInfo(m_name, m_near, description);
}

QString KyTestSocatPty::peerScript()
{
    return kyTestSourceDir() + QStringLiteral("/support/serial_peer.py");
}

bool KyTestSocatPty::runPeer(const QStringList& ops, QByteArray* out, int timeoutMs)
{
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"), QStringList{peerScript(), m_far} + ops);
    const bool finished = peer.waitForFinished(timeoutMs);
    if (!finished)
        endProcess(&peer);
    // Filled for a failed or killed peer too, with what it had written so far.
    if (out)
        *out = peer.readAllStandardOutput();
    if (!finished || peer.exitStatus() != QProcess::NormalExit || peer.exitCode() != 0) {
        qWarning("serial peer: %s", peer.readAllStandardError().constData());
        return false;
    }
    return true;
}

QProcess* KyTestSocatPty::startPeer(const QStringList& ops, int timeoutMs)
{
    auto* peer = new QProcess;
    // Listed before the start, so the destructor also ends and frees a peer for which null is
    // returned.
    m_peers << peer;
    peer->start(QStringLiteral("/usr/bin/python3"), QStringList{peerScript(), m_far} + ops);
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired()) {
        // The "ready" line is only looked at and stays for the caller to read first.
        if (peer->canReadLine() && peer->peek(64).startsWith("ready\n"))
            return peer;
        // A wait that merely timed out goes on; only a peer no longer running ends the loop early.
        // The lower bound of 1 keeps a negative time, which means no limit, out of the call.
        if (!peer->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))) && peer->state() != QProcess::Running)
            break;
    }
    qWarning("serial peer did not start: %s", peer->readAllStandardError().constData());
    return nullptr;
}
