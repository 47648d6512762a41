// KyISO15765Source: settings, project-file element, SQL log, script interface
// and lifecycle. The reception engine is in kyiso15765source_reception.cpp.
#include "kyiso15765source.h"
#include "kyiso15765source_p.h"

#include "kycansource.h"
#include "kyiso15765sourcedescriptor.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kytimer.h"
#include "kytypeids.h"

#include <QtScript/QScriptEngine>
#include <QtSql/QSqlQuery>
#include <QtXml/QDomElement>

KyISO15765Source::KyISO15765Source(KyProject* project, KyCANSource* canSource)
    : KyCANStackedSource(project, canSource), d(new KyISO15765SourcePrivate(this))
{
    using P = KyPropertyDescriptor;
    addProperty(new P(this, P::Choice, QStringLiteral("mode"), QStringLiteral("Device mode")));
    addProperty(new P(this, P::Choice, QStringLiteral("addressMode"), QStringLiteral("Address mode")));
    addProperty(new P(this, P::CheckBox, QStringLiteral("useISO15765AddressMapping"),
                      QStringLiteral("Use ISO15765-3 CAN identifiers")));
    addProperty(new P(this, P::Choice, QStringLiteral("canFrameMode"), QStringLiteral("CAN frame mode")));
    addProperty(new P(this, P::CheckBox, QStringLiteral("filterTPMessages"), QStringLiteral("Filter TP messages")));
    addProperty(new P(this, P::SpinBox, QStringLiteral("timeoutInMs"), QStringLiteral("Timeout (ms)"), 100, 9999, 1));
    addProperty(new P(this, P::SpinBox, QStringLiteral("nodeAddress"), QStringLiteral("Node address"), 0, 536870912,
                      1));
    addProperty(new P(this, P::SpinBox, QStringLiteral("extendedAddress"), QStringLiteral("Address extension"), 0,
                      255, 1));
    addProperty(new P(this, P::SpinBox, QStringLiteral("fcBlockSize"), QStringLiteral("FC Block size"), 1, 255, 1));
    d->qmlProxy = new KyISO15765SourceQMLProxy(this);
}

QObject* KyISO15765Source::getQMLProxy()
{
    return d->qmlProxy.data();
}

KyISO15765Source::~KyISO15765Source()
{
    stop();
    delete d;
}

// --- component --------------------------------------------------------------

const QString KyISO15765Source::getObjectText()
{
    return QStringLiteral("ISO15765->%1").arg(getDisplayText());
}

KySourceDescriptor* KyISO15765Source::getDescriptor() const
{
    return kyISO15765SourceDescriptor();
}

QString KyISO15765Source::getType()
{
    return QStringLiteral("iso15765-tp");
}

QScriptValue KyISO15765Source::registerToScriptEngine(QScriptEngine* engine)
{
    const QScriptValue object = KyCANStackedSource::registerToScriptEngine(engine);
    if (!engine)
        return object;
    // The proxy's sends go through this engine's "tp.iso15765" package.
    d->qmlProxy->setScriptEngine(engine);
    QScriptValue registerSource = engine->evaluate(QStringLiteral("tp.iso15765.registerSource"));
    if (!registerSource.isFunction()) {
        engine->clearExceptions();
        return object;
    }
    return registerSource.call(engine->globalObject(), QScriptValueList() << object);
}

// --- lifecycle --------------------------------------------------------------

bool KyISO15765Source::prepare(KyTimerBase* timer)
{
    if (!KyGenericSQLSource::prepare(timer) || !getCANSource())
        return false;
    if (d->useISO15765AddressMapping)
        d->buildISO15765AddressMap();
    d->receiveQueue->clear();
    // A transfer of an earlier run never continues into this one.
    d->resetTransfer();
    listenToCANSource(d->listenerQueue, d, &KyISO15765SourcePrivate::onDataAvailable);
    return true;
}

void KyISO15765Source::stop()
{
    KyGenericSQLSource::stop();
    d->resetTransfer();
    stopListening(d->listenerQueue, d);
}

bool KyISO15765Source::seekToPosition(KyLogDataFile* file, qint64 position)
{
    if (d->useISO15765AddressMapping)
        d->buildISO15765AddressMap();
    return KyGenericSQLSource::seekToPosition(file, position);
}

