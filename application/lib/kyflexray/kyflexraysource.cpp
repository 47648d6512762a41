// KyFlexRaySource: construction, property editors, channel binding, texts,
// databases and the project-file element. GUI thread.
#include "kyflexraysource.h"

#include "kyattacheddbclist.h"
#include "kybuschannelsource_impl.h"
#include "kyflexraychannel.h"
#include "kyflexraydriverfactory.h"
#include "kyflexrayexporttocsv.h"
#include "kyflexrayframedata.h"
#include "kyflexraysourceprivate.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kysourcefactory.h"

#include <QtGui/QIcon>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

// One row of the property page. The name does several jobs: it is the Qt property that save reads
// and load sets, the descriptor's name and, for stored rows, the attribute in the project file.
// Renaming a stored row therefore loses that setting from projects saved under the old name.
struct EditorRow
{
    const char* name;
    const char* label;
    KyPropertyDescriptor::Type type;
    int minimum;
    // Counts for Int rows alone. The constructor passes 100 for every other type, so the 0 given
    // in those rows has no effect.
    int maximum;
};

constexpr KyPropertyDescriptor::Type Int = KyPropertyDescriptor::SpinBox;
constexpr KyPropertyDescriptor::Type Check = KyPropertyDescriptor::CheckBox;
constexpr KyPropertyDescriptor::Type Choice = KyPropertyDescriptor::Choice;

// The property page, in this order. Integer and check-box rows are also the
// attributes of the project element (see save).
const EditorRow Editors[] = {
    {"device", "FlexRay device", Choice, 0, 0},
    {"baudRate", "Baudrate", Choice, 0, 0},
    {"spyMode", "Spy mode", Check, 0, 0},
    {"wakeupMode", "Wakeup", Check, 0, 0},
    {"coldStartMode", "Cold start", Check, 0, 0},
    {"useCCStartupFrame", "Use CC startup frame", Check, 0, 0},
    {"CCStartupSlotID", "CC Startup Slot ID", Int, 1, 2047},
    {"coldStartAttempts", "Cold start attempts", Int, 2, 31},
    {"listenNoise", "Noise listen timeout", Int, 2, 16},
    {"macroPerCycle", "Macro ticks cycle", Int, 10, 16000},
    {"maxWithoutClockCorrectionFatal", "Max clock correction fatal", Int, 1, 15},
    {"maxWithoutClockCorrectionPassive", "Max clock correction passive", Int, 1, 15},
    {"networkManagementVectorLength", "NM vector length", Int, 0, 12},
    {"numberOfMiniSlots", "Number of mini-slots", Int, 0, 7986},
    {"numberOfStaticSlots", "Number of static-slots", Int, 0, 7986},
    {"offsetCorrectionStart", "Offset correction start", Int, 0, 16384},
    {"payloadLengthStatic", "Static payload length (x2)", Int, 0, 127},
    {"syncNodeMax", "Max number of sync nodes", Int, 2, 15},
    {"actionPointOffset", "Action point offset", Int, 2, 63},
    {"dynamicSlotIdlePhase", "Dynamic idle slot phase", Int, 0, 2},
    {"miniSlot", "Duration of a mini-slot", Int, 2, 63},
    {"miniSlotActionPointOffset", "Mini-slot action point offset", Int, 1, 31},
    {"NIT", "Network idle time", Int, 0, 16384},
    {"staticSlot", "Duration of a static slot", Int, 4, 659},
    {"TSSTransmitter", "Transmition start seq", Int, 3, 15},
    {"wakeupSymbolRxIdle", "Wakeup symbol RX idle", Int, 14, 60},
    {"wakeupSymbolRxLow", "Wakeup symbol RX low", Int, 10, 55},
    {"wakeupSymbolRxWindow", "Wakeup symbol RX windows", Int, 70, 301},
    {"wakeupSymbolTxIdle", "Wakeup symbol TX idle", Int, 45, 180},
    {"wakeupSymbolTxLow", "Wakeup symbol TX low", Int, 15, 60},
    {"allowHaltDueToClock", "Allow clock halt", Check, 0, 0},
    {"allowPassiveToActive", "No even/odd valid cycle pairs", Int, 0, 16384},
    {"pChannels", "Channels", Choice, 0, 0},
    {"clusterDriftDamping", "Drift damping factor", Int, 0, 20},
    {"decodingCorrection", "Decoding correction", Int, 14, 143},
    {"delayCompensationA", "Channel A delay compensation", Int, 0, 200},
    {"delayCompensationB", "Channel B delay compensation", Int, 0, 200},
    {"externOffsetCorrection", "Ext. offset correction", Int, 0, 7},
    {"externRateCorrection", "Ext. rate correction", Int, 0, 7},
    {"latestTx", "Latest minislot TX", Int, 0, 7981},
    {"macroInitialOffsetA", "Boundary on channel A", Int, 0, 240},
    {"macroInitialOffsetB", "Boundary on channel B", Int, 0, 240},
    {"microInitialOffsetA", "Initial offset channel A", Int, 0, 240},
    {"microInitialOffsetB", "Initial offset channel B", Int, 0, 240},
    {"microPerCycle", "Microticks per com. cycle", Int, 640, 640000},
    {"offsetCorrectionOut", "Offset correction value", Int, 5, 15266},
    {"rateCorrectionOut", "Rate correction value", Int, 2, 1923},
    {"wakeupChannel", "Wake-up channel", Choice, 0, 0},
    {"wakeupPattern", "Wake-up pattern", Int, 2, 63},
    {"acceptedStartupRange", "Accepted startup range", Int, 0, 1875},
    {"listenTimeout", "Start/wake-up listen timeout", Int, 1284, 139703},
    {"maxDrift", "Maximum drift offset", Int, 2, 1923},
    {"CASRxLowMax", "CAS Rx low/max", Int, 67, 99},
    {"channelsMTS", "MTS channels", Choice, 0, 0},
    {"commentText", "Comment", KyPropertyDescriptor::TextEdit, 0, 0},
};

