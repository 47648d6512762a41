#ifndef KYDBCSIGNALLISTITEM_H
#define KYDBCSIGNALLISTITEM_H

#include "kydbc_global.h"
#include "kydbcsignal.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtWidgets/QTreeWidgetItem>

// One row of the signal list dialog: a signal with every message identifier
// it was found under (the statistics signals sit under six) and its blocked
// flag as last known. GUI thread.
class KYDBC_EXPORT KyDBCSignalListItem : public QTreeWidgetItem
{
public:
    enum Column { FrameColumn, SignalColumn, SenderColumn, PeriodColumn, UnitColumn, BlockedColumn, ColumnCount };

    KyDBCSignalListItem(KyDBCSignal* signal, bool blocked, quint32 messageId);
    ~KyDBCSignalListItem() override;

    const QList<quint32>& getMessageIds() const { return m_messageIds; }
    // Adds the identifier unless the row has it already.
    void addMessageId(quint32 messageId);
    KyDBCSignal* getSignal() const { return m_signal.data(); }
    bool isBlocked() const { return m_blocked; }
    void setBlocked(bool blocked) { m_blocked = blocked; }
    // Frame name, a dot and the signal's name.
    QString getCombinedName() const;

    // The sort column first, then the others in column order: "Period(ms)"
    // as decimal numbers, "Blocked" blocked first, texts case-insensitively
    // and, when they differ only in case, case-sensitively.
    bool operator<(const QTreeWidgetItem& other) const override;

private:
    QList<quint32> m_messageIds;
    KyReference<KyDBCSignal> m_signal;
    bool m_blocked;
};

#endif // KYDBCSIGNALLISTITEM_H
