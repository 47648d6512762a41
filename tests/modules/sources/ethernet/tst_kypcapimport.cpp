#include <QtTest/QtTest>

#include "kyetherparser.h"
#include "kyethernetsource.h"
#include "kyethernettestlog.h"
#include "kyexporter.h"
#include "kyprotocolinfo.h"
#include "kysession.h"
#include "kysourcefactory.h"
#include "kytestdialogrunner.h"
#include "kytestproject.h"

#include <QtCore/QDir>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QProgressDialog>

#include <memory>

// pcap files into sessions through the "PCAP" importer, both ways against
// independent peers: scapy writes the file the import reads, tshark reads
// the frames the import stored (decoded by the Ethernet decoders) and the
// PCAP file the source's export writes of them.

namespace {

// A classic pcap file (microsecond stamps) of count frames of frameSize
// bytes, 1 ms apart, with the link type given.
bool writePcap(const QString& path, int count, int frameSize, quint32 linkType = 1)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    s << quint32(0xa1b2c3d4) << quint16(2) << quint16(4) << qint32(0) << quint32(0) << quint32(65535) << linkType;
    QByteArray frame(frameSize, '\x55');
    for (int i = 0; i < count; ++i) {
        s << quint32(1700000000 + i / 1000) << quint32((i % 1000) * 1000) << quint32(frameSize) << quint32(frameSize);
        frame[0] = char(i);
        s.writeRawData(frame.constData(), frame.size());
    }
    return s.status() == QDataStream::Ok;
}

// A classic pcap file of the given frames (time in µs since the epoch,
// bytes), snapshot length 262144.
struct PcapFrame
{
    qint64 time;
    QByteArray bytes;
};
bool writePcap(const QString& path, const QList<PcapFrame>& frames)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    s << quint32(0xa1b2c3d4) << quint16(2) << quint16(4) << qint32(0) << quint32(0) << quint32(262144) << quint32(1);
    for (const PcapFrame& frame : frames) {
        s << quint32(frame.time / 1000000) << quint32(frame.time % 1000000) << quint32(frame.bytes.size())
          << quint32(frame.bytes.size());
        s.writeRawData(frame.bytes.constData(), frame.bytes.size());
    }
    return s.status() == QDataStream::Ok;
}

// A pcapng file (one Ethernet interface, microsecond stamps) of frames
// given by their 64-bit stamps, whatever their value.
bool writePcapng(const QString& path, const QList<QPair<quint64, QByteArray>>& frames)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QDataStream s(&f);
    s.setByteOrder(QDataStream::LittleEndian);
    s << quint32(0x0A0D0D0A) << quint32(28) << quint32(0x1A2B3C4D) << quint16(1) << quint16(0) << qint64(-1)
      << quint32(28);
    s << quint32(1) << quint32(20) << quint16(1) << quint16(0) << quint32(0) << quint32(20);
    for (const auto& frame : frames) {
        const int padded = (frame.second.size() + 3) & ~3;
        const quint32 length = quint32(32 + padded);
        s << quint32(6) << length << quint32(0) << quint32(frame.first >> 32) << quint32(frame.first)
          << quint32(frame.second.size()) << quint32(frame.second.size());
        s.writeRawData(frame.second.constData(), frame.second.size());
        s.writeRawData("\0\0\0", padded - frame.second.size());
        s << length;
    }
    return s.status() == QDataStream::Ok;
}

QString dotted(quint32 a)
{
    return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xff).arg((a >> 8) & 0xff).arg(a & 0xff);
}

QString hex(quint32 v)
{
    return QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0'));
}

// The fields tshark gives of a frame, from the stored frame's decode.
QStringList decodedFields(const QByteArray& bytes)
{
    std::unique_ptr<KyProtocolInfo> root(KyEtherParser::instance()->parse(nullptr, bytes, 0, bytes.size()));
    QString ethType, src, dst, ipHeader, tcpPort, seq, ack, flags, udpLength, arpOp;
    if (root->hasValue(KyProtocolInfo::EtherType))
        ethType = hex(root->uintValue(KyProtocolInfo::EtherType));
    for (KyProtocolInfo* l = root->child; l; l = l->child) {
        if (l->protocol == 0x0800) {
            src = dotted(l->uintValue(KyProtocolInfo::SourceAddress));
            dst = dotted(l->uintValue(KyProtocolInfo::DestinationAddress));
            ipHeader = QString::number(l->uintValue(KyProtocolInfo::HeaderLength));
        } else if (l->protocol == 6) {
            tcpPort = QString::number(l->uintValue(KyProtocolInfo::SourcePort));
            seq = QString::number(l->uintValue(KyProtocolInfo::SequenceNumber));
            ack = QString::number(l->uintValue(KyProtocolInfo::AcknowledgementNumber));
            flags = hex(l->uintValue(KyProtocolInfo::TcpFlags));
        } else if (l->protocol == 17) {
            udpLength = QString::number(l->uintValue(KyProtocolInfo::UdpLength));
        } else if (l->protocol == 0x0806) {
            // The ARP layer keeps no opcode value; its first line names it.
            const QRegularExpressionMatch m = QRegularExpression(QStringLiteral(" OP:(\\d+)")).match(l->lines().join('\n'));
            arpOp = m.captured(1);
        }
    }
    return {ethType, src, dst, ipHeader, tcpPort, seq, ack, flags, udpLength, arpOp};
}

} // namespace

