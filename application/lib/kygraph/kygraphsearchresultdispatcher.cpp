// Search-result curve of a graph; GUI thread.
#include "kygraphsearchresultdispatcher.h"

#include "kygraphdatabuffer.h"
#include "kygraphpresenter.h"
#include "kysignaldata.h"
#include "qwtplotlightcurve.h"

// Plots the matches of a search as an on/off curve: the constructor keeps the list, and
// createCurve turns each match into a sample of 1 or 0 at its time. reset() empties only the
// buffer, so the matches remain for another createCurve.
KyGraphSearchResultDispatcher::KyGraphSearchResultDispatcher(KyGraphPresenter* presenter,
                                                             const QList<KySearchMatch>& matches)
    : KyGraphEventDispatcher(presenter, QStringLiteral("On/Off"), 0.0, 1.0), m_matches(matches)
{
}

KyGraphSearchResultDispatcher::~KyGraphSearchResultDispatcher() = default;

void KyGraphSearchResultDispatcher::reset()
{
    m_buffer->clear();
}

void KyGraphSearchResultDispatcher::createCurve(const QColor& color)
{
    auto* curve = new QwtPlotLightMarkerCurve(QStringLiteral("Search results"));
    setupCurve(curve, color);
    curve->setShowDataMarkers(true);
    // A second call would otherwise append the matches behind those of the first.
    m_buffer->clear();
    const int maximum = m_presenter->maximumNumberOfSamples();
    for (const KySearchMatch& m : qAsConst(m_matches))
        m_buffer->append(new KySignalData(m.level ? 1.0 : 0.0, m.timeInUs, 0), maximum);
    m_presenter->refresh();
}

void KyGraphSearchResultDispatcher::getValueRange(double& minimum, double& maximum)
{
    minimum = 0.0;
    maximum = 1.0;
}
