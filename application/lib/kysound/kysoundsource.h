// KySoundSource: a sound card as a project source ("sound-device"). While
// the project is armed or recording it captures one input device through Qt
// Multimedia, hands the sound to its listeners as KySoundData blocks of a
// little over 100 ms, keeps the pre-trigger window of raw sound in memory
// and, while recording, writes the raw samples into one WAV log per
// session. While the project plays a session it plays the WAV log back
// through one output device, resampled to follow the playback clock.
//
// Capture, settings, load and save: kysoundsource.cpp. Playback, block
// reads, log end check and cloning: kysoundsource_playback.cpp.
#ifndef KYSOUNDSOURCE_H
#define KYSOUNDSOURCE_H

#include "kydatasource.h"
#include "kysound_global.h"

#include <QtCore/QStringList>
#include <QtCore/QVector>
#include <QtMultimedia/QAudio>

class KyLogDataFile;
class KyProject;
class KySoundFileInput;
class KySoundSourcePrivate;
class KyTimerBase;

class KYSOUND_EXPORT KySoundSource : public KyDataSource
{
    Q_OBJECT
    Q_PROPERTY(int inputDevice READ getInputDevice WRITE setInputDevice)
    Q_PROPERTY(QStringList inputDeviceList READ getInputDeviceList)
    Q_PROPERTY(double captureLevel READ getCaptureLevel WRITE setCaptureLevel)
    Q_PROPERTY(int outputDevice READ getOutputDevice WRITE setOutputDevice)
    Q_PROPERTY(QStringList outputDeviceList READ getOutputDeviceList)
    Q_PROPERTY(double playbackLevel READ getPlaybackLevel WRITE setPlaybackLevel)
    Q_PROPERTY(int sampleRate READ getSampleRateIndex WRITE setSampleRateIndex)
    Q_PROPERTY(QStringList sampleRateList READ getSampleRateList)
    Q_PROPERTY(bool unbufferedPlayback READ getUnbufferedPlayback WRITE setUnbufferedPlayback)
    Q_PROPERTY(QString commentText READ getCommentText WRITE setCommentText NOTIFY commentTextChanged)
public:
    // Frames per block of getData.
    static constexpr int BlockFrames = 8192;
    // A block is dispatched with the first chunk that comes more than this
    // after the previous dispatch.
    static constexpr qint64 DispatchIntervalInUs = 100000;
    // Largest pre-trigger ring, bytes.
    static constexpr qint64 MaxPreTriggerBufferSize = 0x20000000;
    // A running capture whose input delivers nothing for this long (or for
    // eight of its buffer periods, when longer) has lost its device or
    // server: the source logs it and aborts. Before the first sound the
    // input is given longer to start.
    static constexpr int CaptureSilenceLimitMs = 2000;
    static constexpr int CaptureStartLimitMs = 8000;
    // A playback's output that has filled its buffer and takes no more for
    // this long has not started (its server waits its sink's latency, up to
    // 2 s with PulseAudio, before it plays a new stream); before its first
    // sound and once it plays, the capture's silence limit holds.
    static constexpr int PlaybackStartLimitMs = 4000;
    // How often a running capture or playback is checked for silence.
    static constexpr int CaptureCheckIntervalMs = 250;

    // project is not owned and outlives the source.
    explicit KySoundSource(KyProject* project);

    // KyComponent
    // The input device's name (or "Unknown Sound device") and " (Index n)".
    const QString getObjectText() override;
    QIcon getIcon() override;
    // KySource
    // "SND <input device index>".
    QString getDisplayText() const override;
    // One block of BlockFrames frames around the playback file's seek
    // position (1: the block starting there); null when none.
    KyReference<KyData> getData(int index) override;
    QString getScriptParameters() override;
    qint64 getPresentationTimeOffsetInUs() const override;
    void playbackSpeedFactorChanged(float factor) override;
    // KyDataSource
    void setPreTriggerTimeInUs(qint64 timeInUs) override;
    bool prepare(KyTimerBase* clock) override;
    bool record(KyLogDataFile* file, qint64 startTime) override;
    bool breakRecord(KyLogDataFile* file, qint64 time) override;
    void recordMarker(KyMarkerDescriptor* marker) override;
    bool play(PlaybackMode mode, KyTimerBase* clock, KyLogDataFile* file) override;
    void stop() override;
    void waitForIdle() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    // True while the source holds no clock (neither capturing nor playing).
    bool isIdle() const override;
    bool seekToPosition(KyLogDataFile* file, qint64 position) override;
    // Sound logs are not searchable: searchStarted and at once endSearch.
    bool startSearch(KySourceSearchFilter::SearchType type, bool triggerOnConditionStateChange,
                     KyLogDataFile* file, const QString& text) override;
    void closeLogFile() override;
    bool checkAndRecoverLogFile(KyLogDataFile* file, qint64& endTime) override;
    bool cloneLogData(KyLogDataFile* from, KyLogDataFile* to, qint64 startTime, qint64 endTime) override;
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;

