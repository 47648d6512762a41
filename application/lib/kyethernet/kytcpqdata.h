#ifndef KYTCPQDATA_H
#define KYTCPQDATA_H

// Read-only QML view of one TCP stream piece or connection event. Any thread
// may make it; it holds a counted reference to the record for as long as it
// lives, and whoever asked for it owns and deletes it.

#include "kyethernet_global.h"
#include "kyreference.h"
#include "kytcpdata.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

class KYETHERNET_EXPORT KyTCPQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
    Q_PROPERTY(ulong id READ getId CONSTANT)
    Q_PROPERTY(uint flags READ getFlags CONSTANT)
public:
    explicit KyTCPQData(KyTCPData* record);
    ~KyTCPQData() override;

    // The record's time in us.
    qlonglong getTime() const { return m_record->getTimeStampInUs(); }
    // One int 0..255 per payload byte.
    QVariantList getData() const { return m_record->getVariantData(); }
    ulong getId() const { return ulong(m_record->getId()); }
    uint getFlags() const { return m_record->getFlags(); }

private:
    KyReference<KyTCPData> m_record;
};

#endif // KYTCPQDATA_H
