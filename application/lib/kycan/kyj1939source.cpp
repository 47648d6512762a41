// KyJ1939Source: settings, project-file element, SQL log, databases, script
// interface and lifecycle. The transport-protocol engine is in
// kyj1939source_transport.cpp.
#include "kyj1939source.h"
#include "kyj1939source_p.h"

#include "kyattacheddbclist.h"
#include "kycansource.h"
#include "kyj1939exporttocsv.h"
#include "kyj1939exporttodbc.h"
#include "kyj1939sourcedescriptor.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kyscriptengine.h"
#include "kytypeids.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtScript/QScriptEngine>
#include <QtSql/QSqlQuery>
#include <QtXml/QDomElement>

KyJ1939Source::KyJ1939Source(KyProject* project, KyCANSource* canSource)
    : KyCANStackedSource(project, canSource), d(new KyJ1939SourcePrivate(this))
{
    addExporter(new KyJ1939ExportToCsv(this));
    addExporter(new KyJ1939ExportToDBC(this));
    using P = KyPropertyDescriptor;
    // Each name given here is also a Q_PROPERTY of the class, so the two must be renamed together.
    // The numeric limits belong to the editors; the setters keep rules of their own:
    // setCtsPacketCount clamps, setNodeAddress keeps the low 8 bits and setTimeoutInMs stores any
    // value.
    addProperty(new P(this, P::Choice, QStringLiteral("mode"), QStringLiteral("Device mode")));
    addProperty(new P(this, P::CheckBox, QStringLiteral("filterTPMessages"), QStringLiteral("Filter TP messages")));
    addProperty(new P(this, P::SpinBox, QStringLiteral("timeoutInMs"), QStringLiteral("Timeout (ms)"), 100, 9999, 1));
    addProperty(new P(this, P::SpinBox, QStringLiteral("nodeAddress"), QStringLiteral("Node address"), 0, 254, 1));
    addProperty(
        new P(this, P::SpinBox, QStringLiteral("ctsPacketCount"), QStringLiteral("CTS packet count"), 1, 255, 1));
}

KyJ1939Source::~KyJ1939Source()
{
    // Must come before the delete, since stop works on the transfer table, check timer and
    // listener queue held in d.
    stop();
    // d is created without a QObject parent, so nothing else deletes it; its check timer goes with
    // it as a child.
    delete d;
}

// --- component --------------------------------------------------------------

const QString KyJ1939Source::getObjectText()
{
    return getCANSource() ? QStringLiteral("J1939->%1").arg(getDisplayText()) : QStringLiteral("J1939->Unknown");
}

KySourceDescriptor* KyJ1939Source::getDescriptor() const
{
    return kyJ1939SourceDescriptor();
}

QString KyJ1939Source::getType()
{
    return QStringLiteral("j1939-tp");
}

// --- lifecycle --------------------------------------------------------------

bool KyJ1939Source::prepare(KyTimerBase* timer)
{
    if (!KyGenericSQLSource::prepare(timer) || !getCANSource())
        return false;
    // Transfers and script queue are emptied before listening starts, so the first frame of a run
    // never meets state left by the previous one.
    d->resetTransfers();
    d->receiveQueue->clear();
    listenToCANSource(d->listenerQueue, d, &KyJ1939SourcePrivate::onDataAvailable);
    return true;
}

void KyJ1939Source::stop()
{
    KyGenericSQLSource::stop();
    // Also stops the check timer, which could otherwise still report time-outs for a run that has
    // ended. The script queue is left alone here; prepare empties it.
    d->resetTransfers();
    stopListening(d->listenerQueue, d);
}

// --- project file -----------------------------------------------------------

void KyJ1939Source::save(QDomDocument& document, QDomElement& element)
{
    KyGenericSQLSource::save(document, element);
    saveCANSourceAttributes(element);
    element.setAttribute(QStringLiteral("mode"), QString::number(d->mode));
    element.setAttribute(QStringLiteral("node_address"), QString::number(d->nodeAddress));
    // The attribute is spelled ctc here and in load. Changing only one of them would make load
    // fall back to 255.
    element.setAttribute(QStringLiteral("ctc_packet_count"), QString::number(d->ctsPacketCount));
    element.setAttribute(QStringLiteral("filter_tp_messages"), d->filterTPMessages ? QStringLiteral("1")
                                                                                   : QStringLiteral("0"));
    KyAttachedDBCList::save(document, element, d->databases);
}

