/*
 * Runs a FlexRay source inside a test project, with a fake driver in place of hardware. The
 * driver's channel records what the source writes to it and delivers frames or errors that a test
 * has queued. The two drivers live for the whole run, while project, source and directory are new
 * for each test, so whatever a test changes on the shared channel must be put back. Most tests set
 * up the source, arm the project, feed or inspect the channel, and then look at the receive queue,
 * the log messages or a script's result.
 */
#include <QtTest/QtTest>

#include "kycandbc.h"
#include "kyflexraysource.h"
#include "kyflexraytestdriver.h"
#include "kyflexraytestfrg.h"
#include "kylogdatafile.h"
#include "kyqueue.h"
#include "kyscriptengine.h"
#include "kysession.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

#include <memory>

// The FlexRay source on channels of a test driver: the factory's channel
// list, the property mappings, the project element, the channel choice,
// capture into the receive queue, search texts and the script methods with
// their errors.

namespace {

// The source's protected hooks for the tests.
class OpenSource : public KyFlexRaySource
{
public:
    using KyFlexRaySource::KyFlexRaySource;
    using KyFlexRaySource::matchSearchText;

protected:
    // Like a source in the application, the test source is held by references; the protected
    // destructor rules out stack objects.
    ~OpenSource() override = default;
};

} // namespace

class TestKyFlexRaySource : public QObject
{
    Q_OBJECT

    std::unique_ptr<KyTestFlexRayDriver> m_first;
    // Must be created after the first driver: the tests count on its two channels directly
    // following the first driver's in the factory's list.
    std::unique_ptr<KyTestFlexRayDriver> m_second;
    // Holds the project's files and deletes them when destroyed, so it has to outlive the project.
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KyReference<OpenSource> m_source;
    // Collects the project's log messages for the current test; cleanup() empties it.
    QStringList m_log;

    // The channel m_source is bound to in init(). It is the same object in all tests, so failure
    // switches set on it last until they are cleared.
    KyTestFlexRayChannel* channel() { return m_first->channel(0); }

    // Runs a script in the project's engine and returns its final value as text, which is why the
    // longer scripts end in a join expression. Scripts reach the sources by index, in the order
    // they were added: source[0] is m_source.
    QString run(const QString& script)
    {
        const QScriptValue r = m_project->getScriptEngine()->runScript(
            QScriptProgram(script, QStringLiteral("flexray.js"), 1), QScriptValue());
        return r.toString();
    }

    bool arm() { return kyTestArm(m_project.data()); }

private slots:
    void initTestCase()
    {
        m_first.reset(new KyTestFlexRayDriver(QStringLiteral("test-fr-1"), {"CC-A", "CC-B"}));
        m_second.reset(new KyTestFlexRayDriver(QStringLiteral("test-fr-2"), {"CC-C", "CC-D"}));
    }

    void init()
    {
        m_dir.reset(new QTemporaryDir);
        QVERIFY(m_dir->isValid());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        // Connected before the source joins the project, so that messages from that step are
        // caught as well. The lambda writes to m_log, which outlives the project.
        QObject::connect(m_project.data(), &KyComponent::newLogMessage, [this](QString m) { m_log << m; });
        m_source = new OpenSource(channel(), m_first->deviceIndex(0), m_project.data());
        m_project->addDataSource(m_source.data());
        // Drops writes that an earlier test left on the shared channel, so that a test can count
        // its own from zero.
        channel()->takeWrites();
        // Undoes a failing result left by an earlier test, such as busyChannel().
        channel()->writeResult = KyFlexRayChannel::Ok;
    }

    // The order matters: stop the project, wait until the source is idle, deliver events that are
    // still queued while both objects exist, and only then release source, project and directory.
    // The log is cleared last because the earlier steps can still add to it.
    void cleanup()
    {
        m_project->stop();
        m_source->waitForIdle();
        QCoreApplication::processEvents();
        m_source.reset();
        m_project.reset();
        m_dir.reset();
        m_log.clear();
    }

