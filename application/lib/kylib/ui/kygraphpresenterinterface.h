#ifndef KYGRAPHPRESENTERINTERFACE_H
#define KYGRAPHPRESENTERINTERFACE_H

#include "kysearchmatch.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QRect>
#include <QtGui/QPixmap>

// What a graph presenter offers to the search and the report generator. The
// presenter derives from it besides KyPresenter and names it in Q_INTERFACES,
// so callers find it with qobject_cast<KyGraphPresenterInterface*>(presenter).
// GUI thread.
class KyGraphPresenterInterface
{
public:
    virtual ~KyGraphPresenterInterface() = default;

    // Shows this time range (microseconds) and repaints.
    virtual void setTimeRange(qint64 startInUs, qint64 endInUs) = 0;
    // The graph drawn into a pixmap of the widget's size scaled to `size`;
    // canvasRect receives the plot canvas rectangle within it.
    virtual QPixmap renderToPixmap(int size, QRect& canvasRect) = 0;
    // Replaces the graph's search-result curve with these points.
    virtual void showSearchResults(QList<KySearchMatch> matches) = 0;
};

#define KyGraphPresenterInterface_iid "com.drevant.presenter.GraphInterface"
Q_DECLARE_INTERFACE(KyGraphPresenterInterface, KyGraphPresenterInterface_iid)

#endif // KYGRAPHPRESENTERINTERFACE_H
