#ifndef KYPROJECTTREEITEM_H
#define KYPROJECTTREEITEM_H

#include "kyreference.h"

#include <QtWidgets/QTreeWidgetItem>

class KyObject;

// An item of the project explorer: a group (text only, no component, neither
// dragged nor dropped on) or a component item holding a counted reference to
// its component, draggable and droppable as the component's dragEnabled and
// dropEnabled say. GUI thread only.
class KyProjectTreeItem : public QTreeWidgetItem
{
public:
    static constexpr int ItemType = QTreeWidgetItem::UserType + 42;

    explicit KyProjectTreeItem(const QString& text);
    explicit KyProjectTreeItem(KyObject* component);
    ~KyProjectTreeItem() override;

    KyObject* getComponent() const { return m_component.data(); }
    // Column 0 from the component's object text, with " (disabled)" and a
    // grey text while its "disabled" property is true.
    void updateText();

private:
    KyReference<KyObject> m_component;
};

#endif // KYPROJECTTREEITEM_H
