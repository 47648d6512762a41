// KyPCAPEthernetSource: properties, adapter choice and project element.
// GUI thread.
#include "kypcapethernetsource.h"

#include "kyethernetsourceprivate.h"
#include "kynewethernetsourcedialog.h"
#include "kypropertydescriptor.h"

#include <QtCore/QMutexLocker>
#include <QtXml/QDomElement>

KyPCAPEthernetSource::KyPCAPEthernetSource(const QString& deviceName, const QString& friendlyName, int deviceIndex)
    : KyEthernetSource(deviceName, friendlyName, deviceIndex)
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::TextEdit, QStringLiteral("captureFilter"),
                                         QStringLiteral("Capture filter")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("enableLivePlayback"),
                                         QStringLiteral("Enable live playback")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::TextEdit, QStringLiteral("livePlaybackFilter"),
                                         QStringLiteral("Live playback filter")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::TextEdit, QStringLiteral("commentText"),
                                         QStringLiteral("Comment")));
}

KyPCAPEthernetSource::~KyPCAPEthernetSource()
{
    // The worker ends while this class's hooks still exist; then the
    // adapter is released.
    shutdownSource();
    QMutexLocker lock(&m_captureMutex);
    closeDevice();
}

QString KyPCAPEthernetSource::getType()
{
    return QStringLiteral("ethernet-device");
}

QString KyPCAPEthernetSource::getCaptureFilter() const
{
    QMutexLocker lock(&m_filterMutex);
    return m_captureFilter;
}

void KyPCAPEthernetSource::setCaptureFilter(const QString& filter)
{
    QMutexLocker lock(&m_filterMutex);
    m_captureFilter = filter;
}

QString KyPCAPEthernetSource::getLivePlaybackFilter() const
{
    QMutexLocker lock(&m_filterMutex);
    return m_livePlaybackFilter;
}

void KyPCAPEthernetSource::setLivePlaybackFilter(const QString& filter)
{
    QMutexLocker lock(&m_filterMutex);
    m_livePlaybackFilter = filter;
}

void KyPCAPEthernetSource::setLivePlaybackEnabled(bool on)
{
    m_livePlaybackEnabled.store(on);
    // The property page shows the filter's editor only while this is on.
    propertyChanged(QStringLiteral("livePlaybackFilter"));
}

void KyPCAPEthernetSource::setCommentText(const QString& text)
{
    if (text == m_commentText)
        return;
    m_commentText = text;
    emit commentTextChanged();
}

void KyPCAPEthernetSource::save(QDomDocument& document, QDomElement& element)
{
    KyEthernetSource::save(document, element);
    element.setAttribute(QStringLiteral("pcap_capture_filter"), getCaptureFilter());
    element.setAttribute(QStringLiteral("live_playback_enabled"), isLivePlaybackEnabled() ? 1 : 0);
    element.setAttribute(QStringLiteral("pcap_live_playback_filter"), getLivePlaybackFilter());
    element.setAttribute(QStringLiteral("comment_text"), m_commentText);
}

void KyPCAPEthernetSource::load(KyProject* project, QDomElement& element)
{
    KyEthernetSource::load(project, element);
    setCaptureFilter(element.attribute(QStringLiteral("pcap_capture_filter"), QString()));
    m_livePlaybackEnabled.store(element.attribute(QStringLiteral("live_playback_enabled"), QStringLiteral("0")).toInt()
                                != 0);
    setLivePlaybackFilter(element.attribute(QStringLiteral("pcap_live_playback_filter"), QString()));
    setCommentText(element.attribute(QStringLiteral("comment_text"), QString()));
}

void KyPCAPEthernetSource::setDevice(int index)
{
    QList<NetworkDeviceInfo> devices;
    enumerateEthernetDevices(devices);
        for (const NetworkDeviceInfo& device : qAsConst(devices)) {
        if (device.index == index) {
            d->deviceIndex = index;
            d->deviceName = device.deviceName;
            d->friendlyName = device.friendlyName;
            break;
        }
    }
    d->updateDisplayName();
    update(this);
    refreshAllProperties();
    emit displayTextChanged();
}

int KyPCAPEthernetSource::getDevice() const
{
    return d->deviceIndex;
}

QStringList KyPCAPEthernetSource::getDeviceList() const
{
    QList<NetworkDeviceInfo> devices;
    enumerateEthernetDevices(devices);
    QStringList list;
    for (const NetworkDeviceInfo& device : qAsConst(devices))
        list << KyNewEthernetSourceDialog::deviceText(device);
    return list;
}
