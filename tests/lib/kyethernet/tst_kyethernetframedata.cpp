// The Ethernet frame record: its two log records (save/read on real
// streams, damaged data records), its trace texts and row, and its script
// and QML views.
#include <QtTest/QtTest>

#include "kydatarowrenderer.h"
#include "kydatarowwidget.h"
#include "kyethernetframedata.h"
#include "kyethernetqframedata.h"
#include "kyethernettestframes.h"
#include "kyprotocolinfo.h"
#include "kyreference.h"
#include "kytestrowwidget.h"
#include "kytestfont.h"
#include "kytestslavesource.h"
#include "kytestlogstreams.h"
#include "kytimerbase.h"

#include <QtCore/QBuffer>
#include <QtCore/QtEndian>
#include <QtGui/QPixmap>
#include <QtScript/QScriptEngine>

#include <memory>

namespace F = KyEthernetTestFrames;

namespace {

// A source whose presentation time starts where the test says.
class OffsetSource : public KyTestSlaveSource
{
public:
    OffsetSource() : KyTestSlaveSource(nullptr, QStringLiteral("eth")) {}
    qint64 getPresentationTimeOffsetInUs() const override { return offset; }
    qint64 offset = 0;
};

using RowWidget = KyTestRowWidget;

KyReference<KyEthernetFrameData> frame(const QByteArray& bytes, int packetLength = -1, qint64 time = 1000)
{
    return KyReference<KyEthernetFrameData>(
        new KyEthernetFrameData(bytes, packetLength < 0 ? bytes.size() : packetLength, time + 7, time));
}

KyReference<KyEthernetFrameData> readOne(KyTestLogStreams& s)
{
    return KyReference<KyEthernetFrameData>(KyEthernetFrameData::read(s.index, s.data));
}

} // namespace

