// KyLINSource: construction, properties, channel binding, texts, databases
// and the project-file element. GUI thread.
#include "kylinsource.h"

#include "kyattacheddbclist.h"
#include "kybuschannelsource_impl.h"
#include "kylindriver.h"
#include "kylindriverfactory.h"
#include "kylinframedata.h"
#include "kylinsourceprivate.h"
#include "kyproject.h"
#include "kysourcefactory.h"

#include <QtCore/QMetaObject>
#include <QtCore/QRegularExpression>
#include <QtGui/QIcon>
#include <QtGui/QRegularExpressionValidator>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

// Rows of the bit-rate list: bit/s (0 automatic).
constexpr int BitRateTable[] = {0, 2400, 4800, 9600, 10000, 14400, 19200, 20000, 38400, 57600};
constexpr int BitRateCount = int(sizeof(BitRateTable) / sizeof(BitRateTable[0]));

} // namespace

template class KyBusChannelSource<KyLINChannel, KyLINDriverFactory, KyLINFrameData, KyTypeId::LINFrame>;

KyLINSourcePrivate::KyLINSourcePrivate()
    : receiveQueue(new KyQueue(KyLINSource::QueueCapacity))
{
}

KyLINSourcePrivate::~KyLINSourcePrivate() = default;

void KyLINSourcePrivate::unrefDriver(KyLINChannel* channel)
{
    const bool referenced = driverReferenced.exchange(false);
    qCDebug(kyLin) << "LIN driverUnRef" << referenced;
    if (!referenced)
        return;
    if (!channel) {
        qWarning() << "WARNING: LIN driverreferenced and channel == nullptr";
        return;
    }
    if (KyLINDriver* driver = channel->getDriver())
        QMetaObject::invokeMethod(driver, "driverUnref", Qt::QueuedConnection);
}

KyLINSource::KyLINSource(KyLINChannel* channel, int deviceIndex, KyProject* project)
    : KyLINSourceBase(channel, deviceIndex, project)
    , d(new KyLINSourcePrivate)
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("displayText"),
                                         QStringLiteral("Display name")));
    addProperty(new KyPropertyDescriptor(
        this, KyPropertyDescriptor::LineEdit, QStringLiteral("shortDisplayText"), QStringLiteral("Short name"),
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Z_]{1}[A-Z0-9_]{3}")))));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("device"),
                                         QStringLiteral("LIN device")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("mode"),
                                         QStringLiteral("Mode")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("bitRate"),
                                         QStringLiteral("Bitrate (bps)")));
    connect(KyLINDriverFactory::instance(), &KyLINDriverFactory::channelListUpdated, this,
            &KyLINSource::onChannelListUpdated);
}

KyLINSource::~KyLINSource()
{
    // The worker calls the hooks, which use d: end it first.
    shutdownSource();
    delete d;
}

int KyLINSource::bitRateForIndex(int index)
{
    return index >= 0 && index < BitRateCount ? BitRateTable[index] : -1;
}

// --- Texts ------------------------------------------------------------------

const QString KyLINSource::getObjectText()
{
    if (!d->userDisplayText.isEmpty())
        return d->userDisplayText;
    const QString device = m_channel ? m_channel->getObjectText() : QStringLiteral("Unknown LIN device");
    return device + QStringLiteral(" - ") + getDisplayText();
}

QIcon KyLINSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/car.png"));
}

QString KyLINSource::getDisplayText() const
{
    if (!d->userDisplayText.isEmpty())
        return d->userDisplayText;
    return QStringLiteral("LIN %1").arg(m_deviceIndex);
}

QString KyLINSource::getScriptParameters()
{
    return QStringLiteral("(time,hw_time,flags,id,data)");
}

KySourceDescriptor* KyLINSource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(QStringLiteral("lin-device"));
}

QString KyLINSource::getType()
{
    return QStringLiteral("lin-device");
}

// --- Properties -------------------------------------------------------------

QStringList KyLINSource::getDeviceList() const
{
    QStringList names;
    for (const KyReference<KyLINChannel>& c : KyLINDriverFactory::instance()->getChannelList()) {
        const QString description = c->getDeviceDescription();
        names << (description.isEmpty() ? c->getObjectText() : c->getObjectText() + QLatin1Char(' ') + description);
    }
    return names;
}

