#ifndef KYCOMPONENTPROPERTYWIDGET_H
#define KYCOMPONENTPROPERTYWIDGET_H

#include "kyreference.h"

#include <QtCore/QHash>
#include <QtWidgets/QStackedWidget>

class KyComponent;
class KyComponentPropertyPageWidget;

// The "Component properties" dock's content: a stack that keeps one
// property page per component shown so far (built on first selection) and
// shows the selected one. Pages hold their component by counted reference.
// GUI thread only.
class KyComponentPropertyWidget : public QStackedWidget
{
    Q_OBJECT
public:
    explicit KyComponentPropertyWidget(QWidget* parent = nullptr);
    ~KyComponentPropertyWidget() override;

    // Shows the component's page, creating it on first use.
    void showComponent(KyComponent* component);
    // Drops the component's page (deleted later through the event loop).
    void removeComponent(KyComponent* component);
    // Drops every page.
    void clearPages();
    // Enables or disables editing on all pages, now and for later pages.
    void setPropertiesEditable(bool editable);
    bool arePropertiesEditable() const { return m_editable; }

    // The component's page; null when it has none.
    KyComponentPropertyPageWidget* page(KyComponent* component) const;
    int pageCount() const { return m_pages.size(); }

private:
    void dropPage(KyComponentPropertyPageWidget* page);

    QHash<KyComponent*, KyComponentPropertyPageWidget*> m_pages; // pages hold the references
    bool m_editable = true;
};

#endif // KYCOMPONENTPROPERTYWIDGET_H
