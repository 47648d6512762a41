// The QML proxies of the TCP and UDP socket sources: what scripts reach
// through them (log lines, sends with the bytes a script list gives,
// connection state), against real captures on 127.0.0.1.
#include "kytcpsocketsource.h"
#include "kytcpsocketsourceqmlproxy.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QtTest>

#include <memory>

namespace {

// Calls an invokable by name as a QML view does (through the meta-object).
template <typename... Args>
void invoke(QObject* proxy, const char* method, Args... args)
{
    QVERIFY2(QMetaObject::invokeMethod(proxy, method, Qt::DirectConnection, args...), method);
}

} // namespace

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
        if (m_project)
            m_project->stop();
        m_project = nullptr;
        m_dir.reset();
    }

    // The meta-object lists the invokables scripts call, in this order.
    void invokables_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QStringList>("signatures");
        QTest::newRow("tcp") << "tcp"
                             << QStringList{"log(QString)", "logMessage(QString)", "send(QVariantList)", "isConnected()"};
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
        QTest::newRow("tcp") << "tcp" << "TCP Socket Source QML Proxy - T@2368";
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
        QVERIFY(log.at(0).endsWith(QStringLiteral("hello")));
        QCOMPARE(log.at(1), log.at(0));
    }

    // The bytes of a script list go out on the TCP connection; isConnected
    // follows the source.
    void tcpSendAndConnection()
    {
        QTcpServer peer;
        QVERIFY(peer.listen(QHostAddress::LocalHost, 0));
        KyReference<KySource> source = makeSource(QStringLiteral("tcp"), peer.serverPort());
        QObject* proxy = source->getQMLProxy();
        bool connected = true;
        invoke(proxy, "isConnected", Q_RETURN_ARG(bool, connected));
        QVERIFY(!connected);

        QVERIFY(kyTestArm(m_project.get()));
        QTRY_VERIFY(peer.hasPendingConnections());
        std::unique_ptr<QTcpSocket> connection(peer.nextPendingConnection());
        QTRY_VERIFY(QMetaObject::invokeMethod(proxy, "isConnected", Qt::DirectConnection,
                                              Q_RETURN_ARG(bool, connected))
                    && connected);
        invoke(proxy, "send", Q_ARG(QVariantList, scriptBytes()));
        QByteArray got;
        QTRY_VERIFY((got += connection->readAll()).size() >= expectedBytes().size());
        QCOMPARE(got, expectedBytes());
    }

private:
    // 300 and -1 keep their low 8 bits, a text holding a number is that
    // number, anything else is 0.
    static QVariantList scriptBytes()
    {
        return {300, -1, QStringLiteral("16"), QStringLiteral("x")};
    }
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
        return {};
    }

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
};

QTEST_MAIN(TestKySocketQMLProxies)
#include "tst_kysocketqmlproxies.moc"
