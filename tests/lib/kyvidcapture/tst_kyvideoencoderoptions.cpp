// The encoder option string, fourcc and log mode from the encoder settings.
#include "kyvideoencoderoptions.h"
#include "videowriter.h"

#include <QtTest/QtTest>

class TestKyVideoEncoderOptions : public QObject
{
    Q_OBJECT
private slots:
    void options_data()
    {
        QTest::addColumn<int>("encoder");
        QTest::addColumn<int>("bitRate");
        QTest::addColumn<int>("crf");
        QTest::addColumn<QString>("tune");
        QTest::addColumn<bool>("nvidia");
        QTest::addColumn<int>("cpuUsage");
        QTest::addColumn<bool>("nv12");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("fourcc");
        QTest::addColumn<int>("mode");
        QTest::newRow("h264 bit rate") << 1 << 2000000 << 23 << QString() << false << 5 << false
                                       << "bit_rate=2000000,bit_rate_tolerance=2000000,crf=23,gop_size=100,preset=veryfast,"
                                          "rc_max_rate=2000000,rc_buffer_size=4000000"
                                       << "h264" << 0;
        QTest::newRow("h264 nvenc tune") << 1 << 0 << 23 << "film" << true << 5 << false
                                         << "crf=23,gop_size=100,preset=veryfast,tune=film,codec=h264_nvenc" << "h264" << 0;
        QTest::newRow("h264 nv12") << 1 << 0 << 23 << QString() << false << 5 << true
                                   << "NV12 ,crf=23,gop_size=100,preset=veryfast" << "h264" << 0;
        QTest::newRow("vp8") << 2 << 0 << 10 << QString() << false << 5 << false << "crf=10,deadline=1,cpu-used=15"
                             << "VP80" << 0;
        QTest::newRow("vp8 bit rate") << 2 << 1000 << 10 << QString() << false << 50 << false
                                      << "bit_rate=1000,bit_rate_tolerance=1000,crf=10,deadline=1,cpu-used=8,"
                                         "rc_max_rate=1000,rc_min_rate=1000,rc_buffer_size=2000"
                                      << "VP80" << 0;
        QTest::newRow("xvid") << 0 << 0 << 23 << QString() << false << 5 << false << "" << "xvid" << 0;
        QTest::newRow("unknown is xvid") << 7 << 0 << 23 << QString() << false << 5 << false << "" << "xvid" << 0;
        QTest::newRow("raw nv12") << 3 << 0 << 23 << QString() << false << 5 << true << "NV12 " << "YRAW" << 2;
    }
    void options()
    {
        QFETCH(int, encoder);
        QFETCH(int, bitRate);
        QFETCH(int, crf);
        QFETCH(QString, tune);
        QFETCH(bool, nvidia);
        QFETCH(int, cpuUsage);
        QFETCH(bool, nv12);
        QFETCH(QString, text);
        QFETCH(QString, fourcc);
        QFETCH(int, mode);
        KyVideoEncoderSettings s;
        s.encoder = encoder;
        s.bitRate = bitRate;
        s.crf = crf;
        s.tune = tune;
        s.useNVidiaEncoder = nvidia;
        s.vp8CPUUsage = cpuUsage;
        const int f = kyvio::VideoWriter::fourcc('N', 'V', '1', '2');
        const KyVideoEncoderOptions o = kyVideoEncoderOptions(s, nv12 ? quint32(f) : 0x34363248u);
        QCOMPARE(o.text, text);
        const QByteArray fc = fourcc.toLatin1();
        QCOMPARE(o.fourcc, kyvio::VideoWriter::fourcc(fc[0], fc[1], fc[2], fc[3]));
        QCOMPARE(o.mode, mode);
    }
};

QTEST_GUILESS_MAIN(TestKyVideoEncoderOptions)
#include "tst_kyvideoencoderoptions.moc"
