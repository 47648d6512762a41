// KyGPSSource: construction, settings, texts, the project element and the
// log-file hooks. GUI thread, except readFrame and writeFrame (packet worker).
#include "kygpssource.h"

#include "kygpsdata.h"
#include "kygpsdevice.h"
#include "kygpsdeviceenumerator.h"
#include "kygpsexportnmea.h"
#include "kygpsexporttocsv.h"
#include "kygpslocationsensor.h"
#include "kygpssourceprivatedata.h"
#include "kygpssourceqmlproxy.h"
#include "kyhalmanager.h"
#include "kylogdatafile.h"
#include "kynmeaparser.h"
#include "kypmtkcommandset.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kysirfcommandset.h"
#include "kysourcefactory.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QMutexLocker>
#include <QtCore/QRegularExpression>
#include <QtCore/QUrl>
#include <QtGui/QIcon>
#include <QtGui/QRegularExpressionValidator>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

// The side stream is created, reopened and checked with the same suffix, so a new value here would
// leave existing side files unfound.
const QString Suffix = QStringLiteral("gps");
const QString DataHeaderText = QStringLiteral("GPS packet data log file");
// The class is matched by name, through inherits() and the project's type lookup, so this text has
// to equal the class name exactly.
const QString SocketSourceClass = QStringLiteral("KyGenericSocketSource");
// The position in this table is the index that the baudRate property exchanges. Project files hold
// the rate itself, so an added rate moves indexes but leaves saved projects valid.
const int BaudRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

// Process-wide tables shared by every GPS source; GUI thread only.
struct RegistryEntry
{
    // Handed out once per address and kept for the life of the process, so a second source on the
    // same address shows the same number.
    int number = 0;
    QString description;
};
QHash<QString, RegistryEntry>& registry()
{
    // Keyed by the exact address text, so two spellings that differ only in case get two entries
    // and two numbers.
    static QHash<QString, RegistryEntry> table;
    return table;
}
// Only counts up. Sources without an address draw from it too, without leaving a registry entry,
// so the numbers in the registry can have gaps.
int g_nextSourceNumber = 0;

QList<KyReference<KyGPSDevice>>& deviceList()
{
    static QList<KyReference<KyGPSDevice>> list;
    return list;
}
const QList<KyReference<KyGPSDevice>>& enumeratedDevices()
{
    // An empty list counts as not yet enumerated. On a machine without serial ports each call
    // therefore enumerates again, while a filled list stays as it is until
    // clearSerialDeviceList().
    if (deviceList().isEmpty())
        KyGPSDeviceEnumerator::enumerate(deviceList());
    // This is the shared list itself, not a copy. Don't hold the reference across
    // clearSerialDeviceList().
    return deviceList();
}

QString schemeOf(const QString& address)
{
    const QUrl url(address);
    return url.isValid() ? url.scheme().toLower() : QString();
}

bool isNetworkScheme(const QString& scheme)
{
    return scheme == QLatin1String("tcp") || scheme == QLatin1String("udp") || scheme == QLatin1String("gpsd")
           || scheme == QLatin1String("etesta");
}

// Decimal integer; text that is not one reads as 0.
int intAttribute(const QDomElement& element, const char* name, const char* fallback)
{
    // The fallback stands in for a missing attribute only. With fallback "4800", an element
    // without baud_rate gives 4800, but one holding "abc" or an empty text gives 0.
    return element.attribute(QLatin1String(name), QLatin1String(fallback)).toInt();
}

} // namespace