// --- project file -----------------------------------------------------------

void KyISO15765Source::save(QDomDocument& document, QDomElement& element)
{
    KyGenericSQLSource::save(document, element);
    saveCANSourceAttributes(element);
    element.setAttribute(QStringLiteral("mode"), QString::number(d->mode));
    element.setAttribute(QStringLiteral("can_frame_mode"), QString::number(d->canFrameMode));
    element.setAttribute(QStringLiteral("address_mode"), QString::number(d->addressMode));
    element.setAttribute(QStringLiteral("node_address"), QString::number(d->nodeAddress));
    element.setAttribute(QStringLiteral("ext_address"), QString::number(d->extendedAddress));
    element.setAttribute(QStringLiteral("fc_block_size"), QString::number(d->fcBlockSize));
    element.setAttribute(QStringLiteral("filter_tp_messages"), d->filterTPMessages ? QStringLiteral("1")
                                                                                   : QStringLiteral("0"));
    element.setAttribute(QStringLiteral("use_iso15765_address_mapping"),
                         d->useISO15765AddressMapping ? QStringLiteral("1") : QStringLiteral("0"));
}

void KyISO15765Source::load(KyProject* project, QDomElement& element)
{
    KyGenericSQLSource::load(project, element);
    d->filterTPMessages = element.attribute(QStringLiteral("filter_tp_messages"), QStringLiteral("1")).toInt() != 0;
    loadCANSource(project, element);
    const int mode = element.attribute(QStringLiteral("mode"), QStringLiteral("0")).toInt();
    if (mode == 0 || mode == 1)
        d->mode = mode;
    const int frameMode = element.attribute(QStringLiteral("can_frame_mode"), QStringLiteral("0")).toInt();
    if (frameMode == 0 || frameMode == 1)
        d->canFrameMode = frameMode;
    const int addressMode = element.attribute(QStringLiteral("address_mode"), QStringLiteral("0")).toInt();
    if (addressMode >= 0 && addressMode <= 3) {
        d->addressMode = addressMode;
        if (addressMode == FixedAddressing)
            d->canFrameMode = 1;
    }
    d->nodeAddress = element.attribute(QStringLiteral("node_address"), QStringLiteral("0")).toInt();
    d->extendedAddress = quint8(element.attribute(QStringLiteral("ext_address"), QStringLiteral("0")).toInt());
    d->fcBlockSize = quint8(element.attribute(QStringLiteral("fc_block_size"), QStringLiteral("255")).toInt());
    d->useISO15765AddressMapping =
        element.attribute(QStringLiteral("use_iso15765_address_mapping"), QStringLiteral("0")).toInt() != 0;
    emitModeNotifications();
    emitAddressModeNotifications();
}

// --- SQL log ----------------------------------------------------------------

QString KyISO15765Source::getFilterCondition()
{
    // Constant text: only messages, never a raw frame of unknown type whose
    // PCI nibble happens to be 4 (flag 0x40000 = 262144).
    return d->filterTPMessages ? QStringLiteral("AND pci=4 AND (flags & 262144)=0 ") : QString();
}

QList<KyGenericSQLSource::ColumnDescriptor> KyISO15765Source::getColumnDescriptorList()
{
    return {storedColumn("can_id", "int", true),    storedColumn("ext_address", "int", false),
            storedColumn("pci", "int", true),       storedColumn("data", "binary", false),
            storedColumn("flags", "int", false),    storedColumn("annotation", "text", false)};
}

bool KyISO15765Source::storeDataToDB(QSqlQuery& query, KyData* data)
{
    auto* record = static_cast<KyISO15765FrameData*>(data);
    query.bindValue(0, record->getTimeStampInUs() - getPresentationTimeOffsetInUs());
    query.bindValue(1, record->getDeviceTimeStampInUs());
    query.bindValue(2, qint64(record->getId()));
    query.bindValue(3, int(record->getAddressByte()));
    query.bindValue(4, record->getPci());
    query.bindValue(5, record->data());
    query.bindValue(6, qint64(record->getFlags()));
    query.bindValue(7, record->getAnnotation());
    return true;
}

