// KyVectorXLEthernetSource: construction, the channel list and its texts,
// properties, device choice and the project element. GUI thread.
#include "kyvectorxlethernetsource.h"

#include "kydrivernotices.h"
#include "kyethernetsourceprivate.h"
#include "kypropertydescriptor.h"
#include "kysourcefactory.h"
#include "xllibrary.h"

#include <QtCore/QMutex>
#include <QtCore/QMutexLocker>
#include <QtXml/QDomElement>

#include <cstring>
#include <memory>

Q_LOGGING_CATEGORY(lcVectorXlEthernet, "pelkora.source.vxlethernet", QtWarningMsg)

namespace {

const QString TypeName = QStringLiteral("vector-xl-ethernet-device");

// The mode table: speed, duplex, connector, physical layer, clock mode, MDI
// mode, BroadR-Reach pairs, in the library's codes.
struct Mode
{
    const char* name;
    XLethConfig config;
};
const Mode Modes[] = {
    {"IEEE 100/1000 MBit/s RJ45", {5, 1, 1, 1, 1, 1, 0}},
    {"IEEE 100 MBit/s RJ45", {2, 1, 1, 1, 0, 1, 0}},
    {"IEEE 1000 MBit/s RJ45", {4, 1, 1, 1, 1, 1, 0}},
    {"BroadR-Reach 100 MBit/s Master", {8, 0, 2, 2, 2, 1, 1}},
    {"BroadR-Reach 100 MBit/s Slave", {8, 0, 2, 2, 3, 1, 1}},
};
constexpr int ModeCount = int(sizeof(Modes) / sizeof(Modes[0]));

QString channelName(const XLchannelConfig& record)
{
    return QString::fromLatin1(record.name, int(qstrnlen(record.name, sizeof(record.name))));
}

QString macText(const XLchannelConfig& record)
{
    const uint8_t* m = record.busParams.data.ethernet.macAddr;
    return QString::asprintf("%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
}

QString speedText(uint8_t speed)
{
    switch (speed) {
    case XL_ETH_SPEED_UNKNOWN: return QStringLiteral("unknown");
    case XL_ETH_SPEED_100: return QStringLiteral("100 MBit");
    case XL_ETH_SPEED_1000: return QStringLiteral("1 GBit");
    default: return QStringLiteral("invalid");
    }
}

QString connectorText(uint8_t connector)
{
    switch (connector) {
    case XL_ETH_CONNECTOR_RJ45: return QStringLiteral("RJ45");
    case XL_ETH_CONNECTOR_DSUB: return QStringLiteral("DSub");
    default: return QStringLiteral("inv");
    }
}

QString clockText(uint8_t clock)
{
    switch (clock) {
    case XL_ETH_CLOCK_DONT_CARE: return QStringLiteral("DC");
    case XL_ETH_CLOCK_MASTER: return QStringLiteral("Ma");
    case XL_ETH_CLOCK_SLAVE: return QStringLiteral("Sl");
    default: return QStringLiteral("inv");
    }
}

int channelCount(const XLdriverConfig& config)
{
    return int(qMin<uint32_t>(config.channelCount, XL_CONFIG_MAX_CHANNELS));
}

} // namespace

KyVectorXLEthernetSource::KyVectorXLEthernetSource(const XLchannelConfig* record, int deviceIndex)
    : KyEthernetSource(makeXLDeviceName(record), makeXLFriendlyName(record), deviceIndex)
{
    std::memset(&m_channelConfig, 0, sizeof(m_channelConfig));
    std::memset(&m_byPassChannelConfig, 0, sizeof(m_byPassChannelConfig));
    std::memset(&m_event, 0, sizeof(m_event));
    if (record)
        std::memcpy(&m_channelConfig, record, sizeof(m_channelConfig));
    m_ethernetConfig = Modes[0].config;
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("byPassDevice"),
                                         QStringLiteral("By-pass device")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("configuration"),
                                         QStringLiteral("Mode")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("byPassMode"),
                                         QStringLiteral("By-pass mode")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::TextEdit, QStringLiteral("commentText"),
                                         QStringLiteral("Comment")));
}

KyVectorXLEthernetSource::~KyVectorXLEthernetSource()
{
    // The worker ends while this class's hooks still exist; a port it left
    // open goes with it.
    shutdownSource();
    if (m_portHandle != XL_INVALID_PORTHANDLE)
        closePort(false);
}

