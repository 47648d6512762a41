#ifndef KYQMLCOMPONENTCONTAINERWIDGET_H
#define KYQMLCOMPONENTCONTAINERWIDGET_H

#include "kylib_global.h"

#include <QtCore/QPointer>
#include <QtWidgets/QWidget>

class KyQuickBasePresenter;

// Stands for a QML presenter whose QML file is an object of its own (normally
// a window) beside the application. Owns that root object.
class KYLIB_EXPORT KyQMLComponentContainerWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KyQMLComponentContainerWidget(KyQuickBasePresenter* presenter);
    ~KyQMLComponentContainerWidget() override;

    QObject* rootObject() const { return m_rootObject; }
    // Takes object; the previous root object is deleted.
    void setRootObject(QObject* object);

private:
    KyQuickBasePresenter* m_presenter; // not owned
    QPointer<QObject> m_rootObject;    // owned
};

#endif // KYQMLCOMPONENTCONTAINERWIDGET_H
