#include "kycansource.h"

#include "kycanchannel.h"
#include "kycandriverfactory.h"
#include "kycanexporttoblf.h"
#include "kycanexporttocsv.h"
#include "kycanexporttodbc.h"
#include "kycanexporttotxt.h"
#include "kycanexporttovectorasc.h"
#include "kycanlibrary_p.h"
#include "kycanreplayblocksource.h"
#include "kycansourceprivate.h"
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
constexpr BitRateEntry BitRateTable[] = {
    {1000000, "1000"}, {500000, "500"}, {250000, "250"}, {125000, "125"},   {100000, "100"}, {83333, "83.3"},
    {62000, "62"},     {50000, "50"},   {47619, "47.619"}, {33333, "33.3"}, {10000, "10"},
};
constexpr int BitRateCount = int(sizeof(BitRateTable) / sizeof(BitRateTable[0]));

} // namespace

KyCANSourcePrivate::KyCANSourcePrivate(KyCANChannel* _channel, int _deviceIndex, KyProject* _project)
    : channel(_channel)
    , deviceIndex(_deviceIndex)
    , readQueue(new KyQueue(KyCANSource::QueueCapacity))
    , markerQueue(new KyQueue(KyCANSource::QueueCapacity))
    , project(_project)
{
    if (channel) {
        deviceSerial = qint64(channel->getSerialNumber());
        deviceName = channel->getObjectText();
    }
}

KyCANSourcePrivate::~KyCANSourcePrivate() = default;

KyCANSource::KyCANSource(KyCANChannel* channel, int deviceIndex, KyProject* project)
    : d(nullptr)
{
    setDropEnabled(true);
    d = new KyCANSourcePrivate(channel, deviceIndex, project);

    d->statisticsAction = new QAction(QStringLiteral("Show stastistics"), this);
    connect(d->statisticsAction, &QAction::triggered, this, &KyCANSource::onOpenStatisticsPresenter);
    d->livePlaybackAction = new QAction(QStringLiteral("Live playback settings"), this);
    connect(d->livePlaybackAction, &QAction::triggered, this, &KyCANSource::onLivePlaybackSettings);

    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("displayText"),
                                         QStringLiteral("Display name")));
    addProperty(new KyPropertyDescriptor(
        this, KyPropertyDescriptor::LineEdit, QStringLiteral("shortDisplayText"), QStringLiteral("Short name"),
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Z_]{1}[A-Z0-9_]{3}")))));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("device"),
                                         QStringLiteral("CAN device")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("sharedMode"),
                                         QStringLiteral("Shared mode")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("driverMode"),
                                         QStringLiteral("Mode")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("bitRate"),
                                         QStringLiteral("Bitrate (kbps)")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::SpinBox, QStringLiteral("samplePoint"),
                                         QStringLiteral("Sample point (%)"), 0, 100, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::SpinBox, QStringLiteral("sjw"),
                                         QStringLiteral("SJW (bits)"), 1, 10, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::TextEdit, QStringLiteral("commentText"),
                                         QStringLiteral("Comment")));

    connect(KyCANDriverFactory::instance(), &KyCANDriverFactory::channelListUpdated, this,
            &KyCANSource::onChannelListUpdated);

    addQMLSourceProperty(QStringLiteral("can_display_text"), QStringLiteral("CAN Statistics"), false);
    for (const char* name : {"can_rx_count", "can_tx_count", "can_error_count", "can_overrun_count", "can_busload",
                             "can_messages_per_second"})
        addQMLSourceProperty(QLatin1String(name), 0, false);

    // The export actions of this source's log files, in this order.
    addExporter(new KyCANExportToCsv(this));
    addExporter(new KyCANExportToDBC(this));
    addExporter(new KyCANExportToTxt(this));
    addExporter(new KyCANExportToVectorAsc(this));
    addExporter(new KyCANExportToBLF(this));
    addExporter(new KyCANExportToKvaserTxt(this));
}

KyCANSource::~KyCANSource()
{
    // The worker calls the hooks below, which use d: end it first.
    shutdownSource();
    delete d;
}

int KyCANSource::bitRateForIndex(int index)
{
    return index >= 0 && index < BitRateCount ? BitRateTable[index].bitRate : -1;
}

QStringList KyCANSource::bitRateTexts()
{
    QStringList texts;
    for (const BitRateEntry& e : BitRateTable)
        texts << QLatin1String(e.text);
    return texts;
}

