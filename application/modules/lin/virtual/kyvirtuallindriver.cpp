#include "kyvirtuallindriver.h"

#include "kytimerbase.h"
#include "kyvirtuallinchannel.h"
#include "linmessage.h"

Q_LOGGING_CATEGORY(lcVirtualLin, "pelkora.lin.virtual", QtWarningMsg)

namespace {
constexpr quint32 FlagNoData = 0x04;
constexpr quint32 FlagBitError = 0x08;
constexpr quint32 FlagSlaveResponse = 0x10;
constexpr quint32 FlagTransmitted = 0x40;
} // namespace

KyVirtualLINDriver::KyVirtualLINDriver()
    : KyLINDriver(QStringLiteral("virtual-lin-driver"), QStringLiteral("Pelkora Virtual LIN driver"))
{
    for (int i = 0; i < ChannelCount; ++i)
        m_channels.append(KyReference<KyVirtualLINChannel>(new KyVirtualLINChannel(i, this)));
}

KyVirtualLINDriver::~KyVirtualLINDriver()
{
    // Channels still open close in their destructors and ask this driver.
    m_channels.clear();
}

QString KyVirtualLINDriver::getDriverDescription()
{
    return QStringLiteral("Virtual LIN interface driver");
}

int KyVirtualLINDriver::getChannelCount()
{
    return ChannelCount;
}

QString KyVirtualLINDriver::getChannelName(int index)
{
    return QStringLiteral("Virtual LIN channel %1").arg(index);
}

KyLINChannel* KyVirtualLINDriver::getChannel(int index)
{
    if (index < 0 || index >= m_channels.size())
        return nullptr;
    return m_channels.at(index).data();
}

bool KyVirtualLINDriver::hasOtherMaster(const KyVirtualLINChannel* except) const
{
    for (const KyReference<KyVirtualLINChannel>& c : m_channels) {
        if (c.data() != except && c->isOpenMaster())
            return true;
    }
    return false;
}

void KyVirtualLINDriver::deliverWrite(KyVirtualLINChannel* writer, const KyReference<LinMessage>& message)
{
    for (const KyReference<KyVirtualLINChannel>& c : m_channels) {
        if (c.data() != writer && !c->isOpenMaster())
            c->deliver(message.data());
    }
}

void KyVirtualLINDriver::answerHeader(quint32 id)
{
    // Each responder's entry is copied under its channel's lock.
    KyReference<LinMessage> first;
    int firstNumber = -1;
    int responders = 0;
    for (const KyReference<KyVirtualLINChannel>& c : m_channels) {
        const KyReference<LinMessage> response = c->responseFor(id);
        if (!response)
            continue;
        if (!first) {
            first = response;
            firstNumber = c->number();
        }
        ++responders;
    }
    const qint64 now = KyTimerBase::getCurrentTimeInUs();
    KyReference<LinMessage> busFrame;
    KyReference<LinMessage> ownCopy;
    if (!first) {
        busFrame = KyReference<LinMessage>(new LinMessage(quint8(id), nullptr, 0, FlagNoData, now));
    } else {
        quint32 flags = first->flags() & ~FlagSlaveResponse;
        if (responders > 1)
            flags |= FlagBitError;
        busFrame = KyReference<LinMessage>(new LinMessage(first->id(), first->data(), first->length(), flags, now));
        ownCopy = KyReference<LinMessage>(new LinMessage(first->id(), first->data(), first->length(),
                                                         flags | FlagTransmitted | FlagSlaveResponse, now));
    }
    for (const KyReference<KyVirtualLINChannel>& c : m_channels) {
        if (!c->isOpen())
            continue;
        c->deliver(c->number() == firstNumber ? ownCopy.data() : busFrame.data());
    }
}
