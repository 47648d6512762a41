#ifndef KYANDROIDSENSORQDATA_H
#define KYANDROIDSENSORQDATA_H

// Read-only QML and script view of one phone sensor reading. Any thread may
// make it; it holds a counted reference to the reading for as long as it
// lives, and whoever asked for it owns and deletes it.

#include "kyandroidsensordata.h"
#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QVariantList>

class KyAndroidSensorQData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
public:
    explicit KyAndroidSensorQData(KyAndroidSensorData* datum);
    ~KyAndroidSensorQData() override;

    // The reading's time stamp in us.
    qlonglong getTime() const { return m_datum->getTimeStampInUs(); }
    // The reading's byte form: always empty.
    QVariantList getData() const { return m_datum->getVariantData(); }

private:
    KyReference<KyAndroidSensorData> m_datum;
};

#endif // KYANDROIDSENSORQDATA_H