    // Two drivers of two channels: four entries, the first driver's first.
    void factoryChannelList()
    {
        const QList<KyReference<KyFlexRayChannel>> all = KyFlexRayDriverFactory::instance()->getChannelList();
        // The position is looked up and not taken as 0, so channels registered earlier do not
        // disturb the test; only the four entries from here on are compared.
        const int first = m_first->deviceIndex(0);
        QVERIFY(first >= 0);
        QCOMPARE(all.size() - first, 4);
        QStringList names;
        for (int i = first; i < all.size(); ++i)
            names << all[i]->getObjectText();
        QCOMPARE(names, (QStringList{"CC-A", "CC-B", "CC-C", "CC-D"}));
        QCOMPARE(m_source->getDeviceList().mid(first), names);

        const KyFlexRayChannel::ClusterConfig c;
        // A default-constructed record already holds usable values. elementRoundTrip() relies on
        // this when an element lacks attributes.
        QCOMPARE(c.macroPerCycle, 5000);
        QCOMPARE(c.microPerCycle, 200000);
        QCOMPARE(c.listenTimeout, 400600);
        QCOMPARE(c.baudrate, 10000);
        QCOMPARE(c.channelsMTS, 0);
        // Field 63 is the last of the record (the order drivers rely on).
        QCOMPARE(reinterpret_cast<const qint32*>(&c)[62], c.channelsMTS);
        // The record is read as a flat array of 32-bit integers, so index 31 is the 32nd field.
        // Inserting or moving a field in ClusterConfig shifts these positions.
        QCOMPARE(reinterpret_cast<const qint32*>(&c)[31], c.pChannels);
    }

    // Property written -> value read back and configuration field stored.
    void propertyMappings_data()
    {
        QTest::addColumn<QString>("property");
        QTest::addColumn<int>("written");
        QTest::addColumn<int>("read");
        QTest::addColumn<int>("stored");
        // baudRate is an index, not the rate: 0, 1 and 2 stand for 2500, 5000 and 10000.
        QTest::newRow("baudRate 1") << "baudRate" << 1 << 1 << 5000;
        QTest::newRow("baudRate 2") << "baudRate" << 2 << 2 << 10000;
        // An index outside the list falls back to 0, so 7 reads back as 0 and stores 2500.
        QTest::newRow("baudRate 7") << "baudRate" << 7 << 0 << 2500;
        // The property counts from 0 and the stored field from 1, so 0 is stored as 1 and 2 as 3.
        QTest::newRow("pChannels 0") << "pChannels" << 0 << 0 << 1;
        QTest::newRow("pChannels 2") << "pChannels" << 2 << 2 << 3;
        // Too large a value is limited to the last choice: 5 becomes 2, stored as 3. Unlike
        // baudRate, it does not fall back to the first.
        QTest::newRow("pChannels 5") << "pChannels" << 5 << 2 << 3;
        QTest::newRow("wakeupChannel 1") << "wakeupChannel" << 1 << 1 << 2;
        // Only 0 and 1 are choices here, so 3 is limited to 1 and stored as 2.
        QTest::newRow("wakeupChannel 3") << "wakeupChannel" << 3 << 1 << 2;
        QTest::newRow("channelsMTS 3") << "channelsMTS" << 3 << 3 << 3;
        QTest::newRow("macroPerCycle") << "macroPerCycle" << 1234 << 1234 << 1234;
        // Plain numbers are not limited by the setter; the editor's range does not apply to
        // setProperty().
        QTest::newRow("NIT beyond the editor") << "NIT" << 99999 << 99999 << 99999;
        QTest::newRow("gChannels, no editor") << "gChannels" << 2 << 2 << 2;
    }

    void propertyMappings()
    {
        QFETCH(QString, property);
        QFETCH(int, written);
        QFETCH(int, stored);
        QVERIFY(m_source->setProperty(qPrintable(property), written));
        QTEST(m_source->property(qPrintable(property)).toInt(), "read");
        const KyFlexRayChannel::ClusterConfig& c = m_source->getClusterConfig();
        // Only baudRate differs in name from its field: the index is stored as the rate in
        // baudrate. The other properties share the field's name.
        const QString field = property == QLatin1String("baudRate") ? QStringLiteral("baudrate") : property;
        const int at = m_source->metaObject()->indexOfProperty(qPrintable(field));
        QVERIFY(at >= 0);
        // Every int property of a field reads the record directly.
        const QMap<QString, int> fields{{"baudrate", c.baudrate},       {"pChannels", c.pChannels},
                                        {"wakeupChannel", c.wakeupChannel}, {"channelsMTS", c.channelsMTS},
                                        {"macroPerCycle", c.macroPerCycle}, {"NIT", c.NIT},
                                        {"gChannels", c.gChannels}};
        // A field missing from the map yields 0, so a new row in the table also needs an entry
        // here.
        QCOMPARE(fields.value(field), stored);
    }

