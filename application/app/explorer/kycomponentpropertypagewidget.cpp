/*
 * Builds one form row per property descriptor and then keeps the editors in step with the
 * component. The constructor asks each descriptor for its editor, wraps it in a row widget and
 * files it in m_editors under the property's name. From then on onPropertyChanged() looks editors
 * up by that name and reads the new value back from the component. Visibility code finds a row
 * through its editor's parent, so an editor has to stay a direct child of its row widget.
 */
#include "kycomponentpropertypagewidget.h"

#include "kycomponent.h"
#include "kypropertydescriptor.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

namespace {

// Holds the descriptor's index, which runs ahead of the form's row number once a descriptor was
// skipped: if index 0 yields no editor, the first row carries 1.
const char* const LayoutIndexProperty = "layoutIndex";

} // namespace

// The component must not be null, since its property count is read straight away.
KyComponentPropertyPageWidget::KyComponentPropertyPageWidget(KyComponent* component, QWidget* parent)
    : QScrollArea(parent)
    , m_component(component)
{
    // Lets the content follow the width of the scroll area instead of staying at its own size
    // hint.
    setWidgetResizable(true);
    QWidget* content = new QWidget;
    m_form = new QFormLayout(content);

    // The count is read again after each row: building an editor may let the
    // component add properties.
    for (int i = 0; i < component->getPropertyCount(); ++i) {
        const KyReference<KyPropertyDescriptor> descriptor = component->getPropertyDescriptor(i);
        if (!descriptor)
            continue;
        // A descriptor without an editor gets no row and no entry in m_editors, so later
        // notifications for its property are ignored.
        QWidget* editor = descriptor->createAccessorWidget();
        if (!editor)
            continue;
        editor->setProperty(LayoutIndexProperty, i);

        QWidget* row = new QWidget;
        QHBoxLayout* rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        // This name is the lookup key for later notifications, so it has to equal the name the
        // component reports in propertyChanged().
        const QString name = descriptor->getObjectText();
        // The three shapes differ in where the label lives. A check box row spans the form with
        // its label inside the row widget, a push button gets the fixed label "->", and the others
        // get a form label made from the display name.
        switch (descriptor->getType()) {
        case KyPropertyDescriptor::CheckBoxRow:
            rowLayout->addWidget(new QLabel(descriptor->getDisplayName()));
            rowLayout->addWidget(editor);
            if (descriptor->isStrechEnabled())
                rowLayout->addStretch();
            m_form->addRow(row);
            break;
        case KyPropertyDescriptor::PushButton:
            rowLayout->addWidget(editor);
            if (descriptor->isStrechEnabled())
                rowLayout->addStretch();
            m_form->addRow(QStringLiteral("->"), row);
            break;
        default:
            rowLayout->addWidget(editor);
            if (descriptor->isStrechEnabled())
                rowLayout->addStretch();
            m_form->addRow(descriptor->getDisplayName(), row);
            break;
        }
        m_editors.insert(name, editor);
        // The descriptor already hid a hidden editor; hide its whole row.
        const QVariant visible = componentValue(name + QStringLiteral("Visible"));
        // An invalid value means the component has no such companion, and the row stays as built.
        // For a property "rate" the companion is "rateVisible".
        if (visible.isValid() && !visible.toBool())
            setRowVisible(editor, false);
    }

    // The scroll area takes ownership of the content here, and needs its layout to be in place
    // already.
    setWidget(content);
    // Connected last, so changes reported while the rows are being built do not reach a
    // half-filled form.
    connect(component, &KyComponent::propertyChanged, this, &KyComponentPropertyPageWidget::onPropertyChanged);
}

KyComponentPropertyPageWidget::~KyComponentPropertyPageWidget() = default;

// Gives an invalid QVariant for a property the component does not have; callers use that to tell
// "absent" from "false".
QVariant KyComponentPropertyPageWidget::componentValue(const QString& name) const
{
    return m_component->property(name.toLatin1().constData());
}

// Sets the editor's own flag as well as the row's, because a descriptor may have hidden the editor
// itself and showing only the row would leave a gap. Rows that span the form have no form label,
// hence the null test.
void KyComponentPropertyPageWidget::setRowVisible(QWidget* editor, bool visible)
{
    QWidget* row = editor->parentWidget();
    editor->setVisible(visible);
    if (!row)
        return;
    row->setVisible(visible);
    if (QWidget* label = m_form->labelForField(row))
        label->setVisible(visible);
}

bool KyComponentPropertyPageWidget::isRowShown(const QString& property) const
{
    QWidget* e = m_editors.value(property);
    if (!e)
        return false;
    QWidget* row = e->parentWidget();
    // Tests isHidden() and not isVisible(), which would also be false while the page itself is not
    // on screen.
    return !e->isHidden() && row && !row->isHidden();
}

void KyComponentPropertyPageWidget::onPropertyChanged(QString property)
{
    QWidget* e = m_editors.value(property);
    if (!e)
        return;
    setAccessorValue(e, componentValue(property));
    const QVariant enabled = componentValue(property + QStringLiteral("Enabled"));
    if (enabled.isValid())
        e->setEnabled(enabled.toBool());
    const QVariant visible = componentValue(property + QStringLiteral("Visible"));
    if (visible.isValid())
        setRowVisible(e, visible.toBool());
}

// Updates values only; the enabled and visible companions are left to onPropertyChanged().
void KyComponentPropertyPageWidget::refreshAllProperties()
{
    for (auto it = m_editors.constBegin(); it != m_editors.constEnd(); ++it)
        setAccessorValue(it.value(), componentValue(it.key()));
}

void KyComponentPropertyPageWidget::setAccessorsEnabled(bool enabled)
{
    for (QWidget* e : qAsConst(m_editors)) {
        if (qobject_cast<QSlider*>(e))
            continue;
        e->setEnabled(enabled);
    }
}

void KyComponentPropertyPageWidget::setAccessorValue(QWidget* editor, const QVariant& value)
{
    // Only when the value differs: an editor that writes back on every
    // change must not echo the component's own notification.
    if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
        if (spin->value() != value.toInt())
            spin->setValue(value.toInt());
    } else if (auto* dspin = qobject_cast<QDoubleSpinBox*>(editor)) {
        // A box with two decimals shows 0.126 as 0.13, so this test differs on each refresh, but
        // setValue() rounds to 0.13 again and signals no change.
        if (dspin->value() != value.toDouble())
            dspin->setValue(value.toDouble());
    } else if (auto* combo = qobject_cast<QComboBox*>(editor)) {
        // The property holds the entry's index, not its text: 2 selects the third entry.
        if (combo->currentIndex() != value.toInt())
            combo->setCurrentIndex(value.toInt());
    } else if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        // Setting equal text would also move the cursor to the end while the user is typing.
        if (line->text() != value.toString())
            line->setText(value.toString());
    } else if (auto* check = qobject_cast<QCheckBox*>(editor)) {
        if (check->isChecked() != value.toBool())
            check->setChecked(value.toBool());
    } else if (auto* label = qobject_cast<QLabel*>(editor)) {
        label->setText(value.toString());
    }
}
