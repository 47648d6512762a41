/*
 * Turns the notifications of one database signal into data of a slave source and passes switch
 * changes, resets and the parent's finish on to the related presenter. Live values pass the source
 * id filter and are dispatched as new data. Backtrace values are kept as a single datum with its
 * depth, which getData hands out on request. The constructor makes the connections, and the
 * destructor must cut the direct ones before the members go. Whatever is meant for the presenter
 * goes through tellPresenter, which moves to this object's own thread first.
 */
#include "kycandbcsignalsource.h"

#include "kycandbc.h"
#include "kydatasource.h"
#include "kydbclog.h"
#include "kydbcmessage.h"
#include "kydbcsignaldataiterator.h"
#include "kylogdatafile.h"
#include "kypresenter.h"
#include "kyproject.h"
#include "kysaesourcedbcinterface.h"
#include "kysession.h"
#include "kysignaldata.h"

#include <QtCore/QDebug>
#include <QtCore/QThread>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <utility>

namespace {

QString generalNumber(double value)
{
    // Six significant digits, without trailing zeros: 0.5 gives "0.5", 1234567 gives
    // "1.23457e+06". Exported numbers are therefore rounded.
    return QString::number(value, 'g', 6);
}

// Appends one child element per property, with the property key as the attribute's name and the
// value as its text. An object without properties adds nothing.
void appendAttributes(QDomDocument& document, QDomElement& parent, const QString& tag, KyDBCObject* object)
{
    const KyDBCPropertyMap map = object->getPropertyMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        QDomElement child = document.createElement(tag);
        child.setAttribute(it.key(), it.value()->getValue().toString());
        parent.appendChild(child);
    }
}

} // namespace

KyCANDBCSignalSource::KyCANDBCSignalSource(KySource* parent, KyDBCSignal* signal, quint64 relatedPresenterId)
    : KySlaveSource(parent)
    , m_signal(signal)
    , m_relatedPresenterId(relatedPresenterId)
    , m_signalKey(signal ? signal->getKeyName() : QString())
{
    // The signal must not be null: the lines below use it without a check.
    Q_ASSERT(signal);
    qCDebug(kyDbc) << "connect" << signal << signal->getName();
    // The default connection type queues the call when the signal is emitted in another thread, so
    // onSignalChanged runs in this object's thread. The two direct connections below run in the
    // emitting thread instead, so the stored datum is up to date as soon as the emission returns.
    connect(signal, &KyDBCSignal::valueChanged, this, &KyCANDBCSignalSource::onSignalChanged);
    connect(signal, &KyDBCSignal::newBacktraceEvent, this, &KyCANDBCSignalSource::onNewBacktraceEvent,
            Qt::DirectConnection);
    connect(signal, &KyDBCSignal::signalReset, this, &KyCANDBCSignalSource::onSignalReset, Qt::DirectConnection);
    // Parents that are no KyDataSource get no finish connection, so for them onSourceFinish is not
    // triggered from here.
    if (auto* dataSource = qobject_cast<KyDataSource*>(parent))
        connect(dataSource, &KyDataSource::finish, this, &KyCANDBCSignalSource::onSourceFinish);

    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Label, QStringLiteral("signalKey"),
                                         QStringLiteral("Signal key")));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("continuousUpdate"),
                                         QStringLiteral("Continuous update")));
    addQMLSourceProperty(QStringLiteral("value"), 0, false);
    // Name, limits and unit are read from the signal once, here, whereas getMaximum, getMinimum
    // and getUnit ask the signal on each call.
    addQMLSourceProperty(QStringLiteral("signal"), signal->getName(), true);
    addQMLSourceProperty(QStringLiteral("maximum"), signal->getMaximum(), true);
    addQMLSourceProperty(QStringLiteral("minimum"), signal->getMinimum(), true);
    addQMLSourceProperty(QStringLiteral("unit"), signal->getUnit(), true);
    addQMLSourceProperty(QStringLiteral("offset"), 0, true);
}

