// KyVideoSource: device entries, their texts and keys, the enumeration
// cache, the claim table, choosing, validating and locking a device,
// network URLs and resolution lists. GUI thread; the cache and the claim
// table are process-wide and have no lock.
#include "kyvideosource.h"

#include "kycredentialstore.h"
#include "kygigaevisiondiscovery.h"
#include "kylocalcamerabackend.h"
#include "kyproject.h"
#include "kysolectrixdiscovery.h"
#include "kysxpfvideocapture.h"
#include "kytimerbase.h"
#include "kyvideoio.h"
#include "kyvideosourceprivate.h"
#include "localcaptureopeners.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QUrl>

namespace {

const QString PlaybackOnlyText = QStringLiteral("Video playback only");
const QString NetworkEntryText = QStringLiteral("Network device");

// How long an enumeration serves later requests, ms.
constexpr qint64 EnumerationCacheMs = 101;

struct EnumerationCache
{
    QStringList entries;
    QList<KyLocalCamera> localCameras;
    qint64 timeInMs = 0;
};

EnumerationCache& cache()
{
    static EnumerationCache c;
    return c;
}

struct ClaimTable
{
    QPointer<KyProject> project;
    QHash<QString, KyVideoSource*> keys;
};

ClaimTable& claims()
{
    static ClaimTable t;
    return t;
}

KyReference<KyGigaEVisionDiscovery>& gigeDiscovery()
{
    static KyReference<KyGigaEVisionDiscovery> discovery;
    return discovery;
}

bool isNetworkURLText(const QString& text)
{
    return text.startsWith(QLatin1String("rtsp://")) || text.startsWith(QLatin1String("http://"));
}

// The URL text without user name and password; other texts unchanged.
QString withoutUserInfo(const QString& text)
{
    QUrl url(text);
    if (!url.isValid() || url.userInfo().isEmpty())
        return text;
    url.setUserInfo(QString());
    return url.toString();
}

} // namespace

// --- Shared discoveries ---------------------------------------------------------

bool setGigaEVisionDiscoveryInstance(KyGigaEVisionDiscovery* discovery)
{
    if (gigeDiscovery())
        return false;
    gigeDiscovery() = discovery;
    return true;
}

KyGigaEVisionDiscovery* getGigaEVisionDiscoveryInstance()
{
    KyReference<KyGigaEVisionDiscovery>& discovery = gigeDiscovery();
    if (!discovery) {
        discovery = new KyGigaEVisionDiscovery;
        discovery->update();
    }
    return discovery.data();
}

KySolectrixDiscovery* getSolectrixDiscoveryInstance()
{
    static KyReference<KySolectrixDiscovery> discovery;
    if (!discovery) {
        discovery = new KySolectrixDiscovery;
        discovery->update();
    }
    return discovery.data();
}

// --- Claim table -----------------------------------------------------------------

void kyVideoReleaseDeviceClaims(KyVideoSource* source)
{
    QHash<QString, KyVideoSource*>& keys = claims().keys;
    for (auto it = keys.begin(); it != keys.end();) {
        if (it.value() == source)
            it = keys.erase(it);
        else
            ++it;
    }
}

bool kyVideoClaimDevice(KyProject* project, const QString& key, KyVideoSource* source)
{
    ClaimTable& table = claims();
    if (project && table.project.data() != project) {
        table.keys.clear();
        table.project = project;
    }
    KyVideoSource* holder = table.keys.value(key, nullptr);
    if (holder && holder != source)
        return false;
    table.keys.insert(key, source);
    return true;
}

bool kyVideoIsDeviceClaimed(const QString& key)
{
    return claims().keys.contains(key);
}

// --- Entries ---------------------------------------------------------------------

void KyVideoSource::OS__enumerateVideoDevices(QStringList& list)
{
    const QList<KyLocalCamera> cameras = KyLocalCameraBackend::current()->cameras();
    cache().localCameras = cameras;
    for (const KyLocalCamera& camera : cameras)
        list << camera.entry;
    qCDebug(kyVidCapture) << "SETUP: " << cameras.size() << "Device(s) found";
}

