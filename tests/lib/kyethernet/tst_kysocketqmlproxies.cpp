// The QML proxies of the TCP and UDP socket sources: what scripts reach
// through them (log lines, sends with the bytes a script list gives,
// connection state), against real captures on 127.0.0.1.
#include "kytcpsocketsource.h"
#include "kytcpsocketsourceqmlproxy.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kyudpsocketsource.h"
#include "kyudpsocketsourceqmlproxy.h"
#include "kyudptestpeer.h"

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QNetworkDatagram>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QtTest>

#include <memory>

namespace {

// Calls an invokable by name as a QML view does (through the meta-object).
template <typename... Args>
void invoke(QObject* proxy, const char* method, Args... args)
{
    // A failed check here leaves this helper but not the test function that called it, which
    // carries on with its next line. The direct connection runs the invokable before invokeMethod
    // returns, so a caller can check its effects or its returned value at once.
    QVERIFY2(QMetaObject::invokeMethod(proxy, method, Qt::DirectConnection, args...), method);
}

} // namespace

// Each test row gets a new directory and project from init(). The sources belong to that project,
// and the proxy is the object getQMLProxy() hands out. Tests that need traffic arm the project and
// act as the peer themselves, while the others call the proxy on an idle source.
class TestKySocketQMLProxies : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    void cleanup()
    {
        // cleanup() also runs after a failed check, when the project may still be armed, so
        // capturing is stopped before the reference is dropped.
        if (m_project)
            m_project->stop();
        m_project = nullptr;
        // The directory goes last because the project was given its path.
        m_dir.reset();
    }

    // The meta-object lists the invokables scripts call, in this order.
    void invokables_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("signatures");
        QTest::newRow("tcp") << "tcp"
                             << QStringList{"log(QString)", "logMessage(QString)", "send(QVariantList)", "isConnected()"};
        // UDP has two send overloads and no isConnected. Both the names and their order are
        // compared, so moving a declaration in the proxy class fails the row.
        QTest::newRow("udp") << "udp"
                             << QStringList{"log(QString)", "logMessage(QString)", "send(QVariantList)",
                                            "send(QVariantList,QString,int)"};
    }
    void invokables()
    {
        QFETCH(QString, type);
        QFETCH(QStringList, signatures);
        KyReference<KySource> source = makeSource(type);
        QObject* proxy = source->getQMLProxy();
        QVERIFY(proxy);
        QCOMPARE(source->getQMLProxy(), proxy); // one proxy for the source's life
        const QMetaObject* meta = proxy->metaObject();
        QStringList found;
        // Starting at methodOffset() leaves out what the base classes declare, so the expected
        // methods must be declared by the proxy's own class. Signals and slots are filtered out by
        // the method type.
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            if (meta->method(i).methodType() == QMetaMethod::Method)
                found << QString::fromLatin1(meta->method(i).methodSignature());
        }
        QCOMPARE(found, signatures);
        QCOMPARE(qobject_cast<KyQMLSourceProxy*>(proxy)->getSource(), source.data());
    }

    void objectTextAndLog_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("objectText");
        // 2368 is the default port of makeSource(), which shows up in the source's short name
        // after T@ or U@.
        QTest::newRow("tcp") << "tcp" << "TCP Socket Source QML Proxy - T@2368";
        QTest::newRow("udp") << "udp" << "UDP Socket Source QML Proxy - U@2368";
    }
    void objectTextAndLog()
    {
        QFETCH(QString, type);
        KyReference<KySource> source = makeSource(type);
        auto* proxy = qobject_cast<KyQMLSourceProxy*>(source->getQMLProxy());
        QTEST(proxy->getObjectText(), "objectText");
        QStringList log;
        connect(source.get(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
        invoke(proxy, "log", Q_ARG(QString, QStringLiteral("hello")));
        invoke(proxy, "logMessage", Q_ARG(QString, QStringLiteral("hello")));
        QCOMPARE(log.size(), 2);
        // The tail is compared because the line may carry a prefix. The next check then requires
        // both invokables to produce the very same line.
        QVERIFY(log.at(0).endsWith(QStringLiteral("hello")));
        QCOMPARE(log.at(1), log.at(0));
    }

    // The bytes of a script list go out on the TCP connection; isConnected
    // follows the source.
    void tcpSendAndConnection()
    {
        QTcpServer peer;
        // Port 0 lets the system choose a free port. Listening has to come before makeSource(),
        // which needs the chosen number.
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        KyReference<KySource> source = makeSource(QStringLiteral("tcp"), peer.serverPort());
        QObject* proxy = source->getQMLProxy();
        // Starting from true means that the false checked below can come only from the call.
        bool connected = true;
        invoke(proxy, "isConnected", Q_RETURN_ARG(bool, connected));
        QVERIFY(!connected);

        QVERIFY(kyTestArm(m_project.get()));
        QTRY_VERIFY(peer.hasPendingConnections());
        // The socket is a child of the server. Declared after peer, it is deleted first and so is
        // not deleted twice.
        std::unique_ptr<QTcpSocket> connection(peer.nextPendingConnection());
        // The peer can see the connection before the source's side reports it, so the state is
        // polled. The invoke() helper returns nothing and would not fit in this condition.
        QTRY_VERIFY(QMetaObject::invokeMethod(proxy, "isConnected", Qt::DirectConnection,
                                              Q_RETURN_ARG(bool, connected))
                    && connected);
        invoke(proxy, "send", Q_ARG(QVariantList, scriptBytes()));
        QByteArray got;
        // TCP may deliver the four bytes in several pieces, so they are collected. Accepting more
        // than four lets the comparison below catch surplus bytes.
        QTRY_VERIFY((got += connection->readAll()).size() >= expectedBytes().size());
        QCOMPARE(got, expectedBytes());
    }

    // The bytes of a script list go out as one datagram: a client to its
    // peer, a server to the address and port the script names.
    void udpSends_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QVariantList>("data");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("client") << 0 << scriptBytes() << expectedBytes();
        // An empty list still sends a datagram, one with no bytes in it.
        QTest::newRow("client, empty list") << 0 << QVariantList() << QByteArray();
        QTest::newRow("server to address") << 1 << scriptBytes() << expectedBytes();
    }
    void udpSends()
    {
        QFETCH(int, mode);
        QFETCH(QVariantList, data);
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress(QHostAddress::LocalHost), 0));
        const quint16 serverPort = kyUDPTestFreePort();
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.get()));
        source->setSocketMode(mode);
        source->setClientAddress(QStringLiteral("127.0.0.1"));
        source->setListenAddress(QStringLiteral("127.0.0.1"));
        // In mode 0 the port is that of the peer to send to; in mode 1 it is the source's own
        // port, and the destination comes with each send call.
        source->setSocketPort(mode == 0 ? peer.localPort() : serverPort);
        QStringList log;
        // With the test object as context, a message emitted on another thread is queued to this
        // one, so the list is changed on the test thread alone.
        connect(source.get(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
        m_project->addDataSource(source.get());
        QVERIFY2(kyTestArm(m_project.get()), qPrintable(log.join('\n')));

        QObject* proxy = source->getQMLProxy();
        if (mode == 0)
            invoke(proxy, "send", Q_ARG(QVariantList, data));
        else
            invoke(proxy, "send", Q_ARG(QVariantList, data), Q_ARG(QString, QStringLiteral("127.0.0.1")),
                   Q_ARG(int, peer.localPort()));
        // Waiting for a pending datagram rather than for bytes also works for the empty one. One
        // receiveDatagram() call must give the whole list, as datagrams keep their boundaries.
        QTRY_VERIFY2(peer.hasPendingDatagrams(), qPrintable(log.join('\n')));
        const QByteArray got = peer.receiveDatagram().data();
        QTEST(got, "expected");
        QVERIFY2(log.isEmpty(), qPrintable(log.join('\n')));
    }

    // An address no lookup resolves is logged and nothing is sent.
    void udpUnresolvedAddress()
    {
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.get()));
        source->setSocketMode(1);
        QStringList log;
        connect(source.get(), &KyComponent::newLogMessage, this, [&log](const QString& m) { log << m; });
        // The source is neither added to the project nor armed. The log is checked right after the
        // call, so the lookup must have failed before send returns.
        invoke(source->getQMLProxy(), "send", Q_ARG(QVariantList, scriptBytes()),
               Q_ARG(QString, QStringLiteral("no-such-host.invalid")), Q_ARG(int, 4000));
        QCOMPARE(log.size(), 1);
        QVERIFY2(log.first().endsWith(QStringLiteral("ERROR: failed to resolve network address: no-such-host.invalid")),
                 qPrintable(log.first()));
    }

