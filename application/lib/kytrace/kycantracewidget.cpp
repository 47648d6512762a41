/*
 * Draws the trace as text straight from the presenter's frame list, keeping no copy of the frames.
 * requestRepaint() turns bursts of requests into spaced update() calls, and paintEvent() then
 * reads the newest frames and lays them out at columnPositions(). The two share
 * m_nextPaintTimeInUs: painting moves this deadline on, requesting tests it.
 */
#include "kycantracewidget.h"

#include "kycantracepresenter.h"
#include "kypresenter.h"
#include "kysaedata.h"
#include "kytimerbase.h"

#include <QtCore/QTimer>
#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

namespace {

// Average character width, gap between columns and left margin of a font.
struct Metrics
{
    int w, h, a, g, m;
    explicit Metrics(const QFont& font)
    {
        const QFontMetrics fm(font);
        w = fm.averageCharWidth();
        h = fm.height();
        a = fm.ascent();
        g = w + w / 2;
        m = g / 2;
    }
};

int timeChars()
{
    return KyTimerBase::isDefaultTimeFormatMicroSeconds() ? 16 : 12;
}

} // namespace

KyCANTraceWidget::KyCANTraceWidget(QWidget* parent)
    : QWidget(parent)
    , m_rowFont(QStringLiteral("Monospac821 BT"))
    , m_headerFont(QStringLiteral("Monospac821 BT"))
    , m_repaintTimer(new QTimer(this))
{
    m_headerFont.setWeight(75);
    setFont(m_rowFont);
    m_clock.start();
    m_repaintTimer->setSingleShot(true);
    connect(m_repaintTimer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));

    const Metrics mt(m_rowFont);
    // The first four columns take 8 + 16 + 9 + 4 characters with microsecond times, which leaves
    // 28 of the 65 for the data; 12-character times give 61. At w = 8 the gap is 12 and the width
    // 65 * 8 + 5 * 12 = 580.
    const int chars = KyTimerBase::isDefaultTimeFormatMicroSeconds() ? 65 : 61;
    m_sizeHint = QSize(chars * mt.w + 5 * mt.g, 5 * (mt.h + 3));
}

KyCANTraceWidget::~KyCANTraceWidget() = default;

QSize KyCANTraceWidget::sizeHint() const
{
    return m_sizeHint;
}

int KyCANTraceWidget::rowHeight() const
{
    return QFontMetrics(m_rowFont).height() + 3;
}

QVector<int> KyCANTraceWidget::columnPositions() const
{
    // Each column starts one gap after the previous one ends. With w = 8, g = 12, m = 6 and 16
    // time characters the result is 6, 82, 222, 306, 350.
    const Metrics mt(m_rowFont);
    const int flags = mt.m;
    const int time = flags + mt.g + 8 * mt.w;
    const int id = time + mt.g + timeChars() * mt.w;
    const int dlc = id + mt.g + 9 * mt.w;
    const int data = dlc + mt.g + 4 * mt.w;
    return {flags, time, id, dlc, data};
}

void KyCANTraceWidget::requestRepaint()
{
    const qint64 now = m_clock.nsecsElapsed() / 1000;
    if (now >= m_nextPaintTimeInUs) {
        // The deadline has passed, so a timer still waiting would only cause a second update().
        m_repaintTimer->stop();
        update();
    } else if (!m_repaintTimer->isActive()) {
        m_nextPaintTimeInUs = now + MinRepaintIntervalMs * 1000;
        m_repaintTimer->start(MinRepaintIntervalMs);
    }
}

bool KyCANTraceWidget::isRepaintPending() const
{
    return m_repaintTimer->isActive();
}

void KyCANTraceWidget::paintEvent(QPaintEvent*)
{
    // Paints caused by resizing or uncovering the window move the deadline too.
    m_nextPaintTimeInUs = m_clock.nsecsElapsed() / 1000 + MinRepaintIntervalMs * 1000;

    const Metrics mt(m_rowFont);
    const int rh = mt.h + 3;
    const QVector<int> x = columnPositions();

    QPainter painter(this);
    painter.setFont(m_headerFont);
    painter.setPen(Qt::black);
    painter.drawText(x[0], mt.a, QStringLiteral("Flags"));
    painter.drawText(x[1], mt.a, QStringLiteral("Time"));
    painter.drawText(x[2], mt.a, QStringLiteral("ID"));
    painter.drawText(x[3], mt.a, QStringLiteral("DLC"));
    for (int i = 0; i < 8; ++i)
        painter.drawText(x[4] + i * 3 * mt.w, mt.a, QStringLiteral("D%1").arg(i));

    KyCANTracePresenter* presenter = m_presenter.data();
    if (!presenter)
        return;
    // One row height goes to the header: at height 100 and rh 19, (100 - 19) / 19 = 4 rows fit.
    const int n = qMin((height() - rh) / rh, presenter->frameCount());

    painter.setPen(QPen(QColor(248, 248, 248), 1));
    painter.drawLine(0, mt.h + 2, width(), mt.h + 2);
    for (int i = 1; i < 5; ++i)
        painter.drawLine(x[i] - mt.m, 0, x[i] - mt.m, height());

    if (n <= 0)
        return;
    painter.fillRect(QRect(0, n * rh, width(), rh), KyPresenter::VSelectedColor);
    painter.setPen(Qt::black);
    painter.setFont(m_rowFont);
    KySource* source = presenter->getSource().data();
    const int count = presenter->frameCount();
    for (int row = n; row >= 1; --row) {
        // Row n takes the newest frame: with count 10 and n 4, rows 4 to 1 show frames 9 to 6.
        KyData* data = presenter->frameAt(count - 1 - (n - row));
        // The check must precede the cast. Other data leaves its row blank.
        if (!KySAEData::isSAEData(data))
            continue;
        auto* frame = static_cast<KySAEData*>(data);
        const int y = row * rh + mt.a;
        painter.drawText(x[0], y, frame->getFlagsFormat());
        painter.drawText(x[1], y, frame->getApplicationTimeFormat(source));
        painter.drawText(x[2], y, frame->getIDFormat());
        painter.drawText(x[3], y, frame->getDLCFormat());
        painter.drawText(x[4], y, frame->getDataFormat(0));
    }
}
