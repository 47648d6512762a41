// KyXCPMeasurementPageWidget: the form and its filling. GUI thread.
#include "kyxcpmeasurementpagewidget.h"

#include "a2lmeasurement.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLabel>

KyXCPMeasurementPageWidget::KyXCPMeasurementPageWidget(QWidget* parent)
    : QWidget(parent),
      m_nameLabel(new QLabel(QStringLiteral("<name>"), this)),
      m_descriptionLabel(new QLabel(QStringLiteral("<description>"), this))
{
    m_nameLabel->setObjectName(QStringLiteral("nameLabel"));
    m_nameLabel->setWordWrap(true);
    m_nameLabel->setTextFormat(Qt::PlainText);
    m_descriptionLabel->setObjectName(QStringLiteral("descriptionLabel"));
    m_descriptionLabel->setWordWrap(true);
    m_descriptionLabel->setTextFormat(Qt::PlainText);

    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->addRow(tr("Name:"), m_nameLabel);
    form->addRow(tr("Description:"), m_descriptionLabel);
}

KyXCPMeasurementPageWidget::~KyXCPMeasurementPageWidget() = default;

void KyXCPMeasurementPageWidget::setMeasurement(const A2lMeasurement& measurement)
{
    m_nameLabel->setText(measurement.name());
    m_descriptionLabel->setText(measurement.longIdentifier());
}