class TestKyPcapImport : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    QStringList m_log;
    QString m_scapyFile;

    // Runs the import; answer handles the progress dialog (accepted at once
    // when none is given).
    void import(const QString& path, KySession* session = nullptr, KySource* source = nullptr,
                std::function<int(QDialog*)> answer = nullptr)
    {
        KyTestDialogRunner runner;
        runner.answers << (answer ? answer : [](QDialog*) { return int(QDialog::Accepted); });
        kyTestPcapImporter()->importSession(m_project.data(), path, session, source);
        QCoreApplication::processEvents();
    }

    KySession* lastSession() const
    {
        const auto sessions = m_project->getAllSessionList();
        return sessions.isEmpty() ? nullptr : sessions.last().data();
    }

    // Runs the "Export to PCAP" of the log's source into target; the export's
    // error text (empty when it succeeded), "no exporter" without one.
    static QString exportToPcap(KyLogDataFile* file, const QString& target)
    {
        for (const KyReference<KyExporter>& e : file->getSource()->exporters()) {
            if (e->getObjectText() != QLatin1String("Export to PCAP"))
                continue;
            KyTestDialogRunner runner;
            runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
            e->exportLogFile(file, target);
            return e->lastExportError();
        }
        return QStringLiteral("no exporter");
    }

    // tshark's JSON reading of a file: per frame its time, lengths and bytes.
    static QStringList tsharkFrames(const QString& path)
    {
        const QByteArray json = kyTestRun(QStringLiteral("tshark"), {"-r", path, "-T", "json", "-x"});
        QStringList frames;
        for (const QJsonValue& v : QJsonDocument::fromJson(json).array()) {
            const QJsonObject layers = v.toObject().value("_source").toObject().value("layers").toObject();
            const QJsonObject frame = layers.value("frame").toObject();
            frames << QStringList{frame.value("frame.time_epoch").toString(), frame.value("frame.cap_len").toString(),
                                  frame.value("frame.len").toString(),
                                  layers.value("frame_raw").toArray().first().toString()}
                          .join(' ');
        }
        return frames;
    }

