#ifndef KYCOMPONENTPROPERTYPAGEWIDGET_H
#define KYCOMPONENTPROPERTYPAGEWIDGET_H

#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QString>
#include <QtWidgets/QScrollArea>

class KyComponent;
class QFormLayout;

// The editable form of one component: one row per property descriptor of
// the component, in the component's order, each editor built by its
// descriptor (which writes edits straight back to the component). The page
// follows the component's propertyChanged() and refreshAllProperties(), and
// the companion properties <name>"Enabled" and <name>"Visible". Editors
// carry the dynamic property "layoutIndex" (their row). GUI thread only.
class KyComponentPropertyPageWidget : public QScrollArea
{
    Q_OBJECT
public:
    explicit KyComponentPropertyPageWidget(KyComponent* component, QWidget* parent = nullptr);
    ~KyComponentPropertyPageWidget() override;

    KyComponent* getComponent() const { return m_component.data(); }
    // The editor of a property; null when the page has none.
    QWidget* editor(const QString& property) const { return m_editors.value(property); }
    // Whether the row of a property is shown (label and editor).
    bool isRowShown(const QString& property) const;

    // Enables or disables every editor but sliders.
    void setAccessorsEnabled(bool enabled);
    // Puts a value into an editor of the plain kinds (spin boxes, combo box,
    // line edit, check box, label); other editors are left as they are.
    static void setAccessorValue(QWidget* editor, const QVariant& value);

public slots:
    void onPropertyChanged(QString property);
    void refreshAllProperties();

private:
    // The row widget of an editor (its parent) and the form's label of it.
    void setRowVisible(QWidget* editor, bool visible);
    QVariant componentValue(const QString& name) const;

    KyReference<KyComponent> m_component;
    QFormLayout* m_form = nullptr;
    QHash<QString, QWidget*> m_editors; // property name -> editor (owned by the page)
};

#endif // KYCOMPONENTPROPERTYPAGEWIDGET_H
