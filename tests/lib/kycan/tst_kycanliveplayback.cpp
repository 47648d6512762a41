#include <QtTest/QtTest>

#include "kycansource.h"
#include "kycansourceprivate.h"
#include "kycantestbus.h"
#include "kycantestrecorder.h"
#include "kylogdatafile.h"
#include "kyplaybacktimer.h"

#include <QtCore/QScopeGuard>
#include <QtXml/QDomDocument>

#include <sys/resource.h>

// Live playback of a CAN log through the source's accept and block filters,
// as the project file gives them: every write that reaches the source's
// (recording) channel is what the filter let through. Failed sends go to
// the virtual bus.

namespace {

constexpr quint32 Std = 0x2, Ext = 0x4;

// CPU time this process used so far, ms.
qint64 processCpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return (qint64(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// The log: four standard frames, an extended one and a statistics frame.
QVector<KyTestCANFrame> logFrames()
{
    return {{0x100, Std, QByteArray(1, '\1'), 0},       {0x1FF, Std, QByteArray(1, '\2'), 1000},
            {0x200, Std, QByteArray(1, '\3'), 2000},    {0x123, Std, QByteArray(1, '\4'), 3000},
            {0x123, Ext, QByteArray(1, '\5'), 4000},    {0xC0000001, 0x10000, QByteArray(8, '\0'), 5000}};
}

QString received(const QVector<KyTestCANFrame>& frames)
{
    QStringList names;
    for (const KyTestCANFrame& f : frames)
        names << QString::number(f.id, 16) + ((f.flags & Ext) ? "x" : "");
    return names.join(' ');
}

} // namespace

class TestKyCANLivePlayback : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can");
        QVERIFY(m_dir.isValid());
    }

    void filters_data()
    {
        QTest::addColumn<QString>("filterXml"); // mode attribute and LivePlaybackFilter element
        QTest::addColumn<QString>("expected");  // identifiers on the reading channel, "x" extended
        QTest::addColumn<QString>("warning");   // a log line the load must write, or empty

        const QString all = QStringLiteral("100 1ff 200 123 123x");
        QTest::newRow("no filter") << "mode='0'" << all << "";
        QTest::newRow("block list, empty") << "mode='1'" << all << "";
        QTest::newRow("accept list, empty") << "mode='2'" << "" << "";
        QTest::newRow("block exact 0x100") << "mode='1' block='0x100:256:4294967295'" << "1ff 200 123 123x" << "";
        QTest::newRow("mode 1 ignores the accept list")
            << "mode='1' accept='0x100:256:4294967295'" << all << "";
        QTest::newRow("accept 0x100/0x700")
            << "mode='2' accept='0x100:256:1792'" << "100 1ff 123 123x" << "";
        QTest::newRow("accept extended 0x123") << "mode='2' accept='0x123x:2147483939:4294967295'" << "123x" << "";
        QTest::newRow("accept standard 0x123") << "mode='2' accept='0x123:291:4294967295'" << "123" << "";
        QTest::newRow("block mask 0 blocks all") << "mode='1' block='any:0:0'" << "" << "";
        QTest::newRow("bad mask is skipped, not read as 0")
            << "mode='1' block='0x1FF:511:0x7FF,0x200:512:4294967295'" << "100 1ff 123 123x"
            << "WARNING: live playback BlockFilter \"0x1FF\" skipped: invalid mask \"0x7FF\"";
        QTest::newRow("bad id is skipped") << "mode='2' accept='0x100:abc:4294967295,0x200:512:4294967295'" << "200"
                                           << "WARNING: live playback AcceptFilter \"0x100\" skipped: invalid id \"abc\"";
    }

