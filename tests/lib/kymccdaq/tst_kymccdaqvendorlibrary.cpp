// Loading the DAQ vendor library by path: a missing file or entry point fails
// the listing and the opening with the file and the loader's reason; the
// next call tries again and finds the library once it is there.
#include "kycomponent.h"
#include "kyfakemccdaq.h"
#include "kymccdaqhal.h"
#include "kymccdaqvendorlibrary.h"
#include "kyreference.h"

#include <QtGui/QIcon>
#include <QtTest/QtTest>

namespace {

class LogComponent : public KyComponent
{
    Q_OBJECT
public:
    LogComponent() { connect(this, &KyComponent::newLogMessage, this, [this](QString m) { messages << m; }); }
    const QString getObjectText() override { return QStringLiteral("daq"); }
    QIcon getIcon() override { return QIcon(); }
    QStringList messages;
};

} // namespace

class TestKyMccdaqVendorLibrary : public QObject
{
    Q_OBJECT
private slots:
    // Rows run in order: the library is only kept once it loaded whole.
    void load_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("reason"); // empty: loads

        QTest::newRow("missing file") << "/nonexistent/libcbw64.so"
                                      << "\"/nonexistent/libcbw64.so\": /nonexistent/libcbw64.so: cannot open shared "
                                         "object file: No such file or directory";
        QTest::newRow("missing entry points") << "libm.so.6" << "\"libm.so.6\": .*undefined symbol: cbIgnoreInstaCal";
        QTest::newRow("fake library") << QString::fromStdString(kyFakeMccdaqLibraryPath()) << QString();
    }

    void load()
    {
        QFETCH(QString, path);
        QFETCH(QString, reason);
        qputenv("KY_MCCDAQ_LIBRARY", path.toLocal8Bit());
        QCOMPARE(KyMccdaqVendorLibrary::path(), path.toLocal8Bit());
        KyReference<KyMccDAQHAL> hal(new KyMccDAQHAL);
        KyReference<LogComponent> component(new LogComponent);
        QVector<KyMccDAQHALDeviceInfo> list(1);

        if (!reason.isEmpty()) {
            const QString line = QStringLiteral("ERROR: Failed to load the MccDAQ library ") + reason;
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QLatin1Char('^') + line + QLatin1Char('$')));
            QVERIFY(!hal->getDeviceList(list));
            QCOMPARE(list.size(), 1);
            QVERIFY(!hal->initDevice(component.get(), 0, MccDaqHalDirectionInput, 1, KyMccDAQHAL::Differential10V, 0));
            QCOMPARE(component->messages.size(), 1);
            QVERIFY(QRegularExpression(QStringLiteral("^\\(daq\\) ") + line + QLatin1Char('$'))
                        .match(component->messages.at(0))
                        .hasMatch());
            QVERIFY(!KyMccdaqVendorLibrary::loaded());
            return;
        }
        const KyFakeMccdaqControl* fake = kyFakeMccdaqLoad();
        QVERIFY(fake);
        fake->setBoards(1, KyFakeMccdaqTwo8BitPorts);
        QVERIFY(hal->getDeviceList(list));
        QCOMPARE(list.size(), 1);
        QVERIFY(KyMccdaqVendorLibrary::loaded());
    }
};

QTEST_MAIN(TestKyMccdaqVendorLibrary)
#include "tst_kymccdaqvendorlibrary.moc"
