/*
 * Runs short scripts against the proxies that getQMLProxy() returns and compares the outcome with
 * C++ getters, log lines or the frames a peer channel receives. Js wraps one script engine around
 * one proxy. The send tests for CAN and CAN FD take a source outside the project from
 * readySource() and end it with stopSource(), whereas the clock, replay and ISO-TP tests take the
 * fixture's project through its states. init() and cleanup() renew the fixture around every test
 * and data row, while the bus and m_clock are set up once. Messages gather in m_log, which a test
 * clears before the action whose messages it checks.
 */
#include <QtTest/QtTest>

#include "kycanfdsource.h"
#include "kycansourceqmlproxy.h"
#include "kycantestprojectfixture.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kyiso15765source.h"
#include "kyiso15765sourceqmlproxy.h"
#include "kyqueue.h"
#include "kyscriptengine.h"
#include "kysession.h"
#include "kytestrecording.h"
#include "kytimer.h"

#include <QtQml/QJSEngine>
#include <QtQml/QQmlEngine>
#include <QtTest/QSignalSpy>

// The QML proxies of the CAN, CAN FD and ISO-TP sources, driven from QML's
// JavaScript engine: sends on the virtual bus, the frames up to a paused
// replay position (raw and decoded), and their refusals.

namespace {

// Bits of a frame's flags, combined by OR: an extended remote frame carries Ext | Remote = 0x5.
constexpr quint32 Std = 0x2, Ext = 0x4, Remote = 0x1, Fd = 0x80000;

// Identifiers are decimal here, so 256 is 0x100 and 512 is 0x200. EngineData and engineData differ
// in the case of one letter to test name matching, and identifier 7 is left undefined so that one
// recorded frame cannot be decoded.
const char DemoDBC[] = R"(VERSION ""


NS_ :
	CM_

BS_:

BU_: Engine Body Dash

BO_ 256 EngineData: 8 Engine
 SG_ EngineSpeed : 0|16@1+ (0.25,0) [0|16383.75] "rpm" Dash
 SG_ CoolantTemp : 16|8@1+ (1,-40) [-40|215] "degC" Dash

BO_ 257 EngineTemp: 8 Engine
 SG_ OilTemp : 0|8@1+ (1,-40) [-40|215] "degC" Dash

BO_ 258 engineData: 8 Engine
 SG_ Other : 0|8@1+ (1,0) [0|255] "" Dash

BO_ 512 VehicleSpeed: 8 Body
 SG_ Speed : 0|16@1+ (0.01,0) [0|655.35] "km/h" Dash

)";

} // namespace

class TestKyCANQMLProxies : public KyTestCANProjectFixture
{
    Q_OBJECT

    // A QML JavaScript engine with the proxy as "p"; the proxy stays owned
    // by its source.
    struct Js {
        QJSEngine engine;
        explicit Js(QObject* proxy)
        {
            // Without this, newQObject() would give a proxy that has no parent to the engine,
            // whose garbage collector could then delete it while the source still uses it.
            QQmlEngine::setObjectOwnership(proxy, QQmlEngine::CppOwnership);
            engine.globalObject().setProperty(QStringLiteral("p"), engine.newQObject(proxy));
        }
        // A script error does not end the test by itself: it is printed as a warning and returned
        // as an error value, and the caller's comparison then fails.
        QJSValue run(const QString& script)
        {
            const QJSValue v = engine.evaluate(script);
            if (v.isError())
                qWarning("%s", qPrintable(v.toString()));
            return v;
        }
    };

    // A CAN or CAN FD source outside a project, its channel open.
    template <class Source>
    KyReference<Source> readySource(int deviceIndex)
    {
        KyReference<Source> source(new Source(m_bus.channel(0), deviceIndex, nullptr));
        connect(source.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        // Gives a null reference when prepare() fails or the source is not ready within 3 seconds,
        // so callers verify the result before using it. The device index must come from the
        // channel list that belongs to the type of source.
        if (!source->prepare(m_clock.data()) || !QTest::qWaitFor([&] { return source->isReady(); }, 3000))
            return {};
        return source;
    }

    template <class Source>
    void stopSource(const KyReference<Source>& source)
    {
        // Waiting after the stop lets pending work finish before the caller drops its reference.
        source->stop();
        source->waitForIdle();
    }

    // The log lines without their "(component) " prefix.
    QStringList logTexts() const
    {
        QStringList texts;
        // Cuts after the first ") ", so "(x) No CAN channel" becomes "No CAN channel". Lines that
        // do not start with a parenthesis stay whole.
        for (const QString& line : m_log)
            texts << (line.startsWith(QLatin1Char('(')) ? line.mid(line.indexOf(QStringLiteral(") ")) + 2) : line);
        return texts;
    }

    bool armAndRecord() { return kyTestArmAndRecord(m_project.data()); }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can");
        // One timer serves as the clock for every readySource() call.
        m_clock = new KyTimer;
    }
    // When this check fails, Qt Test does not run the test function for that row.
    void init() { QVERIFY(initProject()); }
    void cleanup() { cleanupProject(); }