// Choice rows whose list index is stored in the project element as well: the
// cluster's channel sets.
const char* const StoredChoices[] = {"pChannels", "wakeupChannel", "channelsMTS"};

// Whether the editor's value is stored under its property name.
bool isStored(const KyReference<KyPropertyDescriptor>& descriptor)
{
    // This has to be the property name, not the label: save and load hand the same text to
    // property() and setProperty().
    const QString name = descriptor->getObjectText();
    // Neither name is a row of Editors. They are ruled out before the type test, so they stay out
    // of the loops in save and load even if their editor is a check box.
    if (name == QLatin1String("objectName") || name == QLatin1String("disabled"))
        return false;
    // Spin boxes and check boxes hold whole numbers, which survive the toInt() in save. Text would
    // come out as 0 there, which is why the comment has its own attribute, comment_text.
    const KyPropertyDescriptor::Type type = descriptor->getType();
    if (type == KyPropertyDescriptor::SpinBox || type == KyPropertyDescriptor::CheckBox)
        return true;
    // The other two choices, device and baudRate, end up at false: save writes them as device_no
    // and baudrate, as the real values rather than as editor rows.
    for (const char* choice : StoredChoices) {
        if (name == QLatin1String(choice))
            return true;
    }
    return false;
}

} // namespace

// Explicit instantiation: the members of the base template are generated here, where
// kybuschannelsource_impl.h is included, so other translation units can link to them without that
// header.
template class KyBusChannelSource<KyFlexRayChannel, KyFlexRayDriverFactory, KyFlexRayFrameData,
                                  KyTypeId::FlexRayFrame>;

// The queue is made once per source with a fixed capacity. resetSettings leaves it alone, so
// loading a project does not replace it.
KyFlexRaySourcePrivate::KyFlexRaySourcePrivate()
    : receiveQueue(new KyQueue(KyFlexRaySource::QueueCapacity))
{
}

// Puts back what a project element may leave out. load calls this before it reads its first
// setting, so nothing of an earlier configuration shows through. The comment text is not reset
// here because load overwrites it in any case.
void KyFlexRaySourcePrivate::resetSettings()
{
    // Assigning a fresh object covers every cluster field at once, including those that have no
    // editor and are not in the project file.
    config = KyFlexRayChannel::ClusterConfig();
    spyMode = false;
    wakeupMode = false;
    coldStartMode = false;
    useStartupFrame = false;
    // 1 is also the lowest value the CCStartupSlotID row offers.
    startupSlotId = 1;
}

// The channel may be null; getObjectText and isVirtual allow for that. The descriptors are added
// in table order, which is also the order in which save and load walk through them.
KyFlexRaySource::KyFlexRaySource(KyFlexRayChannel* channel, int deviceIndex, KyProject* project)
    : KyFlexRaySourceBase(channel, deviceIndex, project)
    , d(new KyFlexRaySourcePrivate)
{
    addExporter(new KyFlexRayExportToCsv(this));
    for (const EditorRow& row : Editors) {
        // For example, CCStartupSlotID is passed 1, 2047 and 1, while the check box spyMode is
        // passed 0, 100 and 1.
        addProperty(new KyPropertyDescriptor(this, row.type, QLatin1String(row.name), QLatin1String(row.label),
                                             row.minimum, row.type == Int ? row.maximum : 100, 1));
    }
}