KyCANDBCSignalSource::~KyCANDBCSignalSource()
{
    // The direct slots run on the decoding threads: none may be running, or
    // start, once this object is being taken apart.
    if (m_signal)
        m_signal->disconnectDirectReceiver(this);
}

// Identifies the source whose values this object accepts; without a parent the result is
// InvalidObjectID.
quint64 KyCANDBCSignalSource::parentObjectID() const
{
    const KyReference<KySource> parent = getParentSource();
    return parent ? parent->getObjectID() : KyComponent::InvalidObjectID;
}

const QString KyCANDBCSignalSource::getObjectText()
{
    const KyReference<KySource> parent = getParentSource();
    return (parent ? parent->getDisplayText() : QString()) + QStringLiteral(" -> ") + m_signal->getName();
}

QString KyCANDBCSignalSource::getDisplayText() const
{
    return m_signal->getName();
}

KyReference<KyData> KyCANDBCSignalSource::getData(int index)
{
    // The lock covers depth and datum together, because the backtrace slots replace both from
    // another thread. With depth 3 stored, index -3 returns the datum and -2 returns null. The
    // test for a negative depth comes first because index 1 would otherwise match the empty state,
    // -1.
    QMutexLocker lock(&m_backtraceMutex);
    if (m_backtraceDepth < 0 || -index != m_backtraceDepth)
        return {};
    return m_backtraceDatum;
}

QString KyCANDBCSignalSource::getScriptParameters()
{
    return QStringLiteral("(time,value)");
}

bool KyCANDBCSignalSource::hasReferenceTo(KyComponent* component)
{
    return qobject_cast<KyPresenter*>(component) && component->getObjectID() == m_relatedPresenterId;
}

void KyCANDBCSignalSource::exportSourceDefinition(QDomDocument& document, QDomElement& element)
{
    // The base class writes its part first. When the database is gone, the element keeps just that
    // part, without a type or a SignalDef child.
    KySource::exportSourceDefinition(document, element);
    KyDBCMessage* message = m_signal->getDBCMessage();
    KyCANDBC* dbc = message ? message->getCANDBC() : nullptr;
    if (!dbc) {
        logMessage(QStringLiteral("ERROR: DBC for source signal seems to have been removed"));
        return;
    }
    element.setAttribute(QStringLiteral("type"), QStringLiteral("can-dbc-signal"));
    QDomElement def = document.createElement(QStringLiteral("SignalDef"));
    def.setAttribute(QStringLiteral("frame"), m_signal->getFrameName());
    def.setAttribute(QStringLiteral("frame_id"), QString::number(message->getMessageId()));
    def.setAttribute(QStringLiteral("name"), m_signal->getName());
    def.setAttribute(QStringLiteral("start_bit"), QString::number(m_signal->getStartBit()));
    def.setAttribute(QStringLiteral("number_of_bits"), QString::number(m_signal->getNumberOfBits()));
    def.setAttribute(QStringLiteral("little_endian"), m_signal->isByteOrderLittleEndian() ? 1 : 0);
    def.setAttribute(QStringLiteral("signed"), m_signal->isValueSigned() ? 1 : 0);
    def.setAttribute(QStringLiteral("factor"), generalNumber(m_signal->getFactor()));
    def.setAttribute(QStringLiteral("offset"), generalNumber(m_signal->getOffset()));
    def.setAttribute(QStringLiteral("unit"), m_signal->getUnit());
    def.setAttribute(QStringLiteral("minimum"), generalNumber(m_signal->getMinimum()));
    def.setAttribute(QStringLiteral("maximum"), generalNumber(m_signal->getMaximum()));
    // Mask and shift belong to the database rather than to the signal; they are written here so
    // that the definition also carries the identifier settings.
    def.setAttribute(QStringLiteral("id_mask"), QString::number(dbc->getIDMask()));
    def.setAttribute(QStringLiteral("id_shift"), QString::number(dbc->getIDShift()));
    appendAttributes(document, def, QStringLiteral("FrameProp"), message);
    appendAttributes(document, def, QStringLiteral("SignalProp"), m_signal.data());
    element.appendChild(def);
}

