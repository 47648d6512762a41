#include "kydbcsignal.h"

#include "kycandbc.h"
#include "kydbcbits_p.h"
#include "kydbcmessage.h"

#include <QtCore/QMetaMethod>
#include <QtQml/QQmlEngine>

#include <cfloat>
#include <cmath>
#include <cstring>

KyDBCSignal::KyDBCSignal(uint objectId, KyDBCMessage* message, const QString& name)
    : KyDBCObject(objectId, name)
    , m_message(message)
{
    updateUnitSuffix();
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

KyDBCSignal::~KyDBCSignal() = default;

KyDBCMessage* KyDBCSignal::getDBCMessage() const
{
    return m_message.data();
}

void KyDBCSignal::setDBCMessage(KyDBCMessage* message)
{
    m_message = message;
}

KyDBCSignal* KyDBCSignal::clone()
{
    auto* copy = new KyDBCSignal(getObjectID(), m_message.data(), getName());
    copy->m_startBit = m_startBit;
    copy->m_numberOfBits = m_numberOfBits;
    copy->m_littleEndian = m_littleEndian;
    copy->m_firstWordShift = m_firstWordShift;
    copy->m_signed = m_signed;
    copy->m_factor = m_factor;
    copy->m_decimalCount = m_decimalCount;
    copy->m_decimalScale = m_decimalScale;
    copy->m_offset = m_offset;
    copy->m_minimum = m_minimum;
    copy->m_maximum = m_maximum;
    copy->m_unit = m_unit;
    copy->m_unitNotSpecified = m_unitNotSpecified;
    copy->m_unitSuffix = m_unitSuffix;
    copy->m_multiplexor = m_multiplexor;
    copy->m_singlePrecision = m_singlePrecision;
    copy->m_doublePrecision = m_doublePrecision;
    copy->m_wholeScaling = m_wholeScaling;
    copy->m_multiplexerValue = m_multiplexerValue;
    copy->m_receivers = m_receivers;
    copy->m_valueDescriptions = m_valueDescriptions;
    copy->m_valueMask = m_valueMask;
    copy->setLongName(getLongName());
    // Only the first clone forwards to this signal, so that listeners of the
    // database signal see every message instance once.
    if (m_cloneCount.load() == 0) {
        connect(copy, &KyDBCSignal::valueChanged, this, &KyDBCSignal::valueChanged);
        // Through this signal's own emission, under its receiver lock.
        connect(copy, &KyDBCSignal::newBacktraceEvent, this,
                [this](qulonglong sourceId, int depthIndex, qlonglong time, double value, int flags) {
                    emitBacktraceEvent(sourceId, depthIndex, time, value, flags);
                },
                Qt::DirectConnection);
        connect(copy, &KyDBCSignal::signalReset, this, &KyDBCSignal::reset, Qt::DirectConnection);
    }
    m_cloneCount.fetch_add(1);
    return copy;
}

QString KyDBCSignal::getFrameName() const
{
    return m_message ? m_message->getName() : QStringLiteral("<unknown>");
}

QString KyDBCSignal::getCombinedName() const
{
    return getFrameName() + QLatin1Char('.') + getName();
}

QString KyDBCSignal::getKeyName() const
{
    QString key;
    if (m_message) {
        KyDBCNetworkNode* sender = m_message->getSenderNode();
        KyDBCNetworkNode* receiver = m_message->getReceiverNode();
        if (sender || receiver) {
            key = QStringLiteral("[");
            if (sender)
                key += sender->getName();
            if (sender && receiver)
                key += QLatin1Char(',');
            if (receiver)
                key += receiver->getName();
            key += QLatin1Char(']');
        }
    }
    return key + getCombinedName();
}

void KyDBCSignal::notifyPropertyChanged()
{
    // A reader blocks the signals of the signal it is building; skipping
    // the emission then saves Qt's lookup of the signal's index.
    if (!signalsBlocked())
        emit propertyChanged();
}

void KyDBCSignal::setStartBit(uint startBit)
{
    m_startBit = startBit;
    updateFirstWordShift();
    notifyPropertyChanged();
}

void KyDBCSignal::setNumberOfBits(uint numberOfBits)
{
    m_numberOfBits = numberOfBits;
    const uint k = numberOfBits % 64;
    m_valueMask = k == 0 ? ~quint64(0) : ((quint64(1) << k) - 1);
    updateFirstWordShift();
    notifyPropertyChanged();
}

void KyDBCSignal::updateFirstWordShift()
{
    const uint bits = KyDBCBits::effectiveLength(m_numberOfBits);
    int shift = -1;
    if (m_startBit < 64) {
        if (m_littleEndian) {
            if (m_startBit + bits <= 64)
                shift = int(m_startBit);
        } else {
            // The start bit names the most significant bit; its place in
            // the big-endian number mirrors the byte order.
            const int s = int(m_startBit % 8) - 8 * int(m_startBit / 8) - int(bits) + 57;
            if (s >= 0)
                shift = s;
        }
    }
    m_firstWordShift = shift;
}

void KyDBCSignal::setDecimalCount(int count)
{
    m_decimalCount = count;
    m_decimalScale = count >= 0 ? std::pow(10.0, count) : 1.0;
    updateWholeScaling();
    notifyPropertyChanged();
}

void KyDBCSignal::updateWholeScaling()
{
    // A whole number times a whole factor plus a whole offset is a whole
    // number (any double from 2^52 on is one).
    m_wholeScaling = m_decimalCount == 0 && !m_singlePrecision && !m_doublePrecision
        && std::isfinite(m_factor) && m_factor == std::trunc(m_factor) && std::isfinite(m_offset)
        && m_offset == std::trunc(m_offset);
}

void KyDBCSignal::setUnit(const QString& unit)
{
    m_unit = unit;
    updateUnitSuffix();
}

void KyDBCSignal::setUnitNotSpecified(bool notSpecified)
{
    m_unitNotSpecified = notSpecified;
    updateUnitSuffix();
}

void KyDBCSignal::updateUnitSuffix()
{
    // The suffix of an empty unit is shared: every new signal starts with it.
    static const QString space = QStringLiteral(" ");
    if (m_unitNotSpecified)
        m_unitSuffix.clear();
    else if (m_unit.isEmpty())
        m_unitSuffix = space;
    else
        m_unitSuffix = space + m_unit;
}

QMap<QString, QVariant> KyDBCSignal::getValueDescriptions() const
{
    QMap<QString, QVariant> map;
    for (auto it = m_valueDescriptions.constBegin(); it != m_valueDescriptions.constEnd(); ++it)
        map.insert(it.value(), QVariant(it.key()));
    return map;
}

QVariantMap KyDBCSignal::getValueDescriptionsVariant() const
{
    return getValueDescriptions();
}

KyCANDBC* KyDBCSignal::getCANDBC() const
{
    return m_message ? m_message->getCANDBC() : nullptr;
}

void KyDBCSignal::changeValue(quint64 sourceId, KyDBCSignalValue* value, qint64 time, quint64 raw, int flags)
{
    value->completeUpdate(this, raw);
    if (hasValueListener())
        emit valueChanged(sourceId, time, value->m_value, flags);
}

void KyDBCSignal::update(quint64 sourceId, KyDBCSignalValue* value, qint64 time, quint64 raw,
                         const QString& text, int flags)
{
    setRawValue(raw);
    if (value->update(this, time, raw, text))
        emit valueChanged(sourceId, time, value->m_value, flags);
}

void KyDBCSignal::updateBacktrace(quint64 sourceId, KyDBCSignalValue* value, int depthIndex, qint64 time,
                                  quint64 raw, int flags)
{
    const bool changed = value->updateBacktrace(this, time, raw);
    value->m_lastFlags = flags;
    if (changed)
        emitBacktraceEvent(sourceId, depthIndex, time, value->m_backtraceValue, flags);
}

void KyDBCSignal::updateBacktrace(quint64 sourceId, KyDBCSignalValue* value, int depthIndex, qint64 time,
                                  quint64 raw, const QString& text, int flags)
{
    const bool changed = value->updateBacktrace(this, time, raw, text);
    value->m_lastFlags = flags;
    if (changed)
        emitBacktraceEvent(sourceId, depthIndex, time, value->m_backtraceValue, flags);
}

void KyDBCSignal::finishUpdate(quint64 sourceId, KyDBCSignalValue* value)
{
    if (!value)
        return;
    setRawValue(value->m_lastRawValue);
    if (!value->m_continuousUpdate && value->m_updated)
        emit valueChanged(sourceId, value->m_lastUpdateTime, value->m_value, value->m_lastFlags);
}

void KyDBCSignal::finishBacktrace(quint64 sourceId, KyDBCSignalValue* value, int depthIndex)
{
    if (!value)
        return;
    if (!value->m_continuousUpdate && value->m_updated)
        emitBacktraceEvent(sourceId, depthIndex, value->m_lastUpdateTime, value->m_backtraceValue,
                           value->m_lastFlags);
}

void KyDBCSignal::reset()
{
    QMutexLocker lock(&m_directReceiversMutex);
    emit signalReset();
}

void KyDBCSignal::emitBacktraceEvent(quint64 sourceId, int depthIndex, qint64 time, double value, int flags)
{
    QMutexLocker lock(&m_directReceiversMutex);
    emit newBacktraceEvent(sourceId, depthIndex, time, value, flags);
}

void KyDBCSignal::disconnectDirectReceiver(QObject* receiver)
{
    QMutexLocker lock(&m_directReceiversMutex);
    disconnect(this, nullptr, receiver, nullptr);
}

namespace {

const QMetaMethod& valueChangedMethod()
{
    static const QMetaMethod method = QMetaMethod::fromSignal(&KyDBCSignal::valueChanged);
    return method;
}

} // namespace

void KyDBCSignal::connectNotify(const QMetaMethod& signal)
{
    if (!signal.isValid() || signal == valueChangedMethod())
        m_valueListeners.store(ListenersPresent);
    KyDBCObject::connectNotify(signal);
}

void KyDBCSignal::disconnectNotify(const QMetaMethod& signal)
{
    // May run with Qt's connection lock held: no asking Qt here.
    if (!signal.isValid() || signal == valueChangedMethod())
        m_valueListeners.store(ListenersUnknown);
    KyDBCObject::disconnectNotify(signal);
}

bool KyDBCSignal::recheckValueListeners() const
{
    const bool present = isSignalConnected(valueChangedMethod());
    // A connection made since the question has stored Present: the
    // exchange fails and Present stays. A disconnection made since leaves
    // Unknown or a stale Present, which costs at most one more question or
    // an emission to nobody.
    int expected = ListenersUnknown;
    m_valueListeners.compare_exchange_strong(expected, present ? ListenersPresent : ListenersNone);
    return present;
}

KyCANDBC* KyDBCSignal::attributeDatabase() const
{
    return getCANDBC();
}
