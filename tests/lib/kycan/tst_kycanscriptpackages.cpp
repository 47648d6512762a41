#include <QtTest/QtTest>

#include "kycantestprojectfixture.h"
#include "kyscriptengine.h"
#include "kytestpacketsource.h"

// The script packages "project", "can", "lin" and "flexray": names a
// project's scripts see, when they are imported and what they log.
class TestKyCANScriptPackages : public KyTestCANProjectFixture
{
    Q_OBJECT

    int countLog(const QString& text) const
    {
        int n = 0;
        for (const QString& line : m_log)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    QScriptValue eval(KyProject* project, const QString& code)
    {
        return project->getScriptEngine()->runScript(QScriptProgram(code, QStringLiteral("t.js"), 1), QScriptValue());
    }

private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init() { QVERIFY(initProject()); }
    void cleanup() { cleanupProject(); }

    void values_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<qint64>("value");
        QTest::newRow("Idle") << "Idle" << qint64(0);
        QTest::newRow("Rewind") << "Rewind" << qint64(6);
        QTest::newRow("can Rtr") << "can.flag.Rtr" << qint64(0x1);
        QTest::newRow("can Extended") << "can.flag.Extended" << qint64(0x4);
        QTest::newRow("can TxMsgAcknowledge") << "can.flag.TxMsgAcknowledge" << qint64(0x40);
        QTest::newRow("can ErrorMask") << "can.flag.ErrorMask" << qint64(0xff00);
        QTest::newRow("can ErrorBIT1") << "can.flag.ErrorBIT1" << qint64(0x8000);
        QTest::newRow("can Statistic") << "can.flag.Statistic" << qint64(0x10000);
        QTest::newRow("can CanFDFrame") << "can.flag.CanFDFrame" << qint64(0x80000);
        QTest::newRow("can CanFDBitrateSwitch") << "can.flag.CanFDBitrateSwitch" << qint64(0x100000);
        QTest::newRow("lin ClassicChecksum") << "lin.flag.ClassicChecksum" << qint64(0x20);
        QTest::newRow("lin WakeUp") << "lin.flag.WakeUp" << qint64(0x1000);
        QTest::newRow("flexray Ack & Startup") << "flexray.flag.TxMsgAcknowledge & flexray.flag.StartupFrame"
                                               << qint64(0x0001);
        QTest::newRow("flexray TxMsgRequest") << "flexray.flag.TxMsgRequest" << qint64(0x0102);
        QTest::newRow("flexray ErrorSWOverrun") << "flexray.flag.ErrorSWOverrun" << qint64(0x400);
        QTest::newRow("flexray mode None") << "flexray.mode.None" << qint64(2);
    }
    // A project with CAN, LIN and FlexRay components sees every package.
    void values()
    {
        QFETCH(QString, expression);
        QFETCH(qint64, value);
        KyReference<KyTestPacketSource> other(new KyTestPacketSource(m_project.data(), 71));
        other->setProperty("extensionList", QStringList{QStringLiteral("lin"), QStringLiteral("flexray")});
        m_project->addDataSource(other.data());
        const QScriptValue r = eval(m_project.data(), expression);
        QVERIFY2(r.isNumber(), qPrintable(r.toString() + QLatin1Char('\n') + m_log.join(QLatin1Char('\n'))));
        QCOMPARE(qint64(r.toNumber()), value);
        QCOMPARE(countLog(QStringLiteral("resulted in an exception")), 0);
        QCOMPARE(countLog(QStringLiteral("Loading FlexRay extension ...")), 1);
        QCOMPARE(countLog(QStringLiteral("Loading LIN")), 0);
    }

    // A scriptlet tests frame flags and the project state by name; a second
    // CAN source does not import "can" again, a restarted engine does.
    void canProjectLoadsOncePerEngine()
    {
        const QString code = QStringLiteral("var flags = 0x4 | 0x40;"
                                            "((flags & can.flag.Extended) != 0) + ',' + "
                                            "(project.currentState() == Armed) + ',' + (project.currentState() == Idle)");
        QCOMPARE(eval(m_project.data(), code).toString(), QStringLiteral("true,false,true"));
        QCOMPARE(countLog(QStringLiteral("Loading CAN extension ...")), 1);
        QCOMPARE(countLog(QStringLiteral("resulted in an exception")), 0);

        KyReference<KyCANSource> second(new KyCANSource(m_bus.channel(1), m_bus.deviceIndex(1), m_project.data()));
        m_project->addDataSource(second.data());
        QCOMPARE(countLog(QStringLiteral("Loading CAN extension ...")), 1);

        m_project->restartScriptEngine();
        QCOMPARE(countLog(QStringLiteral("Loading CAN extension ...")), 2);
        QCOMPARE(eval(m_project.data(), QStringLiteral("can.flag.Standard + Armed")).toInt32(), 4);
        QCOMPARE(countLog(QStringLiteral("resulted in an exception")), 0);
        m_project->removeDataSource(second.data());
    }

    // Without a CAN source, scripts see no "can"; a LIN-only project defines
    // lin.flag and logs no loading line.
    void linOnlyProject()
    {
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("L"), m_dir->path() + QStringLiteral("/l")));
        QStringList log;
        connect(project.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        KyReference<KyTestPacketSource> lin(new KyTestPacketSource(project.data(), 72));
        lin->setProperty("extensionList", QStringList{QStringLiteral("lin")});
        project->addDataSource(lin.data());
        QCOMPARE(eval(project.data(), QStringLiteral("typeof can + ',' + typeof flexray + ',' + lin.flag.NoData"))
                     .toString(),
                 QStringLiteral("undefined,undefined,4"));
        QVERIFY2(log.filter(QStringLiteral("Loading")).isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestKyCANScriptPackages)
#include "tst_kycanscriptpackages.moc"
