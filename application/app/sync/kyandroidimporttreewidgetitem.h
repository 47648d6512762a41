#ifndef KYANDROIDIMPORTTREEWIDGETITEM_H
#define KYANDROIDIMPORTTREEWIDGETITEM_H

#include "kyreference.h"
#include "kysyncsessionrecord.h"

#include <QtWidgets/QTreeWidgetItem>

// One session of the sync dialog's list, holding its record. GUI thread only.
class KyAndroidImportTreeWidgetItem : public QTreeWidgetItem
{
public:
    explicit KyAndroidImportTreeWidgetItem(KySyncSessionRecord* session);

    KySyncSessionRecord* session() const { return m_session.data(); }

    // "1.00 Gb", "1024.00 Mb", "1.00 Kb", "1024 bytes": strictly above a
    // unit reads in that unit.
    static QString sizeText(qint64 bytes);

private:
    KyReference<KySyncSessionRecord> m_session;
};

#endif // KYANDROIDIMPORTTREEWIDGETITEM_H