void KyVideoSource::enumerateVideoDevices(QStringList& list, bool force)
{
    EnumerationCache& c = cache();
    const qint64 now = KyTimerBase::getCurrentTimeInMs();
    if (!force && !c.entries.isEmpty() && now - c.timeInMs < EnumerationCacheMs) {
        list = c.entries;
        return;
    }
    qCDebug(kyVidCapture) << "-- Enumerating Video devices";
    c.entries.clear();
    OS__enumerateVideoDevices(c.entries);
    for (const KyReference<KyGigaEVisionDevice>& device : getGigaEVisionDiscoveryInstance()->getDeviceList())
        c.entries << QStringLiteral("GigE[") + device->getMacAddress() + QStringLiteral("] ") + device->getVendor()
                         + QLatin1Char(' ') + device->getModel() + QStringLiteral(" - ") + device->getSerial();
    const QList<KyReference<KySolectrixDevice>> cards = getSolectrixDiscoveryInstance()->getDeviceList();
    for (int i = 0; i < cards.size(); ++i)
        if (cards.at(i)->isRecordCapable())
            c.entries << QStringLiteral("SXPF[%1] ").arg(i) + cards.at(i)->getDescription();
    c.timeInMs = KyTimerBase::getCurrentTimeInMs();
    list = c.entries;
}

QString KyVideoSource::getHWVideoDeviceID(const QString& entry)
{
    const int close = entry.indexOf(QLatin1Char(']'));
    if ((entry.startsWith(QLatin1String("V4L[")) || entry.startsWith(QLatin1String("DXS["))) && close >= 0) {
        if (close < 4)
            return QString();
        QString id;
        for (const QString& part : entry.mid(4, close - 4).split(QLatin1Char(',')))
            if (part.startsWith(QLatin1String("dev-id:")))
                id = part.mid(7);
        return id;
    }
    if (entry.startsWith(QLatin1String("GigE[")) && close >= 0)
        return close < 5 ? QString() : entry.mid(5, close - 5);
    return QString();
}

QString KyVideoSource::formatVideoDeviceName(const QString& entry)
{
    const int close = entry.indexOf(QLatin1Char(']'));
    if (close < 0)
        return entry;
    if (entry.startsWith(QLatin1String("GigE[")))
        return QStringLiteral("GigE") + entry.mid(close + 1);
    for (const char* prefix : {"SXPF[", "XDMA[", "V4L[", "DXS["})
        if (entry.startsWith(QLatin1String(prefix)))
            return entry.mid(close + 2);
    return entry;
}

QString KyVideoSource::getDeviceKey(int deviceNumber, const QString& entry)
{
    const QString id = getHWVideoDeviceID(entry);
    if (!id.isEmpty())
        return QStringLiteral("HW_") + id;
    return QStringLiteral("DEV%1-").arg(deviceNumber) + formatVideoDeviceName(entry).replace(QLatin1Char(' '), QLatin1Char('_'));
}

namespace {

int localCameraIndex(const QString& entry)
{
    for (const KyLocalCamera& camera : cache().localCameras)
        if (camera.entry == entry)
            return camera.index;
    return -1;
}

// n of "SXPF[n] ...", -1 when the entry is no frame-grabber port.
int solectrixPort(const QString& entry)
{
    if (!entry.startsWith(QLatin1String("SXPF[")))
        return -1;
    const int close = entry.indexOf(QLatin1Char(']'));
    bool ok = false;
    const int n = close > 5 ? entry.mid(5, close - 5).toInt(&ok) : -1;
    return ok && n >= 0 ? n : -1;
}

} // namespace

int KyVideoSource::getLocalCaptureIndex(const QString& entry)
{
    const int port = solectrixPort(entry);
    if (port >= 0)
        return SolectrixLocalIndexBase + port;
    return localCameraIndex(entry);
}

