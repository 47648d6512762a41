#ifndef KYPROPERTYMULTICHOICEWIDGET_H
#define KYPROPERTYMULTICHOICEWIDGET_H

#include "kylib_global.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtWidgets/QListWidget>

class KyComponent;
class KyPropertyDescriptor;

// Editor of a MultiChoice property: any subset of the owner's name + "List"
// (icons from name + "IconList"); clicks toggle entries. Writes the indexes of
// the selected entries (QVariantList of int) to the owner's property name and
// refills itself when the owner reports propertyChanged(name).
// Made only by KyPropertyDescriptor::createAccessorWidget.
class KYLIB_EXPORT KyPropertyMultiChoiceWidget : public QListWidget
{
    Q_OBJECT
public:
    KyPropertyMultiChoiceWidget(KyComponent* owner, const QString& name, QWidget* parent = nullptr);

public slots:
    void onSelectionChange();
    void onPropertyChanged(QString _property_name);

private:
    friend class KyPropertyDescriptor;
    // Re-reads the entries and the selection; writes nothing meanwhile.
    void updateChoices();

    QPointer<KyComponent> m_owner; // not owned
    QString m_name;
    bool m_updating = false;
};

#endif // KYPROPERTYMULTICHOICEWIDGET_H