    // Every stored property survives save and load, the three channel sets
    // included; an older element without most attributes keeps the defaults.
    void elementRoundTrip()
    {
        // Switching the startup frame on reports a change of CCStartupSlotID, a different property
        // from the one that was set. An editor showing the slot id depends on that signal.
        QSignalSpy slotEditor(m_source.data(), &KyComponent::propertyChanged);
        m_source->setUseCCStartupFrame(true);
        QCOMPARE(slotEditor.count(), 1);
        QCOMPARE(slotEditor.first().at(0).toString(), QStringLiteral("CCStartupSlotID"));
        m_source->setSpyMode(true);
        m_source->setCCStartupSlotID(77);
        m_source->setBaudRateIndex(1);
        m_source->setMacroPerCycle(3636);
        m_source->setAllowHaltDueToClock(1);
        m_source->setPChannels(1);
        m_source->setWakeupChannel(1);
        m_source->setChannelsMTS(3);
        m_source->setCASRxLowMax(80);
        m_source->setMicroPerMacroNom(5); // no editor: not stored
        m_source->setCommentText(QStringLiteral("bench A"));

        KyReference<KyCANDBC> database(new KyCANDBC);
        // The database is attached before saving so that the element contains a list entry, and
        // detached afterwards so that only the saved element still names it.
        m_source->attachDBC(database);

        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("source"));
        m_source->save(doc, element);
        const QDomElement dbcList = element.firstChildElement(QStringLiteral("attached_dbc_list"));
        QCOMPARE(dbcList.firstChildElement(QStringLiteral("dbc")).attribute(QStringLiteral("name")),
                 database->getObjectText());
        m_source->detachDBC(database);
        QVERIFY(m_source->getAttachedDBCList().isEmpty());
        QCOMPARE(element.attribute("type"), QStringLiteral("flexray-device"));
        QCOMPARE(element.attribute("baudrate"), QStringLiteral("5000"));
        // Spy mode is written under two names. The older element further down has only spy_mode
        // and still loads as switched on.
        QCOMPARE(element.attribute("spy_mode"), QStringLiteral("1"));
        QCOMPARE(element.attribute("spyMode"), QStringLiteral("1"));
        // The element stores the property's value 1, not the 2 held in the record. The baud rate
        // goes the other way: the rate 5000 is written, not its index.
        QCOMPARE(element.attribute("pChannels"), QStringLiteral("1"));
        QVERIFY(!element.hasAttribute("microPerMacroNom"));
        QVERIFY(!element.hasAttribute("baudRate"));
        // The comment text is not an attribute under its property name, yet it has to come back on
        // load, as checked below.
        QVERIFY(!element.hasAttribute("commentText"));

        // Created without a channel, so the channel found after load() can only come from the
        // element.
        KyReference<OpenSource> loaded(new OpenSource(nullptr, 0, m_project.data()));
        loaded->load(m_project.data(), element);
        QCOMPARE(loaded->getChannel().data(), static_cast<KyFlexRayChannel*>(channel()));
        // Walks all registered property descriptors, so a property added later is covered without
        // a change here, provided it was set to something other than its default above.
        for (int i = 0; i < m_source->getPropertyCount(); ++i) {
            const QString name = m_source->getPropertyDescriptor(i)->getObjectText();
            QCOMPARE(loaded->property(qPrintable(name)), m_source->property(qPrintable(name)));
        }
        QCOMPARE(loaded->getPChannels(), 1);
        QCOMPARE(loaded->getWakeupChannel(), 1);
        QCOMPARE(loaded->getChannelsMTS(), 3);
        // Set to 5 before saving but not stored, so the loaded source shows the default 0.
        QCOMPARE(loaded->getClusterConfig().microPerMacroNom, 0);
        QCOMPARE(loaded->getCommentText(), QStringLiteral("bench A"));

