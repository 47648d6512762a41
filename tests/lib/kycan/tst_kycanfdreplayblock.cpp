/*
 * Runs Qt Test cases on a project with one CAN FD source on virtual channel 0 and a peer on
 * channel 1 that reads back what is sent. init() builds a fresh project, directory and peer for
 * each case, and cleanup() stops the project and waits for its sources before releasing them.
 * Replay cases write a log with addBlock(), prepare a session, then check the peer's frames or the
 * collected log messages. Dialog cases install a handler that works the widgets and returns the
 * dialog's result. The virtual bus and its driver outlive a single case, so a case must restore
 * the driver settings it changes.
 */
#include <QtTest/QtTest>

#include "kycanfdreplayblocksource.h"
#include "kycanfdsource.h"
#include "kycanfdtestlog.h"
#include "kycansource.h"
#include "kycantestbus.h"
#include "kycomponentmimedata.h"
#include "kydialogrunner.h"
#include "kylogdatafile.h"
#include "kynewcanfdsourcedialog.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestdialogprovider.h"
#include "kytestproject.h"
#include "kytimerbase.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QSpinBox>
#include <QtXml/QDomDocument>

// A CAN FD log dropped on a CAN FD source replays onto the virtual bus at
// its recorded times; and the dialog that makes new CAN FD sources.

namespace {

// Flag bits of a frame, combined when a log is written and compared as a whole with what the peer
// received, so an extra or missing bit fails the test.
constexpr quint32 Std = 0x2, Ext = 0x4, Fd = 0x80000, Brs = 0x100000;

} // namespace

