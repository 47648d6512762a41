#ifndef KYVIRTUALLINCHANNEL_H
#define KYVIRTUALLINCHANNEL_H

#include "kylinchannel.h"
#include "kyqueue.h"
#include "kyreference.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QString>

class KyVirtualLINDriver;
class LinMessage;

// One channel of the virtual LIN bus. Its receive queue holds up to 2047
// frames (more are dropped silently). As slave it answers header requests
// with its response table: one entry per 6-bit id.
//
// Threads: a source's worker reads and opens the channel while scripts on
// the GUI thread set responses and a master on another channel's thread
// copies them; m_lock guards the flags and the response table, so an entry
// is never released while another thread copies it. Last-error texts are
// kept per thread.
class KyVirtualLINChannel : public KyLINChannel
{
    Q_OBJECT
public:
    static constexpr int QueueCapacity = 2047;

    KyVirtualLINChannel(int number, KyVirtualLINDriver* driver);

    const QString getObjectText() override;
    QString getLastErrorString() override;
    bool open(bool master) override;
    bool close() override;
    int getCapabilities() override;
    bool busOn() override;
    bool busOff() override;
    bool setBitRate(int bitsPerSecond) override;
    bool setResponse(quint32 id, const quint8* data, quint32 length, quint32 flags) override;
    bool clearResponse(quint32 id) override;
    bool clearAllResponses() override;
    int read(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& timeInUs, int timeoutInMs) override;
    int write(quint32 id, const quint8* data, quint32 length, quint32 flags, int timeoutInMs) override;
    int requestFrame(quint32 id) override;
    int sendWakeUp(int count) override;
    quint64 getSerialNumber() override;
    KyLINDriver* getDriver() override;

    int number() const { return m_number; }
    bool isOpen() const;
    bool isOpenMaster() const;
    // A counted copy of the response for the id (6 bits) when the channel
    // is open as slave; null otherwise.
    KyReference<LinMessage> responseFor(quint32 id) const;
    // Puts without waiting; a full queue drops the message.
    void deliver(LinMessage* message);

protected:
    ~KyVirtualLINChannel() override;

private:
    void setLastError(const QString& text);
    // What a master's write or header request is refused for (NotMaster,
    // NotOnBus, with its text set) or Ok.
    int masterRefusal();

    KyVirtualLINDriver* m_driver; // owner
    const int m_number;
    KyReference<KyQueue> m_queue;
    mutable QMutex m_lock;
    bool m_open = false;
    bool m_master = false;
    bool m_onBus = false;
    KyReference<LinMessage> m_responses[64];
    QHash<Qt::HANDLE, QString> m_lastErrors; // by thread, under m_lock
};

#endif // KYVIRTUALLINCHANNEL_H
