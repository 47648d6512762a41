#include "kycanfdsource.h"

#include "kycanchannel.h"
#include "kycandriverfactory.h"
#include "kycanexporttoblf.h"
#include "kycanexporttocsv.h"
#include "kycanexporttovectorasc.h"
#include "kycanlibrary_p.h"
#include "kycanfdreplayblocksource.h"
#include "kycanfdsourceprivate.h"
#include "kycanliveplaybacksettingsdialog.h"
#include "kycomponentmimedata.h"
#include "kydialogrunner.h"
#include "kysystemutil.h"
#include "kydbccomponent.h"
#include "kylogdatafile.h"
#include "kypresenter.h"
#include "kypresenterfactory.h"
#include "kyproject.h"

#include <QtCore/QDebug>
#include <QtCore/QMutexLocker>
#include <QtCore/QRegularExpression>
#include <QtGui/QIcon>
#include <QtGui/QRegularExpressionValidator>
#include <QtWidgets/QAction>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

struct BitRateEntry
{
    int bitRate;
    const char* text;
};

// Index, bit/s and the kbit/s text the property page shows.
constexpr BitRateEntry ArbitrationTable[] = {
    {1000000, "1000"}, {500000, "500"}, {250000, "250"}, {125000, "125"}, {100000, "100"}, {50000, "50"},
};
constexpr BitRateEntry DataTable[] = {
    {8000000, "8000"}, {6700000, "6700"}, {5000000, "5000"}, {4000000, "4000"},
    {3000000, "3000"}, {2000000, "2000"}, {1000000, "1000"},
};
constexpr int ArbitrationCount = int(sizeof(ArbitrationTable) / sizeof(ArbitrationTable[0]));
constexpr int DataCount = int(sizeof(DataTable) / sizeof(DataTable[0]));

template <int N>
int indexOfRate(const BitRateEntry (&table)[N], int bitRate, int fallback)
{
    for (int i = 0; i < N; ++i) {
        if (table[i].bitRate == bitRate)
            return i;
    }
    qWarning() << "Unexpected bit-rate ID: " << bitRate;
    return fallback;
}

template <int N>
QStringList textsOf(const BitRateEntry (&table)[N])
{
    QStringList texts;
    for (const BitRateEntry& e : table)
        texts << QLatin1String(e.text);
    return texts;
}

} // namespace

KyCANFDSourcePrivate::KyCANFDSourcePrivate(KyCANChannel* _channel, int _deviceIndex, KyProject* _project)
    : channel(_channel)
    , deviceIndex(_deviceIndex)
    , readQueue(new KyQueue(KyCANFDSource::QueueCapacity))
    , markerQueue(new KyQueue(KyCANFDSource::QueueCapacity))
    , project(_project)
{
    if (channel) {
        deviceSerial = qint64(channel->getSerialNumber());
        deviceName = channel->getObjectText();
    }
}

KyCANFDSourcePrivate::~KyCANFDSourcePrivate() = default;

KyCANFDSource::KyCANFDSource(KyCANChannel* channel, int deviceIndex, KyProject* project)
    : d(nullptr)
{
    setDropEnabled(true);
    d = new KyCANFDSourcePrivate(channel, deviceIndex, project);

    d->statisticsAction = new QAction(QStringLiteral("Show stastistics"), this);
    connect(d->statisticsAction, &QAction::triggered, this, &KyCANFDSource::onOpenStatisticsPresenter);
    d->livePlaybackAction = new QAction(QStringLiteral("Live playback settings"), this);
    connect(d->livePlaybackAction, &QAction::triggered, this, &KyCANFDSource::onLivePlaybackSettings);

    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("displayText"),
                                         QStringLiteral("Display name")));
    addProperty(new KyPropertyDescriptor(
        this, KyPropertyDescriptor::LineEdit, QStringLiteral("shortDisplayText"), QStringLiteral("Short name"),
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Z_]{1}[A-Z0-9_]{3}")))));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("device"),
                                         QStringLiteral("CAN FD device")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("sharedMode"),
                                         QStringLiteral("Shared mode")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("driverMode"),
                                         QStringLiteral("Mode")));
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
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::TextEdit, QStringLiteral("commentText"),
                                         QStringLiteral("Comment")));

    connect(KyCANDriverFactory::instance(), &KyCANDriverFactory::channelListUpdated, this,
            &KyCANFDSource::onChannelListUpdated);

    addQMLSourceProperty(QStringLiteral("can_display_text"), QStringLiteral("CAN Statistics"), false);
    for (const char* name : {"can_rx_count", "can_tx_count", "can_error_count", "can_overrun_count", "can_busload",
                             "can_messages_per_second"})
        addQMLSourceProperty(QLatin1String(name), 0, false);

    // The export actions of this source's log files, in this order.
    addExporter(new KyCANFDExportToCsv(this));
    addExporter(new KyCANFDExportToVectorAsc(this));
    addExporter(new KyCANExportToBLF(this));
}

