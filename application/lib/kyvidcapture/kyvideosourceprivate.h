#ifndef KYVIDEOSOURCEPRIVATE_H
#define KYVIDEOSOURCEPRIVATE_H

// The state of one KyVideoSource, owned by it. GUI thread; the capture
// threads read the settings without a lock when a capture or record starts.

#include "kyreference.h"
#include "kysolectrixsettings.h"
#include "kyvideocache.h"
#include "kyvideoencoderoptions.h"
#include "kyvideoycapturelog.h"

#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QPair>
#include <QtCore/QSet>
#include <QtCore/QString>
#include <QtCore/QStringList>

class KyImagePreProcessorDescriptor;
class KyImageProcessingThread;
class KyVideoCaptureThread;
class KyVideoPlaybackThread;
class KyVideoSeekThread;
class KyVideoSearchThread;
class KyLogDataFile;
class QAction;

class KyVideoSourcePrivate
{
public:
    int device = -1;
    int configuredDeviceNumber = -1;
    QString deviceID;
    QString configuredDeviceName;
    int networkEntryIndex = 0;
    QString networkHost;
    bool forceTCP = false;
    QStringList deviceList;
    QList<QPair<int, int>> resolutionList;
    int resolutionWidth = 0;
    int resolutionHeight = 0;
    int rotation = 0;
    int flip = 0;
    // The raw entry, the network URL without password, or the playback text.
    QString deviceName;
    // The network URL's password while the object id is unset; the store
    // holds it once the source has an id.
    QString networkPassword;
    QString userDisplayText;
    QString userShortDisplayText;
    QString comment;
    int frameRate = 25;
    int syncDelay = 30;
    bool syncPending = false;
    int recordStartPhase = 0;
    int seekFrameRate = 0;
    qint64 preTriggerTimeInUs = 0;
    int currentFrameWidth = 0;
    int currentFrameHeight = 0;
    KyLogDataFile* currentLogDataFile = nullptr; // not owned
    QList<KyImagePreProcessorDescriptor*> activePreProcessors;
    KyVideoEncoderSettings encoder;
    QAction* solectrixSettingsAction = nullptr;       // Qt child of the source
    QAction* solectrixReplaySettingsAction = nullptr; // Qt child of the source
    QAction* imageProcessorsAction = nullptr;         // owned, with its menu
    bool delayedDeviceChoice = false;
    // Guards the thread pointers. Each pointer owns its started thread.
    QMutex threadMutex;
    KyVideoCaptureThread* captureThread = nullptr;
    KyImageProcessingThread* processingThread = nullptr;
    KyVideoPlaybackThread* playbackThread = nullptr;
    KyVideoSeekThread* seekThread = nullptr;
    KyVideoSearchThread* searchThread = nullptr;
    // The video log open for replay, seek or search (of currentLogDataFile).
    KyReference<KyVideoYCaptureLog> log;
    KyReference<KyVideoCache> cache{new KyVideoCache};
    // Log data files (full paths) whose recovery failed in a way a later
    // try may mend (the remux of the recording did not succeed).
    QSet<QString> retryableRecoveries;
    // stopPostProcessing was asked for while a capture thread ran.
    bool postProcessingStopPending = false;
    // Counted: the frame-grabber settings dialog holds a reference while open.
    KyReference<KySolectrixSettings> solectrixSettings{new KySolectrixSettings};
};

class KyProject;
class KyVideoSource;

// The process-wide claim table of device keys (kyvideosource_devices.cpp).
// Removes every key `source` holds.
void kyVideoReleaseDeviceClaims(KyVideoSource* source);
// Claims `key` for `source`; with a project not bound to the table, the
// table is emptied and bound to it first. False when another source holds
// the key.
bool kyVideoClaimDevice(KyProject* project, const QString& key, KyVideoSource* source);
bool kyVideoIsDeviceClaimed(const QString& key);

#endif // KYVIDEOSOURCEPRIVATE_H
