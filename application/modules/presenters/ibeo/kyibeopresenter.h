#ifndef KYIBEOPRESENTER_H
#define KYIBEOPRESENTER_H

// The Ibeo LUX presenter: the payloads of one TCP or UDP socket source go to
// a KyIBEOParser; the view pulls points and objects on each refresh. Live
// data and the view's calls on the GUI thread; dispatchBacktrace on the
// backtrace thread (the parser locks its tables).

#include "kyibeoparser.h"
#include "kyquickbasepresenter.h"

#include <QtGui/QVector3D>
#include <QtQml/QJSValue>

class KyQueue;

class KyIBEOPresenter : public KyQuickBasePresenter
{
    Q_OBJECT
    Q_PROPERTY(int updateCount READ getUpdateCount NOTIFY updateCountChanged)
    Q_PROPERTY(float rotationAngle READ getRotationAngle NOTIFY rotationAngleChanged)
    Q_PROPERTY(QVector3D sensor0Location READ getSensor0Location NOTIFY sensor0LocationChanged)
public:
    KyIBEOPresenter(KyProject* project, KySource* source);

    KyIBEOParser* parser() const { return m_parser.data(); }
    int getUpdateCount() const { return m_updateCount; }
    float getRotationAngle() const { return 0.0f; }
    QVector3D getSensor0Location() const { return QVector3D(); }

    // Fills the view's arrays (at most point_cload_array_size values each:
    // the view's arrays hold 3600) and its object map.
    Q_INVOKABLE void updatePlotData(int point_cload_array_size, QJSValue plot_position_array,
                                    QJSValue plot_color_array, QJSValue new_lux_object_map);
    Q_INVOKABLE void setVerticalOffset(float) {}
    Q_INVOKABLE void setDistanceFactor(float) {}
    Q_INVOKABLE void exportToCSV();
    // The rows exportToCSV writes: "X;Y;Z;I", then a row per plotted point.
    QString csvText();

    const QString getObjectText() override;
    QIcon getIcon() override;
    KyPresenterDescriptor* getDescriptor() override;
    BacktraceResult dispatchBacktrace(int depth, KyPresenter* parent) override;

public slots:
    void refresh() override {}
    void onUDPDataAvailable();
    void onTCPDataAvailable();

signals:
    void updateCountChanged(int update_count);
    void rotationAngleChanged(double rotation_angle);
    void sensor0LocationChanged(QVector3D location);

protected:
    ~KyIBEOPresenter() override;
    void setup() override;
    void reset() override;
    void registerContextProperties(QQmlContext* context) override;

private:
    void drain();
    void bumpUpdateCount();

    KyReference<KyQueue> m_queue;
    KyReference<KyIBEOParser> m_parser;
    int m_updateCount = 0;
};

#endif // KYIBEOPRESENTER_H