    void filters()
    {
        QFETCH(QString, filterXml);
        QFETCH(QString, expected);
        QFETCH(QString, warning);

        KyReference<KyCANSource> source(new KyCANSource(nullptr, 0, nullptr));
        QStringList log;
        connect(source.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        QDomDocument doc;
        QDomElement element = sourceElement(doc, filterXml);
        source->load(nullptr, element);
        KyTestRecordingCANChannel* channel = KyTestRecordingCANDriver::channel();
        QCOMPARE(source->getChannel().data(), channel);
        channel->clearWrites();
        if (!warning.isEmpty())
            QVERIFY2(log.join('\n').contains(warning), qPrintable(log.join('\n')));

        const Playback playback = playLive(source.data(), logFrames());
        QVERIFY(playback.clock);
        // Every frame is due within 5 ms; a busy machine may send them later.
        const int wanted = expected.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
        (void)QTest::qWaitFor(
            [&] { return playback.clock->elapsedInUs() > 80000 && channel->writes().size() >= wanted; }, 3000);
        QTest::qWait(20);
        source->stop();
        source->waitForIdle();
        // The statistics record is never written, whatever the filter.
        QCOMPARE(received(channel->writes()), expected);
    }

    void failedSendsAbortUnlessIgnored_data()
    {
        QTest::addColumn<bool>("ignoreTxErrors");
        QTest::newRow("counted") << false;
        QTest::newRow("ignored") << true;
    }

    void failedSendsAbortUnlessIgnored()
    {
        // Nobody else on the bus: every send fails as bus-off.
        QFETCH(bool, ignoreTxErrors);
        KyReference<KyCANSource> source(new KyCANSource(m_bus.channel(0), 0, nullptr));
        source->getPrivate()->ignoreTxErrors = ignoreTxErrors;
        QVector<KyTestCANFrame> frames;
        for (int i = 0; i < 120; ++i)
            frames << KyTestCANFrame{0x10, 0x8, QByteArray(), i * 100}; // a wake-up without a kind flag: refused
        QSignalSpy aborted(source.data(), &KyDataSource::abort);
        const Playback playback = playLive(source.data(), frames);
        QVERIFY(playback.clock);
        // Counted: aborts once the failures pile up, however late the sends run.
        (void)QTest::qWaitFor([&] { return aborted.count() > 0; }, ignoreTxErrors ? 200 : 3000);
        source->stop();
        source->waitForIdle();
        QCOMPARE(aborted.count(), ignoreTxErrors ? 0 : 1);
    }

    // Error frames (XL captures and BLF imports: 0x22; Kvaser captures and
    // ASC imports: 0x20) and wake-up requests of a log go out as such where
    // the channel can send them; elsewhere they are passed over, said once
    // with their count when the playback ends, and never end it, however
    // many come in a row. The frames around them go out.
    void errorFramesAndWakeUps_data()
    {
        QTest::addColumn<quint32>("sendable");
        QTest::addColumn<QString>("written"); // "id/flags" of the writes, hex, in order; "..." the error frames
        QTest::addColumn<QString>("said");
        const quint32 Error = KyCANChannel::FrameError, WakeUp = KyCANChannel::FrameWakeUp;
        QTest::newRow("channel sends both") << (Error | WakeUp) << "100/2 ... 123/a 200/2" << "";
        QTest::newRow("channel sends error frames") << Error << "100/2 ... 200/2"
            << "WARNING: live playback skipped 1 wake-up request of the log: the channel cannot send such frames";
        QTest::newRow("channel sends neither") << 0u << "100/2 200/2"
            << "WARNING: live playback skipped 151 error frames and 1 wake-up request of the log: the channel "
               "cannot send such frames";
    }

    void errorFramesAndWakeUps()
    {
        QFETCH(quint32, sendable);
        QFETCH(QString, written);
        QFETCH(QString, said);
        QStringList log;
        const KyReference<KyCANSource> source = recordingSource(log);
        KyTestRecordingCANChannel* channel = KyTestRecordingCANDriver::channel();
        QCOMPARE(source->getChannel().data(), channel);
        channel->setSendableFrameKinds(sendable);
        const auto restore = qScopeGuard([channel] {
            channel->setSendableFrameKinds(KyCANChannel::FrameRemote | KyCANChannel::FrameWakeUp
                                           | KyCANChannel::FrameError);
        });

        QVector<KyTestCANFrame> frames{{0x100, Std, QByteArray(1, '\1'), 0}};
        for (int i = 0; i < 150; ++i)
            frames << KyTestCANFrame{0, Std | 0x20, QByteArray(), 100 + i * 10};
        frames << KyTestCANFrame{0, 0x20, QByteArray(), 1700} << KyTestCANFrame{0x123, Std | 0x8, "\2", 1800}
               << KyTestCANFrame{0x200, Std, QByteArray(1, '\3'), 1900};
        QSignalSpy aborted(source.data(), &KyDataSource::abort);
        const Playback playback = playLive(source.data(), frames);
        QVERIFY(playback.clock);
        QVERIFY(QTest::qWaitFor(
            [&] { return !channel->writes().isEmpty() && channel->writes().constLast().id == 0x200; }, 3000));
        source->stop();
        source->waitForIdle();
        QCoreApplication::processEvents();

        QStringList ids;
        for (const KyTestCANFrame& f : channel->writes()) {
            if (f.flags & 0x20) {
                // Every error frame of the log, as it was recorded.
                if (ids.isEmpty() || ids.constLast() != QLatin1String("..."))
                    ids << QStringLiteral("...");
                continue;
            }
            ids << QStringLiteral("%1/%2").arg(f.id, 0, 16).arg(f.flags, 0, 16);
        }
        QCOMPARE(ids.join(' '), written);
        int errorFrames = 0;
        for (const KyTestCANFrame& f : channel->writes())
            errorFrames += (f.flags & 0x20) ? 1 : 0;
        QCOMPARE(errorFrames, (sendable & KyCANChannel::FrameError) ? 151 : 0);
        QCOMPARE(aborted.count(), 0);
        // Said once, in the source's log.
        const QStringList skipped = log.filter(QStringLiteral("skipped"));
        QCOMPARE(skipped.size(), said.isEmpty() ? 0 : 1);
        if (!said.isEmpty())
            QCOMPARE(skipped.first(), QStringLiteral("(Recording CAN channel - CAN 0) ") + said);
    }

    // The channel's adapter goes away during a live playback while frames
    // are still due: the reader says so once, with its reason and an abort;
    // the frames played after it are no failures of their own, neither
    // thread turns at full speed, and the stop is prompt.
    void adapterGoneIsSaidOnce()
    {
        QStringList log;
        const KyReference<KyCANSource> source = recordingSource(log);
        KyTestRecordingCANChannel* channel = KyTestRecordingCANDriver::channel();
        QCOMPARE(source->getChannel().data(), channel);
        // 150 frames 20 ms apart: 3 s of playback.
        QVector<KyTestCANFrame> frames;
        for (int i = 0; i < 150; ++i)
            frames << KyTestCANFrame{quint32(0x100 + i), Std, QByteArray(1, char(i)), i * 20000};
        QSignalSpy aborted(source.data(), &KyDataSource::abort);
        const Playback playback = playLive(source.data(), frames);
        QVERIFY(playback.clock);
        QVERIFY(QTest::qWaitFor([&] { return channel->writes().size() >= 5; }, 3000));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("captureFrame error reading")));
        channel->setGone(true);
        QVERIFY2(QTest::qWaitFor([&] { return !aborted.isEmpty(); }, 2000), qPrintable(log.join('\n')));
        // The project would stop now; here the source goes on until the
        // test stops it.
        const qint64 cpuBefore = processCpuMs();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(1000);
        const qint64 cpu = processCpuMs() - cpuBefore;
        QElapsedTimer stopping;
        stopping.start();
        source->stop();
        source->waitForIdle();
        const qint64 stopMs = stopping.elapsed();
        channel->setGone(false);
        QVERIFY2(cpu * 4 < wall.elapsed(), qPrintable(QStringLiteral("%1 ms of CPU in %2 ms").arg(cpu).arg(wall.elapsed())));
        QVERIFY2(stopMs < 1000, qPrintable(QString::number(stopMs)));
        QCOMPARE(aborted.count(), 1);
        const QStringList errors = log.filter(QStringLiteral("ERROR"));
        QVERIFY2(errors.size() == 1
                     && errors.first().endsWith(QLatin1String("ERROR: failed to receive from CAN channel Recording channel gone")),
                 qPrintable(log.join('\n')));
    }

    void filterListsSurviveSaveAndLoad()
    {
        KyReference<KyCANSource> source(new KyCANSource(nullptr, 0, nullptr));
        KyCANSourcePrivate* d = source->getPrivate();
        d->filterMode = KyCANSourcePrivate::BlockListFilter;
        d->ignoreTxErrors = true;
        d->blockList << KyCANFilterEntry{QStringLiteral("0x18DAF110x"), 0x98DAF110u, 0xFFFFFFFFu}
                     << KyCANFilterEntry{QStringLiteral("0x100/0x700"), 0x100, 0x700};
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("source"));
        source->save(doc, element);
        QCOMPARE(element.attribute("live_playback_filter_mode"), QStringLiteral("1"));
        QCOMPARE(element.attribute("ignore_tx_errors_on_live_playback"), QStringLiteral("1"));
        const QDomElement block = element.firstChildElement("LivePlaybackFilter").firstChildElement("BlockFilter");
        QCOMPARE(block.attribute("id"), QStringLiteral("2564485392"));
        QCOMPARE(block.attribute("mask"), QStringLiteral("4294967295"));

        KyReference<KyCANSource> loaded(new KyCANSource(nullptr, 0, nullptr));
        loaded->load(nullptr, element);
        KyCANSourcePrivate* l = loaded->getPrivate();
        QCOMPARE(l->filterMode, 1);
        QVERIFY(l->ignoreTxErrors);
        QVERIFY(l->acceptList.isEmpty());
        QCOMPARE(l->blockList.size(), 2);
        QCOMPARE(l->blockList[1].idStr, QStringLiteral("0x100/0x700"));
        QCOMPARE(l->blockList[1].id, 0x100u);
        QCOMPARE(l->blockList[1].mask, 0x700u);
    }

