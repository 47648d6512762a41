// The run-time loader of vendor libraries, on zlib (a library every build
// links, so it is on the loader's path) and on names that do not exist.
#include <QtTest/QtTest>

#include "kyvendorlibrary.h"

namespace {
constexpr const char* Variable = "KY_TEST_VENDOR_LIBRARY";
using VersionFn = const char* (*)();
using DeflateFn = int (*)(void*, int);
} // namespace

class TestKyVendorLibrary : public QObject
{
    Q_OBJECT

private slots:
    void choosesTheFile_data()
    {
        QTest::addColumn<QByteArray>("variable");
        QTest::addColumn<bool>("opens");
        QTest::addColumn<QByteArray>("fileName");
        QTest::addColumn<QString>("reason");
        QTest::newRow("first default missing, second loads")
            << QByteArray() << true << QByteArray("libz.so.1") << QString();
        QTest::newRow("variable wins over the defaults")
            << QByteArray("/nonexistent/libvendor.so") << false << QByteArray("/nonexistent/libvendor.so")
            << QStringLiteral("/nonexistent/libvendor.so");
        QTest::newRow("variable names a library") << QByteArray("libz.so.1") << true << QByteArray("libz.so.1")
                                                  << QString();
    }
    void choosesTheFile()
    {
        QFETCH(QByteArray, variable);
        QFETCH(bool, opens);
        QFETCH(QByteArray, fileName);
        QFETCH(QString, reason);
        if (variable.isEmpty())
            qunsetenv(Variable);
        else
            qputenv(Variable, variable);
        KyVendorLibrary library;
        QCOMPARE(library.open(Variable, {"libky-no-such-vendor.so", "libz.so.1"}), opens);
        qunsetenv(Variable);
        QCOMPARE(library.fileName(), fileName);
        QCOMPARE(library.isOpen(), opens);
        if (opens) {
            QVERIFY(library.errorText().isEmpty());
        } else {
            QVERIFY2(library.errorText().contains(reason), qPrintable(library.errorText()));
            QVERIFY(!library.finish());
        }
    }

    void completeTableStaysUsable()
    {
        KyVendorLibrary library;
        QVERIFY(library.open(Variable, {"libz.so.1"}));
        VersionFn version = nullptr;
        QVERIFY(library.resolve("zlibVersion", version));
        QVERIFY(library.finish());
        QVERIFY(library.isOpen());
        QVERIFY(version);
        QCOMPARE(version()[0], '1');
    }

    // A missing entry point fails the whole table: what was resolved before
    // it goes back to null (the file is unmapped), what comes after is not
    // looked up, and the reason names the missing symbol.
    void missingEntryPointEmptiesTheTable()
    {
        KyVendorLibrary library;
        QVERIFY(library.open(Variable, {"libz.so.1"}));
        VersionFn version = nullptr;
        VersionFn missing = nullptr;
        DeflateFn afterwards = reinterpret_cast<DeflateFn>(0x1);
        QVERIFY(library.resolve("zlibVersion", version));
        QVERIFY(!library.resolve("kyNoSuchEntryPoint", missing));
        QVERIFY(!library.resolve("deflate", afterwards));
        QVERIFY(!library.finish());
        QVERIFY(!library.isOpen());
        QVERIFY(!version);
        QVERIFY(!missing);
        QCOMPARE(reinterpret_cast<quintptr>(afterwards), quintptr(1));
        QVERIFY2(library.errorText().contains(QLatin1String("kyNoSuchEntryPoint")), qPrintable(library.errorText()));
    }
};

QTEST_GUILESS_MAIN(TestKyVendorLibrary)
#include "tst_kyvendorlibrary.moc"