class TestKyCANFDReplayBlock : public QObject
{
    Q_OBJECT
private slots:
    // When this fails, Qt Test runs none of the test functions, since all of them need the virtual
    // bus.
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }

    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        // Keeps the project's messages so that badFiles() can search them for the reason of a
        // failure.
        connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        m_source = new KyCANFDSource(m_bus.channel(0), fdIndex(0), m_project.data());
        m_project->addDataSource(m_source.data());
        m_peer = m_bus.channel(1);
        m_peer->close();
        QVERIFY(m_peer->open(KyCANChannel::OpenCanFd) && m_peer->busOn());
    }

    void cleanup()
    {
        m_project->stop();
        // Stopping alone is not enough: the sources must be idle before they and their log files
        // go away.
        for (const KyReference<KySource>& s : m_project->getDataSourceList())
            qobject_cast<KyDataSource*>(s.data())->waitForIdle();
        // Delivers events still queued while the project and its sources exist to receive them.
        QCoreApplication::processEvents();
        m_block.reset();
        m_source.reset();
        m_project.reset();
        m_bus.closeAll();
        delete m_dir;
        // Cleared last, so messages from the teardown above don't reach the next case either.
        m_log.clear();
    }

    void replaysAtRecordedTimes()
    {
        // A frame is id, flags, data and a time in microseconds. This one is due at 0, the ten
        // that follow at 200000, 210000 and so on up to 290000.
        QVector<KyTestFDLog::Frame> frames{{0x001, Std | Fd, QByteArray(64, '\x11'), 0}};
        for (int i = 0; i < 10; ++i)
            frames << KyTestFDLog::Frame{quint32(0x100 + i), Ext | Fd | Brs, QByteArray(12, char(i)), 200000 + i * 10000};
        frames.insert(3, {0xC0000001, 0x10000, QByteArray(8, '\0'), 205000}); // never sent
        frames.insert(5, {0xC1000100, 0x10000, QByteArray(8, 'M'), 215000});  // never sent
        addBlock(frames);
        QVERIFY(m_project->prepareSession());
        // Ready once the header is read: the project arms.
        QVERIFY(QTest::qWaitFor([&] { return m_project->getCurrentState() == KyProject::Armed; }, 10000));
        // Puts the peer's receive times on the project's record clock, without which they could
        // not be compared with the recorded times below.
        m_peer->synchToTimer(m_project->getRecordTimer().data());
        QVector<KyTestCANFrame> got;
        QVERIFY(QTest::qWaitFor([&] {
            got += KyTestCANBus::readAll(m_peer, 0);
            return got.size() >= 11;
        }, 10000));
        // The wait above ends at the eleventh frame. This pause gives a surplus one time to
        // arrive, so the exact count below also shows that the two inserted records stayed off the
        // bus: 13 records, 11 frames.
        QTest::qWait(20);
        got += KyTestCANBus::readAll(m_peer, 0);
        QCOMPARE(got.size(), 11);
        QCOMPARE(got[0].id, 0x001u); // due before the bus was up: sent once it was
        QCOMPARE(got[0].data.size(), 64);
        QVector<qint64> late;
        for (int i = 0; i < 10; ++i) {
            QCOMPARE(got[i + 1].id, quint32(0x100 + i));
            QCOMPARE(got[i + 1].flags, Ext | Fd | Brs);
            QCOMPARE(got[i + 1].data, QByteArray(12, char(i)));
            // For example, i = 3 was recorded at 230000; received at 230400 it counts as 400 late,
            // and a negative value means early.
            late << got[i + 1].time - (200000 + i * 10000);
        }
        // Never early; late by as long as the replay thread waits for a core
        // (most of 100 ms has been seen on a busy single core).
        std::sort(late.begin(), late.end());
        // After sorting, the first value is the earliest frame, which may be at most 500
        // microseconds ahead. Index 5 is the upper median of ten, so four badly delayed frames
        // don't fail the test.
        QVERIFY2(late.first() >= -500, qPrintable(QString::number(late.first())));
        QVERIFY2(late[5] < 250000, qPrintable(QString::number(late[5])));

        // Stopping during a long wait ends at once; the destructor waits too.
        m_project->stop();
        m_block->waitForIdle();
        // The second frame is due after 600 s, so the replay is still waiting for it when it is
        // stopped. addBlock() disables the first block, which would otherwise replay its log
        // again.
        addBlock({{0x1, Std, QByteArray(), 0}, {0x2, Std, QByteArray(), 600000000}}, 42);
        QVERIFY(m_project->prepareSession());
        // Seeing the first frame proves that the replay is running and has only the distant frame
        // left.
        QVERIFY(QTest::qWaitFor([&] { return !KyTestCANBus::readAll(m_peer, 0).isEmpty(); }, 10000));
        // Never added to the project, so project stop doesn't reach it and the reset below tests
        // the destructor on a replay that was prepared directly.
        KyReference<KyCANFDReplayBlockSource> loose(
            new KyCANFDReplayBlockSource(m_project.data(), m_source.data(), m_block->getLogDataFile().data()));
        QVERIFY(loose->prepare(m_project->getRecordTimer().data()));
        // Covers both ways out: destroying the loose block, then stopping the project and waiting
        // for its block.
        QElapsedTimer t;
        t.start();
        loose.reset();
        m_project->stop();
        m_block->waitForIdle();
        QVERIFY2(t.elapsed() < 5000, qPrintable(QString::number(t.elapsed()))); // not the 600 s wait
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file at all
        QTest::addColumn<QString>("message");
        // QByteArray() is null while QByteArray("") is only empty, so this row leaves no file and
        // the "empty" row creates one of zero bytes.
        QTest::newRow("missing") << QByteArray() << "Failed to open file: ";
        QTest::newRow("CAN log magic") << QByteArray::fromHex("badebadeca3ca3ca00000000") << "wrong magic";
        QTest::newRow("empty") << QByteArray("") << "wrong magic";
    }

    void badFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        // Writes a log without frames just to get a block and its path; the file is then removed
        // or replaced by the row's content.
        addBlock({});
        const QString path = m_block->getLogDataFile()->getPathAndFileName();
        QFile::remove(path);
        if (!content.isNull()) {
            // The inner scope matters: f is flushed and closed by its destructor before
            // prepareSession() reads the file.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        // Unlike a good log, which arms the project some time later, a bad one is refused within
        // this call and the project stays idle.
        QVERIFY(!m_project->prepareSession());
        QCOMPARE(m_project->getCurrentState(), KyProject::Idle);
        QVERIFY2(m_log.join('\n').contains(message), qPrintable(m_log.join('\n')));
    }

    void dropAndProjectFile()
    {
        // Only the object is made, no file is written: a drop is decided without reading the log.
        KyReference<KyLogDataFile> file = logFile(m_source.data(), 7, QStringLiteral("cfd"));
        KyComponentMimeData mime(file.data());
        QVERIFY(m_source->dropMimeData(m_project.data(), &mime, 0));
        // The same log is refused a second time on the same source but accepted by another one,
        // which gives the two blocks counted below.
        QVERIFY(!m_source->dropMimeData(m_project.data(), &mime, 0));
        KyReference<KyCANFDSource> other(new KyCANFDSource(m_bus.channel(2), fdIndex(2), m_project.data()));
        m_project->addDataSource(other.data());
        QVERIFY(other->dropMimeData(m_project.data(), &mime, 0));
        QCOMPARE(m_project->getDataSourceListMatchingType(&KyCANFDReplayBlockSource::staticMetaObject).size(), 2);

        // Classic and CAN FD logs stay apart.
        KyReference<KyCANSource> classic(new KyCANSource(nullptr, -1, m_project.data()));
        KyReference<KyLogDataFile> clg = logFile(classic.data(), 8, QStringLiteral("clg"));
        KyComponentMimeData clgMime(clg.data());
        QVERIFY(!m_source->dropMimeData(m_project.data(), &clgMime, 0));
        QVERIFY(!classic->dropMimeData(m_project.data(), &mime, 0));

        const QList<KyReference<KyDataSource>> blocks =
            m_project->getDataSourceListMatchingType(&KyCANFDReplayBlockSource::staticMetaObject);
        auto* block = qobject_cast<KyCANFDReplayBlockSource*>(blocks.first().data());
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("source"));
        block->save(doc, element);
        QCOMPARE(element.attribute("type"), QStringLiteral("can-fd-replay-block"));
        QCOMPARE(element.attribute("canfd_source_id"), QString::number(m_source->getObjectID()));
        QVERIFY(!element.hasAttribute("can_source_id"));
        KySourceDescriptor* descriptor =
            KySourceFactory::instance()->getDescriptorByName(QStringLiteral("can-fd-replay-block"));
        // The type must be registered for project files to load, yet stays out of the menu.
        QVERIFY(descriptor && !descriptor->isAvailableInMenu());

        // A canfd_source_id naming a CAN source loads without source and fails.
        m_project->addDataSource(classic.data());
        element.setAttribute("canfd_source_id", QString::number(classic->getObjectID()));
        KyReference<KyDataSource> loaded(KySourceFactory::instance()->load(m_project.data(), element));
        auto* wrong = qobject_cast<KyCANFDReplayBlockSource*>(loaded.data());
        // Loading still yields a block; the mismatch shows as a null source and a prepare() that
        // returns false.
        QVERIFY(wrong);
        QVERIFY(!wrong->getCANFDSource());
        QVERIFY(!wrong->prepare(m_project->getRecordTimer().data()));
    }

    void newSourceDialog_data()
    {
        QTest::addColumn<int>("arbitrationIndex");
        QTest::addColumn<int>("dataIndex");
        QTest::addColumn<int>("arbitrationBitRate");
        QTest::addColumn<int>("dataBitRate");
        // An index of -1 leaves the combo box alone, so this row checks the dialog's defaults.
        QTest::newRow("unchanged") << -1 << -1 << 1000000 << 8000000;
        QTest::newRow("50 kpbs, 6.7 Mbps") << 5 << 1 << 50000 << 6700000;
        QTest::newRow("1 Mbps data") << 1 << 6 << 500000 << 1000000;
    }

    void newSourceDialog()
    {
        QFETCH(int, arbitrationIndex);
        QFETCH(int, dataIndex);
        KySourceDescriptor* descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("can-fd-device"));
        QVERIFY(descriptor);
        QCOMPARE(descriptor->getDescription(), QStringLiteral("CAN FD device"));
        QStringList devices;
        // Has to be installed before create(), which runs the dialog and hands it to this handler.
        // Widgets are found by object name, so renaming one in the dialog breaks the lookup here.
        KyDialogRunner::setHandler([&](QDialog* dialog) {
            auto* box = dialog->findChild<QComboBox*>(QStringLiteral("canfdDeviceComboBox"));
            for (int i = 0; i < box->count(); ++i)
                devices << box->itemText(i);
            auto* arbitration = dialog->findChild<QComboBox*>(QStringLiteral("arbitrationBitrateComboBox"));
            auto* data = dialog->findChild<QComboBox*>(QStringLiteral("dataBitrateComboBox"));
            if (arbitrationIndex >= 0)
                arbitration->setCurrentIndex(arbitrationIndex);
            if (dataIndex >= 0)
                data->setCurrentIndex(dataIndex);
            if (dataIndex >= 0)
                dialog->findChild<QSpinBox*>(QStringLiteral("dataSjwSpinBox"))->setValue(99);
            // Chosen last, so the bit rates and SJW set above must survive a change of device.
            box->setCurrentIndex(1);
            return int(QDialog::Accepted);
        });
        KyReference<KyDataSource> made(descriptor->create(m_project.data(), nullptr));
        // The handler refers to local variables and must not outlive this function.
        KyDialogRunner::setHandler(KyDialogRunner::Handler());
        auto* source = qobject_cast<KyCANFDSource*>(made.data());
        QVERIFY(source);
        QStringList expected;
        // The combo box must list the channels in the factory's order, because its index 1 is
        // expected to be the channel at index 1 and device number 1.
        for (const KyReference<KyCANChannel>& c : KyCANDriverFactory::instance()->getCanFDChannelList())
            expected << c->getObjectText();
        QCOMPARE(devices, expected);
        QCOMPARE(source->getChannel(), KyCANDriverFactory::instance()->getCanFDChannelList().at(1));
        QCOMPARE(source->getDevice(), 1);
        // QTEST compares with the column of that name in the current data row.
        QTEST(source->getArbitrationBitRate(), "arbitrationBitRate");
        QTEST(source->getDataBitRate(), "dataBitRate");
        QCOMPARE(source->getArbitrationSamplePoint(), 70);
        QCOMPARE(source->getDataSamplePoint(), 70);
        QCOMPARE(source->getArbitrationSJW(), 1);
        QCOMPARE(source->getDataSJW(), dataIndex >= 0 ? 99 : 1);
    }

    void newSourceDialogFollowsTheChannelList()
    {
        m_bus.closeAll(); // the virtual driver re-enumerates only with every channel closed
        KyCANDriver* driver = m_bus.channel(0)->getDriver();
        const int count = driver->getChannelCount();
        KySourceDescriptor* descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("can-fd-device"));
        KyTestDialogProvider dialogs;

        // A channel plugged in while the dialog is open shows at once.
        int shown = 0;
        KyDialogRunner::setHandler([&](QDialog* dialog) {
            // Called by name through the meta-object, so a renamed slot would show up only at run
            // time. The events processed next let the open dialog take in the new list before its
            // entries are counted.
            QMetaObject::invokeMethod(driver, "setNumberOfChannels", Q_ARG(int, count + 1));
            QCoreApplication::processEvents();
            shown = dialog->findChild<QComboBox*>(QStringLiteral("canfdDeviceComboBox"))->count();
            return int(QDialog::Rejected);
        });
        KyReference<KyDataSource> none(descriptor->create(m_project.data(), nullptr));
        QVERIFY(!none);
        QCOMPARE(shown, KyCANDriverFactory::instance()->getCanFDChannelList().size());
        QCOMPARE(shown, count + 1);
        // Undone here because later cases use the same driver.
        QMetaObject::invokeMethod(driver, "setNumberOfChannels", Q_ARG(int, count));

        // No CAN FD channel at all: a message and no dialog.
        bool opened = false;
        KyDialogRunner::setHandler([&](QDialog*) {
            opened = true;
            return int(QDialog::Accepted);
        });
        QMetaObject::invokeMethod(driver, "setVirtualCANEnabled", Q_ARG(bool, false));
        // Stored instead of verified at once: a failing QVERIFY returns from the function, which
        // would leave the virtual driver disabled and the handler pointing at dead locals.
        const bool empty = KyCANDriverFactory::instance()->getCanFDChannelList().isEmpty();
        KyReference<KyDataSource> nothing(descriptor->create(m_project.data(), nullptr));
        QMetaObject::invokeMethod(driver, "setVirtualCANEnabled", Q_ARG(bool, true));
        KyDialogRunner::setHandler(KyDialogRunner::Handler());
        QVERIFY(empty);
        QVERIFY(!nothing);
        QVERIFY(!opened);
        // The provider has existed since before the first create(), so a single request also shows
        // that the cancelled dialog raised no message.
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].title, QStringLiteral("Error"));
        QCOMPARE(dialogs.requests[0].text, QStringLiteral("No CAN FD devices found"));
        QCOMPARE(dialogs.requests[0].messageKind, int(KyDialogProvider::Critical));
    }

