#include <QtTest/QtTest>

#include "kycanreplayblocksource.h"
#include "kycansource.h"
#include "kycansourceprivate.h"
#include "kycantestprojectfixture.h"
#include "kycantestrecorder.h"
#include "kycomponentmimedata.h"
#include "kylogdatafile.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytestproject.h"
#include "kytimerbase.h"

#include <QtXml/QDomDocument>

#include <algorithm>

// The replay block sends a recorded CAN log through a CAN source of a
// project: onto the virtual bus, where a peer channel reads what arrives and
// the bus budget of a bit rate applies, or to a recording channel, which
// sees every write and when it was made.

namespace {

constexpr quint32 Std = 0x2, Ext = 0x4, Statistic = 0x10000;

} // namespace

class TestKyCANReplayBlock : public KyTestCANProjectFixture
{
    Q_OBJECT
private slots:
    void initTestCase() { QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can"); }
    void init() { QVERIFY(initProject()); }

    void cleanup()
    {
        cleanupProject();
        m_block.reset();
    }

    void framesLeaveAtTheirRecordedTimes()
    {
        KyTestRecordingCANChannel* channel = KyTestRecordingCANDriver::channel();
        QVector<KyTestCANFrame> frames{{0x001, Std, QByteArray(1, '\0'), 0}}; // due before the bus is up
        for (int i = 0; i < 30; ++i)
            frames << KyTestCANFrame{quint32(0x100 + i), Std, QByteArray(2, char(i)), 300000 + i * 7000};
        frames.insert(5, KyTestCANFrame{0xC0000001, Statistic, QByteArray(8, '\0'), 310000}); // never written
        addBlock(frames, recordingSource());
        channel->clearWrites();
        QVERIFY(m_project->prepareSession());

        QVector<KyTestCANFrame> got;
        QVERIFY(QTest::qWaitFor([&] { return channel->writes().size() >= 31; }, 3000));
        QTest::qWait(20);
        got = channel->writes();
        QCOMPARE(got.size(), 31);
        QCOMPARE(got[0].id, 0x001u); // not lost while the source came on bus
        QVector<qint64> late;
        for (int i = 0; i < 30; ++i) {
            QCOMPARE(got[i + 1].id, quint32(0x100 + i));
            late << got[i + 1].time - (300000 + i * 7000);
        }
        std::sort(late.begin(), late.end());
        // Loose bounds for a busy machine (the scheduler of a shared build
        // machine stalls a thread for 100 ms now and then); the benchmark
        // measures precisely.
        QVERIFY2(late.first() >= -500, qPrintable(QString::number(late.first())));
        QVERIFY2(late[15] < 3000, qPrintable(QString::number(late[15])));
        QVERIFY2(late.last() < 250000, qPrintable(QString::number(late.last())));
        QVERIFY(m_block->isReady());

        // A second activation replays from the first record again.
        m_project->stop();
        m_block->waitForIdle();
        QVERIFY(!m_block->isReady());
        channel->clearWrites();
        QVERIFY(m_project->prepareSession());
        QVERIFY(QTest::qWaitFor([&] { return !channel->writes().isEmpty(); }, 2000));
        QCOMPARE(channel->writes().first().id, 0x001u);
    }

    void stopDuringALongGap()
    {
        addBlock({{0x1, Std, QByteArray(), 0}, {0x2, Std, QByteArray(), 600000000}}); // 10 minutes later
        QVERIFY(m_project->prepareSession());
        QVERIFY(QTest::qWaitFor([&] { return !KyTestCANBus::readAll(m_peer, 0).isEmpty(); }, 2000));
        QElapsedTimer t;
        t.start();
        m_project->stop();
        m_block->waitForIdle();
        QVERIFY2(t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
        QVERIFY(KyTestCANBus::readAll(m_peer, 0).isEmpty());
    }

    void destroyingARunningBlockWaitsForItsThread()
    {
        // A block out of the project, on the project's CAN source.
        KyReference<KyLogDataFile> file = logFile(41);
        KyTestCANBus::writeLog(file->getPathAndFileName(),
                               {{0x1, Std, QByteArray(), 0}, {0x2, Std, QByteArray(), 600000}});
        KyReference<KyCANReplayBlockSource> block(
            new KyCANReplayBlockSource(m_project.data(), m_source.data(), file.data()));
        QVERIFY(m_project->prepareSession());
        const KyReference<KyTimerBase> clock = m_project->getRecordTimer();
        QVERIFY(block->prepare(clock.data()));
        QVector<KyTestCANFrame> got;
        QVERIFY(QTest::qWaitFor([&] {
            got += KyTestCANBus::readAll(m_peer, 0);
            return !got.isEmpty();
        }, 2000));
        QVERIFY(clock->elapsedInUs() < 500000);
        // Released while its thread waits for the second frame: the thread
        // ends with it and sends nothing more.
        QElapsedTimer t;
        t.start();
        block.reset();
        QVERIFY(t.elapsed() < 500);
        // A second later than the frame was due: a thread left behind would
        // have sent it even on a busy machine.
        QVERIFY(QTest::qWaitFor([&] { return clock->elapsedInUs() > 1600000; }, 4000));
        got += KyTestCANBus::readAll(m_peer, 0);
        QCOMPARE(got.size(), 1);
    }

    void aBacklogGoesOutAtThePaceOfTheBus()
    {
        // 400 extended 8-byte frames (127 bits each) due at once; at 125
        // kbit/s the virtual bus takes 98 of them per 100 ms window.
        QVector<KyTestCANFrame> frames;
        for (int i = 0; i < 400; ++i)
            frames << KyTestCANFrame{quint32(i), Ext, QByteArray(8, char(i)), 0};
        addBlock(frames);
        m_source->getPrivate()->bitRate = 125000;
        QVERIFY(m_project->prepareSession());
        QVector<KyTestCANFrame> got;
        (void)QTest::qWaitFor([&] {
            got += KyTestCANBus::readAll(m_peer, 0);
            return got.size() >= 400;
        }, 5000);
        QCOMPARE(got.size(), 400);
        for (int i = 0; i < 400; ++i)
            QCOMPARE(got[i].id, quint32(i));
        QTest::qWait(20);
        QVERIFY2(!m_log.join('\n').contains(QStringLiteral("refused")), qPrintable(m_log.join('\n')));
    }

    void refusedFramesAreCountedInTheLog()
    {
        // Neither standard nor extended flag: the virtual bus refuses them.
        addBlock({{0x1, Std, QByteArray(), 0},
                  {0x2, 0, QByteArray(), 1000},
                  {0x3, 0, QByteArray(), 2000},
                  {0x4, Std, QByteArray(), 3000}});
        QVERIFY(m_project->prepareSession());
        QVERIFY(QTest::qWaitFor([&] { return m_log.join('\n').contains(QStringLiteral("refused 2 of 4")); },
                                3000));
        const QString log = m_log.join('\n');
        QVERIFY2(log.contains(QStringLiteral("refused frame 0x2 at 1000 us (Message type Standard or Extended")),
                 qPrintable(log));
        QCOMPARE(log.count(QStringLiteral("refused")), 2); // the first refusal and the count
    }

    void givesUpWhenTheSourceNeverComesOnBus()
    {
        // Prepared by itself: its CAN source is never put on bus.
        addBlock({{0x1, Std, QByteArray(), 0}});
        QVERIFY(m_block->prepare(m_project->getRecordTimer().data()));
        QVERIFY(QTest::qWaitFor([&] { return m_log.join('\n').contains(QStringLiteral("not on bus after 5 s")); },
                                8000));
        QElapsedTimer t;
        t.start();
        m_block->stop();
        m_block->waitForIdle();
        QVERIFY(t.elapsed() < 500);
    }

    void stopBeforeTheHeaderIsReadLeavesTheBlockNotReady()
    {
        addBlock({{0x1, Std, QByteArray(), 0}});
        const KyReference<KyTimerBase> clock = m_project->getRecordTimer();
        // The thread may read the header before or after stop(): once it has
        // ended, the block is not ready either way.
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < 200 && t.elapsed() < 3000; ++i) {
            QVERIFY(m_block->prepare(clock.data()));
            m_block->stop();
            m_block->waitForIdle();
            QVERIFY2(!m_block->isReady(), qPrintable(QString::number(i)));
        }
    }

    void badFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // null: no file at all
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << QByteArray() << "Failed to open file: ";
        QTest::newRow("wrong magic") << QByteArray::fromHex("0102030405060708000000") << "wrong magic";
        QTest::newRow("empty") << QByteArray("") << "wrong magic";
    }

