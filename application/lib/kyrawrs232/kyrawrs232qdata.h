#ifndef KYRAWRS232QDATA_H
#define KYRAWRS232QDATA_H

// Read-only script and QML view of one raw serial record. Any thread may
// make it; it holds a counted reference to the record for as long as it
// lives, and whoever asked for it owns and deletes it.

#include "kyrawrs232_global.h"
#include "kyrawrs232data.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

class KYRAWRS232_EXPORT KyRawRS232QData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
    Q_PROPERTY(ulong id READ getId CONSTANT)
    Q_PROPERTY(uint flags READ getFlags CONSTANT)
public:
    explicit KyRawRS232QData(KyRawRS232Data* record);
    ~KyRawRS232QData() override;

    // The record's time in us.
    qlonglong getTime() const { return m_record->getTimeStampInUs(); }
    // One unsigned value per data byte.
    QVariantList getData() const { return m_record->getVariantData(); }
    ulong getId() const { return ulong(m_record->getId()); }
    uint getFlags() const { return m_record->getFlags(); }

private:
    KyReference<KyRawRS232Data> m_record;
};

#endif // KYRAWRS232QDATA_H
