/*
 * Holds a stacked widget whose only state is the editable flag; setting it stores the value for
 * later queries and changes no page.
 */
#include "kycomponentpropertywidget.h"

KyComponentPropertyWidget::KyComponentPropertyWidget(QWidget* parent) : QStackedWidget(parent) {}

KyComponentPropertyWidget::~KyComponentPropertyWidget() = default;

void KyComponentPropertyWidget::showComponent(KyComponent* component)
{
    Q_UNUSED(component)
}

void KyComponentPropertyWidget::removeComponent(KyComponent* component)
{
    Q_UNUSED(component)
}

void KyComponentPropertyWidget::clearPages() {}

void KyComponentPropertyWidget::setPropertiesEditable(bool editable)
{
    m_editable = editable;
}
