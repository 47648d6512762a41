#ifndef KYVIDEOSOURCE_H
#define KYVIDEOSOURCE_H

// The data source of one video stream ("video-stream"): a local camera, a
// GigE Vision camera, a frame-grabber channel, a network camera given by an
// "rtsp://" or "http://" URL, or none (playback only). Its settings, device
// entries, device claims and project-file element. GUI thread, unless a
// method says otherwise.

#include "kydata.h"
#include "kydatasource.h"
#include "kyvidcapture_global.h"
#include "kyvideoencoderoptions.h"
#include "kyvideologhost.h"

#include <QtCore/QList>
#include <QtCore/QPair>
#include <QtCore/QSize>
#include <QtCore/QStringList>

class KyGigaEVisionDiscovery;
class KyImagePostProcessor;
class KyImagePreProcessorDescriptor;
class KyRingBuffer;
class KyVideoCache;
class KyVideoCaptureThread;
class KyVideoFrameData;
class KySolectrixDiscovery;
class KySolectrixSettings;
class KyVideoSourcePrivate;

class KYVIDCAPTURE_EXPORT KyVideoSource : public KyDataSource, public KyVideoLogHost
{
    Q_OBJECT
    Q_PROPERTY(int device READ getDevice WRITE setDevice)
    Q_PROPERTY(QStringList deviceList READ getDeviceList)
    Q_PROPERTY(QString displayText READ getUserDisplayText WRITE setUserDisplayText)
    Q_PROPERTY(QString shortDisplayText READ getUserShortDisplayText WRITE setUserShortDisplayText)
    Q_PROPERTY(QString deviceID READ getDeviceID)
    Q_PROPERTY(QString networkURL READ getCameraNetworkURL WRITE setCameraNetworkURL)
    Q_PROPERTY(bool networkURLVisible READ isCameraNetworkURLVisible)
    Q_PROPERTY(bool forceTCP READ getForceTCPOption WRITE setForceTCPOption)
    Q_PROPERTY(bool forceTCPVisible READ isForceTCPVisible)
    Q_PROPERTY(int videoRotation READ getVideoRotation WRITE setVideoRotation)
    Q_PROPERTY(QStringList videoRotationList READ getVideoRotationList)
    Q_PROPERTY(int videoFlip READ getVideoFlip WRITE setVideoFlip)
    Q_PROPERTY(QStringList videoFlipList READ getVideoFlipList)
    Q_PROPERTY(int videoResolution READ getVideoResolutionIndex WRITE setVideoResolutionIndex)
    Q_PROPERTY(QStringList videoResolutionList READ getVideoResolutionList)
    Q_PROPERTY(bool videoResolutionVisible READ isVideoResolutionAvailable)
    Q_PROPERTY(int frameRate READ getFrameRateIndex WRITE setFrameRateIndex)
    Q_PROPERTY(QStringList frameRateList READ getFrameRateList)
    Q_PROPERTY(int videoEncoder READ getVideoEncoder WRITE setVideoEncoder)
    Q_PROPERTY(QStringList videoEncoderList READ getVideoEncoderList)
    Q_PROPERTY(int syncDelay READ getSyncDelay WRITE setSyncDelay)
    Q_PROPERTY(int encoderBitrate READ getEncoderBitrateIndex WRITE setEncoderBitrateIndex)
    Q_PROPERTY(QStringList encoderBitrateList READ getEncoderBitrateList)
    Q_PROPERTY(bool encoderBitrateVisible READ isEncoderBitrateVisible)
    Q_PROPERTY(int crf READ getCRF WRITE setCRF)
    Q_PROPERTY(bool crfVisible READ isCRFVisible)
    Q_PROPERTY(int h264GOPSize READ getH264GOPSize WRITE setH264GOPSize)
    Q_PROPERTY(bool h264GOPSizeVisible READ isH264GOPSizeVisible)
    Q_PROPERTY(int h264Preset READ getH264PresetIndex WRITE setH264PresetIndex)
    Q_PROPERTY(QStringList h264PresetList READ getH264PresetList)
    Q_PROPERTY(bool h264PresetVisible READ isH264PresetVisible)
    Q_PROPERTY(bool h264UseNVidiaEncoder READ getH264UseNVidiaEncoder WRITE setH264UseNVidiaEncoder)
    Q_PROPERTY(bool h264UseNVidiaEncoderVisible READ isH264UseNVidiaEncoderVisible)
    Q_PROPERTY(int h264Tune READ getH264TuneIndex WRITE setH264TuneIndex)
    Q_PROPERTY(QStringList h264TuneList READ getH264TuneList)
    Q_PROPERTY(bool h264TuneVisible READ isH264TuneVisible)
    Q_PROPERTY(int vp8DeadlineMode READ getVP8DeadlineModeIndex WRITE setVP8DeadlineModeIndex)
    Q_PROPERTY(QStringList vp8DeadlineModeList READ getVP8DeadlineModeList)
    Q_PROPERTY(bool vp8DeadlineModeVisible READ isVP8DeadlineModeVisible)
    Q_PROPERTY(int vp8CPUUsage READ getVP8CPUUsage WRITE setVP8CPUUsage)
    Q_PROPERTY(bool vp8CPUUsageVisible READ isVP8CPUUsageVisible)
    Q_PROPERTY(QString commentText READ getCommentText WRITE setCommentText NOTIFY commentTextChanged)

public:
    // Capacity of each listener queue: a listener that falls behind loses
    // frames instead of delaying the source.
    static constexpr int QueueCapacity = 5;
    // Tells the project that the camera URL of a video source's element may
    // hold a password (a file of an older version): the first save after a
    // project is opened takes every such password out of its backups.
    // Called once by the plug-in's descriptor; main thread.
    static void registerProjectSecrets();

