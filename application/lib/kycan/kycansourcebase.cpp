// The component, properties, channel choice, project file and databases of
// KyCANSourceBase: GUI thread.
#include "kycansourcebase.h"

#include "kyattacheddbclist.h"
#include "kycan_global.h"
#include "kycanchannel.h"
#include "kycandriverfactory.h"
#include "kycanlog.h"
#include "kycanreplayblocksourcebase.h"
#include "kycansourcebaseprivate.h"
#include "kycomponentmimedata.h"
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

KyCANSourceBasePrivate::KyCANSourceBasePrivate(KyCANChannel* _channel, int _deviceIndex, KyProject* _project)
    : channel(_channel)
    , deviceIndex(_deviceIndex)
    , readQueue(new KyQueue(KyCANSourceBase::QueueCapacity))
    , markerQueue(new KyQueue(KyCANSourceBase::QueueCapacity))
    , project(_project)
{
    if (channel) {
        deviceSerial = qint64(channel->getSerialNumber());
        deviceName = channel->getObjectText();
    }
}

KyCANSourceBasePrivate::~KyCANSourceBasePrivate() = default;

KyCANSourceBase::KyCANSourceBase(KyCANSourceBasePrivate* _d, const Kind& kind)
    : d(_d)
    , m_kind(kind)
{
    setDropEnabled(true);
    const QString name = QLatin1String(kind.name);

    d->statisticsAction = new QAction(QStringLiteral("Show stastistics"), this);
    connect(d->statisticsAction, &QAction::triggered, this, &KyCANSourceBase::onOpenStatisticsPresenter);
    d->livePlaybackAction = new QAction(QStringLiteral("Live playback settings"), this);
    connect(d->livePlaybackAction, &QAction::triggered, this, &KyCANSourceBase::onLivePlaybackSettings);

    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("displayText"),
                                         QStringLiteral("Display name")));
    addProperty(new KyPropertyDescriptor(
        this, KyPropertyDescriptor::LineEdit, QStringLiteral("shortDisplayText"), QStringLiteral("Short name"),
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[A-Z_]{1}[A-Z0-9_]{3}")))));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("device"),
                                         name + QStringLiteral(" device")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("sharedMode"),
                                         QStringLiteral("Shared mode")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("driverMode"),
                                         QStringLiteral("Mode")));
    // The subclass adds its bus timing and then calls addCommentProperty().

    connect(KyCANDriverFactory::instance(), &KyCANDriverFactory::channelListUpdated, this,
            &KyCANSourceBase::onChannelListUpdated);

    addQMLSourceProperty(QStringLiteral("can_display_text"), QStringLiteral("CAN Statistics"), false);
    for (const char* name : {"can_rx_count", "can_tx_count", "can_error_count", "can_overrun_count", "can_busload",
                             "can_messages_per_second"})
        addQMLSourceProperty(QLatin1String(name), 0, false);
}

KyCANSourceBase::~KyCANSourceBase()
{
    delete d;
}

void KyCANSourceBase::addCommentProperty()
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::TextEdit, QStringLiteral("commentText"),
                                         QStringLiteral("Comment")));
}

const KyCANSourceBase::Kind& KyCANSourceBase::getKind() const
{
    return m_kind;
}

QList<KyReference<KyCANChannel>> KyCANSourceBase::channelList() const
{
    KyCANDriverFactory* factory = KyCANDriverFactory::instance();
    return m_kind.canFdChannels ? factory->getCanFDChannelList() : factory->getChannelList();
}

// --- Component --------------------------------------------------------------

const QString KyCANSourceBase::getObjectText()
{
    const QString prefix = !d->userDisplayText.isEmpty()
                               ? d->userDisplayText
                               : (d->channel ? d->channel->getObjectText()
                                             : QStringLiteral("Unknown %1 device").arg(QLatin1String(m_kind.name)));
    return prefix + QStringLiteral(" - ") + getDisplayText();
}

