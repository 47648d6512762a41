#include "kycansource.h"

#include "kycanbitratetable_p.h"
#include "kycanchannel.h"
#include "kycanexporttoblf.h"
#include "kycanexporttocsv.h"
#include "kycanexporttodbc.h"
#include "kycanexporttotxt.h"
#include "kycanexporttovectorasc.h"
#include "kycanlibrary_p.h"
#include "kycanliveplaybacksettingsdialog.h"
#include "kycanreplayblocksource.h"
#include "kycansourceprivate.h"
#include "kydialogrunner.h"
#include "kysystemutil.h"

#include <QtCore/QDebug>
#include <QtXml/QDomElement>

namespace {

// Index, bit/s and the kbit/s text the property page shows.
constexpr KyCANBitRateEntry BitRateTable[] = {
    {1000000, "1000"}, {500000, "500"}, {250000, "250"}, {125000, "125"},   {100000, "100"}, {83333, "83.3"},
    {62000, "62"},     {50000, "50"},   {47619, "47.619"}, {33333, "33.3"}, {10000, "10"},
};
constexpr int BitRateCount = int(sizeof(BitRateTable) / sizeof(BitRateTable[0]));

const KyCANSourceBase::Kind CANKind = {"CAN", "No CAN channel attached to source", false, 0, 0};

} // namespace

KyCANSource::KyCANSource(KyCANChannel* channel, int deviceIndex, KyProject* project)
    : KyCANFrameSource<KyCANFrameData>(new KyCANSourcePrivate(channel, deviceIndex, project), CANKind)
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("bitRate"),
                                         QStringLiteral("Bitrate (kbps)")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::SpinBox, QStringLiteral("samplePoint"),
                                         QStringLiteral("Sample point (%)"), 0, 100, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::SpinBox, QStringLiteral("sjw"),
                                         QStringLiteral("SJW (bits)"), 1, 10, 1));
    addCommentProperty();

    // The export actions of this source's log files, in this order.
    addExporter(new KyCANExportToCsv(this));
    addExporter(new KyCANExportToDBC(this));
    addExporter(new KyCANExportToTxt(this));
    addExporter(new KyCANExportToVectorAsc(this));
    addExporter(new KyCANExportToBLF(this));
    addExporter(new KyCANExportToKvaserTxt(this));

    getPrivate()->qmlProxy = new KyCANSourceQMLProxy(this);
}

QObject* KyCANSource::getQMLProxy()
{
    return getPrivate()->qmlProxy.data();
}

KyCANSource::~KyCANSource()
{
    // The worker calls the hooks, which use the private part: end it first.
    shutdownSource();
}

KyCANSourcePrivate* KyCANSource::getPrivate() const
{
    return static_cast<KyCANSourcePrivate*>(d);
}

int KyCANSource::bitRateForIndex(int index)
{
    return kyCANBitRateAt(BitRateTable, index);
}

QStringList KyCANSource::bitRateTexts()
{
    return kyCANBitRateTexts(BitRateTable);
}

KySourceDescriptor* KyCANSource::getDescriptor() const
{
    return kyCANSourceDescriptor();
}

QString KyCANSource::getType()
{
    return QStringLiteral("can-device");
}

void KyCANSource::onLivePlaybackSettings()
{
    KyCANLivePlaybackSettingsDialog dialog(this, KySystemUtil::getApplicationTopLevelWindow());
    KyDialogRunner::exec(&dialog);
}

bool KyCANSource::isSameKind(QObject* other) const
{
    return qobject_cast<KyCANSource*>(other) != nullptr;
}

KyCANReplayBlockSourceBase* KyCANSource::newReplayBlock(KyProject* project, KyLogDataFile* logFile)
{
    return new KyCANReplayBlockSource(project, this, logFile);
}

// --- Bit timing -------------------------------------------------------------

int KyCANSource::getBitRate() const
{
    return getPrivate()->bitRate;
}

void KyCANSource::setBitRate(int bitRate)
{
    if (bitRate == getPrivate()->bitRate)
        return;
    getPrivate()->bitRate = bitRate;
    emit propertyChanged(QStringLiteral("bitRate"));
}

