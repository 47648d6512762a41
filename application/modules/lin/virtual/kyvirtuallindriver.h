#ifndef KYVIRTUALLINDRIVER_H
#define KYVIRTUALLINDRIVER_H

#include "kylindriver.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMutex>

// Debug lines of the virtual LIN driver ("pelkora.lin.virtual"), off unless
// switched on.
Q_DECLARE_LOGGING_CATEGORY(lcVirtualLin)

class KyVirtualLINChannel;
class LinMessage;

// The software LIN bus: four channels (0-3) of one driver share one bus.
// Nothing is scheduled or timed: a master's write or header request is
// delivered at once on the caller's thread into the other channels' queues.
//
// The channel list is fixed at construction. m_openMutex serialises open
// and close, so at most one channel is master; each channel guards its own
// state (KyVirtualLINChannel).
class KyVirtualLINDriver : public KyLINDriver
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.drevant.lin.driver.Virtual" FILE "virtuallindriver.json")
public:
    static constexpr int ChannelCount = 4;

    KyVirtualLINDriver();
    ~KyVirtualLINDriver() override;

    QString getDriverDescription() override;
    int getChannelCount() override;
    QString getChannelName(int index) override;
    KyLINChannel* getChannel(int index) override;

    // A master's frame to every channel that is not master (closed ones
    // too); the writer gets nothing.
    void deliverWrite(KyVirtualLINChannel* writer, const KyReference<LinMessage>& message);
    // Answers a header request of the master (see the channel's requestFrame).
    void answerHeader(quint32 id);
    // Whether a channel other than except is open as master.
    bool hasOtherMaster(const KyVirtualLINChannel* except) const;
    QMutex* openMutex() { return &m_openMutex; }

private:
    QList<KyReference<KyVirtualLINChannel>> m_channels;
    QMutex m_openMutex;
};

#endif // KYVIRTUALLINDRIVER_H
