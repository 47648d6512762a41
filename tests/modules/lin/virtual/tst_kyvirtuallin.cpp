#include <QtTest/QtTest>

#include "kylinchannel.h"
#include "kylindriver.h"
#include "kylindriverfactory.h"

#include <QtCore/QElapsedTimer>

#include <atomic>
#include <thread>

// The virtual LIN bus through the driver factory, as the LIN source reaches
// it: channel 0 master, 1 and 2 slaves on bus, 3 closed unless a test says.

namespace {

constexpr quint32 NoData = 0x04, BitError = 0x08, Own = 0x50;

struct Frame
{
    quint32 id = 0, length = 0, flags = 0;
    QByteArray data;
    QString text() const
    {
        return QStringLiteral("%1/%2/%3/%4")
            .arg(id, 2, 16, QLatin1Char('0'))
            .arg(length)
            .arg(flags, 2, 16, QLatin1Char('0'))
            .arg(QString::fromLatin1(data.toHex()));
    }
};

// Every frame the channel holds now, as "id/length/flags/data" (hex).
QStringList drain(KyLINChannel* c)
{
    QStringList list;
    for (;;) {
        Frame f;
        quint8 buffer[8];
        qint64 time = 0;
        if (c->read(f.id, buffer, f.length, f.flags, time, 0) != KyLINChannel::Ok)
            return list;
        f.data = QByteArray(reinterpret_cast<char*>(buffer), int(f.length));
        list << f.text();
    }
}

bool setResponse(KyLINChannel* c, quint32 id, const QByteArray& data, quint32 flags = 0)
{
    return c->setResponse(id, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size()), flags);
}

int write(KyLINChannel* c, quint32 id, const QByteArray& data)
{
    return c->write(id, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size()), 0, 0);
}

} // namespace

class TestKyVirtualLIN : public QObject
{
    Q_OBJECT

    KyLINDriver* m_driver = nullptr;
    KyLINChannel* ch(int i) const { return m_driver->getChannel(i); }

private slots:
    void initTestCase()
    {
        for (KyLINDriver* d : KyLINDriverFactory::instance()->getDriverList()) {
            if (d->getName() == QLatin1String("virtual-lin-driver"))
                m_driver = d;
        }
        QVERIFY(m_driver);
        QCOMPARE(m_driver->getDescription(), QStringLiteral("Pelkora Virtual LIN driver"));
        QCOMPARE(m_driver->getDriverDescription(), QStringLiteral("Virtual LIN interface driver"));
        QCOMPARE(m_driver->getChannelCount(), 4);
        QCOMPARE(m_driver->getChannelName(7), QStringLiteral("Virtual LIN channel 7"));
        QVERIFY(!m_driver->getChannel(7));
        QVERIFY(!m_driver->getChannel(-1));
        QCOMPARE(ch(2)->getObjectText(), QStringLiteral("Virtual LIN channel 2"));
        QCOMPARE(ch(2)->getDriver(), m_driver);
        QCOMPARE(KyLINDriverFactory::instance()->getChannelList().size(), 4);
    }

    void init()
    {
        for (int i = 0; i < 4; ++i) {
            ch(i)->close();
            ch(i)->clearAllResponses();
            drain(ch(i));
        }
        QVERIFY(ch(0)->open(true) && ch(0)->busOn());
        QVERIFY(ch(1)->open(false) && ch(1)->busOn());
        QVERIFY(ch(2)->open(false) && ch(2)->busOn());
    }

    void writeReachesEveryOtherChannel()
    {
        QCOMPARE(write(ch(0), 0x10, QByteArray::fromHex("0102")), 0);
        QCOMPARE(drain(ch(0)), QStringList());
        for (int i = 1; i < 4; ++i) // closed channel 3 too
            QCOMPARE(drain(ch(i)), QStringList{"10/2/00/0102"});
        QCOMPARE(write(ch(1), 0x10, QByteArray(9, 0)), int(KyLINChannel::InvalidLength));
        QCOMPARE(ch(0)->sendWakeUp(0), 0);
    }

