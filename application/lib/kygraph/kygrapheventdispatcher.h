#ifndef KYGRAPHEVENTDISPATCHER_H
#define KYGRAPHEVENTDISPATCHER_H

#include "kygraph_global.h"
#include "kyobject.h"
#include "kypresenter.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QSharedPointer>
#include <QtGui/QColor>

class KyData;
class KyGraphDataBuffer;
class KyGraphPresenter;
class KySource;
class QwtPlotLightCurve;

// Feeds one curve of a graph: owns the curve's sample buffer (shared with
// the curve), creates and recolours the curve, knows the signal's unit and
// value range and maps that range onto the axis that shows it, and switches
// Kalman filtering. Kinds: real-time (live listener queue and backtrace),
// overview (a whole session from its overview data file) and search results.
//
// The presenter owns its dispatchers by counted reference. GUI thread, except
// handleBacktraceData (the project's backtrace thread).
class KYGRAPH_EXPORT KyGraphEventDispatcher : public KyObject
{
    Q_OBJECT
public:
    // A dispatcher without source (search results): both ranges
    // [minimum, maximum].
    KyGraphEventDispatcher(KyGraphPresenter* presenter, const QString& unit, double minimum, double maximum);
    // Adopts source; unit and range from its properties "unit", "minimum"
    // and "maximum" (0 when not numeric).
    KyGraphEventDispatcher(KyGraphPresenter* presenter, KySource* source);

    QSharedPointer<KyGraphDataBuffer> getDataBuffer() const { return m_buffer; }
    // Empties the buffer (the real-time kind also its queue, and takes a
    // new time origin).
    virtual void reset() = 0;
    // Real-time: empties queue and buffer with time origin 0; others nothing.
    virtual void clear() {}
    // The plot deleted the curve: forget it without deleting.
    void forgetCurve() { m_curve = nullptr; }
    void deleteCurve();
    // Makes the curve in colour and attaches it to the presenter's plot;
    // called while there is none.
    virtual void createCurve(const QColor& color) = 0;
    void setCurveColor(const QColor& color);
    // Maps [minimum, maximum] of the signal onto [displayMinimum,
    // displayMaximum] of the axis.
    void setDisplayRange(double displayMinimum, double displayMaximum);
    void resetDisplayRange();
    void rebuildPoints();
    // From the buffer's bounding rectangle; search results: 0 .. 1.
    virtual void getValueRange(double& minimum, double& maximum);
    QwtPlotLightCurve* getCurve() const { return m_curve; }
    // Backtrace thread: one older datum (index 0, 1, ... newest first).
    virtual KyPresenter::BacktraceResult handleBacktraceData(int index, KyData* data);

    // unit_<maximum>_<minimum>, plus _<source id> while the presenter does
    // not group axes (no id for a dispatcher without source).
    QString getAxisKey() const;
    QString getUnit() const { return m_unit; }
    double getMinimum() const { return m_minimum; }
    double getMaximum() const { return m_maximum; }
    double getDefaultMinimum() const { return m_defaultMinimum; }
    double getDefaultMaximum() const { return m_defaultMaximum; }
    void setMinimum(double x);
    void setMaximum(double x);
    void setDefaultMinimum(double x);
    void setDefaultMaximum(double x);
    void resetRange();
    void readDefaultRange();
    void setKalmanFilterEnabled(bool on, const QHash<QString, QString>& settings);
    bool hasKalmanFilter() const;
    void setShowDataMarkers(bool on);
    bool showDataMarkers() const;
    KySource* getSource() const { return m_source.data(); }
    KyGraphPresenter* getPresenter() const { return m_presenter; }

protected:
    ~KyGraphEventDispatcher() override;
    // Title "<display text> (<unit>)", pen of colour and width 2, the shared
    // buffer, antialiased, attached to the presenter's plot.
    void setupCurve(QwtPlotLightCurve* curve, const QColor& color);

    KyGraphPresenter* m_presenter; // not owned
    KyReference<KySource> m_source;
    QString m_unit;
    double m_minimum = 0;
    double m_maximum = 0;
    double m_defaultMinimum = 0;
    double m_defaultMaximum = 0;
    QSharedPointer<KyGraphDataBuffer> m_buffer;
    QwtPlotLightCurve* m_curve = nullptr; // owned while attached, see deleteCurve
};

#endif // KYGRAPHEVENTDISPATCHER_H
