#include "kydbcmessage.h"

#include "kycandbc.h"
#include "kydbcidtranslator.h"
#include "kycanfdframedata.h"
#include "kycanframedata.h"
#include "kysaedata.h"
#include "kytypeids.h"

#include <QtCore/QVarLengthArray>
#include <QtQml/QQmlEngine>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Multiplexer value of a frame whose multiplexor is not in the payload:
// selects no multiplexed signal.
constexpr int NoMultiplexerValue = INT_MIN;

// A frame's payload bytes: read in place for the CAN frame kinds of kylib,
// copied through toByteArray() for every other kind.
struct Payload
{
    explicit Payload(KySAEData* frame)
    {
        switch (frame->getTypeID()) {
        case KyTypeId::CANFrame: {
            auto* can = static_cast<KyCANFrameData*>(frame);
            data = can->data();
            length = int(can->size());
            return;
        }
        case KyTypeId::CANFDFrame: {
            auto* canFd = static_cast<KyCANFDFrameData*>(frame);
            data = canFd->data();
            length = int(canFd->size());
            return;
        }
        default:
            bytes = frame->toByteArray();
            data = reinterpret_cast<const uchar*>(bytes.constData());
            length = bytes.size();
            return;
        }
    }
    QByteArray bytes;
    const uchar* data = nullptr;
    int length = 0;
};

} // namespace

