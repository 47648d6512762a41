/*
 * Holds the root object of a QML presenter and deletes it on replacement or destruction; the
 * QPointer turns null if the object goes first.
 */
#include "kyqmlcomponentcontainerwidget.h"

#include "kyliblog.h"

#include <QtCore/QDebug>

KyQMLComponentContainerWidget::KyQMLComponentContainerWidget(KyQuickBasePresenter* presenter)
    : m_presenter(presenter)
{
    qCDebug(kyLib) << "KyQMLComponentContainerWidget::KyQMLComponentContainerWidget";
}

KyQMLComponentContainerWidget::~KyQMLComponentContainerWidget()
{
    qCDebug(kyLib) << "KyQMLComponentContainerWidget::~KyQMLComponentContainerWidget";
    delete m_rootObject.data();
}

void KyQMLComponentContainerWidget::setRootObject(QObject* object)
{
    // Setting the held object again must not delete it.
    if (m_rootObject == object)
        return;
    delete m_rootObject.data();
    m_rootObject = object;
}