        // An element of an older project: only the first keys.
        QDomElement old = doc.createElement(QStringLiteral("source"));
        // The device number selects the channel: this is the index of the first driver's second
        // channel, hence CC-B below.
        old.setAttribute("device_no", m_first->deviceIndex(1));
        old.setAttribute("spy_mode", "1");
        old.setAttribute("coldStartAttempts", "9");
        KyReference<OpenSource> fromOld(new OpenSource(nullptr, 0, m_project.data()));
        fromOld->setMacroPerCycle(1); // a load starts from the defaults
        fromOld->load(m_project.data(), old);
        const KyFlexRayChannel::ClusterConfig defaults;
        QCOMPARE(fromOld->getClusterConfig().macroPerCycle, defaults.macroPerCycle);
        QCOMPARE(fromOld->getClusterConfig().listenTimeout, defaults.listenTimeout);
        QCOMPARE(fromOld->getClusterConfig().baudrate, defaults.baudrate);
        QCOMPARE(fromOld->getClusterConfig().pChannels, defaults.pChannels);
        QCOMPARE(fromOld->getClusterConfig().coldStartAttempts, 9);
        QCOMPARE(fromOld->getCCStartupSlotID(), 1);
        QVERIFY(fromOld->getSpyMode());
        QCOMPARE(fromOld->getChannel()->getObjectText(), QStringLiteral("CC-B"));
    }

    // An index beyond the channel list is refused: index, channel and
    // display text stay; a valid one binds its channel.
    void deviceChoice()
    {
        const int a = m_first->deviceIndex(0);
        QCOMPARE(m_source->getDisplayText(), QStringLiteral("FR%1").arg(a));
        QCOMPARE(m_source->getObjectText(), QStringLiteral("CC-A (Index %1)").arg(a));
        // Four channels start at a, so a + 4 is the first index past the end and a + 3 the last
        // valid one, CC-D.
        m_source->setDevice(a + 4);
        QCOMPARE(m_source->getDevice(), a);
        QCOMPARE(m_source->getDisplayText(), QStringLiteral("FR%1").arg(a));
        QCOMPARE(m_source->getChannel().data(), static_cast<KyFlexRayChannel*>(channel()));
        m_source->setDevice(a + 3);
        QCOMPARE(m_source->getChannel()->getObjectText(), QStringLiteral("CC-D"));
        QCOMPARE(m_source->getDisplayText(), QStringLiteral("FR%1").arg(a + 3));
        // Without a channel the object text still shows the index it was given, and isVirtual()
        // answers false.
        KyReference<OpenSource> none(new OpenSource(nullptr, 3, nullptr));
        QCOMPARE(none->getObjectText(), QStringLiteral("Unknown FlexRay device (Index 3)"));
        QVERIFY(!none->isVirtual());
    }

    // Capture hands the channel's configuration and switches to activate,
    // times items from activation, keeps this node's transmissions out of
    // receive, and refuses a device change while running.
    void captureAndReceive()
    {
        // The settings come before arm(), because the channel receives its configuration when it
        // is activated.
        m_source->setCCStartupSlotID(12);
        m_source->setUseCCStartupFrame(true);
        m_source->setColdStartMode(true);
        m_source->setMacroPerCycle(4000);
        // The queue is acquired before arming, so that it is there when the first frame arrives.
        KyReference<KyQueue> listener(m_source->acquireDataQeue());
        QVERIFY(arm());
        QCOMPARE(channel()->activatedWith.macroPerCycle, 4000);
        QCOMPARE(channel()->switches, (QList<bool>{false, false, true}));
        QCOMPARE(channel()->startupSlot, 12);
        // Six frames, 5000 microseconds apart. The one for cycle 2 carries the extra bit 0x40,
        // which marks it as sent by this node.
        for (int cycle = 0; cycle < 6; ++cycle)
            channel()->queue({5, quint8(cycle), QByteArray(2, char(cycle)), cycle == 2 ? 0x2040u : 0x2000u,
                              qint64(cycle) * 5000});
        QList<KyReference<KyFlexRayFrameData>> got;
        QElapsedTimer t;
        t.start();
        // Ends with the sixth frame or after three seconds, so a missing frame fails the count
        // below instead of hanging the test.
        while (got.size() < 6 && t.elapsed() < 3000) {
            KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(listener->get(50));
            if (item)
                got << KyReference<KyFlexRayFrameData>(static_cast<KyFlexRayFrameData*>(static_cast<KyData*>(item.data())));
        }
        // The listener gets all six, including this node's own transmission; only the script's
        // receive() leaves that one out.
        QCOMPARE(got.size(), 6);
        // Cycles 1 and 3 are two steps of 5000 apart. Differences are compared because the
        // absolute times depend on when the channel was activated.
        QCOMPARE(got[3]->getTimeStampInUs() - got[1]->getTimeStampInUs(), qint64(10000));
        QVERIFY(got[0]->getEventTimeInUs() >= 0);

        m_source->setDevice(m_first->deviceIndex(1));
        QCOMPARE(m_source->getChannel().data(), static_cast<KyFlexRayChannel*>(channel()));
        QVERIFY(!m_log.filter(QStringLiteral("WARNING: can't change device, source is not idle")).isEmpty());

        // Cycles 0, 1, 3, 4, 5 were queued (2 was sent by this node):
        // receive(1) keeps even cycles, dropping 1 and 3; receive() takes 5
        // and then finds nothing at once.
        const QString result = run(QStringLiteral(
            "var out = [];"
            "function attempt(f) { try { out.push(String(f())); } catch (e) { out.push(String(e)); } }"
            "attempt(function() { return source[0].receive(1, 500).join(' '); });"
            "attempt(function() { return source[0].receive(1, 500).join(' '); });"
            "attempt(function() { return source[0].receive().join(' '); });"
            "attempt(function() { return source[0].receive(); });"
            "out.join('|');"));
        // Each result lists slot, cycle, flags and then the bytes: "5 4 8192 4 4" is slot 5, cycle
        // 4, flags 0x2000 and two bytes of value 4. The fourth call has no frame left and throws.
        QCOMPARE(result, QStringLiteral("5 0 8192 0 0|5 4 8192 4 4|5 5 8192 5 5|"
                                        "Error: Timed out waiting for FlexRay frame"));
    }

    // A recorded session: the source's log read with struct (279-byte
    // records, times relative to the session start), then played back and
    // seeked past its first half.
    void recordPlayAndSeek()
    {
        KyReference<KyQueue> listener(m_source->acquireDataQeue());
        QVERIFY(arm());
        QVERIFY(m_project->startRecord(QStringLiteral("Run"), QString()));
        // Items time-stamped from activation as a controller would: now and
        // every 5 ms after.
        const qint64 now = channel()->sinceActivationInUs();
        // Slot, cycle and length all depend on i, so each record can be recognised: slot 5 + i, 4
        // * i bytes of value 0x10 + i. Only the first, empty one is also flagged as a null frame.
        for (int i = 0; i < 6; ++i)
            channel()->queue({quint16(5 + i), quint8(i), QByteArray(4 * i, char(0x10 + i)), 0x2000u | (i ? 0 : 0x4u),
                              now + qint64(i) * 5000});
        // The last frame is stamped 25 ms after now; the pause lets that moment pass before the
        // frames are collected.
        QTest::qWait(50);
        int seen = 0;
        QElapsedTimer t;
        t.start();
        while (seen < 6 && t.elapsed() < 3000) {
            if (KyReference<KyRefCountingObjBase>::adopt(listener->get(50)))
                ++seen;
        }
        QCOMPARE(seen, 6);
        // The spy has to exist before stop(), since the signal may be sent during that call. The
        // check below therefore waits only if nothing has arrived yet.
        QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
        m_project->stop();
        if (seekDone.isEmpty())
            seekDone.wait(3000);
        KySession* session = m_project->getCurrentSession();
        QVERIFY(session);
        const KyReference<KyLogDataFile> file = kyTestLogFile(session, m_source.data());
        const QString path = file ? file->getPathAndFileName() : QString();
        QVERIFY(path.endsWith(QLatin1String(".frg")));
        const QJsonObject doc = kyPythonReadFRG(path);
        QCOMPARE(doc.value("magic").toString(), QStringLiteral("f3f3dbadfc11c2c3"));
        QCOMPARE(doc.value("header").toString(), QStringLiteral("Pelkora FlexRay data log"));
        QCOMPARE(doc.value("trailing").toInt(), 0);
        const QJsonArray records = doc.value("records").toArray();
        QCOMPARE(records.size(), 6);
        for (int i = 0; i < 6; ++i) {
            const QJsonObject r = records[i].toObject();
            QCOMPARE(r.value("slot").toInt(), 5 + i);
            QCOMPARE(r.value("cycle").toInt(), i);
            QCOMPARE(r.value("length").toInt(), 4 * i);
            // Absolute times depend on when recording began, so only the distance to the previous
            // record is checked.
            if (i)
                QCOMPARE(qint64(r.value("time").toDouble()) - qint64(records[i - 1].toObject().value("time").toDouble()),
                         qint64(5000));
        }
        QCOMPARE(records[0].toObject().value("flags").toInt(), 0x2004);
        // The sixth record has 20 bytes, so index 19 is its last payload byte, 0x10 + 5.
        QCOMPARE(records[5].toObject().value("data").toArray().at(19).toInt(), 0x15);

        // Empties the queue so that frames left from the live capture are not counted as played
        // back. The same is done again before the second playback.
        while (KyReference<KyRefCountingObjBase>::adopt(listener->get(0))) {
        }
        QVERIFY(m_project->playSession(session));
        seen = 0;
        t.restart();
        while (seen < 6 && t.elapsed() < 3000) {
            if (KyReference<KyRefCountingObjBase>::adopt(listener->get(50)))
                ++seen;
        }
        QCOMPARE(seen, 6);
        m_project->stop();
        m_source->waitForIdle();
        const qint64 third = qint64(records[3].toObject().value("time").toDouble());
        // The seek is requested only once the project is idle again after playback.
        QVERIFY(QTest::qWaitFor([this] { return m_project->getCurrentState() == KyProject::Idle; }, 3000));
        // Record 3 is the one with slot 8. Seeking to one microsecond before it keeps it in the
        // playback, so 8, 9 and 10 are what remains of the six.
        QVERIFY2(m_project->seekToPositionForSession(session, third - 1), qPrintable(m_log.join('\n')));
        // The first signal belongs to the end of the recording, so the seek is done when a second
        // one has been counted or arrives within the time limit.
        QVERIFY(seekDone.count() > 1 || seekDone.wait(3000));
        while (KyReference<KyRefCountingObjBase>::adopt(listener->get(0))) {
        }
        QVERIFY(m_project->playSession(session));
        QList<quint32> replayed;
        t.restart();
        while (replayed.size() < 3 && t.elapsed() < 3000) {
            KyReference<KyRefCountingObjBase> item = KyReference<KyRefCountingObjBase>::adopt(listener->get(50));
            if (item)
                replayed << static_cast<KyFlexRayFrameData*>(static_cast<KyData*>(item.data()))->getId();
        }
        QCOMPARE(replayed, (QList<quint32>{8, 9, 10}));
        m_source->releaseDataQueue(listener);
    }

    // Start failures are logged with the channel's error and leave the
    // channel closed.
    void startFailures_data()
    {
        QTest::addColumn<bool>("failOpen");
        QTest::addColumn<QString>("message");
        QTest::newRow("open") << true << "Failed to open FlexRay channel (test channel refuses)";
        QTest::newRow("activate") << false << "Failed to activate FlexRay channel (test channel refuses)";
    }

    void startFailures()
    {
        QFETCH(bool, failOpen);
        channel()->failOpen = failOpen;
        // Exactly one of the two steps fails in each row, so the activate row gets past a
        // successful open first.
        channel()->failActivate = !failOpen;
        // The session is prepared directly and not through arm(), because the start is meant to
        // fail here.
        m_project->prepareSession();
        QTest::qWait(300);
        // The switches are cleared before the first check: a failing check leaves the function,
        // and the shared channel would then keep refusing in later tests.
        channel()->failOpen = false;
        channel()->failActivate = false;
        QFETCH(QString, message);
        // value(0) gives an empty string if nothing was logged, so the check fails cleanly instead
        // of indexing an empty list.
        const QString logged = m_log.filter(QStringLiteral("FlexRay channel (")).value(0);
        QVERIFY2(logged.endsWith(message), qPrintable(logged));
        // This matters for the activate row, where the channel had been opened and must be closed
        // again.
        QVERIFY(!channel()->isOpen);
    }

    // A failing read ends the capture with the channel's error in the log.
    void readError()
    {
        QVERIFY(arm());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("KyFlexRaySource::captureFrame.*error reading FlexRay msg"));
        channel()->readError = true;
        const bool logged = QTest::qWaitFor(
            [this] { return !m_log.filter(QStringLiteral("ERROR: failed to receive from FlexRay channel test channel refuses")).isEmpty(); },
            3000);
        // Cleared before the result is checked, so that a failure here does not leave the shared
        // channel in error for the next test.
        channel()->readError = false;
        QVERIFY(logged);
    }

    // Search matches id, data and time texts only.
    void searchText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("match");
        QTest::newRow("slot and cycle") << "0005-03" << true;
        QTest::newRow("payload") << "de ad" << true;
        // 1500000 microseconds are shown as 00:00:01.500, and the search text is the beginning of
        // that.
        QTest::newRow("event time") << "00:00:01.5" << true;
        QTest::newRow("event text") << "resync" << true;
        QTest::newRow("absent") << "beef" << false;
    }

    void searchText()
    {
        QFETCH(QString, text);
        const quint8 bytes[] = {0xde, 0xad};
        // Slot 5 and cycle 3 give the id text "0005-03", and the two bytes give "de ad"; these are
        // the texts the first rows look for.
        KyReference<KyData> f(new KyFlexRayFrameData(5, 3, bytes, 2, 0, 1500000, 0));
        const QByteArray event("clock\nresync");
        KyReference<KyData> e(new KyFlexRayFrameData(0, 3, reinterpret_cast<const quint8*>(event.constData()),
                                                     quint32(event.size()), 0x20000, 0, 0));
        // A row passes if either record matches, so the "beef" row requires that neither does.
        QTEST(m_source->matchSearchText(f, Qt::CaseInsensitive, text)
                  || m_source->matchSearchText(e, Qt::CaseInsensitive, text),
              "match");
    }

    // Script transmissions as the channel sees them, with their errors.
    void scriptSend()
    {
        KyReference<OpenSource> orphan(new OpenSource(nullptr, 0, m_project.data()));
        m_project->addDataSource(orphan.data());
        // The source without a channel is disabled so that it does not stop the project from
        // arming; its script methods can still be called.
        orphan->setDisabled(true);
        QVERIFY(arm());
        QList<int> many;
        for (int i = 0; i < 300; ++i)
            many << i;
        // send() takes mode, slot, data and an optional time-out; scheduleTx() takes base cycle,
        // repetition, slot and data. The value 0x104 checks that only the low 8 bits are sent, as
        // 04. Three bytes are refused because the static payload here is four, and the repetitions
        // 0 and 65 are refused as out of range.
        const QString result = run(QStringLiteral(
            "var out = [];"
            "function attempt(f) { try { f(); out.push('ok'); } catch (e) { out.push(String(e)); } }"
            "var many = []; for (var i = 0; i < 300; ++i) many.push(i);"
            "attempt(function() { source[0].send(1, 0x41, []); });"
            "attempt(function() { source[0].send(0, 0x42, many, 20); });"
            "attempt(function() { source[0].scheduleTx(1, 4, 5, [1, 2, 3, 0x104]); });"
            "attempt(function() { source[0].scheduleTx(1, 4, 5, [1, 2, 3]); });"
            "attempt(function() { source[0].scheduleTx(0, 0, 5, [1, 2, 3, 4]); });"
            "attempt(function() { source[0].scheduleTx(0, 65, 5, [1, 2, 3, 4]); });"
            "attempt(function() { source[0].stopTx(1, 4, 5); });"
            "attempt(function() { source[0].send(3, 5, [1]); });"
            "attempt(function() { source[1].send(1, 5, [1]); });"
            "attempt(function() { source[1].scheduleTx(1, 4, 5, [1, 2, 3, 4]); });"
            "attempt(function() { source[1].stopTx(1, 4, 5); });"
            "attempt(function() { source[1].receive(); });"
            "out.push(source[0].isVirtual(), source[0].getLastErrorText(), source[1].getLastErrorText());"
            "out.join('|');"));
        // The first twelve entries follow the attempts in order. The last two show that the error
        // text comes from the channel, and is empty for a source that has none.
        QCOMPARE(result.split(QLatin1Char('|')),
                 (QStringList{"ok", "ok", "ok", "Error: Invalid data size", "Error: Invalid cycle repetition",
                              "Error: Invalid cycle repetition", "ok", "Error: Invalid TX mode",
                              "Error: No FlexRay channel", "Error: No FlexRay channel", "Error: No FlexRay channel",
                              "Error: No FlexRay channel", "false", "test channel refuses", ""}));
        const QList<KyTestFlexRayChannel::Write> w = channel()->takeWrites();
        // Of the eight calls on source[0] four were refused by their argument checks before
        // anything reached the channel.
        QCOMPARE(w.size(), 4);
        // A null frame: length 0 and flag 0x4, once.
        QCOMPARE(w[0].mode, 1u);
        QCOMPARE(w[0].slot, quint16(0x41));
        QCOMPARE(w[0].payload.size(), 0);
        QCOMPARE(w[0].flags, 0x4u);
        QCOMPARE(w[0].repetition, quint8(1));
        // 300 values: 254 bytes, low 8 bits each; the write waits at most 1 ms.
        QCOMPARE(w[1].payload.size(), 254);
        QCOMPARE(quint8(w[1].payload[253]), quint8(253));
        QCOMPARE(w[1].timeoutInMs, 1);
        // On schedule: cyclic, flag 0x400, base cycle and repetition as given.
        QCOMPARE(w[2].mode, 0u);
        QCOMPARE(w[2].flags, 0x400u);
        QCOMPARE(w[2].baseCycle, quint8(1));
        QCOMPARE(w[2].repetition, quint8(4));
        QCOMPARE(w[2].payload, QByteArray::fromHex("01020304"));
        // Off: mode 2 with 2 x payloadLengthStatic zero bytes.
        QCOMPARE(w[3].mode, 2u);
        QCOMPARE(w[3].flags, 0u);
        QCOMPARE(w[3].payload, QByteArray(4, 0));

        channel()->capabilities = KyFlexRayChannel::CapabilityVirtual;
        // The answer follows the channel's capabilities at the time of the call, so the changed
        // value shows without re-arming. It is reset below because the channel is shared.
        QCOMPARE(run(QStringLiteral("source[0].isVirtual()")), QStringLiteral("true"));
        channel()->capabilities = 0;
    }

    // A controller that stays busy (-2) is retried until the time-out, then
    // the send fails with its error; another failure fails at once.
    void busyChannel_data()
    {
        QTest::addColumn<int>("rc");
        QTest::addColumn<int>("minimumMs");
        QTest::addColumn<int>("minimumWrites");
        // The script passes a time-out of 200 ms; 150 leaves room for timer inaccuracy, and two
        // writes are the least that proves a retry.
        QTest::newRow("busy") << int(KyFlexRayChannel::Busy) << 150 << 2;
        QTest::newRow("timeout") << int(KyFlexRayChannel::Timeout) << 150 << 2;
        QTest::newRow("invalid") << int(KyFlexRayChannel::InvalidArgument) << 0 << 1;
    }

    void busyChannel()
    {
        QFETCH(int, rc);
        QFETCH(int, minimumMs);
        QVERIFY(arm());
        // Set only after arming and left in place; init() restores the result for the next test.
        channel()->writeResult = rc;
        QElapsedTimer t;
        t.start();
        const QString result = run(QStringLiteral(
            "try { source[0].send(0, 7, [1, 2, 3, 4], 200); 'sent'; } catch (e) { String(e); }"));
        const qint64 took = t.elapsed();
        QCOMPARE(result, QStringLiteral("Error: Send FlexRay frame failed: test channel refuses"));
        QVERIFY2(took >= minimumMs && took < 3000, qPrintable(QString::number(took)));
        QFETCH(int, minimumWrites);
        QVERIFY(channel()->takeWrites().size() >= minimumWrites);
    }

    // A database frame goes out cyclically from its cycle count with its
    // repetition; other records are refused.
    void sendDecodedFrame()
    {
        const QByteArray payload = QByteArray::fromHex("11223344");
        KyReference<KyFlexRayFrameData> f(new KyFlexRayFrameData(
            0x21, 3, reinterpret_cast<const quint8*>(payload.constData()), 4, 0x10, 0, 0));
        f->setCycleRepetition(8);
        // The project is not armed here: the frame goes directly to the channel from the calling
        // thread.
        QVERIFY(m_source->sendSAEData(f.data()));
        const QList<KyTestFlexRayChannel::Write> w = channel()->takeWrites();
        QCOMPARE(w.size(), 1);
        QCOMPARE(w[0].mode, 0u);
        QCOMPARE(w[0].baseCycle, quint8(3));
        QCOMPARE(w[0].repetition, quint8(8));
        QCOMPARE(w[0].slot, quint16(0x21));
        QCOMPARE(w[0].payload, payload);
        // The frame's own flags are passed on as they are; the 0x400 seen with scheduleTx() is not
        // added.
        QCOMPARE(w[0].flags, 0x10u);
        QCOMPARE(w[0].timeoutInMs, 0);
        channel()->writeResult = KyFlexRayChannel::Busy;
        // The write is made with a time-out of 0, and a busy channel is reported to the caller as
        // false.
        QVERIFY(!m_source->sendSAEData(f.data()));
    }
};

// As the test class with Q_OBJECT sits in this .cpp, the moc output is included below it.
QTEST_MAIN(TestKyFlexRaySource)
#include "tst_kyflexraysource.moc"