KyCANFDSource::~KyCANFDSource()
{
    // The worker calls the hooks below, which use d: end it first.
    shutdownSource();
    delete d;
}

int KyCANFDSource::arbitrationBitRateForIndex(int index)
{
    return index >= 0 && index < ArbitrationCount ? ArbitrationTable[index].bitRate : -1;
}

int KyCANFDSource::dataBitRateForIndex(int index)
{
    return index >= 0 && index < DataCount ? DataTable[index].bitRate : -1;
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

// --- Component --------------------------------------------------------------

const QString KyCANFDSource::getObjectText()
{
    const QString prefix = !d->userDisplayText.isEmpty()
                               ? d->userDisplayText
                               : (d->channel ? d->channel->getObjectText() : QStringLiteral("Unknown CAN FD device"));
    return prefix + QStringLiteral(" - ") + getDisplayText();
}

QIcon KyCANFDSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/car.png"));
}

QList<QAction*> KyCANFDSource::actions(QWidget* parent)
{
    QList<QAction*> list{d->statisticsAction, d->livePlaybackAction};
    list += KyDataSource::actions(parent);
    return list;
}

bool KyCANFDSource::dropMimeData(KyProject* project, KyComponentMimeData* data, int)
{
    if (!project || !data)
        return false;
    auto* logFile = qobject_cast<KyLogDataFile*>(data->getComponent());
    if (!logFile)
        return false;
    const KyReference<KyDataSource> recorder = logFile->getSource();
    if (!qobject_cast<KyCANFDSource*>(recorder.data()))
        return false;
    for (const KyReference<KySource>& s : project->getDataSourceList()) {
        auto* block = qobject_cast<KyCANFDReplayBlockSource*>(s.data());
        if (block && block->getCANFDSource() == this && block->getLogDataFile() == logFile)
            return false;
    }
    KyReference<KyCANFDReplayBlockSource> block(new KyCANFDReplayBlockSource(project, this, logFile));
    block->setObjectID(project->nextObjectID());
    project->addDataSource(block.data());
    return true;
}

QString KyCANFDSource::getDisplayText() const
{
    if (!d->userShortDisplayText.isEmpty())
        return d->userShortDisplayText;
    return QStringLiteral("CAN FD %1").arg(d->deviceIndex);
}

QString KyCANFDSource::getScriptParameters()
{
    return QStringLiteral("(time,hw_time,flags,id,data)");
}

KySourceDescriptor* KyCANFDSource::getDescriptor() const
{
    return kyCANFDSourceDescriptor();
}

QString KyCANFDSource::getType()
{
    return QStringLiteral("can-fd-device");
}

void KyCANFDSource::onOpenStatisticsPresenter()
{
    KyProject* project = d->project.data();
    if (!project)
        return;
    for (const KyReference<KyPresenter>& p : project->getPresenterList()) {
        if (!p->inherits("KyCANStatisticsPresenter"))
            continue;
        if (p->hasReferenceToSource(KyReference<KySource>(this))) {
            project->selectPresenter(p.data());
            return;
        }
    }
    KyReference<KyPresenter> presenter(
        KyPresenterFactory::instance()->create(project, QStringLiteral("can-statistics-presenter"), this));
    if (presenter)
        project->addPresenter(presenter.data());
}