bool KyCANDBCSignalSource::match(KyComponent* component, const QString& key)
{
    // Same condition as in hasReferenceTo: a presenter, and the one with the stored id. For other
    // components the key is not looked at.
    if (!qobject_cast<KyPresenter*>(component) || component->getObjectID() != m_relatedPresenterId)
        return false;

    QString text = key;
    QString sender;
    QString receiver;
    // A key without brackets leaves sender and receiver empty, which skips the node checks further
    // down.
    const int open = text.indexOf(QLatin1Char('['));
    const int close = open >= 0 ? text.indexOf(QLatin1Char(']'), open) : -1;
    if (open >= 0 && close > open) {
        // As long as the position of "]" minus one: the text between the
        // brackets when the key begins with "[".
        const QString nodes = text.mid(open + 1, close - 1);
        text = text.mid(close + 1);
        // For "[A,B]Msg.Sig" the brackets are at 0 and 4, so nodes is "A,B", the remaining text
        // "Msg.Sig", the sender "A" and the receiver "B". "[A]Msg.Sig" has a single part and sets
        // the sender alone.
        const QStringList parts = nodes.split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (parts.size() >= 2) {
            sender = parts.at(0);
            receiver = parts.at(1);
        } else {
            sender = nodes;
        }
    }

    const QStringList names = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // Without exactly two parts around a dot, the text is taken as a bare signal name.
    if (names.size() != 2)
        return text == m_signal->getName();

    if (names.at(0) != m_signal->getFrameName() || names.at(1) != m_signal->getName())
        return false;
    KyDBCMessage* message = m_signal->getDBCMessage();
    // A node named in the key has to exist on the message and bear that name; a message without a
    // sender node fails the match. The receiver below is treated the same way.
    if (!sender.isEmpty()) {
        KyDBCNetworkNode* node = message ? message->getSenderNode() : nullptr;
        if (!node || node->getName() != sender)
            return false;
    }
    if (!receiver.isEmpty()) {
        KyDBCNetworkNode* node = message ? message->getReceiverNode() : nullptr;
        if (!node || node->getName() != receiver)
            return false;
    }
    return true;
}

void KyCANDBCSignalSource::loadAttributes(QDomElement& element)
{
    // An absent attribute turns the switch on, while text that is no number converts to 0 and
    // turns it off. Going through the setter also informs the presenter during loading.
    setContinuousUpdate(element.attribute(QStringLiteral("continuous_update"), QStringLiteral("1")).toInt() != 0);
}

void KyCANDBCSignalSource::saveAttributes(QDomElement& element)
{
    element.setAttribute(QStringLiteral("continuous_update"), m_continuousUpdate ? 1 : 0);
}

KyReference<KyDataIterator> KyCANDBCSignalSource::startIterate(KySession* session)
{
    // This reference keeps the parent alive while the raw pointer from the cast is in use.
    const KyReference<KySource> parentSource = getParentSource();
    auto* parent = qobject_cast<KyDataSource*>(parentSource.data());
    KyDBCMessage* message = m_signal->getDBCMessage();
    if (!parent || !session || !message || !message->getCANDBC())
        return {};
    // The first file recorded from this parent wins; further files of the same parent in the
    // session are not visited.
    const QList<KyReference<KyLogDataFile>> files = session->getLogDataFileList();
    for (const KyReference<KyLogDataFile>& file : files) {
        if (file->getSource().data() == parent)
            return KyReference<KyDataIterator>(new KyDBCSignalDataIterator(file.data(), m_signal.data(), parent));
    }
    return {};
}

void KyCANDBCSignalSource::setContinuousUpdate(bool on)
{
    // Stored before the call, because tellPresenter reads the member rather than taking the value
    // as a parameter.
    m_continuousUpdate = on;
    tellPresenter("setContinuousUpdateForSignal", true);
}