int KyVideoSource::registerSolectrixCaptureOpener()
{
    const int port = solectrixPort(d->deviceName);
    if (port < 0)
        return -1;
    KyReference<KySolectrixDevice> device = getSolectrixDiscoveryInstance()->getDeviceAtIndex(port);
    if (!device)
        return -1;
    const int index = SolectrixLocalIndexBase + port;
    kyvio::LocalCaptureOpeners::unclaim(index);
    return kySxpfClaimLocalIndex(index, device, *d->solectrixSettings) ? index : -1;
}

// --- Device choice -----------------------------------------------------------------

int KyVideoSource::getDevice() const
{
    if (d->device == -1)
        return 0;
    if (d->device == -2) {
        // The list was never built: build it, so that the editor does not
        // show "Video playback only" for a network camera.
        if (d->networkEntryIndex == 0)
            getDeviceList();
        return d->networkEntryIndex;
    }
    return d->device + 1;
}

QStringList KyVideoSource::getDeviceList() const
{
    QStringList entries;
    enumerateVideoDevices(entries, false);
    QStringList result{PlaybackOnlyText};
    for (int i = 0; i < entries.size(); ++i)
        result << QStringLiteral("%1 ").arg(i + 1) + formatVideoDeviceName(entries.at(i));
    result << NetworkEntryText;
    d->deviceList = QStringList{PlaybackOnlyText} + entries + QStringList{NetworkEntryText};
    d->networkEntryIndex = entries.size() + 1;
    return result;
}

void KyVideoSource::setDevice(int index)
{
    // The index is a position in getDeviceList(); scripts may give any
    // number, and one outside that list names no device.
    getDeviceList();
    if (index < 0 || index >= d->deviceList.size())
        return;
    int device;
    if (index == 0) {
        kyVideoReleaseDeviceClaims(this);
        d->configuredDeviceName = PlaybackOnlyText;
        d->deviceName = PlaybackOnlyText;
        d->deviceID.clear();
        notify("deviceID");
        device = -1;
    } else if (index == d->networkEntryIndex) {
        kyVideoReleaseDeviceClaims(this);
        d->configuredDeviceName.clear();
        d->deviceID.clear();
        notify("deviceID");
        device = -2;
    } else {
        device = index - 1;
        d->deviceName = d->deviceList.at(index);
        if (d->configuredDeviceName.isEmpty())
            d->configuredDeviceName = d->deviceName;
        if (d->deviceID.isEmpty()) {
            d->deviceID = getHWVideoDeviceID(d->deviceName);
            qCDebug(kyVidCapture) << "device_id:" << d->deviceID;
            notify("deviceID");
        }
        qCDebug(kyVidCapture) << "device_name:" << d->deviceName;
        kyVideoClaimDevice(nullptr, getDeviceKey(device, d->deviceName), this);
    }
    d->device = device;
    d->configuredDeviceNumber = device;
    setRecordable(device != -1);
    updateNetworkHost();
    updateResolutionList();
    emit update(this);
    emit refreshAllProperties();
    emit displayTextChanged();
    notify("forceTCP");
    notify("networkURL");
    notify("videoResolution");
}

QString KyVideoSource::getDeviceName() const
{
    if (d->device == -1)
        return QStringLiteral("Playback Only");
    if (d->device == -2)
        return getCameraNetworkURL();
    return d->deviceName;
}

QString KyVideoSource::getDeviceID() const
{
    if (d->deviceID.size() > 24)
        return d->deviceID.left(24) + QStringLiteral("...");
    return d->deviceID;
}

int KyVideoSource::getDeviceNumber() const
{
    return d->device;
}

int KyVideoSource::getConfiguredDeviceNumber() const
{
    return d->configuredDeviceNumber;
}

QString KyVideoSource::getConfiguredDeviceName() const
{
    return d->configuredDeviceName;
}

QString KyVideoSource::getRawDeviceName() const
{
    return d->deviceName;
}

