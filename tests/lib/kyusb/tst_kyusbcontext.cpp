#include <QtTest/QtTest>

#include "kyusbcontext.h"

// The USB context's error texts and the event thread's user count.

class TestKyUSBContext : public QObject
{
    Q_OBJECT
private slots:
    void errorTexts_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0 << "Success (no error).";
        QTest::newRow("-4") << -4 << "No such device (it may have been disconnected).";
        QTest::newRow("-10") << -10 << "System call interrupted (perhaps due to signal).";
        QTest::newRow("-12") << -12 << "Operation not supported or unimplemented on this platform.";
        QTest::newRow("-99") << -99 << "Other error.";
        QTest::newRow("-13") << -13 << "Unknown error.";
        QTest::newRow("1") << 1 << "Unknown error.";
    }
    void errorTexts()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(KyUSBContext::translateLibUSBErrorCode(code), text);
    }

    void eventThreadFollowsUsers()
    {
        KyUSBContext owner;
        QVERIFY(owner.ownsContext());
        KyUSBContext shared(&owner);
        QVERIFY(!shared.ownsContext());
        QCOMPARE(shared.getUSBContext(), owner.getUSBContext());

        shared.startRef();
        shared.startRef();
        QVERIFY(shared.isEventThreadRunning());
        QVERIFY(!owner.isEventThreadRunning()); // each object its own thread
        shared.stopUnRef();
        QVERIFY(shared.isEventThreadRunning());
        QElapsedTimer t;
        t.start();
        shared.stopUnRef();
        QVERIFY(!shared.isEventThreadRunning());
        QVERIFY2(t.elapsed() < 1000, "the stop flag ends the 100 ms wait");
        shared.stopUnRef(); // unmatched: ignored, nothing stopped twice
        QCOMPARE(shared.userCount(), 0);
        shared.startRef(); // a new thread after a stop
        QVERIFY(shared.isEventThreadRunning());
        shared.stopUnRef();
    }
};

QTEST_GUILESS_MAIN(TestKyUSBContext)
#include "tst_kyusbcontext.moc"