void KyCANFDSource::onLivePlaybackSettings()
{
    KyCANFDLivePlaybackSettingsDialog dialog(this, KySystemUtil::getApplicationTopLevelWindow());
    KyDialogRunner::exec(&dialog);
}

// --- Properties -------------------------------------------------------------

int KyCANFDSource::getDevice() const
{
    return d->deviceIndex;
}

void KyCANFDSource::setDevice(int index)
{
    if (!isIdle()) {
        logMessage(QStringLiteral("WARNING: can't change device, source is not idle"));
        return;
    }
    if (index != d->deviceIndex) {
        d->deviceIndex = index;
        const QList<KyReference<KyCANChannel>> channels = KyCANDriverFactory::instance()->getCanFDChannelList();
        if (index >= 0 && index < channels.size()) {
            d->channel = channels.at(index);
            d->deviceSerial = qint64(d->channel->getSerialNumber());
            d->deviceName = d->channel->getObjectText();
        }
    }
    emit update(this);
    emit propertyChanged(QStringLiteral("sharedMode"));
    emit refreshAllProperties();
    emit displayTextChanged();
}

QStringList KyCANFDSource::getDeviceList() const
{
    QStringList names;
    for (const KyReference<KyCANChannel>& c : KyCANDriverFactory::instance()->getCanFDChannelList())
        names << c->getObjectText();
    return names;
}

QString KyCANFDSource::getDeviceName() const
{
    return d->channel ? d->channel->getObjectText() : QStringLiteral("Unknown");
}

bool KyCANFDSource::getSharedMode() const
{
    return d->sharedMode;
}

void KyCANFDSource::setSharedMode(bool shared)
{
    d->sharedMode = shared;
}

bool KyCANFDSource::isSharedModeAvailable() const
{
    return d->channel && (d->channel->getCapabilities() & KyCANChannel::CapShared);
}

QString KyCANFDSource::getUserDisplayText() const
{
    return d->userDisplayText;
}

