/*
 * Drives KyLINSource from three sides: frames written straight to a virtual channel, scripts run
 * in the project's engine, and direct calls for device choice, saving and loading. init gives each
 * test a new project with its master and slave; tests that need other channels register a
 * KyTestLINDriver of their own. Delivery, channel opening and driver release are not taken to be
 * finished when a call returns, so the tests wait on a listener queue, a signal or a polled
 * condition before they compare. A capture has to be stopped and both sources idle before it is
 * armed again.
 */
#include <QtTest/QtTest>

#include "kycandbc.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kylinsource.h"
#include "kylintestdriver.h"
#include "kylintestproject.h"
#include "kyscriptengine.h"
#include "kytestclock.h"

#include <QtCore/QFile>
#include <QtXml/QDomDocument>

// The LIN source on the virtual bus (master on channel 0, slave on 1): its
// counts, its script methods through the project's engine, the channel
// choice when the list changes or a script sets it, and its project-file
// element.

namespace {

// Writes on the driver's channel instead of through a source, so a test can put any flags on the
// bus, including error bits that no script call here sets. A result of 0 means success.
quint32 writeFrom(int channel, quint32 id, const QByteArray& data, quint32 flags)
{
    return quint32(KyLINTestProject::virtualDriver()->getChannel(channel)->write(
        id, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size()), flags, 0));
}

} // namespace

class TestKyLINSource : public QObject
{
    Q_OBJECT

    KyLINTestProject m_p;

    // An uncaught script exception comes back as its text, so comparing the returned string also
    // catches failed calls.
    QString run(const QString& script)
    {
        const QScriptValue r = m_p.project->getScriptEngine()->runScript(
            QScriptProgram(script, QStringLiteral("lin.js"), 1), QScriptValue());
        return r.toString();
    }

private slots:
    void initTestCase() { QVERIFY2(KyLINTestProject::virtualDriver(), "virtual_lin_driver not in plugins/lin"); }
    void init() { QVERIFY(m_p.init()); }
    void cleanup() { m_p.cleanup(); }

