/*
 * Hosts a QML scene as a widget and adjusts the window it is placed into when its parent changes.
 */
#include "kyquickpresenterwidget.h"

#include "kyliblog.h"

#include <QtCore/QDebug>
#include <QtCore/QEvent>
#include <QtWidgets/QLayout>

KyQuickPresenterWidget::KyQuickPresenterWidget(QQmlEngine* engine) : QQuickWidget(engine, nullptr)
{
    setFocusPolicy(Qt::StrongFocus);
    setResizeMode(QQuickWidget::SizeRootObjectToView);
}

KyQuickPresenterWidget::~KyQuickPresenterWidget()
{
    qCDebug(kyLib) << "KyQuickPresenterWidget::~KyQuickPresenterWidget" << static_cast<void*>(this);
}

bool KyQuickPresenterWidget::event(QEvent* event)
{
    // Sent after the change, so parentWidget() is already the new parent, or null when the widget
    // was taken out.
    if (event->type() == QEvent::ParentChange) {
        QWidget* parent = parentWidget();
        // Changing window flags hides a visible window in Qt; it needs show() afterwards.
        if (parent && parent->layout())
            parent->setWindowFlags(parent->windowFlags() & ~Qt::WindowMaximizeButtonHint);
    }
    return QQuickWidget::event(event);
}
