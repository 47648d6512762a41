#include "kydbcsignallistitem.h"

#include <QtWidgets/QTreeWidget>

KyDBCSignalListItem::KyDBCSignalListItem(KyDBCSignal* signal, bool blocked, quint32 messageId)
    : QTreeWidgetItem(0), m_messageIds{messageId}, m_signal(signal), m_blocked(blocked)
{
}

KyDBCSignalListItem::~KyDBCSignalListItem() = default;

void KyDBCSignalListItem::addMessageId(quint32 messageId)
{
    if (!m_messageIds.contains(messageId))
        m_messageIds.append(messageId);
}

QString KyDBCSignalListItem::getCombinedName() const
{
    return m_signal ? m_signal->getFrameName() + QLatin1Char('.') + m_signal->getName() : QString();
}

bool KyDBCSignalListItem::operator<(const QTreeWidgetItem& other) const
{
    const auto* row = dynamic_cast<const KyDBCSignalListItem*>(&other);
    const QTreeWidget* tree = treeWidget();
    const int sortColumn = tree ? tree->sortColumn() : FrameColumn;
    if (!row)
        return QTreeWidgetItem::operator<(other);

    QList<int> order{sortColumn >= 0 && sortColumn < ColumnCount ? sortColumn : int(FrameColumn)};
    for (int c = 0; c < ColumnCount; ++c) {
        if (c != order.first())
            order.append(c);
    }
    for (int column : order) {
        if (column == PeriodColumn) {
            // Text that is not a number counts as 0.
            const qlonglong a = text(column).toLongLong();
            const qlonglong b = row->text(column).toLongLong();
            if (a != b)
                return a < b;
        } else if (column == BlockedColumn) {
            if (!m_blocked)
                return false;
            if (!row->m_blocked)
                return true;
        } else {
            const QString a = text(column);
            const QString b = row->text(column);
            if (a == b)
                continue;
            // Texts equal but for case still order, so that the relation
            // stays a strict weak order ("Abc" before "abc").
            const int byLetter = QString::compare(a, b, Qt::CaseInsensitive);
            return byLetter != 0 ? byLetter < 0 : QString::compare(a, b, Qt::CaseSensitive) < 0;
        }
    }
    return false;
}