    // The cast proves the proxy's type, and getSource() must lead back to the very source that
    // handed it out.
    void sourcesHandOutTheirProxies()
    {
        auto* can = qobject_cast<KyCANSourceQMLProxy*>(m_source->getQMLProxy());
        QVERIFY(can);
        QCOMPARE(can->getSource(), m_source.data());
        QCOMPARE(can->getObjectText(), QStringLiteral("CAN Source QML Proxy - ") + m_source->getDisplayText());
        KyReference<KyCANFDSource> fd(new KyCANFDSource(nullptr, -1, nullptr));
        auto* fdProxy = qobject_cast<KyCANFDSourceQMLProxy*>(fd->getQMLProxy());
        QVERIFY(fdProxy);
        QCOMPARE(fdProxy->getSource(), fd.data());
        KyReference<KyISO15765Source> iso(new KyISO15765Source(nullptr, m_source.data()));
        auto* isoProxy = qobject_cast<KyISO15765SourceQMLProxy*>(iso->getQMLProxy());
        QVERIFY(isoProxy);
        QCOMPARE(isoProxy->getSource(), iso.data());

        // Properties as QML reads and writes them.
        Js js(can);
        QCOMPARE(js.run(QStringLiteral("p.deviceName")).toString(), m_source->getDeviceName());
        QCOMPARE(js.run(QStringLiteral("p.deviceList.length")).toInt(), m_source->getDeviceList().size());
        // Written by script and read back through the C++ getter, which shows that the assignment
        // reached the source and not just the script object.
        js.run(QStringLiteral("p.bitrate = 250000"));
        QCOMPARE(m_source->getBitRate(), 250000);
        Js jsFd(fdProxy);
        jsFd.run(QStringLiteral("p.arbitrationBitrate = 250000; p.dataBitrate = 2000000"));
        QCOMPARE(fd->getArbitrationBitRate(), 250000);
        QCOMPARE(fd->getDataBitRate(), 2000000);
        Js jsIso(isoProxy);
        // join() turns both constants into one string, so a single comparison covers their values
        // and their order.
        QCOMPARE(jsIso.run(QStringLiteral("[p.TargetPhysical, p.TargetFunctional].join()")).toString(),
                 QStringLiteral("0,1"));
    }