void KyCANFDSource::setUserDisplayText(const QString& text)
{
    d->userDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

QString KyCANFDSource::getUserShortDisplayText() const
{
    return d->userShortDisplayText;
}

void KyCANFDSource::setUserShortDisplayText(const QString& text)
{
    d->userShortDisplayText = text;
    emit displayTextChanged();
}

int KyCANFDSource::getArbitrationBitRate() const
{
    return d->arbitrationBitRate;
}

void KyCANFDSource::setArbitrationBitRate(int bitRate)
{
    if (bitRate == d->arbitrationBitRate)
        return;
    d->arbitrationBitRate = bitRate;
    emit propertyChanged(QStringLiteral("arbitrationBitRate"));
}

int KyCANFDSource::getArbitrationBitRateIndex() const
{
    return indexOfRate(ArbitrationTable, d->arbitrationBitRate, 1);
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
    return textsOf(ArbitrationTable);
}

int KyCANFDSource::getArbitrationSamplePoint() const
{
    return d->arbitrationSamplePoint;
}

void KyCANFDSource::setArbitrationSamplePoint(int samplePoint)
{
    d->arbitrationSamplePoint = samplePoint;
}

int KyCANFDSource::getArbitrationSJW() const
{
    return d->arbitrationSjw;
}

void KyCANFDSource::setArbitrationSJW(int sjw)
{
    d->arbitrationSjw = sjw;
}

int KyCANFDSource::getDataBitRate() const
{
    return d->dataBitRate;
}

void KyCANFDSource::setDataBitRate(int bitRate)
{
    if (bitRate == d->dataBitRate)
        return;
    d->dataBitRate = bitRate;
    emit propertyChanged(QStringLiteral("dataBitRate"));
}

int KyCANFDSource::getDataBitRateIndex() const
{
    return indexOfRate(DataTable, d->dataBitRate, 4);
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
    return textsOf(DataTable);
}

int KyCANFDSource::getDataSamplePoint() const
{
    return d->dataSamplePoint;
}

void KyCANFDSource::setDataSamplePoint(int samplePoint)
{
    d->dataSamplePoint = samplePoint;
}

int KyCANFDSource::getDataSJW() const
{
    return d->dataSjw;
}

void KyCANFDSource::setDataSJW(int sjw)
{
    d->dataSjw = sjw;
}

bool KyCANFDSource::getNonISOMode() const
{
    return d->nonIsoMode;
}

void KyCANFDSource::setNonISOMode(bool nonIso)
{
    d->nonIsoMode = nonIso;
}

int KyCANFDSource::getDriverMode() const
{
    if (d->driverMode != KyCANChannel::ModeSilent && d->driverMode != KyCANChannel::ModeNormal)
        qDebug() << " unexpected driver_mode: " << d->driverMode;
    return d->driverMode == KyCANChannel::ModeSilent ? 1 : 0;
}

void KyCANFDSource::setDriverMode(int index)
{
    d->driverMode = index == 1 ? KyCANChannel::ModeSilent : KyCANChannel::ModeNormal;
    emit propertyChanged(QStringLiteral("driverMode"));
}

QStringList KyCANFDSource::getDriverModeList() const
{
    return {QStringLiteral("Normal"), QStringLiteral("Silent")};
}

QStringList KyCANFDSource::getExtensionList() const
{
    return {QStringLiteral("can")};
}

QString KyCANFDSource::getCommentText() const
{
    return d->commentText;
}

void KyCANFDSource::setCommentText(const QString& text)
{
    if (text == d->commentText)
        return;
    d->commentText = text;
    emit commentTextChanged();
}

KyReference<KyCANChannel> KyCANFDSource::getChannel() const
{
    return d->channel;
}

// --- Channel selection ------------------------------------------------------

void KyCANFDSource::findCANChannel()
{
    d->channel.reset();
    const QList<KyReference<KyCANChannel>> list = KyCANDriverFactory::instance()->getCanFDChannelList();
    const qint64 none = -1;

    if (d->deviceSerial != none) {
        int remembered = -1;
        for (int i = 0; i < list.size(); ++i) {
            const qint64 serial = qint64(list.at(i)->getSerialNumber());
            if (serial == none || serial != d->deviceSerial)
                continue;
            if (list.at(i)->getObjectText() == d->deviceName) {
                d->channel = list.at(i);
                d->deviceIndex = i;
                return;
            }
            if (remembered < 0)
                remembered = i;
        }
        if (remembered >= 0) {
            d->channel = list.at(remembered);
            d->deviceIndex = remembered;
            return;
        }
    }
    if (!d->deviceName.isEmpty()) {
        for (int i = 0; i < list.size(); ++i) {
            if (list.at(i)->getObjectText() == d->deviceName) {
                d->channel = list.at(i);
                d->deviceIndex = i;
                return;
            }
        }
    }
    // Index 0 is the default of a project file: no fallback by position.
    if (d->deviceIndex < 1 || d->deviceIndex >= list.size())
        return;

    QList<KyCANChannel*> held;
    if (KyProject* project = d->project.data()) {
        for (const KyReference<KySource>& s : project->getDataSourceList()) {
            auto* other = qobject_cast<KyCANFDSource*>(s.data());
            if (other && other != this && other->d->channel)
                held << other->d->channel.data();
        }
    }
    d->channel = list.at(d->deviceIndex);
    if (held.contains(d->channel.data())) {
        for (int i = 0; i < list.size(); ++i) {
            if (!held.contains(list.at(i).data())) {
                d->channel = list.at(i);
                d->deviceIndex = i;
                break;
            }
        }
    }
    if (d->deviceSerial == none)
        d->deviceSerial = qint64(d->channel->getSerialNumber());
    if (d->deviceName.isEmpty())
        d->deviceName = d->channel->getObjectText();
}

void KyCANFDSource::onChannelListUpdated()
{
    // The worker reads the channel without a lock: replacing it (and maybe
    // releasing its last reference) under a running capture could delete it
    // in use. Choose again once the source is idle.
    if (!isIdle()) {
        d->channelSelectionPending = true;
        return;
    }
    d->channelSelectionPending = false;
    findCANChannel();
    emit propertyChanged(QStringLiteral("device"));
    emit update(this);
}

// --- Project file -----------------------------------------------------------

void KyCANFDSource::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), getType());
    element.setAttribute(QStringLiteral("device_serial"), QString::number(d->deviceSerial));
    element.setAttribute(QStringLiteral("device_name"), d->deviceName);
    element.setAttribute(QStringLiteral("device_no"), QString::number(d->deviceIndex));
    element.setAttribute(QStringLiteral("shared_mode"), d->sharedMode ? QStringLiteral("1") : QStringLiteral("0"));
    element.setAttribute(QStringLiteral("non_iso_mode"), d->nonIsoMode ? QStringLiteral("1") : QStringLiteral("0"));
    element.setAttribute(QStringLiteral("arbitration_bitrate"), QString::number(d->arbitrationBitRate));
    element.setAttribute(QStringLiteral("arbitration_sample_point"), QString::number(d->arbitrationSamplePoint));
    element.setAttribute(QStringLiteral("arbitration_sjw"), QString::number(d->arbitrationSjw));
    element.setAttribute(QStringLiteral("data_bitrate"), QString::number(d->dataBitRate));
    element.setAttribute(QStringLiteral("data_sample_point"), QString::number(d->dataSamplePoint));
    element.setAttribute(QStringLiteral("data_sjw"), QString::number(d->dataSjw));
    element.setAttribute(QStringLiteral("driver_mode"), QString::number(d->driverMode));
    element.setAttribute(QStringLiteral("user_display_text"), d->userDisplayText);
    element.setAttribute(QStringLiteral("user_short_display_text"), d->userShortDisplayText);
    if (!d->attachedDBCs.isEmpty()) {
        QDomElement list = document.createElement(QStringLiteral("attached_dbc_list"));
        for (const KyReference<KyCANDBC>& dbc : qAsConst(d->attachedDBCs)) {
            QDomElement e = document.createElement(QStringLiteral("dbc"));
            e.setAttribute(QStringLiteral("name"), dbc->getObjectText());
            list.appendChild(e);
        }
        element.appendChild(list);
    }
    QMutexLocker filterLock(&d->filterMutex);
    element.setAttribute(QStringLiteral("live_playback_filter_mode"), QString::number(d->filterMode));
    element.setAttribute(QStringLiteral("ignore_tx_errors_on_live_playback"),
                         d->ignoreTxErrors ? QStringLiteral("1") : QStringLiteral("0"));
    if (!d->acceptList.isEmpty() || !d->blockList.isEmpty()) {
        QDomElement filter = document.createElement(QStringLiteral("LivePlaybackFilter"));
        saveFilterList(document, filter, QStringLiteral("AcceptFilter"), d->acceptList);
        saveFilterList(document, filter, QStringLiteral("BlockFilter"), d->blockList);
        element.appendChild(filter);
    }
    filterLock.unlock();
    element.setAttribute(QStringLiteral("comment_text"), d->commentText);
}

