// The spectrum thread of the sound presenter.
#include "kyspectrumprocessor.h"

#include "kyqueue.h"
#include "kysounddata.h"
#include "kysoundsource.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QMutexLocker>

#include <unsupported/Eigen/FFT>

#include <algorithm>
#include <cmath>

Q_LOGGING_CATEGORY(lcSpectrum, "pelkora.presenter.sound.spectrum", QtWarningMsg)

struct KySpectrumProcessor::Fft
{
    Eigen::FFT<float> fft;
    // With this flag Eigen writes just bins 0 to N/2; without it fwd would fill all N bins and run
    // past m_output, which holds N/2 + 1.
    Fft() { fft.SetFlag(Eigen::FFT<float>::HalfSpectrum); }
};

KySpectrumProcessor::KySpectrumProcessor(KySoundSource* source)
    : m_source(source)
{
    // Queued signal delivery needs the type registered by name; the static does this once per
    // process.
    static const int type = qRegisterMetaType<KyFrequencySpectrum>("KyFrequencySpectrum");
    Q_UNUSED(type)
    m_queue = KyReference<KyQueue>(source->acquireDataQeue());
    setFrequency(source->getCurrentSampleRate());
}

KySpectrumProcessor::~KySpectrumProcessor()
{
    m_source->releaseDataQueue(m_queue);
}

int KySpectrumProcessor::frameLengthForRate(int rate)
{
    if (rate >= 48000)
        return 16384;
    if (rate < 22000)
        return 4096;
    return 8192;
}

KyQueue* KySpectrumProcessor::getQueue() const
{
    return m_queue.data();
}

int KySpectrumProcessor::getFrameLength() const
{
    QMutexLocker lock(&m_mutex);
    return m_frameLength;
}

void KySpectrumProcessor::setUseHannWindow(bool on)
{
    m_useHannWindow = on;
}

void KySpectrumProcessor::setAmplitudeFactor(float factor)
{
    m_amplitudeFactor = factor;
}

void KySpectrumProcessor::setFrequency(int frequency)
{
    QMutexLocker lock(&m_mutex);
    qCDebug(lcSpectrum) << "sample rate" << frequency;
    m_fft.reset();
    const int n = frameLengthForRate(frequency);
    m_frameLength = n;
    m_output.assign(size_t(n / 2 + 1), std::complex<float>());
    m_input.assign(size_t(n), 0.0f);
    m_window.assign(size_t(n), 0.0f);
    m_fill = 0;
    m_spectrum = KyFrequencySpectrum(n / 2 + 1);
    m_fft.reset(new Fft);
    // Bin i lies at i * rate / N: at 44100 Hz, N is 8192 and bin 2 lies near 10.8 Hz. Bins 0 and 1
    // are left out here as in processFrame.
    for (int i = 2; i <= n / 2; ++i)
        m_spectrum[i].frequency = double(i) * frequency / n;
    for (int i = 0; i < n; ++i)
        m_window[size_t(i)] = float(0.5 * (1.0 - std::cos(2.0 * M_PI * i / (n - 1))));
}

void KySpectrumProcessor::stop()
{
    // The flag must fall before the block is queued; otherwise the thread could take the block,
    // still see true and sleep in get again.
    m_running = false;
    m_queue->put(new KySoundData(0, 0), -1);
    wait();
}

void KySpectrumProcessor::run()
{
    while (m_running) {
        KyRefCountingObjBase* object = m_queue->get(-1);
        if (!object)
            continue;
        // Tested again after the wait, so the block that stop() queues as a wake-up is released
        // without being processed.
        if (m_running)
            processBlock(static_cast<const KySoundData*>(static_cast<KyData*>(object)));
        object->unref();
    }
}

void KySpectrumProcessor::processBlock(const KySoundData* block)
{
    QMutexLocker lock(&m_mutex);
    const QVector<float> samples = block->getSampleArray(0);
    int at = 0;
    // A block may span frames: with N = 8192, m_fill = 8000 and 1000 samples, 192 complete the
    // frame, processFrame sets m_fill to 0 and the other 808 start the next one.
    while (at < samples.size()) {
        const int count = std::min(m_frameLength - m_fill, int(samples.size()) - at);
        std::copy(samples.constData() + at, samples.constData() + at + count, m_input.data() + m_fill);
        m_fill += count;
        at += count;
        if (m_fill == m_frameLength)
            processFrame();
    }
}

void KySpectrumProcessor::processFrame()
{
    const int n = m_frameLength;
    if (m_useHannWindow) {
        for (int i = 0; i < n; ++i)
            m_input[size_t(i)] *= m_window[size_t(i)];
    }
    m_fft->fft.fwd(m_output.data(), m_input.data(), n);
    m_fill = 0;
    const double factor = m_amplitudeFactor;
    for (int j = 2; j <= n / 2; ++j) {
        const std::complex<float> x = m_output[size_t(j)];
        const double re = x.real();
        // For real input bin N/2 is purely real, so its imaginary part is taken as 0.
        const double im = j < n / 2 ? x.imag() : 0.0;
        // With factor 0.15, |X| = 100 gives 0.69, while 1000 gives 1.04 and is clipped to 1.
        // Silence gives minus infinity, which ends as 0 below.
        const double a = factor * std::log(std::sqrt(re * re + im * im));
        KyFrequencySpectrumElement& e = m_spectrum[j];
        e.clipped = a > 1.0;
        e.amplitude = a > 1.0 ? 1.0 : (a > 0.0 ? a : 0.0);
    }
    emit spectrumDataCalculated(m_spectrum);
}
