#include "kymultitracewidget.h"

#include "kymultitracepresenter.h"
#include "kymultitracerow.h"
#include "kypresenter.h"
#include "kyproject.h"
#include "kytimerbase.h"

#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>

KyMultiTraceWidget::KyMultiTraceWidget(QWidget* parent)
    : KyDataRowWidget(parent)
    , m_rowFont(QStringLiteral("Monospac821 BT"))
    , m_headerFont(QStringLiteral("Monospac821 BT"))
    , m_metrics(m_rowFont)
    , m_repaintTimer(new QTimer(this))
{
    m_headerFont.setWeight(75);
    m_clock.start();
    m_repaintTimer->setSingleShot(true);
    connect(m_repaintTimer, &QTimer::timeout, this, QOverload<>::of(&QWidget::update));
    setFocusPolicy(Qt::StrongFocus);
}

KyMultiTraceWidget::~KyMultiTraceWidget() = default;

KyReference<KyCANDBC> KyMultiTraceWidget::getDBC() const
{
    return m_presenter ? m_presenter->getDBC() : KyReference<KyCANDBC>();
}

void KyMultiTraceWidget::setHighlightedText(const QString& text, Qt::CaseSensitivity cs)
{
    m_highlight = text;
    m_caseSensitivity = cs;
}

QSize KyMultiTraceWidget::sizeHint() const
{
    return QSize(m_header.width(), 250);
}

void KyMultiTraceWidget::scheduleUpdate()
{
    const qint64 now = m_clock.nsecsElapsed() / 1000;
    if (now >= m_nextRepaintInUs) {
        update();
        m_repaintTimer->stop();
    } else if (!m_repaintTimer->isActive()) {
        m_nextRepaintInUs = now + RepaintIntervalMs * 1000;
        m_repaintTimer->start(RepaintIntervalMs);
    }
}

bool KyMultiTraceWidget::isUpdatePending() const
{
    return m_repaintTimer->isActive();
}

void KyMultiTraceWidget::resizeEvent(QResizeEvent* event)
{
    KyDataRowWidget::resizeEvent(event);
    const int width = this->width();
    if (width == 0)
        return;
    const QFontMetrics fm(m_headerFont);
    m_metrics = fm;
    const int w = fm.averageCharWidth();
    const int a = fm.ascent();
    const int b = w + w / 2;
    const int tf = KyTimerBase::isDefaultTimeFormatMicroSeconds() ? 16 : 12;
    m_header = QPixmap(width, fm.height() + 3);
    m_header.fill(m_presenter ? m_presenter->getBackgroundColor() : QColor(Qt::white));
    QPainter p(&m_header);
    p.setFont(m_headerFont);
    p.setPen(Qt::black);
    const int source = b / 2;
    const int flags = b / 2 + w / 2 + 10 * w;
    const int time = b / 2 + 19 * w + 2 * (w / 2);
    const int id = time + b + tf * w;
    const int dlc = id + w / 2 + 10 * w;
    const int data = dlc + w / 2 + 5 * w;
    p.drawText(source, a, QStringLiteral("Source"));
    p.drawText(flags, a, QStringLiteral("Flags"));
    p.drawText(time, a, QStringLiteral("Time"));
    p.drawText(id, a, QStringLiteral("ID"));
    p.drawText(dlc, a, QStringLiteral(" DLC"));
    p.drawText(data, a, QStringLiteral("Data"));
}

int KyMultiTraceWidget::contentBottom()
{
    int sum = m_header.height();
    if (!m_presenter)
        return sum;
    const QList<KyReference<KyMultiTraceRow>>& rows = m_presenter->getRows();
    for (int i = rows.size() - 1; i >= 0; --i) {
        KyMultiTraceRow* row = rows.at(i).data();
        if (!row->isRendered())
            row->render(this);
        sum += row->getHeight();
        if (sum > height())
            return height();
    }
    return sum;
}

