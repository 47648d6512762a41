// KyTestPulseAudio: the private PulseAudio daemon of a test program.
#include "kytestpulseaudio.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QProcessEnvironment>
#include <QtCore/QThread>
#include <QtCore/QtEndian>
#include <QtTest/QTest>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

QProcessEnvironment daemonEnvironment(const QString& dir)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Its own home and runtime folder: no user configuration, no cookie,
    // no clash with another daemon.
    env.insert(QStringLiteral("HOME"), dir);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
    // The same path as in the socket= argument of the daemon's protocol module and in
    // serverAddress(); change the three together.
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir + QStringLiteral("/native"));
    return env;
}

} // namespace

KyTestPulseAudio::KyTestPulseAudio(int timeoutMs)
{
    // Each failure below returns with m_ready still false and the reason in m_error.
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("no temporary folder");
        return;
    }
    const QString dir = m_dir.path();
    const QString fifo = dir + QStringLiteral("/in.fifo");
    m_daemon.reset(new QProcess);
    // The log goes to stderr; merging it into standard output lets the readAll() at the end put it
    // into m_error.
    m_daemon->setProcessChannelMode(QProcess::MergedChannels);
    m_daemon->setProcessEnvironment(daemonEnvironment(dir));
    // -n leaves out the default start script, so the -L modules are the ones loaded. With
    // --daemonize=no the daemon stays the direct child, which state(), terminate() and kill() act
    // on; an idle time of -1 keeps it alive without clients.
    m_daemon->start(QStringLiteral("pulseaudio"),
                    {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                     QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
                     QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
                     QStringLiteral("module-native-protocol-unix socket=%1/native auth-anonymous=1").arg(dir),
                     QStringLiteral("-L"), QStringLiteral("module-null-sink sink_name=out rate=48000"),
                     QStringLiteral("-L"),
                     QStringLiteral("module-sine-source source_name=tone frequency=%1 rate=48000").arg(ToneFrequency),
                     QStringLiteral("-L"),
                     // The module makes the fifo itself.
                     QStringLiteral("module-pipe-source source_name=pipe file=%1 format=s16le rate=%2 channels=%3")
                         .arg(fifo)
                         .arg(PipeRate)
                         .arg(PipeChannels)});
    if (!m_daemon->waitForStarted(timeoutMs)) {
        m_error = QStringLiteral("pulseaudio did not start: ") + m_daemon->errorString();
        return;
    }
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && m_daemon->state() == QProcess::Running) {
        // The cheap file checks come first and spare a pactl process while the files are missing.
        // An existing socket file does not prove that the server answers; a source list with the
        // pipe in it does.
        if (QFileInfo::exists(dir + QStringLiteral("/native")) && QFileInfo::exists(fifo)
            && pactl({QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")}, 2000)
                   .contains("pipe")) {
            // Opened for writing without blocking: the daemon reads it.
            m_pipeFd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_CLOEXEC);
            // Opening a fifo for writing waits for a reader, hence the look at the source list
            // first. O_CLOEXEC keeps the descriptor out of child processes such as pactl, which
            // could otherwise hold the write end open after it is closed here.
            if (m_pipeFd < 0) {
                m_error = QStringLiteral("pipe source not writable");
                return;
            }
            // Changes the environment of the whole process, and only once the daemon has answered;
            // pactl() does not depend on it.
            qputenv("PULSE_SERVER", serverAddress().toLocal8Bit());
            m_ready = true;
            return;
        }
        QThread::msleep(20);
    }
    m_error = QStringLiteral("pulseaudio not ready: ") + QString::fromLocal8Bit(m_daemon->readAll());
}

KyTestPulseAudio::~KyTestPulseAudio()
{
    if (m_pipeFd >= 0)
        ::close(m_pipeFd);
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->terminate();
        if (!m_daemon->waitForFinished(3000)) {
            m_daemon->kill();
            m_daemon->waitForFinished(3000);
        }
    }
}

void KyTestPulseAudio::kill()
{
    if (m_pipeFd >= 0) {
        ::close(m_pipeFd);
        // With -1 a later writeSamples() returns false and the destructor does not close the
        // number again, which may belong to another file by then.
        m_pipeFd = -1;
    }
    if (m_daemon && m_daemon->state() != QProcess::NotRunning) {
        m_daemon->kill();
        m_daemon->waitForFinished(3000);
    }
}

QString KyTestPulseAudio::serverAddress() const
{
    return QStringLiteral("unix:") + m_dir.path() + QStringLiteral("/native");
}

bool KyTestPulseAudio::writeSamples(const QByteArray& bytes)
{
    if (m_pipeFd < 0)
        return false;
    const char* at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // write() may take less than asked: of 10000 bytes with 4096 taken, at moves on by 4096
        // and 5904 are left.
        const ssize_t n = ::write(m_pipeFd, at, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

QByteArray KyTestPulseAudio::numberedFrames(int first, int frames)
{
    // Four bytes a frame, two 16-bit samples; the loop fills all of them, so no initial value is
    // needed. first 65535 with two frames gives 65535 and then 0 in both channels.
    QByteArray out(frames * 4, Qt::Uninitialized);
    char* at = out.data();
    for (int i = 0; i < frames; ++i, at += 4) {
        const auto value = quint16(first + i);
        qToLittleEndian<quint16>(value, at);
        qToLittleEndian<quint16>(value, at + 2);
    }
    return out;
}

void KyTestPulseAudio::feedPipe(int ms, int& nextFrame)
{
    QElapsedTimer timer;
    timer.start();
    const int start = nextFrame;
    while (timer.elapsed() < ms) {
        // Computed from the whole elapsed time, so a late wake-up is caught up: at 48 frames a ms
        // and start 0, a pass at 5 ms writes 240 frames and one at 12 ms the next 336.
        const int due = start + int(timer.elapsed() * (PipeRate / 1000));
        if (due > nextFrame) {
            writeSamples(numberedFrames(nextFrame, due - nextFrame));
            nextFrame = due;
        }
        QTest::qWait(5);
    }
}

QByteArray KyTestPulseAudio::pactl(const QStringList& arguments, int timeoutMs) const
{
    QProcess process;
    process.setProcessEnvironment(daemonEnvironment(m_dir.path()));
    process.start(QStringLiteral("pactl"), arguments);
    // Also false when pactl could not be started; the constructor's loop then sees an empty list
    // and tries again.
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return QByteArray();
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}