const XlLibrary* KyVectorXLEthernetSource::library(QString* errorText)
{
    // Never destroyed: Qt deletes the plug-in's descriptor, which closes the
    // driver through it, only after this library's statics are gone.
    struct Loaded
    {
        QMutex mutex;
        XlLibrary library;
        bool tried = false;
        QString reason;
    };
    static Loaded* const loaded = new Loaded;
    QMutexLocker lock(&loaded->mutex);
    if (!loaded->tried) {
        loaded->tried = true;
        if (!loaded->library.load(&loaded->reason) && loaded->reason.isEmpty())
            loaded->reason = QStringLiteral("cannot load ") + XlLibrary::libraryName();
    }
    if (loaded->library.isLoaded())
        return &loaded->library;
    if (errorText)
        *errorText = loaded->reason;
    return nullptr;
}

QString KyVectorXLEthernetSource::formatXLError(XLstatus status)
{
    const XlLibrary* xl = library();
    const char* text = xl ? xl->xlGetErrorString(status) : nullptr;
    return QStringLiteral("XLError: %1").arg(QString::fromLatin1(text ? text : ""));
}

QString KyVectorXLEthernetSource::makeXLDeviceName(const XLchannelConfig* record)
{
    if (!record)
        return QStringLiteral("<unknown-vector-xl-device>");
    return channelName(*record) + QStringLiteral(" - ") + QString::number(record->serialNumber) + QLatin1Char(' ')
        + macText(*record);
}

QString KyVectorXLEthernetSource::makeXLFriendlyName(const XLchannelConfig* record)
{
    if (!record)
        return QStringLiteral("<unknown-xl>");
    return channelName(*record) + QStringLiteral(" - ") + QString::number(record->serialNumber);
}

QString KyVectorXLEthernetSource::linkStatusText(const XLchannelConfig& record)
{
    const s_xl_bus_params_data_ethernet& e = record.busParams.data.ethernet;
    switch (e.link) {
    case XL_ETH_LINK_UNKNOWN: return QStringLiteral("Unknown state");
    case XL_ETH_LINK_DOWN: return QStringLiteral("Link down");
    case XL_ETH_LINK_ERROR: return QStringLiteral("Link error");
    case XL_ETH_LINK_UP: break;
    default: return QStringLiteral("Internal error");
    }
    switch (e.phy) {
    case XL_ETH_PHY_UNKNOWN: return QStringLiteral("Unknown PHY");
    case XL_ETH_PHY_IEEE:
        return QStringLiteral("IEEE ") + speedText(e.speed) + QLatin1Char(',') + connectorText(e.connector);
    case XL_ETH_PHY_BROADR:
        return QStringLiteral("BR ") + speedText(e.speed) + QStringLiteral(" (") + clockText(e.clockMode)
            + QStringLiteral("), ") + connectorText(e.connector);
    default: return QStringLiteral("Internal error");
    }
}

QList<KyVectorXLEthernetSource::ChannelEntry> KyVectorXLEthernetSource::enumerateXLEthernetChannels(
    XLdriverConfig* configOut)
{
    QList<ChannelEntry> entries;
    QString reason;
    const XlLibrary* xl = library(&reason);
    if (!xl) {
        KyDriverNotices::post(reason); // said once per run, not at every listing
        return entries;
    }
    std::unique_ptr<XLdriverConfig> config(new XLdriverConfig);
    std::memset(config.get(), 0, sizeof(XLdriverConfig));
    qCDebug(lcVectorXlEthernet) << "**** xlGetDriverConfig()";
    const XLstatus status = xl->xlGetDriverConfig(config.get());
    if (status != XL_SUCCESS) {
        qCWarning(lcVectorXlEthernet).noquote() << formatXLError(status);
        return entries;
    }
    for (int i = 0; i < channelCount(*config); ++i) {
        const XLchannelConfig& record = config->channel[i];
        if (record.busParams.busType != XL_BUS_TYPE_ETHERNET)
            continue;
        ChannelEntry entry;
        entry.index = i;
        entry.name = makeXLFriendlyName(&record);
        entry.longText = QString::number(int(record.channelIndex) + 1) + QStringLiteral(" - ") + channelName(record)
            + QStringLiteral(" - ") + QString::number(record.serialNumber) + QLatin1Char(' ') + macText(record)
            + QLatin1Char(' ') + linkStatusText(record);
        entries << entry;
    }
    if (configOut)
        std::memcpy(configOut, config.get(), sizeof(XLdriverConfig));
    return entries;
}

QStringList KyVectorXLEthernetSource::getConfigurationList()
{
    QStringList list;
    for (const Mode& mode : Modes)
        list << QString::fromLatin1(mode.name);
    return list;
}

QStringList KyVectorXLEthernetSource::getByPassModeList()
{
    return {QStringLiteral("Disabled"), QStringLiteral("Phy"), QStringLiteral("Mac-core")};
}

QString KyVectorXLEthernetSource::getType()
{
    return TypeName;
}

KySourceDescriptor* KyVectorXLEthernetSource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(TypeName);
}

// --- Device choice ------------------------------------------------------------

