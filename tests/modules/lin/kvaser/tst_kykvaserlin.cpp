#include <QtTest/QtTest>

#include "kytestchildrun.h"

#include "fakecanlib.h"
#include "fakelinlib.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kylinchannel.h"
#include "kylindriver.h"
#include "kylindriverfactory.h"
#include "kylinframedata.h"
#include "kylinsource.h"
#include "kyqueue.h"
#include "kyreference.h"
#include "kyscriptengine.h"
#include "kysession.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>

#include <dlfcn.h>

#include <thread>

// The Kvaser LIN driver through the LIN driver factory, over the simulated
// LINlib (PELKORA_LINLIB), with the real Kvaser CAN driver over the
// simulated CANlib (PELKORA_CANLIB) telling which channels carry LIN. The
// CANlib channels: 0 and 1 CAN, 2 a LIN transceiver of type 19, 3 one of
// type 24; the LIN driver lists 2 and 3 as its channels 0 and 1.

namespace {

constexpr int KvLin0 = 2, KvLin1 = 3;

struct CanFake
{
    decltype(&fake_reset) reset;
    decltype(&fake_add_channel) addChannel;
    decltype(&fake_truncate_channels) truncateChannels;
};

struct LinFake
{
    decltype(&fake_lin_reset) reset;
    decltype(&fake_lin_set_status) setStatus;
    decltype(&fake_lin_call_count) callCount;
    decltype(&fake_lin_set_timer) setTimer;
    decltype(&fake_lin_open_flags) openFlags;
    decltype(&fake_lin_bitrate) bitrate;
    decltype(&fake_lin_has_response) hasResponse;
    decltype(&fake_lin_put_frame) putFrame;
    decltype(&fake_lin_last_sync_timeout) lastSyncTimeout;
    decltype(&fake_lin_open_handles) openHandles;
};

template <typename F>
void resolve(void* lib, const char* name, F& f)
{
    f = reinterpret_cast<F>(dlsym(lib, name));
    QVERIFY2(f, name);
}

void* openFake(const char* variable)
{
    const QByteArray path = qgetenv(variable);
    return path.isEmpty() ? nullptr : dlopen(path.constData(), RTLD_NOW);
}

template <typename D>
D* driverNamed(const QList<D*>& drivers, const char* name)
{
    for (D* d : drivers) {
        if (d->getName() == QLatin1String(name))
            return d;
    }
    return nullptr;
}

void addLinChannels(const CanFake& can)
{
    can.addChannel("Kvaser Leaf Light LIN Channel 2", 5, 19, 1, 501, 0, 1);
    can.addChannel("Kvaser Hybrid CAN/LIN Channel 3", 5, 24, 1, 502, 0, 1);
}

struct Frame
{
    int result = -99;
    quint32 id = 0, length = 0, flags = 0;
    QByteArray data;
    qint64 time = 0;
    QString text() const
    {
        return QStringLiteral("%1/%2/%3").arg(id, 2, 16, QLatin1Char('0')).arg(flags, 4, 16, QLatin1Char('0'))
            .arg(QString::fromLatin1(data.toHex()));
    }
};

Frame readFrame(KyLINChannel* channel, int timeoutInMs = 200)
{
    Frame f;
    quint8 data[8] = {};
    f.result = channel->read(f.id, data, f.length, f.flags, f.time, timeoutInMs);
    if (f.result == 0)
        f.data = QByteArray(reinterpret_cast<const char*>(data), int(qMin(f.length, 8u)));
    return f;
}

// Frames taken from a listener queue within the time.
QList<KyReference<KyLINFrameData>> take(const KyReference<KyQueue>& queue, int count, int timeoutInMs = 3000)
{
    QList<KyReference<KyLINFrameData>> frames;
    QElapsedTimer t;
    t.start();
    while (frames.size() < count && t.elapsed() < timeoutInMs) {
        KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(queue->get(50));
        if (item)
            frames << KyReference<KyLINFrameData>(static_cast<KyLINFrameData*>(static_cast<KyData*>(item.data())));
    }
    return frames;
}

QString describe(const QList<KyReference<KyLINFrameData>>& frames)
{
    QStringList list;
    for (const KyReference<KyLINFrameData>& f : frames)
        list << QStringLiteral("%1/%2/%3")
                    .arg(f->getId(), 2, 16, QLatin1Char('0'))
                    .arg(f->getFlags(), 4, 16, QLatin1Char('0'))
                    .arg(QString::fromLatin1(f->toByteArray().toHex()));
    list.sort();
    return list.join(QLatin1Char(' '));
}

} // namespace