    // flags of a frame the master writes -> the slave's rx, tx, error and
    // overrun counts.
    void counts_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QList<qint64>>("counts");
        QTest::newRow("plain") << 0x0u << QList<qint64>{1, 0, 0, 0};
        // The 0x40 bit moves the frame from the rx count to the tx count; the slave response bit
        // 0x10 alone leaves it in rx.
        QTest::newRow("transmitted") << 0x40u << QList<qint64>{0, 1, 0, 0};
        QTest::newRow("slave response only") << 0x10u << QList<qint64>{1, 0, 0, 0};
        QTest::newRow("error") << 0x20u << QList<qint64>{1, 0, 1, 0};
        // 0x220 is 0x200 + 0x20. The error bit 0x20 is counted beside rx or tx, not in place of
        // them.
        QTest::newRow("error, hw overrun") << 0x220u << QList<qint64>{1, 0, 1, 1};
        QTest::newRow("error, sw overrun, transmitted") << 0x460u << QList<qint64>{0, 1, 1, 1};
        // Overrun bits count just when the error bit 0x20 is set too: 0x600 has both of them
        // without it and adds nothing but the rx.
        QTest::newRow("overrun without error") << 0x600u << QList<qint64>{1, 0, 0, 0};
    }

    void counts()
    {
        QFETCH(quint32, flags);
        QFETCH(QList<qint64>, counts);
        KyReference<KyQueue> listener(m_p.slave->acquireDataQeue());
        QVERIFY(m_p.arm());
        QCOMPARE(writeFrom(0, 0x11, QByteArray(2, 1), flags), 0u);
        // Taking the frame from the queue is the wait for its delivery; the counts are read after
        // that, as the write's result tells nothing about the slave.
        QCOMPARE(KyLINTestProject::take(listener, 1).size(), 1);
        // The outer parentheses keep the macro from splitting the braced list at its commas.
        QCOMPARE((QList<qint64>{m_p.slave->getRxCount(), m_p.slave->getTxCount(), m_p.slave->getErrorCount(),
                                m_p.slave->getOverrunCount()}),
                 counts);
        QCOMPARE(m_p.slave->getXRunCount(), counts.at(3));

        // Attached after the frame was counted, to catch the update that stop sends. The last
        // emission is the one compared, since stop has to end with zero counts.
        QSignalSpy statistics(m_p.slave.data(), &KySource::updateStatisticCounts);
        m_p.slave->stop();
        QCOMPARE(m_p.slave->getRxCount() + m_p.slave->getTxCount() + m_p.slave->getErrorCount()
                     + m_p.slave->getOverrunCount(),
                 0);
        QVERIFY(!statistics.isEmpty());
        QCOMPARE(statistics.last().at(0).toLongLong(), 0);
    }

    // The script methods as a script calls them, with their errors.
    void scriptMethods()
    {
        // A source without a channel becomes source[2] in the script and yields the "No LIN
        // channel" errors. It is disabled before arming, as it has nothing to open.
        KyReference<KyLINSource> orphan(new KyLINSource(nullptr, 0, m_p.project.data()));
        m_p.project->addDataSource(orphan.data());
        orphan->setDisabled(true);
        QVERIFY(m_p.arm());
        // receive returns id, flags and then the data bytes, so "33 80 1 2" is id 0x21 with flags
        // 0x50 and two bytes. Of ten bytes sent eight arrive, and 0x1ff is cut to its low byte,
        // 255. attempt turns an exception into an entry, so a refused call does not end the
        // script. The refused calls swap the roles: the slave sends and requests, the master sets
        // a response. The receive without argument finds the queue already emptied and times out.
        const QString result = run(QStringLiteral(
            "var out = [];"
            "function attempt(f) { try { f(); out.push('ok'); } catch (e) { out.push(String(e)); } }"
            "source[1].setSlaveResponse(0x21, [1, 2]);"
            "source[0].sendMasterRequest(0x21);"
            "out.push(source[0].receive(1000).join(' '));"
            "out.push(source[1].receive(1000).join(' '));"
            "source[0].send(0x10, [1,2,3,4,5,6,7,8,9,10]);"
            "out.push(source[1].receive(1000).join(' '));"
            "source[0].send(0x11, [0x1ff, 2, 3], 50);"
            "out.push(source[1].receive(1000).join(' '));"
            "attempt(function() { source[1].receive(); });"
            "attempt(function() { source[1].send(0x10, [1]); });"
            "attempt(function() { source[0].setSlaveResponse(0x21, [1], 0); });"
            "attempt(function() { source[1].sendMasterRequest(0x21); });"
            "attempt(function() { source[0].sendWakeUp(); });"
            "attempt(function() { source[1].clearSlaveResponse(0x21); source[1].clearSlaveResponses(); });"
            "attempt(function() { source[2].send(1, [1]); });"
            "attempt(function() { source[2].receive(10); });"
            "attempt(function() { source[2].sendWakeUp(); });"
            "out.join('|');"));
        // Failures end with the channel's last error text (whatever the
        // virtual channel last reported on this thread).
        const QStringList expected{"33 0 1 2", "33 80 1 2", "16 0 1 2 3 4 5 6 7 8", "17 0 255 2 3",
                                   "Error: Timed out waiting for LIN frame", "Error: Send LIN frame failed: ",
                                   "Error: Failed to set slave response: ", "Error: Failed to send master request: ",
                                   "ok", "ok", "Error: No LIN channel", "Error: No LIN channel",
                                   "Error: No LIN channel"};
        const QStringList got = result.split(QLatin1Char('|'));
        // Four receive results and nine attempts make 13 entries; checking the size first keeps
        // the loop's indexes in range.
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(expected[i].endsWith(QLatin1String(": ")) ? got[i].startsWith(expected[i]) : got[i] == expected[i],
                     qPrintable(got[i]));
    }

    // A header request with no responder reaches both sources.
    void headerWithoutResponder()
    {
        KyReference<KyQueue> masterListener(m_p.master->acquireDataQeue());
        KyReference<KyQueue> slaveListener(m_p.slave->acquireDataQeue());
        QVERIFY(m_p.arm());
        // No response for 0x3c has been set in this test, so the frame that comes back carries no
        // data and shows N in the flags text, on the requesting side as well.
        QCOMPARE(KyLINTestProject::virtualDriver()->getChannel(0)->requestFrame(0x3c), 0);
        for (const KyReference<KyQueue>& q : {masterListener, slaveListener}) {
            const QList<KyReference<KyLINFrameData>> f = KyLINTestProject::take(q, 1);
            QCOMPARE(f.size(), 1);
            QCOMPARE(f.first()->getId(), 0x3cu);
            QCOMPARE(f.first()->getFlagsFormat(), QStringLiteral("  ---N--"));
        }
    }

    // A driver of its own after the virtual one: channels 4 and 5 of the
    // factory's list.
    void channelListChanges()
    {
        // Declared before the source, so the driver is destroyed after it: locals go in reverse
        // order.
        KyTestLINDriver driver(QStringLiteral("test-lin-driver"), 90);
        driver.addChannel(QStringLiteral("Test A"), QStringLiteral("bench"));
        KyTestLINChannel* b = driver.addChannel(QStringLiteral("Test B"));
        KyLINDriverFactory::instance()->dispatchChannelListUpdated();
        // Lets posted notifications of the new channel list run before a source is built on it.
        QCoreApplication::processEvents();
        KyReference<KyLINSource> source(new KyLINSource(b, 5, m_p.project.data()));
        // The virtual driver's four channels hold indexes 0 to 3. A channel with a second text
        // shows it after its name, one without shows the name alone.
        QCOMPARE(source->getDeviceList().mid(4),
                 (QStringList{QStringLiteral("Test A bench"), QStringLiteral("Test B")}));
        QCOMPARE(source->getObjectText(), QStringLiteral("Test B - LIN 5"));

        // An index beyond the list is refused: index and channel stay.
        source->setDevice(9);
        QCOMPARE(source->getDevice(), 5);
        QCOMPARE(source->getChannel().data(), static_cast<KyLINChannel*>(b));
        source->setDevice(4);
        QCOMPARE(source->getChannel()->getObjectText(), QStringLiteral("Test A"));
        // Back to the last index, so that the coming removal leaves the source's index beyond the
        // end of the list.
        source->setDevice(5);

        // The list shrinks below the index: the last channel is bound.
        driver.removeChannels();
        // Attached before the dispatch, because the source may announce its new device during that
        // call or later from the event loop.
        QSignalSpy changed(source.data(), &KyComponent::propertyChanged);
        KyLINDriverFactory::instance()->dispatchChannelListUpdated();
        QVERIFY(changed.count() > 0 || changed.wait(1000));
        // Index 5 no longer exists with four channels left, so the source falls back to 3, and its
        // channel has to follow the index.
        QCOMPARE(source->getDevice(), 3);
        QCOMPARE(source->getChannel()->getObjectText(), QStringLiteral("Virtual LIN channel 3"));
    }

    // A script choosing another device during a capture is refused with a
    // warning: the stop closes the channel the capture opened, so the next
    // activation opens the master again and the bus carries its frames.
    void deviceKeptWhileCapturing()
    {
        QVERIFY(m_p.arm());
        // The script's result is not looked at: the refusal shows in the unchanged device and
        // channel and in exactly one warning in the log.
        run(QStringLiteral("source[0].device = %1;").arg(KyLINTestProject::deviceIndex(2)));
        QCOMPARE(m_p.master->getDevice(), KyLINTestProject::deviceIndex(0));
        QCOMPARE(m_p.master->getChannel().data(), KyLINTestProject::virtualDriver()->getChannel(0));
        QCOMPARE(m_p.log.filter(QStringLiteral("WARNING: can't change device, source is not idle")).size(), 1);

        m_p.project->stop();
        m_p.master->waitForIdle();
        m_p.slave->waitForIdle();
        QVERIFY(m_p.arm());
        // The answer "16 0 7" needs both channels open again: the master's to send and the slave's
        // to receive.
        QCOMPARE(run(QStringLiteral("source[0].send(0x10, [7]); source[1].receive(1000).join(' ');")),
                 QStringLiteral("16 0 7"));
        // Searches the log of both captures, so a failed open in either would be found; on failure
        // the whole log is printed.
        QVERIFY2(m_p.log.filter(QStringLiteral("Failed")).isEmpty(), qPrintable(m_p.log.join('\n')));
    }

    // A channel that refuses to open: the start fails and the driver
    // reference prepare took is given back at once (no stop or wait for
    // idle needed); the next prepare takes one again.
    void failedOpenReleasesDriver()
    {
        KyTestLINDriver driver(QStringLiteral("test-lin-driver-2"), 91);
        KyTestLINChannel* c = driver.addChannel(QStringLiteral("Refusing"));
        c->failOpen = true;
        KyReference<KyLINSource> source(new KyLINSource(c, 4, m_p.project.data()));
        QStringList log;
        connect(source.data(), &KyComponent::newLogMessage, [&](QString m) { log << m; });
        KyReference<KyTestClock> clock(new KyTestClock);
        QSignalSpy aborted(source.data(), &KyDataSource::abort);
        // prepare returns true even though the channel will refuse: opening comes later, and its
        // failure is reported through the abort signal. The driver reference, however, is already
        // held when prepare returns.
        QVERIFY(source->prepare(clock.data()));
        QCOMPARE(driver.refs, 1);
        QVERIFY(aborted.count() > 0 || aborted.wait(3000));
        // qWaitFor keeps the event loop running while it polls, so a release that arrives as an
        // event can be handled.
        QVERIFY(QTest::qWaitFor([&] { return driver.refs == 0; }, 1000));
        // Comparing the whole list also rules out a second message. The prefix is the source's
        // object text, and the part in brackets is the channel's own error text.
        QCOMPARE(log, QStringList{"(Refusing - LIN 4) Failed to open LIN channel (test channel refuses)"});

        c->failOpen = false;
        QVERIFY(source->prepare(clock.data()));
        // The test channel's bit rate serves as the sign that the open went through; 14400 is the
        // rate of a source on which none was set.
        QVERIFY(QTest::qWaitFor([&] { return c->bitRate.load() == 14400; }, 3000));
        QCOMPARE(driver.refs, 1);
        source->stop();
        source->waitForIdle();
        // After a successful open the reference is held until the source has been stopped and is
        // idle.
        QVERIFY(QTest::qWaitFor([&] { return driver.refs == 0; }, 1000));
    }

    // save -> load into a fresh source; a missing bit rate loads 14400.
    void element_data()
    {
        QTest::addColumn<bool>("withBitRate");
        QTest::newRow("round trip") << true;
        QTest::newRow("no bitrate attribute") << false;
    }

    void element()
    {
        QFETCH(bool, withBitRate);
        m_p.slave->setUserDisplayText(QStringLiteral("Body"));
        m_p.slave->setUserShortDisplayText(QStringLiteral("BODY"));
        // Index 8 stands for 38400. The element stores the rate itself, and loading has to find
        // the index again.
        m_p.slave->setBitRateIndex(8);
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        m_p.slave->save(doc, e);
        QCOMPARE(e.attribute("type"), QStringLiteral("lin-device"));
        QCOMPARE(e.attribute("master"), QStringLiteral("0"));
        QCOMPARE(e.attribute("bitrate"), QStringLiteral("38400"));
        QCOMPARE(e.attribute("device_no"), QString::number(KyLINTestProject::deviceIndex(1)));
        if (!withBitRate)
            e.removeAttribute(QStringLiteral("bitrate"));
        // 7 is not a valid mode; loading must end in mode 0 instead of taking the number over.
        e.setAttribute(QStringLiteral("master"), QStringLiteral("7"));

        // Starts without a channel and at index 0, so the device and channel compared below can
        // come from the element alone.
        KyReference<KyLINSource> loaded(new KyLINSource(nullptr, 0, m_p.project.data()));
        loaded->load(m_p.project.data(), e);
        QCOMPARE(loaded->getDevice(), KyLINTestProject::deviceIndex(1));
        QCOMPARE(loaded->getChannel().data(), KyLINTestProject::virtualDriver()->getChannel(1));
        QCOMPARE(loaded->getMode(), 0);
        QCOMPARE(loaded->getDisplayText(), QStringLiteral("Body"));
        QCOMPARE(loaded->getUserShortDisplayText(), QStringLiteral("BODY"));
        QCOMPARE(loaded->getBitRate(), withBitRate ? 38400 : 14400);
        QCOMPARE(loaded->getBitRateIndex(), withBitRate ? 8 : 5);
        QCOMPARE(loaded->property("extensionList").toStringList(), QStringList{"lin"});
        // The names follow the order of properties 0 to 4 in a frame's script value.
        QCOMPARE(loaded->getScriptParameters(), QStringLiteral("(time,hw_time,flags,id,data)"));
    }

    // The attached databases go into the element by name and come back from
    // the project's database components: each once, an unknown name skipped.
    void attachedDatabases()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("Body.dbc"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("VERSION \"\"\n\nBU_: ECU1\n\nBO_ 256 Door: 1 ECU1\n SG_ Open : 0|1@1+ (1,0) [0|1] \"\" ECU1\n");
        // Closing flushes the text to disk before the factory parses the file.
        file.close();
        KyReference<KyDBCComponent> component(
            KyDBCComponentFactory::instance()->createFromFile(m_p.project.data(), path, QString()));
        QVERIFY(component);
        m_p.project->addDBC(component.data());
        // The source attaches the CAN database inside the component, while the project holds the
        // component; loading finds the database by going through the project.
        KyReference<KyCANDBC> dbc(qobject_cast<KyCANDBC*>(component->getDBC()));
        QVERIFY(dbc);
        m_p.slave->attachDBC(dbc);

        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        m_p.slave->save(doc, e);
        QDomElement list = e.firstChildElement(QStringLiteral("attached_dbc_list"));
        QCOMPARE(list.elementsByTagName(QStringLiteral("dbc")).size(), 1);
        const QString name = list.firstChildElement(QStringLiteral("dbc")).attribute(QStringLiteral("name"));
        QCOMPARE(name, dbc->getObjectText());
        // The list now holds the same name twice and one that no component has. Loading must give
        // a single entry, so it has to drop the repeat and pass over the unknown name without
        // failing.
        for (const QString& extra : {name, QStringLiteral("Missing")}) {
            QDomElement entry = doc.createElement(QStringLiteral("dbc"));
            entry.setAttribute(QStringLiteral("name"), extra);
            list.appendChild(entry);
        }

        KyReference<KyLINSource> loaded(new KyLINSource(nullptr, 0, m_p.project.data()));
        loaded->attachDBC(dbc); // load replaces what was attached
        loaded->load(m_p.project.data(), e);
        QCOMPARE(loaded->getAttachedDBCList(), QList<KyReference<KyCANDBC>>{dbc});

        m_p.slave->detachDBC(dbc);
        QDomElement none = doc.createElement(QStringLiteral("Source"));
        m_p.slave->save(doc, none);
        // With nothing attached the list element is left out altogether, not written empty, so a
        // reader has to accept its absence.
        QVERIFY(none.firstChildElement(QStringLiteral("attached_dbc_list")).isNull());
    }
};

// QTEST_MAIN creates the application object before the tests run; processEvents, the signal waits
// and qWaitFor depend on its event handling.
QTEST_MAIN(TestKyLINSource)
#include "tst_kylinsource.moc"
