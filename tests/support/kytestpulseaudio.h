#ifndef KYTESTPULSEAUDIO_H
#define KYTESTPULSEAUDIO_H

// A private PulseAudio daemon per test program, on a socket in a temporary
// folder, with three devices Qt Multimedia's PulseAudio plug-in lists:
//   "pipe"        input: 48 kHz stereo s16le samples the test writes
//   "tone"        input: a paced 440 Hz sine, 48 kHz
//   "out"         output (null sink); its monitor "out.monitor" is an input
// The constructor starts the daemon and sets PULSE_SERVER for this process;
// Qt's plug-in connects once per process at its first use, so make the
// fixture before any QAudio call (initTestCase) and keep it for the whole
// program. The destructor kills the daemon. Main thread only.
//
//     static std::unique_ptr<KyTestPulseAudio> pulse;   // in initTestCase:
//     pulse.reset(new KyTestPulseAudio);
//     QVERIFY2(pulse->isReady(), qPrintable(pulse->errorString()));
//     pulse->writeSamples(bytes);                       // into "pipe"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>

#include <memory>

class QProcess;

class KyTestPulseAudio
{
public:
    static constexpr int PipeRate = 48000;
    static constexpr int PipeChannels = 2;
    static constexpr int ToneFrequency = 440;

    // Starts the daemon and waits up to timeoutMs until it answers.
    explicit KyTestPulseAudio(int timeoutMs = 10000);
    ~KyTestPulseAudio();
    KyTestPulseAudio(const KyTestPulseAudio&) = delete;
    KyTestPulseAudio& operator=(const KyTestPulseAudio&) = delete;

    bool isReady() const { return m_ready; }
    // Why not, when not ready (the daemon's own lines included).
    QString errorString() const { return m_error; }
    // "unix:<socket>", as set in PULSE_SERVER.
    QString serverAddress() const;

    static QString pipeSource() { return QStringLiteral("pipe"); }
    static QString toneSource() { return QStringLiteral("tone"); }
    static QString nullSink() { return QStringLiteral("out"); }
    static QString nullSinkMonitor() { return QStringLiteral("out.monitor"); }

    // Writes s16le interleaved stereo bytes into the pipe source (all of
    // them; blocks while the pipe is full). False when the pipe is not open.
    bool writeSamples(const QByteArray& bytes);
    // frames stereo frames whose left and right samples are both the frame
    // number (first + i, wrapping at 16 bits): a recording shows what was
    // lost, duplicated or reordered.
    static QByteArray numberedFrames(int first, int frames);
    // Writes numbered frames into the pipe source paced at its 48 kHz for
    // ms milliseconds, running the event loop meanwhile; nextFrame is the
    // number of the first frame and, on return, of the next one to write.
    void feedPipe(int ms, int& nextFrame);

    // Runs pactl against the daemon; its standard output, empty on failure.
    QByteArray pactl(const QStringList& arguments, int timeoutMs = 5000) const;

    // Kills the daemon at once (SIGKILL), as a crash or a lost USB card
    // would take the server away, and closes the pipe (writing to it would
    // raise SIGPIPE now). Qt's plug-in connected once per process: no audio
    // of this process is to be relied on afterwards.
    void kill();

private:
    bool m_ready = false;
    QString m_error;
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_daemon;
    int m_pipeFd = -1;
};

#endif // KYTESTPULSEAUDIO_H
