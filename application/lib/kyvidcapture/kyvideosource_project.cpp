// KyVideoSource: its element of the project file ("Pelkora.project"),
// loading with the device claim and the second loading pass. GUI thread.
#include "kyvideosource.h"

#include "kycredentialstore.h"
#include "kyimagepreprocessordescriptor.h"
#include "kyimagepreprocessorfactory.h"
#include "kyproject.h"
#include "kyvideosourceprivate.h"

#include <QtCore/QUrl>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

// A decimal attribute; missing or not a number gives `fallback` when the
// attribute is absent, 0 when it is not a number.
qint64 number(const QDomElement& element, const char* name, qint64 fallback = 0)
{
    const QString name16 = QLatin1String(name);
    if (!element.hasAttribute(name16))
        return fallback;
    bool ok = false;
    const qint64 value = element.attribute(name16).toLongLong(&ok, 10);
    return ok ? value : 0;
}

// A camera URL without the password of its user info (the user name stays,
// as the project file keeps it); *secrets: the password as it may stand in
// a file, encoded and decoded. A URL the parser refuses (a '/', '#' or '@'
// in the password, a port out of range) is cut by its text: its user info
// runs from "://" to the last '@', the password from the first ':' in it.
QString urlWithoutPassword(const QString& value, QStringList* secrets)
{
    QUrl url(value);
    if (url.isValid()) {
        if (url.password().isEmpty())
            return value;
        *secrets << url.password(QUrl::FullyDecoded) << url.password(QUrl::FullyEncoded);
        secrets->removeDuplicates();
        url.setPassword(QString());
        return url.toString();
    }
    const int scheme = value.indexOf(QLatin1String("://"));
    const int at = value.lastIndexOf(QLatin1Char('@'));
    const int colon = scheme < 0 ? -1 : value.indexOf(QLatin1Char(':'), scheme + 3);
    if (colon < 0 || at < colon + 2)
        return value;
    const QString password = value.mid(colon + 1, at - colon - 1);
    *secrets << password << QUrl::fromPercentEncoding(password.toUtf8());
    secrets->removeDuplicates();
    return value.left(colon) + value.mid(at);
}

} // namespace

void KyVideoSource::registerProjectSecrets()
{
    KyProject::registerSecretAttribute({QStringLiteral("Source"), QStringLiteral("video-stream"),
                                        QStringLiteral("network_url"), &urlWithoutPassword});
}

void KyVideoSource::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), getType());
    element.setAttribute(QStringLiteral("object_id"), QString::number(getObjectID()));
    element.setAttribute(QStringLiteral("device_no"), d->device);
    element.setAttribute(QStringLiteral("cf_device_no"), d->configuredDeviceNumber);
    if (!d->deviceID.isEmpty())
        element.setAttribute(QStringLiteral("device_id"), d->deviceID);
    if (!d->configuredDeviceName.isEmpty())
        element.setAttribute(QStringLiteral("cf_device_name"), d->configuredDeviceName);
    element.setAttribute(QStringLiteral("user_display_text"), d->userDisplayText);
    element.setAttribute(QStringLiteral("user_short_display_text"), d->userShortDisplayText);
    element.setAttribute(QStringLiteral("frame_rate"), d->frameRate);
    element.setAttribute(QStringLiteral("start_sync_delay"), d->syncDelay);
    element.setAttribute(QStringLiteral("video_resolution_width"), d->resolutionWidth);
    element.setAttribute(QStringLiteral("video_resolution_height"), d->resolutionHeight);
    if (d->device == -2) {
        // The device name holds no password; it lives in the credential
        // store under the object id.
        element.setAttribute(QStringLiteral("network_url"), d->deviceName);
        storeNetworkPassword();
    }
    element.setAttribute(QStringLiteral("force_tcp"), d->forceTCP ? 1 : 0);
    element.setAttribute(QStringLiteral("encoder"), d->encoder.encoder);
    element.setAttribute(QStringLiteral("rotation"), d->rotation);
    element.setAttribute(QStringLiteral("flip"), d->flip);
    element.setAttribute(QStringLiteral("encoder_bitrate"), d->encoder.bitRate);
    element.setAttribute(QStringLiteral("encoder_crf"), d->encoder.crf);
    element.setAttribute(QStringLiteral("h264_gop_size"), d->encoder.gopSize);
    element.setAttribute(QStringLiteral("h264_preset"), d->encoder.preset);
    element.setAttribute(QStringLiteral("h264_tune"), d->encoder.tune);
    element.setAttribute(QStringLiteral("h264_use_nvidia_encoder"), d->encoder.useNVidiaEncoder ? 1 : 0);
    element.setAttribute(QStringLiteral("vp8_deadline"), d->encoder.vp8Deadline);
    element.setAttribute(QStringLiteral("vp8_cpu_used"), d->encoder.vp8CPUUsage);
    for (KyImagePreProcessorDescriptor* descriptor : d->activePreProcessors) {
        QDomElement child = document.createElement(QStringLiteral("ImagePreProcessor"));
        child.setAttribute(QStringLiteral("type"), descriptor->getName());
        element.appendChild(child);
    }
    element.setAttribute(QStringLiteral("comment_text"), d->comment);
    d->solectrixSettings->save(element);
}

