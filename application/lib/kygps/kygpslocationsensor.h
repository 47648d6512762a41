// KyGPSLocationSensor: GPS fixes from the system's location service (Qt
// Positioning), queued for the GPS source's capture thread.
#ifndef KYGPSLOCATIONSENSOR_H
#define KYGPSLOCATIONSENSOR_H

#include "kygps_global.h"
#include "kygpsdata.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kyrefcountingobjbase.h"
#include "kytimerbase.h"

#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

class KyGPSPositioningThread;
class QGeoPositionInfo;

// The location sensors are the position sources Qt Positioning offers
// (QGeoPositionInfoSource::availableSources(), in that order). The active
// one runs on a positioning thread of its own with an event loop; each
// position it reports becomes a KyGPSData stamped with the capture clock and
// goes into a queue of QueueCapacity fixes, which the capture thread reads
// with getNextData().
//
// The positioning thread never waits for room: a fix that finds the queue
// full is dropped and counted (getDroppedCount()), so a capture that stops
// reading can always end the thread.
//
// activate, setReportInterval, getNextData and the destructor run on the
// capture thread; getSensorList on the GUI thread. Counted object: whoever
// releases the last reference ends the positioning thread (and waits for it).
class KYGPS_EXPORT KyGPSLocationSensor : public KyRefCountingObjBase
{
public:
    static constexpr unsigned int QueueCapacity = 1023;

    // Keeps a reference to captureTimer and creates the fix queue.
    // sourceParameters go to the position source's plug-in, for example
    // "serialnmea.serial_port" (empty: the plug-in's defaults).
    explicit KyGPSLocationSensor(KyTimerBase* captureTimer, const QVariantMap& sourceParameters = QVariantMap());

    // Creates the position source at index of getSensorList() on the
    // positioning thread and starts its updates; true when the plug-in gave
    // a source. A second call replaces the running source.
    bool activate(int index);

    // Asks the active source for one update per intervalInMs (0: as they
    // come); true when the source took exactly that interval (Qt raises an
    // interval below the source's minimum to the minimum). Only after a
    // successful activate().
    bool setReportInterval(unsigned int intervalInMs);

    // The oldest queued fix; null when none arrives within timeoutInMs
    // (-1 waits without limit, 0 does not wait).
    KyReference<KyGPSData> getNextData(int timeoutInMs);

    // Fixes dropped because the queue was full, since construction.
    quint64 getDroppedCount() const;

    // Names of the location sensors; empty when there are none.
    static QStringList getSensorList();

    // The fix for one position report, with time stamp timeInUs (floating;
    // the caller adopts it). Values Qt does not report are 0: the ellipsoid
    // altitude, the satellite table and satellite counts. The version-3
    // block holds errorRadius (horizontal accuracy) and altitudeSeaLevelError
    // (vertical accuracy), both in metres; its other values are 0.
    static KyGPSData* createFix(const QGeoPositionInfo& info, qint64 timeInUs);

protected:
    ~KyGPSLocationSensor() override;

private:
    void stopThread();

    const KyReference<KyTimerBase> m_captureTimer;
    const KyReference<KyQueue> m_queue;
    const QVariantMap m_sourceParameters;
    KyGPSPositioningThread* m_thread = nullptr; // owned; null until activate()
    quint64 m_droppedBefore = 0; // drops of threads replaced by a later activate()
};

#endif // KYGPSLOCATIONSENSOR_H
