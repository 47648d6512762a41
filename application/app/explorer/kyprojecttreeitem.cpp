/*
 * Presents a component as a tree row, taking its text, colour and drag and drop flags from the
 * component's properties.
 */
#include "kyprojecttreeitem.h"

#include "kyobject.h"

#include <QtGui/QBrush>
#include <QtGui/QFont>
#include <QtWidgets/QTreeWidget>

KyProjectTreeItem::KyProjectTreeItem(const QString& text) : QTreeWidgetItem(ItemType)
{
    setText(0, text);
    // Qt enables dragging and dropping on new items, so both flags have to be cleared.
    setFlags(flags() & ~(Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled));
}

// The component must not be null. Its drag and drop properties are read only here; updateText()
// does not revisit them.
KyProjectTreeItem::KyProjectTreeItem(KyObject* component) : QTreeWidgetItem(ItemType), m_component(component)
{
    updateText();
    Qt::ItemFlags f = flags() & ~(Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    const QVariant drag = component->property("dragEnabled");
    if (drag.isValid() && drag.toBool())
        f |= Qt::ItemIsDragEnabled;
    const QVariant drop = component->property("dropEnabled");
    if (drop.isValid() && drop.toBool())
        f |= Qt::ItemIsDropEnabled;
    setFlags(f);
    for (int column = 1; column <= 3; ++column) {
        setTextAlignment(column, Qt::AlignRight | Qt::AlignVCenter);
        QFont small = font(column);
        small.setPixelSize(9);
        setFont(column, small);
    }
}

KyProjectTreeItem::~KyProjectTreeItem() = default;

// Without a "disabled" property the colour is left alone. When the property turns false, the
// colour is set back explicitly, or the earlier grey would stay. That needs the tree's palette, so
// it is skipped for an item outside a tree.
void KyProjectTreeItem::updateText()
{
    if (!m_component)
        return;
    const QString text = m_component->getObjectText();
    const QVariant disabled = m_component->property("disabled");
    if (!disabled.isValid()) {
        setText(0, text);
    } else if (disabled.toBool()) {
        setText(0, text + QStringLiteral(" (disabled)"));
        setForeground(0, QBrush(Qt::gray));
    } else {
        setText(0, text);
        if (QTreeWidget* tree = treeWidget())
            setForeground(0, tree->palette().color(QPalette::WindowText));
    }
}
