// "Export to PCAP" of logs recorded through a real project, read back by
// tshark (Debian's Wireshark 4.0, an independent reader): frame bytes,
// captured and wire lengths and time stamps; empty logs, abort and the
// failures a user must see.
#include <QtTest/QtTest>

#include "kyethernetexporttopcap.h"
#include "kyethernetframedata.h"
#include "kyethernettestframes.h"
#include "kyethernettestsource.h"
#include "kyexporter.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kytestdialogprovider.h"
#include "kytestproject.h"
#include "kytestrecording.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimeZone>
#include <QtXml/QDomDocument>

#include <sys/mount.h>
#include <unistd.h>

namespace F = KyEthernetTestFrames;

namespace {

// One frame to record, and at the same time the expected values the exported file is compared
// with.
struct Frame
{
    QByteArray bytes;
    // -1 stands for the number of bytes. A value above bytes.size() describes a frame that the
    // capture cut, so its wire length exceeds its captured length.
    int packetLength;
    qint64 time; // in the log, us
};

// A frame as a PCAP reader sees it.
struct PcapFrame
{
    QByteArray bytes;
    // Filled by parsePcap only, as the raw unsigned header fields. readWithTshark leaves both time
    // fields at 0 and sets epoch instead.
    quint32 seconds = 0;
    quint32 microseconds = 0;
    int capturedLength = 0;
    int wireLength = 0;
    // Kept as text, so the fraction is compared digit by digit and no floating-point rounding
    // comes in. Empty in frames from parsePcap.
    QString epoch; // tshark's frame.time_epoch
};

// An Ethernet source whose log reads slowly (1 ms a frame), so that an
// export can be aborted half-way.
class SlowReadingSource : public KyEthernetTestSource
{
protected:
    // Only the reading back is slowed, not the recording. The 400 frames of abortKeepsAValidFile
    // take at least 0.4 s to read, which leaves time for the abort to land between the first and
    // the last frame.
    KyReference<KyData> readFrame(QDataStream& stream) override
    {
        QThread::msleep(1);
        return KyEthernetTestSource::readFrame(stream);
    }
};

// A file that cannot be opened gives an empty array, the same as an empty file.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The record headers of a PCAP file, byte by byte.
QList<PcapFrame> parsePcap(const QByteArray& file)
{
    QList<PcapFrame> frames;
    const char* p = file.constData();
    // Records start after the 24-byte file header, and each has a 16-byte header of its own. A
    // first record with 42 captured bytes starts at 24, so the next one starts at 24 + 16 + 42 =
    // 82. An incomplete record header at the end stops the loop.
    for (int at = 24; at + 16 <= file.size();) {
        PcapFrame f;
        f.seconds = qFromLittleEndian<quint32>(p + at);
        f.microseconds = qFromLittleEndian<quint32>(p + at + 4);
        f.capturedLength = int(qFromLittleEndian<quint32>(p + at + 8));
        f.wireLength = int(qFromLittleEndian<quint32>(p + at + 12));
        // mid() returns fewer bytes when the file ends inside the frame, so a cut last record
        // shows up as bytes shorter than capturedLength.
        f.bytes = file.mid(at + 16, f.capturedLength);
        frames << f;
        at += 16 + f.capturedLength;
    }
    return frames;
}

// What tshark reads from path; *error receives its complaints (empty
// when it read the whole file without one).
QList<PcapFrame> readWithTshark(const QString& path, QString* error)
{
    QProcess tshark;
    // The -x option adds the "frame_raw" entry, the frame's bytes in hex, to the JSON output; the
    // byte comparison depends on it.
    tshark.start(QStringLiteral("tshark"), {QStringLiteral("-r"), path, QStringLiteral("-T"), QStringLiteral("json"),
                                           QStringLiteral("-x")});
    QList<PcapFrame> frames;
    // Also false when tshark could not be started. The frame list is then empty, which looks like
    // an empty capture, so callers have to check *error as well.
    if (!tshark.waitForFinished(60000)) {
        *error = QStringLiteral("tshark did not finish");
        return frames;
    }
    QString complaints;
    for (const QString& line : QString::fromUtf8(tshark.readAllStandardError()).split(QLatin1Char('\n'))) {
        // tshark prints this notice when run as root, as the tmpfs row of failures() requires. It
        // says nothing about the file, so it does not count as a complaint.
        if (!line.isEmpty() && !line.startsWith(QStringLiteral("Running as user")))
            complaints += line + QLatin1Char('\n');
    }
    // Catches a failing run that printed nothing to its error output.
    if (tshark.exitCode() != 0)
        complaints += QStringLiteral("exit code %1").arg(tshark.exitCode());
    *error = complaints;
    const QJsonArray packets = QJsonDocument::fromJson(tshark.readAllStandardOutput()).array();
    for (const QJsonValue& packet : packets) {
        // Missing JSON keys give empty objects here, not a crash. Such a packet still adds a
        // frame, with empty bytes and zero lengths, so the comparisons in the tests fail.
        const QJsonObject layers = packet[QStringLiteral("_source")][QStringLiteral("layers")].toObject();
        const QJsonObject frame = layers[QStringLiteral("frame")].toObject();
        PcapFrame f;
        f.bytes = QByteArray::fromHex(layers[QStringLiteral("frame_raw")].toArray().at(0).toString().toLatin1());
        // tshark writes numbers as JSON strings, so toInt() directly on the JSON value would give
        // 0.
        f.capturedLength = frame[QStringLiteral("frame.cap_len")].toString().toInt();
        f.wireLength = frame[QStringLiteral("frame.len")].toString().toInt();
        f.epoch = frame[QStringLiteral("frame.time_epoch")].toString();
        frames << f;
    }
    return frames;
}

// The text carries no zone, so fromString() takes it as local time. setTimeSpec() then keeps the
// clock reading and changes only the zone: "12:00:02" becomes 12:00:02 UTC whatever zone the
// machine is in.
QDateTime utc(const QString& text)
{
    QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
    t.setTimeSpec(Qt::UTC);
    return t;
}

} // namespace