KyGPSSource::KyGPSSource(KyProject* project, const QString& deviceAddress, const QString& deviceDescription)
    : d(new KyGPSSourcePrivateData(project, this))
{
    // With an address the number comes from the registry, otherwise straight from the counter. If
    // load() later sets an address, the source changes over to that address's number and the one
    // drawn here isn't used again.
    if (!deviceAddress.isEmpty())
        setDeviceAddress(deviceAddress, deviceDescription);
    else
        d->sourceNumber = g_nextSourceNumber++;
    d->qmlProxy = KyReference<KyObject>(new KyGPSSourceQMLProxy(this));

    using P = KyPropertyDescriptor;
    // Each name here is also the name of a Q_PROPERTY in the header, and each Choice has a
    // companion property with "List" appended that holds its texts. The propertyChanged signals
    // use the same names, so a rename has to cover all three places.
    addProperty(new P(this, P::LineEdit, QStringLiteral("displayText"), QStringLiteral("Display name")));
    // The validator accepts exactly four characters, the first not a digit: "GPS1" passes, "1GPS"
    // doesn't and "GPS" is still incomplete. It guards the editor only; setUserShortDisplayText()
    // and load() take any text, and an empty one brings back the generated name.
    addProperty(new P(this, P::LineEdit, QStringLiteral("shortDisplayText"), QStringLiteral("Short name"),
                      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Z_]{1}[A-Z0-9_]{3}")))));
    addProperty(new P(this, P::Choice, QStringLiteral("protocolMode"), QStringLiteral("Mode")));
    addProperty(new P(this, P::Choice, QStringLiteral("device"), QStringLiteral("GPS device")));
    addProperty(new P(this, P::Choice, QStringLiteral("locationSensor"), QStringLiteral("Sensor")));
    addProperty(new P(this, P::Choice, QStringLiteral("proprietaryCommandSet"), QStringLiteral("Command set")));
    addProperty(new P(this, P::SpinBox, QStringLiteral("updateRate"), QStringLiteral("Update rate (ms)"),
                      MinUpdateRateInMs, MaxUpdateRateInMs, 10));
    addProperty(new P(this, P::Choice, QStringLiteral("baudRate"), QStringLiteral("Baudrate")));
    addProperty(new P(this, P::Choice, QStringLiteral("dataBits"), QStringLiteral("Data bits")));
    addProperty(new P(this, P::Choice, QStringLiteral("parity"), QStringLiteral("Parity")));
    addProperty(new P(this, P::Choice, QStringLiteral("stopBits"), QStringLiteral("Stop bits")));
    addProperty(new P(this, P::Choice, QStringLiteral("networkSource"), QStringLiteral("Network source")));
    addProperty(new P(this, P::LineEdit, QStringLiteral("networkAddress"), QStringLiteral("Network URL:")));
    addProperty(new P(this, P::TextEdit, QStringLiteral("commentText"), QStringLiteral("Comment")));

    addQMLSourceProperty(QStringLiteral("latitude"), 0.0, false);
    addQMLSourceProperty(QStringLiteral("longitude"), 0.0, false);
    addQMLSourceProperty(QStringLiteral("altitude"), 0.0, false);
    addQMLSourceProperty(QStringLiteral("seaLevelAltitude"), 0.0, false);
    addQMLSourceProperty(QStringLiteral("geoidLevelAltitude"), 0.0, false);
    addQMLSourceProperty(QStringLiteral("bearing"), 0.0, false);
    addQMLSourceProperty(QStringLiteral("speed"), 0.0, false);
    addQMLSourceProperty(QStringLiteral("dateTime"), QDateTime(), false);
    addQMLSourceProperty(QStringLiteral("magneticVariation"), 0.0, false);

    // Offered for every log file of the source.
    addExporter(new KyGPSExportToCSV(this));
    addExporter(new KyGPSExportNMEA(this));

    connect(KyHALManager::instance(), &KyHALManager::deviceAdded, d, &KyGPSSourcePrivateData::hwDeviceAddedRemoved);
    connect(KyHALManager::instance(), &KyHALManager::deviceRemoved, d,
            &KyGPSSourcePrivateData::hwDeviceAddedRemoved);
    // A source may be built without a project. It then has no socket sources to offer, and
    // socketSources() returns an empty list.
    if (project) {
        // d is the context: the connections end with the source.
        connect(project, &KyProject::newSourceAdded, d,
                [this](KySource* added) { onComponentAddedOrRemoved(added); }, Qt::DirectConnection);
        connect(project, &KyProject::componentRemoved, d,
                [this](KyComponent* removed) { onComponentAddedOrRemoved(removed); }, Qt::DirectConnection);
    }
}

KyGPSSource::~KyGPSSource()
{
    // Capture has to be over before anything is torn down, because the packet worker still uses d
    // and the side streams until then.
    stop();
    waitForIdle();
    // The worker calls the hooks, which use d and the side streams.
    shutdownSource();
    // Deleting d also cuts the constructor's signal connections, which have it as receiver or
    // context, so no device or project signal can reach this half-destroyed object through them.
    delete d;
    closeAllPacketDataFile();
}

void KyGPSSource::onComponentAddedOrRemoved(KyComponent* component)
{
    // The choice list and the selected index are both worked out from the project's current socket
    // sources. If the second of two is selected the index is 2, and once the first is gone it is
    // 1, so views have to read them again.
    if (component && component->inherits(SocketSourceClass.toLatin1().constData()))
        emit propertyChanged(QStringLiteral("networkSource"));
}

KyProject* KyGPSSource::getProject() const
{
    return d->project;
}

QList<KyReference<KyGPSDevice>> KyGPSSource::getSerialDevices()
{
    // Callers get a copy of the list, which a later clearSerialDeviceList() doesn't empty.
    return enumeratedDevices();
}

void KyGPSSource::clearSerialDeviceList()
{
    deviceList().clear();
}

// --- Texts ------------------------------------------------------------------

QString KyGPSSource::getDisplayText() const
{
    // The user's short name wins; without one the name is built from the source number, such as
    // "GPS3".
    if (!d->userShortDisplayText.isEmpty())
        return d->userShortDisplayText;
    return QStringLiteral("GPS%1").arg(d->sourceNumber);
}

const QString KyGPSSource::getObjectText()
{
    // Three forms in order of preference: the user's own text, the network source that delivers
    // the data, then the device address.
    if (!d->userDisplayText.isEmpty())
        return d->userDisplayText + QStringLiteral(" - ") + getDisplayText();
    const KyReference<KyDataSource> network = getNetworkSource();
    if (network)
        return QStringLiteral("GPS @ ") + network->getDisplayText();
    QString address = d->deviceAddress.left(20);
    if (d->deviceAddress.size() > 20)
        address += QStringLiteral("...");
    return QStringLiteral("GPS (%1) - ").arg(address) + getDisplayText();
}

QIcon KyGPSSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/gps.png"));
}

