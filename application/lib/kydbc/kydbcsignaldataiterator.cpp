#include "kydbcsignaldataiterator.h"

#include "kydatasource.h"
#include "kydatasourceiterator.h"
#include "kydbclog.h"
#include "kydbcmessage.h"
#include "kylogdatafile.h"
#include "kysaedata.h"
#include "kysession.h"
#include "kysignaldata.h"

#include <QtCore/QDebug>

KyDBCSignalDataIterator::KyDBCSignalDataIterator(KyLogDataFile* logFile, KyDBCSignal* signal, KyDataSource* parent)
    : m_signal(signal)
    , m_dbc(signal ? signal->getCANDBC() : nullptr)
    , m_parent(parent)
{
    if (parent && logFile)
        m_frames = parent->startIterate(logFile);
    if (logFile)
        m_session = logFile->getSession();
    if (KyDBCMessage* message = signal ? signal->getDBCMessage() : nullptr)
        m_values = message->createValueList();
}

KyDBCSignalDataIterator::~KyDBCSignalDataIterator() = default;

const QString KyDBCSignalDataIterator::getObjectText()
{
    return QStringLiteral("DBC signal data iterator");
}

KyReference<KyData> KyDBCSignalDataIterator::takeFrame()
{
    if (m_lookAhead) {
        KyReference<KyData> frame;
        std::swap(frame, m_lookAhead);
        return frame;
    }
    KyReference<KyData> frame = m_frames->nextData();
    if (frame)
        ++m_frameCount;
    return frame;
}

KyDBCMessage* KyDBCSignalDataIterator::matchMessage(KyDBCMessage* frameMessage) const
{
    KyDBCMessage* own = m_signal->getDBCMessage();
    if (frameMessage == own)
        return frameMessage;
    if (!own || frameMessage->getName() != own->getName())
        return nullptr;
    // An instance of the message for other nodes (J1939): its nodes must fit
    // the signal's message; nodes are compared by identity.
    KyDBCNetworkNode* sender = frameMessage->getSenderNode();
    KyDBCNetworkNode* receiver = frameMessage->getReceiverNode();
    KyDBCNetworkNode* ownSender = own->getSenderNode();
    KyDBCNetworkNode* ownReceiver = own->getReceiverNode();
    if (!sender)
        return frameMessage;
    if (ownSender && ownSender != sender)
        return nullptr;
    if (receiver && ownReceiver && ownReceiver != receiver)
        return nullptr;
    return frameMessage;
}

KyReference<KyData> KyDBCSignalDataIterator::stepToNextEvent()
{
    if (!m_frames || !m_dbc)
        return {};
    KyReference<KyDBCMessage> matched;
    KyDBCSignal* matchedSignal = nullptr;
    forever {
        KyReference<KyData> datum = takeFrame();
        if (!datum)
            return {};
        auto* frame = dynamic_cast<KySAEData*>(datum.data());
        if (!frame)
            continue;
        KyReference<KyDBCMessage> message = m_dbc->getMessage(frame);
        if (!message)
            continue;
        if (!matched) {
            KyDBCMessage* candidate = matchMessage(message.data());
            if (!candidate)
                continue;
            KyDBCSignal* found = candidate->getSignalByName(m_signal->getName());
            if (!found) {
                if (candidate == m_signal->getDBCMessage())
                    qCDebug(kyDbc).noquote() << QStringLiteral("*** Signal: ") + m_signal->getName()
                                   + QStringLiteral(" not found");
                continue;
            }
            matched = message;
            matchedSignal = found;
            if (m_values.size() < matched->getSignalCount())
                matched->createValueList(m_values);
        }
        if (message != matched)
            continue;
        if (!matched->parse(m_values, frame))
            continue;
        const qint64 time = frame->getTimeStampInUs();
        const int flags = int(frame->getFlags());
        if (datum->isStatisticData()) {
            // The statistics frames of one moment decode as one group.
            while (KyReference<KyData> next = takeFrame()) {
                auto* nextFrame = dynamic_cast<KySAEData*>(next.data());
                if (!nextFrame || !next->isStatisticData() || next->getTimeStampInUs() != time
                    || m_dbc->getMessage(nextFrame) != matched) {
                    m_lookAhead = next;
                    break;
                }
                if (!matched->parse(m_values, nextFrame))
                    break;
            }
        }
        const int index = matched->getSignalIndex(matchedSignal);
        if (index < 0 || index >= m_values.size())
            continue;
        return KyReference<KyData>(new KySignalData(m_values.at(index)->getValue(), time, flags));
    }
}

double KyDBCSignalDataIterator::getProgress()
{
    if (!m_frames)
        return 100.0;
    const quint64 count = m_frames->getItemCount();
    if (count == 0)
        return 100.0;
    return double(m_frameCount) / double(count) * 100.0;
}

KySession* KyDBCSignalDataIterator::getSession()
{
    return m_session.data();
}
