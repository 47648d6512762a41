#ifndef KYGRAPHSEARCHRESULTDISPATCHER_H
#define KYGRAPHSEARCHRESULTDISPATCHER_H

#include "kygrapheventdispatcher.h"
#include "kysearchmatch.h"

#include <QtCore/QList>

// Turns the matches of a search into an on/off curve (1 from a match whose
// state is on, 0 from one that is off), drawn with yellow vertex squares.
// GUI thread.
class KYGRAPH_EXPORT KyGraphSearchResultDispatcher : public KyGraphEventDispatcher
{
    Q_OBJECT
public:
    KyGraphSearchResultDispatcher(KyGraphPresenter* presenter, const QList<KySearchMatch>& matches);

    const QString getObjectText() override { return QStringLiteral("Graph Search Result Dispatcher"); }
    void reset() override;
    // Makes the marker curve, fills the buffer from the matches and
    // refreshes the presenter.
    void createCurve(const QColor& color) override;
    // Always 0 .. 1.
    void getValueRange(double& minimum, double& maximum) override;

protected:
    ~KyGraphSearchResultDispatcher() override;

private:
    QList<KySearchMatch> m_matches;
};

#endif // KYGRAPHSEARCHRESULTDISPATCHER_H