KyReference<KyData> KyISO15765Source::loadDataFromDB(QSqlQuery& query)
{
    // Addressing is not stored: it is derived again with the current mode.
    const KyReference<KyISO15765FrameData> record(new KyISO15765FrameData(
        d->addressMode, quint32(query.value(2).toLongLong()), quint8(query.value(3).toInt()), query.value(4).toInt(),
        query.value(5).toByteArray(), quint32(query.value(6).toLongLong()), query.value(1).toLongLong(),
        query.value(0).toLongLong(), query.value(7).toString()));
    d->acceptFrame(record.data());
    return KyReference<KyData>(record.data());
}

void KyISO15765Source::setOverrunFlag(KyData* data)
{
    if (data && data->getTypeID() == KyTypeId::ISO15765Frame)
        static_cast<KyISO15765FrameData*>(data)->setFlag(KyISO15765FrameData::FlagSoftwareOverrun);
}

void KyISO15765Source::startGenerateMetaData()
{
    d->offline = true;
    d->transfer.reset();
}

void KyISO15765Source::processData(KyReference<KyData> data)
{
    if (!data)
        return;
    d->stamp = data->getTimeStampInUs();
    d->processCANFrame(data.data());
}

void KyISO15765Source::finishGenerateMetaData()
{
    d->offline = false;
    d->transfer.reset();
}

bool KyISO15765Source::matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text)
{
    if (!data || data->getTypeID() != KyTypeId::ISO15765Frame)
        return false;
    return recordContainsText(static_cast<KyISO15765FrameData*>(data.data()), cs, text);
}

// --- settings ---------------------------------------------------------------

int KyISO15765Source::getMode() const { return d->mode; }

void KyISO15765Source::setMode(int mode)
{
    if (mode != 0 && mode != 1)
        return;
    d->mode = mode;
    emitModeNotifications();
}

void KyISO15765Source::emitModeNotifications()
{
    emit propertyChanged(QStringLiteral("nodeAddress"));
    emit propertyChanged(QStringLiteral("extendedAddress"));
    emit propertyChanged(QStringLiteral("fcBlockSize"));
}

int KyISO15765Source::getAddressMode() const { return d->addressMode; }

void KyISO15765Source::setAddressMode(int mode)
{
    if (mode < 0 || mode > 3)
        return;
    d->addressMode = mode;
    if (mode == FixedAddressing)
        d->canFrameMode = 1;
    emitAddressModeNotifications();
}

void KyISO15765Source::emitAddressModeNotifications()
{
    emit propertyChanged(QStringLiteral("canFrameMode"));
    emit propertyChanged(QStringLiteral("extendedAddress"));
    emit propertyChanged(QStringLiteral("useISO15765AddressMapping"));
}

bool KyISO15765Source::getUseISO15765AddressMapping() const { return d->useISO15765AddressMapping; }
void KyISO15765Source::setUseISO15765AddressMapping(bool use) { d->useISO15765AddressMapping = use; }
int KyISO15765Source::getCanFrameMode() const { return d->canFrameMode; }

void KyISO15765Source::setCanFrameMode(int mode)
{
    if (mode == 0 || mode == 1)
        d->canFrameMode = mode;
}

bool KyISO15765Source::getFilterTPMessages() const { return d->filterTPMessages; }
void KyISO15765Source::setFilterTPMessages(bool filter) { d->filterTPMessages = filter; }
int KyISO15765Source::getTimeoutInMs() const { return d->timeoutInMs; }
void KyISO15765Source::setTimeoutInMs(int timeoutInMs) { d->timeoutInMs = timeoutInMs; }
int KyISO15765Source::getNodeAddress() const { return d->nodeAddress; }
void KyISO15765Source::setNodeAddress(int address) { d->nodeAddress = address; }
int KyISO15765Source::getExtendedAddress() const { return d->extendedAddress; }
void KyISO15765Source::setExtendedAddress(int address) { d->extendedAddress = quint8(address); }
int KyISO15765Source::getFcBlockSize() const { return d->fcBlockSize; }
void KyISO15765Source::setFcBlockSize(int blockSize) { d->fcBlockSize = quint8(blockSize); }