QStringList KyVectorXLEthernetSource::getDeviceList() const
{
    QStringList list;
    for (const ChannelEntry& entry : enumerateXLEthernetChannels())
        list << QString::number(entry.index + 1) + QLatin1Char(' ') + entry.name + QLatin1Char(' ') + entry.third;
    return list;
}

int KyVectorXLEthernetSource::getDevice() const
{
    const QList<ChannelEntry> entries = enumerateXLEthernetChannels();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).index == d->deviceIndex)
            return i;
    }
    return -1;
}

void KyVectorXLEthernetSource::setDevice(int position)
{
    const QList<ChannelEntry> entries = enumerateXLEthernetChannels();
    if (position >= 0 && position < entries.size()) {
        const ChannelEntry& entry = entries.at(position);
        d->deviceIndex = entry.index;
        d->deviceName = entry.longText;
        d->friendlyName = entry.name;
        reloadChannelConfig();
    }
    d->updateDisplayName();
    emit update(this);
    emit refreshAllProperties();
    emit displayTextChanged();
}

int KyVectorXLEthernetSource::getByPassDevice() const
{
    const QList<ChannelEntry> entries = enumerateXLEthernetChannels();
    for (int i = 0; i < entries.size(); ++i) {
        if (entries.at(i).index == m_byPassDeviceIndex)
            return i;
    }
    return -1;
}

void KyVectorXLEthernetSource::setByPassDevice(int position)
{
    const QList<ChannelEntry> entries = enumerateXLEthernetChannels();
    if (position < 0 || position >= entries.size())
        return;
    m_byPassDeviceIndex = entries.at(position).index;
    reloadByPassChannelConfig();
}

void KyVectorXLEthernetSource::reloadRecord(int index, XLchannelConfig& target)
{
    QString reason;
    const XlLibrary* xl = library(&reason);
    if (!xl) {
        logMessage(QStringLiteral("ERROR: xlGetDriverConfig(...) failed: ") + reason);
        return;
    }
    std::unique_ptr<XLdriverConfig> config(new XLdriverConfig);
    std::memset(config.get(), 0, sizeof(XLdriverConfig));
    const XLstatus status = xl->xlGetDriverConfig(config.get());
    if (status != XL_SUCCESS) {
        logMessage(QStringLiteral("ERROR: xlGetDriverConfig(...) failed: ") + formatXLError(status));
        return;
    }
    if (index >= 0 && index < channelCount(*config))
        std::memcpy(&target, &config->channel[index], sizeof(XLchannelConfig));
}

void KyVectorXLEthernetSource::reloadChannelConfig()
{
    reloadRecord(d->deviceIndex, m_channelConfig);
}

void KyVectorXLEthernetSource::reloadByPassChannelConfig()
{
    reloadRecord(m_byPassDeviceIndex, m_byPassChannelConfig);
}

// --- Properties -----------------------------------------------------------------

void KyVectorXLEthernetSource::setConfiguration(int index)
{
    if (index < 0 || index >= ModeCount)
        return;
    m_ethernetConfig = Modes[index].config;
    m_configuration = index;
}

void KyVectorXLEthernetSource::setByPassMode(int mode)
{
    if (mode < 0 || mode > 2)
        return;
    m_byPassMode = mode;
    // The property page shows the by-pass device's editor only while by-pass
    // is on.
    emit propertyChanged(QStringLiteral("byPassDevice"));
}

void KyVectorXLEthernetSource::setCommentText(const QString& text)
{
    if (text == m_commentText)
        return;
    m_commentText = text;
    emit commentTextChanged();
}

// --- Project element ------------------------------------------------------------

void KyVectorXLEthernetSource::save(QDomDocument& document, QDomElement& element)
{
    KyEthernetSource::save(document, element);
    element.setAttribute(QStringLiteral("xl_config"), m_configuration);
    element.setAttribute(QStringLiteral("xl_bypass"), m_byPassMode);
    element.setAttribute(QStringLiteral("by_pass_device_index"), m_byPassDeviceIndex);
    element.setAttribute(QStringLiteral("comment_text"), m_commentText);
}

void KyVectorXLEthernetSource::load(KyProject* project, QDomElement& element)
{
    KyEthernetSource::load(project, element);
    setConfiguration(element.attribute(QStringLiteral("xl_config"), QStringLiteral("0")).toInt());
    const int byPass = element.attribute(QStringLiteral("xl_bypass"), QStringLiteral("0")).toInt();
    if (byPass >= 0 && byPass <= 2)
        m_byPassMode = byPass;
    m_byPassDeviceIndex = element.attribute(QStringLiteral("by_pass_device_index"), QStringLiteral("0")).toInt();
    setCommentText(element.attribute(QStringLiteral("comment_text"), QString()));
    reloadChannelConfig();
    reloadByPassChannelConfig();
}
