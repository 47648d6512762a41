// Frames that do not fit a channel (a CAN FD frame on a classic channel,
// more than 8 bytes in a classic frame, a CAN FD length that does not
// exist, an identifier wider than 11 bits in a standard frame or than 29
// bits in an extended one) are refused by every CAN driver with -3, and
// nothing reaches the bus: no driver sends a frame it had to change to make
// it fit. Each driver runs through the driver factory over its simulated
// library; channel 0 writes and channel 1, on the same simulated bus,
// listens.
#include <QtTest/QtTest>

#include "kycanchannel.h"
#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kyglobalsettings.h"

#include <QtCore/QTemporaryDir>

namespace {

constexpr quint32 Remote = 0x1, Std = 0x2, Ext = 0x4, WakeUp = 0x8, Error = 0x20, Fd = 0x80000;

int write(KyCANChannel* channel, quint32 id, int length, quint32 flags)
{
    const QByteArray data(length, '\x5A');
    return channel->write(id, reinterpret_cast<const quint8*>(data.constData()), quint32(length), flags, 100);
}

// "id/length/flags" of the next frame the channel reads within the time-out
// (its own acknowledges skipped; of the flags the kind, remote, wake-up,
// error frame and CAN FD bits); empty when none.
QString nextFrameText(KyCANChannel* channel, int timeoutInMs)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        quint32 id = 0, length = 0, flags = 0;
        quint8 data[64];
        qint64 deviceTime = 0, time = 0;
        const int left = int(qMax<qint64>(0, timeoutInMs - clock.elapsed()));
        if (channel->read(id, data, length, flags, deviceTime, time, left) != 0)
            return QString();
        if (!(flags & 0x40))
            return QStringLiteral("%1/%2/%3")
                .arg(id, 0, 16)
                .arg(length)
                .arg(flags & (Remote | Std | Ext | WakeUp | Error | Fd), 0, 16);
    }
}

// The identifier of the next frame the channel reads within the time-out
// (its own acknowledges skipped); -1 when none.
qint64 nextFrame(KyCANChannel* channel, int timeoutInMs)
{
    const QString text = nextFrameText(channel, timeoutInMs);
    return text.isEmpty() ? -1 : qint64(text.section(QLatin1Char('/'), 0, 0).toUInt(nullptr, 16));
}

} // namespace

class TestKyCANFrameFit : public QObject
{
    Q_OBJECT

    QTemporaryDir m_settingsDir;
    KyReference<KyGlobalSettings> m_settings;

