// The DAQ board source plug-in: its descriptor in the source factory, the
// "New MccDAQ device source" dialog per board and range (answered offscreen
// through the dialog runner) and the values it hands to the new source; the
// boards are the fake vendor library's. Main thread.
#include "kyfakemccdaq.h"
#include "kymccdaqsource.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestproject.h"
#include "kytestsourcedialog.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QSpinBox>
#include <QtXml/QDomDocument>

namespace {

template <class W>
W* child(QDialog* d, const char* name)
{
    W* w = d->findChild<W*>(QLatin1String(name));
    if (!w)
        qWarning("no widget %s", name);
    return w;
}

// "<minimum>..<maximum>=<value>", with " off" when disabled.
QString spinState(QDialog* d, const char* name)
{
    const QSpinBox* box = child<QSpinBox>(d, name);
    return QStringLiteral("%1..%2=%3%4")
        .arg(box->minimum())
        .arg(box->maximum())
        .arg(box->value())
        .arg(box->isEnabled() ? QString() : QStringLiteral(" off"));
}

} // namespace

class TestKyMccdaqSourcePlugin : public QObject
{
    Q_OBJECT

    const KyFakeMccdaqControl* m_fake = nullptr;
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    KySourceDescriptor* m_descriptor = nullptr;

    KyReference<KyMccdaqSource> create(std::function<int(QDialog*)> answer, QStringList* titles = nullptr)
    {
        return kyTestCreateSource<KyMccdaqSource>(m_project.data(), "mccdaq-device", std::move(answer), nullptr,
                                                  titles);
    }

private slots:
    void initTestCase()
    {
        m_fake = kyFakeMccdaqLoad();
        QVERIFY(m_fake);
        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("mccdaq-device"));
        QVERIFY2(m_descriptor, "mccdaq_source not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("MccDAQ device"));
        m_descriptor->registerGlobalResources();
    }
    void init()
    {
        m_fake->reset();
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    void cleanup()
    {
        m_project.reset();
        m_dir.reset();
    }

    void pluginEntry()
    {
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/source/libmccdaq_source.so");
        QPluginLoader loader(path);
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.MccDAQ"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyMccdaqDescriptor"));
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
    }

    // The spin boxes' limits and enabled states follow the board applied
    // and the range chosen: "<min>..<max>=<value>[ off]".
    void dialogPerBoardAndRange_data()
    {
        QTest::addColumn<int>("model"); // -1: no board
        QTest::addColumn<int>("differentialInputs"); // -1: the model's
        QTest::addColumn<QString>("steps"); // "a<n>" analogue value, "g<i>" range index
        QTest::addColumn<QString>("adc");
        QTest::addColumn<QString>("dig");
        QTest::addColumn<bool>("gainEnabled");
        QTest::newRow("no board") << -1 << -1 << "" << "0..32=0" << "0..32=0" << true;
        QTest::newRow("no board, range changed") << -1 << -1 << "a7 g8 g0" << "0..32=7" << "0..32=0" << true;
        QTest::newRow("two 8-bit ports") << int(KyFakeMccdaqTwo8BitPorts) << -1 << "" << "0..4=0" << "0..16=0"
                                         << true;
        QTest::newRow("no analogue inputs") << int(KyFakeMccdaqTwo8BitPorts) << 0 << "" << "0..0=0 off"
                                            << "0..16=0" << false;
        QTest::newRow("no digital ports") << int(KyFakeMccdaqNoDigital) << -1 << "" << "0..4=0" << "0..0=0 off"
                                          << true;
        QTest::newRow("single-ended doubles, value kept")
            << int(KyFakeMccdaqTwo16BitPorts) << -1 << "a5 g8" << "0..16=5" << "0..32=0" << true;
        QTest::newRow("differential again halves, value reset")
            << int(KyFakeMccdaqTwo16BitPorts) << -1 << "g8 a12 g3" << "0..8=0" << "0..32=0" << true;
    }
    void dialogPerBoardAndRange()
    {
        QFETCH(int, model);
        QFETCH(int, differentialInputs);
        QFETCH(QString, steps);
        QFETCH(QString, adc);
        QFETCH(QString, dig);
        QFETCH(bool, gainEnabled);
        if (model >= 0)
            m_fake->setBoards(1, model);
        if (differentialInputs >= 0)
            m_fake->setAnalogChannels(0, differentialInputs);
        QStringList devices;
        QString adcState;
        QString digState;
        bool gainOn = false;
        QString frequency;
        bool frequencyEditable = true;
        QStringList titles;
        const KyReference<KyMccdaqSource> source = create(
            [&](QDialog* d) {
                auto* list = child<QComboBox>(d, "deviceListComboBox");
                for (int i = 0; i < list->count(); ++i)
                    devices << list->itemText(i);
                for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                    if (step.startsWith(QLatin1Char('a')))
                        child<QSpinBox>(d, "adcChannelsSpinBox")->setValue(step.mid(1).toInt());
                    else
                        child<QComboBox>(d, "gainComboBox")->setCurrentIndex(step.mid(1).toInt());
                }
                adcState = spinState(d, "adcChannelsSpinBox");
                digState = spinState(d, "digChannelsSpinBox");
                gainOn = child<QComboBox>(d, "gainComboBox")->isEnabled();
                frequency = child<QLineEdit>(d, "samplfreqEdit")->text();
                frequencyEditable = child<QLineEdit>(d, "samplfreqEdit")->isEnabled();
                return int(QDialog::Accepted);
            },
            &titles);
        QCOMPARE(titles, (QStringList{"New MccDAQ device source", "NewMccdaqSourceDialog"}));
        QCOMPARE(devices.size(), model >= 0 ? 1 : 0);
        QCOMPARE(adcState, adc);
        QCOMPARE(digState, dig);
        QCOMPARE(gainOn, gainEnabled);
        QCOMPARE(frequency, QStringLiteral("50"));
        QVERIFY(!frequencyEditable);
        // Without a board the source keeps its default device, unnamed.
        QVERIFY(source);
        QCOMPARE(source->getDeviceIndex(), 0);
        QCOMPARE(source->getDeviceName(), model >= 0 ? devices.value(0) : QString());
        QCOMPARE(source->getSamplFreq(), 50.0);
    }

    // A board list that cannot be taken, or an empty one, is said in the
    // dialog itself; a listed board leaves the line hidden.
    void deviceListStateShown_data()
    {
        QTest::addColumn<int>("boards");
        QTest::addColumn<QString>("failingCall");
        QTest::addColumn<QString>("status"); // empty: hidden
        QTest::newRow("one board") << 1 << "" << "";
        QTest::newRow("no board") << 0 << "" << "No MccDAQ device found.";
        QTest::newRow("inventory fails") << 1 << "cbGetDaqDeviceInventory"
                                         << "ERROR: 1026 calling cbGetDaqDeviceInventory()";
        QTest::newRow("board cannot be created") << 1 << "cbCreateDaqDevice"
                                                 << "ERROR: 1026 calling cbCreateDaqDevice() in getDeviceList()";
    }
    void deviceListStateShown()
    {
        QFETCH(int, boards);
        QFETCH(QString, failingCall);
        QFETCH(QString, status);
        m_fake->setBoards(boards, KyFakeMccdaqTwo8BitPorts);
        if (!failingCall.isEmpty())
            m_fake->failCall(failingCall.toLatin1().constData(), KyFakeMccdaqAnyArgument, 1026);
        QString shown;
        bool visible = true;
        create([&](QDialog* d) {
            auto* label = child<QLabel>(d, "deviceStatusLabel");
            shown = label->text();
            visible = label->isVisibleTo(d);
            return int(QDialog::Rejected);
        });
        QCOMPARE(visible, !status.isEmpty());
        if (visible)
            QCOMPARE(shown, status);
    }

    // The choices reach the source in the descriptor's order; counts the
    // source cannot take (more than 8 analogue channels) are refused there.
    void acceptedValuesReachTheSource_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<int>("board");
        QTest::addColumn<int>("gain");
        QTest::addColumn<int>("adc");
        QTest::addColumn<int>("dig");
        QTest::addColumn<uint>("sourceAdc");
        QTest::newRow("second board, single-ended") << int(KyFakeMccdaqTwo8BitPorts) << 1 << 8 << 6 << 12 << 6u;
        QTest::newRow("differential ±1 V") << int(KyFakeMccdaqTwo8BitPorts) << 0 << 7 << 3 << 0 << 3u;
        QTest::newRow("16 single-ended: refused by the source")
            << int(KyFakeMccdaqTwo16BitPorts) << 0 << 8 << 16 << 32 << 0u;
    }
    void acceptedValuesReachTheSource()
    {
        QFETCH(int, model);
        QFETCH(int, board);
        QFETCH(int, gain);
        QFETCH(int, adc);
        QFETCH(int, dig);
        QFETCH(uint, sourceAdc);
        m_fake->setBoards(2, model);
        QString boardName;
        const KyReference<KyMccdaqSource> source = create([&](QDialog* d) {
            auto* list = child<QComboBox>(d, "deviceListComboBox");
            list->setCurrentIndex(board);
            boardName = list->currentText();
            child<QComboBox>(d, "gainComboBox")->setCurrentIndex(gain);
            child<QSpinBox>(d, "adcChannelsSpinBox")->setValue(adc);
            child<QSpinBox>(d, "digChannelsSpinBox")->setValue(dig);
            return int(QDialog::Accepted);
        });
        QVERIFY(source);
        QCOMPARE(source->getDeviceIndex(), board);
        QCOMPARE(source->getDeviceName(), boardName);
        QCOMPARE(source->getGainIndex(), gain);
        QCOMPARE(source->getAdcChannelCount(), sourceAdc);
        QCOMPARE(source->getDigChannelCount(), uint(dig));
        QCOMPARE(source->getDescriptor(), m_descriptor);
    }

    void cancelCreatesNothing()
    {
        m_fake->setBoards(1, KyFakeMccdaqTwo8BitPorts);
        QVERIFY(!create([](QDialog*) { return int(QDialog::Rejected); }));
    }

    // Saved with the project and read back through the same descriptor.
    void reloadThroughTheFactory()
    {
        m_fake->setBoards(2, KyFakeMccdaqTwo8BitPorts);
        const KyReference<KyMccdaqSource> made = create([&](QDialog* d) {
            child<QComboBox>(d, "deviceListComboBox")->setCurrentIndex(1);
            child<QSpinBox>(d, "adcChannelsSpinBox")->setValue(2);
            return int(QDialog::Accepted);
        });
        QVERIFY(made);
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Source"));
        made->save(doc, element);
        const KyReference<KyDataSource> loaded(KySourceFactory::instance()->load(m_project.data(), element));
        auto* source = qobject_cast<KyMccdaqSource*>(loaded.data());
        QVERIFY(source);
        QCOMPARE(source->getDeviceIndex(), 1);
        QCOMPARE(source->getAdcChannelCount(), 2u);
        QCOMPARE(source->getDeviceName(), made->getDeviceName());
    }
};

QTEST_MAIN(TestKyMccdaqSourcePlugin)
#include "tst_kymccdaqsourceplugin.moc"
