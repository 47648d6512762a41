#include "kyqmlcomponentcontainerwidget.h"

#include <QtCore/QDebug>

KyQMLComponentContainerWidget::KyQMLComponentContainerWidget(KyQuickBasePresenter* presenter)
    : m_presenter(presenter)
{
    qDebug() << "KyQMLComponentContainerWidget::KyQMLComponentContainerWidget";
}

KyQMLComponentContainerWidget::~KyQMLComponentContainerWidget()
{
    qDebug() << "KyQMLComponentContainerWidget::~KyQMLComponentContainerWidget";
    delete m_rootObject.data();
}

void KyQMLComponentContainerWidget::setRootObject(QObject* object)
{
    if (m_rootObject == object)
        return;
    delete m_rootObject.data();
    m_rootObject = object;
}
