// The waveform and spectrum view of the sound presenter. GUI thread.
#include "kywaveformwidget.h"

#include "kysounddata.h"

#include <QtGui/QPainter>

KyWaveFormWidget::KyWaveFormWidget(QWidget* parent)
    : QWidget(parent)
    , m_ring(RingSize, 0.0f)
{
    setMinimumSize(180, 140);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Qt fills the background before paintEvent, which itself draws only lines, bars and labels.
    setAutoFillBackground(true);
    setProperty("presenterBackgroundSet", true);
}

QSize KyWaveFormWidget::sizeHint() const
{
    return QSize(480, 270);
}

void KyWaveFormWidget::setBars(int numBars, double lowHz, double highHz)
{
    m_bars.resize(qMax(0, numBars));
    m_lowFrequency = lowHz;
    m_highFrequency = highHz;
    updateBars();
}

void KyWaveFormWidget::appendSamples(const KySoundData* data)
{
    const QVector<float> samples = data->getSampleArray(0);
    for (float v : samples) {
        m_ring[m_writeIndex] = v;
        m_writeIndex = (m_writeIndex + 1) % RingSize;
        // One slot stays free so that equal indices mean an empty ring. When the write index
        // catches up, the oldest sample is dropped: after 4096 appends to an empty ring, 4095
        // remain.
        if (m_writeIndex == m_readIndex)
            m_readIndex = (m_readIndex + 1) % RingSize;
    }
}

QVector<float> KyWaveFormWidget::getSamples() const
{
    QVector<float> out;
    for (int i = m_readIndex; i != m_writeIndex; i = (i + 1) % RingSize)
        out.append(m_ring[i]);
    return out;
}

void KyWaveFormWidget::reset()
{
    m_ring.fill(0.0f);
    m_readIndex = 0;
    m_writeIndex = 0;
    for (Bar& bar : m_bars)
        bar = Bar();
    update();
}

void KyWaveFormWidget::onSpectrumDataCalculated(KyFrequencySpectrum spectrum)
{
    // Kept so that setBars can recompute the bars without waiting for the next spectrum.
    m_spectrum = spectrum;
    updateBars();
}

void KyWaveFormWidget::updateBars()
{
    // The loop below collects maxima, so old values must go first; the bars stay zero when the
    // limits span no range.
    for (Bar& bar : m_bars)
        bar = Bar();
    const int count = m_bars.size();
    if (count > 0 && m_highFrequency > m_lowFrequency) {
        const double width = (m_highFrequency - m_lowFrequency) / count;
        for (const KyFrequencySpectrumElement& e : qAsConst(m_spectrum)) {
            if (e.frequency < m_lowFrequency || e.frequency >= m_highFrequency)
                continue;
            // With 20 bars over 0 to 2000 Hz each is 100 Hz wide, so an element at 250 Hz goes to
            // bar 2. Where several elements share a bar, the largest amplitude wins and one
            // clipped element marks the whole bar.
            const int index = int((e.frequency - m_lowFrequency) / width);
            if (index < 0 || index >= count)
                continue; // rounding just below the top
            Bar& bar = m_bars[index];
            bar.value = qMax(bar.value, e.amplitude);
            bar.clipped = bar.clipped || e.clipped;
        }
    }
    update();
}

void KyWaveFormWidget::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int w = width();
    const int h = height();
    const int mid = h / 2;

    painter.setPen(QPen(Qt::green, 0));
    painter.drawLine(0, mid, w, mid);

    // Adding RingSize keeps the difference positive after a wrap: read 10 and write 9 give 4095.
    const int n = (m_writeIndex - m_readIndex + RingSize) % RingSize;
    m_points.resize(n + 1);
    m_points[0] = QPoint(0, mid);
    // x is scaled to the full ring, so a partly filled one draws a shorter trace. Sample 0 falls
    // on the middle line, -1 on the top edge and +1 at the bottom.
    for (int i = 0, r = m_readIndex; i < n; ++i, r = (r + 1) % RingSize)
        m_points[i + 1] = QPoint(int(qint64(i) * w / (RingSize - 1)), int(mid * m_ring[r] + mid));
    // A cosmetic pen: thin lines go straight to the rasteriser, not through
    // the stroker (a 4,096-point trace costs a fraction of the time).
    painter.setPen(QPen(Qt::yellow, 0));
    painter.drawPolyline(m_points.constData(), m_points.size());

    const int bars = m_bars.size();
    if (bars > 0) {
        // Width 480 with 20 bars gives f = 24, barWidth 19, gap 5 and margin 2. With more bars
        // than pixels f is 0 and no bar shows.
        const int f = w / bars;
        const int barWidth = int(0.8 * f);
        const int gap = f - barWidth;
        const int margin = (gap + w % bars) / 2;
        const int usable = h - 2 * gap;
        const QRect r = rect();
        for (int i = 0; i < bars; ++i) {
            const Bar& bar = m_bars[i];
            // At height 270 and gap 5, value 1 gives top 5 and value 0 gives top 265, one below
            // bottom 264: an empty rectangle, since QRect's corner points are inclusive.
            const int top = r.top() + gap + int((1.0 - bar.value) * usable);
            const int bottom = r.bottom() - gap;
            const QColor colour = bar.clipped ? QColor(125, 0, 0, 170) : QColor(145, 145, 145, 160);
            painter.fillRect(QRect(QPoint(r.left() + i * f + margin, top), QPoint(r.left() + i * f + margin + barWidth - 1, bottom)),
                             colour);
        }
    }

    painter.setPen(Qt::white);
    const QFontMetrics metrics(font());
    painter.drawText(0, metrics.ascent(), QStringLiteral("100%"));
    const int baseline = h + metrics.ascent() - metrics.height();
    for (int k = 0; k < 4; ++k) {
        const double hz = m_lowFrequency + (m_highFrequency - m_lowFrequency) * k / 4;
        painter.drawText(k * (w / 4), baseline, QString::asprintf("%4.2f kHz", hz / 1000.0));
    }
    // The upper limit is right-aligned by its measured width; placed like the other labels, it
    // would start at the right edge and be cut off.
    const QString high = QString::asprintf("%4.2f kHz", m_highFrequency / 1000.0);
    painter.drawText(w - metrics.horizontalAdvance(high), baseline, high);
}
