// KyUDPSocketSource: settings, texts and the project element on the GUI
// thread; client and server sockets against real peers on 127.0.0.1 and
// 127.0.0.2 (python3, socat, Qt sockets) through a project armed with the
// source; the send results of each mode; the record queue's overrun mark;
// the recorded log read back; the server's client filter in live playback.
#include "kydatasourceiterator.h"
#include "kyethernettestsource.h"
#include "kylogdatafile.h"
#include "kypropertydescriptor.h"
#include "kyqueue.h"
#include "kysession.h"
#include "kytestclock.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kyudpdata.h"
#include "kyudpsocketsource.h"
#include "kyudpsocketsourceprivate.h"
#include "kyudptestpeer.h"

#include <QtCore/QSemaphore>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtXml/QDomDocument>

#include <cstring>
#include <memory>

namespace {

// The worker's hooks called on the test thread.
class CaptureUDPSource : public KyUDPSocketSource
{
public:
    using KyUDPSocketSource::KyUDPSocketSource;
    using KyUDPSocketSource::captureFrame;
    using KyUDPSocketSource::finishCapture;
    using KyUDPSocketSource::setupSourceForCapture;
    // Gives the tests the private object, through which they fill recordQueue, look at the open
    // socket and read receivedBytes. The first two are used here after setupSourceForCapture or
    // once the worker has signalled its connection, when both are in place.
    KyUDPSocketSourcePrivate* priv() const { return d; }

protected:
    // A protected destructor makes the compiler reject an instance on the stack or a plain delete,
    // so the tests hold this class through KyReference.
    ~CaptureUDPSource() override = default;
};

const QHostAddress Local1(QStringLiteral("127.0.0.1"));
const QHostAddress Local2(QStringLiteral("127.0.0.2"));

} // namespace

