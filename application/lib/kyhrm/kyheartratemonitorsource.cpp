// KyHeartRateMonitorSource: construction, texts, actions and the project
// element. GUI thread.
#include "kyheartratemonitorsource.h"

#include "kyheartratemonitorsourceprivate.h"
#include "kysourcefactory.h"

#include <QtGui/QIcon>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

// One string serves the factory lookup, getType and the saved "type" attribute; changing it also
// changes what is written to project files.
const QString TypeId = QStringLiteral("heart-rate-monitor");

} // namespace

KyHeartRateMonitorSource::KyHeartRateMonitorSource(KyProject* project, const KyBluetoothDeviceInfo& info)
    : d(new KyHeartRateMonitorSourcePrivate(this, project))
{
    d->deviceInfo = info;
}

KyHeartRateMonitorSource::~KyHeartRateMonitorSource()
{
    // These calls belong here and not in the base destructor: once this body has ended, virtual
    // calls no longer reach the hooks overridden in this class.
    KyGenericPacketDataSource::stop();
    waitForIdle();
    // The worker calls the hooks, which use d.
    shutdownSource();
    // Also closes a connection that finishCapture has not released, through the private
    // destructor.
    delete d;
}

KyBluetoothDeviceInfo KyHeartRateMonitorSource::getDeviceInfo() const
{
    return d->deviceInfo;
}

// --- Texts ------------------------------------------------------------------

const QString KyHeartRateMonitorSource::getObjectText()
{
    // captureFrame calls this on the packet worker too, for its link-lost message, so it must stay
    // a plain read of deviceInfo.
    if (!d->deviceInfo.isValid())
        return QStringLiteral("Unknown HRM");
    return d->deviceInfo.getName() + QStringLiteral(" (") + d->deviceInfo.getAddress() + QLatin1Char(')');
}

QIcon KyHeartRateMonitorSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/hrm.png"));
}

QString KyHeartRateMonitorSource::getDisplayText() const
{
    return QStringLiteral("HRM");
}

QString KyHeartRateMonitorSource::getScriptParameters()
{
    // One name per element of a sample's script value, bound by position:
    // [time, accuracy, rate].
    return QStringLiteral("(time,accuracy,hz)");
}

KySourceDescriptor* KyHeartRateMonitorSource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(TypeId);
}

QString KyHeartRateMonitorSource::getType()
{
    return TypeId;
}

QList<QAction*> KyHeartRateMonitorSource::actions(QWidget* parent)
{
    return KyGenericPacketDataSource::actions(parent) + d->sensorActions(parent);
}

// --- Project file -----------------------------------------------------------

void KyHeartRateMonitorSource::save(QDomDocument& document, QDomElement& element)
{
    KyGenericPacketDataSource::save(document, element);
    // Set after the base has written its part: setAttribute replaces an existing value, so this
    // type stands.
    element.setAttribute(QStringLiteral("type"), TypeId);
    // Without a valid device the three attributes are left out, and load then finds an empty name
    // and address and keeps the info it has.
    if (d->deviceInfo.isValid()) {
        element.setAttribute(QStringLiteral("name"), d->deviceInfo.getName());
        element.setAttribute(QStringLiteral("address"), d->deviceInfo.getAddress());
        // Decimal text, because load reads it back with toUInt in base 10.
        element.setAttribute(QStringLiteral("class_of_device"), QString::number(d->deviceInfo.getClassOfDevice()));
    }
    d->saveSignals(document, element);
}

void KyHeartRateMonitorSource::load(KyProject* project, QDomElement& element)
{
    KyGenericPacketDataSource::load(project, element);
    const QString name = element.attribute(QStringLiteral("name"));
    const QString address = element.attribute(QStringLiteral("address"));
    // Unreadable gives 0.
    const quint32 classOfDevice = element.attribute(QStringLiteral("class_of_device")).toUInt();
    // Both name and address are needed; if either is missing, the info given at construction
    // stays. A class of device of 0 does not prevent the replacement.
    if (!name.isEmpty() && !address.isEmpty())
        d->deviceInfo = KyBluetoothDeviceInfo(name, address, classOfDevice);
    d->loadSignals(element, QString());
}