void KyJ1939Source::load(KyProject* project, QDomElement& element)
{
    KyGenericSQLSource::load(project, element);
    // A project without this attribute gets the filter switched on.
    setFilterTPMessages(element.attribute(QStringLiteral("filter_tp_messages"), QStringLiteral("1")).toInt() != 0);
    loadCANSource(project, element);
    // A missing attribute converts to 0, which is Spy; a number that is no mode leaves the current
    // one in place.
    setMode(element.attribute(QStringLiteral("mode")).toInt());
    d->nodeAddress = quint8(element.attribute(QStringLiteral("node_address")).toInt());
    // The setter clamps, so a stored 0 becomes 1, and a missing attribute gives 255.
    setCtsPacketCount(element.attribute(QStringLiteral("ctc_packet_count"), QStringLiteral("255")).toInt());
    d->databases = KyAttachedDBCList::load(project, element);
}

// --- SQL log ----------------------------------------------------------------

QString KyJ1939Source::getFilterCondition()
{
    // Constant text: TP.CM (60416) and TP.DT (60160) rows are left out.
    return d->filterTPMessages ? QStringLiteral("AND NOT j1939_pgn=60416 AND NOT j1939_pgn=60160 ") : QString();
}

QList<KyGenericSQLSource::ColumnDescriptor> KyJ1939Source::getColumnDescriptorList()
{
    // The order must match the bind positions 2 to 9 in storeDataToDB, which follow the two time
    // stamps. The last argument is true for just the columns that loadDataFromDB reads back:
    // flags, can_id, data and annotation.
    return {storedColumn("flags", "int", false, true),     storedColumn("can_id", "int", false, true),
            storedColumn("j1939_pgn", "int", true, false), storedColumn("j1939_sa", "int", false, false),
            storedColumn("j1939_da", "int", false, false), storedColumn("j1939_p", "int", false, false),
            storedColumn("data", "binary", false, true),   storedColumn("annotation", "text", false, true)};
}

bool KyJ1939Source::storeDataToDB(QSqlQuery& query, KyData* data)
{
    auto* record = static_cast<KyJ1939FrameData*>(data);
    // Stored less the presentation offset; loadDataFromDB passes the stored value on unchanged.
    query.bindValue(0, record->getTimeStampInUs() - getPresentationTimeOffsetInUs());
    query.bindValue(1, record->getDeviceTimeStampInUs());
    // Widened to 64 bits so that a value with bit 31 set is stored as a positive number; loading
    // narrows it to 32 bits again.
    query.bindValue(2, qint64(record->getFlags()));
    query.bindValue(3, qint64(record->getId()));
    query.bindValue(4, record->getPGN());
    query.bindValue(5, int(record->getSA()));
    query.bindValue(6, record->getDA());
    query.bindValue(7, int(record->getPriority()));
    query.bindValue(8, record->data());
    query.bindValue(9, record->getAnnotation());
    return true;
}

// Positions here differ from those in storeDataToDB, because the PGN, address and priority columns
// are not selected: data is bound at 8 but read at 4, and annotation is bound at 9 but read at 5.
KyReference<KyData> KyJ1939Source::loadDataFromDB(QSqlQuery& query)
{
    // time_stamp, device_time_stamp, flags, can_id, data, annotation: the
    // J1939 fields are derived again from the identifier.
    return KyReference<KyData>(new KyJ1939FrameData(quint32(query.value(3).toLongLong()), query.value(4).toByteArray(),
                                                    quint32(query.value(2).toLongLong()), query.value(1).toLongLong(),
                                                    query.value(0).toLongLong(), query.value(5).toString()));
}

void KyJ1939Source::setOverrunFlag(KyData* data)
{
    // The type is checked first because the static_cast would accept any other kind of record
    // unnoticed.
    if (data && data->getTypeID() == KyTypeId::J1939Frame)
        static_cast<KyJ1939FrameData*>(data)->setFlag(KyJ1939FrameData::FlagSoftwareOverrun);
}

void KyJ1939Source::startGenerateMetaData()
{
    // While this is set, the engine stores records but neither dispatches them, queues them for
    // scripts, sends answers nor starts the check timer.
    d->regenerating = true;
    // Only the table is cleared, not the timer: a QTimer must not be stopped from a thread other
    // than its own, and this hook runs on the metadata thread.
    d->transfers.clear();
}

