// KyXCPEventChannelDelegate: event names, painting and the event combo box.
// GUI thread.
#include "kyxcpeventchanneldelegate.h"

#include "kyreference.h"
#include "kyxcpa2ltreemodel.h"
#include "kyxcpdaqitem.h"

#include <QtGui/QPainter>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QStyle>

namespace {

bool isMeasurementOrElement(const QModelIndex& index)
{
    const KyXCPA2lTreeModel::NodeKind kind = KyXCPA2lTreeModel::kindOf(index);
    return kind == KyXCPA2lTreeModel::KindMeasurement || kind == KyXCPA2lTreeModel::KindElement;
}

// The element rows of a measurement, in the delegate's column.
QList<QModelIndex> elementsOf(const QModelIndex& index)
{
    QList<QModelIndex> elements;
    const QModelIndex measurement = index.siblingAtColumn(0);
    for (int row = 0; row < index.model()->rowCount(measurement); ++row)
        elements << index.model()->index(row, KyXCPA2lTreeModel::ColumnChannel, measurement);
    return elements;
}

} // namespace

KyXCPEventChannelDelegate::KyXCPEventChannelDelegate(QObject* parent) : QAbstractItemDelegate(parent)
{
}

KyXCPEventChannelDelegate::~KyXCPEventChannelDelegate() = default;

QString KyXCPEventChannelDelegate::eventNameFor(const QModelIndex& index) const
{
    if (m_events.isEmpty())
        return QString();
    const KyXCPA2lTreeModel* model = KyXCPA2lTreeModel::modelOf(index);
    if (const KyXCPDaqItem* item = model ? model->daqItemFor(index) : nullptr) {
        for (const A2lXCP::DaqEvent& event : m_events) {
            if (event.channelNumber == item->getEventChannel())
                return event.shortName;
        }
    }
    return m_events.first().shortName;
}

void KyXCPEventChannelDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const
{
    const KyXCPA2lTreeModel* model = KyXCPA2lTreeModel::modelOf(index);
    bool combo = false;
    QString name;
    if (model && isMeasurementOrElement(index)) {
        name = eventNameFor(index);
        if (KyXCPA2lTreeModel::hasElementRows(index)) {
            // A combo box only when every element shows the same event.
            combo = !name.isEmpty();
            for (const QModelIndex& element : elementsOf(index))
                combo = combo && eventNameFor(element) == name;
        } else {
            combo = model->daqItemFor(index) != nullptr;
        }
    }
    if (!combo) {
        if (option.state & QStyle::State_Selected)
            painter->fillRect(option.rect, option.palette.brush(QPalette::Active, QPalette::Highlight));
        return;
    }
    QStyleOptionComboBox box;
    box.rect = option.rect;
    box.state = QStyle::State_Enabled;
    box.palette = option.palette;
    box.currentText = name;
    QStyle* style = QApplication::style();
    style->drawComplexControl(QStyle::CC_ComboBox, &box, painter);
    style->drawControl(QStyle::CE_ComboBoxLabel, &box, painter);
}

QSize KyXCPEventChannelDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const KyXCPA2lTreeModel* model = KyXCPA2lTreeModel::modelOf(index);
    if (!model || !isMeasurementOrElement(index) || !model->daqItemFor(index))
        return QSize();
    QStyleOptionComboBox box;
    const QSize text = option.fontMetrics.size(Qt::TextSingleLine, eventNameFor(index));
    return QApplication::style()->sizeFromContents(QStyle::CT_ComboBox, &box, text);
}

QWidget* KyXCPEventChannelDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                 const QModelIndex& index) const
{
    KyXCPA2lTreeModel* model = KyXCPA2lTreeModel::modelOf(index);
    if (!model || !isMeasurementOrElement(index))
        return nullptr;
    // Counted, so an item deselected while the editor is open stays valid.
    QList<KyReference<KyXCPDaqItem>> items;
    if (KyXCPA2lTreeModel::hasElementRows(index)) {
        for (const QModelIndex& element : elementsOf(index)) {
            if (KyXCPDaqItem* item = model->daqItemFor(element))
                items << KyReference<KyXCPDaqItem>(item);
        }
    } else if (KyXCPDaqItem* item = model->daqItemFor(index)) {
        items << KyReference<KyXCPDaqItem>(item);
    }
    if (items.isEmpty())
        return nullptr;

    auto* editor = new QComboBox(parent);
    for (const A2lXCP::DaqEvent& event : m_events)
        editor->addItem(event.shortName);
    const QList<A2lXCP::DaqEvent> events = m_events;
    const QPersistentModelIndex persistent(index);
    connect(editor, QOverload<int>::of(&QComboBox::currentIndexChanged), model,
            [items, events, model, persistent](int i) {
                if (i < 0 || i >= events.size())
                    return;
                for (const KyReference<KyXCPDaqItem>& item : items)
                    item->setEvent(events.at(i).channelNumber, events.at(i).shortName);
                model->notifyRowChanged(persistent);
            });
    return editor;
}

void KyXCPEventChannelDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = qobject_cast<QComboBox*>(editor);
    if (!box)
        return;
    const QString name = eventNameFor(index);
    if (KyXCPA2lTreeModel::hasElementRows(index)) {
        for (const QModelIndex& element : elementsOf(index)) {
            if (eventNameFor(element) != name)
                return;
        }
    }
    box->setCurrentText(name);
}

void KyXCPEventChannelDelegate::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    auto* box = qobject_cast<QComboBox*>(editor);
    const KyXCPA2lTreeModel* model = KyXCPA2lTreeModel::modelOf(index);
    // A measurement's elements were changed by the combo box's handler.
    if (!box || !model || m_events.isEmpty() || KyXCPA2lTreeModel::hasElementRows(index))
        return;
    const int i = box->currentIndex();
    KyXCPDaqItem* item = model->daqItemFor(index);
    if (item && i >= 0 && i < m_events.size())
        item->setEvent(m_events.at(i).channelNumber, m_events.at(i).shortName);
}

void KyXCPEventChannelDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                     const QModelIndex&) const
{
    editor->setGeometry(option.rect);
    if (m_popup) {
        m_popup = false;
        if (auto* box = qobject_cast<QComboBox*>(editor))
            box->showPopup();
    }
}

bool KyXCPEventChannelDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                            const QModelIndex&)
{
    if (event->type() == QEvent::MouseButtonPress)
        m_popup = true;
    return false;
}