    // Every refusal says why, never with the text of an earlier one: each
    // row follows a refused request for an identifier beyond 6 bits.
    void refusalTexts_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<QString>("call");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        const QString notMaster = QStringLiteral("LIN channel not open as master");
        const QString notOnBus = QStringLiteral("LIN channel not on bus");
        const QString noResponses = QStringLiteral("A LIN master keeps no slave responses");
        QTest::newRow("write, slave") << 1 << "write" << int(KyLINChannel::NotMaster) << notMaster;
        QTest::newRow("write, closed") << 3 << "write" << int(KyLINChannel::NotMaster) << notMaster;
        QTest::newRow("write, master off bus") << 0 << "write off bus" << int(KyLINChannel::NotOnBus) << notOnBus;
        QTest::newRow("request, slave") << 1 << "request" << int(KyLINChannel::NotMaster) << notMaster;
        QTest::newRow("request, master off bus") << 0 << "request off bus" << int(KyLINChannel::NotOnBus)
                                                 << notOnBus;
        QTest::newRow("response, master") << 0 << "set response" << 0 << noResponses;
        QTest::newRow("clear response, master") << 0 << "clear response" << 0 << noResponses;
        QTest::newRow("clear all, master") << 0 << "clear all" << 0 << noResponses;
        QTest::newRow("clear response 64") << 1 << "clear response 64" << 0
            << "Invalid parameter, LIN identifier 0x40 does not fit 6 bits (at most 0x3f)";
        QTest::newRow("second master") << 3 << "open master" << 0
                                       << "Another virtual LIN channel is open as master";
    }

    void refusalTexts()
    {
        QFETCH(int, channel);
        QFETCH(QString, call);
        QFETCH(int, result);
        KyLINChannel* c = ch(channel);
        QCOMPARE(c->requestFrame(0xFFFFFFFF), int(KyLINChannel::InvalidLength));
        if (call.endsWith(QLatin1String("off bus")))
            QVERIFY(c->busOff());
        int got = -99;
        if (call.startsWith(QLatin1String("write")))
            got = write(c, 0x10, QByteArray(1, 0));
        else if (call.startsWith(QLatin1String("request")))
            got = c->requestFrame(0x10);
        else if (call == QLatin1String("set response"))
            got = setResponse(c, 1, QByteArray(1, 0)) ? 1 : 0;
        else if (call == QLatin1String("clear response"))
            got = c->clearResponse(1) ? 1 : 0;
        else if (call == QLatin1String("clear response 64"))
            got = c->clearResponse(64) ? 1 : 0;
        else if (call == QLatin1String("clear all"))
            got = c->clearAllResponses() ? 1 : 0;
        else if (call == QLatin1String("open master"))
            got = c->open(true) ? 1 : 0;
        QCOMPARE(got, result);
        QTEST(c->getLastErrorString(), "text");
    }

    // responses: "channel:id:data:flags" entries; expected: what channels
    // 0 to 3 read after the master requests the id.
    void headerRequest_data()
    {
        QTest::addColumn<QStringList>("responses");
        QTest::addColumn<quint32>("request");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("no responder")
            << QStringList() << 0x21u << QStringList{"21/0/04/", "21/0/04/", "21/0/04/", ""};
        QTest::newRow("one responder")
            << QStringList{"1:21:0102:0"} << 0x21u << QStringList{"21/2/00/0102", "21/2/50/0102", "21/2/00/0102", ""};
        QTest::newRow("two responders: first wins, bit error")
            << QStringList{"2:21:ffff:0", "1:21:0102:0"} << 0x21u
            << QStringList{"21/2/08/0102", "21/2/58/0102", "21/2/08/0102", ""};
        QTest::newRow("slave-response flag of the entry is dropped")
            << QStringList{"2:05:0a0b0c:12"} << 0x05u
            << QStringList{"05/3/02/0a0b0c", "05/3/02/0a0b0c", "05/3/52/0a0b0c", ""};
        QTest::newRow("closed channel does not answer")
            << QStringList{"3:21:0102:0"} << 0x21u << QStringList{"21/0/04/", "21/0/04/", "21/0/04/", ""};
    }

    void headerRequest()
    {
        QFETCH(QStringList, responses);
        QFETCH(quint32, request);
        QFETCH(QStringList, expected);
        for (const QString& r : responses) {
            const QStringList p = r.split(QLatin1Char(':'));
            QVERIFY(setResponse(ch(p[0].toInt()), p[1].toUInt(nullptr, 16), QByteArray::fromHex(p[2].toLatin1()),
                                p[3].toUInt(nullptr, 16)));
        }
        QCOMPARE(ch(0)->requestFrame(request), 0);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(drain(ch(i)).join(QLatin1Char(',')), expected.at(i));
        // The entries stay: a later request answered by one has no bit error.
        if (responses.size() == 2) {
            QVERIFY(ch(2)->clearResponse(0x21));
            QCOMPARE(ch(0)->requestFrame(request), 0);
            QCOMPARE(drain(ch(0)), QStringList{"21/2/00/0102"});
        }
    }

    void openAndResponseTableEdges()
    {
        // Errors per case (the refusals by mode: refusalTexts).
        QVERIFY(!ch(1)->open(false));
        QCOMPARE(ch(1)->getLastErrorString(), QStringLiteral("LIN channel already open"));
        QVERIFY(!ch(3)->close());
        QCOMPARE(ch(3)->getLastErrorString(), QStringLiteral("LIN channel not open"));

        // A slave takes up to 8 bytes; a closed channel takes them too.
        QVERIFY(!setResponse(ch(1), 1, QByteArray(9, 0)));
        QVERIFY(setResponse(ch(3), 1, QByteArray(1, 0)));

        // An identifier wider than 6 bits is refused everywhere, never cut
        // to fit (a response for 0x41 would answer 0x01).
        QVERIFY(!setResponse(ch(1), 0x41, QByteArray(1, 0)));
        QCOMPARE(ch(1)->getLastErrorString(),
                 QStringLiteral("Invalid parameter, LIN identifier 0x41 does not fit 6 bits (at most 0x3f)"));
        QCOMPARE(ch(0)->requestFrame(0x01), 0);
        QCOMPARE(drain(ch(0)), QStringList{"01/0/04/"});
        QCOMPARE(ch(0)->requestFrame(0x41), int(KyLINChannel::InvalidLength));
        QCOMPARE(write(ch(0), 0x45, QByteArray(1, 0)), int(KyLINChannel::InvalidLength));
        QCOMPARE(ch(0)->getLastErrorString(),
                 QStringLiteral("Invalid parameter, LIN identifier 0x45 does not fit 6 bits (at most 0x3f)"));
        QCOMPARE(drain(ch(1)), QStringList{"01/0/04/"});

        // Every 6-bit id can be cleared, 63 included; 64 is no id.
        QVERIFY(setResponse(ch(1), 63, QByteArray::fromHex("3f")));
        QCOMPARE(ch(0)->requestFrame(63), 0);
        QCOMPARE(drain(ch(0)), QStringList{"3f/1/00/3f"});
        QVERIFY(ch(1)->clearResponse(63));
        QCOMPARE(ch(0)->requestFrame(63), 0);
        QCOMPARE(drain(ch(0)), QStringList{"3f/0/04/"});

        // Frames wait in a closed channel's queue until it is read.
        drain(ch(1));
        drain(ch(2));
        QVERIFY(ch(2)->close());
        QCOMPARE(write(ch(0), 0x11, QByteArray(1, 7)), 0);
        QCOMPARE(ch(0)->requestFrame(0x12), 0);
        QVERIFY(ch(2)->open(false));
        QCOMPARE(drain(ch(2)), QStringList{"11/1/00/07"});
    }

    // Scripts on one thread set and clear responses while a master on
    // another requests the id: every answer is whole (eight equal bytes)
    // or "no data", and nothing is used after release.
    void responsesChangeWhileMasterRequests()
    {
        std::atomic<bool> stop{false};
        std::thread slave([&] {
            for (int k = 0; !stop.load(); ++k) {
                const QByteArray data(8, char(k));
                setResponse(ch(1), 0x21, data);
                if (k % 3 == 0)
                    ch(1)->clearResponse(0x21);
            }
        });
        QElapsedTimer timer;
        timer.start();
        int whole = 0, broken = 0, frames = 0;
        while (timer.elapsed() < 1500) {
            ch(0)->requestFrame(0x21);
            quint32 id = 0, length = 0, flags = 0;
            quint8 buffer[8];
            qint64 time = 0;
            while (ch(0)->read(id, buffer, length, flags, time, 0) == 0) {
                ++frames;
                const bool noData = length == 0 && flags == NoData;
                const bool equal = length == 8 && flags == 0
                    && std::all_of(buffer, buffer + 8, [&](quint8 b) { return b == buffer[0]; });
                if (equal)
                    ++whole;
                else if (!noData)
                    ++broken;
            }
            drain(ch(1));
            drain(ch(2));
        }
        stop = true;
        slave.join();
        QVERIFY(frames > 1000);
        QVERIFY(whole > 0);
        QCOMPARE(broken, 0);
        Q_UNUSED(BitError);
        Q_UNUSED(Own);
    }

    void cleanupTestCase()
    {
        for (int i = 0; i < 4; ++i) {
            ch(i)->close();
            ch(i)->clearAllResponses();
            drain(ch(i));
        }
    }
};

QTEST_MAIN(TestKyVirtualLIN)
#include "tst_kyvirtuallin.moc"