// Each test records frames with record(), exports the log with exporter() and reads the PCAP file
// back, through tshark or, where the raw header fields matter, through parsePcap. init() and
// cleanup() give each data row its own directory, project and dialog provider.
class TestKyEthernetExport : public QObject
{
    Q_OBJECT

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyEthernetTestSource> m_source;
    KyTestDialogProvider* m_dialogs = nullptr;
    // Messages of the project, collected by the connection made in init(). A message emitted in
    // another thread arrives only when events are processed, so the tests look for it with
    // QTRY_VERIFY2.
    QStringList m_log;
    // Non-empty only while a tmpfs is mounted there; cleanup() takes that as the sign that it has
    // to unmount.
    QString m_mountPoint;

    // Records the frames (times as given) into a new session through the
    // project; the source's log data file of that session.
    KyReference<KyLogDataFile> record(const QList<Frame>& frames, KyEthernetTestSource* source = nullptr)
    {
        // The source is held by m_source from here on, so a caller can pass a freshly created one,
        // as abortKeepsAValidFile does. A null reference returned below means that recording
        // failed; callers check it before use.
        m_source = source ? source : new KyEthernetTestSource;
        m_project->addDataSource(m_source.data());
        if (!kyTestArmAndRecord(m_project.data()))
            return KyReference<KyLogDataFile>();
        // Added only once the record runs, because the times count from the time zero of the log
        // being written.
        for (const Frame& f : frames)
            m_source->addFrame(f.bytes, f.packetLength, f.time);
        if (!m_source->waitUntilConsumed(5000))
            return KyReference<KyLogDataFile>();
        // waitUntilConsumed() returns as soon as the source's queue is empty, when the last frame
        // may have been taken but not yet written. The pause lets it reach the log before the
        // stop.
        QTest::qWait(50);
        // Called for the stop; the path it returns is not needed, as the log file object is
        // fetched from the session below.
        kyTestStopAndGetLogPath(m_project.data(), m_source.data());
        return kyTestLogFile(m_project->getCurrentSession(), m_source.data());
    }