QIcon KyCANSourceBase::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/car.png"));
}

QList<QAction*> KyCANSourceBase::actions(QWidget* parent)
{
    QList<QAction*> list{d->statisticsAction, d->livePlaybackAction};
    list += KyDataSource::actions(parent);
    return list;
}

bool KyCANSourceBase::dropMimeData(KyProject* project, KyComponentMimeData* data, int)
{
    if (!project || !data)
        return false;
    auto* logFile = qobject_cast<KyLogDataFile*>(data->getComponent());
    if (!logFile)
        return false;
    const KyReference<KyDataSource> recorder = logFile->getSource();
    if (!isSameKind(recorder.data()))
        return false;
    for (const KyReference<KySource>& s : project->getDataSourceList()) {
        auto* block = qobject_cast<KyCANReplayBlockSourceBase*>(s.data());
        if (block && block->getSource() == this && block->getLogDataFile() == logFile)
            return false;
    }
    KyReference<KyCANReplayBlockSourceBase> block(newReplayBlock(project, logFile));
    block->setObjectID(project->nextObjectID());
    project->addDataSource(block.data());
    return true;
}

QString KyCANSourceBase::getDisplayText() const
{
    if (!d->userShortDisplayText.isEmpty())
        return d->userShortDisplayText;
    return QStringLiteral("%1 %2").arg(QLatin1String(m_kind.name)).arg(d->deviceIndex);
}

QString KyCANSourceBase::getScriptParameters()
{
    return QStringLiteral("(time,hw_time,flags,id,data)");
}

void KyCANSourceBase::onOpenStatisticsPresenter()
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

// --- Properties -------------------------------------------------------------

int KyCANSourceBase::getDevice() const
{
    return d->deviceIndex;
}