// --- Component --------------------------------------------------------------

const QString KyCANSource::getObjectText()
{
    const QString prefix = !d->userDisplayText.isEmpty()
                               ? d->userDisplayText
                               : (d->channel ? d->channel->getObjectText() : QStringLiteral("Unknown CAN device"));
    return prefix + QStringLiteral(" - ") + getDisplayText();
}

QIcon KyCANSource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/car.png"));
}

QList<QAction*> KyCANSource::actions(QWidget* parent)
{
    QList<QAction*> list{d->statisticsAction, d->livePlaybackAction};
    list += KyDataSource::actions(parent);
    return list;
}

bool KyCANSource::dropMimeData(KyProject* project, KyComponentMimeData* data, int)
{
    if (!project || !data)
        return false;
    auto* logFile = qobject_cast<KyLogDataFile*>(data->getComponent());
    if (!logFile)
        return false;
    const KyReference<KyDataSource> recorder = logFile->getSource();
    if (!qobject_cast<KyCANSource*>(recorder.data()))
        return false;
    for (const KyReference<KySource>& s : project->getDataSourceList()) {
        auto* block = qobject_cast<KyCANReplayBlockSource*>(s.data());
        if (block && block->getCANSource() == this && block->getLogDataFile() == logFile)
            return false;
    }
    KyReference<KyCANReplayBlockSource> block(new KyCANReplayBlockSource(project, this, logFile));
    block->setObjectID(project->nextObjectID());
    project->addDataSource(block.data());
    return true;
}

QString KyCANSource::getDisplayText() const
{
    if (!d->userShortDisplayText.isEmpty())
        return d->userShortDisplayText;
    return QStringLiteral("CAN %1").arg(d->deviceIndex);
}

QString KyCANSource::getScriptParameters()
{
    return QStringLiteral("(time,hw_time,flags,id,data)");
}

KySourceDescriptor* KyCANSource::getDescriptor() const
{
    return kyCANSourceDescriptor();
}

QString KyCANSource::getType()
{
    return QStringLiteral("can-device");
}

void KyCANSource::onOpenStatisticsPresenter()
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

void KyCANSource::onLivePlaybackSettings()
{
    KyCANLivePlaybackSettingsDialog dialog(this, KySystemUtil::getApplicationTopLevelWindow());
    KyDialogRunner::exec(&dialog);
}

// --- Properties -------------------------------------------------------------

int KyCANSource::getDevice() const
{
    return d->deviceIndex;
}