void KyCANFDSource::saveFilterList(QDomDocument& document, QDomElement& parent, const QString& tag,
                                 const QList<KyCANFilterEntry>& list)
{
    for (const KyCANFilterEntry& entry : list) {
        QDomElement e = document.createElement(tag);
        e.setAttribute(QStringLiteral("id_str"), entry.idStr);
        e.setAttribute(QStringLiteral("id"), QString::number(entry.id));
        e.setAttribute(QStringLiteral("mask"), QString::number(entry.mask));
        parent.appendChild(e);
    }
}

void KyCANFDSource::load(KyProject* project, QDomElement& element)
{
    KyDataSource::load(project, element);
    d->deviceSerial = element.attribute(QStringLiteral("device_serial"), QStringLiteral("-1")).toLongLong();
    d->deviceName = element.attribute(QStringLiteral("device_name"));
    d->deviceIndex = element.attribute(QStringLiteral("device_no"), QStringLiteral("0")).toInt();
    d->sharedMode = element.attribute(QStringLiteral("shared_mode"), QStringLiteral("0")).toInt() != 0;
    d->nonIsoMode = element.attribute(QStringLiteral("non_iso_mode"), QStringLiteral("0")).toInt() != 0;
    d->arbitrationBitRate =
        element.attribute(QStringLiteral("arbitration_bitrate"), QStringLiteral("500000")).toInt();
    d->arbitrationSamplePoint =
        element.attribute(QStringLiteral("arbitration_sample_point"), QStringLiteral("70")).toInt();
    d->arbitrationSjw = element.attribute(QStringLiteral("arbitration_sjw"), QStringLiteral("1")).toInt();
    d->dataBitRate = element.attribute(QStringLiteral("data_bitrate"), QStringLiteral("1000000")).toInt();
    d->dataSamplePoint = element.attribute(QStringLiteral("data_sample_point"), QStringLiteral("70")).toInt();
    d->dataSjw = element.attribute(QStringLiteral("data_sjw"), QStringLiteral("1")).toInt();
    d->driverMode = element.attribute(QStringLiteral("driver_mode"), QStringLiteral("4")).toInt();
    d->userDisplayText = element.attribute(QStringLiteral("user_display_text"));
    d->userShortDisplayText = element.attribute(QStringLiteral("user_short_display_text"));

    d->attachedDBCs.clear();
    const QDomElement dbcList = element.firstChildElement(QStringLiteral("attached_dbc_list"));
    for (QDomElement e = dbcList.firstChildElement(QStringLiteral("dbc")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("dbc"))) {
        if (!project)
            break;
        const KyReference<KyDBCComponent> component =
            project->getDBCComponentByName(e.attribute(QStringLiteral("name")));
        if (!component)
            continue;
        KyReference<KyCANDBC> dbc(qobject_cast<KyCANDBC*>(component->getDBC()));
        if (dbc && !d->attachedDBCs.contains(dbc))
            d->attachedDBCs.append(dbc);
    }

    QMutexLocker filterLock(&d->filterMutex);
    d->filterMode = element.attribute(QStringLiteral("live_playback_filter_mode"), QStringLiteral("0")).toInt();
    d->ignoreTxErrors =
        element.attribute(QStringLiteral("ignore_tx_errors_on_live_playback"), QStringLiteral("0")).toInt() != 0;
    d->acceptList.clear();
    d->blockList.clear();
    QDomElement filter = element.firstChildElement(QStringLiteral("LivePlaybackFilter"));
    if (!filter.isNull()) {
        loadFilterList(filter, QStringLiteral("AcceptFilter"), d->acceptList);
        loadFilterList(filter, QStringLiteral("BlockFilter"), d->blockList);
    }
    filterLock.unlock();
    d->commentText = element.attribute(QStringLiteral("comment_text"));
    findCANChannel();
}