    static KyCANDriver* driver(const QString& name)
    {
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
            if (d->getName() == name)
                return d;
        }
        return nullptr;
    }

    static QStringList classicOnly() { return {"peak-can-driver", "can-j2534-driver", "eb-flexcard-flexray-driver"}; }
    static QStringList withFd()
    {
        return {"kvaser-can-driver", "xl-can-driver", "kelo-can-driver", "virtual-can-driver"};
    }

    static bool openOnBus(KyCANChannel* c, bool canFd)
    {
        return c->open(canFd ? Fd : 0) && c->setBusParameters(500000, 75, 1)
            && (!canFd || c->setBusParametersFd(2000000, 80, 1)) && c->busOn();
    }

    // Writes one frame on channel 0 of the row's driver and checks what its
    // channel 1 reads: the row's "received", or (empty) a refusal (-3) with
    // the row's "text" and nothing on the bus. A refusal of another kind
    // comes first: its text must not answer for the frame's.
    void sendOneFrame(quint32 id, int length, quint32 flags)
    {
        QFETCH(QString, driver);
        QFETCH(bool, canFdChannel);
        QFETCH(QString, received);
        QFETCH(QString, text);
        KyCANDriver* d = TestKyCANFrameFit::driver(driver);
        QVERIFY2(d && d->getChannelCount() >= 2, qPrintable(driver + " not loaded with two channels"));
        KyReference<KyCANChannel> writer(d->getChannel(0));
        KyReference<KyCANChannel> peer(d->getChannel(1));
        QVERIFY2(openOnBus(writer.data(), canFdChannel), qPrintable(writer->getLastErrorString()));
        QVERIFY2(openOnBus(peer.data(), canFdChannel), qPrintable(peer->getLastErrorString()));
        // What a live playback asks before it sends an error frame or a
        // wake-up request.
        if (const quint32 kind = (flags & Error) ? Error : flags & WakeUp)
            QCOMPARE((writer->getSendableFrameKinds() & kind) != 0, !received.isEmpty());
        QCOMPARE(write(writer.data(), 0x100, 65, Std | Fd), -3);
        if (received.isEmpty()) {
            QCOMPARE(write(writer.data(), id, length, flags), -3);
            QCOMPARE(writer->getLastErrorString(), text);
        } else {
            QCOMPARE(write(writer.data(), id, length, flags), 0);
        }
        QCOMPARE(nextFrameText(peer.data(), received.isEmpty() ? 50 : 1000), received);
        QCOMPARE(nextFrameText(peer.data(), 50), QString());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        // The program makes its settings before the drivers (the virtual
        // driver reads its channels from them); forwarded frames would go to
        // a loopback address.
        m_settings = new KyGlobalSettings(m_settingsDir.path());
        m_settings->setString(QStringLiteral("virtualCANForwardAddress"), QStringLiteral("127.0.0.2"), false);
    }

    void cleanup()
    {
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
            for (int i = 0; i < d->getChannelCount(); ++i)
                d->getChannel(i)->close();
        }
    }

    void refused_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("canFdChannel");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<int>("length");
        QTest::addColumn<quint32>("flags");
        for (const QString& d : classicOnly() + withFd()) {
            const QByteArray n = d.toLatin1();
            QTest::addRow("%s: classic channel, 9 bytes", n.constData()) << d << false << 0x100u << 9 << Std;
            QTest::addRow("%s: classic channel, CAN FD frame of 8", n.constData())
                << d << false << 0x100u << 8 << (Std | Fd);
            QTest::addRow("%s: classic channel, CAN FD frame of 65", n.constData())
                << d << false << 0x100u << 65 << (Std | Fd);
            // A standard id with bit 11 set would go out as 0x000 where a
            // controller keeps 11 bits; bit 29 likewise for an extended id.
            QTest::addRow("%s: standard id 0x800", n.constData()) << d << false << 0x800u << 8 << Std;
            QTest::addRow("%s: extended id 0x20000000", n.constData()) << d << false << 0x20000000u << 8 << Ext;
        }
        for (const QString& d : withFd()) {
            const QByteArray n = d.toLatin1();
            QTest::addRow("%s: CAN FD channel, classic 9 bytes", n.constData()) << d << true << 0x100u << 9 << Std;
            QTest::addRow("%s: CAN FD channel, 28 bytes", n.constData()) << d << true << 0x100u << 28 << (Std | Fd);
            QTest::addRow("%s: CAN FD channel, 65 bytes", n.constData()) << d << true << 0x100u << 65 << (Std | Fd);
            QTest::addRow("%s: CAN FD channel, standard id 0x800", n.constData())
                << d << true << 0x800u << 64 << (Std | Fd);
            QTest::addRow("%s: CAN FD channel, extended id 0x20000000", n.constData())
                << d << true << 0x20000000u << 64 << (Ext | Fd);
        }
    }

    void refused()
    {
        QFETCH(QString, driver);
        QFETCH(bool, canFdChannel);
        QFETCH(quint32, id);
        QFETCH(int, length);
        QFETCH(quint32, flags);
        KyCANDriver* d = TestKyCANFrameFit::driver(driver);
        QVERIFY2(d, qPrintable(driver + " not loaded"));
        QVERIFY2(d->getChannelCount() >= 2, qPrintable(driver + " lists fewer than two channels"));
        KyReference<KyCANChannel> writer(d->getChannel(0));
        KyReference<KyCANChannel> peer(d->getChannel(1));
        QVERIFY2(openOnBus(writer.data(), canFdChannel), qPrintable(writer->getLastErrorString()));
        QVERIFY2(openOnBus(peer.data(), canFdChannel), qPrintable(peer->getLastErrorString()));
        QCOMPARE(write(writer.data(), id, length, flags), -3);
        QVERIFY(!writer->getLastErrorString().isEmpty());
        // A frame that fits still goes out: the refused one never did.
        QCOMPARE(write(writer.data(), 0x200, 8, Std), 0);
        QCOMPARE(nextFrame(peer.data(), 1000), qint64(0x200));
        QCOMPARE(nextFrame(peer.data(), 50), qint64(-1));
    }

    // Every driver sends the frame asked for or refuses it. A remote request
    // goes out as one, with its DLC, where the interface can send it, and is
    // refused (-3) where it cannot; a CAN FD frame cannot be one. One rule
    // for the kind flags: neither is refused with its own text (not the text
    // of an earlier call), both send a standard frame.
    void kindsAndRemoteFrames_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("canFdChannel");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<int>("length");
        QTest::addColumn<QString>("received"); // by the peer; empty: refused
        QTest::addColumn<QString>("text");     // of the refusal
        const QString noKind = QStringLiteral("Message type Standard or Extended must be specified");
        const QString noRemote = QStringLiteral("Invalid parameter, this channel cannot send remote frames");
        const QString fdRemote = QStringLiteral("Invalid parameter, a CAN FD frame cannot be a remote request");
        const QStringList remoteCapable{"kvaser-can-driver", "xl-can-driver", "kelo-can-driver",
                                        "virtual-can-driver", "peak-can-driver"};
        for (const QString& d : classicOnly() + withFd()) {
            const QByteArray n = d.toLatin1();
            QTest::addRow("%s: no kind flag", n.constData()) << d << false << 0u << 2 << QString() << noKind;
            QTest::addRow("%s: both kind flags", n.constData()) << d << false << (Std | Ext) << 2 << "123/2/2" << QString();
            if (remoteCapable.contains(d)) {
                QTest::addRow("%s: remote, DLC 4", n.constData())
                    << d << false << (Std | Remote) << 4 << "123/4/3" << QString();
                QTest::addRow("%s: remote, extended, DLC 0", n.constData())
                    << d << false << (Ext | Remote) << 0 << "123/0/5" << QString();
            } else {
                QTest::addRow("%s: remote refused", n.constData())
                    << d << false << (Std | Remote) << 4 << QString() << noRemote;
            }
        }
        for (const QString& d : withFd()) {
            const QByteArray n = d.toLatin1();
            QTest::addRow("%s: CAN FD channel, remote CAN FD frame", n.constData())
                << d << true << (Std | Remote | Fd) << 4 << QString() << fdRemote;
            QTest::addRow("%s: CAN FD channel, classic remote frame", n.constData())
                << d << true << (Std | Remote) << 4 << "123/4/3" << QString();
        }
    }

    void kindsAndRemoteFrames()
    {
        QFETCH(quint32, flags);
        QFETCH(int, length);
        sendOneFrame(0x123, length, flags);
    }

    // Error frames and wake-up requests, as captures and imports hold them,
    // go out as such where the interface's library can send them, and are
    // refused (-3, nothing on the bus) where it cannot: never as a data
    // frame. One row per driver and frame.
    void errorFramesAndWakeUps_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<bool>("canFdChannel");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<int>("length");
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QString>("received"); // by the peer; empty: refused
        QTest::addColumn<QString>("text");     // of the refusal
        const QString noErrorFrames = QStringLiteral("Invalid parameter, this channel cannot send error frames");
        const QString noWakeUps = QStringLiteral("Invalid parameter, this channel cannot send wake-up requests");
        // Per driver: what an error frame, an error flag on a data frame and
        // a wake-up request give on the peer (empty: refused). Kvaser's
        // library generates an error frame (no identifier, no data) where
        // the channel has the capability; the virtual bus carries the frame
        // as written.
        struct Sends
        {
            const char* driver;
            QString errorXl, errorAsc, errorOnData, wakeUp;
        };
        const QVector<Sends> table{
            {"xl-can-driver", "", "", "", "123/2/a"},
            {"kelo-can-driver", "", "", "", ""},
            {"peak-can-driver", "", "", "", ""},
            {"can-j2534-driver", "", "", "", ""},
            {"eb-flexcard-flexray-driver", "", "", "", ""},
            {"kvaser-can-driver", "0/0/20", "0/0/20", "0/0/20", "123/2/a"},
            {"virtual-can-driver", "0/0/22", "0/0/20", "128/2/22", "123/2/a"},
        };
        for (const Sends& t : table) {
            const QString d = QLatin1String(t.driver);
            QTest::addRow("%s: XL capture, BLF import (id 0, 0x22)", t.driver)
                << d << false << 0u << 0 << (Std | Error) << t.errorXl << noErrorFrames;
            QTest::addRow("%s: Kvaser capture, ASC ErrorFrame (id 0, 0x20)", t.driver)
                << d << false << 0u << 0 << Error << t.errorAsc << noErrorFrames;
            QTest::addRow("%s: error flag on 0x128 with 2 bytes", t.driver)
                << d << false << 0x128u << 2 << (Std | Error) << t.errorOnData << noErrorFrames;
            QTest::addRow("%s: wake-up request", t.driver)
                << d << false << 0x123u << 2 << (Std | WakeUp) << t.wakeUp << noWakeUps;
            if (withFd().contains(d)) {
                QTest::addRow("%s: CAN FD channel, wake-up request", t.driver)
                    << d << true << 0x123u << 2 << (Std | WakeUp) << t.wakeUp << noWakeUps;
            }
        }
    }

    void errorFramesAndWakeUps()
    {
        QFETCH(quint32, id);
        QFETCH(int, length);
        QFETCH(quint32, flags);
        sendOneFrame(id, length, flags);
    }

    // The largest identifier of each kind still goes out, unchanged.
    void largestIdentifiersSent_data()
    {
        QTest::addColumn<QString>("driver");
        QTest::addColumn<quint32>("id");
        QTest::addColumn<quint32>("flags");
        for (const QString& d : classicOnly() + withFd()) {
            const QByteArray n = d.toLatin1();
            QTest::addRow("%s: standard 0x7FF", n.constData()) << d << 0x7FFu << Std;
            QTest::addRow("%s: extended 0x1FFFFFFF", n.constData()) << d << 0x1FFFFFFFu << Ext;
        }
    }

    void largestIdentifiersSent()
    {
        QFETCH(QString, driver);
        QFETCH(quint32, id);
        QFETCH(quint32, flags);
        KyCANDriver* d = TestKyCANFrameFit::driver(driver);
        QVERIFY2(d && d->getChannelCount() >= 2, qPrintable(driver + " not loaded with two channels"));
        KyReference<KyCANChannel> writer(d->getChannel(0));
        KyReference<KyCANChannel> peer(d->getChannel(1));
        QVERIFY2(openOnBus(writer.data(), false), qPrintable(writer->getLastErrorString()));
        QVERIFY2(openOnBus(peer.data(), false), qPrintable(peer->getLastErrorString()));
        QCOMPARE(write(writer.data(), id, 8, flags), 0);
        QCOMPARE(nextFrame(peer.data(), 1000), qint64(id));
    }
};

QTEST_MAIN(TestKyCANFrameFit)
#include "tst_kycanframefit.moc"