private:
    // 300 and -1 keep their low 8 bits, a text holding a number is that
    // number, anything else is 0.
    static QVariantList scriptBytes()
    {
        return {300, -1, QStringLiteral("16"), QStringLiteral("x")};
    }
    // 300 is 0x12C and leaves 0x2C, -1 leaves 0xFF, the text 16 gives 0x10 and x gives 0. The
    // explicit length keeps the final zero byte, at which a plain C string would end.
    static QByteArray expectedBytes() { return QByteArray("\x2C\xFF\x10\x00", 4); }

    KyReference<KySource> makeSource(const QString& type, quint16 port = 2368)
    {
        if (type == QLatin1String("tcp")) {
            KyReference<KyTCPSocketSource> source(new KyTCPSocketSource(m_project.get()));
            source->setSocketPort(port);
            source->setClientAddress(QStringLiteral("127.0.0.1"));
            source->setAsynchMode();
            m_project->addDataSource(source.get());
            return KyReference<KySource>(source.get());
        }
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.get()));
        source->setSocketMode(1);
        source->setSocketPort(port);
        m_project->addDataSource(source.get());
        return KyReference<KySource>(source.get());
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
};

QTEST_MAIN(TestKySocketQMLProxies)
#include "tst_kysocketqmlproxies.moc"