// The shutdown cannot be left to the base destructor: by then d would be deleted and the virtual
// calls would no longer reach this class.
KyFlexRaySource::~KyFlexRaySource()
{
    // The worker calls the hooks, which use d: end it first.
    shutdownSource();
    delete d;
}

// --- Texts ------------------------------------------------------------------

const QString KyFlexRaySource::getObjectText()
{
    // Without a channel the index is still shown, so a project opened on a machine that lacks the
    // device reads, for index 2, "Unknown FlexRay device (Index 2)".
    const QString device = m_channel ? m_channel->getObjectText() : QStringLiteral("Unknown FlexRay device");
    return device + QStringLiteral(" (Index %1)").arg(m_deviceIndex);
}

QIcon KyFlexRaySource::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/flexray.png"));
}

// Short form made from the index alone, so it needs no channel: index 0 gives FR0.
QString KyFlexRaySource::getDisplayText() const
{
    return QStringLiteral("FR%1").arg(m_deviceIndex);
}

// The six names follow the order of the array built by KyFlexRayFrameData::toScriptValue, with
// hw_time standing for the event time. Change the two together.
QString KyFlexRaySource::getScriptParameters()
{
    return QStringLiteral("(time,hw_time,flags,slot_id,cycle,data)");
}

// Looks the descriptor up under the same string that getType returns, so both literals have to
// stay equal.
KySourceDescriptor* KyFlexRaySource::getDescriptor() const
{
    return KySourceFactory::instance()->getDescriptorByName(QStringLiteral("flexray-device"));
}

// save writes this string into the type attribute, so projects already on disk contain it.
QString KyFlexRaySource::getType()
{
    return QStringLiteral("flexray-device");
}

// Hands out a reference into d, not a copy. A later setter call or load changes what the caller
// sees, and the reference ends with the source.
const KyFlexRayChannel::ClusterConfig& KyFlexRaySource::getClusterConfig() const
{
    return d->config;
}

// False without a channel; otherwise tests the single capability bit, whatever other bits are set.
bool KyFlexRaySource::isVirtual()
{
    return m_channel && (m_channel->getCapabilities() & KyFlexRayChannel::CapabilityVirtual);
}

// --- Channel ----------------------------------------------------------------

QStringList KyFlexRaySource::getDeviceList() const
{
    // One name per channel, in the order of the factory's list. Equal names are not merged, so a
    // position in this list is also a position in the factory's.
    QStringList names;
    for (const KyReference<KyFlexRayChannel>& c : KyFlexRayDriverFactory::instance()->getChannelList())
        names << c->getObjectText();
    return names;
}

// --- Properties with rules of their own ---------------------------------------

int KyFlexRaySource::getBaudRateIndex() const
{
    // The editor works with a list position, the configuration with kbit/s. 5000 gives 1 and 10000
    // gives 2; 2500 and any value not in the list give 0. Reading does not alter the stored rate,
    // so an unlisted one is still saved as it is.
    switch (d->config.baudrate) {
    case 5000:
        return 1;
    case 10000:
        return 2;
    default:
        return 0;
    }
}

// Reverse of getBaudRateIndex: 1 stores 5000, 2 stores 10000, and any other index, negative ones
// included, stores 2500.
void KyFlexRaySource::setBaudRateIndex(int index)
{
    d->config.baudrate = index == 1 ? 5000 : index == 2 ? 10000 : 2500;
}

// The order is fixed by the two index functions above: entry 0 is 2500, entry 1 is 5000 and entry
// 2 is 10000.
QStringList KyFlexRaySource::getBaudRateList() const
{
    return {QStringLiteral("2.5 Mbps"), QStringLiteral("5 Mbps"), QStringLiteral("10 Mbps")};
}

int KyFlexRaySource::getBaudrate() const
{
    return d->config.baudrate;
}

// Takes the rate itself in kbit/s, unlike setBaudRateIndex, and does not match it against the
// list.
void KyFlexRaySource::setBaudrate(int value)
{
    d->config.baudrate = value;
}

bool KyFlexRaySource::getSpyMode() const
{
    return d->spyMode;
}

void KyFlexRaySource::setSpyMode(bool on)
{
    d->spyMode = on;
}

bool KyFlexRaySource::getWakeupMode() const
{
    return d->wakeupMode;
}

void KyFlexRaySource::setWakeupMode(bool on)
{
    d->wakeupMode = on;
}

