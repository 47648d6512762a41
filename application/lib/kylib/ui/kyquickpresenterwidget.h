#ifndef KYQUICKPRESENTERWIDGET_H
#define KYQUICKPRESENTERWIDGET_H

#include "kylib_global.h"

#include <QtQuickWidgets/QQuickWidget>

class QQmlEngine;

// The QML scene of a QML presenter inside the presenter window: made on the
// presenter's engine, strong focus, the root object sized to the view. Once
// placed into a window with a layout it removes that window's maximize
// button.
class KYLIB_EXPORT KyQuickPresenterWidget : public QQuickWidget
{
    Q_OBJECT
public:
    explicit KyQuickPresenterWidget(QQmlEngine* engine);
    ~KyQuickPresenterWidget() override;

protected:
    bool event(QEvent* event) override;
};

#endif // KYQUICKPRESENTERWIDGET_H
