/*
 * Drives CAN sources through Qt Test against virtual driver channels, with no hardware needed. One
 * bus fixture and one temporary directory serve the whole run, while the project is made anew for
 * each test. Dialogs are answered by runner and provider objects on the test's stack, so a test
 * arranges the answer first, then calls the factory, then reads what was recorded. Sources are
 * saved to and loaded from XML elements built in memory, and captures and searches are awaited by
 * spinning the event loop. A test that changes the shared driver has to put it back, because later
 * tests count on the same channels.
 */
#include <QtTest/QtTest>

#include "kycandbc.h"
#include "kycanfdframedata.h"
#include "kycanfdsource.h"
#include "kycanframedata.h"
#include "kycansource.h"
#include "kycansourceprivate.h"
#include "kycantestbus.h"
#include "kynewcansourcedialog.h"
#include "kyvectordbccomponent.h"
#include "kysourcefactory.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kytestproject.h"
#include "kytimer.h"
#include "kytypeids.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QSpinBox>
#include <QtXml/QDomDocument>

// The CAN source as a project component: its kind and new-source dialog,
// properties, project-file attributes, the choice of its channel among the
// driver channels and the databases attached to it.

namespace {

// The sources with their free-text match in reach.
class ProbeCANSource : public KyCANSource
{
public:
    using KyCANSource::KyCANSource;
    using KyCANSource::matchSearchText;
};

// The using-declaration republishes matchSearchText as a public member, so the equivalence test
// can call it directly on a frame, with no log file or search thread involved.
class ProbeCANFDSource : public KyCANFDSource
{
public:
    using KyCANFDSource::KyCANFDSource;
    using KyCANFDSource::matchSearchText;
};

// The free-text match formatting every column of the frame.
bool matchesSomeColumn(KySAEData* frame, KySource* source, const QString& text)
{
    // This is the slow reference the source's own match is compared with. It formats the columns
    // one after another until one contains the text, ignoring case. The application time needs the
    // source as well as the frame, which is why the caller must pass the source that belongs to
    // the frame's kind.
    return frame->getIDFormat().contains(text, Qt::CaseInsensitive) ||
           frame->getDataFormat(0).contains(text, Qt::CaseInsensitive) ||
           frame->getApplicationTimeFormat(source).contains(text, Qt::CaseInsensitive) ||
           frame->getTimeFormat().contains(text, Qt::CaseInsensitive) ||
           frame->getFlagsFormat().contains(text, Qt::CaseInsensitive);
}

} // namespace

