// KySoundPresenter and KyWaveFormWidget: the frequency limits and their
// corrections, load of a saved pair (both limits, then the pair) and of the
// defaults, save, transparency, bars from a spectrum (open at the top), the
// waveform queue drained into the widget or, with no widget, dropped, the
// refresh after a seek feeding the spectrum thread up to the widget's bars,
// and the painted trace and bars.
#include <QtTest/QtTest>

#include "kyqueue.h"
#include "kysounddata.h"
#include "kysoundpresenter.h"
#include "kysoundsource.h"
#include "kyspectrumprocessor.h"
#include "kytestproject.h"
#include "kytestpulseaudio.h"
#include "kytestsoundfiles.h"
#include "kywaveformwidget.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QImage>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

KyFrequencySpectrum spectrumOf(const QList<QPair<double, double>>& bins, const QList<bool>& clipped = {})
{
    KyFrequencySpectrum s;
    for (int i = 0; i < bins.size(); ++i) {
        KyFrequencySpectrumElement e;
        e.frequency = bins[i].first;
        e.amplitude = bins[i].second;
        e.clipped = clipped.value(i, false);
        s << e;
    }
    return s;
}

} // namespace

class TestKySoundPresenter : public QObject, private kytestsound::SourceFixture
{
    Q_OBJECT

    QDomElement loadElement(QDomDocument& document, const QMap<QString, QString>& attributes)
    {
        QDomElement element = document.createElement(QStringLiteral("Presenter"));
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            element.setAttribute(it.key(), it.value());
        return element;
    }

private slots:
    void initTestCase()
    {
        m_pulse.reset(new KyTestPulseAudio);
        QVERIFY2(m_pulse->isReady(), qPrintable(m_pulse->errorString()));
        QTRY_VERIFY_WITH_TIMEOUT(kytestsound::outputIndex(KyTestPulseAudio::nullSink()) >= 0, 10000);
    }
    void cleanupTestCase() { m_pulse.reset(); }

    void init() { newSource(); }
    void cleanup() { dropSource(); }

