// KyXCPCheckBoxDelegate: painting, the check box editor and its selection
// handlers. GUI thread.
#include "kyxcpcheckboxdelegate.h"

#include "kyxcpa2ltreemodel.h"

#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QStyle>

namespace {

bool hasCheckBox(const QModelIndex& index)
{
    switch (KyXCPA2lTreeModel::kindOf(index)) {
    case KyXCPA2lTreeModel::KindMeasurement:
    case KyXCPA2lTreeModel::KindCharacteristic:
    case KyXCPA2lTreeModel::KindElement:
        return true;
    default:
        return false;
    }
}

} // namespace

KyXCPCheckBoxDelegate::KyXCPCheckBoxDelegate(QObject* parent) : QAbstractItemDelegate(parent)
{
}

KyXCPCheckBoxDelegate::~KyXCPCheckBoxDelegate() = default;

bool KyXCPCheckBoxDelegate::isChecked(const QModelIndex& index)
{
    if (!KyXCPA2lTreeModel::hasElementRows(index))
        return index.data().toBool();
    const QModelIndex measurement = index.siblingAtColumn(0);
    const int rows = index.model()->rowCount(measurement);
    for (int row = 0; row < rows; ++row) {
        if (!index.model()->index(row, KyXCPA2lTreeModel::ColumnSelected, measurement).data().toBool())
            return false;
    }
    return true;
}

void KyXCPCheckBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const
{
    if (option.state & QStyle::State_Selected)
        painter->fillRect(option.rect, option.palette.brush(QPalette::Active, QPalette::Highlight));
    if (!hasCheckBox(index))
        return;
    QStyleOptionButton box;
    box.rect = option.rect;
    box.state = QStyle::State_Enabled | (isChecked(index) ? QStyle::State_On : QStyle::State_Off);
    QApplication::style()->drawControl(QStyle::CE_CheckBox, &box, painter);
}

QSize KyXCPCheckBoxDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const
{
    QStyleOptionButton box;
    return QApplication::style()->sizeFromContents(QStyle::CT_CheckBox, &box, QSize());
}

QWidget* KyXCPCheckBoxDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                             const QModelIndex& index) const
{
    KyXCPA2lTreeModel* model = KyXCPA2lTreeModel::modelOf(index);
    if (!model || !hasCheckBox(index))
        return nullptr;
    auto* editor = new QCheckBox(parent);
    const QPersistentModelIndex persistent(index);
    connect(editor, &QCheckBox::toggled, this,
            [this, model, persistent](bool checked) { onToggled(model, persistent, checked); });
    m_editor = editor;
    return editor;
}

void KyXCPCheckBoxDelegate::destroyEditor(QWidget* editor, const QModelIndex& index) const
{
    m_editor.clear();
    QAbstractItemDelegate::destroyEditor(editor, index);
}

void KyXCPCheckBoxDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = qobject_cast<QCheckBox*>(editor);
    KyXCPA2lTreeModel* model = KyXCPA2lTreeModel::modelOf(index);
    if (!box || !model)
        return;
    bool checked = true;
    if (KyXCPA2lTreeModel::hasElementRows(index)) {
        const QModelIndex measurement = index.siblingAtColumn(0);
        for (int row = 0; row < model->rowCount(measurement) && checked; ++row)
            checked = model->daqItemFor(model->index(row, 0, measurement)) != nullptr;
    } else {
        checked = index.data().toBool();
    }
    m_updating = true;
    box->setChecked(checked);
    m_updating = false;
}

void KyXCPCheckBoxDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                 const QModelIndex&) const
{
    editor->setGeometry(option.rect);
}

bool KyXCPCheckBoxDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                        const QModelIndex& index)
{
    const bool press = event->type() == QEvent::MouseButtonPress;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if (!press && !release) {
        m_pressed = false;
        return false;
    }
    QStyleOptionButton box;
    box.rect = option.rect;
    const QRect clickArea = QApplication::style()->subElementRect(QStyle::SE_CheckBoxClickRect, &box);
    if (!clickArea.contains(static_cast<QMouseEvent*>(event)->pos())) {
        m_pressed = false;
        return false;
    }
    if (press) {
        m_pressed = true;
    } else if (m_pressed) {
        m_pressed = false;
        if (m_editor)
            m_editor->setChecked(!index.data().toBool());
    }
    return false;
}

void KyXCPCheckBoxDelegate::onToggled(KyXCPA2lTreeModel* model, const QPersistentModelIndex& persistent,
                                      bool checked) const
{
    if (m_updating || !persistent.isValid())
        return;
    const QModelIndex index(persistent);
    switch (KyXCPA2lTreeModel::kindOf(index)) {
    case KyXCPA2lTreeModel::KindCharacteristic:
        if (checked)
            model->selectCharacteristic(index);
        else
            model->deselectCharacteristic(index);
        break;
    case KyXCPA2lTreeModel::KindMeasurement:
        if (KyXCPA2lTreeModel::hasElementRows(index)) {
            // Elements already selected keep their event.
            const QModelIndex measurement = index.siblingAtColumn(0);
            for (int row = 0; row < model->rowCount(measurement); ++row) {
                const QModelIndex element = model->index(row, KyXCPA2lTreeModel::ColumnSelected, measurement);
                if (!checked)
                    model->deselectMeasurement(element);
                else if (!model->daqItemFor(element))
                    model->selectMeasurement(element);
            }
            break;
        }
        Q_FALLTHROUGH();
    case KyXCPA2lTreeModel::KindElement:
        if (checked)
            model->selectMeasurement(index);
        else
            model->deselectMeasurement(index);
        break;
    default:
        break;
    }
}
