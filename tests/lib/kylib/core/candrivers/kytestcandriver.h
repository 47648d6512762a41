#ifndef KYTESTCANDRIVER_H
#define KYTESTCANDRIVER_H

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kytestcandriver_iid.h"

#include <QtCore/QVariantList>

class KyTestCANDriver;

// Loopback channel: what is written comes back on read.
class KyTestCANChannel : public KyCANChannel
{
    Q_OBJECT
public:
    KyTestCANChannel(KyTestCANDriver* driver, const QString& text, quint32 capabilities);

    const QString getObjectText() override { return m_text; }
    QString getLastErrorString() override { return m_error; }
    bool open(quint32) override;
    bool close() override;
    quint32 getCapabilities() override { return m_capabilities; }
    bool busOn() override;
    bool busOff() override;
    bool setBusParameters(int, int, int) override { return true; }
    bool setDriverMode(int) override { return true; }
    quint32 getSendableFrameKinds() override { return FrameRemote | FrameWakeUp | FrameError; }
    ReadResult read(quint32& id, quint8* data, quint32& length, quint32& flags, qint64& deviceTimeInUs,
                    qint64& timeInUs, int timeoutInMs) override;
    SendResult write(quint32 id, const quint8* data, quint32 length, quint32 flags, int timeoutInMs) override;
    qint64 getCurrentTimeInUs() override { return 0; }
    int getBusLoad() override { return 0; }
    KyCANDriver* getDriver() override;

private:
    KyTestCANDriver* m_driver;
    QString m_text;
    quint32 m_capabilities;
    bool m_open = false;
    bool m_onBus = false;
    QString m_error;
    KyReference<KyQueue> m_queue;
};

// Configured by the tests through its invokable methods (called by name).
class KyTestCANDriver : public KyCANDriver
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID KYTEST_DRIVER_IID_LITERAL)
public:
    KyTestCANDriver();

    QString getDriverDescription() override { return QStringLiteral("test driver"); }
    int getChannelCount() override { return m_channels.size(); }
    QString getChannelName(int index) override;
    KyCANChannel* getChannel(int index) override;
    bool enumerateDevices() override;

    // One channel per entry, the entry its capability word; channels are
    // named "<tag><index>".
    Q_INVOKABLE void configure(int priority, const QVariantList& capabilities);
    // getChannel(index) gives null for this index (-1: none).
    Q_INVOKABLE void setNullIndex(int index) { m_nullIndex = index; }
    Q_INVOKABLE void setEnumerationResult(bool changed) { m_enumerationResult = changed; }
    Q_INVOKABLE int enumerationCalls() const { return m_enumerationCalls; }

private:
    QList<KyReference<KyTestCANChannel>> m_channels;
    int m_nullIndex = -1;
    bool m_enumerationResult = false;
    int m_enumerationCalls = 0;
};

#endif // KYTESTCANDRIVER_H
