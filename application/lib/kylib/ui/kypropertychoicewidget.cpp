/*
 * Fills a combo box from properties of its owner and writes the chosen index back. updateChoices()
 * reads, onComboBoxChange() writes, and onPropertyChanged() starts another read when the watched
 * name is reported; m_updating keeps a read from causing a write.
 */
#include "kypropertychoicewidget.h"

#include "kycomponent.h"

#include <QtGui/QIcon>

namespace {

// An element holding a QIcon is taken as it is; anything else is converted,
// and what does not convert gives an empty icon.
QIcon iconFromVariant(const QVariant& v)
{
    if (v.userType() == QMetaType::QIcon)
        return *static_cast<const QIcon*>(v.constData());
    return v.value<QIcon>();
}

} // namespace

KyPropertyChoiceWidget::KyPropertyChoiceWidget(KyComponent* owner, const QString& name, QWidget* parent)
    : KyComboBox(parent), m_owner(owner), m_name(name)
{
}

void KyPropertyChoiceWidget::updateChoices()
{
    if (m_updating)
        return;
    // clear(), addItems() and setCurrentIndex() can change the current index; without this flag a
    // connected onComboBoxChange() would write half-filled states to the owner.
    m_updating = true;
    clear();
    if (m_owner) {
        const QVariant list = m_owner->property((m_name + QStringLiteral("List")).toLatin1().constData());
        const QVariant value = m_owner->property(m_name.toLatin1().constData());
        if (list.isValid() && value.isValid()) {
            addItems(list.toStringList());
            setCurrentIndex(value.toInt());
            const QVariant icons = m_owner->property((m_name + QStringLiteral("IconList")).toLatin1().constData());
            if (icons.isValid()) {
                const QVariantList iconList = icons.toList();
                // Stops at the shorter of both lists: five icons for three entries set three.
                for (int i = 0; i < iconList.size() && i < count(); ++i)
                    setItemIcon(i, iconFromVariant(iconList.at(i)));
            }
        }
    }
    m_updating = false;
}

void KyPropertyChoiceWidget::onComboBoxChange(int new_index)
{
    // A negative index means no current entry, as after clear(), and is not written.
    if (m_updating || new_index < 0 || !m_owner)
        return;
    m_owner->setProperty(m_name.toLatin1().constData(), new_index);
}

void KyPropertyChoiceWidget::onPropertyChanged(QString _property_name)
{
    if (_property_name == m_name)
        updateChoices();
}