void KyVideoSource::load(KyProject* project, QDomElement& element)
{
    KyDataSource::load(project, element);
    d->device = int(number(element, "device_no", 0));
    d->configuredDeviceNumber = int(number(element, "cf_device_no", -999));
    d->configuredDeviceName = element.attribute(QStringLiteral("cf_device_name"));
    d->deviceID = element.attribute(QStringLiteral("device_id"));
    d->frameRate = int(number(element, "frame_rate", 25));
    d->resolutionWidth = int(number(element, "video_resolution_width", 0));
    d->resolutionHeight = int(number(element, "video_resolution_height", 0));
    d->syncDelay = int(number(element, "start_sync_delay", 0));
    if (d->configuredDeviceNumber == -999)
        d->configuredDeviceNumber = d->device;
    if (d->device == -2) {
        const QString url = element.attribute(QStringLiteral("network_url"), QStringLiteral("rtsp://"));
        // A password written by an older version moves into the store; the
        // next save writes the URL without it.
        const QUrl parsed(url);
        d->deviceName.clear();
        if (parsed.isValid() && !parsed.password().isEmpty()) {
            takeNetworkURL(url);
            // ... and out of the project's backups, this URL as it stands
            // (every camera URL's password leaves them too:
            // registerProjectSecrets).
            if (project)
                project->noteSecretRemovedFromFile(url, d->deviceName);
        } else {
            d->deviceName = url;
            d->networkPassword = isObjectIDSet() ? KyCredentialStore::readSecret(credentialKey()) : QString();
        }
    }
    d->userDisplayText = element.attribute(QStringLiteral("user_display_text"));
    d->userShortDisplayText = element.attribute(QStringLiteral("user_short_display_text"));
    d->rotation = int(number(element, "rotation"));
    d->flip = int(number(element, "flip"));
    d->encoder.encoder = int(number(element, "encoder"));
    d->forceTCP = number(element, "force_tcp") != 0;
    d->encoder.bitRate = int(number(element, "encoder_bitrate", 0));
    d->encoder.crf = int(number(element, "encoder_crf", 23));
    d->encoder.gopSize = int(number(element, "h264_gop_size", 250));
    d->encoder.preset = element.attribute(QStringLiteral("h264_preset"), QStringLiteral("veryfast"));
    d->encoder.tune = element.attribute(QStringLiteral("h264_tune"));
    d->encoder.useNVidiaEncoder = number(element, "h264_use_nvidia_encoder") != 0;
    d->encoder.vp8Deadline = int(number(element, "vp8_deadline", 1));
    d->encoder.vp8CPUUsage = int(number(element, "vp8_cpu_used"));

    d->activePreProcessors.clear();
    const QDomNodeList children = element.elementsByTagName(QStringLiteral("ImagePreProcessor"));
    for (int i = 0; i < children.size(); ++i) {
        const QString type = children.at(i).toElement().attribute(QStringLiteral("type"));
        if (type.isEmpty())
            continue;
        if (KyImagePreProcessorDescriptor* descriptor = KyImagePreProcessorFactory::instance()->getDescriptor(type))
            d->activePreProcessors.append(descriptor);
    }
    d->comment = element.attribute(QStringLiteral("comment_text"));
    d->solectrixSettings->load(element);

    updateAndValidateDeviceName();
    if (d->device >= 0) {
        const QString key = getDeviceKey(d->device, d->deviceName);
        if (!kyVideoClaimDevice(project, key, this)) {
            qCInfo(kyVidCapture) << "Video-device:" << key << " already occupied";
            d->delayedDeviceChoice = true;
        }
    }
    updateResolutionList();
    buildImageProcessorsAction();
}

void KyVideoSource::delayLoad(KyProject* project, QDomElement& element)
{
    KyDataSource::delayLoad(project, element);
    if (!d->delayedDeviceChoice)
        return;
    chooseFreeDevice(project);
    setRecordable(d->device != -1);
}