KyReference<KySource> KyGPSSource::getParentSource() const
{
    // A direct connection gives a null reference, meaning the source has no parent.
    // setNetworkSource() has to announce parentSourceChanged for this reason.
    return KyReference<KySource>(getNetworkSource().get());
}

QString KyGPSSource::getScriptParameters()
{
    return QStringLiteral("(time,latitude,longitude, sea_level_altitude,\n"
                          "geoid_level_altitude,bearing,speed,fix_quality,\n"
                          "number_of_satelites, gps_time, magnetic_variation,\n"
                          "sat_data1,sat_data2,sat_data3,sat_data4, sat_data5,\n"
                          "sat_data6,sat_data7,sat_data8,sat_data9,sat_data10,\n"
                          "sat_data11,sat_data12)");
}

QObject* KyGPSSource::getQMLProxy()
{
    if (d->qmlProxy)
        return d->qmlProxy.get();
    return KyGenericPacketDataSource::getQMLProxy();
}

KySourceDescriptor* KyGPSSource::getDescriptor() const
{
    // The lookup name is the same text that getType() returns and save() writes as "type", so the
    // three have to change together.
    return KySourceFactory::instance()->getDescriptorByName(QStringLiteral("gps-device"));
}

QString KyGPSSource::getType()
{
    return QStringLiteral("gps-device");
}

// --- Device address and connection -----------------------------------------

QString KyGPSSource::getDeviceAddress() const
{
    // configMutex guards the address, the network source and the command set, which are shared
    // between threads. The copy is made under the lock, so the caller can go on using it after the
    // lock is released.
    QMutexLocker lock(&d->configMutex);
    return d->deviceAddress;
}

QString KyGPSSource::getDeviceDescription() const
{
    return d->deviceDescription;
}

int KyGPSSource::getSourceNumber() const
{
    return d->sourceNumber;
}

void KyGPSSource::setDeviceAddress(const QString& address, const QString& description)
{
    if (address.isEmpty()) {
        emit update(this);
        return;
    }
    {
        // The block ends the lock before update is emitted, since a slot that calls
        // getDeviceAddress() takes the same mutex.
        QMutexLocker lock(&d->configMutex);
        d->deviceAddress = address;
    }
    // A known address keeps its number and takes over the newest description. Starting from 0,
    // addresses A, B and A again give the numbers 0, 1 and 0.
    auto it = registry().find(address);
    if (it == registry().end())
        it = registry().insert(address, RegistryEntry{g_nextSourceNumber++, description});
    else
        it->description = description;
    d->sourceNumber = it->number;
    d->deviceDescription = it->description;
    // For the location service the name of the selected sensor replaces the description passed in.
    // An index outside the sensor list falls back to 0, and with no sensors at all the passed
    // description stays.
    if (d->scheme() == QLatin1String("system")) {
        d->locationSensorNames = KyGPSLocationSensor::getSensorList();
        if (d->locationSensorIndex < 0 || d->locationSensorIndex >= d->locationSensorNames.size())
            d->locationSensorIndex = 0;
        if (!d->locationSensorNames.isEmpty())
            d->deviceDescription = d->locationSensorNames.at(d->locationSensorIndex);
    }
    emit update(this);
}

int KyGPSSource::getDevice() const
{
    const QString scheme = d->scheme();
    const QList<KyReference<KyGPSDevice>>& devices = enumeratedDevices();
    if (scheme == QLatin1String("rs232")) {
        const QString port = getDeviceAddress().mid(8);
        for (int i = 0; i < devices.size(); ++i) {
            if (devices.at(i)->getPortName() == port)
                return i;
        }
        return 0;
    }
    if (scheme == QLatin1String("tcp") || scheme == QLatin1String("udp"))
        return devices.size();
    return 0;
}

