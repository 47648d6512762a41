#include "kycanfdsource.h"

#include "kycanbitratetable_p.h"
#include "kycanchannel.h"
#include "kycanexporttoblf.h"
#include "kycanexporttocsv.h"
#include "kycanexporttovectorasc.h"
#include "kycanfdreplayblocksource.h"
#include "kycanfdsourceprivate.h"
#include "kycanlibrary_p.h"
#include "kycanliveplaybacksettingsdialog.h"
#include "kydialogrunner.h"
#include "kysystemutil.h"

#include <QtCore/QDebug>
#include <QtXml/QDomElement>

namespace {

constexpr KyCANBitRateEntry ArbitrationTable[] = {
    {1000000, "1000"}, {500000, "500"}, {250000, "250"}, {125000, "125"}, {100000, "100"}, {50000, "50"},
};
constexpr KyCANBitRateEntry DataTable[] = {
    {8000000, "8000"}, {6700000, "6700"}, {5000000, "5000"}, {4000000, "4000"},
    {3000000, "3000"}, {2000000, "2000"}, {1000000, "1000"},
};
constexpr int ArbitrationCount = int(sizeof(ArbitrationTable) / sizeof(ArbitrationTable[0]));
constexpr int DataCount = int(sizeof(DataTable) / sizeof(DataTable[0]));

const KyCANSourceBase::Kind CANFDKind = {"CAN FD", "No CAN FD channel attached to CAN FD source", true, 1, 1};

} // namespace

KyCANFDSource::KyCANFDSource(KyCANChannel* channel, int deviceIndex, KyProject* project)
    : KyCANFrameSource<KyCANFDFrameData>(new KyCANFDSourcePrivate(channel, deviceIndex, project), CANFDKind)
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("arbitrationBitRate"),
                                         QStringLiteral("Arbitration Phase Bitrate (kbps)")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::SpinBox,
                                         QStringLiteral("arbitrationSamplePoint"),
                                         QStringLiteral("Arbitration Phase Sample point (%)"), 0, 100, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::SpinBox, QStringLiteral("arbitrationSjw"),
                                         QStringLiteral("Arbitration Phase SJW (bits)"), 1, 10, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("dataBitRate"),
                                         QStringLiteral("Data Phase Bitrate (kbps)")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::SpinBox, QStringLiteral("dataSamplePoint"),
                                         QStringLiteral("Data Phase Sample point (%)"), 0, 100, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::SpinBox, QStringLiteral("dataSjw"),
                                         QStringLiteral("Data Phase SJW (bits)"), 1, 10, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("nonISOMode"),
                                         QStringLiteral("Non-ISO mode")));
    addCommentProperty();

    // The export actions of this source's log files, in this order.
    addExporter(new KyCANFDExportToCsv(this));
    addExporter(new KyCANFDExportToVectorAsc(this));
    addExporter(new KyCANExportToBLF(this));

    getPrivate()->qmlProxy = new KyCANFDSourceQMLProxy(this);
}

QObject* KyCANFDSource::getQMLProxy()
{
    return getPrivate()->qmlProxy.data();
}

KyCANFDSource::~KyCANFDSource()
{
    // The worker calls the hooks, which use the private part: end it first.
    shutdownSource();
}

KyCANFDSourcePrivate* KyCANFDSource::getPrivate() const
{
    return static_cast<KyCANFDSourcePrivate*>(d);
}

int KyCANFDSource::arbitrationBitRateForIndex(int index)
{
    return kyCANBitRateAt(ArbitrationTable, index);
}

int KyCANFDSource::dataBitRateForIndex(int index)
{
    return kyCANBitRateAt(DataTable, index);
}

bool KyCANFDSource::isDlcSupportedByCanFD(int length)
{
    if (length >= 0 && length <= 8)
        return true;
    switch (length) {
    case 12:
    case 16:
    case 20:
    case 24:
    case 32:
    case 48:
    case 64:
        return true;
    default:
        return false;
    }
}

KySourceDescriptor* KyCANFDSource::getDescriptor() const
{
    return kyCANFDSourceDescriptor();
}

QString KyCANFDSource::getType()
{
    return QStringLiteral("can-fd-device");
}

void KyCANFDSource::onLivePlaybackSettings()
{
    KyCANFDLivePlaybackSettingsDialog dialog(this, KySystemUtil::getApplicationTopLevelWindow());
    KyDialogRunner::exec(&dialog);
}

bool KyCANFDSource::isSameKind(QObject* other) const
{
    return qobject_cast<KyCANFDSource*>(other) != nullptr;
}

KyCANReplayBlockSourceBase* KyCANFDSource::newReplayBlock(KyProject* project, KyLogDataFile* logFile)
{
    return new KyCANFDReplayBlockSource(project, this, logFile);
}

// --- Bit timing -------------------------------------------------------------

int KyCANFDSource::getArbitrationBitRate() const
{
    return getPrivate()->arbitrationBitRate;
}