void KyCANDBCSignalSource::onSignalChanged(quint64 source_id, qint64 appl_time_stamp, double new_value, int flags)
{
    // Sources sharing the database also share the signal object, so each of them sees every value
    // and has to drop those decoded from another parent's frames.
    if (source_id != parentObjectID())
        return;
    dispatchIncomingData(KyReference<KyData>(new KySignalData(new_value, appl_time_stamp, flags)));
}

void KyCANDBCSignalSource::onNewBacktraceEvent(quint64 source_id, int depth_index, qint64 appl_time_stamp,
                                               double new_value, int flags)
{
    if (source_id != parentObjectID())
        return;
    // Created before the lock is taken, so the mutex is held just for the swap and the depth.
    KyReference<KyData> datum(new KySignalData(new_value, appl_time_stamp, flags));
    {
        QMutexLocker lock(&m_backtraceMutex);
        std::swap(m_backtraceDatum, datum);
        // Set under the same lock as the datum; otherwise getData could return the old value for
        // the new depth.
        m_backtraceDepth = depth_index;
    }
    // the previous datum is released here, outside the lock
}

void KyCANDBCSignalSource::onSignalReset()
{
    // Declared outside the block so that the old datum is released after the mutex is unlocked.
    KyReference<KyData> old;
    {
        QMutexLocker lock(&m_backtraceMutex);
        m_backtraceDepth = -1;
        std::swap(m_backtraceDatum, old);
    }
    // Sends the current switch state to the presenter again after each reset.
    tellPresenter("setContinuousUpdateForSignal", true);
}

void KyCANDBCSignalSource::onSourceFinish()
{
    tellPresenter("finishUpdate", false);
}

// The method pointer is kept, not its text, until a queued call runs, so callers must pass a
// string that lives that long, such as a literal.
void KyCANDBCSignalSource::tellPresenter(const char* method, bool withSwitch)
{
    // A reset reaches this object in the thread that decoded; the project's
    // presenter list is read in the GUI thread only.
    if (QThread::currentThread() != thread()) {
        // Not when the last reference is gone (the destructor waits for this
        // slot to return): nobody is left to tell.
        if (!tryRef())
            return;
        // Takes over the reference obtained by tryRef. The lambda holds it, which keeps this
        // object alive until the queued call has run; that call then passes the thread check above
        // and continues below.
        KyReference<KyCANDBCSignalSource> self = KyReference<KyCANDBCSignalSource>::adopt(this);
        QMetaObject::invokeMethod(this, [self, method, withSwitch]() { self->tellPresenter(method, withSwitch); },
                                  Qt::QueuedConnection);
        return;
    }
    const KyReference<KySource> parent = getParentSource();
    // A missing parent, or one without the database interface, gives null here and ends the call
    // at the project check.
    auto* dbcSource = qobject_cast<KySAESourceDBCInterface*>(parent.data());
    KyProject* project = dbcSource ? dbcSource->getProject() : nullptr;
    if (!project)
        return;
    // Looked up by id on every call instead of keeping a pointer, so a presenter that has left the
    // project is simply not found.
    const KyReference<KyPresenter> presenter = project->getPresenterMatching(m_relatedPresenterId);
    if (!presenter)
        return;
    // The presenter's method is found by name and argument types at run time. It must be invokable
    // with exactly this signature: signal and bool with the switch, the signal alone without it. A
    // mismatch compiles, and the failed result is not examined here.
    KyDBCSignal* signal = m_signal.data();
    if (withSwitch)
        QMetaObject::invokeMethod(presenter.data(), method, Qt::AutoConnection, Q_ARG(KyDBCSignal*, signal),
                                  Q_ARG(bool, m_continuousUpdate));
    else
        QMetaObject::invokeMethod(presenter.data(), method, Qt::AutoConnection, Q_ARG(KyDBCSignal*, signal));
}
