#ifndef KYWAVEFORMWIDGET_H
#define KYWAVEFORMWIDGET_H

#include "kyfrequencyspectrum.h"

#include <QtCore/QVector>
#include <QtWidgets/QWidget>

class KySoundData;

// The sound presenter's view: the newest 4095 samples of channel 0 as a
// yellow trace over a green middle line, the last spectrum as a row of bars
// between a low and a high frequency (open at the top), and frequency labels.
// GUI thread.
class KyWaveFormWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int RingSize = 4096; // keeps RingSize - 1 samples

    struct Bar
    {
        double value = 0.0; // 0 .. 1
        bool clipped = false;
    };

    explicit KyWaveFormWidget(QWidget* parent = nullptr);

    // The size a new presenter window opens with.
    QSize sizeHint() const override;

    // Resizes the bars (new ones zero), stores the limits in Hz and
    // recomputes the bars from the last spectrum.
    void setBars(int numBars, double lowHz, double highHz);
    // Appends channel 0 of the block to the ring.
    void appendSamples(const KySoundData* data);
    // Zeroes the ring, both indices and all bars; repaints.
    void reset();

    const QVector<Bar>& getBars() const { return m_bars; }
    // The ring's samples, oldest first.
    QVector<float> getSamples() const;
    double getLowFrequency() const { return m_lowFrequency; }
    double getHighFrequency() const { return m_highFrequency; }

public slots:
    void onSpectrumDataCalculated(KyFrequencySpectrum spectrum);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateBars();

    QVector<float> m_ring;
    int m_readIndex = 0;
    int m_writeIndex = 0;
    QVector<Bar> m_bars;
    double m_lowFrequency = 0.0;
    double m_highFrequency = 0.0;
    KyFrequencySpectrum m_spectrum;
    QVector<QPoint> m_points; // scratch of paintEvent
};

#endif // KYWAVEFORMWIDGET_H
