#ifndef KYUDPQDATA_H
#define KYUDPQDATA_H

// Read-only QML view of one UDP datagram. Any thread may make it; it holds a
// counted reference to the record for as long as it lives, and whoever asked
// for it owns and deletes it.

#include "kyethernet_global.h"
#include "kyreference.h"
#include "kyudpdata.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

class KYETHERNET_EXPORT KyUDPQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
    Q_PROPERTY(long id READ getId CONSTANT)
    Q_PROPERTY(int flags READ getFlags CONSTANT)
    Q_PROPERTY(int sport READ getSourcePort CONSTANT)
    Q_PROPERTY(int dport READ getDestinationPort CONSTANT)
    Q_PROPERTY(QString saddress READ getSourceAddress CONSTANT)
    Q_PROPERTY(QString daddress READ getDestinationAddress CONSTANT)
public:
    explicit KyUDPQData(KyUDPData* record);
    ~KyUDPQData() override;

    // The record's time in us.
    qlonglong getTime() const { return m_record->getTimeStampInUs(); }
    // One int 0..255 per payload byte.
    QVariantList getData() const { return m_record->getVariantData(); }
    long getId() const { return long(m_record->getId()); }
    int getFlags() const { return int(m_record->getFlags()); }
    // The datagram's source and destination: the first end is the source of
    // a received datagram, the second end of any other.
    int getSourcePort() const;
    int getDestinationPort() const;
    QString getSourceAddress() const;
    QString getDestinationAddress() const;

private:
    bool received() const { return m_record->getFlags() & KyUDPData::Received; }

    KyReference<KyUDPData> m_record;
};

#endif // KYUDPQDATA_H