// The tests work in two ways. Those using addSource let the armed project run the capture in a
// worker and watch it through a listener queue. Those using CaptureUDPSource call
// setupSourceForCapture, captureFrame and finishCapture themselves, mostly on the test thread
// without a worker, so that they decide when the socket and the record queue are read.
class TestKyUDPSocketSource : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and again before each data row, so no row sees
    // the sources, sessions or log lines of the one before.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_log.clear();
    }
    // Qt Test also calls this after a failed check or a skip, which return from the test early. A
    // test that leaves its project armed therefore relies on the stop here.
    void cleanup()
    {
        // The project is stopped first, then released, and the directory goes last: a session
        // still running would otherwise lose the folder it records into.
        if (m_project)
            m_project->stop();
        m_project = nullptr;
        m_dir.reset();
    }

    void names_data()
    {
        QTest::addColumn<int>("mode");
        // One column serves three fields, so names() decides by the mode which setter gets the
        // value.
        QTest::addColumn<QString>("address"); // client, listen or spy-to address by mode
        QTest::addColumn<QString>("spyFrom");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("displayIndex");
        QTest::addColumn<QString>("shortName");
        QTest::addColumn<QString>("longName");
        // A display index of -1 leaves the "#" part out, and other values show one higher: index 2
        // in the next row gives "#3". A source that was never configured still has a full text,
        // with an empty address and port 0.
        QTest::newRow("new source") << 0 << "" << "" << 0 << -1 << "U@0"
                                    << "UDP@:0 - U@0";
        QTest::newRow("client") << 0 << "10.0.0.5" << "" << 4000 << 2 << "U@4000#3"
                                << "UDP@10.0.0.5:4000 - U@4000#3";
        QTest::newRow("server") << 1 << "0.0.0.0" << "" << 2368 << 0 << "U@2368#1"
                                << "UDP-SVR@0.0.0.0:2368 - U@2368#1";
        QTest::newRow("spy to host and port") << 2 << "192.168.1.201:2368" << "" << 7 << 0 << "U:2368#1"
                                              << "UDP-Spy@*->192.168.1.201:2368 - U:2368#1";
        QTest::newRow("spy from port first") << 2 << "10.0.0.9:80" << " 10.0.0.2 :49152" << 7 << -1 << "U:49152"
                                             << "UDP-Spy@10.0.0.2:49152->10.0.0.9:80 - U:49152";
        // Without an address each end is shown as "*", and without a port the short name shrinks
        // to "U", still ignoring the 7.
        QTest::newRow("spy without ports") << 2 << "" << "" << 7 << -1 << "U"
                                           << "UDP-Spy@*->* - U";
    }
    void names()
    {
        QFETCH(int, mode);
        QFETCH(QString, address);
        QFETCH(QString, spyFrom);
        QFETCH(int, port);
        QFETCH(int, displayIndex);
        QFETCH(QString, shortName);
        QFETCH(QString, longName);
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.get()));
        source->setSocketMode(mode);
        source->setSocketPort(port);
        // The two address fields that do not belong to the mode are emptied, so a text built from
        // the wrong field would lack its address and fail the comparison.
        source->setClientAddress(mode == 0 ? address : QString());
        source->setListenAddress(mode == 1 ? address : QString());
        source->setSpyToAddress(mode == 2 ? address : QString());
        source->setSpyFromAddress(spyFrom);
        source->setDisplayIndex(displayIndex);
        QCOMPARE(source->getDisplayText(), shortName);
        QCOMPARE(source->getObjectText(), longName);
        source->setUserDisplayText(QStringLiteral("Lidar"));
        QCOMPARE(source->getObjectText(), QStringLiteral("Lidar - ") + shortName);
        source->setUserShortDisplayText(QStringLiteral("LID1"));
        QCOMPARE(source->getDisplayText(), QStringLiteral("LID1"));
    }

    // The property page's rows, in order, and the source's fixed answers.
    void propertiesAndKind()
    {
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.get()));
        using P = KyPropertyDescriptor;
        // Each entry holds the Qt property name, the label shown to the user and the kind of
        // editor, in the order of the page.
        const QList<std::tuple<QString, QString, P::Type>> expected{
            {"displayText", "Display name", P::LineEdit},         {"shortDisplayText", "Short name", P::LineEdit},
            {"socketMode", "Socket mode", P::Choice},             {"ethernetSource", "Spy on", P::Choice},
            {"listenAddress", "Listen address", P::LineEdit},     {"clientAddressFilter", "Client filter", P::LineEdit},
            {"clientAddress", "Client address", P::LineEdit},     {"spyFromAddress", "From address", P::LineEdit},
            {"spyToAddress", "To address", P::LineEdit},          {"socketPort", "Port", P::SpinBox},
            {"shareAddress", "Share address", P::CheckBoxRow},    {"reuseAddress", "Reuse address", P::CheckBoxRow},
            {"commentText", "Comment", P::TextEdit}};
        // The data source's own rows come first.
        int first = 0;
        // The inherited rows are counted rather than assumed, so a change in their number does not
        // disturb this test. If "displayText" is missing, the loop stops at the null descriptor
        // past the end and the first QVERIFY(p) below fails.
        while (source->getPropertyDescriptor(first)
               && source->getPropertyDescriptor(first)->getObjectText() != QLatin1String("displayText"))
            ++first;
        for (int i = 0; i < expected.size(); ++i) {
            KyReference<P> p = source->getPropertyDescriptor(first + i);
            QVERIFY(p);
            QCOMPARE(p->getObjectText(), std::get<0>(expected.at(i)));
            QCOMPARE(p->getDisplayName(), std::get<1>(expected.at(i)));
            QCOMPARE(p->getType(), std::get<2>(expected.at(i)));
            // A row's name must also exist as a Qt property of the source. indexOfProperty returns
            // -1 for an unknown name, which catches a row whose property was renamed or dropped.
            QVERIFY(source->metaObject()->indexOfProperty(qPrintable(std::get<0>(expected.at(i)))) >= 0);
        }
        // The index after the last expected row must give null; a row added at the end of the page
        // fails here until the list above knows it.
        QVERIFY(!source->getPropertyDescriptor(first + expected.size()));
        // The position in this list is the mode number used throughout: 0 client, 1 server, 2 spy.
        QCOMPARE(source->property("socketModeList").toStringList(),
                 (QStringList{"Client mode", "Server mode", "Spy mode"}));
        QCOMPARE(source->getType(), QStringLiteral("udp-socket"));
        QCOMPARE(source->getScriptParameters(), QStringLiteral("(time,flags,id,data)"));
        QVERIFY(qobject_cast<KyUDPSocketInterface*>(source.get()));
        const QList<QAction*> actions = source->actions(nullptr);
        QVERIFY(!actions.isEmpty());
        QCOMPARE(actions.last()->text(), QStringLiteral("Live playback settings"));
    }

    // Mode changes announce the mode's fields; an invalid or equal mode
    // changes and announces nothing. Spy mode takes the project's first
    // Ethernet source and gives it back when it is left.
    void socketModeChanges()
    {
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.get()));
        QSignalSpy changed(source.get(), &KyComponent::propertyChanged);
        QSignalSpy parent(source.get(), &KySource::parentSourceChanged);
        // 3 and -1 lie just outside the range 0 to 2, and 0 is the mode a new source already has.
        // The signal count of 0 covers all three calls.
        source->setSocketMode(3);
        source->setSocketMode(-1);
        source->setSocketMode(0);
        QCOMPARE(source->getSocketMode(), 0);
        QCOMPARE(changed.size(), 0);

        // Without Ethernet sources there is nothing to spy on.
        source->setSocketMode(2);
        QVERIFY(!source->getEthernetSource());
        QVERIFY(!source->property("ethernetSourceVisible").toBool());
        // The index reads 0 although no source is chosen, so 0 does not prove that something is
        // being spied on. getEthernetSource is what tells the two cases apart.
        QCOMPARE(source->property("ethernetSource").toInt(), 0);
        QCOMPARE(source->property("socketPortVisible").toInt(), 0);
        source->setSocketMode(0);

        // Two sources are needed to show that entering spy mode takes the first one, and that the
        // index selects by the order in which they were added to the project.
        KyReference<KyEthernetTestSource> first(new KyEthernetTestSource(QStringLiteral("eth-a")));
        KyReference<KyEthernetTestSource> second(new KyEthernetTestSource(QStringLiteral("eth-b"), 1));
        m_project->addDataSource(first.get());
        m_project->addDataSource(second.get());
        // The spies are emptied so that the counts and the first announced name below belong to
        // the next mode change alone.
        changed.clear();
        parent.clear();
        source->setSocketMode(2);
        QCOMPARE(source->getEthernetSource(), first.get());
        // The spied Ethernet source also becomes the parent source, and parentSourceChanged must
        // come exactly once for the change.
        QCOMPARE(source->getParentSource().get(), static_cast<KySource*>(first.get()));
        QCOMPARE(parent.size(), 1);
        QVERIFY(source->property("ethernetSourceVisible").toBool());
        QCOMPARE(source->property("ethernetSourceList").toStringList(),
                 (QStringList{first->getObjectText(), second->getObjectText()}));
        QCOMPARE(changed.first().first().toString(), QStringLiteral("ethernetSource"));
        source->setEthernetSourceIndex(1);
        QCOMPARE(source->getEthernetSourceIndex(), 1);
        // Index 5 is past the end of the two entries. The call must leave the second source
        // selected rather than clear the choice or wrap around.
        source->setEthernetSourceIndex(5);
        QCOMPARE(source->getEthernetSource(), second.get());

        changed.clear();
        parent.clear();
        source->setSocketMode(1);
        QVERIFY(!source->getEthernetSource());
        QVERIFY(!source->getParentSource());
        QCOMPARE(parent.size(), 1);
        QStringList names;
        // The names are compared as a whole list, so a missing, repeated or reordered announcement
        // fails. "ethernetSource" heads it because leaving spy mode has just dropped the spied
        // source.
        for (const QList<QVariant>& c : changed)
            names << c.first().toString();
        QCOMPARE(names, (QStringList{"ethernetSource", "socketPort", "shareAddress", "reuseAddress",
                                     "clientAddressFilter", "listenAddress", "clientAddress", "spyFromAddress",
                                     "spyToAddress"}));
        // Server mode shows the fields that describe a listening socket; the client address is
        // checked to be hidden further down. QVERIFY2 passes the property name on as the failure
        // text, as the loop alone would not tell which one failed.
        for (const char* visible : {"listenAddressVisible", "shareAddressVisible", "reuseAddressVisible",
                                    "clientAddressFilterVisible"})
            QVERIFY2(source->property(visible).toBool(), visible);
        QCOMPARE(source->property("socketPortVisible").toInt(), 1);
        QVERIFY(!source->property("clientAddressVisible").toBool());
        m_project->removeDataSource(first.get());
        m_project->removeDataSource(second.get());
    }

    void loadAttributes_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("share");
        QTest::addColumn<QString>("reuse");
        QTest::addColumn<int>("expectedMode");
        QTest::addColumn<int>("expectedPort");
        QTest::addColumn<bool>("expectedShare");
        QTest::addColumn<bool>("expectedReuse");
        // Mode 7 is refused and the source stays in mode 2, which loadAttributes sets before
        // loading. The port and flags beside the bad mode must still be read.
        QTest::newRow("mode out of range keeps the mode") << "7" << "2368" << "0" << "1" << 2 << 2368 << false << true;
        // A share value of "2" counts as set, so the flag is not just a comparison with "1".
        QTest::newRow("no port reads 0") << "1" << QString() << "2" << "0" << 1 << 0 << true << false;
        QTest::newRow("no flags") << "0" << "9" << QString() << QString() << 0 << 9 << false << false;
    }
    void loadAttributes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, port);
        QFETCH(QString, share);
        QFETCH(QString, reuse);
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.get()));
        // Mode 2 differs from a new source's 0, so a mode that was kept can be told from one that
        // was reset.
        source->setSocketMode(2);
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        element.setAttribute(QStringLiteral("mode"), mode);
        const QList<std::pair<QString, QString>> optional{{"port", port}, {"share_address", share},
                                                          {"reuse_address", reuse}};
        for (const auto& attribute : optional) {
            // A null QString leaves the attribute out of the element altogether. The test is for
            // null and not for empty, as an empty string would still write an attribute with an
            // empty value.
            if (!attribute.second.isNull())
                element.setAttribute(attribute.first, attribute.second);
        }
        source->load(m_project.get(), element);
        QTEST(source->getSocketMode(), "expectedMode");
        QTEST(source->getSocketPort(), "expectedPort");
        QTEST(source->getShareAddress(), "expectedShare");
        QTEST(source->getReuseAddress(), "expectedReuse");
    }

    // Everything saved reads back, the spied Ethernet source by its id once
    // every component is loaded.
    void saveAndLoadRoundTrip()
    {
        KyReference<KyEthernetTestSource> ethernet(new KyEthernetTestSource);
        m_project->addDataSource(ethernet.get());
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.get()));
        // Besides the spy addresses, the fields of the client and server modes are filled, each
        // with its own value. All of them must survive, whatever the mode, and two swapped
        // attributes would show up.
        source->setSocketMode(2);
        source->setSpyToAddress(QStringLiteral("10.0.0.2:2368"));
        source->setSpyFromAddress(QStringLiteral("10.0.0.1"));
        source->setClientAddress(QStringLiteral("10.0.0.3"));
        source->setListenAddress(QStringLiteral("10.0.0.4"));
        source->setClientAddressFilter(QStringLiteral("10.0.0.5"));
        source->setShareAddress(true);
        source->setSocketPort(1234);
        source->setCommentText(QStringLiteral("roof lidar"));
        source->setUserDisplayText(QStringLiteral("Lidar"));
        source->setUserShortDisplayText(QStringLiteral("LID1"));
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        source->save(document, element);
        QCOMPARE(element.attribute(QStringLiteral("type")), QStringLiteral("udp-socket"));
        // The file holds the object ID and not the name or list index, so the link does not depend
        // on the order of the project's sources.
        QCOMPARE(element.attribute(QStringLiteral("ethernet_source_id")), QString::number(ethernet->getObjectID()));
        QCOMPARE(element.attribute(QStringLiteral("share_address")), QStringLiteral("1"));
        QCOMPARE(element.attribute(QStringLiteral("reuse_address")), QStringLiteral("0"));
        QCOMPARE(element.attribute(QStringLiteral("live_playback_send_on_device")), QStringLiteral("AUTO"));

        KyReference<KyUDPSocketSource> loaded(new KyUDPSocketSource(m_project.get()));
        QSignalSpy comment(loaded.get(), &KyUDPSocketSource::commentTextChanged);
        QSignalSpy parent(loaded.get(), &KySource::parentSourceChanged);
        loaded->load(m_project.get(), element);
        // load must leave the Ethernet source open, since that component may come later in the
        // project file. delayLoad then looks up the ID, and the two calls together may signal the
        // parent change once.
        QVERIFY(!loaded->getEthernetSource());
        loaded->delayLoad(m_project.get(), element);
        QCOMPARE(loaded->getEthernetSource(), ethernet.get());
        QCOMPARE(parent.size(), 1);
        QCOMPARE(comment.size(), 1);
        QCOMPARE(loaded->getObjectText(), QStringLiteral("Lidar - LID1"));
        QCOMPARE(loaded->getSocketMode(), 2);
        QCOMPARE(loaded->getSpyToAddress(), QStringLiteral("10.0.0.2:2368"));
        QCOMPARE(loaded->getSpyFromAddress(), QStringLiteral("10.0.0.1"));
        QCOMPARE(loaded->getClientAddress(), QStringLiteral("10.0.0.3"));
        QCOMPARE(loaded->getListenAddress(), QStringLiteral("10.0.0.4"));
        QCOMPARE(loaded->getClientAddressFilter(), QStringLiteral("10.0.0.5"));
        // Share is on and reuse is off, so the two flags cannot be mixed up unnoticed.
        QVERIFY(loaded->getShareAddress());
        QVERIFY(!loaded->getReuseAddress());
        QCOMPARE(loaded->getSocketPort(), 1234);
        QCOMPARE(loaded->getCommentText(), QStringLiteral("roof lidar"));
        m_project->removeDataSource(ethernet.get());
    }

    // A capturing client sends to its peer, records what it sent (0x40, the
    // peer as first end) and what the peer answers (0x4).
    void clientExchangesWithPeer_data()
    {
        QTest::addColumn<QString>("peer");
        QTest::newRow("python3") << "python3";
        QTest::newRow("socat UDP-RECV") << "socat";
    }
    void clientExchangesWithPeer()
    {
        QFETCH(QString, peer);
        std::unique_ptr<KyUDPTestPythonPeer> python;
        QProcess socat;
        quint16 port = 0;
        if (peer == QLatin1String("python3")) {
            python.reset(new KyUDPTestPythonPeer(true));
            QVERIFY(python->start());
            port = python->port();
        } else {
            // Without the tool this row is skipped, not failed; the python3 row tests the exchange
            // on its own.
            if (QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty())
                QSKIP("socat is not installed");
            // Another test may take the free port before socat binds it, and
            // socat then exits: try again on a new port.
            bool bound = false;
            // At most three attempts are made, each on a newly chosen port. The loop ends early
            // once socat holds its port, and the QVERIFY2 after it reports three misses in a row.
            for (int attempt = 0; attempt < 3 && !bound; ++attempt) {
                port = kyUDPTestFreePort();
                socat.start(QStringLiteral("socat"),
                            {QStringLiteral("-u"), QStringLiteral("UDP4-RECV:%1,bind=127.0.0.1").arg(port),
                             QStringLiteral("STDOUT")});
                QVERIFY(socat.waitForStarted(5000));
                // Bound once the port is taken (while socat still runs).
                const auto portTaken = [port] {
                    // The probe tries to bind without sharing flags, so failure means that some
                    // socket holds the port. When the probe succeeds its socket closes at the end
                    // of the lambda and frees the port again for socat.
                    QUdpSocket probe;
                    return !probe.bind(Local1, port);
                };
                // Waiting also ends when socat exits, so that a lost race costs no ten seconds.
                QTest::qWaitFor([&] { return socat.state() != QProcess::Running || portTaken(); }, 10000);
                // Both conditions count: a taken port with a dead socat belongs to some other
                // process, and the datagrams would go there.
                bound = socat.state() == QProcess::Running && portTaken();
                if (!bound) {
                    // The process must have ended before the next round, because QProcess does not
                    // start a program while its previous one is still running.
                    socat.kill();
                    socat.waitForFinished(2000);
                }
            }
            QVERIFY2(bound, "socat did not bind a UDP port");
        }
        KyReference<KyUDPSocketSource> source = addSource(0, QStringLiteral("127.0.0.1"), port);
        // The queue is acquired before arming, so that no record from the start of the capture can
        // slip past it. The signal spy below is created early for the same reason.
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QSignalSpy connected(source.get(), &KyGenericSocketSource::socketConnected);
        QVERIFY2(kyTestArm(m_project.get()), qPrintable(m_log.join('\n')));
        // The socket is opened by the worker, so arming alone does not mean that send can succeed.
        // Sending before this signal could meet a socket that is not there yet.
        QTRY_COMPARE(connected.size(), 1);

        QCOMPARE(source->send("hello"), KyUDPSocketInterface::SendOk);
        const QList<KyReference<KyUDPData>> sent = kyUDPTestTake(listener, 1, 3000);
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first()->getFlags(), 0x40u);
        QCOMPARE(sent.first()->getPayload(), QByteArray("hello"));
        // A sent record names the peer in the sender fields and the source's own socket in the
        // receiver fields. Both directions of an exchange thus carry the same pair of ends, and
        // the flags tell which way the datagram went.
        QCOMPARE(sent.first()->getSenderAddrress(), Local1);
        QCOMPARE(sent.first()->getSenderPort(), port);
        // The client's own port is not a setting, so the test learns it from the record and then
        // expects the peer to report the same number.
        const quint16 localPort = sent.first()->getReceiverPort();
        QVERIFY(localPort != 0);
        if (python) {
            // The peer prints the sender's port and the payload in hex: "hello" is 68 65 6c 6c 6f.
            // It then answers with the bytes reversed, which shows that the second record is the
            // reply and not another copy of the sent data.
            QCOMPARE(python->takeLine(3000), QStringLiteral("%1 %2").arg(localPort).arg("68656c6c6f"));
            const QList<KyReference<KyUDPData>> answer = kyUDPTestTake(listener, 1, 3000);
            QCOMPARE(answer.size(), 1);
            QCOMPARE(answer.first()->getFlags(), 0x4u);
            QCOMPARE(answer.first()->getPayload(), QByteArray("olleh"));
            QCOMPARE(answer.first()->getSenderPort(), port);
            QCOMPARE(answer.first()->getReceiverPort(), localPort);
            QCOMPARE(answer.first()->getReceiverAddrress(), Local1);
        } else {
            // Output may arrive in pieces, so each retry of the macro appends to what is already
            // there. With -u socat works in one direction, so this row has no answer to check.
            QByteArray got;
            QTRY_VERIFY2((got += socat.readAllStandardOutput()) == "hello",
                         qPrintable(got + socat.readAllStandardError()));
            socat.kill();
            socat.waitForFinished(3000);
        }
        source->releaseDataQueue(listener);
    }

    // A server on 127.0.0.1 takes datagrams from 127.0.0.1 and 127.0.0.2,
    // or with a client filter only those of that host.
    void serverTakesSenders_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<QByteArray>>("expected");
        // The size of each list is also the number of records the test waits for, so a row must
        // name exactly the datagrams its filter lets through, in the order they are sent.
        QTest::newRow("every sender") << "" << QList<QByteArray>{"one", "two", "three"};
        QTest::newRow("filter 127.0.0.2") << "127.0.0.2" << QList<QByteArray>{"two"};
        QTest::newRow("filter 127.0.0.1") << "127.0.0.1" << QList<QByteArray>{"one", "three"};
    }
    void serverTakesSenders()
    {
        QFETCH(QString, filter);
        QFETCH(QList<QByteArray>, expected);
        const quint16 port = kyUDPTestFreePort();
        KyReference<KyUDPSocketSource> source = addSource(1, QStringLiteral("127.0.0.1"), port);
        // The filter is set before arming, as the socket is prepared for it when the capture
        // starts.
        source->setClientAddressFilter(filter);
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY2(kyTestArm(m_project.get()), qPrintable(m_log.join('\n')));
        const QList<KyReference<KyUDPData>> records = sendFromBothHosts(listener, port, expected.size());
        QCOMPARE(kyUDPTestPayloads(records), expected);
        for (const KyReference<KyUDPData>& r : records) {
            QCOMPARE(r->getFlags(), 0x4u);
            QCOMPARE(r->getSenderAddrress(), r->getPayload() == "two" ? Local2 : Local1);
            QCOMPARE(r->getSenderPort(), r->getPayload() == "two" ? m_sender2Port : m_sender1Port);
            QCOMPARE(r->getReceiverAddrress(), Local1);
            QCOMPARE(r->getReceiverPort(), port);
        }
        source->releaseDataQueue(listener);
    }

    // While another socket holds the port with address reuse, the server
    // binds only with the share or the reuse flag.
    void serverBindFlags_data()
    {
        QTest::addColumn<bool>("share");
        QTest::addColumn<bool>("reuse");
        QTest::newRow("neither") << false << false;
        QTest::newRow("share") << true << false;
        QTest::newRow("reuse") << false << true;
        QTest::newRow("both") << true << true;
    }
    void serverBindFlags()
    {
        QFETCH(bool, share);
        QFETCH(bool, reuse);
        // The holder stays bound until the test returns, so the server always meets an occupied
        // port. Binding to port 0 lets the system choose a free one.
        QUdpSocket holder;
        QVERIFY(holder.bind(Local1, 0, QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
        KyReference<CaptureUDPSource> source(new CaptureUDPSource(m_project.get()));
        connect(source.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        source->setSocketMode(1);
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(holder.localPort());
        source->setShareAddress(share);
        source->setReuseAddress(reuse);
        const bool opened = source->setupSourceForCapture();
        source->finishCapture();
        // Either flag is enough by itself, and without both the bind must fail. The log must
        // agree: one error line for the failed bind, none for a successful one.
        QCOMPARE(opened, share || reuse);
        QCOMPARE(m_log.filter(QStringLiteral("ERROR: failed to bind socket to address: 127.0.0.1")).size(),
                 opened ? 0 : 1);
    }

    void openFailures_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("message");
        QTest::newRow("client without address") << 0 << "" << "" << "ERROR: failed to resolve network address: ";
        QTest::newRow("server without address") << 1 << "" << "" << "ERROR: failed to resolve network address: ";
        // The top-level name "invalid" is reserved and does not resolve, so this row needs no
        // particular name server. The listen address is valid, which leaves the filter as the one
        // cause of the failure.
        QTest::newRow("unknown filter host") << 1 << "127.0.0.1" << "no-such-host.invalid"
                                             << "ERROR: failed to resolve network address: no-such-host.invalid";
        // An empty message here means that the setup fails without logging; openFailures then
        // expects an empty log.
        QTest::newRow("spy without Ethernet source") << 2 << "" << "" << "";
    }
    void openFailures()
    {
        QFETCH(int, mode);
        QFETCH(QString, address);
        QFETCH(QString, filter);
        QFETCH(QString, message);
        KyReference<CaptureUDPSource> source(new CaptureUDPSource(m_project.get()));
        connect(source.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        source->setSocketMode(mode);
        // The address goes into both fields and the mode picks the one that is used, so a row
        // needs a single address column.
        source->setClientAddress(address);
        source->setListenAddress(address);
        source->setClientAddressFilter(filter);
        QVERIFY(!source->setupSourceForCapture());
        source->finishCapture();
        QCOMPARE(m_log.size(), message.isEmpty() ? 0 : 1);
        // The log line has text in front of the message, so only its end is compared. In the rows
        // without an address the line must end right after ": ", with no host name following.
        if (!message.isEmpty())
            QVERIFY2(m_log.first().endsWith(message), qPrintable(m_log.first()));
    }

    // send's results by mode and state: 0 sent and recorded, -3 not in this
    // mode or not running, -4 the socket refused the datagram.
    void sendResults_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("capturing");
        QTest::addColumn<bool>("toAddress");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("expected");
        QTest::newRow("client idle") << 0 << false << false << 4 << -3;
        QTest::newRow("client") << 0 << true << false << 4 << 0;
        // An IPv4 datagram carries at most 65507 payload bytes (65535 less 20 for the IP header
        // and 8 for the UDP header), so 70000 is refused by the socket itself while the source is
        // running normally.
        QTest::newRow("client, oversized datagram") << 0 << true << false << 70000 << -4;
        // The overload with an address belongs to server mode and the one without to client mode.
        // A capturing source called through the wrong one reports -3, the same value as an idle
        // source.
        QTest::newRow("client to an address") << 0 << true << true << 4 << -3;
        QTest::newRow("server to an address") << 1 << true << true << 4 << 0;
        QTest::newRow("server idle") << 1 << false << true << 4 << -3;
        QTest::newRow("server to its peer") << 1 << true << false << 4 << -3;
        QTest::newRow("server, oversized datagram") << 1 << true << true << 70000 << -4;
        QTest::newRow("spy, not live-playing") << 2 << false << true << 4 << -3;
    }
    void sendResults()
    {
        QFETCH(int, mode);
        QFETCH(bool, capturing);
        QFETCH(bool, toAddress);
        QFETCH(int, size);
        QFETCH(int, expected);
        QUdpSocket peer;
        QVERIFY(peer.bind(Local1, 0));
        const quint16 serverPort = kyUDPTestFreePort();
        // The port setting means different things by mode: for a client it is the peer's port to
        // send to, for a server its own port to listen on.
        KyReference<KyUDPSocketSource> source
            = addSource(mode, QStringLiteral("127.0.0.1"), mode == 0 ? peer.localPort() : serverPort);
        KyReference<KyQueue> listener(source->acquireDataQeue());
        if (capturing)
            QVERIFY2(kyTestArm(m_project.get()), qPrintable(m_log.join('\n')));
        const QByteArray data(size, 'd');
        const int result = toAddress ? source->send(data, Local1, peer.localPort()) : source->send(data);
        QCOMPARE(result, expected);
        if (expected != 0)
            return;
        QTRY_VERIFY(peer.hasPendingDatagrams());
        // The result 0 is not trusted alone: the bytes must have arrived at the peer, and a
        // matching record must follow in the listener queue.
        QCOMPARE(peer.receiveDatagram().data(), data);
        const QList<KyReference<KyUDPData>> records = kyUDPTestTake(listener, 1, 3000);
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first()->getFlags(), 0x40u);
        QCOMPARE(records.first()->getSenderPort(), peer.localPort());
        QCOMPARE(records.first()->getSenderAddrress(), Local1);
        // A server's record names its port setting as the receiving end.
        if (mode == 1)
            QCOMPARE(records.first()->getReceiverPort(), serverPort);
        source->releaseDataQueue(listener);
    }

    // The script send paths log why a datagram did not go out; one that
    // goes out reaches the peer and logs nothing.
    void socketSendMessages_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("capturing");
        QTest::addColumn<bool>("toAddress");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("message");
        const QString spy = QStringLiteral("ERROR: transmit on UDP socket is not possible when in Spy-Mode");
        const QString notConnected = QStringLiteral("ERROR: UDP socket is not connected");
        const QString refused = QStringLiteral("ERROR: failed to transmit UDP packet: ");
        // The spy rows are idle as well, yet they expect the spy message and not "not connected":
        // the mode is judged before the state of the socket.
        QTest::newRow("spy") << 2 << false << false << 4 << spy;
        QTest::newRow("spy to an address") << 2 << false << true << 4 << spy;
        QTest::newRow("server to its peer") << 1 << true << false << 4
                                            << "ERROR: send() can only be used when UDP socket is in Client-Mode";
        QTest::newRow("client to an address") << 0 << true << true << 4
                                              << "ERROR: send() can only be used when UDP socket is in Server-Mode";
        QTest::newRow("client idle") << 0 << false << false << 4 << notConnected;
        QTest::newRow("server idle") << 1 << false << true << 4 << notConnected;
        QTest::newRow("client, oversized datagram") << 0 << true << false << 70000 << refused;
        QTest::newRow("server, oversized datagram") << 1 << true << true << 70000 << refused;
        QTest::newRow("client") << 0 << true << false << 4 << QString();
        QTest::newRow("server to an address") << 1 << true << true << 4 << QString();
    }
    void socketSendMessages()
    {
        QFETCH(int, mode);
        QFETCH(bool, capturing);
        QFETCH(bool, toAddress);
        QFETCH(int, size);
        QFETCH(QString, message);
        QUdpSocket peer;
        QVERIFY(peer.bind(Local1, 0));
        KyReference<KyUDPSocketSource> source
            = addSource(mode, QStringLiteral("127.0.0.1"), mode == 0 ? peer.localPort() : kyUDPTestFreePort());
        if (capturing)
            QVERIFY2(kyTestArm(m_project.get()), qPrintable(m_log.join('\n')));
        // Arming may log lines of its own; they are dropped so that the count below is that of the
        // send alone.
        m_log.clear();
        const QByteArray data(size, 's');
        if (toAddress)
            source->socketSend(data, Local1, peer.localPort());
        else
            source->socketSend(data);
        if (message.isEmpty()) {
            QTRY_VERIFY(peer.hasPendingDatagrams());
            QCOMPARE(peer.receiveDatagram().data(), data);
            QCOMPARE(m_log, QStringList());
        } else {
            QCOMPARE(m_log.size(), 1);
            // The message must follow directly after a ") " that closes the line's leading text,
            // so a message with other words put before it would not pass.
            QVERIFY2(m_log.first().contains(QStringLiteral(") ") + message), qPrintable(m_log.first()));
            if (message.endsWith(QLatin1String(": "))) // the socket's error text follows
                QVERIFY(!m_log.first().endsWith(message));
        }
    }

    // A send whose record finds the record queue full still goes out and
    // reports -2. The worker is held in the connection signal meanwhile, so
    // that nothing drains the queue.
    void sendWithFullRecordQueue()
    {
        QUdpSocket peer;
        QVERIFY(peer.bind(Local1, 0));
        KyReference<CaptureUDPSource> source(new CaptureUDPSource(m_project.get()));
        source->setSocketPort(peer.localPort());
        source->setClientAddress(QStringLiteral("127.0.0.1"));
        m_project->addDataSource(source.get());
        QSemaphore inWorker, release;
        const QMetaObject::Connection hold = connect(
            source.get(), &KyGenericSocketSource::socketConnected, source.get(),
            [&] {
                // The first semaphore tells the test that the worker has arrived here, the second
                // holds it until Unhold lets go. The direct connection makes this lambda run in
                // the emitting thread, and the five second limit keeps a failing test from
                // blocking the worker for good.
                inWorker.release();
                release.tryAcquire(1, 5000);
            },
            Qt::DirectConnection);
        // The worker must be gone from the semaphores before they are.
        struct Unhold
        {
            // An object with a destructor is used because a failed check returns from the test at
            // once. It is declared after the semaphores and so is destroyed before them.
            QMetaObject::Connection connection;
            QSemaphore* release;
            KyProject* project;
            ~Unhold()
            {
                // The order matters: disconnecting keeps a later signal from entering the lambda,
                // the release frees a worker already waiting in it, and stop then ends the session
                // while the semaphores still exist.
                QObject::disconnect(connection);
                release->release();
                project->stop();
            }
        } unhold{hold, &release, m_project.get()};
        // Preparing the session starts the worker, which opens the socket and is then held in the
        // signal. From the acquire below until Unhold runs it takes nothing out of the queue.
        QVERIFY(m_project->prepareSession());
        QVERIFY(inWorker.tryAcquire(1, 5000));
        KyReference<KyQueue> queue = source->priv()->recordQueue;
        bool dropped = false;
        // Records are put until one is reported as dropped, so this works for any capacity. The
        // queue is then known to be full when send tries to add its copy.
        while (!dropped)
            queue->put(new KyUDPData(1, 2, QHostAddress(), QHostAddress(), 0x40, QByteArray(), 0, 0), 0, &dropped);
        // Losing the copy must not lose the datagram: the result names the missing record, and the
        // peer still gets "abc".
        QCOMPARE(source->send("abc"), KyUDPSocketInterface::SendCopyDropped);
        QTRY_VERIFY(peer.hasPendingDatagrams());
        QCOMPARE(peer.receiveDatagram().data(), QByteArray("abc"));
    }

    // With 1023 records waiting, a received datagram's record is lost and
    // the record returned in its place carries the overrun mark; the
    // waiting ones follow in order, unmarked.
    void fullRecordQueueMarksOverrun()
    {
        KyReference<CaptureUDPSource> source(new CaptureUDPSource(m_project.get()));
        source->setSocketMode(1);
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(kyUDPTestFreePort());
        QVERIFY(source->setupSourceForCapture());
        KyReference<KyQueue> queue = source->priv()->recordQueue;
        // The test depends on this number twice: it fills the queue to the last place, and it then
        // expects the same count of records back.
        QCOMPARE(queue->capacity(), 1023u);
        for (int i = 0; i < 1023; ++i)
            queue->put(new KyUDPData(1, 2, QHostAddress(), QHostAddress(), 0x40, QByteArray::number(i), 0, 0), 0);
        QUdpSocket sender;
        sender.writeDatagram("lost", Local1, quint16(source->getSocketPort()));
        // The datagram must be waiting in the socket before the first captureFrame, which is
        // called with no wait time. Otherwise the queue could be partly emptied first, and the
        // datagram would find room.
        QTRY_VERIFY(source->priv()->socket->hasPendingDatagrams());
        KyReference<KyTestClock> clock(new KyTestClock);
        for (int i = 0; i < 1023; ++i) {
            bool error = false;
            KyReference<KyData> next = source->captureFrame(0, clock.get(), error);
            QVERIFY(next);
            auto* udp = static_cast<KyUDPData*>(next.get());
            QCOMPARE(udp->getPayload(), QByteArray::number(i));
            // The lost datagram is reported on record 0, whose flags become 0x40 | 0x20 = 0x60.
            // Records 1 to 1022 keep 0x40, so one loss gives one mark.
            QCOMPARE(udp->getFlags(), i == 0 ? 0x40u | 0x20u : 0x40u);
        }
        bool error = false;
        // After the 1023 queued records nothing may follow: the datagram is gone, not delayed.
        // Having no data is not an error, so the flag must stay false.
        QVERIFY(!source->captureFrame(0, clock.get(), error));
        QVERIFY(!error);
        source->finishCapture();
    }

    // Datagrams waiting while the record queue is nearly full are all handed
    // out after the queued records, in order, whole (the largest and an
    // empty one among them) and unmarked: none is read without room for it.
    void nearlyFullRecordQueueLosesNoDatagram()
    {
        KyReference<CaptureUDPSource> source(new CaptureUDPSource(m_project.get()));
        source->setSocketMode(1);
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(kyUDPTestFreePort());
        QVERIFY(source->setupSourceForCapture());
        KyReference<KyQueue> queue = source->priv()->recordQueue;
        // With 1000 of the 1023 places taken, 23 are free while 100 datagrams wait in the socket.
        // Reading them all at once would overflow the queue, so they have to be taken as room
        // appears.
        const int queued = 1000;
        for (int i = 0; i < queued; ++i)
            queue->put(new KyUDPData(1, 2, QHostAddress(), QHostAddress(), 0x40, QByteArray::number(i), 0, 0), 0);
        QList<QByteArray> sent;
        // 65507 bytes is the largest payload IPv4 allows, and the empty datagram is a valid one
        // that must not be mistaken for "nothing received".
        sent << QByteArray(65507, 'x') << QByteArray();
        // The lengths vary between 1 and 14 bytes so that a wrong size or a leftover from another
        // datagram shows up. For i = 12 the text "12" is repeated 1 + 12 % 7 = 6 times, giving 12
        // bytes.
        for (int i = 0; i < 98; ++i)
            sent << QByteArray::number(i).repeated(1 + i % 7);
        QUdpSocket sender;
        QVERIFY(sender.bind(Local1, 0));
        for (const QByteArray& datagram : sent)
            QCOMPARE(sender.writeDatagram(datagram, Local1, quint16(source->getSocketPort())), qint64(datagram.size()));
        KyReference<KyTestClock> clock(new KyTestClock);
        QList<QByteArray> received;
        for (int i = 0; i < queued + sent.size(); ++i) {
            bool error = false;
            // The first 1000 records are already in memory and need no waiting. The later ones
            // come from the socket and get up to a second each.
            KyReference<KyData> next = source->captureFrame(i < queued ? 0 : 1000, clock.get(), error);
            QVERIFY2(next, qPrintable(QStringLiteral("record %1 missing").arg(i)));
            QVERIFY(!error);
            auto* udp = static_cast<KyUDPData*>(next.get());
            if (i < queued) {
                QCOMPARE(udp->getPayload(), QByteArray::number(i));
                QCOMPARE(udp->getFlags(), 0x40u);
                continue;
            }
            QCOMPARE(udp->getFlags(), 0x4u);
            QCOMPARE(udp->getSenderAddrress(), Local1);
            QCOMPARE(udp->getSenderPort(), sender.localPort());
            QCOMPARE(udp->getReceiverAddrress(), Local1);
            QCOMPARE(udp->getReceiverPort(), quint16(source->getSocketPort()));
            received << udp->getPayload();
        }
        QCOMPARE(received, sent);
        qint64 bytes = 0;
        for (const QByteArray& datagram : sent)
            bytes += datagram.size();
        // The counter takes in the payload of received datagrams, without headers. The 1000
        // records put into the queue by the test do not add to it.
        QCOMPARE(source->priv()->receivedBytes.load(), bytes);
        source->finishCapture();
    }

    // A burst of 1000 datagrams of 1206 bytes (a lidar's) sent while the
    // capture reads nothing waits in the socket's receive buffer: all are
    // captured afterwards, in order.
    void burstWaitsInReceiveBuffer_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("server") << 1;
        QTest::newRow("client") << 0;
    }
    void burstWaitsInReceiveBuffer()
    {
        QFETCH(int, mode);
        // Linux caps the receive buffer a program asks for at this limit. On a system with a lower
        // cap, or without this file, a loss would say nothing about the source, so the test is
        // skipped.
        QFile limit(QStringLiteral("/proc/sys/net/core/rmem_max"));
        if (!limit.open(QIODevice::ReadOnly) || limit.readAll().trimmed().toLongLong() < 4 * 1024 * 1024)
            QSKIP("net.core.rmem_max caps receive buffers below 4 MiB here");
        constexpr int Count = 1000;
        QUdpSocket peer;
        QVERIFY(peer.bind(Local1, 0));
        KyReference<CaptureUDPSource> source(new CaptureUDPSource(m_project.get()));
        source->setSocketMode(mode);
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        source->setClientAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(mode == 1 ? kyUDPTestFreePort() : peer.localPort());
        QVERIFY(source->setupSourceForCapture());
        // The burst goes to the socket of the source: for a server that is its port setting, for a
        // client the port the system gave it on opening.
        const quint16 to = mode == 1 ? quint16(source->getSocketPort()) : source->priv()->socket->localPort();
        QByteArray payload(1206, 'p');
        for (int i = 0; i < Count; ++i) {
            // The first bytes of each payload hold its running number, so the reading loop can
            // tell a lost or swapped datagram from the right one.
            std::memcpy(payload.data(), &i, sizeof i);
            QCOMPARE(peer.writeDatagram(payload, Local1, to), qint64(payload.size()));
        }
        KyReference<KyTestClock> clock(new KyTestClock);
        int next = 0;
        // No wait time is given, as all datagrams must be waiting already. The loop stops at the
        // first missing record, so the comparison after it shows how many were captured.
        for (; next < Count; ++next) {
            bool error = false;
            KyReference<KyData> record = source->captureFrame(0, clock.get(), error);
            if (!record)
                break;
            int number = -1;
            std::memcpy(&number, static_cast<KyUDPData*>(record.get())->getPayload().constData(), sizeof number);
            QCOMPARE(number, next);
        }
        QCOMPARE(next, Count);
        source->finishCapture();
    }

    // A server on the IPv6 loopback (read through QUdpSocket, not in
    // batches) records its datagrams with both ends.
    void ipv6ServerRecordsDatagrams()
    {
        const QHostAddress local6(QHostAddress::LocalHostIPv6);
        QUdpSocket sender;
        if (!sender.bind(local6, 0))
            QSKIP("no IPv6 loopback here");
        // A free port is found by binding to port 0, reading the number and closing the socket
        // again, so that the server can take it.
        QUdpSocket probe;
        QVERIFY(probe.bind(local6, 0));
        const quint16 port = probe.localPort();
        probe.close();
        KyReference<CaptureUDPSource> source(new CaptureUDPSource(m_project.get()));
        source->setSocketMode(1);
        source->setListenAddress(QStringLiteral("::1"));
        source->setSocketPort(port);
        QVERIFY(source->setupSourceForCapture());
        QCOMPARE(sender.writeDatagram("six", local6, port), qint64(3));
        KyReference<KyTestClock> clock(new KyTestClock);
        bool error = false;
        KyReference<KyData> next = source->captureFrame(3000, clock.get(), error);
        QVERIFY(next);
        QVERIFY(!error);
        auto* udp = static_cast<KyUDPData*>(next.get());
        QCOMPARE(udp->getPayload(), QByteArray("six"));
        QCOMPARE(udp->getFlags(), 0x4u);
        QCOMPARE(udp->getSenderAddrress(), local6);
        QCOMPARE(udp->getSenderPort(), sender.localPort());
        QCOMPARE(udp->getReceiverPort(), port);
        source->finishCapture();
    }

    // A record queued while the capture waits for the socket (the copy of a
    // datagram sent meanwhile) ends the wait at once.
    void queuedRecordEndsSocketWait()
    {
        KyReference<CaptureUDPSource> source(new CaptureUDPSource(m_project.get()));
        source->setSocketMode(1);
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        source->setSocketPort(kyUDPTestFreePort());
        QVERIFY(source->setupSourceForCapture());
        KyReference<KyQueue> queue = source->priv()->recordQueue;
        // The lambda holds its own reference to the queue. The 100 ms delay lets captureFrame
        // start waiting on the socket first, as a record put earlier would be returned without any
        // wait.
        std::unique_ptr<QThread> producer(QThread::create([queue] {
            QThread::msleep(100);
            queue->put(new KyUDPData(1, 2, QHostAddress(), QHostAddress(), 0x40, "sent", 0, 0), 0);
        }));
        producer->start();
        KyReference<KyTestClock> clock(new KyTestClock);
        QElapsedTimer timer;
        timer.start();
        bool error = false;
        KyReference<KyData> next = source->captureFrame(5000, clock.get(), error);
        const qint64 waited = timer.elapsed();
        // The thread is joined before the first check. A failing QVERIFY would leave the test, and
        // destroying a QThread that still runs aborts the program.
        producer->wait();
        QVERIFY(next);
        QCOMPARE(static_cast<KyUDPData*>(next.get())->getPayload(), QByteArray("sent"));
        // Without the wake-up the call would last its full 5000 ms. The limit of 2000 is far below
        // that, yet leaves a slow machine plenty of time beyond the 100 ms delay.
        QVERIFY2(waited < 2000, qPrintable(QStringLiteral("waited %1 ms").arg(waited)));
        source->finishCapture();
    }

    // A recorded server capture reads back from the "udp" log and its side
    // file, each record with the payload bytes played up to it, which the
    // statistics show while the session plays.
    void recordAndReadBack()
    {
        const quint16 port = kyUDPTestFreePort();
        KyReference<KyUDPSocketSource> source = addSource(1, QStringLiteral("127.0.0.1"), port);
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY(kyTestArmAndRecord(m_project.get()));
        // The last datagram 1.5 s later: the session plays longer than a
        // statistics period.
        const QList<QByteArray> sent{"a", "bbbb", QByteArray(1000, 'c'), "", "zz"};
        QUdpSocket sender;
        for (const QByteArray& datagram : sent) {
            if (datagram == "zz")
                QTest::qWait(1500);
            sender.writeDatagram(datagram, Local1, port);
        }
        // The records are awaited before the stop, so that the log holds all five datagrams when
        // it is read.
        QCOMPARE(kyUDPTestTake(listener, sent.size(), 3000).size(), sent.size());
        source->releaseDataQueue(listener);
        const QString path = kyTestStopAndGetLogPath(m_project.get(), source.get());
        QVERIFY(path.endsWith(QStringLiteral(".udp")));
        QFile side(path + QStringLiteral(".data"));
        QVERIFY(side.open(QIODevice::ReadOnly));
        QDataStream header(&side);
        header.setVersion(12);
        qint64 magic = 0;
        QString text;
        // QDataStream stores no type marks, so the reads must follow the order of the header: a
        // 64-bit number, then a QString.
        header >> magic >> text;
        QCOMPARE(quint64(magic), KyUDPSocketSource::DataMagic);
        QCOMPARE(text, QStringLiteral("UDP packet data log file"));

        KyReference<KyLogDataFile> file = kyTestLogFile(m_project->getCurrentSession(), source.get());
        KyReference<KyDataSourceIterator> it = source->startIterate(file.get());
        QVERIFY(it);
        QList<QByteArray> payloads;
        QList<qint64> counts;
        while (KyReference<KyData> data = it->nextData()) {
            auto* udp = static_cast<KyUDPData*>(data.get());
            QCOMPARE(udp->getFlags(), 0x4u);
            QCOMPARE(udp->getSenderPort(), sender.localPort());
            payloads << udp->getPayload();
            counts << udp->geRxStatCount();
        }
        QCOMPARE(payloads, sent);
        // Each count is the running total up to and including its record: 1, 1 + 4 = 5, 5 + 1000 =
        // 1005, the same again after the empty one, and 1005 + 2 = 1007.
        QCOMPARE(counts, (QList<qint64>{1, 5, 1005, 1005, 1007}));

        // Played back, the statistics show the payload bytes read so far (the
        // worker reads a record before it is due).
        QSignalSpy statistics(source.get(), &KySource::updateStatisticCounts);
        QVERIFY(m_project->playSession(m_project->getCurrentSession()));
        // The statistics come from time to time, so the test waits for one that has reached the
        // full 1007 bytes. The second number must stay 0, as this session sent nothing.
        QTRY_VERIFY_WITH_TIMEOUT(!statistics.isEmpty() && statistics.last().at(0).toLongLong() == 1007, 5000);
        QCOMPARE(statistics.last().at(1).toLongLong(), 0);
    }

    // A server that takes one sender's datagrams keeps to it in live
    // playback: the other host's datagrams are not captured.
    void clientFilterHoldsInLivePlayback()
    {
        const quint16 port = kyUDPTestFreePort();
        KyReference<KyUDPSocketSource> source = addSource(1, QStringLiteral("127.0.0.1"), port);
        source->setClientAddressFilter(QStringLiteral("127.0.0.2"));
        QVERIFY(kyTestArmAndRecord(m_project.get()));
        QTest::qWait(2000); // a session long enough to send into while it plays
        // The path is not needed here. The call ends the recording, so that the project has a
        // finished session to play.
        kyTestStopAndGetLogPath(m_project.get(), source.get());
        KySession* session = m_project->getCurrentSession();
        QVERIFY(session);

        KyReference<KyQueue> listener(source->acquireDataQeue());
        // The mode is set before playback starts. The session's log has no datagram from either
        // host, so what the listener gets must come from the socket.
        m_project->setPlaybackMode(KyDataSource::LivePlayback);
        QVERIFY(m_project->playSession(session));
        // Datagrams sent before the source is live would be missed, and the test would then fail
        // for the wrong reason.
        QTRY_VERIFY(source->isLivePlaybacking());
        // One record is expected, "two". A leaked "one" or "three" is caught by the short extra
        // wait in the helper and makes the payload list differ.
        const QList<KyReference<KyUDPData>> records = sendFromBothHosts(listener, port, 1);
        QCOMPARE(kyUDPTestPayloads(records), QList<QByteArray>{"two"});
        source->releaseDataQueue(listener);
    }