void KyCANFDSource::setArbitrationBitRate(int bitRate)
{
    if (bitRate == getPrivate()->arbitrationBitRate)
        return;
    getPrivate()->arbitrationBitRate = bitRate;
    emit propertyChanged(QStringLiteral("arbitrationBitRate"));
}

int KyCANFDSource::getArbitrationBitRateIndex() const
{
    return kyCANBitRateIndex(ArbitrationTable, getPrivate()->arbitrationBitRate, 1);
}

void KyCANFDSource::setArbitrationBitRateIndex(int index)
{
    if (index < 0 || index >= ArbitrationCount) {
        qWarning() << "Unexpected bit-rate index: " << index;
        return;
    }
    setArbitrationBitRate(ArbitrationTable[index].bitRate);
}

QStringList KyCANFDSource::getArbitrationBitRateList() const
{
    return kyCANBitRateTexts(ArbitrationTable);
}

int KyCANFDSource::getArbitrationSamplePoint() const
{
    return getPrivate()->arbitrationSamplePoint;
}

void KyCANFDSource::setArbitrationSamplePoint(int samplePoint)
{
    getPrivate()->arbitrationSamplePoint = samplePoint;
}

int KyCANFDSource::getArbitrationSJW() const
{
    return getPrivate()->arbitrationSjw;
}

void KyCANFDSource::setArbitrationSJW(int sjw)
{
    getPrivate()->arbitrationSjw = sjw;
}

int KyCANFDSource::getDataBitRate() const
{
    return getPrivate()->dataBitRate;
}

void KyCANFDSource::setDataBitRate(int bitRate)
{
    if (bitRate == getPrivate()->dataBitRate)
        return;
    getPrivate()->dataBitRate = bitRate;
    emit propertyChanged(QStringLiteral("dataBitRate"));
}

int KyCANFDSource::getDataBitRateIndex() const
{
    return kyCANBitRateIndex(DataTable, getPrivate()->dataBitRate, 4);
}

void KyCANFDSource::setDataBitRateIndex(int index)
{
    if (index < 0 || index >= DataCount) {
        qWarning() << "Unexpected bit-rate index: " << index;
        return;
    }
    setDataBitRate(DataTable[index].bitRate);
}

QStringList KyCANFDSource::getDataBitRateList() const
{
    return kyCANBitRateTexts(DataTable);
}

int KyCANFDSource::getDataSamplePoint() const
{
    return getPrivate()->dataSamplePoint;
}

void KyCANFDSource::setDataSamplePoint(int samplePoint)
{
    getPrivate()->dataSamplePoint = samplePoint;
}

int KyCANFDSource::getDataSJW() const
{
    return getPrivate()->dataSjw;
}

void KyCANFDSource::setDataSJW(int sjw)
{
    getPrivate()->dataSjw = sjw;
}

bool KyCANFDSource::getNonISOMode() const
{
    return getPrivate()->nonIsoMode;
}

void KyCANFDSource::setNonISOMode(bool nonIso)
{
    getPrivate()->nonIsoMode = nonIso;
}

bool KyCANFDSource::setCANParameters(int bitRate, int samplePoint, int sjw)
{
    if (!d->channel)
        return false;
    KyCANFDSourcePrivate* p = getPrivate();
    p->arbitrationBitRate = bitRate;
    p->arbitrationSamplePoint = samplePoint;
    p->arbitrationSjw = sjw;
    emit propertyChanged(QStringLiteral("arbitrationBitRate"));
    emit propertyChanged(QStringLiteral("arbitrationSamplePoint"));
    emit propertyChanged(QStringLiteral("arbitrationSjw"));
    emit refreshAllProperties();
    return true;
}

bool KyCANFDSource::setCANFDParameters(int bitRate, int samplePoint, int sjw)
{
    if (!d->channel)
        return false;
    KyCANFDSourcePrivate* p = getPrivate();
    p->dataBitRate = bitRate;
    p->dataSamplePoint = samplePoint;
    p->dataSjw = sjw;
    emit propertyChanged(QStringLiteral("dataBitRate"));
    emit propertyChanged(QStringLiteral("dataSamplePoint"));
    emit propertyChanged(QStringLiteral("dataSjw"));
    emit refreshAllProperties();
    return true;
}

quint32 KyCANFDSource::channelOpenFlags() const
{
    return KyCANChannel::OpenCanFd | (getPrivate()->nonIsoMode ? quint32(KyCANChannel::OpenCanFdNonIso) : 0u);
}

QString KyCANFDSource::configureBus(KyCANChannel* channel)
{
    const KyCANFDSourcePrivate* p = getPrivate();
    if (!channel->busOff())
        return QStringLiteral("Failed to go bus OFF, CAN FD channel (%1)");
    if (!channel->setBusParameters(p->arbitrationBitRate, p->arbitrationSamplePoint, p->arbitrationSjw))
        return QStringLiteral("Failed to set arbitration phase bitrate on CAN FD channel (%1)");
    if (!channel->setBusParametersFd(p->dataBitRate, p->dataSamplePoint, p->dataSjw))
        return QStringLiteral("Failed to set data phase bitrate on CAN FD channel (%1)");
    return QString();
}

