#include "kycandbc.h"

#include "kycanidtranslator.h"
#include "kycanmarkersmessage.h"
#include "kycanstatisticsmessage.h"
#include "kydbclog.h"
#include "kysaedata.h"

#include <QtCore/QDebug>
#include <QtCore/QMetaType>
#include <QtQml/QQmlEngine>

#include <mutex>
#include <thread>

namespace {

const QString BuiltInNodeName = QStringLiteral("Pelkora");

void registerMetaTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        qRegisterMetaType<KyDBCNetworkNode*>("KyDBCNetworkNode*");
        qRegisterMetaType<KyDBCMessage*>("KyDBCMessage*");
        const int signalType = qRegisterMetaType<KyDBCSignal*>("KyDBCSignal*");
        QMetaType::registerTypedef("const KyDBCSignal*", signalType);
    });
}

} // namespace

KyCANDBC::KyCANDBC()
    : KyDBCObject(0, QStringLiteral("<unnamed>"))
    , m_translator(std::make_shared<KyCANIdTranslator>())
{
    initializeMessageMap();
    registerMetaTypes();
    QQmlEngine::setObjectOwnership(this, QQmlEngine::CppOwnership);
}

KyCANDBC::~KyCANDBC() = default;

bool KyCANDBC::isPseudoMessage(const KyDBCMessage* message)
{
    return qobject_cast<const KyCANStatisticsMessage*>(message) || qobject_cast<const KyCANMarkersMessage*>(message);
}

void KyCANDBC::insertMessage(quint32 id, const KyReference<KyDBCMessage>& message)
{
    m_messageMap.insert(id, message);
    m_messageHash.insert(id, message.data());
}

void KyCANDBC::initializeMessageMap()
{
    KyReference<KyDBCNetworkNode> node(new KyDBCNetworkNode(nextObjectID(), BuiltInNodeName, this));
    m_nodeMap.insert(BuiltInNodeName, node);

    KyReference<KyDBCMessage> statistics(new KyCANStatisticsMessage(this));
    QQmlEngine::setObjectOwnership(statistics.data(), QQmlEngine::CppOwnership);
    for (quint32 id = KyCANStatisticsMessage::BusLoadId; id <= KyCANStatisticsMessage::OverrunCountId; ++id)
        insertMessage(id, statistics);

    KyReference<KyDBCMessage> markers(new KyCANMarkersMessage(this));
    insertMessage(KyCANMarkersMessage::MarkerFrameId, markers);

    emit messageMapChanged();
    emit networkNodeMapChanged();
}

void KyCANDBC::addMessage(KyReference<KyDBCMessage> message)
{
    if (!message)
        return;
    const quint32 id = message->getMessageId();
    if (m_messageHash.contains(id)) {
        qCDebug(kyDbc).noquote() << message->getName() + ": is already added to message_map";
        return;
    }
    insertMessage(id, message);
    emit messageMapChanged();
}

KyReference<KyDBCMessage> KyCANDBC::getMessage(ulong id) const
{
    const ReadSection section(this);
    return KyReference<KyDBCMessage>(lookupMessage(quint32(id)));
}

KyReference<KyDBCMessage> KyCANDBC::getMessage(KySAEData* frame) const
{
    if (!frame)
        return nullptr;
    quint32 id = frame->getId();
    // The reference is taken inside the section: the message cannot go with
    // a replaced content before.
    const ReadSection section(this);
    return m_translator->translate(id, frame, this);
}

bool KyCANDBC::hasMessageID(ulong id) const
{
    const ReadSection section(this);
    return m_messageHash.contains(quint32(id));
}

KyReference<KyDBCMessage> KyCANDBC::messageMatching(const QString& name) const
{
    for (auto it = m_messageMap.constBegin(); it != m_messageMap.constEnd(); ++it) {
        if (it.value()->getName() == name)
            return it.value();
    }
    return nullptr;
}

KyReference<KyDBCMessage> KyCANDBC::getMessageMatching(const QString& name) const
{
    const ReadSection section(this);
    return messageMatching(name);
}

QList<KyReference<KyDBCMessage>> KyCANDBC::getMessageList() const
{
    const ReadSection section(this);
    return m_messageMap.values();
}