void KyCANFDSource::loadFilterList(QDomElement& parent, const QString& tag, QList<KyCANFilterEntry>& list)
{
    for (QDomElement e = parent.firstChildElement(tag); !e.isNull(); e = e.nextSiblingElement(tag)) {
        KyCANFilterEntry entry;
        entry.idStr = e.attribute(QStringLiteral("id_str"));
        if (entry.idStr.isEmpty())
            continue;
        bool idOk = false;
        bool maskOk = false;
        entry.id = e.attribute(QStringLiteral("id"), QStringLiteral("0")).toUInt(&idOk);
        entry.mask = e.attribute(QStringLiteral("mask"), QStringLiteral("4294967295")).toUInt(&maskOk);
        // A garbled number must not widen the filter: a mask read as 0 would
        // match every identifier and turn a block list into "send all".
        if (!idOk || !maskOk) {
            logMessage(QStringLiteral("WARNING: live playback %1 \"%2\" skipped: invalid %3 \"%4\"")
                           .arg(tag, entry.idStr, idOk ? QStringLiteral("mask") : QStringLiteral("id"),
                                e.attribute(idOk ? QStringLiteral("mask") : QStringLiteral("id"))));
            continue;
        }
        list.append(entry);
    }
}

// --- Databases --------------------------------------------------------------

QList<KyReference<KyCANDBC>> KyCANFDSource::getAttachedDBCList()
{
    return d->attachedDBCs;
}

void KyCANFDSource::attachDBC(KyReference<KyCANDBC> dbc)
{
    d->attachedDBCs.append(dbc);
}

void KyCANFDSource::detachDBC(KyReference<KyCANDBC> dbc)
{
    d->attachedDBCs.removeOne(dbc);
}

KyProject* KyCANFDSource::getProject()
{
    return d->project.data();
}
