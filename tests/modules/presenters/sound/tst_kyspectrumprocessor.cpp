// KySpectrumProcessor: frame length and bin frequencies per sample rate,
// spectra of sox-made WAV files read through a sound source against numpy's
// (tones at 16, 44.1 and 48 kHz, a stereo file, silence, noise, no window),
// frames across short and long blocks, a rate change dropping the frame in
// progress, and stopping while the thread waits.
#include <QtTest/QtTest>

#include "kyqueue.h"
#include "kysounddata.h"
#include "kysoundsource.h"
#include "kyspectrumprocessor.h"
#include "kytestproject.h"
#include "kytestpulseaudio.h"
#include "kytestsoundfiles.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtMultimedia/QAudioDeviceInfo>

#include <cmath>
#include <memory>

namespace {

// A processor on the source, stopped and deleted with the holder.
struct Processor
{
    explicit Processor(KySoundSource* source) : p(new KySpectrumProcessor(source)) {}
    ~Processor()
    {
        // Runs before p is destroyed, so the thread has ended by the time its object is deleted.
        // After spectraOf() it is already stopped and this does nothing.
        if (p->isRunning())
            p->stop();
    }
    std::unique_ptr<KySpectrumProcessor> p;
};

// Returns once the thread has processed everything put before: it takes an
// empty block only after finishing the one before it.
void drain(KySpectrumProcessor* processor)
{
    // Without the empty block, flush() could return as soon as the last real block had left the
    // queue, while its spectrum was still being calculated.
    processor->getQueue()->put(new KySoundData(0, 1), -1);
    processor->getQueue()->flush();
}

// Two summed sines, at most 0.5 in size. A sample depends only on i + start, so pieces join
// without a seam: ramp(3000, 1000) equals elements 1000 to 3999 of ramp(4000).
// framesAcrossBlocks() relies on this to build the same signal from different block sizes.
QVector<float> ramp(int count, int start = 0)
{
    QVector<float> out(count);
    for (int i = 0; i < count; ++i)
        out[i] = float(std::sin(0.01 * (i + start)) * 0.3 + std::sin(0.37 * (i + start)) * 0.2);
    return out;
}

} // namespace

// The fixture base supplies the audio server, the source and the temporary directory. The server
// lives for the whole run, while init() and cleanup() renew the source around each test and each
// data row, so no rate or file carries over from one row to the next.
class TestKySpectrumProcessor : public QObject, private kytestsound::SourceFixture
{
    Q_OBJECT

    // Runs the blocks through a started processor and returns every spectrum
    // it emitted.
    QList<KyFrequencySpectrum> spectraOf(KySpectrumProcessor* processor, const QVector<KySoundData*>& blocks)
    {
        QList<KyFrequencySpectrum> spectra;
        // The direct connection runs the lambda in the processor's thread. A queued one would wait
        // for this thread's event loop, which does not run here, and the list would stay empty.
        // The lambda refers to a local list and stays connected after the return, so give each
        // call a fresh processor.
        connect(processor, &KySpectrumProcessor::spectrumDataCalculated, processor,
                [&spectra](const KyFrequencySpectrum& s) { spectra << s; }, Qt::DirectConnection);
        processor->start();
        for (KySoundData* b : blocks)
            processor->getQueue()->put(b, -1);
        // Draining first makes sure that the blocks are fully processed before the thread is told
        // to end. Once stop() has ended it, the list can be read without a lock.
        drain(processor);
        processor->stop();
        return spectra;
    }

private slots:
    void initTestCase()
    {
        m_pulse.reset(new KyTestPulseAudio);
        QVERIFY2(m_pulse->isReady(), qPrintable(m_pulse->errorString()));
        // The null sink may show up in the audio device list only some time after the server is
        // ready, so this polls for up to 10 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(kytestsound::outputIndex(KyTestPulseAudio::nullSink()) >= 0, 10000);
    }
    void cleanupTestCase() { m_pulse.reset(); }

    void init() { newSource(); }
    void cleanup() { dropSource(); }