private slots:
    void initTestCase()
    {
        KySourceFactory::instance()->loadPlugins();
        QVERIFY2(kyTestPcapImporter(), "ethernet_source did not register the PCAP importer");
        m_dir.reset(new QTemporaryDir);
        m_scapyFile = m_dir->filePath(QStringLiteral("scapy.pcap"));
        const QString script = QString::fromLocal8Bit(qgetenv("KY_TEST_SOURCE_DIR"))
            + QStringLiteral("/modules/sources/ethernet/make_pcap.py");
        QVERIFY2(!kyTestRun(QStringLiteral("/usr/bin/python3"), {script, m_scapyFile}).isNull(), "scapy failed");
    }

    void init()
    {
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->filePath(QStringLiteral("project")));
        connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
    }

    void cleanup()
    {
        m_project.reset();
        QDir(m_dir->filePath(QStringLiteral("project"))).removeRecursively();
        m_log.clear();
    }

    // Into a project without sources: a new Ethernet source and a new
    // session holding one log whose frames are the file's, their decode
    // giving tshark's header fields; the export of that log gives tshark
    // the file's frames again, stamps included.
    void scapyFileBothWays()
    {
        import(m_scapyFile);
        QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));
        KySession* session = lastSession();
        QVERIFY(session);
        QCOMPARE(session->count(), 1);
        QCOMPARE(session->getStartDateTime(), QDateTime::fromSecsSinceEpoch(1700000000));
        const KyReference<KyLogDataFile> file = session->getLogFile(0);
        auto* source = qobject_cast<KyEthernetSource*>(file->getSource().data());
        QVERIFY(source);
        QCOMPARE(m_project->getDataSourceList().size(), 1);
        QCOMPARE(file->getSuffix(), QStringLiteral("etg"));

        KyEthernetTestLog log;
        QVERIFY(log.read(file->getPathAndFileName()));
        QCOMPARE(log.magic, 0xEBEDBADFCA1CA1CBull);
        QCOMPARE(log.dataMagic, 0xECEDBADFCA2CA3CBull);
        QCOMPARE(log.header, QStringLiteral("Pelkora Ethernet log, imported from PCAP log - ") + m_scapyFile);
        QCOMPARE(log.dataHeader,
                 QStringLiteral("Ethernet packet data log file imported from PCAP log - ") + m_scapyFile);

        const QByteArray fields = kyTestRun(
            QStringLiteral("tshark"),
            {"-r", m_scapyFile, "-o", "ip.defragment:FALSE", "-T", "fields", "-E", "separator=/t", "-e",
             "frame.time_epoch", "-e", "frame.cap_len", "-e", "frame.len", "-e", "eth.type", "-e", "ip.src", "-e",
             "ip.dst", "-e", "ip.hdr_len", "-e", "tcp.srcport", "-e", "tcp.seq_raw", "-e", "tcp.ack_raw", "-e",
             "tcp.flags", "-e", "udp.length", "-e", "arp.opcode"});
        QList<QByteArray> rows = fields.split('\n');
        rows.removeAll(QByteArray());
        QCOMPARE(log.frames.size(), rows.size());
        QCOMPARE(rows.size(), 12);
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList t = QString::fromUtf8(rows.at(i)).split('\t');
            const KyEthernetFrameData* f = log.frames.at(i).data();
            // Times count from the first frame's whole second.
            const qint64 expected = qRound64((t.at(0).toDouble() - 1700000000.0) * 1e6);
            QCOMPARE(f->getTimeStampInUs(), expected);
            QCOMPARE(f->getHardwareTime(), expected);
            QCOMPARE(QString::number(f->data().size()), t.at(1));
            QCOMPARE(QString::number(f->getPacketLength()), t.at(2));
            const QStringList ours = decodedFields(f->data());
            QCOMPARE(ours.join('\t'), t.mid(3).join('\t'));
        }
        QCOMPARE(session->getEndTimeInUs(), log.frames.last()->getTimeStampInUs());

        // Back out through the source's PCAP export.
        const QString exported = m_dir->filePath(QStringLiteral("exported.pcap"));
        QCOMPARE(exportToPcap(file.data(), exported), QString());
        const QStringList original = tsharkFrames(m_scapyFile);
        QCOMPARE(original.size(), 12);
        QCOMPARE(tsharkFrames(exported), original);
    }

    // A capture whose times go back (its last packet before the first one's
    // whole second, so its time in the log is negative) with a frame longer
    // than 65,535 bytes: the session ends with the latest packet; the export
    // gives tshark every frame back, in file order, stamps included; and the
    // import of the export reads the long frame whole.
    void outOfOrderFileBothWays()
    {
        const qint64 s0 = qint64(1700000000) * 1000000;
        QList<PcapFrame> frames{{s0 + 500000, QByteArray(60, '\x01')},
                                {s0 + 2000000, QByteArray(70000, '\x02')},
                                {s0 + 1000000, QByteArray(60, '\x03')},
                                {s0 - 250000, QByteArray(60, '\x04')}};
        const QString path = m_dir->filePath(QStringLiteral("backwards.pcap"));
        QVERIFY(writePcap(path, frames));
        import(path);
        QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));
        KySession* session = lastSession();
        QVERIFY(session);
        QCOMPARE(session->getEndTimeInUs(), 2000000);
        const QString exported = m_dir->filePath(QStringLiteral("backwards-exported.pcap"));
        QCOMPARE(exportToPcap(session->getLogFile(0).data(), exported), QString());
        const QStringList original = tsharkFrames(path);
        QCOMPARE(original.size(), 4);
        QCOMPARE(tsharkFrames(exported), original);

        import(exported);
        KySession* again = lastSession();
        QVERIFY(again && again != session);
        KyEthernetTestLog log;
        QVERIFY(log.read(again->getLogFile(0)->getPathAndFileName()));
        QCOMPARE(log.frames.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(log.frames.at(i)->data(), frames.at(i).bytes);
    }

    // A pcapng stamp holds 64 bits: a frame whose time a log's microseconds
    // cannot hold is skipped and counted, the frames around it are kept
    // with their times.
    void timesBeyondALog()
    {
        const quint64 s0 = quint64(1700000000) * 1000000;
        const QString path = m_dir->filePath(QStringLiteral("far.pcapng"));
        QVERIFY(writePcapng(path, {{s0 + 250000, QByteArray(60, '\x01')},
                                   {~quint64(0), QByteArray(60, '\x02')},
                                   {s0 + 1500000, QByteArray(60, '\x03')}}));
        import(path);
        QCOMPARE(m_log, QStringList{QStringLiteral("(P) WARNING: 1 of 3 frames of %1 were skipped: their times lie "
                                                   "beyond what a log holds")
                                        .arg(path)});
        KySession* session = lastSession();
        QVERIFY(session);
        QCOMPARE(session->getStartDateTime(), QDateTime::fromSecsSinceEpoch(1700000000));
        QCOMPARE(session->getEndTimeInUs(), 1500000);
        KyEthernetTestLog log;
        QVERIFY(log.read(session->getLogFile(0)->getPathAndFileName()));
        QCOMPARE(log.frames.size(), 2);
        QCOMPARE(log.frames.at(0)->data(), QByteArray(60, '\x01'));
        QCOMPARE(log.frames.at(0)->getTimeStampInUs(), 250000);
        QCOMPARE(log.frames.at(1)->data(), QByteArray(60, '\x03'));
        QCOMPARE(log.frames.at(1)->getTimeStampInUs(), 1500000);
    }

    // The log data file joins the session on the GUI thread once the import
    // thread has ended, never while the progress dialog runs (the session
    // tree reads the session's files meanwhile). A further import into the
    // same session and source adds a second log of that source.
    void logJoinsTheSessionAfterTheThread()
    {
        import(m_scapyFile);
        KySession* session = lastSession();
        QVERIFY(session);
        KySource* source = session->getLogFile(0)->getSource().data();
        const QString directory = QFileInfo(session->getLogFile(0)->getPathAndFileName()).absolutePath();
        int countDuringImport = -1;
        import(m_scapyFile, session, source, [&](QDialog*) {
            // Both files of the second log are written and closed by now.
            (void)QTest::qWaitFor(
                [&] { return QDir(directory).entryList({"*.etg.data"}).size() == 2; }, 5000);
            QTest::qWait(300);
            countDuringImport = session->count();
            return int(QDialog::Accepted);
        });
        QCOMPARE(countDuringImport, 1);
        QCOMPARE(session->count(), 2);
        QCOMPARE(m_project->getAllSessionList().size(), 1);
        QCOMPARE(m_project->getDataSourceList().size(), 1);
        QCOMPARE(session->getLogFile(1)->getSource().data(), source);
    }

    // Files that give no frame change nothing and say why.
    void nothingImported_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("Linux cooked link type") << "linktype" << "ERROR: PCAP - unsupproted Link type 113";
        QTest::newRow("no file") << "missing" << "Failed to open file ";
        QTest::newRow("no frames") << "empty" << "";
    }
    void nothingImported()
    {
        QFETCH(QString, kind);
        QFETCH(QString, message);
        const QString path = m_dir->filePath(kind + QStringLiteral(".pcap"));
        if (kind == QLatin1String("linktype"))
            QVERIFY(writePcap(path, 3, 60, 113));
        else if (kind == QLatin1String("empty"))
            QVERIFY(writePcap(path, 0, 60));
        import(path);
        QCOMPARE(m_project->getAllSessionList().size(), 0);
        QCOMPARE(m_project->getDataSourceList().size(), 0);
        QCOMPARE(QDir(m_project->getRecordDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList());
        if (message.isEmpty())
            QCOMPARE(m_log, QStringList());
        else
            QVERIFY2(m_log.join('\n').contains(message), qPrintable(m_log.join('\n')));
    }

    // "Abort Import" at once: the import stops early; what was written is a
    // whole log in a new session.
    void abortKeepsWhatWasWritten()
    {
        const QString path = m_dir->filePath(QStringLiteral("large.pcap"));
        QVERIFY(writePcap(path, 300000, 128));
        import(path, nullptr, nullptr, [](QDialog* d) {
            emit static_cast<QProgressDialog*>(d)->canceled();
            return int(QDialog::Rejected);
        });
        KySession* session = lastSession();
        if (session) {
            KyEthernetTestLog log;
            QVERIFY(log.read(session->getLogFile(0)->getPathAndFileName()));
            QVERIFY(log.frames.size() < 300000);
        }
    }
};

QTEST_MAIN(TestKyPcapImport)
#include "tst_kypcapimport.moc"