    // Null when the source offers no exporter. The tests read lastExportError() through a later
    // call, so they count on the source returning the same object each time.
    KyExporter* exporter() const { return m_source->exporters().value(0).data(); }

private slots:
    // A skip in initTestCase() skips the whole test class, so a machine without a working tshark
    // reports no failures.
    void initTestCase()
    {
        QProcess probe;
        probe.start(QStringLiteral("tshark"), {QStringLiteral("-v")});
        if (!probe.waitForFinished(30000) || probe.exitCode() != 0)
            QSKIP("tshark does not run (install tshark)");
    }

    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        // With this as the context object, the lambda runs in the test's thread even if the
        // message comes from another one, so m_log needs no lock.
        connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        m_dialogs = new KyTestDialogProvider;
        m_log.clear();
    }

    // Runs after failed and skipped rows too, which is why the unmounting is done here. The worker
    // is stopped and idle before queued events are delivered, and only then are the source and the
    // project released.
    void cleanup()
    {
        m_project->stop();
        // Null when a row ended before record(), as with the skip in failures().
        if (m_source)
            m_source->waitForIdle();
        QCoreApplication::processEvents();
        m_source.reset();
        m_project.reset();
        delete m_dialogs;
        m_dialogs = nullptr;
        if (!m_mountPoint.isEmpty()) {
            // Has to come before the temporary directory is deleted, because a directory with a
            // file system mounted on it cannot be removed.
            umount(QFile::encodeName(m_mountPoint).constData());
            m_mountPoint.clear();
        }
        delete m_dir;
        m_dir = nullptr;
    }

    void emptyLog()
    {
        KyReference<KyLogDataFile> file = record({});
        QVERIFY(file);
        const QString target = m_dir->filePath(QStringLiteral("empty.pcap"));
        exporter()->exportLogFile(file.data(), target);
        const QByteArray bytes = readAll(target);
        // Snapshot length 262144: more than any frame a capture stores.
        QCOMPARE(bytes, QByteArray::fromHex("d4c3b2a1" "0200" "0400" "00000000" "00000000" "00000400" "01000000"));
        // The progress dialog is the only request; a message box about a failure would make it
        // two.
        QCOMPARE(m_dialogs->requests.size(), 1);
        QCOMPARE(m_dialogs->requests[0].title, QStringLiteral("Exporting to %1...").arg(target));
        QCOMPARE(m_dialogs->requests[0].text, QStringLiteral("Abort Export"));
        // The progress ends at 100 even without a frame to count. With no progress reported at
        // all, value(-1) gives 0 and the comparison fails cleanly, where last() must not be called
        // on an empty list.
        QCOMPARE(m_dialogs->progressValues.value(m_dialogs->progressValues.size() - 1), 100);
        QString error;
        QVERIFY(readWithTshark(target, &error).isEmpty());
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }

    // Each frame's bytes, captured length, wire length (larger for a frame
    // the capture cut) and time: the session's start plus the frame's time.
    void framesAsTsharkReadsThem_data()
    {
        QTest::addColumn<QString>("sessionStart");
        QTest::addColumn<qint64>("time");
        QTest::addColumn<QString>("epoch");
        // 0.250 s + 1.8 s = 2.050 s after 12:00:00, so the milliseconds of the start and the
        // frame's time together pass a full second.
        QTest::newRow("12:00:00.250 + 1.8 s") << QStringLiteral("2024-03-01T12:00:00.250") << qint64(1800000)
                                               << QString::number(utc("2024-03-01T12:00:02").toSecsSinceEpoch())
                + QStringLiteral(".050000000");
        // 999000 us + 1001 us = 1000001 us: the sum carries into the next second and leaves 1 us,
        // which is lost if the start and the time are rounded to milliseconds.
        QTest::newRow("second carried") << QStringLiteral("2024-03-01T12:00:00.999") << qint64(1001)
                                        << QString::number(utc("2024-03-01T12:00:01").toSecsSinceEpoch())
                + QStringLiteral(".000001000");
    }
    void framesAsTsharkReadsThem()
    {
        QFETCH(QString, sessionStart);
        QFETCH(qint64, time);
        QFETCH(QString, epoch);
        const QList<Frame> frames = {
            {F::udp(1000, 2000, "hello"), -1, 0},
            {F::tcp(80, 1025, 7, QByteArray(1400, 'x')), 1514 + 4000, 100}, // cut by the capture
            {F::arp(), -1, time},
        };
        KyReference<KyLogDataFile> file = record(frames);
        QVERIFY(file);
        // The log holds times relative to its start, so the start can be moved after recording.
        // This gives the exact stamps that a start taken from the real clock could not.
        file->getSession()->setStartDateTime(utc(sessionStart));
        const QString target = m_dir->filePath(QStringLiteral("frames.pcap"));
        exporter()->exportLogFile(file.data(), target);
        QString error;
        const QList<PcapFrame> read = readWithTshark(target, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(read.size(), frames.size());
        const qint64 start = utc(sessionStart).toMSecsSinceEpoch() * 1000;
        for (int i = 0; i < frames.size(); ++i) {
            QCOMPARE(read[i].bytes, frames[i].bytes);
            QCOMPARE(read[i].capturedLength, frames[i].bytes.size());
            QCOMPARE(read[i].wireLength, frames[i].packetLength < 0 ? frames[i].bytes.size() : frames[i].packetLength);
            const qint64 us = start + frames[i].time;
            // tshark prints nine decimals. The microseconds are padded to six digits and three
            // zeros follow: 50000 us gives ".050000000"; without the padding it would read
            // ".50000000".
            QCOMPARE(read[i].epoch, QString::number(us / 1000000) + QLatin1Char('.')
                                        + QStringLiteral("%1").arg(us % 1000000, 6, 10, QLatin1Char('0'))
                                        + QStringLiteral("000"));
        }
        // The row's own text, worked out by hand, checks the last frame independently of the
        // formula in the loop.
        QCOMPARE(read.last().epoch, epoch);
        QVERIFY(exporter()->lastExportError().isEmpty());
    }

    // A session read from the project file has its start to the second and
    // the microseconds apart; the stamps keep them.
    void sessionLoadedFromTheProjectFile()
    {
        // Recorded only to get real log files; they are copied below to where the loaded session
        // expects its log.
        KyReference<KyLogDataFile> recorded = record({{F::arp(), -1, 1800000}});
        QVERIFY(recorded);
        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Session"));
        e.setAttribute(QStringLiteral("object_id"), QString::number(m_project->nextObjectID()));
        e.setAttribute(QStringLiteral("session_directory"), QStringLiteral("loaded"));
        e.setAttribute(QStringLiteral("display_name"), QStringLiteral("loaded"));
        e.setAttribute(QStringLiteral("start_time"), QStringLiteral("2024-03-01T12:00:00"));
        e.setAttribute(QStringLiteral("start_time_usecs"), QStringLiteral("250123"));
        KyReference<KySession> session(new KySession(m_project->getRecordTimer()));
        session->load(m_project.data(), e);
        KyReference<KyLogDataFile> file(
            new KyLogDataFile(m_project.data(), session.data(), m_source.data(), m_source->getObjectID()));
        file->setObjectID(m_project->nextObjectID());
        file->setProjectDirectory(m_project->getRecordDirectory());
        file->setSuffix(QStringLiteral("etg"));
        session->addLogFile(file.data());
        const QString path = file->getPathAndFileName();
        // Nothing was recorded into the loaded session, so its directory may not exist yet, and
        // QFile::copy() does not create one.
        QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
        QVERIFY(QFile::copy(recorded->getPathAndFileName(), path));
        // The frame bytes are in the ".data" side file, so the log has to be copied together with
        // it.
        QVERIFY(QFile::copy(recorded->getPathAndFileName() + QStringLiteral(".data"), path + QStringLiteral(".data")));

        const QString target = m_dir->filePath(QStringLiteral("loaded.pcap"));
        exporter()->exportLogFile(file.data(), target);
        QString error;
        const QList<PcapFrame> read = readWithTshark(target, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(read.size(), 1);
        // Not utc() here: start_time carries no zone and is expected to be taken as local time.
        const qint64 start = QDateTime::fromString(QStringLiteral("2024-03-01T12:00:00"), Qt::ISODate).toSecsSinceEpoch();
        // 250123 us of the session + 1800000 us of the frame = 2050123 us, that is 2 s and 50123
        // us. The last three digits show that the start was not cut to milliseconds.
        QCOMPARE(read[0].epoch, QString::number(start + 2) + QStringLiteral(".050123000"));
    }

    // A frame that lies before 1970 (a session whose start is older): the
    // microseconds stay 0..999999 and the seconds count down.
    void frameBeforeTheEpoch()
    {
        // With the start 750000 us before 1970, the frames lie at -250000 us and +50000 us. Plain
        // C++ division would split the first into 0 s and -250000 us; the file needs -1 s and
        // 750000 us.
        KyReference<KyLogDataFile> file = record({{F::arp(), -1, 500000}, {F::arp(), -1, 800000}});
        QVERIFY(file);
        file->getSession()->setStartDateTime(utc("1969-12-31T23:59:59.250"));
        const QString target = m_dir->filePath(QStringLiteral("old.pcap"));
        exporter()->exportLogFile(file.data(), target);
        // parsePcap shows the stored fields themselves, without a reader's view of a seconds value
        // that wraps to 4294967295.
        const QList<PcapFrame> frames = parsePcap(readAll(target));
        QCOMPARE(frames.size(), 2);
        // -0.25 s and +0.05 s
        QCOMPARE(frames[0].seconds, quint32(-1));
        QCOMPARE(frames[0].microseconds, 750000u);
        QCOMPARE(frames[1].seconds, 0u);
        QCOMPARE(frames[1].microseconds, 50000u);
    }

    // "Abort Export" ends the export after the frame being written: the
    // file is a whole capture of the frames before.
    void abortKeepsAValidFile()
    {
        QList<Frame> frames;
        // Ports and payload lengths vary from frame to frame, so a lost, repeated or shifted
        // record shows in the byte comparison.
        for (int i = 0; i < 400; ++i)
            frames << Frame{F::udp(quint16(i), 9, QByteArray(i % 50, 'a')), -1, qint64(i) * 1000};
        KyReference<KyLogDataFile> file = record(frames, new SlowReadingSource);
        QVERIFY(file);
        m_dialogs->cancelProgressAfter = 3; // the third look at the dialog
        const QString target = m_dir->filePath(QStringLiteral("aborted.pcap"));
        exporter()->exportLogFile(file.data(), target);
        QString error;
        const QList<PcapFrame> read = readWithTshark(target, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Both bounds matter: no frames would mean that the abort came before any was written, all
        // 400 that it had no effect.
        QVERIFY2(read.size() > 0 && read.size() < frames.size(), qPrintable(QString::number(read.size())));
        for (int i = 0; i < read.size(); ++i)
            QCOMPARE(read[i].bytes, frames[i].bytes);
        // An abort by the user is not an error, unlike the damaged log below.
        QVERIFY(exporter()->lastExportError().isEmpty());
    }

    // A frame longer than the snapshot length the header begins with: the
    // header ends with the largest frame's length, so readers keep it whole.
    void frameBeyondTheSnapshotLength()
    {
        // The payload alone exceeds the 262144 bytes that the header starts with. The small ARP
        // frame is recorded first, so the header and one record are already written when the big
        // frame comes.
        const QByteArray big = F::udp(1, 2, QByteArray(300000, 'b'));
        KyReference<KyLogDataFile> file = record({{F::arp(), -1, 0}, {big, -1, 10}});
        QVERIFY(file);
        const QString target = m_dir->filePath(QStringLiteral("big.pcap"));
        exporter()->exportLogFile(file.data(), target);
        QVERIFY2(exporter()->lastExportError().isEmpty(), qPrintable(exporter()->lastExportError()));
        const QByteArray bytes = readAll(target);
        // Byte 16 of the file header is where the snapshot length is stored.
        QCOMPARE(qFromLittleEndian<quint32>(bytes.constData() + 16), quint32(big.size()));
        const QList<PcapFrame> frames = parsePcap(bytes);
        QCOMPARE(frames.size(), 2);
        QCOMPARE(frames[1].bytes, big);
    }

    // A log whose side file was cut after its 20th frame: the export writes
    // the 20 frames, says where it stopped and how many records it could
    // not read, and counts as failed; the file it wrote is a whole capture.
    void damagedLog()
    {
        QList<Frame> frames;
        // All payloads are 20 bytes long, so all frames have the same size and the cut below can
        // be computed from the first one. The fill byte differs, so frames stay distinguishable.
        for (int i = 0; i < 40; ++i)
            frames << Frame{F::udp(quint16(1000 + i), 9, QByteArray(20, char(i))), -1, qint64(i) * 1000};
        KyReference<KyLogDataFile> file = record(frames);
        QVERIFY(file);
        // Only the side file is shortened. The log itself still lists 40 records, the last 20 of
        // them without their data.
        QFile data(file->getPathAndFileName() + QStringLiteral(".data"));
        // Each frame's data record: its length, then its bytes.
        QVERIFY(data.resize(data.size() - 20 * (4 + frames.first().bytes.size())));
        const QString target = m_dir->filePath(QStringLiteral("damaged.pcap"));
        exporter()->exportLogFile(file.data(), target);
        const QString message = QStringLiteral("ERROR: PCAP export stopped after 20 frames, the log is damaged: record 21 "
                                               "of 40 (byte ");
        // The message goes on with a byte position, which is left open here; the end of the text
        // is checked separately.
        QVERIFY2(exporter()->lastExportError().startsWith(message), qPrintable(exporter()->lastExportError()));
        QVERIFY2(exporter()->lastExportError().endsWith(QStringLiteral("; 20 records from there on were not read")),
                 qPrintable(exporter()->lastExportError()));
        QTRY_VERIFY2(m_log.join('\n').contains(message), qPrintable(m_log.join('\n')));
        QString error;
        const QList<PcapFrame> read = readWithTshark(target, &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(read.size(), 20);
        for (int i = 0; i < read.size(); ++i)
            QCOMPARE(read[i].bytes, frames[i].bytes);
    }

    // Failures reach the project log and, through the export action of the
    // log data file, the window; a file the export started is not left.
    void failures_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("message");
        QTest::newRow("directory missing") << QStringLiteral("missing/out.pcap")
                                           << QStringLiteral("Failed to open file for writing: ");
        // A link to the device that is always full.
        QTest::newRow("device full at the header") << QStringLiteral("full.pcap")
                                                   << QStringLiteral("ERROR: failed to write PCAP header: ");
        // 100 frames with 1400 bytes of payload need more than 140000 bytes, while the file system
        // mounted in failures() has 64 KiB. The header fits and a later write fails.
        QTest::newRow("file system full") << QStringLiteral("tmpfs/out.pcap")
                                          << QStringLiteral("ERROR: failed to write PCAP file: ");
    }
    void failures()
    {
        QFETCH(QString, target);
        QFETCH(QString, message);
        // The tmpfs holds only the export target; the project records into m_dir, so the recording
        // itself does not run out of space.
        if (target.startsWith(QStringLiteral("tmpfs/"))) {
            m_mountPoint = m_dir->filePath(QStringLiteral("tmpfs"));
            QVERIFY(QDir().mkpath(m_mountPoint));
            if (geteuid() != 0
                || mount("tmpfs", QFile::encodeName(m_mountPoint).constData(), "tmpfs", 0, "size=64k") != 0) {
                // Nothing was mounted, so cleanup() must not try to unmount.
                m_mountPoint.clear();
                QSKIP("a small tmpfs cannot be mounted here (needs root)");
            }
        }
        target = m_dir->filePath(target);
        if (target.endsWith(QStringLiteral("/full.pcap")))
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), target));
        QList<Frame> frames;
        for (int i = 0; i < 100; ++i)
            frames << Frame{F::tcp(80, quint16(i), 1, QByteArray(1400, char(i))), -1, qint64(i) * 1000};
        KyReference<KyLogDataFile> file = record(frames);
        QVERIFY(file);
        // The answer to the file dialog that the export action opens. The other tests call
        // exportLogFile() directly and skip that dialog.
        m_dialogs->fileAnswers << QStringList{target};
        file->onExportAction(exporter());

        QTRY_VERIFY2(m_log.join(QLatin1Char('\n')).contains(message), qPrintable(m_log.join(QLatin1Char('\n'))));
        // A failed export must not look finished: 100 is reported only at the end of a complete
        // one.
        QVERIFY(!m_dialogs->progressValues.contains(100));
        QVERIFY(!exporter()->lastExportError().isEmpty());
        // isFile() follows links and is false for a device, so this concerns the two rows whose
        // target would be a regular file.
        QVERIFY(!QFileInfo(target).isFile());
        // The message box has to be the last thing shown, after the file dialog and any progress
        // dialog.
        const KyTestDialogProvider::Request& box = m_dialogs->requests.last();
        QCOMPARE(box.kind, KyTestDialogProvider::Request::Message);
        QCOMPARE(box.title, QStringLiteral("Export failed"));
        QVERIFY2(box.text.contains(message), qPrintable(box.text));
    }
};

// The test class is defined in this source file, so its moc output is included below; without it
// the Q_OBJECT members would be undefined at link time.
QTEST_MAIN(TestKyEthernetExport)
#include "tst_kyethernetexport.moc"