// Qt Test calls the private slots in the order of declaration. A slot whose name ends in _data
// fills the table for the slot of the same name, which then runs once per row.
class TestKyCANSource : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failed check here stops the whole run, since Qt Test executes no test function after
        // initTestCase has failed. The tests can therefore use the bus channels without checking
        // for them again.
        QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can");
        QVERIFY(m_dir.isValid());
    }

    // Runs before each test function and again before each data row, so sources and databases
    // added to the project in one run are not seen by the next.
    void init() { m_project = new KyTestProject(QStringLiteral("P"), m_dir.path()); }
    void cleanup() { m_project.reset(); }

    void dialogListsTheDriverChannels()
    {
        KyNewCANSourceDialog dialog;
        QStringList expected;
        // The expected texts are read in the factory's order, because the position in the combo
        // box is later used as the index into this same channel list.
        for (const KyReference<KyCANChannel>& c : KyCANDriverFactory::instance()->getChannelList())
            expected << c->getObjectText();
        QVERIFY(expected.contains(QStringLiteral("Virtual CAN channel 0")));
        auto* devices = dialog.findChild<QComboBox*>(QStringLiteral("canDeviceComboBox"));
        QVERIFY(devices);
        QStringList shown;
        for (int i = 0; i < devices->count(); ++i)
            shown << devices->itemText(i);
        QCOMPARE(shown, expected);
        QCOMPARE(dialog.objectName(), QStringLiteral("NewCANSource"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("New CAN source"));
        QVERIFY(dialog.isModal());
        auto* sjw = dialog.findChild<QSpinBox*>(QStringLiteral("sjwSpinBox"));
        sjw->setValue(0);
        // The spin box clamps 0 to its minimum, so a jump width below 1 cannot be entered.
        QCOMPARE(sjw->value(), 1);
        auto* samplePoint = dialog.findChild<QSpinBox*>(QStringLiteral("samplePointSpinBox"));
        QCOMPARE(samplePoint->value(), 70);
        QCOMPARE(samplePoint->maximum(), 100);
        // Eleven entries have the indexes 0 to 10, which agrees with index 11 being the one
        // refused in textsAndProperties.
        QCOMPARE(dialog.findChild<QComboBox*>(QStringLiteral("bitrateComboBox"))->count(), 11);

        // A channel that appears while the dialog is open is listed at once.
        devices->setCurrentIndex(2);
        KyCANDriver* driver = virtualDriver();
        const int count = driver->getChannelCount();
        // The method is called by name through the meta-object. Within one thread the call is
        // direct, so the dialog can be checked on the next line without running the event loop.
        // The selection was moved to 2 beforehand so that its return to 0 can be seen.
        QVERIFY(QMetaObject::invokeMethod(driver, "setNumberOfChannels", Q_ARG(int, count + 1)));
        QCOMPARE(devices->count(), expected.size() + 1);
        QCOMPARE(devices->currentIndex(), 0);
        QCOMPARE(dialog.getChannelCount(), expected.size() + 1);
        // Puts the old channel count back, as the driver is shared with the tests that follow, and
        // shows that the open dialog also follows a shrinking list.
        QVERIFY(QMetaObject::invokeMethod(driver, "setNumberOfChannels", Q_ARG(int, count)));
        QCOMPARE(devices->count(), expected.size());
    }

    void descriptorCreatesFromTheDialog_data()
    {
        // A device of -1 and a null text mean that the dialog keeps its own choice. The rate has a
        // column of its own because it can't be computed from the label: "83 kbps" stands for
        // 83333, not 83000, while "62 kbps" is exactly 62000.
        QTest::addColumn<int>("device");
        QTest::addColumn<QString>("bitRateText");
        QTest::addColumn<int>("bitRate");
        QTest::newRow("defaults") << -1 << QString() << 1000000;
        QTest::newRow("83 kbps") << 2 << "83 kbps" << 83333;
        QTest::newRow("62 kbps") << 1 << "62 kbps" << 62000;
        QTest::newRow("33.3 kbps") << 0 << "33.3 kbps" << 33333;
    }

    void descriptorCreatesFromTheDialog()
    {
        QFETCH(int, device);
        QFETCH(QString, bitRateText);
        QFETCH(int, bitRate);
        KyTestDialogRunner runner;
        // The answer acts on the dialog as a user would, then returns the result code. Just one
        // answer is queued, so the second create at the end of the test is not accepted.
        runner.answers << [&](QDialog* d) {
            if (device >= 0)
                d->findChild<QComboBox*>(QStringLiteral("canDeviceComboBox"))->setCurrentIndex(device);
            if (!bitRateText.isEmpty()) {
                auto* box = d->findChild<QComboBox*>(QStringLiteral("bitrateComboBox"));
                box->setCurrentIndex(box->findText(bitRateText));
            }
            return int(QDialog::Accepted);
        };
        KyReference<KyDataSource> created(
            KySourceFactory::instance()->create(m_project.data(), QStringLiteral("can-device"), nullptr));
        auto* source = qobject_cast<KyCANSource*>(created.data());
        QVERIFY(source);
        QCOMPARE(runner.titles, QStringList{"New CAN source"});
        // With -1 the combo box stays on its first entry, so the expected index is 0; otherwise it
        // is the row's own value.
        const int index = qMax(device, 0);
        QCOMPARE(source->getDevice(), index);
        QCOMPARE(source->getChannel(), KyCANDriverFactory::instance()->getChannelList().at(index));
        QCOMPARE(source->getBitRate(), bitRate);
        QCOMPARE(source->getSamplePoint(), 70);
        QCOMPARE(source->getSJW(), 1);

        // Cancel creates nothing.
        QVERIFY(!KySourceFactory::instance()->create(m_project.data(), QStringLiteral("can-device"), nullptr));
    }

    void textsAndProperties()
    {
        // The second argument is the device number shown in the text. Channel 0 with number 3
        // reads "CAN 3", so the label does not come from the channel's own numbering.
        KyReference<KyCANSource> source(new KyCANSource(m_bus.channel(0), 3, m_project.data()));
        QCOMPARE(source->getDisplayText(), QStringLiteral("CAN 3"));
        QCOMPARE(source->getObjectText(), QStringLiteral("Virtual CAN channel 0 - CAN 3"));
        source->setUserShortDisplayText(QStringLiteral("PT_1"));
        source->setUserDisplayText(QStringLiteral("Powertrain"));
        // The user's long text takes the place of the channel name and the short one the place of
        // "CAN 3", in the same long-then-short layout.
        QCOMPARE(source->getObjectText(), QStringLiteral("Powertrain - PT_1"));
        QCOMPARE(source->getType(), QStringLiteral("can-device"));
        QCOMPARE(source->property("extensionList").toStringList(), QStringList{"can"});
        // The property gives "83.3" for the entry that the dialog labels "83 kbps", so the two
        // lists of texts are not interchangeable in a lookup.
        QCOMPARE(source->property("bitRateList").toStringList().at(5), QStringLiteral("83.3"));
        QCOMPARE(source->property("deviceName").toString(), QStringLiteral("Virtual CAN channel 0"));
        QVERIFY(!source->property("sharedModeVisible").toBool());
        QCOMPARE(source->property("deviceList").toStringList().size(),
                 KyCANDriverFactory::instance()->getChannelList().size());
        // Neither a channel nor a project is required to build a source; its texts then fall back
        // to a fixed device name and the number -1.
        QCOMPARE(KyReference<KyCANSource>(new KyCANSource(nullptr, -1, nullptr))->getObjectText(),
                 QStringLiteral("Unknown CAN device - CAN -1"));

        // The spy starts after the text setters, so the count at the end covers just the bit rate
        // and driver mode calls.
        QSignalSpy changed(source.data(), &KyComponent::propertyChanged);
        source->setBitRateIndex(3);
        QCOMPARE(source->getBitRate(), 125000);
        source->setBitRateIndex(3); // unchanged: no signal
        // The expected warning has to be announced before the call that emits it. If it does not
        // arrive, the test fails, so this also checks that the bad index is reported.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Unexpected bit-rate index: .*11"));
        source->setBitRateIndex(11);
        QCOMPARE(source->getBitRate(), 125000);
        source->setDriverMode(1);
        QCOMPARE(source->getDriverMode(), 1);
        // An unknown mode is replaced by 0 rather than ignored. Since the mode was 1 before, this
        // is a real change and is signalled; a refused bit rate index, by contrast, keeps the old
        // rate and stays silent.
        source->setDriverMode(7);
        QCOMPARE(source->getDriverMode(), 0);
        QCOMPARE(changed.count(), 3); // bitRate, driverMode twice
    }

    void projectFileRoundTrip()
    {
        // deviceIndex translates a bus channel number into the position in the factory's list. The
        // two can differ when hardware channels are listed as well.
        KyReference<KyCANSource> source(new KyCANSource(m_bus.channel(1), m_bus.deviceIndex(1), m_project.data()));
        source->setObjectID(12);
        source->setBitRate(250000);
        source->setDriverMode(1);
        source->setSharedMode(true);
        source->setUserShortDisplayText(QStringLiteral("BODY"));
        source->setCommentText(QStringLiteral("rear bus"));
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("source"));
        source->save(doc, element);
        QCOMPARE(element.attribute("type"), QStringLiteral("can-device"));
        QCOMPARE(element.attribute("device_serial"), QString::number(qint64(m_bus.channel(1)->getSerialNumber())));
        QCOMPARE(element.attribute("device_name"), QStringLiteral("Virtual CAN channel 1"));
        QCOMPARE(element.attribute("device_no"), QString::number(m_bus.deviceIndex(1)));
        QCOMPARE(element.attribute("shared_mode"), QStringLiteral("1"));
        QCOMPARE(element.attribute("bitrate"), QStringLiteral("250000"));
        QCOMPARE(element.attribute("driver_mode"), QStringLiteral("1"));
        QCOMPARE(element.attribute("user_short_display_text"), QStringLiteral("BODY"));
        QCOMPARE(element.attribute("comment_text"), QStringLiteral("rear bus"));
        // The optional child elements are left out when there is nothing to put in them, instead
        // of being written empty.
        QVERIFY(element.firstChildElement("attached_dbc_list").isNull());
        QVERIFY(element.firstChildElement("LivePlaybackFilter").isNull());

        // The factory gets no type argument here, so it has to pick the class from the element
        // itself. The cast below confirms the choice.
        KyReference<KyDataSource> loaded(KySourceFactory::instance()->load(m_project.data(), element));
        auto* copy = qobject_cast<KyCANSource*>(loaded.data());
        QVERIFY(copy);
        QCOMPARE(copy->getChannel().data(), m_bus.channel(1));
        QCOMPARE(copy->getBitRate(), 250000);
        QCOMPARE(copy->getDriverMode(), 1);
        QVERIFY(copy->getSharedMode());
        QCOMPARE(copy->getCommentText(), QStringLiteral("rear bus"));
        QCOMPARE(copy->getDisplayText(), QStringLiteral("BODY"));

        // No serial: written as -1 and read back as -1.
        KyReference<KyCANSource> none(new KyCANSource(nullptr, -1, nullptr));
        QDomElement e2 = doc.createElement(QStringLiteral("source"));
        none->save(doc, e2);
        QCOMPARE(e2.attribute("device_serial"), QStringLiteral("-1"));
        // Starts from number 0, unlike the saved source, so that a missing channel after loading
        // comes from what the element holds and not from the constructor's number.
        KyReference<KyCANSource> none2(new KyCANSource(nullptr, 0, nullptr));
        none2->load(nullptr, e2);
        QVERIFY(!none2->getChannel());
        QDomElement e3 = doc.createElement(QStringLiteral("source"));
        none2->save(doc, e3);
        // The second save shows that -1 survived the reading as a signed value and did not turn
        // into a large unsigned number.
        QCOMPARE(e3.attribute("device_serial"), QStringLiteral("-1"));
    }

    void channelChoice()
    {
        const int first = m_bus.deviceIndex(0);
        QDomDocument doc;
        QDomElement byIndex = doc.createElement(QStringLiteral("source"));
        byIndex.setAttribute(QStringLiteral("device_no"), QString::number(first));
        // Two sources with the same position and neither serial nor name: the
        // second takes the first channel the other does not hold.
        KyReference<KyCANSource> a(new KyCANSource(nullptr, 0, m_project.data()));
        a->load(m_project.data(), byIndex);
        // The first source must be in the project before the second one loads, because the project
        // is where the second can find out which channels are taken.
        m_project->addDataSource(a.data());
        KyReference<KyCANSource> b(new KyCANSource(nullptr, 0, m_project.data()));
        b->load(m_project.data(), byIndex);
        QCOMPARE(a->getChannel().data(), m_bus.channel(0));
        QVERIFY(b->getChannel());
        QVERIFY(b->getChannel().data() != m_bus.channel(0));
        // The device number follows the channel actually chosen, so it no longer equals the
        // position stored in the element.
        QCOMPARE(KyCANDriverFactory::instance()->getChannelList().at(b->getDevice()), b->getChannel());

        // An absent device: the stored position is used, serial and name kept.
        QDomElement absent = doc.createElement(QStringLiteral("source"));
        absent.setAttribute(QStringLiteral("device_serial"), QStringLiteral("123456"));
        absent.setAttribute(QStringLiteral("device_name"), QStringLiteral("Gone"));
        absent.setAttribute(QStringLiteral("device_no"), QString::number(m_bus.deviceIndex(2)));
        KyReference<KyCANSource> c(new KyCANSource(nullptr, 0, nullptr));
        c->load(nullptr, absent);
        // Neither serial 123456 nor the name "Gone" matches a channel, so the position decides and
        // gives channel 2. The save below still writes the stored serial and name, not those of
        // channel 2, so the file keeps identifying the absent device.
        QCOMPARE(c->getChannel().data(), m_bus.channel(2));
        QDomElement saved = doc.createElement(QStringLiteral("source"));
        c->save(doc, saved);
        QCOMPARE(saved.attribute("device_serial"), QStringLiteral("123456"));
        QCOMPARE(saved.attribute("device_name"), QStringLiteral("Gone"));

        // A stored serial wins over the position.
        QDomElement bySerial = doc.createElement(QStringLiteral("source"));
        bySerial.setAttribute(QStringLiteral("device_serial"), QString::number(m_bus.channel(3)->getSerialNumber()));
        bySerial.setAttribute(QStringLiteral("device_no"), QStringLiteral("0"));
        // Loading again into the same source replaces its earlier identity. The position 0 in the
        // element is overruled, and the device number is corrected to that of the channel with the
        // serial.
        c->load(nullptr, bySerial);
        QCOMPARE(c->getChannel().data(), m_bus.channel(3));
        QCOMPARE(c->getDevice(), m_bus.deviceIndex(3));

        // One position lies before the list and one beyond it. The source held channel 3 until
        // now, so a null channel also shows that loading drops the old one.
        for (int index : {-1, 1000}) {
            QDomElement out = doc.createElement(QStringLiteral("source"));
            out.setAttribute(QStringLiteral("device_no"), QString::number(index));
            c->load(nullptr, out);
            QVERIFY(!c->getChannel());
        }

        // The device cannot change while the source captures.
        KyReference<KyTimer> clock(new KyTimer);
        QVERIFY(a->prepare(clock.data()));
        // Becoming ready takes time, so the event loop runs for up to three seconds. The following
        // steps need a source that is really capturing, or setDevice would be allowed.
        QVERIFY(QTest::qWaitFor([&] { return a->isReady(); }, 3000));
        QStringList log;
        connect(a.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        // The request is refused with a log message rather than queued: channel 0 stays in use.
        a->setDevice(m_bus.deviceIndex(2));
        QCOMPARE(a->getChannel().data(), m_bus.channel(0));
        QVERIFY(log.join('\n').contains(QStringLiteral("WARNING: can't change device, source is not idle")));

        // A channel list update does not pull the channel from under a
        // running capture; the new choice applies at the next activation.
        a->getPrivate()->deviceSerial = qint64(m_bus.channel(2)->getSerialNumber());
        // The stored serial now names channel 2 while channel 0 is still open. Clearing the name
        // leaves the serial as the one identifying value, so the two can't point to different
        // devices.
        a->getPrivate()->deviceName.clear();
        a->onChannelListUpdated();
        QCOMPARE(a->getChannel().data(), m_bus.channel(0));
        a->stop();
        // stop only begins the shutdown, so the source has to be idle before it is prepared again.
        // That second prepare makes the choice anew and moves from channel 0 to channel 2.
        a->waitForIdle();
        QVERIFY(a->prepare(clock.data()));
        QCOMPARE(a->getChannel().data(), m_bus.channel(2));
        a->stop();
        a->waitForIdle();
        m_bus.closeAll();
    }

    void attachedDatabases()
    {
        KyReference<KyCANSource> source(new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), m_project.data()));
        // The source has to be in the project to appear among the candidates that the database
        // component offers below.
        m_project->addDataSource(source.data());
        // The cast goes through Qt's interface mechanism, so it succeeds only if the source class
        // declares this interface to the meta-object system.
        KySAESourceDBCInterface* dbcInterface = qobject_cast<KySAESourceDBCInterface*>(source.data());
        QVERIFY(dbcInterface);
        QCOMPARE(dbcInterface->getProject(), m_project.data());

        const QString path = m_dir.filePath(QStringLiteral("body.dbc"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A minimal database with one message and one unsigned 16-bit signal. The limits agree
        // with the scaling: the largest raw value 65535 times 0.1 gives 6553.5.
        f.write("VERSION \"\"\n\nBU_: ECU\n\nBO_ 256 Speed: 8 ECU\n SG_ Value : 0|16@1+ (0.1,0) [0|6553.5] "
                "\"km/h\" Vector__XXX\n");
        // Closing flushes the buffered text, so the component reads a complete file when it opens
        // the same path.
        f.close();
        KyReference<KyVectorDBCComponent> component(new KyVectorDBCComponent(m_project.data()));
        component->loadDBC(path, QString());
        m_project->addDBC(component.data());
        const QString name = component->getObjectText();
        // The name must be a real one, since the project file refers to the database by name and
        // loading looks it up again.
        QVERIFY(name != QStringLiteral("<not loaded>"));

        // The component attaches its database through the interface.
        const QStringList candidates = component->property("saeSourcesList").toStringList();
        // The saeSources property takes positions in the candidate list, not texts or pointers, so
        // the source is first located by its object text.
        const int index = candidates.indexOf(source->getObjectText());
        QVERIFY(index >= 0);
        component->setProperty("saeSources", QVariantList{index});
        QCOMPARE(dbcInterface->getAttachedDBCList().size(), 1);
        KyCANDBC* dbc = dbcInterface->getAttachedDBCList().first().data();
        // Comparing pointers proves that the source attached the component's own database object
        // and not a copy.
        QCOMPARE(static_cast<QObject*>(dbc), component->getDBC());

        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("source"));
        source->save(doc, element);
        const QDomElement list = element.firstChildElement("attached_dbc_list");
        QCOMPARE(list.firstChildElement("dbc").attribute("name"), name);
        // A duplicate and an unknown name are passed over on load.
        QDomElement again = doc.createElement(QStringLiteral("dbc"));
        again.setAttribute(QStringLiteral("name"), name);
        // toElement returns a new handle to the same node, which gets round the const variable.
        // The added child therefore also appears in the element loaded below.
        list.toElement().appendChild(again);
        QDomElement unknown = doc.createElement(QStringLiteral("dbc"));
        unknown.setAttribute(QStringLiteral("name"), QStringLiteral("nope"));
        list.toElement().appendChild(unknown);
        KyReference<KyCANSource> loaded(new KyCANSource(nullptr, 0, m_project.data()));
        loaded->load(m_project.data(), element);
        // The list now holds the name, the same name again and "nope", and yields one attachment.
        // Passing the project matters here, because the names are resolved against its databases.
        QCOMPARE(loaded->getAttachedDBCList().size(), 1);
        QCOMPARE(loaded->getAttachedDBCList().first().data(), dbc);

        dbcInterface->detachDBC(KyReference<KyCANDBC>(dbc));
        QVERIFY(dbcInterface->getAttachedDBCList().isEmpty());
        component->setProperty("saeSources", QVariantList{});
    }

    void searchText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qlonglong>>("positions"); // times of the matching records
        // Identifiers are matched as formatted text: eight hexadecimal digits, with a trailing x
        // for an extended one. The lower-case "18daf110x" finds 0x18DAF110 because case is
        // ignored. "01" occurs in the data of the first and third records but nowhere in the
        // second.
        QTest::newRow("standard identifier") << "00000123" << QList<qlonglong>{1000};
        QTest::newRow("extended identifier") << "18daf110x" << QList<qlonglong>{2000};
        QTest::newRow("data bytes") << "de ad" << QList<qlonglong>{2000};
        QTest::newRow("shared data byte") << "01" << QList<qlonglong>{1000, 3000};
        QTest::newRow("no match") << "cafe" << QList<qlonglong>{};
    }

    void searchText()
    {
        QFETCH(QString, text);
        QFETCH(QList<qlonglong>, positions);
        KyReference<KyCANSource> source(new KyCANSource(nullptr, -1, nullptr));
        source->setObjectID(3);
        KyReference<KyLogDataFile> file = KyTestCANBus::logFile(source.data(), m_dir.path(), 77);
        KyTestCANBus::writeLog(file->getPathAndFileName(),
                               {{0x123, 0x2, QByteArray::fromHex("0102"), 1000},
                                {0x18DAF110, 0x4, QByteArray::fromHex("deadbeef"), 2000},
                                {0x7FF, 0x2, QByteArray::fromHex("01"), 3000}});
        // Both spies have to exist before the search starts, or early signals would be missed.
        QSignalSpy matches(source.data(), &KyDataSource::match);
        QSignalSpy ended(source.data(), &KyDataSource::endSearch);
        QVERIFY(source->startSearch(KySourceSearchFilter::FreeTextSearch, false, file.data(), text));
        // The search reports its results while the event loop runs, so the matches are complete
        // only once endSearch has arrived.
        QVERIFY(QTest::qWaitFor([&] { return ended.count() == 1; }, 3000));
        QList<qlonglong> found;
        for (const QList<QVariant>& m : qAsConst(matches))
            found << m.at(1).toLongLong();
        // The lists are compared in order, so the matches must also arrive in the order of the
        // records.
        QCOMPARE(found, positions);
    }

    // The source formats only the columns the text can occur in: whatever
    // the frame and the text, it matches exactly when some column does.
    void searchTextMatchesAsEveryColumn()
    {
        KyReference<ProbeCANSource> can(new ProbeCANSource(nullptr, -1, nullptr));
        KyReference<ProbeCANFDSource> fd(new ProbeCANFDSource(nullptr, -1, nullptr));
        // The bytes not listed are zero. A CAN frame uses at most the first 8 of them, a CAN FD
        // frame up to all 64.
        const uchar bytes[64] = {0xde, 0xad, 0x01, 0x20, 0x4f, 0x9c};
        // Flags: standard, extended | remote, transmit ack | both overruns,
        // hardware overrun | wake-up | NERR, software overrun, error frame,
        // status report (bus on), error bits, CAN FD format | bit-rate switch.
        const QList<quint32> flagSet{0x2, 0x5, 0x640, 0x218, 0x400, 0x20, 0x10020, 0xf900, 0x180004};
        QList<KyReference<KyData>> frames;
        for (quint32 flags : flagSet) {
            // The lengths cover an empty, a partial and a full frame. CAN FD multiplies them by 8,
            // giving 0, 24 and 64, which are valid payload sizes there. Nine flag sets, three
            // lengths and two kinds make 54 frames.
            for (uint length : {0u, 3u, 8u}) {
                // The values are chosen to meet the texts below. Identifier 257 is 0x101, as in
                // "00000101" and "101x". Read as microseconds, 3723004005 is 1 h 2 min 3 s and
                // 4005 µs, as in "01:02:03" and ",004.". The CAN FD frame gets a negative time for
                // the sake of "-00".
                frames << KyReference<KyData>(new KyCANFrameData(257, bytes, length, flags, 3723004005LL, 61001));
                frames << KyReference<KyData>(new KyCANFDFrameData(257, bytes, length * 8, flags, -2000, 61001));
            }
        }
        // The texts mix hits, misses and strings that only look like part of a column. The last
        // two, U+017F and U+212A, fold to s and k when case is ignored, so a shortcut that judges
        // characters by ASCII alone would wrongly rule them out.
        QStringList texts{QString(), QStringLiteral("rpm"), QStringLiteral("00000101"), QStringLiteral("101x"),
                          QStringLiteral("de ad"), QStringLiteral("01:02:03"), QStringLiteral(",004."),
                          QStringLiteral("-00"), QStringLiteral("Tx*X"), QStringLiteral("  -"),
                          QStringLiteral("Status"), QStringLiteral("Error frame"), QStringLiteral("bus on"),
                          QStringLiteral("B-F"), QString(QChar(0x17f)), QString(QChar(0x212a))};
        // Adds the 95 printable ASCII characters one by one, so a column wrongly skipped for a
        // single character shows up.
        for (char c = 0x20; c < 0x7f; ++c)
            texts << QString(QLatin1Char(c));
        QStringList wrong;
        for (const KyReference<KyData>& frame : qAsConst(frames)) {
            const bool isFd = frame->getTypeID() == KyTypeId::CANFDFrame;
            // The frame's type id picks the probe of the same kind, and that source also serves
            // the reference for its application time.
            KySource* source = isFd ? static_cast<KySource*>(fd.data()) : can.data();
            for (const QString& text : qAsConst(texts)) {
                const bool got = isFd ? fd->matchSearchText(frame, Qt::CaseInsensitive, text)
                                      : can->matchSearchText(frame, Qt::CaseInsensitive, text);
                auto* saeFrame = static_cast<KySAEData*>(frame.data());
                // A difference counts in both directions, whether a match is missed or invented.
                // Mismatches are collected so that one failed run lists them together instead of
                // stopping at the first.
                if (got != matchesSomeColumn(saeFrame, source, text))
                    wrong << QStringLiteral("%1 flags %2 text \"%3\"")
                                 .arg(isFd ? "CAN FD" : "CAN")
                                 .arg(saeFrame->getFlags(), 0, 16)
                                 .arg(text);
            }
        }
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }

    void noDevicesFound()
    {
        // Without any channel the descriptor says so instead of running the dialog.
        for (const KyReference<KyCANChannel>& c : KyCANDriverFactory::instance()->getChannelList()) {
            // Switching off the virtual driver does not remove hardware channels, so the list
            // could not become empty. The skip returns before any state has been changed.
            if (!(c->getCapabilities() & KyCANChannel::CapVirtual))
                QSKIP("hardware channels present");
        }
        QCoreApplication::processEvents(); // queued driver releases of the tests before
        // The driver is fetched while its channels are still enabled, and the same pointer is used
        // to switch them back on.
        KyCANDriver* driver = virtualDriver();
        QVERIFY(QMetaObject::invokeMethod(driver, "setVirtualCANEnabled", Q_ARG(bool, false)));
        KyCANDriverFactory::instance()->onDeviceAddedRemoved();
        // The result is kept in a variable because a failing QVERIFY returns at once, which would
        // leave the virtual channels disabled. The checks on the outcome therefore wait until the
        // driver has been enabled and the list refreshed.
        const bool empty = KyCANDriverFactory::instance()->getChannelList().isEmpty();
        KyTestDialogProvider provider;
        KyTestDialogRunner runner;
        KyReference<KyDataSource> created(
            KySourceFactory::instance()->create(m_project.data(), QStringLiteral("can-device"), nullptr));
        QVERIFY(QMetaObject::invokeMethod(driver, "setVirtualCANEnabled", Q_ARG(bool, true)));
        KyCANDriverFactory::instance()->onDeviceAddedRemoved();
        QVERIFY(empty);
        QVERIFY(!created);
        // No recorded title means that the dialog was not run. The user is told through the dialog
        // provider instead, with a single critical message.
        QVERIFY(runner.titles.isEmpty());
        QCOMPARE(provider.requests.size(), 1);
        QCOMPARE(provider.requests.first().title, QStringLiteral("Error"));
        QCOMPARE(provider.requests.first().text, QStringLiteral("No CAN devices found"));
        QCOMPARE(provider.requests.first().messageKind, int(KyDialogProvider::Critical));
    }

private:
    KyCANDriver* virtualDriver() const { return m_bus.channel(0)->getDriver(); }

    KyTestCANBus m_bus;
    // Holds the project folder, the database file and the search logs, and is deleted together
    // with the test object.
    QTemporaryDir m_dir;
    KyReference<KyTestProject> m_project;
};

// The macro supplies main with an application object, which the dialogs need. The moc output has
// to be included after it in this file because the class with Q_OBJECT is defined here and not in
// a header.
QTEST_MAIN(TestKyCANSource)
#include "tst_kycansource.moc"