QList<quint32> KyCANDBC::getMessageIDList() const
{
    const ReadSection section(this);
    return m_messageMap.keys();
}

KyReference<KyDBCSignal> KyCANDBC::getSignalMatching(ulong id, const QString& name) const
{
    const ReadSection section(this);
    KyDBCMessage* message = lookupMessage(quint32(id));
    if (!message)
        return nullptr;
    return KyReference<KyDBCSignal>(message->getSignalByName(name));
}

KyReference<KyDBCSignal> KyCANDBC::getSignalMatching(const QString& key) const
{
    const ReadSection section(this);
    QString text = key;
    QString messageName;
    KyDBCNetworkNode* sender = nullptr;
    KyDBCNetworkNode* receiver = nullptr;

    const int open = text.indexOf(QLatin1Char('['));
    const int close = open >= 0 ? text.indexOf(QLatin1Char(']'), open + 1) : -1;
    if (open >= 0 && close > open) {
        const QString nodePart = text.mid(open + 1, close - open - 1);
        text = text.mid(close + 1);
        const QStringList parts = nodePart.split(QLatin1Char(','), Qt::SkipEmptyParts);
        if (parts.size() < 2) {
            sender = m_nodeMap.value(nodePart).data();
        } else {
            sender = m_nodeMap.value(parts.at(0)).data();
            receiver = m_nodeMap.value(parts.at(1)).data();
        }
    }

    QString signalName = text;
    const QStringList names = text.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (names.size() == 2) {
        messageName = names.at(0);
        signalName = names.at(1);
    }

    if (!messageName.isEmpty() && (sender || receiver)) {
        KyDBCMessage* named = nullptr;
        KyDBCMessage* match = nullptr;
        for (auto it = m_messageMap.constBegin(); it != m_messageMap.constEnd(); ++it) {
            KyDBCMessage* message = it.value().data();
            if (message->getName() != messageName)
                continue;
            if (!named)
                named = message;
            if ((!sender || message->getSenderNode() == sender) && (!receiver || message->getReceiverNode() == receiver)) {
                match = message;
                break;
            }
        }
        KyReference<KyDBCMessage> message(match);
        if (!match) {
            if (!named)
                return nullptr;
            message = m_translator->translate(named, sender, receiver);
            if (!message)
                return nullptr;
        }
        return KyReference<KyDBCSignal>(message->getSignalByName(signalName));
    }

    for (auto it = m_messageMap.constBegin(); it != m_messageMap.constEnd(); ++it) {
        KyDBCMessage* message = it.value().data();
        if (!messageName.isEmpty() && message->getName() != messageName)
            continue;
        if (KyDBCSignal* signal = message->getSignalByName(signalName))
            return KyReference<KyDBCSignal>(signal);
    }
    return nullptr;
}

KyDBCMessage* KyCANDBC::getMessageById(ulong id) const
{
    const ReadSection section(this);
    return lookupMessage(quint32(id));
}

KyDBCMessage* KyCANDBC::getMessageByName(const QString& name) const
{
    const ReadSection section(this);
    return messageMatching(name).data();
}

QVariantList KyCANDBC::getMessages() const
{
    const ReadSection section(this);
    QVariantList list;
    for (auto it = m_messageMap.constBegin(); it != m_messageMap.constEnd(); ++it) {
        KyDBCMessage* message = it.value().data();
        if (message->metaObject() == &KyDBCMessage::staticMetaObject)
            list.append(QVariant::fromValue(message));
    }
    return list;
}

QVariantList KyCANDBC::getMessagesBySender(KyDBCNetworkNode* node) const
{
    const ReadSection section(this);
    QVariantList list;
    for (auto it = m_messageMap.constBegin(); it != m_messageMap.constEnd(); ++it) {
        KyDBCMessage* message = it.value().data();
        if (message->getSenderNode() == node)
            list.append(QVariant::fromValue(message));
    }
    return list;
}

void KyCANDBC::addNetworkNode(KyReference<KyDBCNetworkNode> node)
{
    if (!node)
        return;
    m_nodeMap.insert(node->getName(), node);
    emit networkNodeMapChanged();
}

void KyCANDBC::mapNetworkNode(KyReference<KyDBCNetworkNode> node, int number)
{
    m_nodeNumberMap.insert(number, node);
}

