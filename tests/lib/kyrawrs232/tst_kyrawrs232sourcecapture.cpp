// KyRawRS232Source while its port is open, against a pseudo-terminal pair
// whose far end a Python peer writes and reads: framing in the three data
// modes (magic search, pieces beyond the port's buffer, long lines, MindWave
// checksums), time stamps and the drift abort on an injected clock, the
// queue's overrun, sending, a port that goes away (also in live playback),
// and a recording played live back out of the port. The capture hooks run
// on the test thread unless a project drives them.
#include <QtTest/QtTest>

#include "kydatasourceiterator.h"
#include "kyqueue.h"
#include "kyrawrs232data.h"
#include "kyrawrs232source.h"
#include "kyrawrs232sourceprivate.h"
#include "kyreference.h"
#include "kysession.h"
#include "kytestclock.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytestserialline.h"
#include "kytestthreadwarnings.h"

#include <QtCore/QTemporaryDir>

#include <memory>

namespace {

// The capture hooks, called on the test thread.
class HookSource : public KyRawRS232Source
{
public:
    using KyRawRS232Source::KyRawRS232Source;
    using KyRawRS232Source::captureFrame;
    using KyRawRS232Source::finishCapture;
    using KyRawRS232Source::setupSourceForCapture;
    // Bytes the source holds from the port since it was set up (framed or
    // not), as long as its buffer has not been compacted.
    int bufferedBytes() const { return d->rx.size(); }

protected:
    ~HookSource() override = default;
};

using Bytes = QList<QByteArray>;

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// count bytes counting up from first, wrapping at 256.
QByteArray counting(int count, int first = 0)
{
    QByteArray bytes(count, 0);
    for (int i = 0; i < count; ++i)
        bytes[i] = char((first + i) & 0xff);
    return bytes;
}

KyRawRS232Data* asRecord(const KyReference<KyData>& data)
{
    return static_cast<KyRawRS232Data*>(data.get());
}

} // namespace