bool KyFlexRaySource::getColdStartMode() const
{
    return d->coldStartMode;
}

void KyFlexRaySource::setColdStartMode(bool on)
{
    d->coldStartMode = on;
}

bool KyFlexRaySource::getUseCCStartupFrame() const
{
    return d->useStartupFrame;
}

void KyFlexRaySource::setUseCCStartupFrame(bool on)
{
    // An unchanged value must not signal, or an editor that writes back what it has just read
    // would trigger a needless refresh.
    if (on == d->useStartupFrame)
        return;
    d->useStartupFrame = on;
    // The name announced is that of the slot id, not of this switch: listeners are told to look at
    // the CCStartupSlotID editor again, although its value stays the same.
    emit propertyChanged(QStringLiteral("CCStartupSlotID"));
}

int KyFlexRaySource::getCCStartupSlotID() const
{
    return d->startupSlotId;
}

// Stores the id as given; the range 1 to 2047 is stated in the Editors row, not enforced here.
void KyFlexRaySource::setCCStartupSlotID(int slotId)
{
    d->startupSlotId = slotId;
}

int KyFlexRaySource::getPChannels() const
{
    // The configuration keeps a channel set, 1 for A, 2 for B and 3 for both, and the list starts
    // at 0, hence the shift by one. A stored 3 is shown as index 2, and a stored 0 as index 0.
    return qMax(d->config.pChannels - 1, 0);
}

// Undoes the shift of getPChannels: index 0 stores 1 and index 2 stores 3. Larger indexes are held
// at 3.
void KyFlexRaySource::setPChannels(int index)
{
    d->config.pChannels = qMin(index + 1, 3);
}

// Choices for pChannels. There is no "None" entry, and that is why the accessors shift by one;
// getChannelList below has one and needs no shift.
QStringList KyFlexRaySource::getChannelList2() const
{
    return {QStringLiteral("Channel A"), QStringLiteral("Channel B"), QStringLiteral("Channel A+B")};
}

int KyFlexRaySource::getWakeupChannel() const
{
    return qMax(d->config.wakeupChannel - 1, 0);
}

// Same shift as setPChannels, but the upper bound is 2: wake-up takes one channel, A or B, and not
// both.
void KyFlexRaySource::setWakeupChannel(int index)
{
    d->config.wakeupChannel = qMin(index + 1, 2);
}

QStringList KyFlexRaySource::getWakeupChannelList() const
{
    return {QStringLiteral("Channel A"), QStringLiteral("Channel B")};
}

// No shift here: getChannelList begins with "None", so the list index equals the stored set. Index
// 3 is A+B and is stored as 3.
int KyFlexRaySource::getChannelsMTS() const
{
    return d->config.channelsMTS;
}

void KyFlexRaySource::setChannelsMTS(int value)
{
    d->config.channelsMTS = value;
}

// Adding or moving an entry would change the meaning of the stored channelsMTS value, also in
// projects already saved.
QStringList KyFlexRaySource::getChannelList() const
{
    return {QStringLiteral("None"), QStringLiteral("Channel A"), QStringLiteral("Channel B"),
            QStringLiteral("Channel A+B")};
}

QStringList KyFlexRaySource::getExtensionList() const
{
    return {QStringLiteral("flexray")};
}

QString KyFlexRaySource::getCommentText() const
{
    return d->commentText;
}

void KyFlexRaySource::setCommentText(const QString& text)
{
    // Setting the same text again emits nothing, which keeps an editor bound to this property from
    // answering its own change.
    if (text == d->commentText)
        return;
    d->commentText = text;
    emit commentTextChanged();
}

// --- Project file -----------------------------------------------------------

void KyFlexRaySource::save(QDomDocument& document, QDomElement& element)
{
    // The base goes first. setAttribute replaces an attribute of the same name, so whatever is set
    // below wins.
    KyDataSource::save(document, element);
    element.setAttribute(QStringLiteral("type"), getType());
    element.setAttribute(QStringLiteral("device_no"), QString::number(m_deviceIndex));
    // Written as the rate, not as the list index, so the file does not depend on the order of
    // getBaudRateList.
    element.setAttribute(QStringLiteral("baudrate"), QString::number(d->config.baudrate));
    // The loop below writes the same switch once more as spyMode, since its row is a check box.
    element.setAttribute(QStringLiteral("spy_mode"), d->spyMode ? QStringLiteral("1") : QStringLiteral("0"));
    // A setting without a descriptor is not written by this loop. Of the cluster fields, macroTick
    // and symbolWindow, for instance, have no row in Editors and are back at their defaults after
    // a load.
    for (int i = 0; i < getPropertyCount(); ++i) {
        const KyReference<KyPropertyDescriptor> descriptor = getPropertyDescriptor(i);
        if (!isStored(descriptor))
            continue;
        const QString name = descriptor->getObjectText();
        // Reads through the Qt property, so the value is the one the getter returns: a check box
        // gives 0 or 1, and a pChannels of 3 is written as its list index 2. The row name must
        // match the property exactly, case included, because an unknown name yields an invalid
        // variant and so a 0.
        element.setAttribute(name, QString::number(property(name.toLatin1().constData()).toInt()));
    }
    KyAttachedDBCList::save(document, element, m_attachedDBCs);
    element.setAttribute(QStringLiteral("comment_text"), d->commentText);
}

