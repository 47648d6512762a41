#ifndef KYCOMPONENTPROPERTYWIDGET_H
#define KYCOMPONENTPROPERTYWIDGET_H

#include <QtWidgets/QStackedWidget>

class KyComponent;

// The property pages of the selected component, one page per component in a
// stack. This first form keeps no pages yet; it offers the operations the
// main window calls.
class KyComponentPropertyWidget : public QStackedWidget
{
    Q_OBJECT
public:
    explicit KyComponentPropertyWidget(QWidget* parent = nullptr);
    ~KyComponentPropertyWidget() override;

    void showComponent(KyComponent* component);
    void removeComponent(KyComponent* component);
    void clearPages();
    void setPropertiesEditable(bool editable);
    bool arePropertiesEditable() const { return m_editable; }

private:
    bool m_editable = true;
};

#endif // KYCOMPONENTPROPERTYWIDGET_H