QStringList KyISO15765Source::getModeList() const
{
    return {QStringLiteral("Spy"), QStringLiteral("Node")};
}

QStringList KyISO15765Source::getCanFrameModeList() const
{
    return {QStringLiteral("Standard"), QStringLiteral("Extended")};
}

QStringList KyISO15765Source::getAddressModeList() const
{
    return {QStringLiteral("Normal"), QStringLiteral("Extended"), QStringLiteral("Fixed"), QStringLiteral("Mixed")};
}

bool KyISO15765Source::isCanFrameModeEnabled() const { return d->addressMode != FixedAddressing; }

bool KyISO15765Source::isExtendedAddressEnabled() const
{
    return d->mode == Node && d->addressMode == MixedAddressing;
}

bool KyISO15765Source::isNodeAddressEnabled() const { return d->mode == Node; }
bool KyISO15765Source::isFcBlockSizeEnabled() const { return d->mode == Node; }
bool KyISO15765Source::isUseISO15765AddressMappingVisible() const { return d->addressMode == NormalAddressing; }

QStringList KyISO15765Source::getExtensionList() const
{
    return {QStringLiteral("tp/iso15765")};
}

QScriptValue KyISO15765Source::getCanSourceScriptValue() const
{
    QScriptEngine* engine = scriptEngine();
    if (!engine || !getCANSource())
        return QScriptValue();
    // The script can neither own nor delete the CAN source.
    return engine->newQObject(getCANSource().data(), QScriptEngine::QtOwnership,
                              QScriptEngine::ExcludeDeleteLater);
}

// --- script interface -------------------------------------------------------

QVariantList KyISO15765Source::receive(int timeout_in_ms)
{
    const KyReference<KyData> taken = takeReceived(d->receiveQueue, d->listenerQueue, timeout_in_ms,
                                                   QStringLiteral("Timed out waiting for ISO15765 frame"));
    if (!taken)
        return QVariantList();
    auto* record = static_cast<KyISO15765FrameData*>(taken.data());
    QVariantList list{uint(record->getId()), uint(record->getSA()), uint(record->getTA()), uint(record->getTAType())};
    if (d->addressMode == MixedAddressing)
        list << uint(record->getAddressByte());
    list << uint(record->getFlags());
    for (char byte : record->data())
        list << uint(quint8(byte));
    return list;
}

void KyISO15765Source::sendCANFrame(uint id, QList<int> data, int timeout_in_ms)
{
    const KyReference<KyCANSource> canSource = getCANSource();
    if (!canSource) {
        throwScriptError(QStringLiteral("No CAN channel"));
        return;
    }
    int flags = d->canFrameMode == 1 ? KyCANSource::FlagExtended : KyCANSource::FlagStandard;
    if (d->addressMode == MixedAddressing)
        flags |= int(KyISO15765FrameData::FlagAddressExtension);
    canSource->scriptSendCANFrame(id, data, flags, timeout_in_ms);
}

void KyISO15765Source::setAddressMap(QScriptValue address_map)
{
    if (!address_map.isArray()) {
        throwScriptError(QStringLiteral("address map object must be an array"));
        return;
    }
    d->addressMap.clear();
    const quint32 length = address_map.property(QStringLiteral("length")).toUInt32();
    for (quint32 i = 0; i < length; ++i) {
        const QScriptValue e = address_map.property(i);
        AddressMapEntry entry;
        entry.id = quint32(e.property(QStringLiteral("id")).toInt32());
        entry.sa = quint8(e.property(QStringLiteral("sa")).toInt32());
        entry.ta = quint8(e.property(QStringLiteral("ta")).toInt32());
        entry.taType = e.property(QStringLiteral("ta_type")).toInt32();
        d->addressMap.append(entry);
    }
}

long KyISO15765Source::makeCANId(uint sa, uint ta, uint ta_type)
{
    const quint32 id = d->lookupCANId(quint8(sa), quint8(ta), int(ta_type));
    if (id == 0) {
        throwScriptError(QStringLiteral("SA & TA and TA_TYPE combination address is not mapped"));
        return 0;
    }
    return long(id);
}