void KyFlexRaySource::load(KyProject* project, QDomElement& element)
{
    KyDataSource::load(project, element);
    // An attribute an element lacks (an older project) leaves the setting at
    // its default, never at 0: a cycle of 0 macroticks cannot be timed.
    d->resetSettings();
    // A missing attribute selects index 0. The index has to be known before bindChannelAt below.
    m_deviceIndex = element.attribute(QStringLiteral("device_no"), QStringLiteral("0")).toInt();
    if (element.hasAttribute(QStringLiteral("baudrate")))
        d->config.baudrate = element.attribute(QStringLiteral("baudrate")).toInt();
    // First reading of the switch. If the element also has a spyMode attribute, the loop below
    // sets it again, and that value stands.
    d->spyMode = element.attribute(QStringLiteral("spy_mode"), QStringLiteral("0")).toInt() != 0;
    bindChannelAt(m_deviceIndex);
    // Mirror of the loop in save. It uses the setters, so index shifts are undone: a pChannels
    // attribute of 2 becomes 3 in the configuration.
    for (int i = 0; i < getPropertyCount(); ++i) {
        const KyReference<KyPropertyDescriptor> descriptor = getPropertyDescriptor(i);
        if (!isStored(descriptor))
            continue;
        // setProperty converts the integer to the property's type, so for a bool property any
        // value other than 0 means on.
        const QString name = descriptor->getObjectText();
        if (element.hasAttribute(name))
            setProperty(name.toLatin1().constData(), element.attribute(name).toInt());
    }

    m_attachedDBCs = KyAttachedDBCList::load(project, element);
    // Without the attribute this is an empty string, so a comment from before the load does not
    // survive. The field is written directly, and commentTextChanged is not emitted.
    d->commentText = element.attribute(QStringLiteral("comment_text"));
}

// --- Cluster configuration fields --------------------------------------------

int KyFlexRaySource::getBusGuardianEnable() const
{
    // The accessors from here to the end each pass one field of d->config through unchanged,
    // without range check or signal. The limits are in Editors; a caller that does not go through
    // the property page, load included, has to bring a suitable value. A new value is visible
    // through getClusterConfig at once.
    return d->config.busGuardianEnable;
}

void KyFlexRaySource::setBusGuardianEnable(int value)
{
    d->config.busGuardianEnable = value;
}

int KyFlexRaySource::getBusGuardianTick() const
{
    return d->config.busGuardianTick;
}

void KyFlexRaySource::setBusGuardianTick(int value)
{
    d->config.busGuardianTick = value;
}

int KyFlexRaySource::getExternalClockCorrectionMode() const
{
    return d->config.externalClockCorrectionMode;
}

void KyFlexRaySource::setExternalClockCorrectionMode(int value)
{
    d->config.externalClockCorrectionMode = value;
}

int KyFlexRaySource::getColdStartAttempts() const
{
    return d->config.coldStartAttempts;
}

// The editor offers 2 to 31.
void KyFlexRaySource::setColdStartAttempts(int value)
{
    d->config.coldStartAttempts = value;
}

int KyFlexRaySource::getListenNoise() const
{
    return d->config.listenNoise;
}

void KyFlexRaySource::setListenNoise(int value)
{
    d->config.listenNoise = value;
}

int KyFlexRaySource::getMacroPerCycle() const
{
    return d->config.macroPerCycle;
}

// Length of the communication cycle in macroticks. It must not be 0, since the cycle time depends
// on it; the editor starts at 10.
void KyFlexRaySource::setMacroPerCycle(int value)
{
    d->config.macroPerCycle = value;
}

int KyFlexRaySource::getMaxWithoutClockCorrectionFatal() const
{
    return d->config.maxWithoutClockCorrectionFatal;
}

// Independent of the passive limit below: both run from 1 to 15 in the editor, and neither setter
// compares them.
void KyFlexRaySource::setMaxWithoutClockCorrectionFatal(int value)
{
    d->config.maxWithoutClockCorrectionFatal = value;
}