private:
    // Position in the factory's CAN FD list, which need not equal the virtual channel number; -1
    // if the channel is not in it.
    int fdIndex(int virtualIndex) const
    {
        return KyCANDriverFactory::instance()->getCanFDChannelList().indexOf(
            KyReference<KyCANChannel>(m_bus.channel(virtualIndex)));
    }

    // Describes a log as recorded from the given source, whose id it stores. The caller picks an
    // id and the suffix, and writes the content if the test needs any.
    KyReference<KyLogDataFile> logFile(KyDataSource* source, quint64 id, const QString& suffix)
    {
        KyReference<KyLogDataFile> file(new KyLogDataFile(m_project.data(), nullptr, source, source->getObjectID()));
        file->setObjectID(id);
        file->setProjectDirectory(m_dir->path());
        file->setSuffix(suffix);
        return file;
    }

    void addBlock(const QVector<KyTestFDLog::Frame>& frames, quint64 id = 41)
    {
        KyReference<KyLogDataFile> file = logFile(m_source.data(), id, QStringLiteral("cfd"));
        // A failure here marks the test as failed but returns only from this helper; the calling
        // test goes on.
        QVERIFY(KyTestFDLog::write(file->getPathAndFileName(), frames));
        if (m_block) {
            // The earlier block stays in the project, so it is disabled to keep its frames out of
            // the next session.
            m_block->setDisabled(true);
        }
        m_block = new KyCANFDReplayBlockSource(m_project.data(), m_source.data(), file.data());
        m_block->setObjectID(m_project->nextObjectID());
        m_project->addDataSource(m_block.data());
    }

    KyTestCANBus m_bus;
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyCANFDSource> m_source;
    // The block added last; null until addBlock() runs, and again after cleanup().
    KyReference<KyCANFDReplayBlockSource> m_block;
    KyCANChannel* m_peer = nullptr;
    QStringList m_log;
};

// With Qt Widgets this creates a QApplication, which the dialog cases need.
QTEST_MAIN(TestKyCANFDReplayBlock)
#include "tst_kycanfdreplayblock.moc"