    // --- Settings (GUI thread) ---
    int getInputDevice() const;
    // An index within the current input devices selects that device; any
    // other clears the device and keeps the index. Either way the
    // sample-rate choices are announced as changed.
    void setInputDevice(int index);
    QStringList getInputDeviceList() const;
    int getOutputDevice() const;
    void setOutputDevice(int index);
    QStringList getOutputDeviceList() const;
    // Percent; applied at once to a running audio input / output.
    double getCaptureLevel() const;
    void setCaptureLevel(double level);
    double getPlaybackLevel() const;
    void setPlaybackLevel(double level);
    // The input device's supported rates as "%2.1f khz".
    QStringList getSampleRateList() const;
    // Position of the configured rate among the device's rates (0 when not
    // among them); an index outside them changes nothing.
    int getSampleRateIndex() const;
    void setSampleRateIndex(int index);
    // The running capture's or open playback file's rate, else the
    // configured rate (0 until set or loaded). Any thread.
    int getCurrentSampleRate() const;
    // Takes effect at the next opening of a playback file.
    bool getUnbufferedPlayback() const;
    void setUnbufferedPlayback(bool on);
    QString getCommentText() const;
    void setCommentText(const QString& text);

    // --- Block dispatch (capture or playback thread) ---
    // Appends samples to the pending block, stamped with the clock time of
    // its first chunk; the block goes to the listeners with the first chunk
    // that comes more than 100 ms after the previous dispatch. Nothing
    // without a clock.
    void dispatchSoundData(const QVector<float>& samples);
    // Decodes raw bytes in the current format and passes them on.
    void dispatchSoundData(const char* data, qint64 length);

    // Opens a new WAV recording file for file and hands it to the capture
    // device; the previous one is completed and closed.
    bool createLogFile(KyLogDataFile* file, qint64 recordStartTimeInUs);

    KySoundSourcePrivate* getPrivate() const { return d; }

signals:
    void sampleRateChanged(int sample_rate_hertz);
    void commentTextChanged();

protected:
    ~KySoundSource() override;

private slots:
    void onCaptureAudioStateChanged(QAudio::State state);
    void onPlaybackAudioStateChanged(QAudio::State state);
    // Silence check of a running capture, on its timer.
    void onCaptureCheck();
    // The audio output of a playback stopped without being told to: its
    // error says why. Logged, and this source's playback is over.
    void onPlaybackStopped();
    // Stall check of a running playback, on its timer: an output that takes
    // no sound for a while (its device or server gone, with no report of
    // Qt's) ends the playback the same way.
    void onPlaybackCheck();

private:
    friend class KySoundSourcePrivate;
    friend class KySoundFileInput;

    // Playback half (kysoundsource_playback.cpp); the caller holds the mutex.
    bool openPlayback(KyLogDataFile* file);
    // Hands the pending block to the listeners when it is due at now.
    void dispatchPendingBlock(qint64 now);
    // A running capture failed: "ERROR: sound input <name> stopped:
    // <reason>", everything closed (what was recorded stays intact), abort.
    void failCapture(const QString& reason);
    // The capture's devices stopped and let go (the log completed).
    void releaseCapture();
    // "ERROR: sound input <name> stopped: <reason>" and abort.
    void reportCaptureLost(const QString& reason);
    // A running playback failed: "ERROR: sound output <name> stopped:
    // <reason>", the devices closed, and finish.
    void failPlayback(const QString& reason);
    bool seekToPositionInUs(qint64 positionInUs);
    void updatePlaybackRatio(qint64 clockTimeInUs);

    KySoundSourcePrivate* const d; // owned
};

#endif // KYSOUNDSOURCE_H