QString KyVideoSource::getNetworkHost() const
{
    return d->networkHost;
}

void KyVideoSource::chooseFreeDevice(KyProject* project)
{
    QStringList entries;
    enumerateVideoDevices(entries, false);
    for (int i = 0; i < entries.size(); ++i) {
        const QString key = getDeviceKey(i, entries.at(i));
        // Fails only when another source holds the key.
        if (!kyVideoClaimDevice(project, key, this))
            continue;
        d->device = i;
        d->deviceName = entries.at(i);
        setRecordable(true);
        updateResolutionList();
        return;
    }
    d->device = -1;
    d->deviceName = PlaybackOnlyText;
    setRecordable(false);
    updateResolutionList();
}

bool KyVideoSource::updateAndValidateDeviceName()
{
    QStringList entries;
    enumerateVideoDevices(entries, false);
    d->device = d->configuredDeviceNumber;
    if (!d->deviceID.isEmpty()) {
        for (int i = 0; i < entries.size(); ++i) {
            if (getHWVideoDeviceID(entries.at(i)) == d->deviceID) {
                d->device = i;
                break;
            }
        }
    }
    QString name;
    bool valid;
    if (d->device >= 0 && d->device < entries.size()) {
        name = entries.at(d->device);
        if (d->deviceID.isEmpty())
            d->deviceID = getHWVideoDeviceID(name);
        if (d->configuredDeviceName.isEmpty())
            d->configuredDeviceName = name;
        valid = true;
    } else if (d->device == -2) {
        name = d->deviceName.trimmed();
        valid = isNetworkURLText(d->deviceName);
    } else {
        d->device = -1;
        name = PlaybackOnlyText;
        valid = false;
    }
    d->deviceList = QStringList{PlaybackOnlyText} + entries + QStringList{NetworkEntryText};
    if (name != d->deviceName) {
        d->deviceName = name;
        emit update(this);
        notify("device");
    }
    updateNetworkHost();
    setRecordable(d->device != -1);
    return valid;
}

void KyVideoSource::onDeviceAddedRemoved()
{
    kyVideoReleaseDeviceClaims(this);
    updateAndValidateDeviceName();
    if (d->configuredDeviceNumber == -1 || d->configuredDeviceNumber == -2)
        return;
    if (d->device != -1 && kyVideoClaimDevice(nullptr, getDeviceKey(d->device, d->deviceName), this))
        return;
    chooseFreeDevice(nullptr);
    emit update(this);
    notify("device");
}

void KyVideoSource::lockConfiguration()
{
    if (d->device < 0)
        return;
    d->configuredDeviceNumber = d->device;
    d->configuredDeviceName = d->deviceName;
    d->deviceID = getHWVideoDeviceID(d->deviceName);
    logMessage(QStringLiteral("Lock: device_name: '") + d->configuredDeviceName + QStringLiteral("' ID: ")
               + d->deviceID);
    notify("deviceID");
}

// --- Network camera ------------------------------------------------------------------

void KyVideoSource::updateNetworkHost()
{
    d->networkHost.clear();
    if (d->device != -2)
        return;
    const QUrl url(d->deviceName);
    d->networkHost = url.isValid() && !url.host().isEmpty() ? url.host(QUrl::FullyDecoded) : QStringLiteral("<unknown>");
}

void KyVideoSource::takeNetworkURL(const QString& text)
{
    QUrl url(text);
    if (url.isValid() && !url.userInfo().isEmpty()) {
        // A URL with user info brings its own credentials.
        d->networkPassword = url.password(QUrl::FullyDecoded);
        url.setPassword(QString());
        d->deviceName = url.toString();
    } else {
        // Without user info (as the property page shows the URL) the user
        // name and password given before stay.
        const QUrl previous(d->deviceName);
        if (url.isValid() && previous.isValid() && !previous.userName().isEmpty() && !url.host().isEmpty()) {
            url.setUserName(previous.userName());
            d->deviceName = url.toString();
        } else {
            d->deviceName = text;
        }
    }
    storeNetworkPassword();
}