void KyLINSource::onChannelListUpdated()
{
    // The worker uses the channel without a lock: rebind once idle.
    if (!isIdle()) {
        d->channelUpdatePending = true;
        return;
    }
    d->channelUpdatePending = false;
    emit propertyChanged(QStringLiteral("device"));
    const QList<KyReference<KyLINChannel>> channels = KyLINDriverFactory::instance()->getChannelList();
    if (m_deviceIndex >= 0 && m_deviceIndex < channels.size()) {
        m_channel = channels.at(m_deviceIndex);
    } else if (channels.isEmpty()) {
        m_channel.reset();
    } else {
        m_deviceIndex = channels.size() - 1;
        m_channel = channels.last();
    }
    emit update(this);
    emit displayTextChanged();
}

QString KyLINSource::getUserDisplayText() const
{
    return d->userDisplayText;
}

void KyLINSource::setUserDisplayText(const QString& text)
{
    d->userDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

QString KyLINSource::getUserShortDisplayText() const
{
    return d->userShortDisplayText;
}

void KyLINSource::setUserShortDisplayText(const QString& text)
{
    d->userShortDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

int KyLINSource::getMode() const
{
    return d->master ? 0 : 1;
}

void KyLINSource::setMode(int mode)
{
    if (mode == 0)
        d->master = true;
    else if (mode == 1)
        d->master = false;
}

QStringList KyLINSource::getModeList() const
{
    return {QStringLiteral("Master"), QStringLiteral("Slave")};
}

int KyLINSource::getBitRateIndex() const
{
    for (int i = 0; i < BitRateCount; ++i) {
        if (BitRateTable[i] == d->bitRate)
            return i;
    }
    return 0;
}

void KyLINSource::setBitRateIndex(int index)
{
    if (index >= 0 && index < BitRateCount)
        d->bitRate = BitRateTable[index];
}

QStringList KyLINSource::getBitRateList() const
{
    return {QStringLiteral("Auto"),  QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),
            QStringLiteral("10000"), QStringLiteral("14400"), QStringLiteral("19200"), QStringLiteral("20000"),
            QStringLiteral("38400"), QStringLiteral("57600")};
}

QStringList KyLINSource::getExtensionList() const
{
    return {QStringLiteral("lin")};
}

bool KyLINSource::isMaster() const
{
    return d->master;
}

int KyLINSource::getBitRate() const
{
    return d->bitRate;
}

qint64 KyLINSource::getTxCount() const
{
    return d->txCount.load();
}

qint64 KyLINSource::getRxCount() const
{
    return d->rxCount.load();
}

qint64 KyLINSource::getErrorCount() const
{
    return d->errorCount.load();
}

qint64 KyLINSource::getOverrunCount() const
{
    return d->overrunCount.load();
}

// --- Project file -----------------------------------------------------------

void KyLINSource::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), getType());
    element.setAttribute(QStringLiteral("master"), d->master ? QStringLiteral("1") : QStringLiteral("0"));
    element.setAttribute(QStringLiteral("device_no"), QString::number(m_deviceIndex));
    element.setAttribute(QStringLiteral("bitrate"), QString::number(d->bitRate));
    element.setAttribute(QStringLiteral("user_display_text"), d->userDisplayText);
    element.setAttribute(QStringLiteral("user_short_display_text"), d->userShortDisplayText);
    KyAttachedDBCList::save(document, element, m_attachedDBCs);
}

void KyLINSource::load(KyProject* project, QDomElement& element)
{
    KyDataSource::load(project, element);
    d->master = element.attribute(QStringLiteral("master"), QStringLiteral("0")).toInt() != 0;
    m_deviceIndex = element.attribute(QStringLiteral("device_no"), QStringLiteral("0")).toInt();
    // A missing rate is the constructor's default, which the bit-rate list
    // shows; the old default of 500000 bit/s is no LIN rate at all.
    d->bitRate =
        element.attribute(QStringLiteral("bitrate"), QString::number(DefaultBitRate)).toInt();
    d->userDisplayText = element.attribute(QStringLiteral("user_display_text"));
    d->userShortDisplayText = element.attribute(QStringLiteral("user_short_display_text"));
    bindChannelAt(m_deviceIndex);

    m_attachedDBCs = KyAttachedDBCList::load(project, element);
}