int KyCANSource::getBitRateIndex() const
{
    return kyCANBitRateIndex(BitRateTable, getPrivate()->bitRate, 1);
}

void KyCANSource::setBitRateIndex(int index)
{
    if (index < 0 || index >= BitRateCount) {
        qWarning() << "Unexpected bit-rate index: " << index;
        return;
    }
    setBitRate(BitRateTable[index].bitRate);
}

QStringList KyCANSource::getBitRateList() const
{
    return bitRateTexts();
}

int KyCANSource::getSamplePoint() const
{
    return getPrivate()->samplePoint;
}

void KyCANSource::setSamplePoint(int samplePoint)
{
    if (samplePoint == getPrivate()->samplePoint)
        return;
    getPrivate()->samplePoint = samplePoint;
    emit propertyChanged(QStringLiteral("samplePoint"));
}

int KyCANSource::getSJW() const
{
    return getPrivate()->sjw;
}

void KyCANSource::setSJW(int sjw)
{
    if (sjw == getPrivate()->sjw)
        return;
    getPrivate()->sjw = sjw;
    emit propertyChanged(QStringLiteral("sjw"));
}

qint64 KyCANSource::getDeviceClock() const
{
    return d->channel ? d->channel->getCurrentTimeInUs() : 0;
}

bool KyCANSource::setCANParameters(int bitRate, int samplePoint, int sjw)
{
    if (!d->channel)
        return false;
    KyCANSourcePrivate* p = getPrivate();
    p->bitRate = bitRate;
    p->samplePoint = samplePoint;
    p->sjw = sjw;
    emit propertyChanged(QStringLiteral("bitRate"));
    emit propertyChanged(QStringLiteral("samplePoint"));
    emit propertyChanged(QStringLiteral("sjw"));
    emit refreshAllProperties();
    return true;
}

bool KyCANSource::setCANFDParameters(int, int, int)
{
    return false;
}

quint32 KyCANSource::channelOpenFlags() const
{
    return 0;
}

QString KyCANSource::configureBus(KyCANChannel* channel)
{
    const KyCANSourcePrivate* p = getPrivate();
    if (!channel->busOff())
        return QStringLiteral("Failed to go bus OFF, channel (%1)");
    if (!channel->setBusParameters(p->bitRate, p->samplePoint, p->sjw))
        return QStringLiteral("Failed to set bitrate on channel (%1)");
    return QString();
}

void KyCANSource::saveBusTiming(QDomElement& element) const
{
    element.setAttribute(QStringLiteral("bitrate"), QString::number(getPrivate()->bitRate));
}

void KyCANSource::loadBusTiming(const QDomElement& element)
{
    getPrivate()->bitRate = element.attribute(QStringLiteral("bitrate"), QStringLiteral("500000")).toInt();
}

// --- Packet log -------------------------------------------------------------

void KyCANSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = QStringLiteral("clg");
    magic = LogMagic;
    headerText = QStringLiteral("Pelkora CAN data log");
}

// --- Scripts ----------------------------------------------------------------

void KyCANSource::scriptSendCANFrame(uint id, const QList<int>& data, int flags, int timeout_in_ms)
{
    scriptSendFrame(id, data, flags, timeout_in_ms);
}

void KyCANSource::send(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendFrame(id, data, FlagExtended, timeout_in_ms);
}

void KyCANSource::sendExtended(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendFrame(id, data, FlagExtended, timeout_in_ms);
}

void KyCANSource::sendStandard(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendFrame(id, data, FlagStandard, timeout_in_ms);
}

void KyCANSource::sendRemote(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendFrame(id, data, FlagExtended | FlagRemote, timeout_in_ms);
}

void KyCANSource::sendExtendedRemote(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendFrame(id, data, FlagExtended | FlagRemote, timeout_in_ms);
}

void KyCANSource::sendStandardRemote(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendFrame(id, data, FlagStandard | FlagRemote, timeout_in_ms);
}