KyReference<KyDBCNetworkNode> KyCANDBC::getNetworkNode(const QString& name) const
{
    const ReadSection section(this);
    return m_nodeMap.value(name);
}

KyReference<KyDBCNetworkNode> KyCANDBC::getNetworkNode(int number) const
{
    const ReadSection section(this);
    return m_nodeNumberMap.value(number);
}

QList<KyReference<KyDBCNetworkNode>> KyCANDBC::getNetworkNodes() const
{
    const ReadSection section(this);
    return m_nodeMap.values();
}

KyDBCNetworkNode* KyCANDBC::getNodeByName(const QString& name) const
{
    const ReadSection section(this);
    return m_nodeMap.value(name).data();
}

QVariantList KyCANDBC::getNodes() const
{
    const ReadSection section(this);
    QVariantList list;
    for (auto it = m_nodeMap.constBegin(); it != m_nodeMap.constEnd(); ++it)
        list.append(QVariant::fromValue(it.value().data()));
    return list;
}

void KyCANDBC::setTranslator(KyDBCIdTranslator* translator)
{
    Q_ASSERT(translator);
    if (!translator)
        return;
    if (translator != m_translator.get())
        m_translator.reset(translator);
    m_translator->map(this);
}

quint64 KyCANDBC::calculateRawValue(const QByteArray& bytes, KyDBCSignal* signal) const
{
    const ReadSection section(this);
    return m_translator->calculateRawValue(bytes, signal);
}

void KyCANDBC::attachProject(KyProject* project)
{
    for (const KyReference<KyDBCMessage>& message : getMessageList())
        message->attachProject(project);
}

void KyCANDBC::reset()
{
    // The resets emit signalReset: outside the section, on what it held.
    QList<KyReference<KyDBCMessage>> messages;
    std::shared_ptr<KyDBCIdTranslator> translator;
    {
        const ReadSection section(this);
        messages = m_messageMap.values();
        translator = m_translator;
    }
    for (const KyReference<KyDBCMessage>& message : qAsConst(messages))
        message->reset();
    translator->reset();
}

void KyCANDBC::clear()
{
    KyReference<KyCANDBC> empty(new KyCANDBC());
    empty->setIDMaskAndShift(m_idMask, m_idShift);
    replaceContent(empty.data());
}

void KyCANDBC::replaceContent(KyCANDBC* source)
{
    if (!source || source == this)
        return;
    // The incoming objects are pointed at this database before any decoder
    // can reach them.
    for (auto it = source->m_messageMap.constBegin(); it != source->m_messageMap.constEnd(); ++it) {
        KyDBCMessage* message = it.value().data();
        message->moveToDatabase(this);
        for (KyDBCNetworkNode* node : { message->getSenderNode(), message->getReceiverNode() }) {
            if (node)
                node->m_dbc = this;
        }
    }
    for (const KyReference<KyDBCNetworkNode>& node : qAsConst(source->m_nodeMap))
        node->m_dbc = this;
    for (const KyReference<KyDBCNetworkNode>& node : qAsConst(source->m_nodeNumberMap))
        node->m_dbc = this;

    const bool wasReplacing = m_replacing.exchange(true);
    Q_ASSERT(!wasReplacing);
    Q_UNUSED(wasReplacing);
    while (m_readers.load() != 0)
        std::this_thread::yield();
    m_messageMap.swap(source->m_messageMap);
    m_messageHash.swap(source->m_messageHash);
    m_nodeMap.swap(source->m_nodeMap);
    m_nodeNumberMap.swap(source->m_nodeNumberMap);
    m_translator.swap(source->m_translator);
    swapAttributes(*source);
    std::swap(m_idMask, source->m_idMask);
    std::swap(m_idShift, source->m_idShift);
    const uint nextId = m_nextObjectId.load();
    m_nextObjectId.store(source->m_nextObjectId.load());
    source->m_nextObjectId.store(nextId);
    m_replacing.store(false, std::memory_order_release);

    emit messageMapChanged();
    emit networkNodeMapChanged();
}

KyCANDBC* KyCANDBC::attributeDatabase() const
{
    return const_cast<KyCANDBC*>(this);
}