void KyJ1939Source::processData(KyReference<KyData> data)
{
    if (!data || data->isStatisticData())
        return;
    // The engine runs on recorded time here, so a transfer times out according to the gaps in the
    // log and not according to how fast the log is replayed.
    d->clock = data->getTimeStampInUs();
    d->processCANFrame(data.data());
}

void KyJ1939Source::finishGenerateMetaData()
{
    d->regenerating = false;
    // Transfers still open at the end of the log are dropped without a record.
    d->transfers.clear();
}

bool KyJ1939Source::matchSearchText(KyReference<KyData> data, Qt::CaseSensitivity cs, const QString& text)
{
    if (!data || data->getTypeID() != KyTypeId::J1939Frame)
        return false;
    return recordContainsText(static_cast<KyJ1939FrameData*>(data.data()), cs, text);
}

// --- databases --------------------------------------------------------------

QList<KyReference<KyCANDBC>> KyJ1939Source::getAttachedDBCList()
{
    return d->databases;
}

void KyJ1939Source::attachDBC(KyReference<KyCANDBC> dbc)
{
    if (dbc)
        d->databases.append(dbc);
}

void KyJ1939Source::detachDBC(KyReference<KyCANDBC> dbc)
{
    // Removes one entry only. attachDBC does not look for duplicates, so a database attached twice
    // has to be detached twice.
    d->databases.removeOne(dbc);
}

bool KyJ1939Source::sendSAEData(KySAEData* frame)
{
    if (!frame)
        return false;
    const QByteArray bytes = frame->toByteArray();
    QList<int> data;
    data.reserve(bytes.size());
    // The step through quint8 keeps bytes from 0x80 up positive where char is signed: 0xFF becomes
    // 255, not -1.
    for (char byte : bytes)
        data << int(quint8(byte));
    // With a time-out of 0 a frame of up to 8 bytes gets one attempt, and sendRawFrame leaves its
    // loop before it would run the event loop. The transport engine relies on this: it sends
    // answers while holding iterators into its transfer table, which a re-entered handler could
    // invalidate.
    return sendRawFrame(frame->getId(), data, 0);
}

KyProject* KyJ1939Source::getProject()
{
    return KyGenericSQLSource::getProject();
}

// --- settings ---------------------------------------------------------------

int KyJ1939Source::getMode() const { return d->mode; }

void KyJ1939Source::setMode(int mode)
{
    // An unknown mode is ignored, yet the notifications below still go out.
    if (mode == Spy || mode == Node)
        d->mode = mode;
    emitModeNotifications();
}

void KyJ1939Source::emitModeNotifications()
{
    emit propertyChanged(QStringLiteral("nodeAddress"));
    emit propertyChanged(QStringLiteral("ctsPacketCount"));
}

QStringList KyJ1939Source::getModeList() const
{
    return {QStringLiteral("Spy"), QStringLiteral("Node")};
}

bool KyJ1939Source::getFilterTPMessages() const { return d->filterTPMessages; }

void KyJ1939Source::setFilterTPMessages(bool filter)
{
    if (filter == d->filterTPMessages)
        return;
    // Set before the refresh, because getFilterCondition reads it to choose the rows. The engine
    // reads it too, so live dispatch follows from the next record on.
    d->filterTPMessages = filter;
    refreshData();
}

int KyJ1939Source::getTimeoutInMs() const { return d->timeoutInMs; }
// Takes effect when a deadline is next set; a deadline already running keeps its old length.
void KyJ1939Source::setTimeoutInMs(int timeoutInMs) { d->timeoutInMs = timeoutInMs; }
int KyJ1939Source::getNodeAddress() const { return d->nodeAddress; }
// Narrowing keeps the low byte, so 300 becomes 44.
void KyJ1939Source::setNodeAddress(int address) { d->nodeAddress = quint8(address); }
bool KyJ1939Source::isNodeAddressEnabled() const { return d->mode != Spy; }
int KyJ1939Source::getCtsPacketCount() const { return d->ctsPacketCount; }
// Clamped before narrowing: 256 becomes 255, whereas a bare cast would turn it into 0.
void KyJ1939Source::setCtsPacketCount(int count) { d->ctsPacketCount = quint8(qBound(1, count, 255)); }
bool KyJ1939Source::isCtsPacketCountEnabled() const { return d->mode != Spy; }

QStringList KyJ1939Source::getExtensionList() const
{
    return {QStringLiteral("tp/j1939")};
}