    // Limits in kHz; a corrected value is announced; the widget's bars
    // follow in Hz.
    void limits_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<float>("value");
        QTest::addColumn<float>("low");
        QTest::addColumn<float>("high");
        QTest::addColumn<bool>("announced");
        QTest::newRow("high 25 gives 20") << "highFrequencyLimit" << 25.0f << 0.0f << 20.0f << true;
        QTest::newRow("high 0.2 gives low + 0.5") << "highFrequencyLimit" << 0.2f << 0.0f << 0.5f << true;
        QTest::newRow("high 8 kept") << "highFrequencyLimit" << 8.0f << 0.0f << 8.0f << false;
        QTest::newRow("low 1.8 gives 1.5") << "lowFrequencyLimit" << 1.8f << 1.5f << 2.0f << true;
        QTest::newRow("low -1 gives 0") << "lowFrequencyLimit" << -1.0f << 0.0f << 2.0f << true;
        QTest::newRow("low 1 kept") << "lowFrequencyLimit" << 1.0f << 1.0f << 2.0f << false;
    }
    void limits()
    {
        QFETCH(QString, property);
        QFETCH(float, value);
        QFETCH(float, low);
        QFETCH(float, high);
        QFETCH(bool, announced);
        KyReference<KySoundPresenter> presenter(new KySoundPresenter(m_project.data(), nullptr));
        std::unique_ptr<QObject> widget(presenter->createPresenterWidget());
        QSignalSpy changed(presenter.data(), &KyComponent::propertyChanged);
        QVERIFY(presenter->setProperty(qPrintable(property), value));
        QCOMPARE(presenter->getLowFrequencyLimit(), low);
        QCOMPARE(presenter->getHighFrequencyLimit(), high);
        QCOMPARE(!changed.isEmpty(), announced);
        if (announced)
            QCOMPARE(changed.first().first().toString(), property);
        QCOMPARE(presenter->getWidget()->getLowFrequency(), double(int(low * 1000)));
        QCOMPARE(presenter->getWidget()->getHighFrequency(), double(int(high * 1000)));
    }

    // Load reads both limits, then checks the pair: a valid saved pair comes
    // back whatever the limits in force before; the defaults of a bare
    // element; the transparency as alpha = value * 255 / 100.
    void load_data()
    {
        QTest::addColumn<QStringList>("attributes"); // name, value, name, value ...
        QTest::addColumn<float>("low");
        QTest::addColumn<float>("high");
        QTest::addColumn<int>("bars");
        QTest::addColumn<bool>("hann");
        QTest::addColumn<float>("factor");
        QTest::addColumn<int>("alpha");
        QTest::newRow("defaults") << QStringList() << 0.0f << 2.0f << 20 << true << 0.15f << 255;
        QTest::newRow("saved pair 1.8 .. 5 kept")
            << QStringList{"low_frequency_limit", "1.8", "high_frequency_limit", "5"} << 1.8f << 5.0f << 20 << true
            << 0.15f << 255;
        QTest::newRow("pair too close: low lowered")
            << QStringList{"low_frequency_limit", "3", "high_frequency_limit", "3.2"} << 2.7f << 3.2f << 20 << true
            << 0.15f << 255;
        QTest::newRow("out of range")
            << QStringList{"low_frequency_limit", "-2", "high_frequency_limit", "30"} << 0.0f << 20.0f << 20 << true
            << 0.15f << 255;
        QTest::newRow("bars, window, factor, transparency 50")
            << QStringList{"number_of_bars", "32", "use_hann_window", "0", "spectrum_amplitude_factor", "0.3",
                           "bg_transparency", "50"}
            << 0.0f << 2.0f << 32 << false << 0.3f << 127;
        QTest::newRow("use_hann_window 2 is on") << QStringList{"use_hann_window", "2"} << 0.0f << 2.0f << 20 << true
                                                 << 0.15f << 255;
    }
    void load()
    {
        QFETCH(QStringList, attributes);
        QFETCH(float, low);
        QFETCH(float, high);
        QFETCH(int, bars);
        QFETCH(bool, hann);
        QFETCH(float, factor);
        QFETCH(int, alpha);
        QDomDocument document;
        QMap<QString, QString> map;
        for (int i = 0; i + 1 < attributes.size(); i += 2)
            map.insert(attributes[i], attributes[i + 1]);
        QDomElement element = loadElement(document, map);
        KyReference<KySoundPresenter> presenter(new KySoundPresenter(m_project.data(), nullptr));
        presenter->load(element);
        QVERIFY(qAbs(presenter->getLowFrequencyLimit() - low) < 1e-6);
        QVERIFY(qAbs(presenter->getHighFrequencyLimit() - high) < 1e-6);
        QCOMPARE(presenter->getNumBars(), bars);
        QCOMPARE(presenter->getUseHannWindow(), hann);
        QCOMPARE(presenter->getSpectrumAmplitudeFactor(), factor);
        QCOMPARE(presenter->getBackgroundColor().alpha(), alpha);
    }

    // Save writes every setting; a new presenter reads them back.
    void saveAndLoad()
    {
        KyReference<KySoundPresenter> presenter(new KySoundPresenter(m_project.data(), nullptr));
        presenter->setHighFrequencyLimit(6.5f);
        presenter->setLowFrequencyLimit(4.0f);
        presenter->setNumBars(12);
        presenter->setUseHannWindow(false);
        presenter->setSpectrumAmplitudeFactor(0.4f);
        presenter->setBackgroundTransparency(50);
        QCOMPARE(presenter->getBackgroundTransparency(), 49); // alpha 127
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("Presenter"));
        presenter->save(document, element);
        QCOMPARE(element.attribute("low_frequency_limit"), QStringLiteral("4"));
        QCOMPARE(element.attribute("high_frequency_limit"), QStringLiteral("6.5"));
        QCOMPARE(element.attribute("number_of_bars"), QStringLiteral("12"));
        QCOMPARE(element.attribute("use_hann_window"), QStringLiteral("0"));
        QCOMPARE(element.attribute("spectrum_amplitude_factor"), QStringLiteral("0.4"));
        QCOMPARE(element.attribute("bg_transparency"), QStringLiteral("49"));
        KyReference<KySoundPresenter> loaded(new KySoundPresenter(m_project.data(), nullptr));
        loaded->load(element);
        QCOMPARE(loaded->getLowFrequencyLimit(), 4.0f);
        QCOMPARE(loaded->getHighFrequencyLimit(), 6.5f);
        QCOMPARE(loaded->getNumBars(), 12);
        QCOMPARE(loaded->getUseHannWindow(), false);
        QCOMPARE(loaded->getSpectrumAmplitudeFactor(), 0.4f);
        QCOMPARE(loaded->getBackgroundColor().alpha(), 124); // 49 * 255 / 100
    }

    // Bars from a spectrum: [low, high) split evenly, each bar the largest
    // amplitude in it and the or of the clipped flags.
    void bars_data()
    {
        QTest::addColumn<double>("frequency");
        QTest::addColumn<int>("bar"); // -1: shown in none
        QTest::newRow("2000 Hz outside 0-2 kHz") << 2000.0 << -1;
        QTest::newRow("1999 Hz in bar 19") << 1999.0 << 19;
        QTest::newRow("0 Hz in bar 0") << 0.0 << 0;
        QTest::newRow("100 Hz in bar 1") << 100.0 << 1;
        QTest::newRow("99.9 Hz in bar 0") << 99.9 << 0;
    }
    void bars()
    {
        QFETCH(double, frequency);
        QFETCH(int, bar);
        KyWaveFormWidget widget;
        widget.setBars(20, 0, 2000);
        widget.onSpectrumDataCalculated(spectrumOf({{frequency, 0.7}}, {true}));
        for (int i = 0; i < 20; ++i) {
            QCOMPARE(widget.getBars()[i].value, i == bar ? 0.7 : 0.0);
            QCOMPARE(widget.getBars()[i].clipped, i == bar);
        }
    }
    void barTakesLargestAndClipped()
    {
        KyWaveFormWidget widget;
        widget.setBars(4, 1000, 2000);
        widget.onSpectrumDataCalculated(
            spectrumOf({{999, 0.9}, {1010, 0.2}, {1200, 0.6}, {1240, 0.1}, {1750, 0.3}}, {true, false, false, true}));
        QCOMPARE(widget.getBars()[0].value, 0.6);
        QCOMPARE(widget.getBars()[0].clipped, true);
        QCOMPARE(widget.getBars()[3].value, 0.3);
        QCOMPARE(widget.getBars()[3].clipped, false);
        // New limits recompute from the stored spectrum.
        widget.setBars(2, 0, 2000);
        QCOMPARE(widget.getBars()[0].value, 0.9);
        QCOMPARE(widget.getBars()[1].value, 0.6);
    }

    // With the widget open every queued block goes into its ring (newest
    // 4095 samples); with it closed the queue is drained and dropped, so it
    // never fills up (the source would report overruns).
    void waveformQueue()
    {
        KyReference<KySoundPresenter> presenter(new KySoundPresenter(m_project.data(), m_source.data()));
        KyQueue* queue = presenter->getWaveformQueue();
        QVERIFY(queue);
        for (int i = 0; i < int(queue->capacity()) + 500; ++i) {
            bool dropped = true;
            queue->put(kytestsound::monoBlock(QVector<float>(10, 0.1f)), 0, &dropped);
            QVERIFY2(!dropped, qPrintable(QString::number(i)));
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(queue->isEmpty());

        std::unique_ptr<QObject> widget(presenter->createPresenterWidget());
        QVector<float> samples(5000);
        for (int i = 0; i < samples.size(); ++i)
            samples[i] = float(i) / 5000;
        queue->put(kytestsound::monoBlock(samples.mid(0, 3000)), 0);
        queue->put(kytestsound::monoBlock(samples.mid(3000)), 0);
        QTRY_VERIFY(queue->isEmpty());
        QCoreApplication::processEvents();
        QCOMPARE(presenter->getWidget()->getSamples(), samples.mid(5000 - 4095));

        widget.reset();
        QVERIFY(!presenter->getWidget());
        queue->put(kytestsound::monoBlock(samples), 0);
        QTRY_VERIFY(queue->isEmpty());
    }

    // After a seek the source's blocks around the position go to the
    // spectrum thread, whose spectra reach the widget's bars: a 1 kHz tone at
    // 44.1 kHz lights bar 10 of 20 over 0-2 kHz, clipped.
    void refreshAfterSeek()
    {
        const QString wav = m_dir->filePath(QStringLiteral("tone.wav"));
        QVERIFY(kytestsound::soxSynth(wav, 44100, 1, {"3", "sine", "1000", "vol", "0.5"}));
        KyReference<KyLogDataFile> file = kytestsound::logFileFor(m_source.data(), m_dir->path(), wav);
        KyReference<KySoundPresenter> presenter(new KySoundPresenter(m_project.data(), m_source.data()));
        std::unique_ptr<QObject> widget(presenter->createPresenterWidget());
        QVERIFY(m_source->seekToPosition(file.data(), 1500000)); // endSeek: refresh
        QTRY_VERIFY(presenter->getWidget()->getBars()[10].value > 0.9);
        const QVector<KyWaveFormWidget::Bar> bars = presenter->getWidget()->getBars();
        QVERIFY(bars[10].clipped);
        for (int i = 0; i < 20; ++i)
            if (qAbs(i - 10) > 1)
                QVERIFY2(bars[i].value < bars[10].value - 0.3, qPrintable(QString::number(i)));
        // The last block around the position is in the ring.
        QCOMPARE(presenter->getWidget()->getSamples().size(), 4095);
        QCOMPARE(presenter->getProcessor()->getFrameLength(), 8192);
    }

    // Detaching stops the thread and hands both queues back.
    void removeSource()
    {
        KyReference<KySoundPresenter> presenter(new KySoundPresenter(m_project.data(), m_source.data()));
        QVERIFY(presenter->getProcessor());
        QPointer<KyQueue> waveform(presenter->getWaveformQueue());
        presenter->removeSource();
        QVERIFY(!presenter->getProcessor());
        QVERIFY(!presenter->getWaveformQueue());
        QVERIFY(waveform.isNull()); // the source's list held the other reference
    }

    // Green middle line, yellow trace at mid * sample + mid, bars from
    // (1 - value) of the usable height down, grey or dark red when clipped.
    void paint()
    {
        KyWaveFormWidget widget;
        QPalette palette = widget.palette();
        palette.setColor(QPalette::Window, Qt::black); // the presenter's background
        widget.setPalette(palette);
        widget.resize(400, 200);
        widget.setBars(2, 0, 2000);
        widget.onSpectrumDataCalculated(spectrumOf({{100, 1.0}, {1500, 0.5}}, {false, true}));
        QVector<float> samples(4095, 0.5f);
        std::unique_ptr<KySoundData, void (*)(KySoundData*)> block(kytestsound::monoBlock(samples),
                                                                   [](KySoundData* b) { b->unref(); });
        widget.appendSamples(block.get());
        QImage image(widget.size(), QImage::Format_ARGB32);
        image.fill(Qt::black);
        widget.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
        // Trace at y = 100 * 0.5 + 100 = 150; middle line at 100.
        QCOMPARE(image.pixelColor(200, 150), QColor(Qt::yellow));
        QCOMPARE(image.pixelColor(200, 100).green(), 255);
        // f = 200, bar width 160, gap 40, margin 20; bar 0 full height from
        // y 40, bar 1 from 40 + 0.5 * 120 = 100.
        const QColor grey = image.pixelColor(60, 60);
        QVERIFY2(grey.red() > 80 && grey.red() == grey.green() && grey.green() == grey.blue(), qPrintable(grey.name()));
        const QColor red = image.pixelColor(260, 120);
        QVERIFY2(red.red() > 60 && red.green() == 0 && red.blue() == 0, qPrintable(red.name()));
        QCOMPARE(image.pixelColor(260, 80), QColor(Qt::black));
        QCOMPARE(image.pixelColor(10, 60), QColor(Qt::black)); // left margin
    }
};

QTEST_MAIN(TestKySoundPresenter)
#include "tst_kysoundpresenter.moc"