int KyFlexRaySource::getMaxWithoutClockCorrectionPassive() const
{
    return d->config.maxWithoutClockCorrectionPassive;
}

void KyFlexRaySource::setMaxWithoutClockCorrectionPassive(int value)
{
    d->config.maxWithoutClockCorrectionPassive = value;
}

int KyFlexRaySource::getNetworkManagementVectorLength() const
{
    return d->config.networkManagementVectorLength;
}

void KyFlexRaySource::setNetworkManagementVectorLength(int value)
{
    d->config.networkManagementVectorLength = value;
}

int KyFlexRaySource::getNumberOfMiniSlots() const
{
    return d->config.numberOfMiniSlots;
}

void KyFlexRaySource::setNumberOfMiniSlots(int value)
{
    d->config.numberOfMiniSlots = value;
}

int KyFlexRaySource::getNumberOfStaticSlots() const
{
    return d->config.numberOfStaticSlots;
}

void KyFlexRaySource::setNumberOfStaticSlots(int value)
{
    d->config.numberOfStaticSlots = value;
}

int KyFlexRaySource::getOffsetCorrectionStart() const
{
    return d->config.offsetCorrectionStart;
}

void KyFlexRaySource::setOffsetCorrectionStart(int value)
{
    d->config.offsetCorrectionStart = value;
}

// Counted in two-byte words, as the "x2" in the label says. The editor's maximum of 127 means 254
// bytes, exactly the payload a KyFlexRayFrameData can hold.
int KyFlexRaySource::getPayloadLengthStatic() const
{
    return d->config.payloadLengthStatic;
}

void KyFlexRaySource::setPayloadLengthStatic(int value)
{
    d->config.payloadLengthStatic = value;
}

int KyFlexRaySource::getSyncNodeMax() const
{
    return d->config.syncNodeMax;
}

void KyFlexRaySource::setSyncNodeMax(int value)
{
    d->config.syncNodeMax = value;
}

int KyFlexRaySource::getActionPointOffset() const
{
    return d->config.actionPointOffset;
}

void KyFlexRaySource::setActionPointOffset(int value)
{
    d->config.actionPointOffset = value;
}

int KyFlexRaySource::getDynamicSlotIdlePhase() const
{
    return d->config.dynamicSlotIdlePhase;
}

void KyFlexRaySource::setDynamicSlotIdlePhase(int value)
{
    d->config.dynamicSlotIdlePhase = value;
}

int KyFlexRaySource::getMacroTick() const
{
    return d->config.macroTick;
}

// Has no editor row, so it is neither shown on the page nor written by save.
void KyFlexRaySource::setMacroTick(int value)
{
    d->config.macroTick = value;
}

int KyFlexRaySource::getMiniSlot() const
{
    return d->config.miniSlot;
}

void KyFlexRaySource::setMiniSlot(int value)
{
    d->config.miniSlot = value;
}

int KyFlexRaySource::getMiniSlotActionPointOffset() const
{
    return d->config.miniSlotActionPointOffset;
}

// Action point within a mini-slot, with its own range of 1 to 31; actionPointOffset is a separate
// field with 2 to 63.
void KyFlexRaySource::setMiniSlotActionPointOffset(int value)
{
    d->config.miniSlotActionPointOffset = value;
}

int KyFlexRaySource::getNIT() const
{
    return d->config.NIT;
}

void KyFlexRaySource::setNIT(int value)
{
    d->config.NIT = value;
}

int KyFlexRaySource::getStaticSlot() const
{
    return d->config.staticSlot;
}

void KyFlexRaySource::setStaticSlot(int value)
{
    d->config.staticSlot = value;
}

int KyFlexRaySource::getSymbolWindow() const
{
    return d->config.symbolWindow;
}

void KyFlexRaySource::setSymbolWindow(int value)
{
    d->config.symbolWindow = value;
}

int KyFlexRaySource::getTSSTransmitter() const
{
    return d->config.TSSTransmitter;
}

void KyFlexRaySource::setTSSTransmitter(int value)
{
    d->config.TSSTransmitter = value;
}

int KyFlexRaySource::getWakeupSymbolRxIdle() const
{
    return d->config.wakeupSymbolRxIdle;
}

void KyFlexRaySource::setWakeupSymbolRxIdle(int value)
{
    d->config.wakeupSymbolRxIdle = value;
}

int KyFlexRaySource::getWakeupSymbolRxLow() const
{
    return d->config.wakeupSymbolRxLow;
}

