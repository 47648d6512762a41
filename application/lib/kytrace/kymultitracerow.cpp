#include "kymultitracerow.h"

#include "kycandbc.h"
#include "kydatarowrenderer.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kymultitracewidget.h"
#include "kypresenter.h"
#include "kysaedata.h"
#include "kysensordata.h"
#include "kytimerbase.h"
#include "kytypeids.h"
#include "kyvideoframedata.h"

#include <QtGui/QPainter>

namespace {

constexpr quint32 FlagError = 0x20;
constexpr quint32 FlagTxAck = 0x40;
constexpr quint32 FlagStatistic = 0x10000;

struct Measures
{
    int w, h, a, b, tf, x0, x1, x2, x3;
    explicit Measures(const QFontMetrics& fm)
    {
        w = fm.averageCharWidth();
        h = fm.height();
        a = fm.ascent();
        b = w + w / 2;
        tf = KyTimerBase::isDefaultTimeFormatMicroSeconds() ? 16 : 12;
        x0 = b / 2;
        x1 = b / 2 + 9 * w + b;
        x2 = x1 + 8 * w + b;
        x3 = x2 + tf * w + b;
    }
};

} // namespace

KyMultiTraceRow::KyMultiTraceRow(KySource* source, KyData* datum) : m_source(source), m_data(datum) {}

KyMultiTraceRow::~KyMultiTraceRow() = default;

qint64 KyMultiTraceRow::presentationTimeInUs() const
{
    const qint64 offset = m_source ? m_source->getPresentationTimeOffsetInUs() : 0;
    return m_data->getTimeStampInUs() - offset;
}

void KyMultiTraceRow::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_rendered = false;
    m_selected = selected;
}

void KyMultiTraceRow::updateStatistics(KySAEData* datum, KyCANDBC* database)
{
    if (!database || !KySAEData::isSAEData(datum))
        return;
    const KyReference<KyDBCMessage> message = database->getMessage(datum);
    if (!message)
        return;
    if (m_values.isEmpty())
        m_values = message->createValueList();
    message->parse(m_values, datum);
    m_rendered = false;
}

void KyMultiTraceRow::paint(KyMultiTraceWidget* view, int x, int y, QPainter* painter)
{
    if (!m_rendered)
        render(view);
    if (m_width > 0 && m_height > 0)
        painter->drawPixmap(x, y, m_image);
}

void KyMultiTraceRow::render(KyMultiTraceWidget* view)
{
    KyData* data = m_data.data();
    if (KySAEData::isSAEData(data)) {
        renderFrame(view, static_cast<KySAEData*>(data));
    } else if (data->getTypeID() == KyTypeId::VideoFrame) {
        renderVideo(view, static_cast<KyVideoFrameData*>(data));
    } else if (KySensorData::isSensorData(data)) {
        renderSensor(view);
    } else if (KyDataRowRenderer* renderer = data->getDataRowRenderer()) {
        renderer->renderRow(data, m_source.data(), m_width, m_height, m_image, m_selected, view);
    } else {
        m_width = 0;
        m_height = 0;
        m_image = QPixmap();
    }
    m_rendered = true;
}

void KyMultiTraceRow::renderFrame(KyMultiTraceWidget* view, KySAEData* frame)
{
    const Measures m(*view->getRowFontMetrics());
    const KyReference<KyCANDBC> dbc = view->getDBC();
    const KyReference<KyDBCMessage> message = dbc ? dbc->getMessage(frame) : KyReference<KyDBCMessage>();
    int extra = 0;
    const int lines = message ? message->getSignalCount() : frame->getNumberOfLinesToRender(extra);
    m_width = (frame->getDataFormatMaxLength() + m.tf + 30) * m.w + 6 * m.b + (message ? 50 * m.w : 0);
    m_height = lines * (m.h + 3) + 3;
    m_image = QPixmap(qMax(m_width, 1), qMax(m_height, 1));
    m_image.fill(m_selected ? KyPresenter::VSelectedColor : QColor(Qt::transparent));

    QPainter p(&m_image);
    p.setFont(view->getRowFont());
    const quint32 flags = frame->getFlags();
    if (flags & FlagTxAck)
        p.setPen(Qt::blue);
    else if (flags & (FlagError | FlagStatistic))
        p.setPen(Qt::red);
    else
        p.setPen(Qt::black);
    const QString& hl = view->getHighlightText();
    const Qt::CaseSensitivity cs = view->getHighlightCaseSensitivity();
    p.drawText(m.x0, m.a, m_source ? m_source->getDisplayText() : QString());
    KyPresenter::drawText(&p, m.x1, m.a, frame->getFlagsFormat(), hl, cs);
    KyPresenter::drawText(&p, m.x2, m.a, frame->getApplicationTimeFormat(m_source.data()), hl, cs);

    if (message) {
        if (m_values.isEmpty())
            m_values = message->createValueList();
        message->parse(m_values, frame);
        QStringList names;
        int longest = 0;
        for (int i = 0; i < message->getSignalCount(); ++i) {
            const KyReference<KyDBCSignal> signal = message->getSignal(i);
            names << message->getObjectText() + QLatin1Char('.') + (signal ? signal->getObjectText() : QString());
            longest = qMax(longest, names.last().size());
        }
        const int x4 = m.x3 + longest * m.w + m.b;
        for (int i = 0; i < names.size(); ++i) {
            const int y = m.a + i * (m.h + 3);
            KyPresenter::drawText(&p, m.x3, y, names.at(i), hl, cs);
            if (i < m_values.size() && m_values.at(i))
                KyPresenter::drawText(&p, x4, y, m_values.at(i)->getFormatedValue(), hl, cs);
        }
        return;
    }
    KyPresenter::drawText(&p, m.x3, m.a, frame->getIDFormat(), hl, cs);
    const int x5 = m.x3 + 9 * m.w + m.b;
    KyPresenter::drawText(&p, x5, m.a, frame->getDLCFormat(), hl, cs);
    for (int i = 0; i < lines; ++i)
        KyPresenter::drawText(&p, x5 + m.b + 4 * m.w, m.a + i * (m.h + 3), frame->getDataFormat(i), hl, cs);
}