private:
    // Makes a source, sets it up and adds it to the project; the caller then arms it. The address
    // fills both the client and the listen field, of which the mode uses one, and the port is the
    // peer's or the source's own accordingly.
    KyReference<KyUDPSocketSource> addSource(int mode, const QString& address, quint16 port)
    {
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.get()));
        source->setSocketMode(mode);
        source->setSocketPort(port);
        source->setClientAddress(address);
        source->setListenAddress(address);
        // Naming this object as the context makes the lambda run in the test's thread. A message
        // logged by the worker is therefore queued and reaches m_log when the event loop runs, so
        // the list needs no lock.
        connect(source.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        m_project->addDataSource(source.get());
        return source;
    }

    // "one" from 127.0.0.1, "two" from 127.0.0.2, "three" from 127.0.0.1
    // to 127.0.0.1:port; the records the listener gets for them (the
    // expected count, then a short while for any extra).
    QList<KyReference<KyUDPData>> sendFromBothHosts(const KyReference<KyQueue>& listener, quint16 port, int expected)
    {
        QUdpSocket from1;
        QUdpSocket from2;
        // If an address cannot be bound, the empty result makes the caller's comparison of the
        // payloads fail.
        if (!from1.bind(Local1, 0) || !from2.bind(Local2, 0))
            return {};
        // The ports are kept because both sockets close on return, while the callers compare the
        // records afterwards.
        m_sender1Port = from1.localPort();
        m_sender2Port = from2.localPort();
        from1.writeDatagram("one", Local1, port);
        // The datagrams leave from two sockets, so short pauses between them keep the order of
        // arrival, and with it the order of the records, predictable.
        QTest::qWait(20);
        from2.writeDatagram("two", Local1, port);
        QTest::qWait(20);
        from1.writeDatagram("three", Local1, port);
        QList<KyReference<KyUDPData>> records = kyUDPTestTake(listener, expected, 3000);
        // The first call returns as soon as the expected records are there. This one gives
        // unwanted datagrams 300 ms to appear; three is the total sent, so none can be cut off.
        records += kyUDPTestTake(listener, 3, 300);
        return records;
    }

    // Declared before the project, so that the directory is destroyed after it if cleanup has not
    // already released both.
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    QStringList m_log;
    // Set by sendFromBothHosts and valid after it has bound both sockets; 0 before that.
    quint16 m_sender1Port = 0;
    quint16 m_sender2Port = 0;
};

// Creates the application object and runs the test functions on the main thread. qWait and the
// QTRY macros turn its event loop, which delivers signals queued by the worker.
QTEST_MAIN(TestKyUDPSocketSource)
#include "tst_kyudpsocketsource.moc"