    void badFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        addBlock({});
        const QString path = m_block->getLogDataFile()->getPathAndFileName();
        QFile::remove(path);
        if (!content.isNull()) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        QVERIFY(!m_project->prepareSession());
        QCOMPARE(m_project->getCurrentState(), KyProject::Idle);
        QVERIFY2(m_log.join('\n').contains(message), qPrintable(m_log.join('\n')));
    }

    void headerOnlyLogIsReadyAndSendsNothing()
    {
        addBlock({});
        QVERIFY(m_project->prepareSession());
        QVERIFY(QTest::qWaitFor([&] { return m_project->getCurrentState() == KyProject::Armed; }, 3000));
        QTest::qWait(50);
        QVERIFY(KyTestCANBus::readAll(m_peer, 0).isEmpty());
    }

    void dropMakesOneBlockPerSourceAndLog()
    {
        KyReference<KyLogDataFile> file = logFile(7);
        KyComponentMimeData mime(file.data());
        QVERIFY(m_source->dropMimeData(m_project.data(), &mime, 0));
        QVERIFY(!m_source->dropMimeData(m_project.data(), &mime, 0));
        KyReference<KyCANSource> other(new KyCANSource(m_bus.channel(2), m_bus.deviceIndex(2), m_project.data()));
        m_project->addDataSource(other.data());
        QVERIFY(other->dropMimeData(m_project.data(), &mime, 0));
        QCOMPARE(m_project->getDataSourceListMatchingType(&KyCANReplayBlockSource::staticMetaObject).size(), 2);

        // Only CAN logs are accepted.
        KyReference<KyLogDataFile> foreign(new KyLogDataFile(m_project.data(), nullptr, nullptr, 1));
        KyComponentMimeData foreignMime(foreign.data());
        QVERIFY(!m_source->dropMimeData(m_project.data(), &foreignMime, 0));
    }

    void projectFile()
    {
        addBlock({});
        QCOMPARE(m_block->getObjectText(), QStringLiteral("Replay Block ") + m_block->getLogDataFile()->getObjectText());
        QCOMPARE(m_block->getDisplayText(), m_source->getDisplayText());
        QVERIFY(!m_block->isRecordable());
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("source"));
        m_block->save(doc, element);
        QCOMPARE(element.attribute("type"), QStringLiteral("can-replay-block"));
        QCOMPARE(element.attribute("can_source_id"), QString::number(m_source->getObjectID()));
        QCOMPARE(element.attribute("replay_log_file_id"), QStringLiteral("41"));

        // Loaded in the project, whose sessions do not hold log 41: missing.
        KyReference<KyDataSource> loaded(
            KySourceFactory::instance()->load(m_project.data(), element));
        auto* block = qobject_cast<KyCANReplayBlockSource*>(loaded.data());
        QVERIFY(block);
        QCOMPARE(block->getCANSource(), m_source);
        QCOMPARE(block->getObjectText(), QStringLiteral("Replay Block (Missing data file)"));
        QVERIFY(!block->prepare(m_project->getRecordTimer().data()));
        QDomElement saved = doc.createElement(QStringLiteral("source"));
        block->save(doc, saved);
        QVERIFY(saved.hasAttribute("can_source_id"));
        QVERIFY(!saved.hasAttribute("replay_log_file_id"));
        QVERIFY(!kyReplayKindInMenu());
    }

