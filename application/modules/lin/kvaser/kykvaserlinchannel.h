#ifndef KYKVASERLINCHANNEL_H
#define KYKVASERLINCHANNEL_H

#include "kylinchannel.h"
#include "kythreaderrortext.h"

#include <QtCore/QMutex>
#include <QtCore/QSet>

#include <atomic>

class KyKvaserLINDriver;
class KyKvaserLinlib;

// One LIN channel of a Kvaser interface, opened through LINlib under the
// CANlib channel number the CAN driver reported for it. Every open holds one
// driverRef on the LIN driver (and through it on the Kvaser CAN driver)
// until close.
//
// open, close and the destructor run under m_openMutex; the other calls take
// no lock (a source reads on its worker while scripts write and set
// responses on the GUI thread); the response ids have a small lock of their
// own. Failure texts are kept per calling thread.
class KyKvaserLINChannel : public KyLINChannel
{
    Q_OBJECT
public:
    // The text of every call on a closed channel.
    static const char* const NotOpenText;

    KyKvaserLINChannel(KyKvaserLINDriver* driver, int kvChannel, const QString& name);

    const QString getObjectText() override;
    QString getLastErrorString() override;
    bool open(bool master) override;
    bool close() override;
    // 128 for every Kvaser LIN channel; no caller reads it.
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

    int getKvaserChannel() const { return m_kvChannel; }
    QString getName() const { return m_name; }

protected:
    ~KyKvaserLINChannel() override;

private:
    void setError(const QString& text);
    void setStatusError(int status);
    // m_openMutex held, channel open.
    void closeUnlocked();
    // The handle of an open channel; -1 (and the "not open" text) when closed.
    int openHandle();
    // A bool call of LINlib on the open handle (busOn, busOff, bit rate).
    template <typename Call>
    bool simpleCall(Call call);

    KyKvaserLINDriver* const m_driver;
    const KyKvaserLinlib& m_linlib;
    const int m_kvChannel;
    const QString m_name;
    std::atomic<int> m_handle{-1};
    std::atomic<bool> m_master{false};
    QMutex m_openMutex;
    QMutex m_responseMutex;
    QSet<quint8> m_responseIds;
    KyThreadErrorText m_lastError;
};

#endif // KYKVASERLINCHANNEL_H
