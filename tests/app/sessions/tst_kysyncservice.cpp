// The program's sync service: registering it keeps the other session
// services and makes the session tree's sync entry run the sync dialog.
#include "kysessionservices.h"
#include "kysyncnetwork.h"
#include "kysyncservice.h"
#include "kytestdialogrunner.h"

#include <QtNetwork/QUdpSocket>
#include <QtTest/QtTest>

class tst_KySyncService : public QObject
{
    Q_OBJECT

private slots:
    void registersTheDialog()
    {
        // Discovery stays on loopback while the dialog exists.
        QUdpSocket probe;
        QVERIFY(probe.bind(QHostAddress(QHostAddress::LocalHost), 0));
        KySyncNetwork n;
        n.discoveryReplyPort = probe.localPort();
        probe.close();
        n.broadcastTargets = [] { return QList<QHostAddress>{QHostAddress("127.0.0.1")}; };
        const KySyncNetwork previousNetwork = KySyncNetwork::setCurrent(n);

        KySessionServices services;
        bool imported = false;
        services.importSession = [&imported](KyProject*, const QString&, const QString*, bool) { imported = true; };
        const KySessionServices previous = KySessionServices::setCurrent(services);
        QVERIFY(!KySessionServices::current().hasSync());
        kyRegisterSyncDialog();
        QVERIFY(KySessionServices::current().hasSync());
        QVERIFY(KySessionServices::current().hasSessionImport()); // kept

        KyTestDialogRunner runner;
        KySessionServices::current().runSyncDialog(nullptr, nullptr);
        QCOMPARE(runner.objectNames, QStringList{"KySyncDialog"});
        QCOMPARE(runner.titles, QStringList{"Synchronize with Android device"});
        QVERIFY(!imported);

        KySessionServices::setCurrent(previous);
        KySyncNetwork::setCurrent(previousNetwork);
    }
};

QTEST_MAIN(tst_KySyncService)
#include "tst_kysyncservice.moc"