// --- script interface -------------------------------------------------------

QVariantList KyJ1939Source::receive(int timeout_in_ms)
{
    const KyReference<KyData> taken = takeReceived(d->receiveQueue, d->listenerQueue, timeout_in_ms,
                                                   QStringLiteral("Timed out waiting for J1939 frame"));
    if (!taken)
        return QVariantList();
    auto* record = static_cast<KyJ1939FrameData*>(taken.data());
    // Five header values come first, so the payload starts at index 5 and an 8-byte frame gives 13
    // elements.
    QVariantList list{uint(record->getSA()), uint(record->getDA()), uint(record->getPriority()),
                      uint(record->getPGN()), uint(record->getFlags())};
    for (char byte : record->data())
        list << uint(quint8(byte));
    return list;
}

bool KyJ1939Source::sendRawFrame(uint id, QList<int> data, int timeout_in_ms)
{
    const KyReference<KyCANSource> canSource = getCANSource();
    if (!canSource) {
        logMessage(QStringLiteral("ERROR: J1939 frame not sent: no CAN source"));
        return false;
    }
    // Long messages take another path, on which timeout_in_ms is not used.
    if (data.size() > 8)
        return sendLongMessage(id, data);
    QByteArray bytes;
    bytes.reserve(data.size());
    for (int value : qAsConst(data))
        bytes.append(char(value & 0xFF));
    QElapsedTimer timer;
    timer.start();
    int result;
    // Sends at least once, even with a time-out of 0. Only a full transmit queue is worth another
    // try; any other result ends the loop at once.
    for (;;) {
        result = canSource->canSend(id, bytes, KyCANSource::FlagExtended, 0);
        if (result != KyCANFlags::SendQueueFull || timer.elapsed() >= timeout_in_ms)
            break;
        // Events are processed between attempts, so other handlers, this source's own included,
        // can run before the call returns. The lower bound of 1 covers a time-out that expires
        // between the check above and this line.
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(qMax<qint64>(1, timeout_in_ms - timer.elapsed())));
    }
    if (result != KyCANFlags::SendOk) {
        logMessage(QStringLiteral("ERROR: J1939 frame not sent (%1)").arg(result));
        return false;
    }
    return true;
}

bool KyJ1939Source::sendLongMessage(uint id, const QList<int>& data)
{
    auto* engine = qobject_cast<KyScriptEngine*>(scriptEngine());
    if (!engine) {
        logMessage(QStringLiteral("ERROR: J1939 message of %1 bytes not sent: no script engine").arg(data.size()));
        return false;
    }
    // Below 240 the next byte of the identifier is a destination address, from 240 up it is part
    // of the PGN and the message goes to all. For example 0x18EF2310 gives SA 0x10, DA 0x23,
    // priority 6 and PGN 0xEF00, while 0x18FECA10 gives DA 255 and PGN 0xFECA.
    const uint pf = (id >> 16) & 0xFF;
    const uint sa = id & 0xFF;
    const uint da = pf < 240 ? (id >> 8) & 0xFF : 255;
    const uint priority = (id >> 26) & 7;
    const uint pgn = pf < 240 ? ((id >> 16) & 0x1FF) * 256 : (id >> 8) & 0x1FFFF;
    QScriptValue bytes = engine->newArray(uint(data.size()));
    for (int i = 0; i < data.size(); ++i)
        bytes.setProperty(quint32(i), QScriptValue(data.at(i)));
    // The script neither owns nor deletes the CAN source.
    const QScriptValue canSource =
        engine->newQObject(getCANSource().data(), QScriptEngine::QtOwnership, QScriptEngine::ExcludeDeleteLater);
    QScriptValue send = engine->evaluate(QStringLiteral("tp.j1939.send"));
    if (!send.isFunction()) {
        // Evaluating the name throws when the package is not there. The exception is cleared so
        // that the failure shows as a log line and a false result only.
        engine->clearExceptions();
        logMessage(QStringLiteral("ERROR: J1939 message of %1 bytes not sent: no tp.j1939.send").arg(data.size()));
        return false;
    }
    send.call(engine->globalObject(), QScriptValueList() << canSource << sa << da << priority << pgn << bytes);
    // Read before the handler below deals with the exception. True therefore means that the script
    // function did not throw; its return value is not looked at.
    const bool failed = engine->hasUncaughtException();
    engine->handleUncaughtException(QStringLiteral("<J1939-send>"));
    return !failed;
}