private:
    // A source on the recording channel, without a filter, its log lines
    // added to log; the channel's writes so far cleared.
    KyReference<KyCANSource> recordingSource(QStringList& log)
    {
        KyReference<KyCANSource> source(new KyCANSource(nullptr, 0, nullptr));
        connect(source.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        QDomDocument doc;
        QDomElement element = sourceElement(doc, QStringLiteral("mode='0'"));
        source->load(nullptr, element);
        KyTestRecordingCANDriver::channel()->clearWrites();
        return source;
    }

    // The log and the clock of a live playback (which must outlive it).
    struct Playback
    {
        KyReference<KyLogDataFile> file;
        KyReference<KyPlaybackTimer> clock; // null: the playback did not start
    };

    // Writes frames as source's log and plays it live from its start.
    Playback playLive(KyCANSource* source, const QVector<KyTestCANFrame>& frames)
    {
        Playback p;
        p.file = KyTestCANBus::logFile(source, m_dir.path(), ++m_fileId);
        KyTestCANBus::writeLog(p.file->getPathAndFileName(), frames);
        if (!source->seekToPosition(p.file.data(), 0))
            return Playback();
        source->waitForIdle();
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        clock->setTimeOffsetInUs(0);
        if (source->play(KyDataSource::LivePlayback, clock.data(), p.file.data()))
            p.clock = clock;
        return p;
    }

    // <source device_name=... live_playback_filter_mode=...><LivePlaybackFilter>...</>
    // from "mode='m' accept='idStr:id:mask,...' block='...'".
    QDomElement sourceElement(QDomDocument& doc, const QString& filters)
    {
        QDomElement element = doc.createElement(QStringLiteral("source"));
        element.setAttribute(QStringLiteral("device_name"), KyTestRecordingCANDriver::channel()->getObjectText());
        QDomElement filter = doc.createElement(QStringLiteral("LivePlaybackFilter"));
        const QRegularExpression item(QStringLiteral("(\\w+)='([^']*)'"));
        for (auto m = item.globalMatch(filters); m.hasNext();) {
            const auto match = m.next();
            if (match.captured(1) == QLatin1String("mode")) {
                element.setAttribute(QStringLiteral("live_playback_filter_mode"), match.captured(2));
                continue;
            }
            const QString tag = match.captured(1) == QLatin1String("accept") ? QStringLiteral("AcceptFilter")
                                                                               : QStringLiteral("BlockFilter");
            for (const QString& entry : match.captured(2).split(',')) {
                const QStringList parts = entry.split(':');
                QDomElement e = doc.createElement(tag);
                e.setAttribute(QStringLiteral("id_str"), parts.value(0));
                e.setAttribute(QStringLiteral("id"), parts.value(1));
                e.setAttribute(QStringLiteral("mask"), parts.value(2));
                filter.appendChild(e);
            }
        }
        element.appendChild(filter);
        return element;
    }

    KyTestCANBus m_bus;
    QTemporaryDir m_dir;
    quint64 m_fileId = 0;
};

QTEST_MAIN(TestKyCANLivePlayback)
#include "tst_kycanliveplayback.moc"