    // device: -1 playback only, -2 network camera (deviceName is the URL),
    // 0 or more a position in the enumerated device list (deviceName is
    // its raw entry).
    KyVideoSource(int device, const QString& deviceName);

    // --- Component and source ---------------------------------------------
    const QString getObjectText() override;
    QIcon getIcon() override;
    QList<QAction*> actions(QWidget* parent) override;
    QString getDisplayText() const override;
    KyReference<KyData> getData(int index) override;
    QString getScriptParameters() override;
    qint64 getPresentationTimeOffsetInUs() const override;
    void setPreTriggerTimeInUs(qint64 timeInUs) override;
    bool prepare(KyTimerBase* clock) override;
    bool record(KyLogDataFile* file, qint64 startTime) override;
    bool breakRecord(KyLogDataFile* file, qint64 time) override;
    bool play(PlaybackMode mode, KyTimerBase* clock, KyLogDataFile* file) override;
    void stop() override;
    void waitForIdle() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(KyProject* project, QDomElement& element) override;
    void delayLoad(KyProject* project, QDomElement& element) override;
    Q_INVOKABLE bool isIdle() const override;
    bool seekToPosition(KyLogDataFile* file, qint64 position) override;
    bool startSearch(KySourceSearchFilter::SearchType type, bool triggerOnConditionStateChange, KyLogDataFile* file,
                     const QString& text) override;
    void closeLogFile() override;
    void logFileRemoved(KyLogDataFile* file) override;
    // Closes the replay of file when it is open; its index stays.
    void releaseLogFile(KyLogDataFile* file) override;
    bool checkAndRecoverLogFile(KyLogDataFile* file, qint64& endTime) override;
    bool isRecoveryRetryable(KyLogDataFile* file) const override;
    bool cloneLogData(KyLogDataFile* from, KyLogDataFile* to, qint64 startTime, qint64 endTime) override;
    KySourceDescriptor* getDescriptor() const override;
    QString getType() override;

    Q_INVOKABLE void startCapture();
    Q_INVOKABLE void stopCapture();
    // Asks every thread to stop; waits for nothing.
    void stopCaptureAndPlayback();
    // Ends the image processing thread. While a capture thread still runs
    // (it hands frames to the processing thread) this happens once the
    // capture thread has ended, in waitForIdle.
    void stopPostProcessing();

    // --- Capture thread --------------------------------------------------
    // The pre-trigger ring buffer: frame rate x pre-trigger time frames, a
    // one-slot buffer when that is 0. Floating; the caller takes it.
    KyRingBuffer* createRingBuffer();
    // Hands a captured frame to the image processing thread, when there is
    // one. Capture thread.
    void postProcess(KyVideoFrameData* frame);
    // Registers `processor` under `key` with the image processing thread
    // (started on first use); an existing processor of that key is kept and
    // returned instead.
    KyReference<KyImagePostProcessor> addImagePostProcessor(KyImagePostProcessor* processor, const QString& key);
    // The running capture thread, null when none (tests, statistics).
    KyVideoCaptureThread* getCaptureThread() const;

