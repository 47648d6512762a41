#ifndef KYHRMQDATA_H
#define KYHRMQDATA_H

// Read-only QML and script view of one heart-rate sample. Any thread may
// make it; it holds a counted reference to the sample for as long as it
// lives, and whoever asked for it owns and deletes it.

#include "kyhrm_global.h"
#include "kyhrmdata.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

class KYHRM_EXPORT KyHRMQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
    Q_PROPERTY(double bpm READ getBPM CONSTANT)
public:
    explicit KyHRMQData(KyHRMData* datum);
    ~KyHRMQData() override;

    // The sample's time stamp in us.
    qlonglong getTime() const { return m_datum->getTimeStampInUs(); }
    // The sample's payload bytes: always empty.
    QVariantList getData() const { return m_datum->getVariantData(); }
    // The heart rate, BPM.
    double getBPM() const { return m_datum->getBPM(); }

private:
    KyReference<KyHRMData> m_datum;
};

#endif // KYHRMQDATA_H