void KyCANFDSource::saveBusTiming(QDomElement& element) const
{
    const KyCANFDSourcePrivate* p = getPrivate();
    element.setAttribute(QStringLiteral("non_iso_mode"), p->nonIsoMode ? QStringLiteral("1") : QStringLiteral("0"));
    element.setAttribute(QStringLiteral("arbitration_bitrate"), QString::number(p->arbitrationBitRate));
    element.setAttribute(QStringLiteral("arbitration_sample_point"), QString::number(p->arbitrationSamplePoint));
    element.setAttribute(QStringLiteral("arbitration_sjw"), QString::number(p->arbitrationSjw));
    element.setAttribute(QStringLiteral("data_bitrate"), QString::number(p->dataBitRate));
    element.setAttribute(QStringLiteral("data_sample_point"), QString::number(p->dataSamplePoint));
    element.setAttribute(QStringLiteral("data_sjw"), QString::number(p->dataSjw));
}

void KyCANFDSource::loadBusTiming(const QDomElement& element)
{
    KyCANFDSourcePrivate* p = getPrivate();
    p->nonIsoMode = element.attribute(QStringLiteral("non_iso_mode"), QStringLiteral("0")).toInt() != 0;
    p->arbitrationBitRate = element.attribute(QStringLiteral("arbitration_bitrate"), QStringLiteral("500000")).toInt();
    p->arbitrationSamplePoint =
        element.attribute(QStringLiteral("arbitration_sample_point"), QStringLiteral("70")).toInt();
    p->arbitrationSjw = element.attribute(QStringLiteral("arbitration_sjw"), QStringLiteral("1")).toInt();
    p->dataBitRate = element.attribute(QStringLiteral("data_bitrate"), QStringLiteral("1000000")).toInt();
    p->dataSamplePoint = element.attribute(QStringLiteral("data_sample_point"), QStringLiteral("70")).toInt();
    p->dataSjw = element.attribute(QStringLiteral("data_sjw"), QStringLiteral("1")).toInt();
}

// --- Packet log -------------------------------------------------------------

void KyCANFDSource::getDataFileParameters(QString& suffix, quint64& magic, QString& headerText)
{
    suffix = QStringLiteral("cfd");
    magic = LogMagic;
    headerText = QStringLiteral("Pelkora CANFD data log");
}

KyReference<KyCANFDFrameData> KyCANFDSource::createBusloadFrame(int busload, qint64 time)
{
    return makeCountFrame(0xc0000001u, busload & 0xff, time);
}

KyReference<KyCANFDFrameData> KyCANFDSource::createTxCountFrame(qint64 count, qint64 time)
{
    return makeCountFrame(0xc0000002u, count, time);
}

KyReference<KyCANFDFrameData> KyCANFDSource::createRxCountFrame(qint64 count, qint64 time)
{
    return makeCountFrame(0xc0000003u, count, time);
}

KyReference<KyCANFDFrameData> KyCANFDSource::createErrorCountFrame(qint64 count, qint64 time)
{
    return makeCountFrame(0xc0000004u, count, time);
}

KyReference<KyCANFDFrameData> KyCANFDSource::createMsgPerSecondsFrame(qint64 count, qint64 time)
{
    return makeCountFrame(0xc0000005u, count, time);
}

KyReference<KyCANFDFrameData> KyCANFDSource::createOverrunCountFrame(qint64 count, qint64 time)
{
    return makeCountFrame(0xc0000006u, count, time);
}

// --- Scripts ----------------------------------------------------------------

bool KyCANFDSource::acceptsScriptLength(int length, QString& error) const
{
    if (isDlcSupportedByCanFD(length))
        return true;
    error = QStringLiteral("Incorrect CAN FD message data length. Allowed data length can be one of the "
                           "following 0-8,12, 16, 20, 24, 32, 48, 64.");
    return false;
}

void KyCANFDSource::scriptSendCANFDFrame(uint id, const QList<int>& data, int flags, int timeout_in_ms)
{
    scriptSendFrame(id, data, flags, timeout_in_ms);
}

void KyCANFDSource::send(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendFrame(id, data, FlagExtended, timeout_in_ms);
}

void KyCANFDSource::send(uint id, uint flags, QList<int> data, int timeout_in_ms)
{
    scriptSendFrame(id, data, int(flags), timeout_in_ms);
}

void KyCANFDSource::sendExtended(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendFrame(id, data, FlagExtended, timeout_in_ms);
}

void KyCANFDSource::sendStandard(uint id, QList<int> data, int timeout_in_ms)
{
    scriptSendFrame(id, data, FlagStandard, timeout_in_ms);
}
