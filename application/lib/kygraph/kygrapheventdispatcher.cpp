// Base of the graph's curve feeders; GUI thread unless noted.
#include "kygrapheventdispatcher.h"

#include "kygraphdatabuffer.h"
#include "kygraphpresenter.h"
#include "kysource.h"
#include "qwtplotlightcurve.h"

#include <qwt_plot.h>

namespace {
// Connects a signal source, its sample buffer and the curve that draws it. Unit and range come
// from the source's properties, where a missing or non-numeric one counts as 0, or from the
// constructor's arguments. The current range decides the axis key and the scaling, and the default
// range is what resetRange returns to. Changing a range does not rescale the buffer;
// setDisplayRange must be called again for that.
double numberProperty(KySource* source, const char* name)
{
    bool ok = false;
    const double v = source->property(name).toDouble(&ok);
    return ok ? v : 0.0;
}
} // namespace

KyGraphEventDispatcher::KyGraphEventDispatcher(KyGraphPresenter* presenter, const QString& unit, double minimum,
                                               double maximum)
    : m_presenter(presenter), m_unit(unit), m_minimum(minimum), m_maximum(maximum), m_defaultMinimum(minimum),
      m_defaultMaximum(maximum), m_buffer(new KyGraphDataBuffer)
{
}

KyGraphEventDispatcher::KyGraphEventDispatcher(KyGraphPresenter* presenter, KySource* source)
    : m_presenter(presenter), m_source(source), m_buffer(new KyGraphDataBuffer)
{
    m_unit = source->property("unit").toString();
    m_minimum = m_defaultMinimum = numberProperty(source, "minimum");
    m_maximum = m_defaultMaximum = numberProperty(source, "maximum");
}

KyGraphEventDispatcher::~KyGraphEventDispatcher()
{
    deleteCurve();
}

// Clearing the pointer makes a second call harmless, such as the one from the destructor. If the
// plot has deleted the curve itself, forgetCurve must come first, or the curve would be deleted
// twice.
void KyGraphEventDispatcher::deleteCurve()
{
    if (!m_curve)
        return;
    m_curve->detach();
    delete m_curve;
    m_curve = nullptr;
}

void KyGraphEventDispatcher::setupCurve(QwtPlotLightCurve* curve, const QColor& color)
{
    curve->setPen(QPen(color, 2));
    // The curve reads the same buffer the dispatcher fills, so new samples need no handing over.
    curve->setSharedData(m_buffer);
    curve->setRenderHint(QwtPlotItem::RenderAntialiased, true);
    // The graph sets every axis scale itself; left on, Qwt would ask each
    // curve for its bounding rectangle (a pass over all samples) per replot.
    curve->setItemAttribute(QwtPlotItem::AutoScale, false);
    if (QwtPlot* plot = m_presenter->getPlot())
        curve->attach(plot);
    m_curve = curve;
}

void KyGraphEventDispatcher::setCurveColor(const QColor& color)
{
    if (m_curve)
        m_curve->setPen(QPen(color, 2));
}

void KyGraphEventDispatcher::setDisplayRange(double displayMinimum, double displayMaximum)
{
    // Signal -40 to 60 on axis 0 to 200 passes factor 200, divisor 100, base 0 and offset -40, so
    // 10 is drawn at 50 * 200 / 100 = 100. With equal signal limits the divisor is 0 and the
    // previous scale stays.
    m_buffer->setScale(displayMaximum - displayMinimum, m_maximum - m_minimum, displayMinimum, m_minimum);
}

void KyGraphEventDispatcher::resetDisplayRange()
{
    m_buffer->resetScale();
}

void KyGraphEventDispatcher::rebuildPoints()
{
    m_buffer->rebuildPoints();
}

void KyGraphEventDispatcher::getValueRange(double& minimum, double& maximum)
{
    const QRectF r = m_buffer->boundingRect();
    // The buffer's rectangle has its smallest value at the bottom and its largest at the top.
    minimum = r.bottom();
    maximum = r.top();
}

KyPresenter::BacktraceResult KyGraphEventDispatcher::handleBacktraceData(int, KyData*)
{
    return KyPresenter::BacktraceFinished;
}

// Unit V with range 0 to 5 gives V_5_0, and with ungrouped axes and source id 17 V_5_0_17.
QString KyGraphEventDispatcher::getAxisKey() const
{
    QString key = m_unit;
    key += QStringLiteral("_%1_%2").arg(m_maximum, 0, 'g', -1).arg(m_minimum, 0, 'g', -1);
    if (!m_presenter->groupYAxis() && m_source)
        key += QStringLiteral("_") + QString::number(m_source->getObjectID());
    return key;
}

// A value not below the maximum is ignored without notice, so order matters: going from 0..10 to
// 20..30, the maximum must be set first, or 20 is refused.
void KyGraphEventDispatcher::setMinimum(double x)
{
    if (x < m_maximum)
        m_minimum = x;
}

void KyGraphEventDispatcher::setMaximum(double x)
{
    if (x > m_minimum)
        m_maximum = x;
}

void KyGraphEventDispatcher::setDefaultMinimum(double x)
{
    if (x < m_defaultMaximum)
        m_defaultMinimum = x;
}

void KyGraphEventDispatcher::setDefaultMaximum(double x)
{
    if (x > m_defaultMinimum)
        m_defaultMaximum = x;
}

void KyGraphEventDispatcher::resetRange()
{
    m_minimum = m_defaultMinimum;
    m_maximum = m_defaultMaximum;
}

// Changes the defaults only; resetRange makes them current.
void KyGraphEventDispatcher::readDefaultRange()
{
    if (!m_source)
        return;
    m_defaultMinimum = numberProperty(m_source.data(), "minimum");
    m_defaultMaximum = numberProperty(m_source.data(), "maximum");
}

void KyGraphEventDispatcher::setKalmanFilterEnabled(bool on, const QHash<QString, QString>& settings)
{
    if (on) {
        m_buffer->setKalmanFilter(settings);
        // Filters all samples afresh, including any appended between the two calls, which lock
        // separately.
        m_buffer->updateKalmanValues();
    } else {
        m_buffer->removeKalmanFilter();
    }
}

bool KyGraphEventDispatcher::hasKalmanFilter() const
{
    return m_buffer->hasKalmanFilter();
}

// Without a curve the setting is lost, as it is not kept for a later one.
void KyGraphEventDispatcher::setShowDataMarkers(bool on)
{
    if (m_curve)
        m_curve->setShowDataMarkers(on);
}

bool KyGraphEventDispatcher::showDataMarkers() const
{
    return m_curve && m_curve->showDataMarkers();
}