private:
    static bool kyReplayKindInMenu()
    {
        KySourceDescriptor* descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("can-replay-block"));
        return !descriptor || descriptor->isAvailableInMenu();
    }

    KyReference<KyLogDataFile> logFile(quint64 id)
    {
        return KyTestCANBus::logFile(m_source.data(), m_dir->path(), id, m_project.data());
    }

    // A second CAN source of the project, on the recording channel.
    KyCANSource* recordingSource()
    {
        KyTestRecordingCANChannel* channel = KyTestRecordingCANDriver::channel();
        auto* source = new KyCANSource(channel, KyCANDriverFactory::instance()->getChannelList().indexOf(
                                                    KyReference<KyCANChannel>(channel)),
                                       m_project.data());
        m_project->addDataSource(source);
        return source;
    }

    void addBlock(const QVector<KyTestCANFrame>& frames, KyCANSource* canSource = nullptr)
    {
        KyReference<KyLogDataFile> file = logFile(41);
        KyTestCANBus::writeLog(file->getPathAndFileName(), frames);
        m_block = new KyCANReplayBlockSource(m_project.data(), canSource ? canSource : m_source.data(),
                                             file.data());
        m_block->setObjectID(m_project->nextObjectID());
        m_project->addDataSource(m_block.data());
    }

    KyReference<KyCANReplayBlockSource> m_block;
};

QTEST_MAIN(TestKyCANReplayBlock)
#include "tst_kycanreplayblock.moc"
