/*
 * Shows the owner's entries in a list widget and keeps its selection in step with an owner
 * property that holds indexes. updateChoices() rebuilds items and selection from the owner,
 * onSelectionChange() writes the selected indexes back, and m_updating separates the two
 * directions.
 */
#include "kypropertymultichoicewidget.h"

#include "kycomponent.h"

#include <QtGui/QIcon>

namespace {

// An element holding a QIcon is taken as it is; anything else is converted,
// and what does not convert gives an empty icon.
QIcon multiChoiceIcon(const QVariant& v)
{
    if (v.userType() == QMetaType::QIcon)
        return *static_cast<const QIcon*>(v.constData());
    return v.value<QIcon>();
}

} // namespace

KyPropertyMultiChoiceWidget::KyPropertyMultiChoiceWidget(KyComponent* owner, const QString& name,
                                                         QWidget* parent)
    : QListWidget(parent), m_owner(owner), m_name(name)
{
}

void KyPropertyMultiChoiceWidget::updateChoices()
{
    if (m_updating)
        return;
    // Clearing the list and selecting items can signal a selection change; while the flag is set,
    // onSelectionChange() leaves the owner's value alone.
    m_updating = true;
    clear();
    if (m_owner) {
        const QVariant list = m_owner->property((m_name + QStringLiteral("List")).toLatin1().constData());
        if (list.isValid()) {
            const QVariantList icons =
                m_owner->property((m_name + QStringLiteral("IconList")).toLatin1().constData()).toList();
            const QStringList texts = list.toStringList();
            for (int i = 0; i < texts.size(); ++i) {
                auto* item = new QListWidgetItem(texts.at(i), this);
                // Keeps the entry's position in the owner's list with the item, for
                // onSelectionChange() to read back.
                item->setData(Qt::UserRole, i);
                if (i < icons.size())
                    item->setIcon(multiChoiceIcon(icons.at(i)));
            }
            // Applied after the items exist, since item() looks them up by row. Without a valid
            // value the entries stay, none selected.
            const QVariant value = m_owner->property(m_name.toLatin1().constData());
            if (value.isValid()) {
                const QVariantList selected = value.toList();
                for (const QVariant& row : selected) {
                    // Indexes without an entry are ignored.
                    if (QListWidgetItem* it = item(row.toInt()))
                        it->setSelected(true);
                }
            }
        }
    }
    m_updating = false;
}

void KyPropertyMultiChoiceWidget::onSelectionChange()
{
    if (m_updating || !m_owner)
        return;
    // With the first and third entries selected this writes the indexes 0 and 2; with none
    // selected, an empty list.
    QVariantList indexes;
    const QList<QListWidgetItem*> items = selectedItems();
    for (const QListWidgetItem* it : items)
        indexes.append(it->data(Qt::UserRole).toInt());
    m_owner->setProperty(m_name.toLatin1().constData(), indexes);
}

void KyPropertyMultiChoiceWidget::onPropertyChanged(QString _property_name)
{
    if (_property_name == m_name)
        updateChoices();
}
