// Bookmark lines and labels of a graph; GUI thread.
#include "kygraphbookmarksplot.h"

#include "kybookmark.h"
#include "kyproject.h"
#include "kysession.h"

#include <QtGui/QFontMetrics>
#include <QtGui/QPainter>

#include <qwt_plot.h>
#include <qwt_scale_map.h>

KyGraphBookmarksPlot::KyGraphBookmarksPlot(KyProject* project) : QObject(nullptr), QwtPlotItem(QwtText())
{
    if (project)
        connect(project, &KyProject::currentSessionChanged, this, &KyGraphBookmarksPlot::setSession);
}

KyGraphBookmarksPlot::~KyGraphBookmarksPlot() = default;

void KyGraphBookmarksPlot::setSession(KySession* session)
{
    if (m_session) {
        disconnect(m_session.data(), nullptr, this, nullptr);
        m_session.reset();
        m_bookmarks.clear();
    }
    if (session) {
        m_session = session;
        m_bookmarks = session->getBookmarkList();
        connect(session, &KySession::bookmarkListChanged, this, &KyGraphBookmarksPlot::onSessionBookmarkListChanged);
    }
}

void KyGraphBookmarksPlot::onSessionBookmarkListChanged()
{
    if (!m_session)
        return;
    m_bookmarks = m_session->getBookmarkList();
    if (QwtPlot* p = plot())
        p->replot();
}

void KyGraphBookmarksPlot::draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap&,
                                const QRectF& canvasRect) const
{
    const QFontMetrics metrics(painter->font());
    painter->setPen(QPen(QBrush(Qt::blue, Qt::SolidPattern), 1.0, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin));
    QList<QRect> placed;
    for (const KyReference<KyBookmark>& bookmark : m_bookmarks) {
        const int x = int(xMap.transform(double(bookmark->getPositionInUs())));
        const int top = int(canvasRect.top());
        if (!canvasRect.contains(QPointF(x, top)))
            continue;
        painter->drawLine(x, top, x, int(canvasRect.bottom()));
        const QString comment = bookmark->getCommentText();
        if (comment.isEmpty())
            continue;
        QRect r = metrics.boundingRect(comment);
        r.moveTo(r.x() + x + 4, 3);
        for (int tries = 0; tries < 200; ++tries) {
            bool overlaps = false;
            for (const QRect& other : qAsConst(placed)) {
                if (r.intersects(other)) {
                    overlaps = true;
                    break;
                }
            }
            if (overlaps) {
                r.moveTop(r.y() + r.height() + 2);
                continue;
            }
            placed.append(r);
            painter->drawText(QPoint(r.x(), r.y() + metrics.ascent()), comment);
            break;
        }
    }
}