void KyGPSSource::setDevice(int index)
{
    const QList<KyReference<KyGPSDevice>>& devices = enumeratedDevices();
    // An index outside the list changes nothing, but the signals below still go out, so a view
    // that showed the rejected choice can return to the real one.
    if (index >= 0 && index < devices.size()) {
        const KyReference<KyGPSDevice> device = devices.at(index);
        setDeviceAddress(QStringLiteral("RS232://") + device->getPortName(), device->getDeviceDescription());
    }
    emit refreshAllProperties();
    emit displayTextChanged();
}

QStringList KyGPSSource::getDeviceList() const
{
    QStringList names;
    // The entries keep the order of the shared list, which makes a position in this list a valid
    // argument for setDevice().
    for (const KyReference<KyGPSDevice>& device : enumeratedDevices())
        names.append(device->getFriendlyName());
    return names;
}

int KyGPSSource::getProtocolMode() const
{
    const QString scheme = d->scheme();
    // The order here, the texts of getProtocolModeList() and the case labels in setProtocolMode()
    // form one numbering: "udp" is 3 in all of them. A new mode has to be added at the same place
    // in each.
    static const QStringList schemes = {QStringLiteral("system"), QStringLiteral("rs232"), QStringLiteral("tcp"),
                                        QStringLiteral("udp"),    QStringLiteral("etesta"), QStringLiteral("gpsd")};
    // A scheme that isn't in the list gives -1 from indexOf(), which qMax turns into mode 0, the
    // system service. A source without an address therefore shows that mode as well.
    return qMax(0, schemes.indexOf(scheme));
}

QStringList KyGPSSource::getProtocolModeList() const
{
    return {QStringLiteral("System service"), QStringLiteral("NMEA over RS232"), QStringLiteral("NMEA over TCP"),
            QStringLiteral("NMEA over UDP"),  QStringLiteral("eTesta GPS"),      QStringLiteral("GPSd")};
}

void KyGPSSource::setProtocolMode(int mode)
{
    // The current address is the starting point, so host and port survive a change between the
    // network modes.
    QUrl url(getDeviceAddress(), QUrl::TolerantMode);
    switch (mode) {
    case 0:
        {
            QMutexLocker lock(&d->configMutex);
            // The address is written directly, not through setDeviceAddress(), so the registry
            // isn't consulted and the source keeps its number.
            d->deviceAddress = QStringLiteral("SYSTEM://service@local");
        }
        d->locationSensorNames = KyGPSLocationSensor::getSensorList();
        if (d->locationSensorIndex < 0 || d->locationSensorIndex >= d->locationSensorNames.size())
            d->locationSensorIndex = 0;
        if (!d->locationSensorNames.isEmpty())
            d->deviceDescription = d->locationSensorNames.at(d->locationSensorIndex);
        break;
    case 1: {
        const QList<KyReference<KyGPSDevice>>& devices = enumeratedDevices();
        if (devices.isEmpty()) {
            QMutexLocker lock(&d->configMutex);
            // Without any port the bare scheme still puts the source in serial mode, with an empty
            // port name.
            d->deviceAddress = QStringLiteral("RS232://");
        } else {
            const KyReference<KyGPSDevice> device = devices.first();
            setDeviceAddress(QStringLiteral("RS232://") + device->getPortName(), device->getDeviceDescription());
        }
        // A serial receiver is read directly. A network source left in place would keep the serial
        // parameters hidden, because isRS232ParamsVisible() requires that there is none.
        if (getNetworkSource())
            setNetworkSource(nullptr);
        break;
    }
    case 2:
    case 3:
    case 4:
    case 5: {
        static const char* const schemes[] = {"tcp", "udp", "etesta", "gpsd"};
        // Modes 2 to 5 map to table entries 0 to 3, so mode 4 picks "etesta". Host "gps" with port
        // 5000 under tcp becomes the same host and port under udp when mode 3 is chosen.
        url.setScheme(QLatin1String(schemes[mode - 2]));
        if (url.host().isEmpty())
            url.setHost(QStringLiteral("localhost"));
        if (url.port() == -1)
            url.setPort(1234);
        url.setPath(QString());
        // The lock ends with this case block, before the signals below let slots read the address
        // again.
        QMutexLocker lock(&d->configMutex);
        d->deviceAddress = url.toString();
        break;
    }
    default:
        // Only the entries of the mode list are offered; anything else is
        // left as it is.
        return;
    }
    // The mode decides which of these settings apply and what they hold, so their values and
    // visibility have to be read anew.
    for (const char* name : {"device", "locationSensor", "baudRate", "dataBits", "parity", "stopBits",
                             "networkSource", "networkAddress", "proprietaryCommandSet"})
        emit propertyChanged(QLatin1String(name));
    emit displayTextChanged();
    emit update(this);
}

