#ifndef KYGPSGDATA_H
#define KYGPSGDATA_H

// Read-only QML view of one GPS fix. Any thread may make it; it holds a
// counted reference to the fix for as long as it lives, and whoever asked
// for it owns and deletes it.

#include "kygps_global.h"
#include "kygpsdata.h"
#include "kyreference.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QVariantList>

class KYGPS_EXPORT KyGPSGData : public QObject
{
    Q_OBJECT
    Q_PROPERTY(qlonglong time READ getTime CONSTANT)
    Q_PROPERTY(QVariantList data READ getData CONSTANT)
    Q_PROPERTY(double latitude READ getLatitude CONSTANT)
    Q_PROPERTY(double longitude READ getLongitude CONSTANT)
    Q_PROPERTY(double altitude READ getSeaLevelAltitude CONSTANT)
    Q_PROPERTY(double seaLevelAltitude READ getSeaLevelAltitude CONSTANT)
    Q_PROPERTY(double geoidLevelAltitude READ getGeoidLevelAltitude CONSTANT)
    Q_PROPERTY(double bearing READ getBearing CONSTANT)
    Q_PROPERTY(double speed READ getSpeed CONSTANT)
    Q_PROPERTY(QDateTime dateTime READ getDateTime CONSTANT)
    Q_PROPERTY(double magneticVariation READ getMagneticVariation CONSTANT)
public:
    explicit KyGPSGData(KyGPSData* fix);
    ~KyGPSGData() override;

    // The fix's time in us.
    qlonglong getTime() const { return m_fix->getTimeStampInUs(); }
    // A fix has no payload bytes: always empty.
    QVariantList getData() const { return m_fix->getVariantData(); }
    double getLatitude() const { return m_fix->getLatitude(); }
    double getLongitude() const { return m_fix->getLongitude(); }
    double getSeaLevelAltitude() const { return m_fix->getSeaLevelAltitude(); }
    double getGeoidLevelAltitude() const { return m_fix->getGeoidLevelAltitude(); }
    double getBearing() const { return m_fix->getBearing(); }
    double getSpeed() const { return m_fix->getSpeed(); }
    QDateTime getDateTime() const { return m_fix->getDateTime(); }
    double getMagneticVariation() const { return m_fix->getMagneticVariation(); }

private:
    KyReference<KyGPSData> m_fix;
};

#endif // KYGPSGDATA_H
