#ifndef KYVICTRONEDQDATA_H
#define KYVICTRONEDQDATA_H

// Read-only QML and script view of one VE.Direct record. Any thread may make
// it; it holds a counted reference to the record for as long as it lives,
// and whoever asked for it owns and deletes it.

#include "kyreference.h"
#include "kyvictroned_global.h"
#include "kyvictroneddata.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

class KYVICTRONED_EXPORT KyVictronEdQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
public:
    explicit KyVictronEdQData(KyVictronEdData* datum);
    ~KyVictronEdQData() override;

    // The record's time stamp in us.
    qlonglong getTime() const { return m_datum->getTimeStampInUs(); }
    // The record's payload bytes: always empty.
    QVariantList getData() const { return m_datum->getVariantData(); }

private:
    KyReference<KyVictronEdData> m_datum;
};

#endif // KYVICTRONEDQDATA_H
