#ifndef KYSOUNDSOURCEPRIVATE_H
#define KYSOUNDSOURCEPRIVATE_H

// KySoundSourcePrivate: the whole state of a KySoundSource, capture and
// playback. Settings and the opening and closing of the devices belong to
// the GUI thread (under mutex); the captured-bytes path (capture device,
// block dispatch) and the playback device's read run wherever Qt Multimedia
// delivers, the thread that created the audio objects, and take no lock.

#include "kyreference.h"
#include "kysound_global.h"
#include "kysounddata.h"

#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtMultimedia/QAudio>
#include <QtMultimedia/QAudioDeviceInfo>
#include <QtMultimedia/QAudioFormat>

#include <atomic>

class KyLogDataFile;
class KyProject;
class KySoundFileInput;
class KySoundIODevice;
class KySoundSource;
class KyTimerBase;
class QAudioInput;
class QAudioOutput;
class QTimer;

class KYSOUND_EXPORT KySoundSourcePrivate : public QObject
{
    Q_OBJECT
public:
    KySoundSourcePrivate(KySoundSource* owner, KyProject* project);
    ~KySoundSourcePrivate() override;

    // Stops and drops every device, capture and playback, in this order:
    // audio input (deleteLater), capture device (its log file completed and
    // closed at once, the device closed and deleted later), audio output
    // (deleteLater), playback device; then the playback file, seek
    // position, duration, clock, pending block (not dispatched), last
    // dispatch time and current format. Safe from within a report of the
    // audio input or output itself: what they may still touch on their way
    // back goes later. The caller holds mutex.
    void closeAll();
    // Closes and deletes the playback device, if any (playback half).
    void closePlaybackDevice();
    // Why an audio input or output stopped, for the log.
    static QString audioErrorText(QAudio::Error error);

    // --- Capture ---
    int inputDeviceIndex = 0;
    double captureLevel = 50.0;       // percent
    QAudioDeviceInfo inputDevice;     // null: none selected
    QAudioInput* audioInput = nullptr; // owned; exists while capturing
    int captureState = QAudio::IdleState;
    KySoundIODevice* captureDevice = nullptr; // owned; exists while capturing
    // Silence check of a running capture (lives in the audio input's
    // thread, deleted later like it). Times in ms of the host's monotonic
    // clock: the capture's start and its last chunk (0: none yet).
    QTimer* captureCheck = nullptr;
    qint64 captureStartMs = 0;
    std::atomic<qint64> lastCaptureDataMs{0};
    bool captureSilenceSeen = false; // the previous check found it silent too
    // prepare is starting the input: a stop the input reports meanwhile
    // (its device cannot be opened) is prepare's to handle.
    bool captureStarting = false;

    // --- Playback ---
    KyReference<KyLogDataFile> playbackFile;
    int outputDeviceIndex = 0;
    double playbackLevel = 50.0;      // percent
    QAudioDeviceInfo outputDevice;    // null: none selected
    QAudioOutput* audioOutput = nullptr;       // owned; exists while playing
    KySoundFileInput* playbackDevice = nullptr; // owned; the open WAV file
    qint64 playbackDurationInUs = 0;
    qint64 seekPositionInUs = 0;
    // Stall check of a running playback (deleted later like the output):
    // the bytes the output had taken at the last check and when it last
    // took any, ms of the host's monotonic clock.
    QTimer* playbackCheck = nullptr;
    qint64 playbackTaken = -1;
    qint64 playbackProgressMs = 0;
    bool playbackStallSeen = false;

    // --- Both ---
    int sampleRate = 0;               // configured capture rate, Hz
    qint64 preTriggerTimeInUs = 0;
    KyReference<KyTimerBase> clock;   // held while capturing or playing
    QAudioFormat currentFormat;       // of the capture or the open playback file
    KyReference<KySoundData> pendingBlock;
    qint64 lastDispatchTimeInUs = 0;
    bool unbufferedPlayback = false;
    QMutex mutex;                     // guards opening and closing of the devices
    QString commentText;

    KySoundSource* const owner;
    KyProject* const project;
};

#endif // KYSOUNDSOURCEPRIVATE_H
