// KyVideoSource: construction, property descriptors, texts, icon, actions,
// the picture and encoder settings and the sync-delay refresh. GUI thread.
#include "kyvideosource.h"

#include "kydialogrunner.h"
#include "kygigaevisiondiscovery.h"
#include "kyhalmanager.h"
#include "kyimagepreprocessordescriptor.h"
#include "kyimagepreprocessorfactory.h"
#include "kylogdatafile.h"
#include "kypropertydescriptor.h"
#include "kysolectrixdiscovery.h"
#include "kysolectrixsettingsdialog.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kysystemutil.h"
#include "kyvideocapturethread.h"
#include "kyvideoplaybackthread.h"
#include "kyvideosearchthread.h"
#include "kyvideoseekthread.h"
#include "kyvideoio.h"
#include "kyvideosourceprivate.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

namespace {

const int FrameRates[] = {5, 10, 15, 25, 30, 36, 60};
const int BitRates[] = {200000, 300000, 400000, 500000, 800000, 1000000, 1200000,
                        1500000, 2000000, 2500000, 3000000, 4000000};
const char* const Presets[] = {"ultrafast", "superfast", "veryfast", "faster", "fast", "medium", "slow", "slower"};
const char* const Tunes[] = {"film", "animation", "grain", "stillimage", "psnr", "ssim", "fastdecode", "zerolatency"};

// Delay that coalesces sync-delay changes into one refresh, ms.
constexpr int SyncRefreshDelayMs = 500;

} // namespace

KyVideoSource::KyVideoSource(int device, const QString& deviceName)
    : KyDataSource(QueueCapacity)
    , d(new KyVideoSourcePrivate)
{
    cvInitCapture();
    d->device = device;
    d->configuredDeviceNumber = device;
    if (device == -2) {
        takeNetworkURL(deviceName);
    } else {
        d->deviceName = deviceName;
        d->configuredDeviceName = deviceName;
        d->deviceID = getHWVideoDeviceID(deviceName);
    }
    updateNetworkHost();
    updateResolutionList();
    setRecordable(device != -1);

    d->solectrixSettingsAction = new QAction(QStringLiteral("SX Pro Frame settings"), this);
    connect(d->solectrixSettingsAction, &QAction::triggered, this, &KyVideoSource::onOpenSolectrixSettings);
    d->solectrixReplaySettingsAction = new QAction(QStringLiteral("SX Pro Frame replay settings"), this);
    connect(d->solectrixReplaySettingsAction, &QAction::triggered, this,
            &KyVideoSource::onOpenReplaySolectrixSettings);

    addPropertyDescriptors();

    connect(KyHALManager::instance(), &KyHALManager::deviceAdded, this, &KyVideoSource::onDeviceAddedRemoved);
    connect(KyHALManager::instance(), &KyHALManager::deviceRemoved, this, &KyVideoSource::onDeviceAddedRemoved);
    connect(getGigaEVisionDiscoveryInstance(), &KyGigaEVisionDiscovery::deviceListUpdated, this,
            &KyVideoSource::onDeviceAddedRemoved);
    buildImageProcessorsAction();
}

KyVideoSource::~KyVideoSource()
{
    stopCaptureAndPlayback();
    waitForIdle();
    stopPostProcessing();
    closePlayback();
    if (d->seekThread) {
        d->seekThread->requestStop();
        d->seekThread->stopAndDelete();
        d->seekThread = nullptr;
    }
    kyVideoReleaseDeviceClaims(this);
    deleteImageProcessorsAction();
    delete d;
}

