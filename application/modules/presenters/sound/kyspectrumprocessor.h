#ifndef KYSPECTRUMPROCESSOR_H
#define KYSPECTRUMPROCESSOR_H

#include "kyfrequencyspectrum.h"
#include "kyreference.h"

#include <QtCore/QMutex>
#include <QtCore/QThread>

#include <atomic>
#include <complex>
#include <memory>
#include <vector>

class KyQueue;
class KySoundData;
class KySoundSource;

// The spectrum thread of a sound presenter. Takes the sound blocks of its
// own listener queue of the source, collects the samples of channel 0 into
// frames of N samples (4096 below 22 kHz, 8192 below 48 kHz, else 16384),
// optionally multiplies them by a Hann window, runs a real FFT (unscaled)
// and turns bins 2 .. N/2 into amplitudes clamp(factor * ln|X|, 0, 1); one
// spectrum is emitted per completed frame (queued to the widget).
//
// setFrequency and the setters run in other threads (GUI or the source's);
// the frame state is guarded by one mutex, so a rate change never meets a
// half-processed frame. A frame in progress is dropped on a rate change.
class KySpectrumProcessor : public QThread
{
    Q_OBJECT
public:
    // Acquires a listener queue of source (not owned; outlives the
    // processor) and takes its current sample rate. Not started.
    explicit KySpectrumProcessor(KySoundSource* source);
    // Releases the listener queue. The thread must have ended (stop()).
    ~KySpectrumProcessor() override;

    // Frame length for a sample rate in Hz.
    static int frameLengthForRate(int rate);

    // The queue the thread reads; the presenter's refresh puts blocks there.
    KyQueue* getQueue() const;
    int getFrameLength() const;
    // Take effect with the next frame. Any thread.
    void setUseHannWindow(bool on);
    void setAmplitudeFactor(float factor);

    // Clears the running flag, wakes the thread with an empty block and
    // waits for it to end. The processor may then be deleted.
    void stop();

public slots:
    // Sample rate in Hz: new frame length, window, FFT and bin frequencies.
    void setFrequency(int frequency);

signals:
    void spectrumDataCalculated(KyFrequencySpectrum spectrum);

protected:
    void run() override;

private:
    void processBlock(const KySoundData* block);
    void processFrame();

    KySoundSource* const m_source;
    KyReference<KyQueue> m_queue;
    std::atomic<bool> m_running{true};
    std::atomic<bool> m_useHannWindow{true};
    std::atomic<float> m_amplitudeFactor{0.15f};

    mutable QMutex m_mutex; // guards everything below
    int m_frameLength = 0;
    int m_fill = 0;
    std::vector<float> m_input;
    std::vector<std::complex<float>> m_output; // N/2 + 1 bins
    std::vector<float> m_window;
    struct Fft; // the real FFT of length N (Eigen's kissfft back end)
    std::unique_ptr<Fft> m_fft;
    KyFrequencySpectrum m_spectrum;
};

#endif // KYSPECTRUMPROCESSOR_H
