// KyXCPEventChannelDelegate: the "Channel" column of the A2L explorer's tree;
// its combo box gives selected measurement elements a DAQ event of the A2L
// description (KyXCPDaqItem::setEvent). GUI thread.
#ifndef KYXCPEVENTCHANNELDELEGATE_H
#define KYXCPEVENTCHANNELDELEGATE_H

#include "kyxcp_global.h"

#include "a2lxcp.h"

#include <QtCore/QList>
#include <QtWidgets/QAbstractItemDelegate>

class KYXCP_EXPORT KyXCPEventChannelDelegate : public QAbstractItemDelegate
{
    Q_OBJECT
public:
    explicit KyXCPEventChannelDelegate(QObject* parent = nullptr);
    ~KyXCPEventChannelDelegate() override;

    // The events offered, in description order; the tree fills it with the
    // description's DAQ events whose long name is not empty.
    const QList<A2lXCP::DaqEvent>& eventList() const { return m_events; }
    void setEventList(const QList<A2lXCP::DaqEvent>& events) { m_events = events; }

    // The short name of the first event on the DAQ item's channel; of the
    // first event when there is no item or no event matches; empty without
    // events.
    QString eventNameFor(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // A combo box of the events' short names for a measurement or element
    // with selected elements; choosing an entry sets their event at once.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    // Opens the drop-down list when the editor was placed after a mouse press.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

private:
    QList<A2lXCP::DaqEvent> m_events;
    // The next placement of an editor opens its drop-down list.
    mutable bool m_popup = false;
};

#endif // KYXCPEVENTCHANNELDELEGATE_H