    // --- Replay -----------------------------------------------------------
    // Opens the video log of `file` for replay, seek and search (kept open
    // for the same file); false when it cannot be read.
    bool openPlayback(KyLogDataFile* file);
    void closePlayback();
    // The decoded frames of the open log.
    KyVideoCache* getFrameCache() const;
    // The cached frame at an absolute frame index, null when not held.
    KyReference<KyData> getFrameAt(qint64 index) const;

    // --- Video log host (any thread reads the values) ---------------------
    void logVideoMessage(const QString& text) override;
    int getVideoSyncDelayInMs() const override;
    qint64 getVideoStartPhaseInUs() const override;

    QSize getCurrentFrameSize() const;

    // --- Texts ------------------------------------------------------------
    QString getUserDisplayText() const;
    void setUserDisplayText(const QString& text);
    QString getUserShortDisplayText() const;
    void setUserShortDisplayText(const QString& text);
    QString getCommentText() const;
    void setCommentText(const QString& text);

    // --- Devices ----------------------------------------------------------
    // The merged entry list: local cameras, GigE Vision cameras, record
    // capable frame-grabber ports. Served from a cache younger than 101 ms
    // unless `force`.
    static void enumerateVideoDevices(QStringList& list, bool force);
    // Appends the local cameras of the current KyLocalCameraBackend.
    static void OS__enumerateVideoDevices(QStringList& list);
    static QString formatVideoDeviceName(const QString& entry);
    static QString getHWVideoDeviceID(const QString& entry);
    // The claim-table key of an entry at a list position.
    static QString getDeviceKey(int deviceNumber, const QString& entry);
    // The local capture index (kyvio::VideoCapture, back end 700) of an
    // entry: a local camera's of the last enumeration, or for "SXPF[n]"
    // SolectrixLocalIndexBase + n; -1 for any other entry.
    static int getLocalCaptureIndex(const QString& entry);
    // First local capture index of the frame-grabber ports, far above the
    // V4L2 node numbers.
    static constexpr int SolectrixLocalIndexBase = 1000;

    int getDevice() const;
    void setDevice(int index);
    QStringList getDeviceList() const;
    QString getDeviceName() const;
    // Cut to 24 characters followed by "..." when longer.
    QString getDeviceID() const;
    // The device numbers as stored (-1, -2 or a list position).
    int getDeviceNumber() const;
    int getConfiguredDeviceNumber() const;
    QString getConfiguredDeviceName() const;
    // The raw entry, the URL (without password) or the playback text.
    QString getRawDeviceName() const;
    QString getNetworkHost() const;

    // Network cameras. The URL shown and returned here carries no user
    // info; the password lives in KyCredentialStore under the object id.
    QString getCameraNetworkURL() const;
    void setCameraNetworkURL(const QString& url);
    // The URL to open, with user name and password. GUI thread.
    QString getCaptureNetworkURL() const;
    // The KyCredentialStore key of this source's network password.
    QString credentialKey() const;
    bool isCameraNetworkURLVisible() const;
    bool getForceTCPOption() const;
    void setForceTCPOption(bool on);
    bool isForceTCPVisible() const;

    bool updateAndValidateDeviceName();
    // The "Lock configuration" button.
    void lockConfiguration();

    // --- Picture ----------------------------------------------------------
    int getVideoRotation() const;
    void setVideoRotation(int rotation);
    QStringList getVideoRotationList() const;
    int getVideoFlip() const;
    void setVideoFlip(int flip);
    QStringList getVideoFlipList() const;
    int getVideoResolutionIndex() const;
    void setVideoResolutionIndex(int index);
    QStringList getVideoResolutionList() const;
    bool isVideoResolutionAvailable() const;
    QList<QPair<int, int>> getResolutionPairs() const;
    QSize getVideoResolution() const;
    int getFrameRateIndex() const;
    void setFrameRateIndex(int index);
    QStringList getFrameRateList() const;
    int getFrameRate() const;
    void setFrameRate(int fps);
    int getSyncDelay() const;
    void setSyncDelay(int ms);
    // Whether a sync-delay refresh is scheduled.
    bool isSyncRefreshPending() const;