    // What a CAN proxy's sends put on the bus; remote sends carry the
    // remote flag 0x1 (not 0x40000, which the bus would carry as a data
    // frame).
    void canSends_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<uint>("id");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QByteArray>("data");
        // The plain send is extended even for 0x123, which would fit a standard 11-bit identifier.
        QTest::newRow("send: extended") << "p.send(0x123, [1, 2, 3])" << 0x123u << Ext << QByteArray::fromHex("010203");
        QTest::newRow("sendStandard") << "p.sendStandard(0x123, [1, 2, 3])" << 0x123u << Std
                                      << QByteArray::fromHex("010203");
        // 0x1FF & 0xFF = 0xFF, the text gives 0, and elements 9 and 10 are dropped, which leaves
        // ff 00 03 04 05 06 07 08.
        QTest::newRow("sendExtended: first 8 of 10, low 8 bits, text is 0")
            << "p.sendExtended(0x1ABC, [0x1FF, 'x', 3, 4, 5, 6, 7, 8, 9, 10])" << 0x1ABCu << Ext
            << QByteArray::fromHex("ff00030405060708");
        QTest::newRow("sendRemote") << "p.sendRemote(0x1ABC, [])" << 0x1ABCu << (Ext | Remote) << QByteArray();
        QTest::newRow("sendExtendedRemote") << "p.sendExtendedRemote(0x1ABD, [])" << 0x1ABDu << (Ext | Remote)
                                            << QByteArray();
        QTest::newRow("sendStandardRemote") << "p.sendStandardRemote(0x321, [])" << 0x321u << (Std | Remote)
                                            << QByteArray();
    }
    void canSends()
    {
        QFETCH(QString, script);
        const KyReference<KyCANSource> source = readySource<KyCANSource>(m_bus.deviceIndex(0));
        QVERIFY(source);
        Js js(source->getQMLProxy());
        // Cleared after the source is ready, so that messages from preparing it do not count
        // against the final check that sending logs nothing.
        m_log.clear();
        js.run(script);
        const QVector<KyTestCANFrame> got = KyTestCANBus::readAll(m_peer, 200);
        // Stopped before the comparisons, because a failing one returns at once and would leave
        // the source running.
        stopSource(source);
        QCOMPARE(got.size(), 1);
        QTEST(got[0].id, "id");
        QTEST(got[0].flags, "flags");
        QTEST(got[0].data, "data");
        QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));
    }

    // CAN FD lengths: 9 elements are refused with the message, 12 are sent.
    void canFdSends()
    {
        // The peer has to be opened in CAN FD mode to receive such frames, so the channels are
        // closed first and channel 1 is opened anew.
        m_bus.closeAll();
        KyCANChannel* peer = m_bus.channel(1);
        QVERIFY(peer->open(KyCANChannel::OpenCanFd) && peer->busOn());
        // The CAN FD source counts in the CAN FD channel list, so the position is looked up there
        // and not taken from m_bus.deviceIndex().
        const int fdIndex = KyCANDriverFactory::instance()->getCanFDChannelList().indexOf(
            KyReference<KyCANChannel>(m_bus.channel(0)));
        const KyReference<KyCANFDSource> source = readySource<KyCANFDSource>(fdIndex);
        QVERIFY(source);
        Js js(source->getQMLProxy());
        m_log.clear();
        js.run(QStringLiteral("p.sendStandard(0x10, [1, 2, 3, 4, 5, 6, 7, 8, 9])"));
        // The whole log is compared: the refusal must be the one line written.
        QCOMPARE(logTexts(), QStringList{QStringLiteral("Incorrect CAN FD message data length. Allowed data length can "
                                                   "be one of the following 0-8,12, 16, 20, 24, 32, 48, 64.")});
        js.run(QStringLiteral("p.send(0x11, [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12])"));
        const QVector<KyTestCANFrame> got = KyTestCANBus::readAll(peer, 200);
        stopSource(source);
        // Two sends but one frame, with the identifier of the second: the refused one put nothing
        // on the bus.
        QCOMPARE(got.size(), 1);
        QCOMPARE(got[0].id, 0x11u);
        // Masking leaves other flag bits out of the comparison; what remains must be exactly
        // 0x80004, extended and CAN FD.
        QCOMPARE(got[0].flags & (Ext | Std | Fd), Ext | Fd);
        QCOMPARE(got[0].data, QByteArray::fromHex("0102030405060708090a0b0c"));
    }

    // Without a channel nothing is sent and the proxies say so.
    void sendsWithoutChannel()
    {
        KyReference<KyCANSource> can(new KyCANSource(nullptr, -1, nullptr));
        KyReference<KyCANFDSource> fd(new KyCANFDSource(nullptr, -1, nullptr));
        connect(can.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        connect(fd.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        Js jsCan(can->getQMLProxy());
        m_log.clear();
        jsCan.run(QStringLiteral("p.sendStandard(1, [1]); p.log('a'); p.logMessage('b')"));
        Js jsFd(fd->getQMLProxy());
        jsFd.run(QStringLiteral("p.send(1, [1])"));
        // Both sources write to the same log, so this also checks the order. log() and
        // logMessage() pass their text on even without a channel.
        QCOMPARE(logTexts(), (QStringList{"No CAN channel", "a", "b", "No CAN FD channel"}));
    }

    // systemClock stays -1 until deviceClock was read with a capture timer.
    void clocks()
    {
        Js js(m_source->getQMLProxy());
        // Read before the project is armed, deviceClock gives 0 and leaves systemClock at -1, as
        // the next line checks.
        QCOMPARE(js.run(QStringLiteral("p.deviceClock")).toNumber(), 0.0);
        QCOMPARE(js.run(QStringLiteral("p.systemClock")).toNumber(), -1.0);
        QVERIFY(m_project->prepareSession());
        QVERIFY(QTest::qWaitFor([this] { return m_project->getCurrentState() == KyProject::Armed; }, 3000));
        // The value is dropped on purpose: reading deviceClock is what updates systemClock.
        js.run(QStringLiteral("p.deviceClock"));
        QVERIFY(js.run(QStringLiteral("p.systemClock")).toNumber() >= 0);
    }

    // A recorded session, played and paused after its last frame: raw
    // frames and decoded messages up to the pause position, oldest first;
    // empty lists while recording.
    void framesAtThePausePosition()
    {
        const QString path = m_dir->filePath(QStringLiteral("demo.dbc"));
        {
            // The scope closes the file, so its content is on disk before the factory loads it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(DemoDBC);
        }
        KyReference<KyDBCComponent> dbc(KyDBCComponentFactory::instance()->createFromFile(m_project.data(), path,
                                                                                          QString()));
        QVERIFY(dbc);
        m_project->addDBC(dbc.data());
        Js js(m_source->getQMLProxy());
        js.engine.globalObject().setProperty(QStringLiteral("dbc"), js.engine.newQObject(dbc.data()));
        // The reference held in C++ stays the owner; the engine must not delete the component.
        QQmlEngine::setObjectOwnership(dbc.data(), QQmlEngine::CppOwnership);

        QVERIFY(armAndRecord());
        // EngineData 1000 rpm, EngineTemp, engineData, an unknown frame, VehicleSpeed.
        const QList<QPair<quint32, QByteArray>> frames{
            {256, QByteArray::fromHex("a00f820000000000")}, {257, QByteArray::fromHex("5a00000000000000")},
            {258, QByteArray::fromHex("0700000000000000")}, {0x7, QByteArray::fromHex("01")},
            {512, QByteArray::fromHex("e803000000000000")}};
        for (const auto& f : frames) {
            // The pause after each write spaces the frames out in time, so the recorded order is
            // clear.
            QCOMPARE(KyTestCANBus::write(m_peer, f.first, f.second, Std), 0);
            QTest::qWait(20);
        }
        QTest::qWait(100);
        // Five frames have been received by now, so the empty list comes from the recording state
        // and not from a lack of data.
        QCOMPARE(js.run(QStringLiteral("p.getRAWData(3).length")).toInt(), 0);
        // Created before stop(), so that a signal emitted during that call is counted. The count
        // is looked at first because wait() notices just the signals that come after it starts.
        QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
        m_project->stop();
        QVERIFY(seekDone.count() > 0 || seekDone.wait(3000));
        KySession* session = m_project->getCurrentSession();
        QVERIFY(session);

        // Acquired before playback starts, so that the first frames are not missed.
        KyReference<KyQueue> listener(m_source->acquireDataQeue());
        QVERIFY(m_project->playSession(session));
        int played = 0;
        QVERIFY(QTest::qWaitFor([&] {
            while (KyReference<KyRefCountingObjBase> item =
                       KyReference<KyRefCountingObjBase>::adopt(listener->get(0))) {
                // Items with flag 0x10000 are passed over, so the count reaches 5 on the remaining
                // ones alone.
                if (!(static_cast<KyCANFrameData*>(static_cast<KyData*>(item.data()))->getFlags() & 0x10000))
                    ++played;
            }
            return played >= frames.size();
        }, 5000));
        m_source->releaseDataQueue(listener);
        // Forgets the earlier signals; otherwise the check after pause() would pass at once on an
        // old one.
        seekDone.clear();
        QVERIFY(m_project->pause());
        QVERIFY(seekDone.count() > 0 || seekDone.wait(3000));

        const QVariantList raw = js.run(QStringLiteral("p.getRAWData(3)")).toVariant().toList();
        QCOMPARE(raw.size(), 3);
        QStringList texts;
        qint64 last = -1;
        for (const QVariant& v : raw) {
            const QVariantList f = v.toList();
            // Field 0 is the time and may not decrease from entry to entry; identifier, flags and
            // the data bytes follow it.
            QVERIFY(f.value(0).toLongLong() >= last);
            last = f.value(0).toLongLong();
            QStringList bytes;
            for (int i = 3; i < f.size(); ++i)
                bytes << QString::number(f.at(i).toUInt(), 16);
            // & 0x7 keeps the remote, standard and extended bits. A standard frame 0x102 with the
            // bytes 07 00 reads "102/2:7 0".
            texts << QStringLiteral("%1/%2:%3").arg(f.value(1).toUInt(), 0, 16).arg(f.value(2).toUInt() & 0x7)
                         .arg(bytes.join(' '));
        }
        // Of five frames the newest three are returned, the oldest of them first. The frame
        // unknown to the DBC is included, since raw data needs no description.
        QCOMPARE(texts, (QStringList{"102/2:7 0 0 0 0 0 0 0", "7/2:1", "200/2:e8 3 0 0 0 0 0 0"}));
        QCOMPARE(js.run(QStringLiteral("p.getRAWData(0).length")).toInt(), 0);

        // Decoded: every message with [""], names containing "Engine" (case
        // kept), none with [], and max_deep limiting the frames examined.
        const auto names = [&js](const QString& call) {
            // An empty result joins to an empty string, which is what the call with [] expects.
            return js.run(QStringLiteral("p.%1.map(function (m) { return m.__name; }).join()").arg(call)).toString();
        };
        QCOMPARE(names(QStringLiteral("getData(10, 100, dbc, [''])")),
                 QStringLiteral("EngineData,EngineTemp,engineData,VehicleSpeed"));
        QCOMPARE(names(QStringLiteral("getData(10, 100, dbc, ['Engine'])")), QStringLiteral("EngineData,EngineTemp"));
        QCOMPARE(names(QStringLiteral("getData(10, 100, dbc, [])")), QString());
        // The first argument limits the messages returned, counted back from the pause position:
        // EngineTemp is the later of the two matches.
        QCOMPARE(names(QStringLiteral("getData(1, 100, dbc, ['Engine'])")), QStringLiteral("EngineTemp"));
        // The two newest frames are 0x200 and the undefined 0x7, so one message is left. Frames
        // that cannot be decoded use up the limit too.
        QCOMPARE(names(QStringLiteral("getData(10, 2, dbc, [''])")), QStringLiteral("VehicleSpeed"));
        // The bytes a0 0f are little-endian 0x0FA0 = 4000, times 0.25 gives 1000 rpm; 0x82 = 130,
        // minus 40, gives 90 degC.
        QCOMPARE(js.run(QStringLiteral("var m = p.getData(10, 100, dbc, ['EngineData'])[0]; "
                                       "[m.__src, m.EngineSpeed, m.CoolantTemp].join()"))
                     .toString(),
                 QStringLiteral("Engine,1000,90"));
        // The proxy itself stands in for an object that is not a DBC component: the list is empty,
        // and the refusal may reach the log a little later, hence the retry below.
        QCOMPARE(js.run(QStringLiteral("p.getData(10, 100, p, ['']).length")).toInt(), 0);
        QTRY_VERIFY(logTexts().contains(QStringLiteral("getData: second parameter must be a DBC component")));
    }

    // ISO-TP sends go through the engine the source registered with; before
    // that, nothing happens.
    void isoTpSends()
    {
        KyReference<KyISO15765Source> iso(new KyISO15765Source(m_project.data(), m_source.data()));
        iso->setUseISO15765AddressMapping(true); // SA and TA give the CAN identifiers
        Js js(iso->getQMLProxy());
        js.run(QStringLiteral("p.send(0xF1, 0x01, [1, 2, 3])"));
        m_project->addDataSource(iso.data()); // registers it with the project's engine
        QVERIFY(m_project->prepareSession());
        QVERIFY(QTest::qWaitFor([this] { return m_project->getCurrentState() == KyProject::Armed; }, 3000));
        // Read once the project is armed, to show that the early send was dropped and not queued
        // until the engine was there.
        QCOMPARE(KyTestCANBus::readAll(m_peer, 200).size(), 0);
        js.run(QStringLiteral("p.send(0xF1, 0x01, [1, 2, 3])"));
        QVector<KyTestCANFrame> got;
        QVERIFY2(QTest::qWaitFor([&] {
            got += KyTestCANBus::readAll(m_peer, 0);
            return !got.isEmpty();
        }, 3000), qPrintable(m_log.join('\n')));
        // An ISO-TP single frame starts with its length, 03, followed by the three data bytes.
        // Comparing four bytes leaves any padding after them out.
        QCOMPARE(got[0].data.left(4), QByteArray::fromHex("03010203"));
        // Covers both sends: the early one must not have logged a complaint either.
        QVERIFY2(m_log.filter(QStringLiteral("ISO15765-proxy")).isEmpty(), qPrintable(m_log.join('\n')));
        m_project->stop();
        // Lets the source finish before its local reference goes away.
        iso->waitForIdle();
    }

private:
    // Held for the whole run, as the sources prepared in different tests share it.
    KyReference<KyTimer> m_clock;
};

QTEST_MAIN(TestKyCANQMLProxies)
#include "tst_kycanqmlproxies.moc"