KyDBCMessage::KyDBCMessage(uint objectId, ulong id, const QString& name, uint size, KyDBCNetworkNode* sender,
                           KyCANDBC* dbc)
    : KyDBCObject(objectId, name)
    , m_id(quint32(id))
    , m_size(size)
    , m_sender(sender)
    , m_dbc(dbc)
{
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

KyDBCMessage::~KyDBCMessage() = default;

KyCANDBC* KyDBCMessage::getCANDBC() const
{
    return m_dbc.data();
}

void KyDBCMessage::moveToDatabase(KyCANDBC* dbc)
{
    m_dbc = dbc;
}

KyDBCMessage* KyDBCMessage::clone()
{
    auto* copy = new KyDBCMessage(getObjectID(), m_id, getName(), m_size, m_sender.data(), m_dbc);
    copy->setReceiverNode(m_receiver.data());
    copy->m_signals.reserve(m_signals.size());
    copy->m_signalsInNameOrder = m_signalsInNameOrder;
    for (const auto& signal : m_signals) {
        KyReference<KyDBCSignal> signalCopy(signal->clone());
        signalCopy->setDBCMessage(copy);
        copy->m_signals.append(signalCopy);
        if (signal == m_multiplexor)
            copy->m_multiplexor = signalCopy;
    }
    if (m_multiplexor && !copy->m_multiplexor) {
        // A multiplexor that is not in the signal vector.
        KyReference<KyDBCSignal> signalCopy(m_multiplexor->clone());
        signalCopy->setDBCMessage(copy);
        copy->m_multiplexor = signalCopy;
    }
    return copy;
}

void KyDBCMessage::setSize(uint size)
{
    if (m_size == size)
        return;
    m_size = size;
    emit sizeChanged(size);
}

void KyDBCMessage::setSenderNode(KyDBCNetworkNode* node)
{
    m_sender = node;
    emit senderChanged();
}

QString KyDBCMessage::getSender() const
{
    return m_sender ? m_sender->getName() : QString();
}

void KyDBCMessage::setReceiverNode(KyDBCNetworkNode* node)
{
    m_receiver = node;
    emit receiverChanged();
}

QString KyDBCMessage::getReceiver() const
{
    return m_receiver ? m_receiver->getName() : QString();
}

void KyDBCMessage::addSignal(KyReference<KyDBCSignal> signal)
{
    if (!signal)
        return;
    const QString& name = signal->getName();
    int index = 0;
    if (m_signalsInNameOrder) {
        index = int(std::upper_bound(m_signals.cbegin(), m_signals.cend(), name,
                                     [](const QString& n, const KyReference<KyDBCSignal>& s) { return n < s->getName(); })
                    - m_signals.cbegin());
    } else {
        while (index < m_signals.size() && !(name < m_signals.at(index)->getName()))
            ++index;
    }
    // Appended, then rotated into place: QVector::insert would shift the
    // references by copying (a count up and down each), rotating moves them.
    m_signals.append(std::move(signal));
    std::rotate(m_signals.begin() + index, m_signals.end() - 1, m_signals.end());
}

void KyDBCMessage::addSignalUnordered(KyReference<KyDBCSignal> signal)
{
    if (!signal)
        return;
    if (m_signalsInNameOrder && !m_signals.isEmpty() && signal->getName() < m_signals.last()->getName())
        m_signalsInNameOrder = false;
    m_signals.append(signal);
}

KyReference<KyDBCSignal> KyDBCMessage::getSignal(int index) const
{
    if (index < 0 || index >= m_signals.size())
        return nullptr;
    return m_signals.at(index);
}

KyDBCSignal* KyDBCMessage::getSignalByIndex(int index) const
{
    if (index < 0 || index >= m_signals.size())
        return nullptr;
    return m_signals.at(index).data();
}

KyDBCSignal* KyDBCMessage::getSignalByName(const QString& name) const
{
    for (const auto& signal : m_signals) {
        if (signal->getName() == name)
            return signal.data();
    }
    return nullptr;
}

int KyDBCMessage::getSignalIndex(const KyDBCSignal* signal) const
{
    for (int i = 0; i < m_signals.size(); ++i) {
        if (m_signals.at(i).data() == signal)
            return i;
    }
    return -1;
}

QVariantList KyDBCMessage::getSignals() const
{
    QVariantList list;
    list.reserve(m_signals.size());
    for (const auto& signal : m_signals)
        list.append(QVariant::fromValue(signal.data()));
    return list;
}

void KyDBCMessage::toggleByteOrder(bool littleEndian)
{
    // Position of frame bit x when the first eight bytes are read as one
    // big-endian 64-bit number.
    auto mirror = [](int x) { return (x % 8) - 8 * (x / 8) + 56; };
    for (const auto& signal : m_signals) {
        if (signal->isByteOrderLittleEndian() == littleEndian)
            continue;
        const int length = int(signal->getNumberOfBits());
        const int start = int(signal->getStartBit());
        const int converted = littleEndian ? mirror(start) - (length - 1) : mirror(start + length - 1);
        if (converted >= 0)
            signal->m_startBit = uint(converted);
        signal->toggleByteOrder(littleEndian);
    }
}

// --- Decoding ----------------------------------------------------------------

KyDBCSignalValueList KyDBCMessage::createValueList() const
{
    KyDBCSignalValueList list;
    list.reserve(m_signals.size());
    for (int i = 0; i < m_signals.size(); ++i)
        list.append(KyReference<KyDBCSignalValue>(new KyDBCSignalValue()));
    return list;
}

KyDBCSignalValueList& KyDBCMessage::createValueList(KyDBCSignalValueList& list) const
{
    const int common = qMin(list.size(), m_signals.size());
    for (int i = 0; i < common; ++i) {
        if (list.at(i))
            list.at(i)->reset();
        else
            list[i] = new KyDBCSignalValue();
    }
    while (list.size() < m_signals.size())
        list.append(KyReference<KyDBCSignalValue>(new KyDBCSignalValue()));
    return list;
}

int KyDBCMessage::multiplexerValue(const KyDBCIdTranslator* translator, const uchar* data, int length) const
{
    KyDBCSignal* multiplexor = m_multiplexor.data();
    quint64 raw = 0;
    if (!translator->extractRawValue(data, length, multiplexor, raw))
        return NoMultiplexerValue;
    // Truncated before any rounding to the decimal count, so that a scaled
    // multiplexor selects by its whole part.
    const double value = std::trunc(multiplexor->calculatePhysicalValue(raw));
    if (!(value >= double(INT_MIN) && value <= double(INT_MAX)))
        return NoMultiplexerValue;
    return int(value);
}

// Runs update(index, signal, value, raw) for every signal that the frame
// carries: the multiplexor selects the multiplexed signals, and a signal
// whose bits run past the payload is left as it was.
//
// The raw values are taken inside the database's read section, which keeps
// the translator from being replaced meanwhile; the updates, which emit,
// run after it.
template <class Update>
void KyDBCMessage::decode(KySAEData* frame, Update&& update)
{
    KyCANDBC* dbc = m_dbc;
    if (!frame || !dbc)
        return;
    const Payload payload(frame);
    const uchar* data = payload.data;
    const int length = payload.length;
    const int count = m_signals.size();
    QVarLengthArray<quint64, 64> raws(count);
    QVarLengthArray<bool, 64> present(count);
    {
        const KyCANDBC::ReadSection section(dbc);
        const KyDBCIdTranslator* translator = dbc->getTranslator();
        translator->extractRawValues(data, length, m_signals.constData(), count, raws.data(), present.data());
        if (!m_multiplexor.isNull()) {
            // Signals of other multiplexer values were read for nothing:
            // reading has no effects, and one pass over all is the cheaper.
            const int selected = multiplexerValue(translator, data, length);
            for (int i = 0; i < count; ++i) {
                const int value = m_signals.at(i)->m_multiplexerValue;
                if (value != -1 && value != selected)
                    present[i] = false;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        if (present[i])
            update(i, m_signals.at(i).data(), raws[i]);
    }
}

void KyDBCMessage::parse(quint64 sourceId, KyDBCSignalValueList& values, KySAEData* frame)
{
    if (!frame || values.size() < m_signals.size())
        return;
    const qint64 time = frame->getTimeStampInUs();
    const int flags = int(frame->getFlags());
    // By value: a call that changes a value cannot change these, so the
    // loop does not read them again after it.
    const KyDBCSignalValueList::const_iterator first = values.constBegin();
    decode(frame, [sourceId, first, time, flags](int i, KyDBCSignal* signal, quint64 raw) {
        signal->update(sourceId, first[i].data(), time, raw, flags);
    });
}

bool KyDBCMessage::parse(KyDBCSignalValueList& values, KySAEData* frame)
{
    if (!frame || values.size() < m_signals.size())
        return true;
    const qint64 time = frame->getTimeStampInUs();
    decode(frame, [&](int i, KyDBCSignal* signal, quint64 raw) { values.at(i)->update(signal, time, raw); });
    return true;
}

void KyDBCMessage::parseBacktrace(quint64 sourceId, KyDBCSignalValueList& values, int depthIndex,
                                  KyReference<KySAEData> frame)
{
    if (!frame || values.size() < m_signals.size())
        return;
    const qint64 time = frame->getTimeStampInUs();
    const int flags = int(frame->getFlags());
    decode(frame.data(), [&](int i, KyDBCSignal* signal, quint64 raw) {
        signal->updateBacktrace(sourceId, values.at(i).data(), depthIndex, time, raw, flags);
    });
}

void KyDBCMessage::attachProject(KyProject*)
{
}

void KyDBCMessage::finishBacktrace(quint64 sourceId, KyDBCSignalValueList& values, int depthIndex)
{
    const int count = qMin(values.size(), m_signals.size());
    for (int i = 0; i < count; ++i)
        m_signals.at(i)->finishBacktrace(sourceId, values.at(i).data(), depthIndex);
}

QStringList KyDBCMessage::formatValueList(const KyDBCSignalValueList& values) const
{
    QStringList lines;
    const int count = qMin(values.size(), m_signals.size());
    lines.reserve(count);
    const QString prefix = getName() + QLatin1Char('.');
    for (int i = 0; i < count; ++i) {
        const KyDBCSignalValue* value = values.at(i).data();
        lines.append(prefix + m_signals.at(i)->getName() + QLatin1Char(' ')
                     + (value ? value->getFormatedValue() : QString()));
    }
    return lines;
}

void KyDBCMessage::reset()
{
    for (const auto& signal : m_signals)
        signal->reset();
}

bool KyDBCMessage::updateValue(KyDBCSignalValue* value, KyDBCSignal* signal, qint64 time, quint64 raw)
{
    return value->update(signal, time, raw);
}

bool KyDBCMessage::updateValue(KyDBCSignalValue* value, KyDBCSignal* signal, qint64 time, quint64 raw,
                               const QString& text)
{
    return value->update(signal, time, raw, text);
}

KyCANDBC* KyDBCMessage::attributeDatabase() const
{
    return m_dbc;
}