QVector<QPair<KyMultiTraceRow*, int>> KyMultiTraceWidget::visibleRows()
{
    QVector<QPair<KyMultiTraceRow*, int>> visible;
    if (!m_presenter)
        return visible;
    int y = contentBottom();
    const QList<KyReference<KyMultiTraceRow>>& rows = m_presenter->getRows();
    for (int i = rows.size() - 1; i >= 0; --i) {
        KyMultiTraceRow* row = rows.at(i).data();
        if (!row->isRendered())
            row->render(this);
        y -= row->getHeight();
        visible.append(qMakePair(row, y));
        if (y <= m_header.height())
            break;
    }
    return visible;
}

void KyMultiTraceWidget::paintEvent(QPaintEvent*)
{
    m_nextRepaintInUs = m_clock.nsecsElapsed() / 1000 + RepaintIntervalMs * 1000;
    QPainter painter(this);
    const QColor background = m_presenter ? m_presenter->getBackgroundColor() : QColor(Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), background);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!m_presenter || m_presenter->getRows().isEmpty())
        return;
    for (const auto& entry : visibleRows()) {
        KyMultiTraceRow* row = entry.first;
        if (row->isSelected())
            painter.fillRect(QRect(0, entry.second, width(), row->getHeight()), KyPresenter::VSelectedColor);
        row->paint(this, 0, entry.second, &painter);
    }
    painter.drawPixmap(0, 0, m_header);
}

void KyMultiTraceWidget::mousePressEvent(QMouseEvent* event)
{
    if (!m_presenter)
        return;
    for (const auto& entry : visibleRows()) {
        KyMultiTraceRow* row = entry.first;
        if (QRect(0, entry.second, width(), row->getHeight()).contains(event->pos())) {
            m_presenter->selectRow(row == m_presenter->getSelectedRow() ? nullptr : row);
            m_presenter->publishSelection();
            return;
        }
    }
}

bool KyMultiTraceWidget::canStep() const
{
    KyProject* project = m_presenter ? m_presenter->getProject() : nullptr;
    if (!project || !project->getCurrentSession())
        return false;
    const KyProject::State state = project->getCurrentState();
    return state == KyProject::Idle || state == KyProject::Pause;
}

void KyMultiTraceWidget::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if ((key != Qt::Key_Down && key != Qt::Key_Up) || !canStep()) {
        event->ignore();
        return;
    }
    KySession* session = m_presenter->getProject()->getCurrentSession();
    const QList<KyReference<KyMultiTraceRow>> rows = m_presenter->getRows();
    KyMultiTraceRow* selected = m_presenter->getSelectedRow();
    if (key == Qt::Key_Down) {
        if (rows.isEmpty()) {
            m_presenter->stepForward(session, true);
            return;
        }
        for (const auto& entry : visibleRows()) {
            if (entry.first != selected)
                continue;
            if (entry.first != rows.last().data()) {
                const int index = rows.indexOf(KyReference<KyMultiTraceRow>(selected));
                m_presenter->selectRow(rows.at(index + 1).data());
                m_presenter->publishSelection();
            } else {
                m_presenter->stepForward(session, true);
            }
            return;
        }
        if (!selected) {
            m_presenter->selectRow(rows.first().data());
            m_presenter->publishSelection();
        }
        return;
    }
    // Up
    if (rows.isEmpty())
        return;
    for (const auto& entry : visibleRows()) {
        if (entry.first != selected)
            continue;
        const int index = rows.indexOf(KyReference<KyMultiTraceRow>(selected));
        if (index <= 0)
            return;
        KyMultiTraceRow* previous = rows.at(index - 1).data();
        if (!previous->isRendered())
            previous->render(this);
        m_presenter->selectRow(previous);
        m_presenter->publishSelection();
        // Top of the previous row: the selected one's top minus its height.
        const int top = entry.second - previous->getHeight();
        if (top >= m_header.height())
            return;
        // Drop newest rows until the previous row fits below the header.
        int needed = m_header.height() - top;
        int k = 0;
        for (int i = rows.size() - 1; i > index - 1 && needed > 0; --i) {
            needed -= rows.at(i)->getHeight();
            ++k;
        }
        if (k >= rows.size())
            return;
        m_presenter->stepBack(session, k);
        return;
    }
    m_presenter->selectRow(rows.last().data());
    m_presenter->publishSelection();
}