void KyFlexRaySource::setWakeupSymbolRxLow(int value)
{
    d->config.wakeupSymbolRxLow = value;
}

int KyFlexRaySource::getWakeupSymbolRxWindow() const
{
    return d->config.wakeupSymbolRxWindow;
}

void KyFlexRaySource::setWakeupSymbolRxWindow(int value)
{
    d->config.wakeupSymbolRxWindow = value;
}

int KyFlexRaySource::getWakeupSymbolTxIdle() const
{
    return d->config.wakeupSymbolTxIdle;
}

void KyFlexRaySource::setWakeupSymbolTxIdle(int value)
{
    d->config.wakeupSymbolTxIdle = value;
}

int KyFlexRaySource::getWakeupSymbolTxLow() const
{
    return d->config.wakeupSymbolTxLow;
}

void KyFlexRaySource::setWakeupSymbolTxLow(int value)
{
    d->config.wakeupSymbolTxLow = value;
}

// An int although its editor is a check box; save writes 0 or 1 when the box has set it.
int KyFlexRaySource::getAllowHaltDueToClock() const
{
    return d->config.allowHaltDueToClock;
}

void KyFlexRaySource::setAllowHaltDueToClock(int value)
{
    d->config.allowHaltDueToClock = value;
}

// A count of cycle pairs, not a switch like allowHaltDueToClock above. Its editor is a spin box
// from 0 to 16384.
int KyFlexRaySource::getAllowPassiveToActive() const
{
    return d->config.allowPassiveToActive;
}

void KyFlexRaySource::setAllowPassiveToActive(int value)
{
    d->config.allowPassiveToActive = value;
}

int KyFlexRaySource::getClusterDriftDamping() const
{
    return d->config.clusterDriftDamping;
}

void KyFlexRaySource::setClusterDriftDamping(int value)
{
    d->config.clusterDriftDamping = value;
}

int KyFlexRaySource::getDecodingCorrection() const
{
    return d->config.decodingCorrection;
}

void KyFlexRaySource::setDecodingCorrection(int value)
{
    d->config.decodingCorrection = value;
}

int KyFlexRaySource::getDelayCompensationA() const
{
    return d->config.delayCompensationA;
}

// Channels A and B are compensated separately; setting one leaves the other as it is.
void KyFlexRaySource::setDelayCompensationA(int value)
{
    d->config.delayCompensationA = value;
}

int KyFlexRaySource::getDelayCompensationB() const
{
    return d->config.delayCompensationB;
}

void KyFlexRaySource::setDelayCompensationB(int value)
{
    d->config.delayCompensationB = value;
}

int KyFlexRaySource::getExternOffsetCorrection() const
{
    return d->config.externOffsetCorrection;
}

void KyFlexRaySource::setExternOffsetCorrection(int value)
{
    d->config.externOffsetCorrection = value;
}

int KyFlexRaySource::getExternRateCorrection() const
{
    return d->config.externRateCorrection;
}

void KyFlexRaySource::setExternRateCorrection(int value)
{
    d->config.externRateCorrection = value;
}

int KyFlexRaySource::getKeySlotUsedForStartup() const
{
    return d->config.keySlotUsedForStartup;
}

void KyFlexRaySource::setKeySlotUsedForStartup(int value)
{
    d->config.keySlotUsedForStartup = value;
}

int KyFlexRaySource::getKeySlotUsedForSync() const
{
    return d->config.keySlotUsedForSync;
}

void KyFlexRaySource::setKeySlotUsedForSync(int value)
{
    d->config.keySlotUsedForSync = value;
}

int KyFlexRaySource::getLatestTx() const
{
    return d->config.latestTx;
}

void KyFlexRaySource::setLatestTx(int value)
{
    d->config.latestTx = value;
}

// The macro and micro initial offsets are four separate fields, one of each kind per channel.
// Their names differ in a few letters only, so take care when copying a line.
int KyFlexRaySource::getMacroInitialOffsetA() const
{
    return d->config.macroInitialOffsetA;
}

void KyFlexRaySource::setMacroInitialOffsetA(int value)
{
    d->config.macroInitialOffsetA = value;
}

int KyFlexRaySource::getMacroInitialOffsetB() const
{
    return d->config.macroInitialOffsetB;
}

void KyFlexRaySource::setMacroInitialOffsetB(int value)
{
    d->config.macroInitialOffsetB = value;
}

int KyFlexRaySource::getMaxPayloadLengthDynamic() const
{
    return d->config.maxPayloadLengthDynamic;
}

void KyFlexRaySource::setMaxPayloadLengthDynamic(int value)
{
    d->config.maxPayloadLengthDynamic = value;
}