class TestKyKvaserLIN : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (KyTestChildRun::isChild())
            return; // only notInstalledChild runs
        void* can = openFake("PELKORA_CANLIB");
        void* lin = openFake("PELKORA_LINLIB");
        QVERIFY2(can && lin, "PELKORA_CANLIB or PELKORA_LINLIB not set or not loadable");
        resolve(can, "fake_reset", m_can.reset);
        resolve(can, "fake_add_channel", m_can.addChannel);
        resolve(can, "fake_truncate_channels", m_can.truncateChannels);
        resolve(lin, "fake_lin_reset", m_lin.reset);
        resolve(lin, "fake_lin_set_status", m_lin.setStatus);
        resolve(lin, "fake_lin_call_count", m_lin.callCount);
        resolve(lin, "fake_lin_set_timer", m_lin.setTimer);
        resolve(lin, "fake_lin_open_flags", m_lin.openFlags);
        resolve(lin, "fake_lin_bitrate", m_lin.bitrate);
        resolve(lin, "fake_lin_has_response", m_lin.hasResponse);
        resolve(lin, "fake_lin_put_frame", m_lin.putFrame);
        resolve(lin, "fake_lin_last_sync_timeout", m_lin.lastSyncTimeout);
        resolve(lin, "fake_lin_open_handles", m_lin.openHandles);
        m_canDriver = driverNamed(KyCANDriverFactory::instance()->getDriverList(), "kvaser-can-driver");
        m_driver = driverNamed(KyLINDriverFactory::instance()->getDriverList(), "kvaser-lin-driver");
        QVERIFY2(m_canDriver, "kvaser_canlib_driver not found in plugins/can");
        QVERIFY2(m_driver, "kvaser_canlib_lin_driver not found in plugins/lin");
        QCOMPARE(m_driver->metaObject()->className(), "KyKvaserLINDriver");
    }

    void init()
    {
        if (!m_driver)
            return;
        m_can.reset();
        addLinChannels(m_can);
        m_lin.reset();
        // Rebuilds the LIN list through channelsEnumerated once connected.
        m_canDriver->enumerateDevices();
        QCOMPARE(m_driver->getChannelCount(), 2);
        m_c0 = m_driver->getChannel(0);
        m_c1 = m_driver->getChannel(1);
    }

    void cleanup()
    {
        if (!m_driver)
            return;
        for (int i = 0; i < m_driver->getChannelCount(); ++i)
            m_driver->getChannel(i)->close(); // fails harmlessly on closed ones
        m_lin.reset();
        QCoreApplication::processEvents();
    }

    // Only LIN transceivers (19, 24) are listed, under the CAN driver's
    // names; list index and CANlib number differ, and the CANlib number is
    // what LINlib opens, 1 for master and 2 for slave.
    void identity()
    {
        QCOMPARE(m_driver->getDescription(), QStringLiteral("Kvaser LIN driver via linlib"));
        QCOMPARE(m_driver->getDriverDescription(), QStringLiteral("Kvaser LIN interface driver"));
        QCOMPARE(m_driver->getDriverPriorityOrder(), 44);
        QCOMPARE(m_driver->getChannelName(0), QStringLiteral("Kvaser Leaf Light LIN Ch2"));
        QCOMPARE(m_driver->getChannelName(1), QStringLiteral("Kvaser Hybrid CAN/LIN Ch3"));
        QCOMPARE(m_driver->getChannelName(5), QStringLiteral("Kvaser: Unknown LIN channel - index 5"));
        QVERIFY(!m_driver->getChannel(-1) && !m_driver->getChannel(2));
        QCOMPARE(m_c1->getObjectText(), QStringLiteral("Kvaser Hybrid CAN/LIN Ch3"));
        QCOMPARE(m_c0->getCapabilities(), 128);
        QCOMPARE(m_c0->getSerialNumber(), quint64(1));
        QCOMPARE(m_c0->getDriver(), m_driver);
        QCOMPARE(m_c0->getLastErrorString(), QString());
        QVERIFY(KyLINDriverFactory::instance()->getChannelList().contains(KyReference<KyLINChannel>(m_c0)));

        QVERIFY(m_c0->open(true));
        QVERIFY(m_c1->open(false));
        QCOMPARE(m_lin.openFlags(KvLin0), 1);
        QCOMPARE(m_lin.openFlags(KvLin1), 2);
        QCOMPARE(m_lin.openFlags(0), -1);
        QVERIFY(m_c0->close() && m_c1->close());
        QCOMPARE(m_lin.openHandles(), 0);
    }

    // Without a LIN transceiver the list stays empty, every query asks the
    // CAN driver again, and LINlib is never initialised; channels that
    // appear later are listed and announced.
    void noLinChannels()
    {
        QSignalSpy updated(KyLINDriverFactory::instance(), &KyLINDriverFactory::channelListUpdated);
        m_can.truncateChannels(2);
        m_canDriver->enumerateDevices();
        QCOMPARE(updated.size(), 1);
        m_lin.reset();
        QCOMPARE(m_driver->getChannelCount(), 0);
        QVERIFY(!m_driver->getChannel(0));
        QCOMPARE(m_driver->getChannelName(0), QStringLiteral("Kvaser: Unknown LIN channel - index 0"));
        QCOMPARE(m_lin.callCount("linInitializeLibrary"), 0);
        addLinChannels(m_can);
        QCOMPARE(m_driver->getChannelCount(), 2); // asked again, not cached empty
        QCOMPARE(m_lin.callCount("linInitializeLibrary"), 1);
        QCOMPARE(m_driver->getChannelCount(), 2);
        QCOMPARE(m_lin.callCount("linInitializeLibrary"), 1);
    }

    // A second open fails and takes no second reference; calls on a closed
    // channel fail with "not open" and never reach LINlib. The CAN driver
    // is held exactly while the channel is open: its enumeration picks up
    // a new CAN channel only once the reference is back.
    void openAndClosed()
    {
        QVERIFY(m_c0->open(true));
        QVERIFY(!m_c0->open(false));
        QCOMPARE(m_c0->getLastErrorString(), QStringLiteral("LIN channel is already open"));
        QCOMPARE(m_lin.callCount("linOpenChannel"), 1);
        QVERIFY(m_c0->close());
        QCOMPARE(m_lin.callCount("linClose"), 1);
        m_can.addChannel("Kvaser Plugged Channel 4", 6, 1, 3, 3, 0, 1);
        const int canChannels = m_canDriver->getChannelCount();
        QVERIFY(m_canDriver->enumerateDevices());
        QCOMPARE(m_canDriver->getChannelCount(), canChannels + 1);
        m_c0 = m_driver->getChannel(0); // the list was rebuilt

        m_lin.reset();
        quint8 data[8] = {1, 2};
        Frame f = readFrame(m_c0, 0);
        QCOMPARE(f.result, -2);
        QCOMPARE(m_c0->getLastErrorString(), QStringLiteral("LIN channel is not open"));
        const QList<std::function<bool()>> calls{
            [&] { return m_c0->close(); },
            [&] { return m_c0->busOn(); },
            [&] { return m_c0->busOff(); },
            [&] { return m_c0->setBitRate(19200); },
            [&] { return m_c0->setResponse(1, data, 2, 0); },
            [&] { return m_c0->clearResponse(1); },
            [&] { return m_c0->clearAllResponses(); },
            [&] { return m_c0->write(1, data, 2, 0, 0) == -4; },
            [&] { return m_c0->requestFrame(1) == -4; },
            [&] { return m_c0->sendWakeUp(0) == -4; },
        };
        for (int i = 0; i < calls.size(); ++i) {
            m_c0->open(true) && m_c0->close(); // a cleared text must be set again
            QCOMPARE(m_c0->getLastErrorString(), QString());
            const bool result = calls.at(i)();
            QVERIFY2(i >= 7 ? result : !result, qPrintable(QString::number(i)));
            QCOMPARE(m_c0->getLastErrorString(), QStringLiteral("LIN channel is not open"));
        }
        for (const char* call : {"linBusOn", "linBusOff", "linSetBitrate", "linUpdateMessage", "linClearMessage",
                                 "linReadMessageWait", "linWriteMessage", "linRequestMessage", "linWriteWakeup"})
            QVERIFY2(m_lin.callCount(call) == 0, call);
    }

    // A failed linOpenChannel leaves the channel closed and gives back the
    // reference it took on the CAN driver.
    void failedOpen()
    {
        m_lin.setStatus("linOpenChannel", -8);
        QVERIFY(!m_c1->open(false));
        QCOMPARE(m_c1->getLastErrorString(),
                 QStringLiteral("Specified hardware not found. This error is reported when the LIN transceiver "
                                "isn't powered up"));
        QVERIFY(!m_c1->close());
        m_can.addChannel("Kvaser Plugged Channel 4", 6, 1, 3, 3, 0, 1);
        const int canChannels = m_canDriver->getChannelCount();
        QVERIFY(m_canDriver->enumerateDevices());
        QCOMPARE(m_canDriver->getChannelCount(), canChannels + 1);
        m_c1 = m_driver->getChannel(1); // the list was rebuilt
        m_lin.setStatus("linOpenChannel", 0);
        QVERIFY(m_c1->open(false));
        QCOMPARE(m_c1->getLastErrorString(), QString()); // cleared by the open
    }

    // Every LINlib status becomes the calling thread's text; codes without
    // one (-2, -25) are "Unknown error"; a success clears it.
    void statusTexts_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::newRow("-1") << -1 << "No messages available";
        QTest::newRow("-2") << -2 << "Unknown error";
        QTest::newRow("-3") << -3 << "Not running";
        QTest::newRow("-4") << -4 << "Currently running";
        QTest::newRow("-5") << -5 << "Master only";
        QTest::newRow("-6") << -6 << "Slave only";
        QTest::newRow("-7") << -7 << "Error in parameter";
        QTest::newRow("-8") << -8
                            << "Specified hardware not found. This error is reported when the LIN transceiver isn't "
                               "powered up";
        QTest::newRow("-9") << -9 << "Out of memory";
        QTest::newRow("-10") << -10 << "No channels avaliable";
        QTest::newRow("-11") << -11 << "Timeout occurred";
        QTest::newRow("-12") << -12 << "Library not initialized";
        QTest::newRow("-13") << -13 << "Can't get handle";
        QTest::newRow("-14") << -14 << "Handle is invalid";
        QTest::newRow("-15") << -15 << "CAN error";
        QTest::newRow("-16") << -16 << "There was an error response from the LIN interface";
        QTest::newRow("-17") << -17 << "The LIN interface response wasn't the expected one";
        QTest::newRow("-18") << -18 << "CAN driver type not supported";
        QTest::newRow("-19") << -19
                             << "DeviceIOControl failed; use the Win32 GetLastError API to get the real (WIn32) "
                                "error code";
        QTest::newRow("-20") << -20 << "The card was removed or not inserted";
        QTest::newRow("-21") << -21 << "The license is not valid";
        QTest::newRow("-22") << -22 << "Internal error in the driver";
        QTest::newRow("-23") << -23 << "Access denied";
        QTest::newRow("-24") << -24 << "Function not supported in this version";
        QTest::newRow("-25") << -25 << "Unknown error";
    }

    void statusTexts()
    {
        QFETCH(int, status);
        QFETCH(QString, text);
        QVERIFY(m_c0->open(true));
        m_lin.setStatus("linBusOn", status);
        QVERIFY(!m_c0->busOn());
        QCOMPARE(m_c0->getLastErrorString(), text);
        QString other = QStringLiteral("unset");
        std::thread([&] { other = m_c0->getLastErrorString(); }).join();
        QCOMPARE(other, QString());
        m_lin.setStatus("linBusOn", 0);
        QVERIFY(m_c0->busOn()); // success clears the text
        QCOMPARE(m_c0->getLastErrorString(), QString());
    }

    // LINlib's message flags become the system's frame flags; a frame this
    // node sent reads 0x2040 on a master and 0x2050 on a slave.
    void readFlags_data()
    {
        QTest::addColumn<bool>("master");
        QTest::addColumn<uint>("linFlags");
        QTest::addColumn<uint>("flags");
        QTest::newRow("transmitted, slave") << false << 0x01u << 0x2050u;
        QTest::newRow("transmitted, master") << true << 0x01u << 0x2040u;
        QTest::newRow("received, checksum error") << true << 0x12u << 0x2022u;
        QTest::newRow("received") << false << 0x02u << 0x2000u;
        QTest::newRow("wake-up") << false << 0x06u << 0x3000u;
        QTest::newRow("no data") << true << 0x08u << 0x04u;
        QTest::newRow("parity error") << true << 0x22u << 0x2021u;
        QTest::newRow("synch error") << true << 0x42u << 0x2820u;
        QTest::newRow("bit error") << false << 0x82u << 0x2028u;
    }

    void readFlags()
    {
        QFETCH(bool, master);
        QFETCH(uint, linFlags);
        QFETCH(uint, flags);
        QVERIFY(m_c0->open(master));
        const unsigned char bytes[8] = {0xA1, 0xB2, 0xC3, 4, 5, 6, 7, 8};
        QCOMPARE(m_lin.putFrame(KvLin0, 0x21, bytes, 3, linFlags), 0);
        const Frame f = readFrame(m_c0);
        QCOMPARE(f.result, 0);
        QCOMPARE(f.flags, flags);
        QCOMPARE(f.id, 0x21u);
        QCOMPARE(f.data, QByteArray::fromHex("a1b2c3"));
    }

    // Nothing within the time-out, and a LINlib time-out, read -1; another
    // failure -2 with its text. The device time is LINlib's millisecond
    // timer at the read, in µs, past 32 bits.
    void readConditions()
    {
        QVERIFY(m_c1->open(false));
        QElapsedTimer t;
        t.start();
        QCOMPARE(readFrame(m_c1, 60).result, -1);
        QVERIFY(t.elapsed() >= 55);
        QCOMPARE(m_c1->getLastErrorString(), QStringLiteral("No messages available"));
        m_lin.setStatus("linReadMessageWait", -11);
        QCOMPARE(readFrame(m_c1, 0).result, -1);
        m_lin.setStatus("linReadMessageWait", -15);
        QCOMPARE(readFrame(m_c1, 0).result, -2);
        QCOMPARE(m_c1->getLastErrorString(), QStringLiteral("CAN error"));
        m_lin.setStatus("linReadMessageWait", 0);

        m_lin.setTimer(5000000);
        QCOMPARE(m_lin.putFrame(KvLin1, 1, nullptr, 0, 0x02), 0);
        const Frame f = readFrame(m_c1);
        QCOMPARE(f.result, 0);
        QVERIFY2(f.time >= Q_INT64_C(5000000000) && f.time < Q_INT64_C(5000000000) + 60000000,
                 qPrintable(QString::number(f.time)));
        QCOMPARE(f.time % 1000, 0);
    }

    // The two channels on one bus: the master's frames reach the slave and
    // come back flagged as sent; its headers are answered by the slave's
    // responses (or read as no data); wake-ups reach both.
    void masterAndSlave()
    {
        QVERIFY(m_c0->open(true) && m_c1->open(false));
        for (KyLINChannel* c : {m_c0, m_c1})
            QVERIFY(c->busOff() && c->setBitRate(19200) && c->busOn());
        QCOMPARE(m_lin.bitrate(KvLin0), 19200);
        QCOMPARE(m_lin.bitrate(KvLin1), 19200);

        const quint8 bytes[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        QCOMPARE(m_c0->write(0x10, bytes, 3, 0, 7), 0);
        QCOMPARE(m_lin.lastSyncTimeout(), 7ul);
        QCOMPARE(readFrame(m_c1).text(), QStringLiteral("10/2000/010203"));
        QCOMPARE(readFrame(m_c0).text(), QStringLiteral("10/2040/010203"));

        const quint8 response[2] = {0x40, 0x01};
        QVERIFY(m_c1->setResponse(0x21, response, 2, 0xFFFF));
        QCOMPARE(m_c0->requestFrame(0x21), 0);
        QCOMPARE(readFrame(m_c0).text(), QStringLiteral("21/2000/4001"));
        QCOMPARE(readFrame(m_c1).text(), QStringLiteral("21/2050/4001"));
        QCOMPARE(m_c0->requestFrame(0x05), 0);
        QCOMPARE(readFrame(m_c0).text(), QStringLiteral("05/0004/"));
        QCOMPARE(readFrame(m_c1).text(), QStringLiteral("05/0004/"));
        QCOMPARE(m_c0->sendWakeUp(5), 0);
        QCOMPARE(readFrame(m_c1).flags, 0x3000u);
        QCOMPARE(readFrame(m_c0).flags, 0x3040u);
        QCOMPARE(readFrame(m_c0, 0).result, -1);

        // LINlib's refusals, with their texts.
        QCOMPARE(m_c1->write(0x10, bytes, 1, 0, 0), -4);
        QCOMPARE(m_c1->getLastErrorString(), QStringLiteral("Master only"));
        QVERIFY(!m_c0->setResponse(0x21, response, 2, 0));
        QCOMPARE(m_c0->getLastErrorString(), QStringLiteral("Slave only"));
        QCOMPARE(m_c1->requestFrame(0x21), -4);
        m_lin.setStatus("linWriteSync", -11);
        QCOMPARE(m_c0->write(0x10, bytes, 1, 0, 0), -1);
        QCOMPARE(m_c0->getLastErrorString(), QStringLiteral("Timeout occurred"));
        m_lin.setStatus("linWriteSync", -16);
        QCOMPARE(m_c0->write(0x10, bytes, 1, 0, 0), -4);
        m_lin.setStatus("linWriteSync", 0);
        readFrame(m_c0);
        readFrame(m_c0);
        readFrame(m_c1);
        readFrame(m_c1);

        // More than 8 bytes never reach LINlib (it would read past them).
        const int writes = m_lin.callCount("linWriteMessage");
        QCOMPARE(m_c0->write(0x10, bytes, 9, 0, 0), -3);
        QVERIFY(!m_c1->setResponse(0x22, bytes, 9, 0));
        QCOMPARE(m_c1->getLastErrorString(), QStringLiteral("Error in parameter"));
        QCOMPARE(m_lin.callCount("linWriteMessage"), writes);
        QVERIFY(!m_lin.hasResponse(KvLin1, 0x22));
        QCOMPARE(readFrame(m_c1, 0).result, -1);

        // Nor does an identifier wider than 6 bits: invalid, not a failure
        // of the interface.
        const QString idText = QStringLiteral("Invalid parameter, LIN identifier 0x45 does not fit 6 bits (at most 0x3f)");
        QCOMPARE(m_c0->write(0x45, bytes, 1, 0, 0), -3);
        QCOMPARE(m_c0->getLastErrorString(), idText);
        QCOMPARE(m_c0->requestFrame(0x45), -3);
        QCOMPARE(m_c0->getLastErrorString(), idText);
        QVERIFY(!m_c1->setResponse(0x45, bytes, 1, 0));
        QCOMPARE(m_c1->getLastErrorString(), idText);
        QCOMPARE(m_lin.callCount("linWriteMessage"), writes);
        QVERIFY(!m_lin.hasResponse(KvLin1, 0x05));
        QCOMPARE(readFrame(m_c1, 0).result, -1);
    }

    // clearAllResponses clears every id set and forgets them; clearResponse
    // still calls LINlib for an id no longer remembered; close forgets too.
    void responses()
    {
        QVERIFY(m_c1->open(false));
        const quint8 data[1] = {9};
        QVERIFY(m_c1->setResponse(3, data, 1, 0) && m_c1->setResponse(7, data, 1, 0));
        QVERIFY(m_c1->setResponse(3, data, 1, 0));
        QVERIFY(m_c1->clearAllResponses());
        QCOMPARE(m_lin.callCount("linClearMessage"), 2);
        QVERIFY(!m_lin.hasResponse(KvLin1, 3) && !m_lin.hasResponse(KvLin1, 7));
        QVERIFY(m_c1->clearAllResponses());
        QCOMPARE(m_lin.callCount("linClearMessage"), 2);
        QVERIFY(m_c1->clearResponse(3));
        QCOMPARE(m_lin.callCount("linClearMessage"), 3);
        QVERIFY(m_c1->setResponse(5, data, 1, 0));
        QVERIFY(m_c1->close() && m_c1->open(false));
        QVERIFY(m_c1->clearAllResponses());
        QCOMPARE(m_lin.callCount("linClearMessage"), 3);
        m_lin.setStatus("linClearMessage", -14);
        QVERIFY(!m_c1->clearResponse(5));
        QCOMPARE(m_c1->getLastErrorString(), QStringLiteral("Handle is invalid"));
    }

    // The CAN driver enumerates while a LIN channel is open: the LIN list
    // keeps its objects until the close, is then rebuilt once and the LIN
    // factory is told once.
    void deferredRebuild()
    {
        QSignalSpy updated(KyLINDriverFactory::instance(), &KyLINDriverFactory::channelListUpdated);
        QVERIFY(m_c0->open(true));
        m_can.addChannel("Kvaser Leaf Light LIN Channel 4", 5, 19, 1, 503, 0, 1);
        QTest::ignoreMessage(QtWarningMsg,
                             "KyKvaserCANDriver::enumerateDevicesUnlocked: can't enumerate CAN devices now, "
                             "driver is busy");
        QVERIFY(!m_canDriver->enumerateDevices());
        QCoreApplication::processEvents();
        QCOMPARE(m_driver->getChannelCount(), 2);
        QCOMPARE(m_driver->getChannel(0), m_c0);
        QCOMPARE(updated.size(), 0);
        const int initialised = m_lin.callCount("linInitializeLibrary");
        QVERIFY(m_c0->close());
        QCOMPARE(updated.size(), 1);
        QCOMPARE(m_driver->getChannelCount(), 3);
        QCOMPARE(m_driver->getChannelName(2), QStringLiteral("Kvaser Leaf Light LIN Ch4"));
        QCOMPARE(m_lin.callCount("linInitializeLibrary"), initialised + 1);
        QCoreApplication::processEvents();
        QCOMPARE(updated.size(), 1);
        // Not in use: the next CAN enumeration rebuilds at once.
        m_can.truncateChannels(4);
        m_canDriver->enumerateDevices();
        QCOMPARE(updated.size(), 2);
        QCOMPARE(m_driver->getChannelCount(), 2);
    }

    // A master and a slave LIN source on the two Kvaser LIN channels: the
    // slave's response answers the master's header and the master's frame
    // reaches the slave; both record, and the session plays back.
    void linSources()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        QStringList log;
        connect(project.data(), &KyComponent::newLogMessage, [&log](QString m) { log << m; });
        const QList<KyReference<KyLINChannel>> channels = KyLINDriverFactory::instance()->getChannelList();
        KyReference<KyLINSource> master(
            new KyLINSource(m_c0, channels.indexOf(KyReference<KyLINChannel>(m_c0)), project.data()));
        KyReference<KyLINSource> slave(
            new KyLINSource(m_c1, channels.indexOf(KyReference<KyLINChannel>(m_c1)), project.data()));
        master->setMode(0);
        slave->setMode(1);
        master->setBitRateIndex(6);
        slave->setBitRateIndex(6);
        QCOMPARE(master->getBitRate(), 19200);
        project->addDataSource(master.data());
        project->addDataSource(slave.data());
        KyReference<KyQueue> atMaster(master->acquireDataQeue());
        KyReference<KyQueue> atSlave(slave->acquireDataQeue());

        QVERIFY2(kyTestArmAndRecord(project.data()), qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(m_lin.bitrate(KvLin0), 19200);
        const QScriptValue r = project->getScriptEngine()->runScript(
            QScriptProgram(QStringLiteral("source[1].setSlaveResponse(0x21, [0x40, 0x01]);"
                                          "source[0].sendMasterRequest(0x21);"
                                          "delay(20);"
                                          "source[0].send(0x10, [0x02]);"
                                          "'done'"),
                           QStringLiteral("kvaserlin.js"), 1),
            QScriptValue());
        QCOMPARE(r.toString(), QStringLiteral("done"));
        const QString expectMaster = QStringLiteral("10/2040/02 21/2000/4001");
        const QString expectSlave = QStringLiteral("10/2000/02 21/2050/4001");
        QCOMPARE(describe(take(atMaster, 2)), expectMaster);
        QCOMPARE(describe(take(atSlave, 2)), expectSlave);
        QTRY_COMPARE(slave->getTxCount(), 1);
        QCOMPARE(slave->getRxCount(), 1);
        QCOMPARE(master->getTxCount(), 1);
        QCOMPARE(master->getRxCount(), 1);

        const QString slaveLog = kyTestStopAndGetLogPath(project.data(), slave.data());
        QVERIFY(slaveLog.endsWith(QLatin1String(".llg")));
        for (KyLINSource* s : {master.data(), slave.data()})
            s->waitForIdle();
        QCOMPARE(m_lin.openHandles(), 0);

        KySession* session = project->getCurrentSession();
        QVERIFY(project->playSession(session));
        QCOMPARE(describe(take(atMaster, 2)), expectMaster);
        QCOMPARE(describe(take(atSlave, 2)), expectSlave);
        project->stop();
        for (KyLINSource* s : {master.data(), slave.data()})
            s->waitForIdle();
        QCoreApplication::processEvents();
        QCOMPARE(m_lin.openHandles(), 0);
    }

    // Without LINlib the driver says once that it is not installed; a
    // library that lacks an entry point is named as such. Either way no
    // channels are listed, even with LIN transceivers present.
    void notInstalled_data()
    {
        QTest::addColumn<QString>("library");
        QTest::addColumn<QString>("said");
        QTest::newRow("missing") << "/nonexistent/liblinlib.so"
                                 << "Kvaser LINlib is not installed, no Kvaser LIN channels: /nonexistent/liblinlib.so";
        QTest::newRow("no entry point")
            << "libz.so.1" << "Kvaser LINlib libz.so.1 lacks the entry point linInitializeLibrary, no Kvaser LIN channels";
    }

    void notInstalled()
    {
        QFETCH(QString, library);
        QFETCH(QString, said);
        int exitCode = 0;
        const QString out = KyTestChildRun::run(QStringLiteral("notInstalledChild"),
                                                {{QStringLiteral("PELKORA_LINLIB"), library}}, &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(out));
        QCOMPARE(out.count(said), 1);
        QCOMPARE(out.count(QStringLiteral("Kvaser LINlib")), 1);
    }

    void notInstalledChild()
    {
        if (!KyTestChildRun::isChild())
            QSKIP("runs in the child process of notInstalled");
        void* can = openFake("PELKORA_CANLIB");
        QVERIFY(can);
        CanFake fake{};
        resolve(can, "fake_add_channel", fake.addChannel);
        addLinChannels(fake);
        KyCANDriver* canDriver = driverNamed(KyCANDriverFactory::instance()->getDriverList(), "kvaser-can-driver");
        KyLINDriver* driver = driverNamed(KyLINDriverFactory::instance()->getDriverList(), "kvaser-lin-driver");
        QVERIFY(canDriver && driver);
        canDriver->enumerateDevices();
        int type = -1;
        QVERIFY(QMetaObject::invokeMethod(canDriver, "getKvaserTransceiverType", Q_RETURN_ARG(int, type),
                                          Q_ARG(int, 2)));
        QCOMPARE(type, 19);
        QCOMPARE(driver->getChannelCount(), 0);
        QVERIFY(!driver->getChannel(0));
        QCOMPARE(driver->getChannelCount(), 0);
    }

private:
    CanFake m_can{};
    LinFake m_lin{};
    KyCANDriver* m_canDriver = nullptr;
    KyLINDriver* m_driver = nullptr;
    KyLINChannel* m_c0 = nullptr;
    KyLINChannel* m_c1 = nullptr;
};

QTEST_MAIN(TestKyKvaserLIN)
#include "tst_kykvaserlin.moc"
