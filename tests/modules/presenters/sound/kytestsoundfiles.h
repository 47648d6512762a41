#ifndef KYTESTSOUNDFILES_H
#define KYTESTSOUNDFILES_H

// Sound fixtures of the sound presenter's tests: the project and sound source
// each test starts from, WAV files made by sox, their blocks read through a
// sound source (a log file seeked to a position), and the reference spectra
// computed by numpy from the same file.

#include "kydata.h"
#include "kylogdatafile.h"
#include "kyreference.h"
#include "kysounddata.h"
#include "kysoundsource.h"
#include "kytestproject.h"
#include "kytestpulseaudio.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QTemporaryDir>
#include <QtCore/QVector>
#include <QtMultimedia/QAudioDeviceInfo>

#include <memory>

namespace kytestsound {

// Position of the named output device (-1: none).
inline int outputIndex(const QString& name)
{
    const QList<QAudioDeviceInfo> devices = QAudioDeviceInfo::availableDevices(QAudio::AudioOutput);
    for (int i = 0; i < devices.size(); ++i)
        if (devices.at(i).deviceName() == name)
            return i;
    return -1;
}

// One block of one channel holding the samples.
inline KySoundData* monoBlock(const QVector<float>& samples)
{
    auto* data = new KySoundData(0, 1);
    data->addSamples(samples);
    return data;
}

// The members a sound test starts from. The source opens a log only with an
// output device for its format: the null sink of a private PulseAudio daemon
// (m_pulse, made in initTestCase). Per test, newSource() gives a project in a
// fresh directory with source id 7 on that sink; dropSource() stops and
// deletes them. Main thread.
class SourceFixture
{
protected:
    void newSource()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_source = new KySoundSource(m_project.data());
        m_source->setObjectID(7);
        m_source->setOutputDevice(outputIndex(KyTestPulseAudio::nullSink()));
    }
    void dropSource()
    {
        m_source->stop();
        m_source.reset();
        m_project.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_dir.reset();
    }

    std::unique_ptr<KyTestPulseAudio> m_pulse;
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KyReference<KySoundSource> m_source;
};

// sox -n -r <rate> -b 16 -c <channels> <path> synth <effects ...>
inline bool soxSynth(const QString& path, int rate, int channels, const QStringList& synth)
{
    QProcess p;
    p.start(QStringLiteral("sox"), QStringList{QStringLiteral("-n"), QStringLiteral("-r"), QString::number(rate),
                                               QStringLiteral("-b"), QStringLiteral("16"), QStringLiteral("-c"),
                                               QString::number(channels), path, QStringLiteral("synth")}
                                       + synth);
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A log file of source (id 7) whose file is path's WAV.
inline KyReference<KyLogDataFile> logFileFor(KySoundSource* source, const QString& dir, const QString& wav)
{
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source, 7));
    file->setObjectID(1);
    file->setProjectDirectory(dir);
    file->setSuffix(QStringLiteral("wav"));
    QFile::remove(file->getPathAndFileName());
    QFile::copy(wav, file->getPathAndFileName());
    return file;
}

// Every block of the file from the seek position 0 on, as the source reads
// them (getData 1, 2, ...).
inline QVector<KyReference<KyData>> blocksFromStart(KySoundSource* source, KyLogDataFile* file)
{
    QVector<KyReference<KyData>> blocks;
    if (!source->seekToPosition(file, 0))
        return blocks;
    for (int i = 1;; ++i) {
        KyReference<KyData> data = source->getData(i);
        if (!data)
            break;
        blocks << data;
    }
    return blocks;
}

// numpy's spectra of channel 0 of a 16-bit WAV in frames of n samples:
// factor * ln|rfft(x * hann)| for bins 2 .. n/2 of every whole frame, unclamped
// (-inf for a zero bin), frame after frame.
inline QVector<double> numpySpectra(const QString& wav, int n, double factor, bool hann)
{
    const QString script = QStringLiteral(
        "import sys, wave, numpy as np\n"
        "w = wave.open(sys.argv[1]); ch = w.getnchannels()\n"
        "x = np.frombuffer(w.readframes(w.getnframes()), dtype='<i2').reshape(-1, ch)[:, 0] / 32767.0\n"
        "n = int(sys.argv[2]); f = float(sys.argv[3]); hann = sys.argv[4] == '1'\n"
        "win = 0.5 * (1 - np.cos(2 * np.pi * np.arange(n) / (n - 1)))\n"
        "out = []\n"
        "with np.errstate(divide='ignore'):\n"
        "    for k in range(len(x) // n):\n"
        "        frame = x[k * n:(k + 1) * n] * (win if hann else 1.0)\n"
        "        out.append(f * np.log(np.abs(np.fft.rfft(frame))[2:n // 2 + 1]))\n"
        "sys.stdout.buffer.write(np.concatenate(out).astype('<f8').tobytes() if out else b'')\n");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, wav, QString::number(n),
                                                 QString::number(factor, 'g', 10), hann ? "1" : "0"});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    const QByteArray bytes = p.readAllStandardOutput();
    QVector<double> values(bytes.size() / 8);
    memcpy(values.data(), bytes.constData(), size_t(values.size()) * 8);
    return values;
}

} // namespace kytestsound

#endif // KYTESTSOUNDFILES_H
