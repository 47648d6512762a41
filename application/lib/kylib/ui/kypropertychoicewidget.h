#ifndef KYPROPERTYCHOICEWIDGET_H
#define KYPROPERTYCHOICEWIDGET_H

#include "kylib_global.h"
#include "kycombobox.h"

#include <QtCore/QPointer>
#include <QtCore/QString>

class KyComponent;
class KyPropertyDescriptor;

// Editor of a Choice property: one entry out of the owner's name + "List"
// (icons from name + "IconList"); writes the chosen index (int) to the owner's
// property name. Refills itself when the owner reports propertyChanged(name).
// Made only by KyPropertyDescriptor::createAccessorWidget.
class KYLIB_EXPORT KyPropertyChoiceWidget : public KyComboBox
{
    Q_OBJECT
public:
    KyPropertyChoiceWidget(KyComponent* owner, const QString& name, QWidget* parent = nullptr);

public slots:
    void onComboBoxChange(int new_index);
    void onPropertyChanged(QString _property_name);

private:
    friend class KyPropertyDescriptor;
    // Re-reads the entries and the current index; writes nothing meanwhile.
    void updateChoices();

    QPointer<KyComponent> m_owner; // not owned
    QString m_name;
    bool m_updating = false;
};

#endif // KYPROPERTYCHOICEWIDGET_H