void KyVideoSource::addPropertyDescriptors()
{
    using P = KyPropertyDescriptor;
    addProperty(new P(this, P::LineEdit, QStringLiteral("displayText"), QStringLiteral("Display name")));
    addProperty(new P(this, P::LineEdit, QStringLiteral("shortDisplayText"), QStringLiteral("Short name"),
                      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Z_]{1}[A-Z0-9_]{3}")))));
    addProperty(new P(this, P::Choice, QStringLiteral("device"), QStringLiteral("Video device")));
    addProperty(new P(this, P::PushButton, QStringLiteral("lockConfiguration"), QStringLiteral("Lock configuration"),
                      std::function<void()>([this] { lockConfiguration(); })));
    addProperty(new P(this, P::Label, QStringLiteral("deviceID"), QStringLiteral("Device ID")));
    addProperty(new P(this, P::LineEdit, QStringLiteral("networkURL"), QStringLiteral("Network URL")));
    addProperty(new P(this, P::CheckBox, QStringLiteral("forceTCP"), QStringLiteral("Force TCP")));
    addProperty(new P(this, P::Choice, QStringLiteral("videoRotation"), QStringLiteral("Rotation")));
    addProperty(new P(this, P::Choice, QStringLiteral("videoFlip"), QStringLiteral("Flip")));
    addProperty(new P(this, P::Choice, QStringLiteral("videoResolution"), QStringLiteral("Resolution")));
    addProperty(new P(this, P::Choice, QStringLiteral("frameRate"), QStringLiteral("Frame rate (fps)")));
    addProperty(new P(this, P::SpinBox, QStringLiteral("syncDelay"), QStringLiteral("Sync delay (ms)"), -5000, 5000, 1));
    addProperty(new P(this, P::Choice, QStringLiteral("videoEncoder"), QStringLiteral("Encoder")));
    addProperty(new P(this, P::Choice, QStringLiteral("encoderBitrate"), QStringLiteral("Bitrate")));
    addProperty(new P(this, P::SpinBox, QStringLiteral("crf"), QStringLiteral("CRf (quality)"), 0, 63, 1));
    addProperty(new P(this, P::SpinBox, QStringLiteral("h264GOPSize"), QStringLiteral("GOP size"), 1, 1000, 1));
    addProperty(new P(this, P::Choice, QStringLiteral("h264Preset"), QStringLiteral("H264 preset")));
    addProperty(new P(this, P::Choice, QStringLiteral("h264Tune"), QStringLiteral("H264 tune")));
    addProperty(new P(this, P::CheckBox, QStringLiteral("h264UseNVidiaEncoder"), QStringLiteral("Use NVidia encoder")));
    addProperty(new P(this, P::Choice, QStringLiteral("vp8DeadlineMode"), QStringLiteral("VP8 Deadline")));
    addProperty(new P(this, P::SpinBox, QStringLiteral("vp8CPUUsage"), QStringLiteral("CPU usage %"), 5, 100, 10));
    addProperty(new P(this, P::TextEdit, QStringLiteral("commentText"), QStringLiteral("Comment")));
}

void KyVideoSource::notify(const char* property)
{
    emit propertyChanged(QLatin1String(property));
}

// --- Texts, icon, actions ---------------------------------------------------

QString KyVideoSource::getDisplayText() const
{
    if (!d->userShortDisplayText.isEmpty())
        return d->userShortDisplayText;
    if (d->device == -1)
        return QStringLiteral("Video Playback");
    if (d->device == -2)
        return QStringLiteral("Video @");
    return QStringLiteral("Video %1").arg(d->device);
}

const QString KyVideoSource::getObjectText()
{
    if (!d->userDisplayText.isEmpty())
        return d->userDisplayText + QStringLiteral(" - ") + getDisplayText();
    QString text;
    if (d->device == -2)
        text = QStringLiteral("Video @ ") + d->networkHost;
    else if (d->device == -1)
        text = QStringLiteral("Video playback");
    else
        text = QStringLiteral("Video device %1 ").arg(d->device) + formatVideoDeviceName(d->deviceName);
    // A running capture shows its measured rate; otherwise the only known
    // rate is the one of the last frame a seek delivered.
    KyVideoCaptureThread* capture = d->captureThread;
    KyVideoPlaybackThread* playback = d->playbackThread;
    if (capture && capture->getCurrentFPS() > 0 && capture->getFrameCount() > 0)
        text += QStringLiteral(" (%1 FPS)").arg(capture->getCurrentFPS());
    else if (playback && playback->getReportedFPS() > 0)
        text += QStringLiteral(" (%1 FPS)").arg(playback->getReportedFPS());
    else if (d->seekFrameRate != 0)
        text += QStringLiteral(" (%1 FPS)").arg(d->seekFrameRate);
    return text + QStringLiteral(" - ") + getDisplayText();
}

QIcon KyVideoSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/camera.png"));
}