    // --- Encoder ----------------------------------------------------------
    int getVideoEncoder() const;
    void setVideoEncoder(int encoder);
    QStringList getVideoEncoderList() const;
    int getEncoderBitrateIndex() const;
    void setEncoderBitrateIndex(int index);
    QStringList getEncoderBitrateList() const;
    bool isEncoderBitrateVisible() const;
    int getCRF() const;
    void setCRF(int crf);
    bool isCRFVisible() const;
    int getH264GOPSize() const;
    void setH264GOPSize(int size);
    bool isH264GOPSizeVisible() const;
    int getH264PresetIndex() const;
    void setH264PresetIndex(int index);
    QStringList getH264PresetList() const;
    bool isH264PresetVisible() const;
    bool getH264UseNVidiaEncoder() const;
    void setH264UseNVidiaEncoder(bool on);
    bool isH264UseNVidiaEncoderVisible() const;
    int getH264TuneIndex() const;
    void setH264TuneIndex(int index);
    QStringList getH264TuneList() const;
    bool isH264TuneVisible() const;
    int getVP8DeadlineModeIndex() const;
    void setVP8DeadlineModeIndex(int index);
    QStringList getVP8DeadlineModeList() const;
    bool isVP8DeadlineModeVisible() const;
    int getVP8CPUUsage() const;
    void setVP8CPUUsage(int usage);
    bool isVP8CPUUsageVisible() const;
    // The stored values as the capture thread reads them when a record
    // opens its log.
    KyVideoEncoderSettings getEncoderSettings() const;

    // --- Image pre-processors and frame-grabber settings -----------------
    QList<KyImagePreProcessorDescriptor*> getActivePreProcessors() const;
    // The "Image processors" action, null when no pre-processor is loaded.
    QAction* getImageProcessorsAction() const;
    // The "sx_" settings of a frame-grabber channel (owned by the source).
    KySolectrixSettings* getSolectrixSettings() const;
    // For an "SXPF[" device: (re-)registers the port's opener, with the
    // current "sx_" settings, at its local capture index and returns that
    // index; -1 for other devices and for ports the discovery does not list.
    int registerSolectrixCaptureOpener();

signals:
    void currentFPS(int fps);
    void commentTextChanged();

public slots:
    void onDeviceAddedRemoved();
    void onOpenSolectrixSettings();
    void onOpenReplaySolectrixSettings();

protected:
    ~KyVideoSource() override;

private:
    friend class KyVideoCaptureThread;
    friend class KyVideoPlaybackThread;
    friend class KyVideoSeekThread;
    friend class KyVideoSearchThread;

    void addPropertyDescriptors();
    void buildImageProcessorsAction();
    void deleteImageProcessorsAction();
    void onImageProcessorToggled(KyImagePreProcessorDescriptor* descriptor, bool checked);
    void onSyncTimer();
    void updateNetworkHost();
    void updateResolutionList();
    void notify(const char* property);
    void chooseFreeDevice(KyProject* project);
    void takeNetworkURL(const QString& url);
    void storeNetworkPassword();
    // Runs the frame-grabber settings dialog on this source's "sx_"
    // settings: for its own port, or (replay) the replay tab only.
    void openSolectrixSettingsDialog(bool replay);
    // Before a seek or search: ends a running one, then opens the log of
    // `file`; false when the source stays busy or the log cannot be read.
    bool prepareReplayThread(KyLogDataFile* file);

    KyVideoSourcePrivate* d;
};

// The shared discoveries, created, updated once and kept for the life of
// the process on their first call. GUI thread.
KYVIDCAPTURE_EXPORT KyGigaEVisionDiscovery* getGigaEVisionDiscoveryInstance();
KYVIDCAPTURE_EXPORT KySolectrixDiscovery* getSolectrixDiscoveryInstance();
// Makes `discovery` the shared GigE Vision discovery (tests: one on
// loopback addresses). Only before the first getGigaEVisionDiscoveryInstance
// call; false afterwards.
KYVIDCAPTURE_EXPORT bool setGigaEVisionDiscoveryInstance(KyGigaEVisionDiscovery* discovery);

#endif // KYVIDEOSOURCE_H