int KyFlexRaySource::getMicroInitialOffsetA() const
{
    return d->config.microInitialOffsetA;
}

void KyFlexRaySource::setMicroInitialOffsetA(int value)
{
    d->config.microInitialOffsetA = value;
}

int KyFlexRaySource::getMicroInitialOffsetB() const
{
    return d->config.microInitialOffsetB;
}

void KyFlexRaySource::setMicroInitialOffsetB(int value)
{
    d->config.microInitialOffsetB = value;
}

int KyFlexRaySource::getMicroPerCycle() const
{
    return d->config.microPerCycle;
}

// Nothing here keeps the tick counts consistent. With 200000 microticks and 5000 macroticks per
// cycle the ratio is 40, but microPerMacroNom changes only through its own setter.
void KyFlexRaySource::setMicroPerCycle(int value)
{
    d->config.microPerCycle = value;
}

int KyFlexRaySource::getMicroPerMacroNom() const
{
    return d->config.microPerMacroNom;
}

void KyFlexRaySource::setMicroPerMacroNom(int value)
{
    d->config.microPerMacroNom = value;
}

int KyFlexRaySource::getOffsetCorrectionOut() const
{
    return d->config.offsetCorrectionOut;
}

// A correction value, 5 to 15266 in the editor, not to be confused with offsetCorrectionStart,
// which has a row of its own.
void KyFlexRaySource::setOffsetCorrectionOut(int value)
{
    d->config.offsetCorrectionOut = value;
}

int KyFlexRaySource::getRateCorrectionOut() const
{
    return d->config.rateCorrectionOut;
}

void KyFlexRaySource::setRateCorrectionOut(int value)
{
    d->config.rateCorrectionOut = value;
}

int KyFlexRaySource::getSamplesPerMicrotick() const
{
    return d->config.samplesPerMicrotick;
}

void KyFlexRaySource::setSamplesPerMicrotick(int value)
{
    d->config.samplesPerMicrotick = value;
}

int KyFlexRaySource::getSingleSlotEnabled() const
{
    return d->config.singleSlotEnabled;
}

void KyFlexRaySource::setSingleSlotEnabled(int value)
{
    d->config.singleSlotEnabled = value;
}

int KyFlexRaySource::getWakeupPattern() const
{
    return d->config.wakeupPattern;
}

void KyFlexRaySource::setWakeupPattern(int value)
{
    d->config.wakeupPattern = value;
}

int KyFlexRaySource::getAcceptedStartupRange() const
{
    return d->config.acceptedStartupRange;
}

void KyFlexRaySource::setAcceptedStartupRange(int value)
{
    d->config.acceptedStartupRange = value;
}

int KyFlexRaySource::getListenTimeout() const
{
    return d->config.listenTimeout;
}

void KyFlexRaySource::setListenTimeout(int value)
{
    d->config.listenTimeout = value;
}

int KyFlexRaySource::getMaxDrift() const
{
    return d->config.maxDrift;
}

// Shares the editor range 2 to 1923 with rateCorrectionOut, yet the two are stored independently.
void KyFlexRaySource::setMaxDrift(int value)
{
    d->config.maxDrift = value;
}

int KyFlexRaySource::getMicrotick() const
{
    return d->config.microtick;
}

void KyFlexRaySource::setMicrotick(int value)
{
    d->config.microtick = value;
}

int KyFlexRaySource::getCASRxLowMax() const
{
    return d->config.CASRxLowMax;
}

// The capitals in CASRxLowMax are part of the property and attribute name, and XML attributes are
// case-sensitive.
void KyFlexRaySource::setCASRxLowMax(int value)
{
    d->config.CASRxLowMax = value;
}

int KyFlexRaySource::getGChannels() const
{
    return d->config.gChannels;
}

// Raw value, without the index shift of setPChannels. Changing pChannels does not change this
// field.
void KyFlexRaySource::setGChannels(int value)
{
    d->config.gChannels = value;
}

int KyFlexRaySource::getExternOffsetControl() const
{
    return d->config.externOffsetControl;
}

// Separate from externOffsetCorrection, which has an editor and is saved; this control value has
// neither row nor attribute.
void KyFlexRaySource::setExternOffsetControl(int value)
{
    d->config.externOffsetControl = value;
}

int KyFlexRaySource::getExternRateControl() const
{
    return d->config.externRateControl;
}

// Likewise apart from externRateCorrection: after a load it is at the default of ClusterConfig
// until this setter is called.
void KyFlexRaySource::setExternRateControl(int value)
{
    d->config.externRateControl = value;
}