void KyCANSource::setDevice(int index)
{
    if (!isIdle()) {
        logMessage(QStringLiteral("WARNING: can't change device, source is not idle"));
        return;
    }
    if (index != d->deviceIndex) {
        d->deviceIndex = index;
        const QList<KyReference<KyCANChannel>> channels = KyCANDriverFactory::instance()->getChannelList();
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

QStringList KyCANSource::getDeviceList() const
{
    QStringList names;
    for (const KyReference<KyCANChannel>& c : KyCANDriverFactory::instance()->getChannelList())
        names << c->getObjectText();
    return names;
}

QString KyCANSource::getDeviceName() const
{
    return d->channel ? d->channel->getObjectText() : QStringLiteral("Unknown");
}

bool KyCANSource::getSharedMode() const
{
    return d->sharedMode;
}

void KyCANSource::setSharedMode(bool shared)
{
    d->sharedMode = shared;
}

bool KyCANSource::isSharedModeAvailable() const
{
    return d->channel && (d->channel->getCapabilities() & KyCANChannel::CapShared);
}

QString KyCANSource::getUserDisplayText() const
{
    return d->userDisplayText;
}

void KyCANSource::setUserDisplayText(const QString& text)
{
    d->userDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

QString KyCANSource::getUserShortDisplayText() const
{
    return d->userShortDisplayText;
}

void KyCANSource::setUserShortDisplayText(const QString& text)
{
    d->userShortDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

int KyCANSource::getBitRate() const
{
    return d->bitRate;
}

void KyCANSource::setBitRate(int bitRate)
{
    if (bitRate == d->bitRate)
        return;
    d->bitRate = bitRate;
    emit propertyChanged(QStringLiteral("bitRate"));
}

int KyCANSource::getBitRateIndex() const
{
    for (int i = 0; i < BitRateCount; ++i) {
        if (BitRateTable[i].bitRate == d->bitRate)
            return i;
    }
    qWarning() << "Unexpected bit-rate ID: " << d->bitRate;
    return 1;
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
    return d->samplePoint;
}

void KyCANSource::setSamplePoint(int samplePoint)
{
    if (samplePoint == d->samplePoint)
        return;
    d->samplePoint = samplePoint;
    emit propertyChanged(QStringLiteral("samplePoint"));
}

int KyCANSource::getSJW() const
{
    return d->sjw;
}

void KyCANSource::setSJW(int sjw)
{
    if (sjw == d->sjw)
        return;
    d->sjw = sjw;
    emit propertyChanged(QStringLiteral("sjw"));
}

int KyCANSource::getDriverMode() const
{
    if (d->driverMode != KyCANChannel::ModeSilent && d->driverMode != KyCANChannel::ModeNormal)
        qDebug() << " unexpected driver_mode: " << d->driverMode;
    return d->driverMode == KyCANChannel::ModeSilent ? 1 : 0;
}

void KyCANSource::setDriverMode(int index)
{
    d->driverMode = index == 1 ? KyCANChannel::ModeSilent : KyCANChannel::ModeNormal;
    emit propertyChanged(QStringLiteral("driverMode"));
}

QStringList KyCANSource::getDriverModeList() const
{
    return {QStringLiteral("Normal"), QStringLiteral("Silent")};
}

QStringList KyCANSource::getExtensionList() const
{
    return {QStringLiteral("can")};
}

qint64 KyCANSource::getDeviceClock() const
{
    return d->channel ? d->channel->getCurrentTimeInUs() : 0;
}

QString KyCANSource::getCommentText() const
{
    return d->commentText;
}

void KyCANSource::setCommentText(const QString& text)
{
    if (text == d->commentText)
        return;
    d->commentText = text;
    emit commentTextChanged();
}

KyReference<KyCANChannel> KyCANSource::getChannel() const
{
    return d->channel;
}

// --- Channel selection ------------------------------------------------------

void KyCANSource::findCANChannel()
{
    d->channel.reset();
    const QList<KyReference<KyCANChannel>> list = KyCANDriverFactory::instance()->getChannelList();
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
    if (d->deviceIndex < 0 || d->deviceIndex >= list.size())
        return;

    QList<KyCANChannel*> held;
    if (KyProject* project = d->project.data()) {
        for (const KyReference<KySource>& s : project->getDataSourceList()) {
            auto* other = qobject_cast<KyCANSource*>(s.data());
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

void KyCANSource::onChannelListUpdated()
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
    emit displayTextChanged();
}

// --- Project file -----------------------------------------------------------

void KyCANSource::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), getType());
    element.setAttribute(QStringLiteral("device_serial"), QString::number(d->deviceSerial));
    element.setAttribute(QStringLiteral("device_name"), d->deviceName);
    element.setAttribute(QStringLiteral("device_no"), QString::number(d->deviceIndex));
    element.setAttribute(QStringLiteral("shared_mode"), d->sharedMode ? QStringLiteral("1") : QStringLiteral("0"));
    element.setAttribute(QStringLiteral("bitrate"), QString::number(d->bitRate));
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

void KyCANSource::saveFilterList(QDomDocument& document, QDomElement& parent, const QString& tag,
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

void KyCANSource::load(KyProject* project, QDomElement& element)
{
    KyDataSource::load(project, element);
    d->deviceSerial = element.attribute(QStringLiteral("device_serial"), QStringLiteral("-1")).toLongLong();
    d->deviceName = element.attribute(QStringLiteral("device_name"));
    d->deviceIndex = element.attribute(QStringLiteral("device_no"), QStringLiteral("0")).toInt();
    d->sharedMode = element.attribute(QStringLiteral("shared_mode"), QStringLiteral("0")).toInt() != 0;
    d->bitRate = element.attribute(QStringLiteral("bitrate"), QStringLiteral("500000")).toInt();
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

void KyCANSource::loadFilterList(QDomElement& parent, const QString& tag, QList<KyCANFilterEntry>& list)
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

QList<KyReference<KyCANDBC>> KyCANSource::getAttachedDBCList()
{
    return d->attachedDBCs;
}

void KyCANSource::attachDBC(KyReference<KyCANDBC> dbc)
{
    d->attachedDBCs.append(dbc);
}

void KyCANSource::detachDBC(KyReference<KyCANDBC> dbc)
{
    d->attachedDBCs.removeOne(dbc);
}

KyProject* KyCANSource::getProject()
{
    return d->project.data();
}