QString KyGPSSource::getNetworkAddress() const
{
    const QString address = getDeviceAddress();
    // In serial and system mode the address isn't a network URL, so the field reads as empty.
    return isNetworkScheme(schemeOf(address)) ? address : QString();
}

void KyGPSSource::setNetworkAddress(const QString& url)
{
    const QString scheme = schemeOf(url);
    // A URL with another scheme is dropped and the old address stays, so this field can't switch
    // the source to serial or system mode.
    if (!isNetworkScheme(scheme))
        return;
    {
        QMutexLocker lock(&d->configMutex);
        d->deviceAddress = url;
    }
    // The description carries the scheme alone: a "tcp" URL gives "TCP connection @".
    d->deviceDescription = scheme.toUpper() + QStringLiteral(" connection @");
    emit update(this);
}

QList<KyReference<KyDataSource>> KyGPSSource::socketSources() const
{
    if (!d->project)
        return {};
    return d->project->getDataSourceListMatchingType(SocketSourceClass.toLatin1().constData());
}

int KyGPSSource::getNetworkSourceIndex() const
{
    const KyReference<KyDataSource> network = getNetworkSource();
    if (!network)
        return 0;
    const QList<KyReference<KyDataSource>> list = socketSources();
    for (int i = 0; i < list.size(); ++i) {
        // Index 0 stands for the direct connection, so list positions are shifted by one: the
        // second socket source has index 2.
        if (list.at(i).get() == network.get())
            return i + 1;
    }
    return 0;
}

void KyGPSSource::setNetworkSourceIndex(int index)
{
    if (index == 0) {
        setNetworkSource(nullptr);
        return;
    }
    // The list is fetched again at this moment, so an index chosen from an older, longer list can
    // be out of range. It is then ignored and the present connection stays.
    const QList<KyReference<KyDataSource>> list = socketSources();
    qCDebug(kyGps) << "index" << index - 1 << list.size();
    if (index - 1 >= 0 && index - 1 < list.size())
        setNetworkSource(list.at(index - 1).get());
}

QStringList KyGPSSource::getNetworkSourceList() const
{
    // This first entry is what shifts the indexes by one in getNetworkSourceIndex() and
    // setNetworkSourceIndex().
    QStringList texts{QStringLiteral("Direct connection")};
    for (const KyReference<KyDataSource>& source : socketSources())
        texts.append(source->getObjectText());
    return texts;
}

void KyGPSSource::setNetworkSource(KyDataSource* source)
{
    {
        QMutexLocker lock(&d->configMutex);
        // Setting the source that is already in use ends here without signals.
        if (d->networkSource.get() == source)
            return;
        d->networkSource = source;
    }
    // Sent after the lock is released, because slots that ask for the parent or the texts end up
    // in getNetworkSource(), which takes the same mutex.
    emit parentSourceChanged(this);
    for (const char* name : {"device", "baudRate", "dataBits", "parity", "stopBits", "networkAddress"})
        emit propertyChanged(QLatin1String(name));
    emit displayTextChanged();
    emit update(this);
}

KyReference<KyDataSource> KyGPSSource::getNetworkSource() const
{
    QMutexLocker lock(&d->configMutex);
    return d->networkSource;
}

QIODevice* KyGPSSource::getNMEADevice() const
{
    return d->nmeaDevice;
}

bool KyGPSSource::queueNMEAOutput(const QByteArray& bytes)
{
    return d->queueOutput(bytes);
}

// --- Serial parameters ------------------------------------------------------

int KyGPSSource::getBaudRateIndex() const
{
    // The rate itself is stored and its index searched for on demand: 9600 gives 2. A rate outside
    // the table is logged and shown as the first entry, while the stored value stays unchanged.
    for (int i = 0; i < int(std::size(BaudRates)); ++i) {
        if (BaudRates[i] == d->baudRate)
            return i;
    }
    qCDebug(kyGps) << QStringLiteral("Invalid/Unsupported bitrate %1").arg(d->baudRate);
    return 0;
}

void KyGPSSource::setBaudRateIndex(int index)
{
    // A rejected index leaves the previous rate in force. The setters for data bits and stop bits
    // do the same.
    if (index < 0 || index >= int(std::size(BaudRates))) {
        qCDebug(kyGps) << QStringLiteral("Invalid/Unsupported bitrate index %1").arg(index);
        return;
    }
    d->baudRate = BaudRates[index];
}

QStringList KyGPSSource::getBaudRateList() const
{
    QStringList list;
    for (int rate : BaudRates)
        list.append(QString::number(rate));
    return list;
}

int KyGPSSource::getDataBitsIndex() const
{
    // Indexes 0 to 3 stand for 5 to 8 bits. Any other stored value is reported as index 3, which
    // is 8 bits, without being changed.
    if (d->dataBits >= 5 && d->dataBits <= 8)
        return d->dataBits - 5;
    qCDebug(kyGps) << QStringLiteral("Invalid/Unsupported data bits %1").arg(d->dataBits);
    return 3;
}