QString KyVideoSource::credentialKey() const
{
    return QStringLiteral("video-stream/%1").arg(getObjectID());
}

void KyVideoSource::storeNetworkPassword()
{
    if (isObjectIDSet())
        KyCredentialStore::writeSecret(credentialKey(), d->networkPassword);
}

QString KyVideoSource::getCameraNetworkURL() const
{
    if (d->device != -2)
        return QString();
    if (!isNetworkURLText(d->deviceName))
        return QStringLiteral("rtsp://");
    return withoutUserInfo(d->deviceName);
}

QString KyVideoSource::getCaptureNetworkURL() const
{
    if (d->device != -2 || !isNetworkURLText(d->deviceName))
        return getCameraNetworkURL();
    if (d->networkPassword.isEmpty())
        return d->deviceName;
    QUrl url(d->deviceName);
    url.setPassword(d->networkPassword);
    return url.toString();
}

void KyVideoSource::setCameraNetworkURL(const QString& url)
{
    if (d->device != -2 || url == d->deviceName || url == getCameraNetworkURL())
        return;
    takeNetworkURL(url);
    updateNetworkHost();
    emit update(this);
    emit displayTextChanged();
}

bool KyVideoSource::isCameraNetworkURLVisible() const
{
    return d->device == -2;
}

bool KyVideoSource::getForceTCPOption() const
{
    return d->forceTCP;
}

void KyVideoSource::setForceTCPOption(bool on)
{
    d->forceTCP = on;
}

bool KyVideoSource::isForceTCPVisible() const
{
    return d->device == -2;
}

// --- Resolutions ---------------------------------------------------------------------

namespace {

// Before the first entry of smaller area, after entries of equal area.
void insertByArea(QList<QPair<int, int>>& list, const QPair<int, int>& r)
{
    const qint64 area = qint64(r.first) * r.second;
    int at = 0;
    while (at < list.size() && qint64(list.at(at).first) * list.at(at).second >= area)
        ++at;
    list.insert(at, r);
}

} // namespace

void KyVideoSource::updateResolutionList()
{
    d->resolutionList.clear();
    if (d->device < 0)
        return;
    qCDebug(kyVidCapture) << "Checking for ov5693" << d->device << d->deviceList;
    const QString entry = d->device + 1 < d->deviceList.size() ? d->deviceList.at(d->device + 1) : d->deviceName;
    // A source made to be loaded has no entry yet; loading builds the list.
    if (entry.isEmpty())
        return;
    if (entry.contains(QLatin1String("ov5693")) && entry.contains(QLatin1String("NVidia"))) {
        qCDebug(kyVidCapture) << "OV5693 sensor detected";
        d->resolutionList = {{2592, 1944}, {1920, 1080}, {1280, 720}, {640, 480}, {340, 240}};
        return;
    }
    // Only local cameras open by index; every other entry has no list here.
    std::vector<cv::Size> sizes;
    int count = 0;
    const int index = localCameraIndex(entry);
    bool ok = false;
    if (index >= 0) {
        kyvio::VideoCapture capture(index, kyvio::CAP_V4L2);
        ok = capture.isOpened() && capture.getResolutionList(sizes, count);
        capture.release();
    }
    if (!ok) {
        qCWarning(kyVidCapture) << "ERROR: failed to get resolution list from video device";
        return;
    }
    for (const cv::Size& s : sizes)
        insertByArea(d->resolutionList, qMakePair(s.width, s.height));
    if (sizes.empty())
        d->resolutionList = {{1920, 1080}, {1280, 720}, {640, 480}, {340, 240}};
    const QPair<int, int> stored(d->resolutionWidth, d->resolutionHeight);
    if (stored.first > 0 && stored.second > 0 && !d->resolutionList.contains(stored))
        insertByArea(d->resolutionList, stored);
}
