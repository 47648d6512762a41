#ifndef KYGRAPHBOOKMARKSPLOT_H
#define KYGRAPHBOOKMARKSPLOT_H

#include "kygraph_global.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QObject>

#include <qwt_plot_item.h>

class KyBookmark;
class KyProject;
class KySession;

// Marks the bookmarks of the project's current session on a graph: a
// dashed blue vertical line at each bookmark's time (the x axis counts µs)
// and its comment near the top of the canvas, labels stacked downwards so
// they do not overlap. Follows the project's current session by itself and
// replots when that session's bookmark list changes.
//
// GUI thread; the bookmark list is a copy taken on changes.
class KYGRAPH_EXPORT KyGraphBookmarksPlot : public QObject, public QwtPlotItem
{
    Q_OBJECT
public:
    explicit KyGraphBookmarksPlot(KyProject* project);
    ~KyGraphBookmarksPlot() override;

    void draw(QPainter* painter, const QwtScaleMap& xMap, const QwtScaleMap& yMap,
              const QRectF& canvasRect) const override;

public slots:
    // Shows the bookmarks of session (none for null); no repaint of its own.
    void setSession(KySession* session);
    void onSessionBookmarkListChanged();

private:
    KyReference<KySession> m_session;
    QList<KyReference<KyBookmark>> m_bookmarks;
};

#endif // KYGRAPHBOOKMARKSPLOT_H
