#ifndef KYSESSIONTREEITEM_H
#define KYSESSIONTREEITEM_H

#include "kycomponent.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtWidgets/QTreeWidgetItem>

class KyProject;
class QAction;

// An item of the session tree: the root ("Sessions", no component) or a
// session group, session or log data file, held by counted reference. It
// carries its own context actions (in order, without duplicates); the
// context menu adds the component's actions after them. GUI thread only.
class KySessionTreeItem : public QTreeWidgetItem
{
public:
    static constexpr int ItemType = 1042;

    // The root: text in column 0, neither dragged nor dropped on.
    explicit KySessionTreeItem(const QString& text);
    // A component item: texts from the component (project: for a session's
    // length text), dragged and dropped on as the component's
    // "dragEnabled" and "dropEnabled" properties say. Columns 2 to 4 are
    // right-aligned in a 9-pixel font; a recording session is red.
    KySessionTreeItem(KyComponent* component, KyProject* project);
    ~KySessionTreeItem() override;

    KyComponent* getComponent() const { return m_component.data(); }
    // The component of a session tree item; null for null or another item.
    static KyComponent* componentOf(QTreeWidgetItem* item)
    {
        return item && item->type() == ItemType ? static_cast<KySessionTreeItem*>(item)->getComponent() : nullptr;
    }

    // Rewrites the texts and the foreground from the component.
    void refresh(KyProject* project);

    QVariant data(int column, int role) const override;

    // Appends action unless it is already there.
    void addAction(QAction* action);
    const QList<QAction*>& actions() const { return m_actions; }

private:
    static QStringList textsOf(KyComponent* component, KyProject* project);
    void setForegroundOfSession(bool recording);

    KyReference<KyComponent> m_component;
    QList<QAction*> m_actions; // not owned
};

#endif // KYSESSIONTREEITEM_H