QList<QAction*> KyVideoSource::actions(QWidget* parent)
{
    QList<QAction*> list = KyDataSource::actions(parent);
    if (d->deviceName.startsWith(QLatin1String("SXPF[")))
        list.prepend(d->solectrixSettingsAction);
    else if (getSolectrixDiscoveryInstance()->hasPlaybackDevices())
        list.prepend(d->solectrixReplaySettingsAction);
    if (d->imageProcessorsAction)
        list.append(d->imageProcessorsAction);
    return list;
}

QString KyVideoSource::getScriptParameters()
{
    return QStringLiteral("(time,frame_number,width,height)");
}

QString KyVideoSource::getType()
{
    return QStringLiteral("video-stream");
}

KySourceDescriptor* KyVideoSource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(QStringLiteral("video-stream"));
}

QSize KyVideoSource::getCurrentFrameSize() const
{
    return QSize(d->currentFrameWidth, d->currentFrameHeight);
}

QString KyVideoSource::getUserDisplayText() const
{
    return d->userDisplayText;
}

void KyVideoSource::setUserDisplayText(const QString& text)
{
    d->userDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

QString KyVideoSource::getUserShortDisplayText() const
{
    return d->userShortDisplayText;
}

void KyVideoSource::setUserShortDisplayText(const QString& text)
{
    d->userShortDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

QString KyVideoSource::getCommentText() const
{
    return d->comment;
}

void KyVideoSource::setCommentText(const QString& text)
{
    if (text == d->comment)
        return;
    d->comment = text;
    emit commentTextChanged();
}

// --- Video log host -----------------------------------------------------------

void KyVideoSource::logVideoMessage(const QString& text)
{
    // Queued when called from a worker: the console lives in the GUI thread.
    QMetaObject::invokeMethod(this, "logMessage", Qt::AutoConnection, Q_ARG(QString, text));
}

int KyVideoSource::getVideoSyncDelayInMs() const
{
    return d->syncDelay;
}

qint64 KyVideoSource::getVideoStartPhaseInUs() const
{
    return d->currentLogDataFile ? d->currentLogDataFile->getSyncStartDelay() : 0;
}

// --- Image processors ---------------------------------------------------------

void KyVideoSource::deleteImageProcessorsAction()
{
    if (!d->imageProcessorsAction)
        return;
    delete d->imageProcessorsAction->menu();
    delete d->imageProcessorsAction;
    d->imageProcessorsAction = nullptr;
}

void KyVideoSource::buildImageProcessorsAction()
{
    deleteImageProcessorsAction();
    const QList<KyImagePreProcessorDescriptor*> descriptors =
        KyImagePreProcessorFactory::instance()->getImageProcessorList();
    if (descriptors.isEmpty())
        return;
    // Action and menu are the source's (deleteImageProcessorsAction); the
    // entries are children of the menu.
    d->imageProcessorsAction = new QAction(QStringLiteral("Image processors"));
    auto* menu = new QMenu;
    for (KyImagePreProcessorDescriptor* descriptor : descriptors) {
        QAction* entry = menu->addAction(descriptor->getName());
        entry->setCheckable(true);
        entry->setChecked(d->activePreProcessors.contains(descriptor));
        connect(entry, &QAction::toggled, this,
                [this, descriptor](bool checked) { onImageProcessorToggled(descriptor, checked); });
    }
    d->imageProcessorsAction->setMenu(menu);
}

void KyVideoSource::onImageProcessorToggled(KyImagePreProcessorDescriptor* descriptor, bool checked)
{
    d->activePreProcessors.removeAll(descriptor);
    if (checked)
        d->activePreProcessors.append(descriptor);
    d->cache->clear();
    emit refreshData();
}

QList<KyImagePreProcessorDescriptor*> KyVideoSource::getActivePreProcessors() const
{
    return d->activePreProcessors;
}

QAction* KyVideoSource::getImageProcessorsAction() const
{
    return d->imageProcessorsAction;
}

KySolectrixSettings* KyVideoSource::getSolectrixSettings() const
{
    return d->solectrixSettings.data();
}

// --- Rotation, flip, resolution, frame rate -----------------------------------

int KyVideoSource::getVideoRotation() const
{
    if (d->rotation < 0 || d->rotation > 3) {
        qCDebug(kyVidCapture) << "Non supported rotation action";
        return 0;
    }
    return d->rotation;
}

void KyVideoSource::setVideoRotation(int rotation)
{
    if (rotation < 0 || rotation > 3) {
        qCDebug(kyVidCapture) << "Non supported video rotation option";
        rotation = 0;
    }
    d->rotation = rotation;
    qCDebug(kyVidCapture) << getDisplayText() << ": Rotation set to" << rotation;
    notify("videoRotation");
}

QStringList KyVideoSource::getVideoRotationList() const
{
    return {QStringLiteral("No rotation"), QStringLiteral("Rotate right by 90 degrees"),
            QStringLiteral("Rotate right by 180 degrees"), QStringLiteral("Rotate right by 270 degrees")};
}

int KyVideoSource::getVideoFlip() const
{
    if (d->flip < 0 || d->flip > 3) {
        qCDebug(kyVidCapture) << "Non supported flipping action";
        return 0;
    }
    return d->flip;
}

void KyVideoSource::setVideoFlip(int flip)
{
    if (flip < 0 || flip > 3) {
        qCDebug(kyVidCapture) << "Non supported video flip option";
        flip = 0;
    }
    d->flip = flip;
    qCDebug(kyVidCapture) << getDisplayText() << ": Flip set to" << flip;
    notify("videoFlip");
}

QStringList KyVideoSource::getVideoFlipList() const
{
    return {QStringLiteral("No flip"), QStringLiteral("Flip horizontally"), QStringLiteral("Flip vertically"),
            QStringLiteral("Flip H&V")};
}

int KyVideoSource::getVideoResolutionIndex() const
{
    const int at = d->resolutionList.indexOf(qMakePair(d->resolutionWidth, d->resolutionHeight));
    return at < 0 ? 0 : at + 1;
}

void KyVideoSource::setVideoResolutionIndex(int index)
{
    if (d->device < 0)
        return;
    if (index == 0) {
        d->resolutionWidth = 0;
        d->resolutionHeight = 0;
    } else if (index >= 1 && index <= d->resolutionList.size()) {
        d->resolutionWidth = d->resolutionList.at(index - 1).first;
        d->resolutionHeight = d->resolutionList.at(index - 1).second;
    }
}

QStringList KyVideoSource::getVideoResolutionList() const
{
    QStringList list{QStringLiteral("Default")};
    for (const QPair<int, int>& r : d->resolutionList)
        list << QStringLiteral("%1x%2").arg(r.first).arg(r.second);
    return list;
}

bool KyVideoSource::isVideoResolutionAvailable() const
{
    return d->device >= 0;
}

QList<QPair<int, int>> KyVideoSource::getResolutionPairs() const
{
    return d->resolutionList;
}

QSize KyVideoSource::getVideoResolution() const
{
    return QSize(d->resolutionWidth, d->resolutionHeight);
}

int KyVideoSource::getFrameRateIndex() const
{
    for (int i = 0; i < int(std::size(FrameRates)); ++i)
        if (FrameRates[i] == d->frameRate)
            return i;
    qCDebug(kyVidCapture) << "Non supported FPS";
    return 3;
}

void KyVideoSource::setFrameRateIndex(int index)
{
    if (index >= 0 && index < int(std::size(FrameRates))) {
        d->frameRate = FrameRates[index];
    } else {
        qCDebug(kyVidCapture) << "Non supported FPS index";
        d->frameRate = 25;
    }
    qCDebug(kyVidCapture) << getDisplayText() << ": frame rate set to " << d->frameRate;
}

QStringList KyVideoSource::getFrameRateList() const
{
    QStringList list;
    for (int rate : FrameRates)
        list << QString::number(rate);
    return list;
}

int KyVideoSource::getFrameRate() const
{
    return d->frameRate;
}

void KyVideoSource::setFrameRate(int fps)
{
    if (fps == d->frameRate)
        return;
    d->frameRate = fps;
    qCDebug(kyVidCapture) << getDisplayText() << ": frame rate set to " << fps;
    notify("frameRate");
}

// --- Sync delay ----------------------------------------------------------------

int KyVideoSource::getSyncDelay() const
{
    return d->syncDelay;
}

void KyVideoSource::setSyncDelay(int ms)
{
    if (ms == d->syncDelay)
        return;
    d->syncDelay = ms;
    if (d->syncPending)
        return;
    d->syncPending = true;
    QTimer::singleShot(SyncRefreshDelayMs, this, &KyVideoSource::onSyncTimer);
}

bool KyVideoSource::isSyncRefreshPending() const
{
    return d->syncPending;
}

void KyVideoSource::onSyncTimer()
{
    // The playback, seek and search threads read the open log on their own
    // threads: while one of them is busy, the refresh waits another period
    // instead of closing the log under it.
    const bool searching = d->searchThread && d->searchThread->isRunning();
    if (d->log && (searching || !isIdle())) {
        QTimer::singleShot(SyncRefreshDelayMs, this, &KyVideoSource::onSyncTimer);
        return;
    }
    // The replayed frames are read again with the new delay.
    d->syncPending = false;
    if (d->log) {
        QMutexLocker lock(&d->threadMutex);
        closePlayback();
        d->cache->clear();
    }
    emit refreshData();
}

// --- Encoder -----------------------------------------------------------------------

int KyVideoSource::getVideoEncoder() const
{
    return d->encoder.encoder;
}

void KyVideoSource::setVideoEncoder(int encoder)
{
    d->encoder.encoder = (encoder >= 1 && encoder <= 3) ? encoder : 0;
    for (const char* p : {"crf", "h264GOPSize", "h264Preset", "h264Tune", "h264UseNVidiaEncoder", "vp8DeadlineMode",
                          "vp8CPUUsage", "encoderBitrate"})
        notify(p);
}

QStringList KyVideoSource::getVideoEncoderList() const
{
    return {QStringLiteral("X-Video (MPEG4)"), QStringLiteral("H264"), QStringLiteral("Google VP8"),
            QStringLiteral("Drevant RAW")};
}

int KyVideoSource::getEncoderBitrateIndex() const
{
    for (int i = 0; i < int(std::size(BitRates)); ++i)
        if (BitRates[i] == d->encoder.bitRate)
            return i + 1;
    return 0;
}

void KyVideoSource::setEncoderBitrateIndex(int index)
{
    d->encoder.bitRate = (index >= 1 && index <= int(std::size(BitRates))) ? BitRates[index - 1] : 0;
}

QStringList KyVideoSource::getEncoderBitrateList() const
{
    return {QStringLiteral("Unlimited"), QStringLiteral("200 kbps"), QStringLiteral("300 kbps"),
            QStringLiteral("400 kbps"),  QStringLiteral("500 kbps"), QStringLiteral("800 kbps"),
            QStringLiteral("1 Mbps"),    QStringLiteral("1.2 Mbps"), QStringLiteral("1.5 Mbps"),
            QStringLiteral("2 Mbps"),    QStringLiteral("2.5 Mbps"), QStringLiteral("3 Mbps"),
            QStringLiteral("4 Mbps")};
}

bool KyVideoSource::isEncoderBitrateVisible() const
{
    return d->encoder.encoder != 3;
}

int KyVideoSource::getCRF() const
{
    return d->encoder.crf;
}

void KyVideoSource::setCRF(int crf)
{
    d->encoder.crf = qBound(0, crf, 63);
}

bool KyVideoSource::isCRFVisible() const
{
    return d->encoder.encoder == 1 || d->encoder.encoder == 2;
}

int KyVideoSource::getH264GOPSize() const
{
    return d->encoder.gopSize;
}

void KyVideoSource::setH264GOPSize(int size)
{
    if (size >= 1 && size <= 1000)
        d->encoder.gopSize = size;
}

bool KyVideoSource::isH264GOPSizeVisible() const
{
    return d->encoder.encoder == 1;
}

int KyVideoSource::getH264PresetIndex() const
{
    for (int i = 0; i < int(std::size(Presets)); ++i)
        if (d->encoder.preset == QLatin1String(Presets[i]))
            return i;
    return 0;
}

void KyVideoSource::setH264PresetIndex(int index)
{
    d->encoder.preset = QLatin1String((index >= 0 && index < int(std::size(Presets))) ? Presets[index] : "veryfast");
}

QStringList KyVideoSource::getH264PresetList() const
{
    return {QStringLiteral("Ultra-fast"), QStringLiteral("Super-fast"), QStringLiteral("Very-fast"),
            QStringLiteral("Faster"),     QStringLiteral("Fast"),       QStringLiteral("Medium"),
            QStringLiteral("Slow"),       QStringLiteral("Slower")};
}

bool KyVideoSource::isH264PresetVisible() const
{
    return d->encoder.encoder == 1;
}

bool KyVideoSource::getH264UseNVidiaEncoder() const
{
    return d->encoder.useNVidiaEncoder;
}

void KyVideoSource::setH264UseNVidiaEncoder(bool on)
{
    d->encoder.useNVidiaEncoder = on;
}

bool KyVideoSource::isH264UseNVidiaEncoderVisible() const
{
    return d->encoder.encoder == 1;
}

int KyVideoSource::getH264TuneIndex() const
{
    if (d->encoder.tune.isEmpty())
        return 0;
    for (int i = 0; i < int(std::size(Tunes)); ++i)
        if (d->encoder.tune == QLatin1String(Tunes[i]))
            return i + 1;
    return 0;
}

void KyVideoSource::setH264TuneIndex(int index)
{
    if (index == 0)
        d->encoder.tune.clear();
    else if (index >= 1 && index <= int(std::size(Tunes)))
        d->encoder.tune = QLatin1String(Tunes[index - 1]);
}

QStringList KyVideoSource::getH264TuneList() const
{
    QStringList list{QStringLiteral("Not set")};
    for (const char* t : Tunes)
        list << QLatin1String(t);
    return list;
}

bool KyVideoSource::isH264TuneVisible() const
{
    return d->encoder.encoder == 1;
}

int KyVideoSource::getVP8DeadlineModeIndex() const
{
    if (d->encoder.vp8Deadline == 1)
        return 0;
    if (d->encoder.vp8Deadline == 0)
        return 2;
    return 1;
}

void KyVideoSource::setVP8DeadlineModeIndex(int index)
{
    d->encoder.vp8Deadline = index == 1 ? 1000000 : index == 2 ? 0 : 1;
    notify("vp8CPUUsage");
}

QStringList KyVideoSource::getVP8DeadlineModeList() const
{
    return {QStringLiteral("Realtime"), QStringLiteral("Good quality"), QStringLiteral("Best quality")};
}

bool KyVideoSource::isVP8DeadlineModeVisible() const
{
    return d->encoder.encoder == 2;
}

int KyVideoSource::getVP8CPUUsage() const
{
    return d->encoder.vp8CPUUsage;
}

void KyVideoSource::setVP8CPUUsage(int usage)
{
    d->encoder.vp8CPUUsage = qBound(0, usage, 100);
}

bool KyVideoSource::isVP8CPUUsageVisible() const
{
    return d->encoder.encoder == 2;
}

KyVideoEncoderSettings KyVideoSource::getEncoderSettings() const
{
    return d->encoder;
}

// --- Frame-grabber settings -----------------------------------------------------

void KyVideoSource::onOpenSolectrixSettings()
{
    openSolectrixSettingsDialog(false);
}

void KyVideoSource::onOpenReplaySolectrixSettings()
{
    openSolectrixSettingsDialog(true);
}

void KyVideoSource::openSolectrixSettingsDialog(bool replay)
{
    // The capture settings are those of this source's port; the replay
    // settings show the replay tab only.
    KyReference<KySolectrixDevice> device;
    if (!replay) {
        const QString& entry = d->deviceName;
        const int index = entry.startsWith(QLatin1String("SXPF[")) ? getLocalCaptureIndex(entry) : -1;
        if (index >= 0)
            device = getSolectrixDiscoveryInstance()->getDeviceAtIndex(index - SolectrixLocalIndexBase);
        if (!device) {
            logMessage(QStringLiteral("ERROR: frame-grabber port not found: ") + entry);
            return;
        }
    }
    KySolectrixSettingsDialog dialog(device.data(), d->solectrixSettings.data(), getSolectrixDiscoveryInstance(),
                                     KySystemUtil::getApplicationTopLevelWindow(nullptr));
    // The INI runs report from a worker thread: queued into the source's log.
    connect(&dialog, &KySolectrixSettingsDialog::logMessage, this, &KyComponent::logMessage);
    KyDialogRunner::exec(&dialog);
}