class TestKyRawRS232SourceCapture : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    std::unique_ptr<KyTestSerialLine> m_line;
    QStringList m_log;

    // A source on the line's near end at 9600 bit/s, 8 data bits, no
    // parity, one stop bit (1041 us a character).
    template <class S = HookSource>
    KyReference<S> makeSource(int mode, const QString& magic = QString(), int packetSize = 256)
    {
        KyReference<S> source(new S(m_project.get()));
        m_line->select(source.get());
        source->setBaudRateIndex(2);
        source->setDataMode(mode);
        source->setPacketMagic(magic);
        source->setPacketSize(packetSize);
        connect(source.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        return source;
    }

    // Records the capture hands out within timeoutMs, until count came
    // (then a further 100 ms show that no more follow).
    // Captures until count records came or timeoutMs passed, then settleMs
    // longer for anything that should not come.
    // The source's worker, started with the source, drops the capture clock
    // as it first goes idle, which a slow build or a loaded machine reaches
    // after the test has set its clock: set it until it stays.
    static void useClock(HookSource* source, KyTestClock* clock)
    {
        for (int kept = 0, tries = 0; kept < 3 && tries < 250; ++tries) {
            if (source->getCaptureTimer().data() == clock) {
                ++kept;
            } else {
                kept = 0;
                source->setCaptureTimer(clock);
            }
            QThread::msleep(20);
        }
        QCOMPARE(source->getCaptureTimer().data(), static_cast<KyTimerBase*>(clock));
    }

    static QList<KyReference<KyData>> capture(HookSource* source, int count, int timeoutMs = 5000, int settleMs = 100)
    {
        QList<KyReference<KyData>> records;
        QDeadlineTimer deadline(timeoutMs);
        bool error = false;
        while (records.size() < count && !deadline.hasExpired()) {
            if (KyReference<KyData> r = source->captureFrame(20, nullptr, error))
                records << r;
        }
        QDeadlineTimer tail(settleMs);
        while (!tail.hasExpired()) {
            if (KyReference<KyData> r = source->captureFrame(20, nullptr, error))
                records << r;
        }
        return records;
    }

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_line.reset(new KyTestSerialLine);
        QVERIFY2(m_line->isOpen(), "no pseudo-terminal pair");
        m_log.clear();
    }
    void cleanup()
    {
        if (m_project)
            m_project->stop();
        m_project = nullptr;
        m_line.reset();
        m_dir.reset();
    }

    // Packets cut from what the peer writes (each piece a write of its own,
    // a pause between): the magic search, pieces of packets beyond the
    // port's 1024-byte buffer, lines and MindWave packets.
    void framing_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("magic");
        QTest::addColumn<int>("packetSize");
        QTest::addColumn<Bytes>("pieces");
        QTest::addColumn<Bytes>("packets");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<int>("chunk"); // the peer writes in pieces of this size (0: whole) ...
        QTest::addColumn<int>("gapMs"); // ... this far apart
        const uint received = KyRawRS232Data::Received;
        const uint text = KyRawRS232Data::Received | KyRawRS232Data::Text;
        QTest::newRow("a byte before the magic is skipped")
            << 0 << "0xAA 0x55" << 6 << Bytes{hex("01aa5501020304")} << Bytes{hex("aa5501020304")} << received << 0 << 0;
        QTest::newRow("AA AA 55: the second AA begins the magic")
            << 0 << "0xAA 0x55" << 6 << Bytes{hex("aaaa5501020304")} << Bytes{hex("aa5501020304")} << received << 0 << 0;
        QTest::newRow("a longer tail of the bytes seen begins the magic")
            << 0 << "1 2 1 3" << 6 << Bytes{hex("010201020103aabb")} << Bytes{hex("01020103aabb")} << received << 0 << 0;
        QTest::newRow("hex, h-suffixed and decimal pieces; 0x1FF keeps its low byte")
            << 0 << "0xAA 55h 10 0x1FF" << 5 << Bytes{hex("aa550aff07")} << Bytes{hex("aa550aff07")} << received << 0 << 0;
        QTest::newRow("no magic cuts the stream by size")
            << 0 << "" << 3 << Bytes{hex("01020304050607")} << Bytes{hex("010203"), hex("040506")} << received << 0 << 0;
        QTest::newRow("magic and rest split over writes")
            << 0 << "0xAA 0x55" << 6 << Bytes{hex("aa"), hex("5501"), hex("020304")} << Bytes{hex("aa5501020304")}
            << received << 0 << 0;
        const QByteArray big = hex("7e") + counting(4999);
        QTest::newRow("5000 bytes gathered in pieces") << 0 << "0x7E" << 5000 << Bytes{big} << Bytes{big} << received << 0 << 0;
        const QByteArray biggest = hex("7e") + counting(65534, 3);
        // At about the line's speed, so that the packet's end is where its
        // 65,535 characters put it (5.6 s at 115200 bit/s).
        QTest::newRow("65535 bytes") << 0 << "0x7E" << 65535 << Bytes{biggest, hex("7e")} << Bytes{biggest}
                                     << received << 4096 << 355;
        QTest::newRow("a line with CR LF") << 1 << "" << 256 << Bytes{"abc\r\n"} << Bytes{"abc\r\n"} << text << 0 << 0;
        QTest::newRow("no line feed, no line") << 1 << "" << 256 << Bytes{"abc\r"} << Bytes{} << text << 0 << 0;
        QTest::newRow("lines split over writes")
            << 1 << "" << 256 << Bytes{"ab", "c\nde", "f\n"} << Bytes{"abc\n", "def\n"} << text << 0 << 0;
        const QByteArray line3000 = QByteArray(3000, 'x') + '\n';
        QTest::newRow("a line of 3001 bytes") << 1 << "" << 256 << Bytes{line3000} << Bytes{line3000} << text << 0 << 0;
        const QByteArray line70000 = QByteArray(65535, 'a') + QByteArray(4465, 'b') + '\n';
        QTest::newRow("a line of 70001 bytes leaves in two records")
            << 1 << "" << 256 << Bytes{line70000} << Bytes{QByteArray(65535, 'a'), QByteArray(4465, 'b') + '\n'}
            << text << 0 << 0;
        QTest::newRow("MindWave raw value packet") << 2 << "" << 256 << Bytes{hex("aaaa0480020180fc")}
                                                   << Bytes{hex("aaaa0480020180fc")} << received << 0 << 0;
        QTest::newRow("MindWave wrong checksum dropped, next packet kept")
            << 2 << "" << 256 << Bytes{hex("aaaa0480020180fd"), hex("aaaa048002ff3846")}
            << Bytes{hex("aaaa048002ff3846")} << received << 0 << 0;
        QTest::newRow("MindWave garbage and a broken sync skipped; empty payload")
            << 2 << "" << 256 << Bytes{hex("0011aa01aaaa00ff")} << Bytes{hex("aaaa00ff")} << received << 0 << 0;
        QTest::newRow("MindWave packet split over writes")
            << 2 << "" << 256 << Bytes{hex("aa"), hex("aa0480"), hex("020180"), hex("fc")}
            << Bytes{hex("aaaa0480020180fc")} << received << 0 << 0;
    }
    void framing()
    {
        QFETCH(int, mode);
        QFETCH(QString, magic);
        QFETCH(int, packetSize);
        QFETCH(Bytes, pieces);
        QFETCH(Bytes, packets);
        QFETCH(uint, flags);
        QFETCH(int, chunk);
        QFETCH(int, gapMs);
        KyReference<HookSource> source = makeSource(mode, magic, packetSize);
        // 86 us a character: the pty's bytes come far faster than the line
        // would bring them, and the packets' ends stay within the drift bound.
        source->setBaudRateIndex(6);
        QVERIFY2(source->setupSourceForCapture(), qPrintable(m_log.join('\n')));
        m_line->peerPace(chunk, gapMs);
        QList<KyReference<KyData>> records;
        bool error = false;
        for (const QByteArray& piece : pieces) {
            // The port takes a piece while the peer writes it.
            m_line->peerSend(piece);
            QDeadlineTimer deadline(10000);
            while (!m_line->peerAcked() && !deadline.hasExpired()) {
                if (KyReference<KyData> r = source->captureFrame(20, nullptr, error))
                    records << r;
            }
            QVERIFY(m_line->peerAcked());
            records += capture(source.get(), 0, 0);
        }
        records += capture(source.get(), packets.size() - records.size());
        source->finishCapture();
        Bytes got;
        for (const KyReference<KyData>& r : records) {
            got << r->toByteArray();
            QCOMPARE(asRecord(r)->getFlags(), flags);
        }
        QCOMPARE(got.size(), packets.size());
        QCOMPARE(got, packets);
        QVERIFY(m_log.isEmpty());
    }

    // On a clock that stands still: a packet begins when its first byte
    // reached the line, so as many character times before now as bytes were
    // waiting; the next one never before the previous one ended.
    void timeStamps()
    {
        KyReference<KyTestClock> clock(new KyTestClock);
        clock->setNow(1000000);
        KyReference<HookSource> source = makeSource(1);
        useClock(source.get(), clock.get());
        if (QTest::currentTestFailed())
            return;
        QVERIFY(source->setupSourceForCapture());
        QCOMPARE(source->getCharacterTime(), 1041);
        QVERIFY(m_line->peerWrite("ab\ncd\n"));
        QTest::qWait(200);
        const QList<KyReference<KyData>> records = capture(source.get(), 2);
        QCOMPARE(records.size(), 2);
        const KyRawRS232Data* first = asRecord(records.at(0));
        const KyRawRS232Data* second = asRecord(records.at(1));
        // 6 bytes waiting: begun 6246 us ago; ends 3 characters later.
        QCOMPARE(first->getTimeStampInUs(), 993754);
        QCOMPARE(first->getEndTimeInUs(), 996877);
        QCOMPARE(first->getDelayInUs(), 6246);
        QCOMPARE(first->getBufferLevel(), 3);
        QCOMPARE(second->getTimeStampInUs(), 996878);
        QCOMPARE(second->getEndTimeInUs(), 1000001);
        QCOMPARE(second->getDelayInUs(), 3123);
        QCOMPARE(second->getBufferLevel(), 0);

        // A line that reaches the clock a minute late is still a line.
        QVERIFY(m_line->peerWrite("e"));
        QCOMPARE(capture(source.get(), 0, 0).size(), 0);
        clock->advance(60000000);
        QVERIFY(m_line->peerWrite("\n"));
        QCOMPARE(capture(source.get(), 1).size(), 1);
        source->finishCapture();
        QVERIFY(m_log.isEmpty());
    }

    // A packet whose expected end lies more than 5 s from the clock when it
    // completes stops the capture (packet and MindWave modes); at 5 s it
    // still counts, and so does one after bytes dropped long before it.
    void driftAbort_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("magic");
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("tail");
        QTest::addColumn<qint64>("lateness");
        QTest::addColumn<bool>("aborts");
        // Begun at 0 (no earlier packet); ends after its bytes' characters.
        QTest::newRow("packet 6 s late") << 0 << "0xAA 0x55" << hex("aa5501") << hex("020304") << qint64(6000000)
                                         << true;
        QTest::newRow("packet 5 s late") << 0 << "0xAA 0x55" << hex("aa5501") << hex("020304") << qint64(5000000)
                                         << false;
        QTest::newRow("MindWave 6 s late") << 2 << "" << hex("aaaa0480") << hex("020180fc") << qint64(6000000)
                                           << true;
        // Bytes the MindWave reader took and dropped before a packet are no
        // part of it: the packet begins with its first sync byte.
        QTest::newRow("MindWave noise 6 s before the packet")
            << 2 << "" << hex("0011") << hex("aaaa0480020180fc") << qint64(6000000) << false;
        QTest::newRow("MindWave broken sync 6 s before the packet")
            << 2 << "" << hex("aa01") << hex("aaaa0480020180fc") << qint64(6000000) << false;
        QTest::newRow("MindWave refused packet 6 s before the packet")
            << 2 << "" << hex("aaaa0480020180fd") << hex("aaaa0480020180fc") << qint64(6000000) << false;
        QTest::newRow("text 6 s late") << 1 << "" << QByteArray("ab") << QByteArray("c\n") << qint64(6000000)
                                       << false;
    }
    void driftAbort()
    {
        QFETCH(int, mode);
        QFETCH(QString, magic);
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, tail);
        QFETCH(qint64, lateness);
        QFETCH(bool, aborts);
        KyReference<KyTestClock> clock(new KyTestClock);
        KyReference<HookSource> source = makeSource(mode, magic, 6);
        useClock(source.get(), clock.get());
        if (QTest::currentTestFailed())
            return;
        QSignalSpy aborted(source.get(), &KyDataSource::abort);
        QVERIFY(source->setupSourceForCapture());
        QVERIFY(m_line->peerWrite(head));
        // The head must be read before the clock moves: socat relays it in
        // its own time, which a loaded machine (or a sanitizer build)
        // stretches past any fixed wait.
        QList<KyReference<KyData>> early;
        {
            QDeadlineTimer headRead(10000);
            bool error = false;
            while (source->bufferedBytes() < head.size() && !headRead.hasExpired()) {
                if (KyReference<KyData> r = source->captureFrame(20, nullptr, error))
                    early << r;
            }
        }
        early += capture(source.get(), 0, 0, 100);
        QCOMPARE(early.size(), 0);
        clock->setNow(lateness + qint64(head.size() + tail.size()) * 1041);
        QVERIFY(m_line->peerWrite(tail));
        QList<KyReference<KyData>> records;
        if (aborts) {
            // The tail reaches the port when socat relays it: read until
            // the abort comes, then a little longer for anything after it.
            QDeadlineTimer deadline(5000);
            bool error = false;
            while (aborted.isEmpty() && !deadline.hasExpired()) {
                if (KyReference<KyData> r = source->captureFrame(20, nullptr, error))
                    records << r;
            }
            records += capture(source.get(), 0, 0);
        } else {
            records = capture(source.get(), 1, 5000);
        }
        source->finishCapture();
        QCOMPARE(aborted.size(), aborts ? 1 : 0);
        QCOMPARE(records.size(), aborts ? 0 : 1);
        QCOMPARE(m_log, aborts ? QStringList{QStringLiteral("(RS232 - %1) ERROR: Time is drifting too much - 6000 ms")
                                                 .arg(source->getPortName())}
                               : QStringList());
    }

    // 1,000 records wait: the next one is lost, and the first record after
    // the loss carries the Overrun flag; none before it does.
    void overrunAfterThousandRecords()
    {
        KyReference<HookSource> source = makeSource(0, QString(), 1);
        QVERIFY(source->setupSourceForCapture());
        QVERIFY(m_line->peerWrite(counting(1001)));
        QTest::qWait(300);
        QList<KyReference<KyData>> records = capture(source.get(), 1000);
        QCOMPARE(records.size(), 1000);
        QVERIFY(m_line->peerWrite("X"));
        records += capture(source.get(), 1);
        source->finishCapture();
        QCOMPARE(records.size(), 1001);
        for (int i = 0; i < 1000; ++i) {
            QCOMPARE(records.at(i)->toByteArray(), counting(1, i));
            QCOMPARE(asRecord(records.at(i))->getFlags() & KyRawRS232Data::Overrun, 0u);
        }
        QCOMPARE(records.last()->toByteArray(), QByteArray("X"));
        QCOMPARE(asRecord(records.last())->getFlags() & KyRawRS232Data::Overrun, quint32(KyRawRS232Data::Overrun));
    }

    // Sends through a capturing source: the bytes leave the port, and each
    // send reaches the listeners as a record of its own.
    void send_data()
    {
        QTest::addColumn<bool>("asText");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("written");
        QTest::addColumn<uint>("flags");
        QTest::newRow("bytes") << false << hex("4142ff") << hex("4142ff") << uint(KyRawRS232Data::Tx);
        QTest::newRow("text gets a line feed") << true << QByteArray("AT") << QByteArray("AT\n")
                                               << uint(KyRawRS232Data::Tx | KyRawRS232Data::Text);
        QTest::newRow("text with its line feed") << true << QByteArray("ATZ\n") << QByteArray("ATZ\n")
                                                 << uint(KyRawRS232Data::Tx | KyRawRS232Data::Text);
    }
    void send()
    {
        QFETCH(bool, asText);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, written);
        QFETCH(uint, flags);
        KyReference<KyRawRS232Source> source = makeSource<KyRawRS232Source>(1);
        m_project->addDataSource(source.get());
        KyReference<KyQueue> listener(source->acquireDataQeue());
        QVERIFY2(kyTestArm(m_project.get()), qPrintable(m_log.join('\n')));
        QVERIFY(asText ? source->rs232Send(QString::fromUtf8(data)) : source->rs232Send(data));
        QCOMPARE(m_line->peerRead(written.size(), 3000), written);
        KyReference<KyData> record;
        for (int i = 0; i < 50 && !record; ++i)
            record = KyReference<KyData>::adopt(static_cast<KyData*>(listener->get(100)));
        QVERIFY(record);
        QCOMPARE(record->toByteArray(), written);
        QCOMPARE(asRecord(record)->getFlags(), flags);
        QVERIFY(asRecord(record)->getEndTimeInUs() >= record->getTimeStampInUs());
        source->releaseDataQueue(listener);
        QVERIFY(m_log.isEmpty());
    }

    void sendWhileIdle()
    {
        KyReference<KyRawRS232Source> source = makeSource<KyRawRS232Source>(1);
        QVERIFY(!source->rs232Send(QByteArray("x")));
        QVERIFY(!source->rs232Send(QStringLiteral("x")));
        QCOMPARE(m_log.size(), 2);
        QVERIFY(m_log.at(0).endsWith(QLatin1String(") ERROR: COM port is not open")));
        QCOMPARE(m_line->peerRead(1, 200), QByteArray());
    }

    // The far end goes away while the project captures: said once in the
    // component log, and after a run of failed reads the source gives up.
    void portGoneAborts()
    {
        KyReference<KyRawRS232Source> source = makeSource<KyRawRS232Source>(1);
        m_project->addDataSource(source.get());
        QSignalSpy aborted(source.get(), &KyDataSource::abort);
        QVERIFY2(kyTestArm(m_project.get()), qPrintable(m_log.join('\n')));
        const QString name = m_line->portName();
        m_line.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!aborted.isEmpty(), 10000);
        const QString prefix = QStringLiteral("(RS232 - %1) ").arg(name);
        // The worker's last line may come after the abort.
        QTRY_COMPARE_WITH_TIMEOUT(m_log.size(), 2, 5000);
        QVERIFY2(m_log.at(0).startsWith(prefix + QStringLiteral("ERROR: Failed to read from COM port(%1): ReadFile failed")
                                                     .arg(name)),
                 qPrintable(m_log.at(0)));
        QCOMPARE(m_log.at(1), prefix + QStringLiteral("ERROR: too many consecutive errors"));
    }

    // Lines recorded through a project come back from the log, and live
    // playback writes them out of the port again.
    void recordAndPlayLive()
    {
        KyReference<KyRawRS232Source> source = makeSource<KyRawRS232Source>(1);
        m_project->addDataSource(source.get());
        QVERIFY2(kyTestArmAndRecord(m_project.get()), qPrintable(m_log.join('\n')));
        // A line is stamped from when its first byte reached the line (14
        // characters of 1041 us before the last); the pty brings them at
        // once, so they come a moment after the record's time zero.
        QTest::qWait(200);
        const QByteArray lines = "one\ntwo\nthree\n";
        QSignalSpy statistics(source.get(), &KySource::updateStatisticCounts);
        QVERIFY(m_line->peerWrite(lines));
        // Once a second: the bytes received and sent since the port opened.
        QTRY_VERIFY_WITH_TIMEOUT(!statistics.isEmpty() && statistics.last().at(0).toLongLong() == lines.size(), 3000);
        QCOMPARE(statistics.last().at(1).toLongLong(), 0);
        QVERIFY(!kyTestStopAndGetLogPath(m_project.get(), source.get()).isEmpty());

        KySession* session = m_project->getCurrentSession();
        KyReference<KyDataSourceIterator> it = source->startIterate(kyTestLogFile(session, source.get()).get());
        QVERIFY(it);
        QByteArray recorded;
        while (KyReference<KyData> data = it->nextData())
            recorded += data->toByteArray();
        QCOMPARE(recorded, lines);

        m_project->setPlaybackMode(KyDataSource::LivePlayback);
        QVERIFY(m_project->playSession(session));
        QCOMPARE(m_line->peerRead(lines.size(), 5000), lines);
        m_project->stop();
        QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));
    }

    // The far end goes away during live playback while records are still
    // due: one error names the port, one abort, the project's stop after it
    // is prompt, and no device is used from another thread than its own.
    void livePlaybackPortGone()
    {
        KyTestThreadWarnings warnings;
        KyReference<KyRawRS232Source> source = makeSource<KyRawRS232Source>(1);
        m_project->addDataSource(source.get());
        QVERIFY2(kyTestArmAndRecord(m_project.get()), qPrintable(m_log.join('\n')));
        // A line every 100 ms for 1.5 s, from a moment after the record's
        // time zero (see recordAndPlayLive).
        QTest::qWait(200);
        for (int i = 0; i < 15; ++i) {
            QVERIFY(m_line->peerWrite("line " + QByteArray::number(i) + '\n'));
            QTest::qWait(100);
        }
        QVERIFY(!kyTestStopAndGetLogPath(m_project.get(), source.get()).isEmpty());
        QSignalSpy aborted(source.get(), &KyDataSource::abort);
        m_project->setPlaybackMode(KyDataSource::LivePlayback);
        QVERIFY(m_project->playSession(m_project->getCurrentSession()));
        const QByteArray first = m_line->peerRead(7, 5000);
        QVERIFY2(first.startsWith("line "), first.constData());
        const QString name = m_line->portName();
        m_line.reset();
        QElapsedTimer gone;
        gone.start();
        QVERIFY2(QTest::qWaitFor([&] { return !aborted.isEmpty() && source->isIdle(); }, 5000),
                 qPrintable(m_log.join('\n')));
        QVERIFY2(gone.elapsed() < 1500, qPrintable(QString::number(gone.elapsed())));
        // Whatever records were still due.
        QTest::qWait(1500);
        QVERIFY2(m_log.size() == 1
                     && m_log.first().contains(
                         QStringLiteral("ERROR: Failed to read from COM port(%1): ReadFile failed").arg(name)),
                 qPrintable(m_log.join('\n')));
        QCOMPARE(aborted.count(), 1);
        QVERIFY2(warnings.seen().isEmpty(), qPrintable(warnings.seen().join('\n')));
    }
};

QTEST_MAIN(TestKyRawRS232SourceCapture)
#include "tst_kyrawrs232sourcecapture.moc"