    // N by rate; element i >= 2 at i * rate / N, 0 and 1 at 0 Hz and 0.
    void frameLengthAndFrequencies_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("n");
        QTest::newRow("16 kHz") << 16000 << 4096;
        // 21999 and 22000 lie on either side of one step in the frame length, 47999 and 48000 on
        // either side of the next. The limit itself already gets the longer frame.
        QTest::newRow("21999 Hz") << 21999 << 4096;
        QTest::newRow("22 kHz") << 22000 << 8192;
        QTest::newRow("44.1 kHz") << 44100 << 8192;
        QTest::newRow("47999 Hz") << 47999 << 8192;
        QTest::newRow("48 kHz") << 48000 << 16384;
    }
    void frameLengthAndFrequencies()
    {
        QFETCH(int, rate);
        QFETCH(int, n);
        Processor processor(m_source.data());
        processor.p->setFrequency(rate);
        QCOMPARE(processor.p->getFrameLength(), n);
        // Exactly n samples must give one spectrum: the frame is complete with its last sample and
        // needs no further block.
        const QList<KyFrequencySpectrum> spectra = spectraOf(processor.p.get(), {kytestsound::monoBlock(ramp(n))});
        QCOMPARE(spectra.size(), 1);
        const KyFrequencySpectrum& s = spectra.first();
        QCOMPARE(s.size(), n / 2 + 1);
        QCOMPARE(s[0].frequency, 0.0);
        QCOMPARE(s[1].frequency, 0.0);
        QCOMPARE(s[0].amplitude, 0.0);
        QCOMPARE(s[1].amplitude, 0.0);
        QCOMPARE(s[2].frequency, 2.0 * rate / n);
        QCOMPARE(s[n / 2].frequency, double(rate) / 2);
        // A figure worked out by hand, independent of the formula above: 2 * 44100 / 8192 =
        // 10.7666.
        if (rate == 44100)
            QVERIFY(qAbs(s[2].frequency - 10.77) < 0.005);
    }

    // Each spectrum of a file played through the source equals numpy's:
    // amplitudes within 1e-3, clipped flags the same except for bins within
    // 1e-3 of the limit.
    void spectraMatchNumpy_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<QStringList>("synth");
        QTest::addColumn<bool>("hann");
        QTest::addColumn<float>("factor");
        QTest::addColumn<QString>("expect"); // "clipped", "silent" or "any"
        const QStringList tone{QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("1000"),
                               QStringLiteral("vol"), QStringLiteral("0.5")};
        // N 4096: a peak of about 0.9 * N / 4 is above e^(1 / 0.15).
        QTest::newRow("tone 16 kHz")
            << 16000 << 1
            << QStringList{QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("1000"), QStringLiteral("vol"),
                           QStringLiteral("0.9")}
            << true << 0.15f << "clipped";
        // Half volume is enough from here on: 0.5 * 8192 / 4 = 1024 is above e^(1 / 0.15), about
        // 786. With N 4096 it would reach only 512, hence the louder tone in the 16 kHz row.
        QTest::newRow("tone 44.1 kHz") << 44100 << 1 << tone << true << 0.15f << "clipped";
        QTest::newRow("tone 48 kHz") << 48000 << 1 << tone << true << 0.15f << "clipped";
        QTest::newRow("tone 44.1 kHz, no window") << 44100 << 1 << tone << false << 0.15f << "clipped";
        // The smaller factor raises the limit to e^(1 / 0.1), about 22026. The peak of about 1024
        // then comes to 0.1 * ln(1024) = 0.69, so it shows without being clipped.
        QTest::newRow("tone 44.1 kHz, factor 0.1") << 44100 << 1 << tone << true << 0.1f << "any";
        // Channel 0 at 1 kHz, channel 1 at 3 kHz: only channel 0 counts.
        QTest::newRow("stereo 44.1 kHz")
            << 44100 << 2
            << QStringList{QStringLiteral("2"), QStringLiteral("sine"), QStringLiteral("1000"),
                           QStringLiteral("sine"), QStringLiteral("3000"), QStringLiteral("vol"),
                           QStringLiteral("0.5")}
            << true << 0.15f << "clipped";
        QTest::newRow("silence 44.1 kHz") << 44100 << 1 << QStringList{QStringLiteral("1"), QStringLiteral("sine"),
                                                                       QStringLiteral("0"), QStringLiteral("vol"),
                                                                       QStringLiteral("0")}
                                          << true << 0.15f << "silent";
        QTest::newRow("noise 48 kHz") << 48000 << 1 << QStringList{QStringLiteral("2"), QStringLiteral("whitenoise"),
                                                                   QStringLiteral("vol"), QStringLiteral("0.3")}
                                      << true << 0.15f << "any";
    }
    void spectraMatchNumpy()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(QStringList, synth);
        QFETCH(bool, hann);
        QFETCH(float, factor);
        QFETCH(QString, expect);
        const QString wav = m_dir->filePath(QStringLiteral("in.wav"));
        QVERIFY(kytestsound::soxSynth(wav, rate, channels, synth));
        KyReference<KyLogDataFile> file = kytestsound::logFileFor(m_source.data(), m_dir->path(), wav);
        const QVector<KyReference<KyData>> blocks = kytestsound::blocksFromStart(m_source.data(), file.data());
        // With at least two blocks, the samples reach the processor in pieces, as they do in
        // playback.
        QVERIFY(blocks.size() >= 2);
        QCOMPARE(m_source->getCurrentSampleRate(), rate);

        // Made only after the source has read the file and holds its rate, because this test does
        // not call setFrequency().
        Processor processor(m_source.data());
        const int n = processor.p->getFrameLength();
        processor.p->setUseHannWindow(hann);
        processor.p->setAmplitudeFactor(factor);
        QVector<KySoundData*> raw;
        // The raw pointers stay valid because blocks keeps its references until the test returns.
        for (const KyReference<KyData>& b : blocks)
            raw << static_cast<KySoundData*>(b.data());
        const QList<KyFrequencySpectrum> spectra = spectraOf(processor.p.get(), raw);

        const QVector<double> reference = kytestsound::numpySpectra(wav, n, factor, hann);
        // The reference is one flat array without elements 0 and 1, so a frame has n / 2 - 1
        // values. For n 8192 that is 4095, and bin 2 of frame 1 is at index 4095.
        const int bins = n / 2 - 1;
        QVERIFY(!reference.isEmpty());
        // Only whole frames count: 2 s at 44.1 kHz are 88200 samples, which make 10 frames of 8192
        // and leave 6280 without a spectrum.
        QCOMPARE(spectra.size(), reference.size() / bins);
        bool anyClipped = false;
        bool anyShown = false;
        for (int k = 0; k < spectra.size(); ++k) {
            for (int j = 2; j <= n / 2; ++j) {
                const double a = reference[k * bins + j - 2];
                // The reference is not clamped, so it may lie below 0 or above 1. NaN is handled
                // first because qBound() cannot order it.
                const double clamped = std::isnan(a) ? 0.0 : qBound(0.0, a, 1.0);
                const KyFrequencySpectrumElement& e = spectra[k][j];
                QVERIFY2(qAbs(e.amplitude - clamped) <= 1e-3,
                         qPrintable(QStringLiteral("frame %1 bin %2: %3, numpy %4").arg(k).arg(j).arg(e.amplitude).arg(a)));
                // Close to the limit, rounding alone can put the two sides on different sides of
                // 1. A NaN reference makes this condition false too, so its flag is not compared.
                if (qAbs(a - 1.0) > 1e-3)
                    QVERIFY2(e.clipped == (a > 1.0), qPrintable(QStringLiteral("frame %1 bin %2").arg(k).arg(j)));
                // Collected because the comparison alone would also pass if both sides were zero
                // throughout. The checks after the loop demand that something was really drawn or
                // clipped.
                anyClipped = anyClipped || e.clipped;
                anyShown = anyShown || e.amplitude > 0;
            }
        }
        if (expect == QLatin1String("clipped"))
            QVERIFY(anyClipped);
        if (expect == QLatin1String("silent"))
            QVERIFY(!anyShown && !anyClipped);
        else
            QVERIFY(anyShown);
    }

    // Frames run across blocks: blocks of any size give the spectra of the
    // same samples in one go, one per whole frame; the rest waits.
    void framesAcrossBlocks_data()
    {
        QTest::addColumn<QVector<int>>("sizes");
        QTest::addColumn<int>("spectra");
        // 8000 samples in all, 192 short of a frame at 44.1 kHz.
        QTest::newRow("short blocks only fill") << QVector<int>{1000, 3000, 4000} << 0;
        // 1000 + 3000 + 4192 = 8192, so the last sample of the last block completes the frame.
        QTest::newRow("short blocks to one frame") << QVector<int>{1000, 3000, 4192} << 1;
        QTest::newRow("one long block, three frames and a rest") << QVector<int>{3 * 8192 + 100} << 3;
        // The first block gives two frames and leaves 8000 samples, the 192 complete the third,
        // and the last 100 wait.
        QTest::newRow("long then short") << QVector<int>{2 * 8192 + 8000, 192, 100} << 3;
    }
    void framesAcrossBlocks()
    {
        QFETCH(QVector<int>, sizes);
        QFETCH(int, spectra);
        int total = 0;
        QVector<KySoundData*> parts;
        for (int size : sizes) {
            // Starting at total continues the signal where the previous block ended.
            parts << kytestsound::monoBlock(ramp(size, total));
            total += size;
        }
        Processor split(m_source.data());
        split.p->setFrequency(44100);
        const QList<KyFrequencySpectrum> got = spectraOf(split.p.get(), parts);
        QCOMPARE(got.size(), spectra);

        QVector<KySoundData*> whole;
        // One block per frame, so nothing is carried over between blocks here. Frame k holds
        // samples k * 8192 onwards, the same ones the split run should have gathered.
        for (int k = 0; k < spectra; ++k)
            whole << kytestsound::monoBlock(ramp(8192, k * 8192));
        Processor reference(m_source.data());
        reference.p->setFrequency(44100);
        const QList<KyFrequencySpectrum> expected = spectraOf(reference.p.get(), whole);
        for (int k = 0; k < spectra; ++k)
            for (int j = 0; j < expected[k].size(); ++j)
                QCOMPARE(got[k][j].amplitude, expected[k][j].amplitude);
    }

    // A rate change drops the frame in progress.
    void rateChangeDropsFrame()
    {
        Processor processor(m_source.data());
        processor.p->setFrequency(44100);
        QList<KyFrequencySpectrum> spectra;
        connect(processor.p.get(), &KySpectrumProcessor::spectrumDataCalculated, processor.p.get(),
                [&spectra](const KyFrequencySpectrum& s) { spectra << s; }, Qt::DirectConnection);
        processor.p->start();
        processor.p->getQueue()->put(kytestsound::monoBlock(ramp(6000)), -1);
        // The 6000 samples must already be in the unfinished frame when the rate changes. If they
        // were still queued, they would be counted at the new rate.
        drain(processor.p.get());
        processor.p->setFrequency(16000); // N 4096
        // 4095 samples and then 1 fill exactly one new frame. Had the old 6000 been kept, there
        // would be 10096 samples, enough for two frames of 4096, and the count below would be 2.
        processor.p->getQueue()->put(kytestsound::monoBlock(ramp(4095)), -1);
        processor.p->getQueue()->put(kytestsound::monoBlock(ramp(1)), -1);
        drain(processor.p.get());
        processor.p->stop();
        QCOMPARE(spectra.size(), 1);
        QCOMPARE(spectra.first().size(), 4096 / 2 + 1);
    }

    // Stopping while the thread waits on an empty queue ends it at once; the
    // wake-up block gives no spectrum.
    void stopWhileWaiting()
    {
        Processor processor(m_source.data());
        QSignalSpy spy(processor.p.get(), &KySpectrumProcessor::spectrumDataCalculated);
        processor.p->start();
        // Gives the thread time to start and reach its wait on the empty queue, which is the state
        // under test.
        QTest::qWait(50);
        QElapsedTimer timer;
        timer.start();
        processor.p->stop();
        // stop() has to return only after the thread has ended, which spectraOf() depends on when
        // it reads its list.
        QVERIFY(processor.p->isFinished());
        QVERIFY(timer.elapsed() < 1000);
        QCOMPARE(spy.size(), 0);
    }
};

QTEST_MAIN(TestKySpectrumProcessor)
#include "tst_kyspectrumprocessor.moc"