void KyMultiTraceRow::renderSensor(KyMultiTraceWidget* view)
{
    const Measures m(*view->getRowFontMetrics());
    auto* sample = static_cast<KySensorData*>(m_data.data());
    m_width = 4 * m.b + (m.tf == 16 ? 133 : 129) * m.w;
    m_height = m.h + 6;
    m_image = QPixmap(m_width, m_height);
    m_image.fill(m_selected ? KyPresenter::VSelectedColor : QColor(Qt::transparent));
    QPainter p(&m_image);
    p.setFont(view->getRowFont());
    p.setPen(Qt::black);
    const QString& hl = view->getHighlightText();
    const Qt::CaseSensitivity cs = view->getHighlightCaseSensitivity();
    p.drawText(m.x0, m.a, m_source ? m_source->getDisplayText() : QString());
    KyPresenter::drawText(&p, m.x1, m.a, QStringLiteral("----"), hl, cs);
    KyPresenter::drawText(&p, m.x2, m.a, sample->getApplicationTimeFormat(m_source.data()), hl, cs);
    KyPresenter::drawText(&p, m.x3, m.a, sample->getValuesFormat(), hl, cs);
}

void KyMultiTraceRow::renderVideo(KyMultiTraceWidget* view, KyVideoFrameData* frame)
{
    const Measures m(*view->getRowFontMetrics());
    // The frame reduced 16 times, then to a 60-pixel-high thumbnail.
    QImage thumbnail = frame->toQImage(16);
    if (!thumbnail.isNull())
        thumbnail = thumbnail.scaledToHeight(60, Qt::FastTransformation);
    const QStringList extra = frame->getExtraDataFormat().split(QLatin1Char('\n'), Qt::KeepEmptyParts);
    const int t = m.b / 2 + 2 * m.b + (m.tf == 16 ? 33 : 29) * m.w + 10;
    m_width = 70 * m.w + thumbnail.width() + t;
    m_height = extra.size() * m.a + 80;
    m_image = QPixmap(m_width, m_height);
    m_image.fill(m_selected ? KyPresenter::VSelectedColor : QColor(Qt::transparent));

    QPainter p(&m_image);
    p.setFont(view->getRowFont());
    p.setPen(Qt::black);
    const QString& hl = view->getHighlightText();
    const Qt::CaseSensitivity cs = view->getHighlightCaseSensitivity();
    if (!thumbnail.isNull())
        p.drawImage(t, 10, thumbnail);
    const int y1 = m.a + 10;
    p.drawText(m.x0, y1, m_source ? m_source->getDisplayText() : QString());
    KyPresenter::drawText(&p, m.x1, y1, frame->getApplicationFlagFormat(), hl, cs);
    KyPresenter::drawText(&p, m.x2, y1, frame->getApplicationTimerFormat(m_source.data()), hl, cs);
    KyPresenter::drawText(&p, m.x2, y1 + m.a + 10, frame->getFrameCountFormat(), hl, cs);
    int y = 3 * m.a + 30;
    KyPresenter::drawText(&p, m.x2, y, QStringLiteral("Extra:"), hl, cs);
    for (const QString& line : extra) {
        y += m.a;
        KyPresenter::drawText(&p, m.x2, y, line, hl, cs);
    }
}
