// KyXCPMeasurementPageWidget: the A2L explorer's read-only page of one
// measurement (its name and long identifier). GUI thread.
#ifndef KYXCPMEASUREMENTPAGEWIDGET_H
#define KYXCPMEASUREMENTPAGEWIDGET_H

#include "kyxcp_global.h"

#include <QtWidgets/QWidget>

class A2lMeasurement;
class QLabel;

class KYXCP_EXPORT KyXCPMeasurementPageWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KyXCPMeasurementPageWidget(QWidget* parent = nullptr);
    ~KyXCPMeasurementPageWidget() override;

    // Shows the measurement's name and long identifier; keeps no copy.
    void setMeasurement(const A2lMeasurement& measurement);

private:
    QLabel* m_nameLabel;
    QLabel* m_descriptionLabel;
};

#endif // KYXCPMEASUREMENTPAGEWIDGET_H