class TestKyEthernetFrameData : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { KyTimerBase::setDefaultTimeFormatToMicroSeconds(false); }

    void saveAndReadBack_data()
    {
        QTest::addColumn<qint64>("baseTime");
        QTest::newRow("base 0") << qint64(0);
        QTest::newRow("base after the frames") << qint64(5000000);
    }
    void saveAndReadBack()
    {
        QFETCH(qint64, baseTime);
        const QList<KyReference<KyEthernetFrameData>> frames = {
            frame(F::udp(1000, 2000, "hello"), -1, 100),
            frame(F::tcp(80, 1025, 7, QByteArray(1400, 'x')), 1514 + 100, 200), // cut by the capture
            frame(QByteArray(""), 0, 300),                                       // empty, not null
        };
        KyTestLogStreams s;
        for (const KyReference<KyEthernetFrameData>& f : frames)
            f->save(s.index, s.data, baseTime);
        QCOMPARE(s.indexBuffer.size(), qint64(3 * KyEthernetFrameData::getEntitySizeInBytes()));
        s.rewind();
        for (const KyReference<KyEthernetFrameData>& f : frames) {
            const KyReference<KyEthernetFrameData> back = readOne(s);
            QVERIFY(back);
            QVERIFY(!back->isNull());
            QCOMPARE(back->getTimeStampInUs(), f->getTimeStampInUs() - baseTime);
            QCOMPARE(back->getHardwareTime(), f->getHardwareTime());
            QCOMPARE(back->getPacketLength(), f->getPacketLength());
            QCOMPARE(back->data(), f->data());
            QCOMPARE(back->equals(f.data()), baseTime == 0);
        }
        QVERIFY(!readOne(s)); // end of the index stream
    }

    // The index record's layout as other readers of the log see it.
    void indexRecordLayout()
    {
        KyTestLogStreams s;
        s.data << qint64(0x1122334455667788LL); // the data record starts behind this
        frame(F::arp(), 1514, 5000)->save(s.index, s.data, 1000);
        const QByteArray r = s.indexBuffer.data();
        QCOMPARE(r.size(), 44);
        QCOMPARE(qFromBigEndian<qint64>(r.constData()), qint64(4000));
        QCOMPARE(qFromBigEndian<qint64>(r.constData() + 8), qint64(5007));
        QCOMPARE(qFromBigEndian<qint32>(r.constData() + 16), 60);
        QCOMPARE(qFromBigEndian<qint32>(r.constData() + 20), 1514);
        QCOMPARE(qFromBigEndian<qint64>(r.constData() + 24), qint64(8));
        QCOMPARE(r.mid(32), QByteArray(12, '\0'));
        const QByteArray d = s.dataBuffer.data();
        QCOMPARE(qFromBigEndian<qint32>(d.constData() + 8), 60);
        QCOMPARE(d.mid(12), F::arp());
    }

    // A data record whose length differs from the index record's, or that
    // ends before its length, reads as null; the records after a mismatch
    // can still be read.
    void damagedDataRecord_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("length field differs") << QStringLiteral("length");
        QTest::newRow("bytes cut short") << QStringLiteral("short");
        QTest::newRow("length field cut short") << QStringLiteral("field");
        QTest::newRow("both lengths far beyond the file") << QStringLiteral("huge");
    }
    void damagedDataRecord()
    {
        QFETCH(QString, damage);
        KyTestLogStreams s;
        const QByteArray first = F::udp(1, 2, QByteArray(100, 'a'));
        frame(first)->save(s.index, s.data, 0);
        if (damage == QLatin1String("length")) {
            frame(F::udp(3, 4, "second"))->save(s.index, s.data, 0);
            // The first record's length field now says one byte less.
            QByteArray& bytes = s.dataBuffer.buffer();
            qToBigEndian<qint32>(first.size() - 1, bytes.data());
        } else if (damage == QLatin1String("huge")) {
            qToBigEndian<qint32>(0x7ffffff0, s.indexBuffer.buffer().data() + 16);
            qToBigEndian<qint32>(0x7ffffff0, s.dataBuffer.buffer().data());
        } else {
            s.dataBuffer.buffer().truncate(damage == QLatin1String("short") ? 4 + first.size() - 10 : 2);
        }
        s.rewind();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Packet data")));
        QVERIFY(!readOne(s));
        if (damage == QLatin1String("length")) {
            const KyReference<KyEthernetFrameData> second = readOne(s);
            QVERIFY(second);
            QCOMPARE(second->data(), F::udp(3, 4, "second"));
        }
    }

    void texts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("firstLine");
        QByteArray unknownType = F::ethernet(0x88b5, QByteArray(46, '\1'));
        QByteArray otherIp = F::ipv4(253, QByteArray(26, '\0'));
        QTest::newRow("shorter than a header") << QByteArray(10, '\0') << QStringLiteral("0000")
                                               << QStringLiteral("Invalid/corrupt Ethernet frame");
        QTest::newRow("unknown EtherType") << unknownType << QStringLiteral("88b5")
                                           << QStringLiteral("SRC 02:00:00:00:00:01 DST 02:00:00:00:00:02");
        QTest::newRow("TCP") << F::tcp(80, 1025, 1, "x") << QStringLiteral("IPv4.TCP")
                             << QStringLiteral("SRC 02:00:00:00:00:01 DST 02:00:00:00:00:02");
        QTest::newRow("IPv4 of an unknown protocol") << otherIp << QStringLiteral("IPv4")
                                                     << QStringLiteral("SRC 02:00:00:00:00:01 DST 02:00:00:00:00:02");
        QTest::newRow("ARP") << F::arp() << QStringLiteral("ARP")
                             << QStringLiteral("SRC 02:00:00:00:00:01 DST 02:00:00:00:00:02");
    }
    void texts()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, id);
        QFETCH(QString, firstLine);
        KyReference<KyEthernetFrameData> f(new KyEthernetFrameData(bytes, bytes.size(), 3000000, 5000000));
        QVERIFY(!f->getProtocolInfo());
        QCOMPARE(f->getIDFormat(), id);
        KyProtocolInfo* info = f->getProtocolInfo();
        QVERIFY(info);
        QCOMPARE(f->getDataFormat(0), firstLine);
        // Every line of the decode, once, and the longest one's length.
        const QStringList lines = info->lines();
        QCOMPARE(f->getNumberOfLinesToRender(), lines.size());
        int longest = 0;
        for (int i = 0; i < lines.size(); ++i) {
            QCOMPARE(f->getDataFormat(i), lines.at(i));
            longest = qMax(longest, lines.at(i).size());
        }
        QCOMPARE(f->getDataFormatMaxLength(), longest);
        QCOMPARE(f->getProtocolInfo(), info); // decoded once
        QCOMPARE(f->getDLCFormat(), QString::asprintf("%4d", bytes.size()));
        QCOMPARE(f->getFlagsFormat(), QString());
        QCOMPARE(f->getTimeFormat(), KyTimerBase::formatTime(3000000));
    }

    // The application time is the frame's time less the source's offset at
    // the first request, and stays so.
    void applicationTimeIsKeptFromTheFirstRequest()
    {
        KyReference<OffsetSource> source(new OffsetSource);
        source->offset = 2000000;
        KyReference<KyEthernetFrameData> f = frame(F::arp(), -1, 5500000);
        QCOMPARE(f->getApplicationTimeFormat(source.data()), KyTimerBase::formatTime(3500000));
        source->offset = 0;
        QCOMPARE(f->getApplicationTimeFormat(source.data()), KyTimerBase::formatTime(3500000));
    }

    void scriptAndQmlViews()
    {
        const QByteArray bytes = QByteArray::fromHex("00ff7f");
        KyReference<KyEthernetFrameData> f(new KyEthernetFrameData(bytes, 1514, 22, 11));
        QScriptEngine engine;
        const QScriptValue v = f->toScriptValue(&engine);
        QVERIFY(v.isArray());
        QCOMPARE(v.property(QStringLiteral("length")).toInt32(), 5);
        QCOMPARE(v.property(0).toNumber(), 11.0);
        QCOMPARE(v.property(1).toNumber(), 22.0);
        QCOMPARE(v.property(2).toInt32(), 1514);
        QVERIFY(!v.property(3).isValid() || v.property(3).isUndefined()); // a hole
        const QScriptValue data = v.property(4);
        QCOMPARE(data.property(QStringLiteral("length")).toInt32(), 3);
        QCOMPARE(data.property(1).toInt32(), 255);

        std::unique_ptr<QObject> q(f->createQData());
        QVERIFY(qobject_cast<KyEthernetQFrameData*>(q.get()));
        QCOMPARE(q->property("time").toLongLong(), 11LL);
        QCOMPARE(q->property("data").toList(), (QVariantList{0, 255, 127}));
    }

    void row_data()
    {
        QTest::addColumn<bool>("microseconds");
        QTest::newRow("ms") << false;
        QTest::newRow("us") << true;
    }
    void row()
    {
        QFETCH(bool, microseconds);
        KyTimerBase::setDefaultTimeFormatToMicroSeconds(microseconds);
        RowWidget widget;
        KyReference<OffsetSource> source(new OffsetSource);
        KyReference<KyEthernetFrameData> f = frame(F::udp(1, 2, QByteArray(40, 'u')));
        KyDataRowRenderer* renderer = f->getDataRowRenderer();
        QVERIFY(renderer);
        QCOMPARE(renderer, frame(F::arp())->getDataRowRenderer()); // one for all frames
        int width = 0, height = 0;
        QPixmap pixmap;
        renderer->renderRow(f.data(), source.data(), width, height, pixmap, true, &widget);
        const QFontMetrics& m = *widget.getRowFontMetrics();
        const int cw = m.averageCharWidth();
        const int gap = cw + cw / 2;
        QVERIFY(f->getNumberOfLinesToRender() > 1);
        QCOMPARE(height, f->getNumberOfLinesToRender() * (m.height() + 3) + 3);
        QCOMPARE(width, cw * (f->getDataFormatMaxLength() + 30 + (microseconds ? 16 : 12)) + 7 * gap);
        QCOMPARE(pixmap.size(), QSize(width, height));
    }
};

QTEST_MAIN(TestKyEthernetFrameData)
#include "tst_kyethernetframedata.moc"
