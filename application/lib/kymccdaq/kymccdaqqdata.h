#ifndef KYMCCDAQQDATA_H
#define KYMCCDAQQDATA_H

// Read-only QML and script view of one DAQ sample. Any thread may make it;
// it holds a counted reference to the sample for as long as it lives, and
// whoever asked for it owns and deletes it.

#include "kymccdaq_global.h"
#include "kymccdaqdata.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

class KYMCCDAQ_EXPORT KyMccdaqQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
public:
    explicit KyMccdaqQData(KyMccdaqData* datum);
    ~KyMccdaqQData() override;

    // The sample's time stamp in us.
    qlonglong getTime() const { return m_datum->getTimeStampInUs(); }
    // The sample's payload bytes: always empty.
    QVariantList getData() const { return m_datum->getVariantData(); }

private:
    KyReference<KyMccdaqData> m_datum;
};

#endif // KYMCCDAQQDATA_H
