// The VPcap-to-H.264 converter: captures written by scapy, each packet a
// class-6 VPcap header and an Ethernet/IPv4/UDP or TCP frame; the bytes each
// packet must add to the output come from the fixture script. A real RTP
// stream of ffmpeg's packetiser must give back the clip it was sent from.
#include <QtTest/QtTest>

#include "kytestpaths.h"
#include "vpcap2v.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <cstdlib>

namespace {

QString fixtureScript()
{
    return kyTestSourceDir() + QStringLiteral("/app/sessionimport/vpcap_fixture.py");
}

// Runs the fixture script; its standard output, trimmed.
QByteArray runFixture(const QStringList& arguments, int timeoutMs = 60000)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), QStringList{fixtureScript()} + arguments);
    if (!python.waitForFinished(timeoutMs) || python.exitCode() != 0) {
        qWarning("%s", python.readAllStandardError().constData());
        return QByteArray("failed");
    }
    return python.readAllStandardOutput().trimmed();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("missing");
}

void recordProgress(float percent, void* user)
{
    static_cast<QVector<float>*>(user)->append(percent);
}

} // namespace

class TestVpcap2v : public QObject
{
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); }

    // Each row: the packets (fixture expression) and, inside it, what each
    // must write.
    void convert_data()
    {
        QTest::addColumn<QString>("packets");
        QTest::newRow("payloads of 1 and 2 bytes are skipped")
            << "[udp(rtp(b'\\x41')), udp(rtp(b'\\x41\\x00')), udp(rtp(nal(1, 3)), writes=SC+nal(1, 3))]";
        QTest::newRow("single NAL unit of type 5, 1000 bytes") << "[udp(rtp(nal(5, 1000)), writes=SC+nal(5, 1000))]";
        QTest::newRow("FU-A start, middle and end make one unit")
            << "[udp(rtp(b'\\x7c\\x85'+nal(1, 300)[1:]), writes=SC+b'\\x65'+nal(1, 300)[1:]),"
               " udp(rtp(b'\\x7c\\x05'+bytes(200)), writes=bytes(200)),"
               " udp(rtp(b'\\x7c\\x45'+b'end'), writes=b'end')]";
        QTest::newRow("FU-B start skips the decoding order number")
            << "[udp(rtp(b'\\x7d\\x85\\x00\\x07'+b'data'), writes=SC+b'\\x65data')]";
        QTest::newRow("STAP-A units each after a start code")
            << "[udp(rtp(b'\\x78\\x00\\x05'+nal(7, 5)+b'\\x00\\x03'+nal(8, 3)), writes=SC+nal(7, 5)+SC+nal(8, 3))]";
        QTest::newRow("STAP-A unit longer than the packet ends it")
            << "[udp(rtp(b'\\x78\\x00\\x02'+nal(7, 2)+b'\\x00\\x09'+nal(8, 3)), writes=SC+nal(7, 2))]";
        QTest::newRow("SDP parameter sets: 9 and 4 bytes")
            << "[tcp(b'RTSP/1.0 200 OK\\r\\n\\r\\na=fmtp:96 sprop-parameter-sets=Z0IAH5WoFAFu,aM48gA==\\r\\n',"
               " writes=SC+base64.b64decode('Z0IAH5WoFAFu')+SC+base64.b64decode('aM48gA=='))]";
        QTest::newRow("SDP with one parameter set writes nothing")
            << "[tcp(b'a=fmtp:96 sprop-parameter-sets=Z0IAH5WoFAFu\\r\\n')]";
        QTest::newRow("SDP without CR LF writes nothing") << "[tcp(b'a=fmtp:96 sprop-parameter-sets=Z0IA,aM48')]";
        QTest::newRow("CAN packets only") << "[can_std(0x100, b'12345678'), can_ext(0x1234567, b'ab')]";
        QTest::newRow("not IPv4, not class 6")
            << "[raw(ethernet(IP()/UDP()/rtp(nal(1, 9)), ethertype=0x86dd)), udp(rtp(nal(1, 9)), cls=1)]";
        // A cut packet is dropped; the video after it goes on.
        QTest::newRow("IPv4 header cut by the capture length")
            << "[udp(rtp(nal(1, 40)), caplen=36), udp(rtp(nal(1, 20)), writes=SC+nal(1, 20))]";
        QTest::newRow("RTP header cut by the capture length")
            << "[udp(rtp(nal(1, 40)), caplen=26+20+8+6), udp(rtp(nal(1, 20)), writes=SC+nal(1, 20))]";
        QTest::newRow("RTP CSRC list and header extension are skipped")
            << "[udp(rtp(nal(1, 30), csrc=2), writes=SC+nal(1, 30)), udp(rtp(nal(5, 30), ext=[1, 2]), writes=SC+nal(5, 30)),"
               " udp(b'\\x8f\\x60'+bytes(10)+nal(1, 30))]";
        QTest::newRow("not RTP version 2, RTCP")
            << "[udp(rtp(nal(1, 20), version=1)), udp(rtp(nal(1, 20), pt=200)), udp(rtp(nal(1, 20), pt=204)),"
               " udp(rtp(nal(1, 20), pt=96+128), writes=SC+nal(1, 20))]";
        QTest::newRow("NAL types 0, 25-27, 30, 31, FU without data")
            << "[udp(rtp(nal(t, 20))) for t in (0, 25, 26, 27, 30, 31)] +"
               " [udp(rtp(b'\\x7d\\x85\\x00')), udp(rtp(b'\\x7d\\x85\\x00\\x01'))]";
        QTest::newRow("TCP options are no payload")
            << "[tcp(b'x'*16, options=[(253, b'sprop-parameter-sets=QUJD,REVG\\r\\n')])]";
        QTest::newRow("empty capture") << "[]";
    }
    void convert()
    {
        QFETCH(QString, packets);
        const QString capture = m_dir.filePath(QStringLiteral("c.vpcap"));
        const QString output = m_dir.filePath(QStringLiteral("video.h264"));
        const QByteArray expected = QByteArray::fromHex(runFixture({"capture", capture, packets, "-"}));
        QVector<float> progress;
        QCOMPARE(vpcap2v_convert(QFile::encodeName(capture).constData(), QFile::encodeName(output).constData(),
                                 recordProgress, &progress),
                 1);
        QCOMPARE(readAll(output).toHex(), expected.toHex());
        QVERIFY(progress.size() >= 2);
        QCOMPARE(progress.first(), 0.0f);
        QCOMPARE(progress.last(), 100.0f);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
    }

    void failures()
    {
        QVector<float> progress;
        const QString capture = m_dir.filePath(QStringLiteral("c.vpcap"));
        QCOMPARE(runFixture({"capture", capture, "[udp(rtp(nal(1, 9)), writes=SC+nal(1, 9))]", "-"}).left(10),
                 QByteArray("0000000161"));
        QCOMPARE(vpcap2v_convert(QFile::encodeName(capture).constData(), "/nonexistent/dir/video.h264",
                                 recordProgress, &progress),
                 -1);
        QCOMPARE(progress, (QVector<float>{0, 100}));
        progress.clear();
        const QString output = m_dir.filePath(QStringLiteral("kept.h264"));
        QCOMPARE(vpcap2v_convert("/nonexistent/capture.vpcap", QFile::encodeName(output).constData(),
                                 recordProgress, &progress),
                 -1);
        QCOMPARE(progress, (QVector<float>{0, 100}));
        QVERIFY(QFileInfo(output).exists());
        QCOMPARE(QFileInfo(output).size(), 0);
        // A text that is no capture; no callback at all.
        const QString text = m_dir.filePath(QStringLiteral("text.vpcap"));
        QFile f(text);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("not a capture file at all");
        f.close();
        QCOMPARE(vpcap2v_convert(QFile::encodeName(text).constData(), QFile::encodeName(output).constData(), nullptr,
                                 nullptr),
                 -1);
        // A capture cut inside its second packet: the first packet's unit is
        // written, and the answer says the capture was not read to its end.
        const QByteArray first =
            runFixture({"capture", capture, "[udp(rtp(nal(1, 9)), writes=SC+nal(1, 9)), udp(rtp(nal(1, 30)))]", "-"});
        QCOMPARE(first.left(10), QByteArray("0000000161"));
        QFile cut(capture);
        QVERIFY(cut.resize(cut.size() - 10));
        progress.clear();
        QCOMPARE(vpcap2v_convert(QFile::encodeName(capture).constData(), QFile::encodeName(output).constData(),
                                 recordProgress, &progress),
                 0);
        QCOMPARE(progress.last(), 100.0f);
        QCOMPARE(readAll(output).toHex(), first);
    }

    // ffmpeg's RTP packetiser (single NAL units, FU-A, STAP-A) gives the clip
    // back frame for frame, with and without the SDP announcement.
    void ffmpegStream_data()
    {
        QTest::addColumn<QString>("capture");
        QTest::newRow("RTP only") << "stream.vpcap";
        QTest::newRow("SDP in an RTSP 200 OK first") << "stream_sdp.vpcap";
    }
    void ffmpegStream()
    {
        QFETCH(QString, capture);
        if (!m_streamMade) {
            const QByteArray datagrams = runFixture({"rtp", m_dir.path()}, 120000);
            QVERIFY2(datagrams.toInt() > 50, datagrams.constData());
            m_streamMade = true;
        }
        const QString output = m_dir.filePath(QStringLiteral("out.h264"));
        QCOMPARE(vpcap2v_convert(QFile::encodeName(m_dir.filePath(capture)).constData(),
                                 QFile::encodeName(output).constData(), nullptr, nullptr),
                 1);
        QCOMPARE(runFixture({"check", output, m_dir.path()}), QByteArray("frames h264,50 md5 equal"));
    }

    void base64_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("no padding") << "QUJDREVG";
        QTest::newRow("one =") << "QUJDREU=";
        QTest::newRow("two =") << "QUJDRA==";
        QTest::newRow("empty") << "";
        QTest::newRow("bad length") << "QUJDRE";
        QTest::newRow("junk skipped") << "QU\nJD *R-E_V~G";
        QTest::newRow("all symbols") << "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    }
    void base64()
    {
        QFETCH(QString, text);
        const QByteArray python = runFixture({"base64", text});
        const QByteArray latin = text.toLatin1();
        size_t length = 12345;
        unsigned char* bytes = vpcap2v_base64_decode(latin.constData(), size_t(latin.size()), &length);
        const QByteArray got = bytes ? QByteArray(reinterpret_cast<const char*>(bytes), int(length)).toHex()
                                     : QByteArray("null");
        std::free(bytes);
        QCOMPARE(got, python);
    }

private:
    QTemporaryDir m_dir;
    bool m_streamMade = false;
};

QTEST_GUILESS_MAIN(TestVpcap2v)
#include "tst_vpcap2v.moc"