void KyCANSourceBase::setDevice(int index)
{
    if (!isIdle()) {
        logMessage(QStringLiteral("WARNING: can't change device, source is not idle"));
        return;
    }
    if (index != d->deviceIndex) {
        d->deviceIndex = index;
        const QList<KyReference<KyCANChannel>> channels = channelList();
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

QStringList KyCANSourceBase::getDeviceList() const
{
    QStringList names;
    for (const KyReference<KyCANChannel>& c : channelList())
        names << c->getObjectText();
    return names;
}

QString KyCANSourceBase::getDeviceName() const
{
    return d->channel ? d->channel->getObjectText() : QStringLiteral("Unknown");
}

bool KyCANSourceBase::getSharedMode() const
{
    return d->sharedMode;
}

void KyCANSourceBase::setSharedMode(bool shared)
{
    d->sharedMode = shared;
}

bool KyCANSourceBase::isSharedModeAvailable() const
{
    return d->channel && (d->channel->getCapabilities() & KyCANChannel::CapShared);
}

QString KyCANSourceBase::getUserDisplayText() const
{
    return d->userDisplayText;
}

void KyCANSourceBase::setUserDisplayText(const QString& text)
{
    d->userDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

QString KyCANSourceBase::getUserShortDisplayText() const
{
    return d->userShortDisplayText;
}

void KyCANSourceBase::setUserShortDisplayText(const QString& text)
{
    d->userShortDisplayText = text;
    emit update(this);
    emit displayTextChanged();
}

int KyCANSourceBase::getDriverMode() const
{
    if (d->driverMode != KyCANChannel::ModeSilent && d->driverMode != KyCANChannel::ModeNormal)
        qCDebug(kyCan) << " unexpected driver_mode: " << d->driverMode;
    return d->driverMode == KyCANChannel::ModeSilent ? 1 : 0;
}

void KyCANSourceBase::setDriverMode(int index)
{
    d->driverMode = index == 1 ? KyCANChannel::ModeSilent : KyCANChannel::ModeNormal;
    emit propertyChanged(QStringLiteral("driverMode"));
}

QStringList KyCANSourceBase::getDriverModeList() const
{
    return {QStringLiteral("Normal"), QStringLiteral("Silent")};
}

QStringList KyCANSourceBase::getExtensionList() const
{
    return {QStringLiteral("can")};
}

QString KyCANSourceBase::getCommentText() const
{
    return d->commentText;
}

void KyCANSourceBase::setCommentText(const QString& text)
{
    if (text == d->commentText)
        return;
    d->commentText = text;
    emit commentTextChanged();
}

KyReference<KyCANChannel> KyCANSourceBase::getChannel() const
{
    return d->channel;
}

// --- Channel selection ------------------------------------------------------

void KyCANSourceBase::findCANChannel()
{
    d->channel.reset();
    const QList<KyReference<KyCANChannel>> list = channelList();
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
    // A CAN FD source's project file defaults to index 0: no fallback by
    // position for it (firstFallbackIndex 1).
    if (d->deviceIndex < m_kind.firstFallbackIndex || d->deviceIndex >= list.size())
        return;

    QList<KyCANChannel*> held;
    if (KyProject* project = d->project.data()) {
        for (const KyReference<KySource>& s : project->getDataSourceList()) {
            auto* other = qobject_cast<KyCANSourceBase*>(s.data());
            if (other && other != this && isSameKind(other) && other->d->channel)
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

void KyCANSourceBase::onChannelListUpdated()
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

void KyCANSourceBase::save(QDomDocument& document, QDomElement& element)
{
    KyDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), getType());
    element.setAttribute(QStringLiteral("device_serial"), QString::number(d->deviceSerial));
    element.setAttribute(QStringLiteral("device_name"), d->deviceName);
    element.setAttribute(QStringLiteral("device_no"), QString::number(d->deviceIndex));
    element.setAttribute(QStringLiteral("shared_mode"), d->sharedMode ? QStringLiteral("1") : QStringLiteral("0"));
    saveBusTiming(element);
    element.setAttribute(QStringLiteral("driver_mode"), QString::number(d->driverMode));
    element.setAttribute(QStringLiteral("user_display_text"), d->userDisplayText);
    element.setAttribute(QStringLiteral("user_short_display_text"), d->userShortDisplayText);
    KyAttachedDBCList::save(document, element, d->attachedDBCs);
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

void KyCANSourceBase::saveFilterList(QDomDocument& document, QDomElement& parent, const QString& tag,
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

void KyCANSourceBase::load(KyProject* project, QDomElement& element)
{
    KyDataSource::load(project, element);
    d->deviceSerial = element.attribute(QStringLiteral("device_serial"), QStringLiteral("-1")).toLongLong();
    d->deviceName = element.attribute(QStringLiteral("device_name"));
    d->deviceIndex = element.attribute(QStringLiteral("device_no"), QStringLiteral("0")).toInt();
    d->sharedMode = element.attribute(QStringLiteral("shared_mode"), QStringLiteral("0")).toInt() != 0;
    loadBusTiming(element);
    d->driverMode = element.attribute(QStringLiteral("driver_mode"), QStringLiteral("4")).toInt();
    d->userDisplayText = element.attribute(QStringLiteral("user_display_text"));
    d->userShortDisplayText = element.attribute(QStringLiteral("user_short_display_text"));

    d->attachedDBCs = KyAttachedDBCList::load(project, element);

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

void KyCANSourceBase::loadFilterList(QDomElement& parent, const QString& tag, QList<KyCANFilterEntry>& list)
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

QList<KyReference<KyCANDBC>> KyCANSourceBase::getAttachedDBCList()
{
    return d->attachedDBCs;
}

void KyCANSourceBase::attachDBC(KyReference<KyCANDBC> dbc)
{
    d->attachedDBCs.append(dbc);
}

void KyCANSourceBase::detachDBC(KyReference<KyCANDBC> dbc)
{
    d->attachedDBCs.removeOne(dbc);
}

KyProject* KyCANSourceBase::getProject()
{
    return d->project.data();
}
