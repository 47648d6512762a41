#ifndef KYQUICKPRESENTERVIEW_H
#define KYQUICKPRESENTERVIEW_H

#include "kylib_global.h"

#include <QtQuick/QQuickView>

class KyObject;

// A QML window whose title follows an object's text.
class KYLIB_EXPORT KyQuickPresenterView : public QQuickView
{
    Q_OBJECT
public:
    using QQuickView::QQuickView;

public slots:
    void onObjectUpdated(KyObject* object);
};

#endif // KYQUICKPRESENTERVIEW_H
