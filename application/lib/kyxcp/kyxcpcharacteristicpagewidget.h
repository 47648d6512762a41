// KyXCPCharacteristicPageWidget: the A2L explorer's read-only page of one
// characteristic: name with kind, description, the physical values from the
// description's memory image as a table, a curve as a filled line chart and a
// map as a 3D surface. GUI thread.
#ifndef KYXCPCHARACTERISTICPAGEWIDGET_H
#define KYXCPCHARACTERISTICPAGEWIDGET_H

#include "kyxcp_global.h"

#include <QtWidgets/QWidget>

class A2lCharacteristic;
class QFormLayout;
class QLabel;
class QTableWidget;

namespace QtCharts {
class QAreaSeries;
class QBarCategoryAxis;
class QChartView;
class QLineSeries;
} // namespace QtCharts

namespace QtDataVisualization {
class Q3DSurface;
class QSurface3DSeries;
} // namespace QtDataVisualization

class KYXCP_EXPORT KyXCPCharacteristicPageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KyXCPCharacteristicPageWidget(QWidget* parent = nullptr);
    // Deletes the surface window, then hides and deletes its container.
    ~KyXCPCharacteristicPageWidget() override;

    // Reads everything it shows from the characteristic; keeps no copy.
    void setCharacteristic(const A2lCharacteristic& characteristic);

    // The views, for the explorer's tests.
    QWidget* formPart() const { return m_form; }
    QTableWidget* valueTable() const { return m_table; }
    // Shown instead of the views when the values are too many for a table.
    QLabel* tooManyValuesLabel() const { return m_tooManyLabel; }
    QtCharts::QChartView* chartView() const { return m_chartView; }
    QtCharts::QLineSeries* lineSeries() const { return m_lineSeries; }
    QtCharts::QBarCategoryAxis* categoryAxis() const { return m_categoryAxis; }
    QWidget* surfaceContainer() const { return m_surfaceContainer; }
    QtDataVisualization::QSurface3DSeries* surfaceSeries() const { return m_surfaceSeries; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showCurve(const A2lCharacteristic& characteristic);
    void showMap(const A2lCharacteristic& characteristic);
    void showValueBlock(const A2lCharacteristic& characteristic);
    void showValue(const A2lCharacteristic& characteristic);
    // Form in the upper half and the shown chart or surface in the lower
    // half, or the form over the whole page; only while the page is visible.
    void layoutViews();

    QWidget* m_form;
    QFormLayout* m_formLayout;
    QLabel* m_nameLabel;
    QLabel* m_descriptionLabel;
    QTableWidget* m_table;
    QLabel* m_tooManyLabel;

    // The surface window is owned here (deleted before its container).
    QtDataVisualization::Q3DSurface* m_surface;
    QtDataVisualization::QSurface3DSeries* m_surfaceSeries;
    QWidget* m_surfaceContainer;

    QtCharts::QChartView* m_chartView;
    QtCharts::QLineSeries* m_lineSeries;
    QtCharts::QAreaSeries* m_areaSeries;
    QtCharts::QBarCategoryAxis* m_categoryAxis;
};

#endif // KYXCPCHARACTERISTICPAGEWIDGET_H