void KyGPSSource::setDataBitsIndex(int index)
{
    if (index < 0 || index > 3) {
        qCDebug(kyGps) << QStringLiteral("Invalid/Unsupported data bits index %1").arg(index);
        return;
    }
    d->dataBits = index + 5;
}

QStringList KyGPSSource::getDataBitsList() const
{
    return {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")};
}

int KyGPSSource::getParityIndex() const
{
    return d->parityIndex;
}

void KyGPSSource::setParityIndex(int index)
{
    d->parityIndex = index;
}

QStringList KyGPSSource::getParityList() const
{
    // Parity, unlike the other serial parameters, is stored and saved as its position in this
    // list: "2" in a project file means Odd. Reordering the entries would change the meaning of
    // existing projects.
    return {QStringLiteral("None"), QStringLiteral("Even"), QStringLiteral("Odd"), QStringLiteral("Space"),
            QStringLiteral("Mark")};
}

int KyGPSSource::getStopBitsIndex() const
{
    // One stop bit is index 0 and two are index 1; any other stored value is shown as one.
    if (d->stopBits == 1 || d->stopBits == 2)
        return d->stopBits - 1;
    qCDebug(kyGps) << QStringLiteral("Invalid/Unsupported stop bits %1").arg(d->stopBits);
    return 0;
}

void KyGPSSource::setStopBitsIndex(int index)
{
    if (index < 0 || index > 1) {
        qCDebug(kyGps) << QStringLiteral("Invalid/Unsupported stop bits index %1").arg(index);
        return;
    }
    d->stopBits = index + 1;
}

QStringList KyGPSSource::getStopBitsList() const
{
    return {QStringLiteral("1"), QStringLiteral("2")};
}

int KyGPSSource::getBaudRate() const
{
    return d->baudRate;
}

int KyGPSSource::getDataBits() const
{
    return d->dataBits;
}

int KyGPSSource::getStopBits() const
{
    return d->stopBits;
}

// --- Receiver commands and rates -------------------------------------------

int KyGPSSource::getProprietaryCommandSet() const
{
    // The number is derived from the class of the installed object, with null as 0. It goes into
    // the project file, so 1 and 2 have to keep their meaning here, in the setter and in the list
    // of texts.
    QMutexLocker lock(&d->configMutex);
    if (!d->commandSet)
        return 0;
    if (d->commandSet->inherits("KyPMTKCommandSet"))
        return 1;
    if (d->commandSet->inherits("KySiRFCommandSet"))
        return 2;
    return 0;
}

void KyGPSSource::setProprietaryCommandSet(int type)
{
    // The object is built before the lock is taken, which keeps the locked part down to the
    // exchange. Any type other than 1 or 2 leaves the reference null and so removes the present
    // command set.
    KyReference<KyNMEACommandSet> set;
    if (type == 1)
        set = new KyPMTKCommandSet();
    else if (type == 2)
        set = new KySiRFCommandSet();
    QMutexLocker lock(&d->configMutex);
    d->commandSet = set;
}

QStringList KyGPSSource::getProprietaryCommandSetList() const
{
    return {QStringLiteral("None"), QStringLiteral("PMTK"), QStringLiteral("SiRF")};
}

int KyGPSSource::getUpdateRateInMs() const
{
    return d->nmeaParser->getUpdateRateInMs();
}

void KyGPSSource::setUpdateRateInMs(int ms)
{
    // Two rates are set from one value: the one asked of the receiver here, then the parser's. The
    // receiver's is clamped, so 20 becomes 50 and 20000 becomes 10000.
    d->gpsUpdateRate = qBound(MinUpdateRateInMs, ms, MaxUpdateRateInMs);
    d->nmeaParser->setUpdateRateInMs(ms);
    emit propertyChanged(QStringLiteral("updateRate"));
}

int KyGPSSource::getMinimumUpdateRateInMs() const
{
    return d->nmeaParser->getUpdateRateInMs();
}

void KyGPSSource::setMinimumUpdateRateInMs(int ms)
{
    d->nmeaParser->setUpdateRateInMs(ms);
}

int KyGPSSource::getGPSUpdateRateInMs() const
{
    // The relaxed atomic load lets any thread read the rate without configMutex. It gives no
    // ordering with respect to the other settings.
    return d->gpsUpdateRate.loadRelaxed();
}

void KyGPSSource::setGPSUpdateRateInMs(int ms)
{
    d->gpsUpdateRate = qBound(MinUpdateRateInMs, ms, MaxUpdateRateInMs);
}

int KyGPSSource::getLocationSensorIndex() const
{
    return d->locationSensorIndex;
}

void KyGPSSource::setLocationSensorIndex(int index)
{
    // The limit is the sensor list filled when the system service was last selected. While that
    // list is empty, every index becomes 0.
    d->locationSensorIndex = (index < 0 || index >= d->locationSensorNames.size()) ? 0 : index;
}

QStringList KyGPSSource::getLocationSensorList() const
{
    return d->locationSensorNames;
}

// --- Names ------------------------------------------------------------------

QString KyGPSSource::getCommentText() const
{
    return d->commentText;
}

void KyGPSSource::setCommentText(const QString& text)
{
    // An unchanged text sends no signal, so an editor bound to the property isn't notified of its
    // own value.
    if (text == d->commentText)
        return;
    d->commentText = text;
    emit commentTextChanged();
}

QString KyGPSSource::getUserDisplayText() const
{
    return d->userDisplayText;
}

void KyGPSSource::setUserDisplayText(const QString& text)
{
    // An empty text is allowed and returns getObjectText() to its generated form.
    d->userDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

QString KyGPSSource::getUserShortDisplayText() const
{
    return d->userShortDisplayText;
}

void KyGPSSource::setUserShortDisplayText(const QString& text)
{
    d->userShortDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

// --- Visibility -------------------------------------------------------------

bool KyGPSSource::isRS232ParamsVisible() const
{
    // The serial settings belong to a port this source opens itself, so a network source hides
    // them even if the address is a serial one.
    return !getNetworkSource() && d->scheme() == QLatin1String("rs232");
}

bool KyGPSSource::isLocationSensorVisible() const
{
    return d->scheme() == QLatin1String("system") && !d->locationSensorNames.isEmpty();
}

bool KyGPSSource::isProprietaryCommandVisible() const
{
    const QString scheme = d->scheme();
    qCDebug(kyGps) << "KyGPSSource::isProprietaryCommandVisible" << scheme;
    // Command sets are offered for the NMEA modes, serial, tcp and udp. The test names the
    // excluded schemes, so an unknown or empty scheme passes too.
    return scheme != QLatin1String("system") && scheme != QLatin1String("etesta") && scheme != QLatin1String("gpsd");
}

bool KyGPSSource::isNetworkSourceVisible() const
{
    const QString scheme = d->scheme();
    return scheme != QLatin1String("rs232") && scheme != QLatin1String("system");
}

bool KyGPSSource::isNetworkAddressVisible() const
{
    // The URL applies to a direct connection only; a selected network source takes its place.
    return !getNetworkSource() && isNetworkSourceVisible();
}

// --- Project file -----------------------------------------------------------

void KyGPSSource::save(QDomDocument& document, QDomElement& element)
{
    KyGenericPacketDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), getType());
    element.setAttribute(QStringLiteral("device_address"), getDeviceAddress());
    element.setAttribute(QStringLiteral("device_description"), d->deviceDescription);
    element.setAttribute(QStringLiteral("baud_rate"), QString::number(d->baudRate));
    element.setAttribute(QStringLiteral("data_bits"), QString::number(d->dataBits));
    element.setAttribute(QStringLiteral("parity"), QString::number(d->parityIndex));
    element.setAttribute(QStringLiteral("stop_bits"), QString::number(d->stopBits));
    element.setAttribute(QStringLiteral("proprietary_command_set"), QString::number(getProprietaryCommandSet()));
    element.setAttribute(QStringLiteral("location_sensor_index"), QString::number(d->locationSensorIndex));
    // Only the parser's rate is written. On loading, setUpdateRateInMs() derives both rates from
    // it.
    element.setAttribute(QStringLiteral("update_rate_in_ms"), QString::number(getUpdateRateInMs()));
    const KyReference<KyDataSource> network = getNetworkSource();
    // The network source is stored as an object ID and left out for a direct connection;
    // delayLoad() turns the ID back into a source.
    if (network)
        element.setAttribute(QStringLiteral("network_source"), QString::number(network->getObjectID()));
    element.setAttribute(QStringLiteral("comment_text"), d->commentText);
    element.setAttribute(QStringLiteral("user_display_text"), d->userDisplayText);
    element.setAttribute(QStringLiteral("user_short_display_text"), d->userShortDisplayText);
}

void KyGPSSource::load(KyProject* project, QDomElement& element)
{
    KyGenericPacketDataSource::load(project, element);
    // A project element without device_address yields an empty text, and the source then keeps the
    // address and number it was constructed with.
    setDeviceAddress(element.attribute(QStringLiteral("device_address")),
                     element.attribute(QStringLiteral("device_description")));
    d->baudRate = intAttribute(element, "baud_rate", "4800");
    d->dataBits = intAttribute(element, "data_bits", "8");
    d->parityIndex = intAttribute(element, "parity", "0");
    d->stopBits = intAttribute(element, "stop_bits", "1");
    // This bypasses setLocationSensorIndex(), which would turn the saved index into 0 while the
    // list of sensors is still empty.
    d->locationSensorIndex = intAttribute(element, "location_sensor_index", "0");
    setUpdateRateInMs(intAttribute(element, "update_rate_in_ms", "1000"));
    setProprietaryCommandSet(intAttribute(element, "proprietary_command_set", "0"));
    setCommentText(element.attribute(QStringLiteral("comment_text")));
    // Both names are written without their setters, so no displayTextChanged is emitted for them
    // here.
    d->userDisplayText = element.attribute(QStringLiteral("user_display_text"));
    d->userShortDisplayText = element.attribute(QStringLiteral("user_short_display_text"));
    d->rematchSerialDevice();
}

void KyGPSSource::delayLoad(KyProject* project, QDomElement& element)
{
    KyGenericPacketDataSource::delayLoad(project, element);
    bool ok = false;
    // The default "-1" can't be read as an unsigned number, so a missing attribute clears ok and
    // leaves the source on its direct connection.
    const quint64 id = element.attribute(QStringLiteral("network_source"), QStringLiteral("-1")).toULongLong(&ok);
    if (!ok || !project)
        return;
    const KyReference<KyDataSource> found = project->getDataSourceMatching(id);
    // The class is checked because only a socket source can deliver NMEA text here. An ID that is
    // unknown or belongs to another kind of source is ignored.
    if (found && found->inherits(SocketSourceClass.toLatin1().constData()))
        setNetworkSource(found.get());
}

// --- Log files --------------------------------------------------------------

bool KyGPSSource::record(KyLogDataFile* file, qint64 startTime)
{
    // The side file has to exist before recording starts, since writeFrame() puts part of each fix
    // into the capture stream. If it can't be created, no recording begins.
    if (!createPacketDataFileForCapture(this, file, Suffix, DataMagic, DataHeaderText))
        return false;
    return KyGenericPacketDataSource::record(file, startTime);
}

bool KyGPSSource::handleBreakRecord(KyLogDataFile* file)
{
    return createPacketDataFileForCapture(this, file, Suffix, DataMagic, DataHeaderText + QStringLiteral(" [BREAK]"));
}

bool KyGPSSource::openLogStream(KyLogDataFile* file)
{
    // The side stream of the previously opened log is closed first, so readFrame() can't go on
    // reading from the old file.
    closePlaybackPacketDataFile();
    file->setSuffix(Suffix);
    const QString path = sideFilePath(file);
    const QFileInfo info(path);
    // A missing or empty side file isn't an error: the log still opens, without side data. One
    // that has content must open correctly, or opening the log fails as a whole.
    if (info.exists() && info.size() > 0) {
        QString header;
        return openPacketDataFileForPlayback(this, file, Suffix, DataMagic, header);
    }
    qCDebug(kyGps) << "*** GPS-source" << path << "does not exits or is 0 bytes";
    return true;
}

void KyGPSSource::closeLogStream()
{
    closePlaybackPacketDataFile();
}

void KyGPSSource::logFileRemoved(KyLogDataFile* file)
{
    KyGenericPacketDataSource::logFileRemoved(file);
    // The side file belongs to the log file and is removed along with it, otherwise it would
    // remain as an orphan.
    removePacketDataFile(this, file);
}

bool KyGPSSource::writeFrame(QDataStream& stream, qint64 baseTime, KyData* data)
{
    // The cast is unchecked, so only KyGPSData objects may be passed in. One call writes to both
    // the index stream and the side stream, which keeps the two in the same order of fixes.
    static_cast<KyGPSData*>(data)->save(stream, m_captureStream, baseTime);
    return true;
}

KyReference<KyData> KyGPSSource::readFrame(QDataStream& stream)
{
    // Counterpart of writeFrame(), with the playback side stream in place of the capture one. A
    // change to the format on either side has to be matched on the other.
    return KyReference<KyData>(KyGPSData::read(stream, m_playbackStream));
}

bool KyGPSSource::matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&)
{
    // Fixes don't take part in the text search, so no record ever matches.
    return false;
}

void KyGPSSource::setSWOverrunFlag(KyReference<KyData>)
{
    // GPS records carry no overrun flag.
}

void KyGPSSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = Suffix;
    // The index log and the side stream carry different magic numbers, so one can't be taken for
    // the other when a file is opened.
    magic = LogMagic;
    headerText = QStringLiteral("Pelkora GPS data log");
}

int KyGPSSource::getSeekCacheSize()
{
    return 400;
}

int KyGPSSource::getDataFrameStorageSize()
{
    // One size holds for every fix because the parts of varying length go to the side stream. Of
    // 15 satellites, 12 are in the index record and 3 in the side stream.
    return KyGPSData::getEntitySizeInBytes();
}
