// The UDP and TCP socket data records: their trace texts, their two log
// records (save/read on in-memory streams, damaged data records) and their
// QML views.
#include <QtTest/QtTest>

#include "kyreference.h"
#include "kytcpdata.h"
#include "kytcpqdata.h"
#include "kytestslavesource.h"
#include "kytestlogstreams.h"
#include "kytimerbase.h"
#include "kyudpdata.h"
#include "kyudpqdata.h"

#include <QtCore/QBuffer>
#include <QtCore/QtEndian>
#include <QtScript/QScriptValue>

#include <memory>

namespace {

// A source whose presentation time starts where the test says.
class OffsetSource : public KyTestSlaveSource
{
public:
    OffsetSource() : KyTestSlaveSource(nullptr, QStringLiteral("tcp")) {}
    qint64 getPresentationTimeOffsetInUs() const override { return offset; }
    qint64 offset = 0;
};

const QHostAddress A2(QStringLiteral("10.0.0.2"));
const QHostAddress A1(QStringLiteral("10.0.0.1"));

KyReference<KyUDPData> udp(uint flags, const QByteArray& payload = QByteArray(), qint64 time = 1000)
{
    return KyReference<KyUDPData>(new KyUDPData(5000, 6000, A2, A1, flags, payload, time + 7, time));
}

KyReference<KyTCPData> tcp(uint flags, const QByteArray& payload = QByteArray(), qint64 time = 1000,
                           const QHostAddress& first = A2, const QHostAddress& second = A1)
{
    return KyReference<KyTCPData>(new KyTCPData(502, 40000, first, second, flags, payload, time + 7, time));
}

QStringList linesOf(KySAEData* record, int* firstPayloadLine = nullptr)
{
    int first = -2;
    const int n = record->getNumberOfLinesToRender(first);
    if (firstPayloadLine)
        *firstPayloadLine = first;
    QStringList lines;
    for (int i = 0; i < n; ++i)
        lines << record->getDataFormat(i);
    return lines;
}

QByteArray bytes(int count)
{
    QByteArray b(count, Qt::Uninitialized);
    for (int i = 0; i < count; ++i)
        b[i] = char('A' + i % 26);
    return b;
}

} // namespace

class TestKySocketData : public QObject
{
    Q_OBJECT

private slots:
    void udpLines_data()
    {
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("firstPayloadLine");
        const QString rx = QStringLiteral("UDP Rx 10.0.0.2:5000 -> 10.0.0.1:6000");
        const QString tx = QStringLiteral("UDP Tx 10.0.0.1:6000 -> 10.0.0.2:5000");
        const QString full = QStringLiteral("41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 ABCDEFGHIJKLMNOP");
        QTest::newRow("received, empty") << 0x04u << QByteArray() << QStringList{rx} << 1;
        QTest::newRow("transmitted, 16 bytes") << 0x40u << bytes(16) << QStringList{tx, full} << 1;
        QTest::newRow("17 bytes, control byte")
            << 0x04u << bytes(16) + QByteArray("\x01", 1)
            << QStringList{rx, full, QString(47, ' ').replace(0, 2, "01") + " ."} << 1;
        QTest::newRow("message") << 0x0Cu << QByteArray("Host unreachable \xc3\xa4")
                                 << QStringList{rx, QStringLiteral("Host unreachable ä")} << -1;
        QTest::newRow("message with a NUL") << 0x0Cu << QByteArray("Host\0unreachable", 16)
                                            << QStringList{rx, QString::fromLatin1("Host\0unreachable", 16)} << -1;
    }
    void udpLines()
    {
        QFETCH(uint, flags);
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, lines);
        QFETCH(int, firstPayloadLine);
        KyReference<KyUDPData> r = udp(flags, payload);
        int first = 0;
        QCOMPARE(linesOf(r.data(), &first), lines);
        QCOMPARE(first, firstPayloadLine);
        int longest = 0;
        for (const QString& l : lines)
            longest = qMax(longest, l.size());
        QCOMPARE(r->getDataFormatMaxLength(), longest + 2);
    }

    // The hex dump ends after 10 full lines: a full 11th group becomes "...".
    void hexDumpLimit_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("dumpLines");
        QTest::addColumn<bool>("ellipsis");
        QTest::newRow("160") << 160 << 10 << false;
        QTest::newRow("161") << 161 << 11 << false;
        QTest::newRow("175") << 175 << 11 << false;
        QTest::newRow("176") << 176 << 11 << true;
        QTest::newRow("5000") << 5000 << 11 << true;
    }
    void hexDumpLimit()
    {
        QFETCH(int, size);
        QFETCH(int, dumpLines);
        QFETCH(bool, ellipsis);
        const QStringList lines = linesOf(tcp(0x04, bytes(size)).data());
        QCOMPARE(lines.size(), 1 + dumpLines);
        QCOMPARE(lines.last() == QLatin1String("..."), ellipsis);
    }

    void tcpLines_data()
    {
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<bool>("nullFirst");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("firstPayloadLine");
        const QString rx = QStringLiteral("TCP Rx 10.0.0.2:502 -> 10.0.0.1:40000");
        const QString tx = QStringLiteral("TCP Tx 10.0.0.1:40000 -> 10.0.0.2:502");
        QTest::newRow("connection established")
            << (0x01u | 0x04u | 0x40000u) << QByteArray() << false << QStringList{"Connection established", rx} << 2;
        QTest::newRow("connection request, retransmitted, SYN")
            << (0x01u | 0x20000u | 0x10000u | 0x0200u) << QByteArray() << false
            << QStringList{"Connection request (Retransmit)", "[S] " + tx} << 2;
        QTest::newRow("reset by peer") << (0x02u | 0x04u | 0x0400u | 0x1000u) << QByteArray() << false
                                       << QStringList{"Connection reset by peer", "[R.] " + rx} << 2;
        QTest::newRow("disconnect request, FIN ACK")
            << (0x02u | 0x80000u | 0x1100u) << QByteArray() << false << QStringList{"Disconnect request", "[F.] " + tx}
            << 2;
        QTest::newRow("all TCP flags") << (0x04u | 0xFF00u) << QByteArray() << false
                                       << QStringList{"[FSRP.UEW] " + rx} << 1;
        QTest::newRow("disconnect response")
            << (0x02u | 0x100000u) << QByteArray() << false << QStringList{"Disconnect response", tx} << 2;
        QTest::newRow("plain disconnect") << 0x02u << QByteArray() << false << QStringList{"Disconnect", tx} << 2;
        QTest::newRow("data, hex") << 0x04u << QByteArray("hi") << false
                                   << QStringList{rx, "68 69" + QString(42, ' ') + " hi"} << 1;
        QTest::newRow("message") << 0x08u << QByteArray("Connection refused") << false
                                 << QStringList{tx, "Connection refused"} << -1;
        QTest::newRow("message with a NUL") << 0x08u << QByteArray("Connection\0refused", 18) << false
                                            << QStringList{tx, QString::fromLatin1("Connection\0refused", 18)} << -1;
        QTest::newRow("no first address") << 0x04u << QByteArray() << true
                                          << QStringList{"TCP Rx  -> 10.0.0.1:40000"} << 1;
        QTest::newRow("text CR LF") << (0x04u | 0x200000u) << QByteArray("AB\r\nC") << false
                                    << QStringList{rx, "AB<CR>", "<LF>C"} << -1;
        QTest::newRow("text NUL, control byte")
            << (0x04u | 0x200000u) << QByteArray("x\0y\x7f", 4) << false << QStringList{rx, "x<NUL>", "y<7Fh>"} << -1;
        QTest::newRow("text wraps after 80") << (0x04u | 0x200000u) << QByteArray(85, 'a') << false
                                             << QStringList{rx, QString(81, 'a'), QString(4, 'a')} << -1;
        QStringList tenLines{rx};
        for (int i = 0; i < 10; ++i)
            tenLines << QStringLiteral("L<CR>");
        QTest::newRow("text, ten lines exactly") << (0x04u | 0x200000u) << QByteArray("L\r").repeated(10) << false
                                                 << tenLines << -1;
        QTest::newRow("text, more than ten lines") << (0x04u | 0x200000u) << QByteArray("L\r").repeated(10) + "x"
                                                   << false << tenLines + QStringList{"..."} << -1;
    }
    void tcpLines()
    {
        QFETCH(uint, flags);
        QFETCH(QByteArray, payload);
        QFETCH(bool, nullFirst);
        QFETCH(QStringList, lines);
        QFETCH(int, firstPayloadLine);
        KyReference<KyTCPData> r = tcp(flags, payload, 1000, nullFirst ? QHostAddress() : A2);
        int first = 0;
        QCOMPARE(linesOf(r.data(), &first), lines);
        QCOMPARE(first, firstPayloadLine);
    }

    void flagsText_data()
    {
        QTest::addColumn<bool>("isTcp");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QString>("text");
        QTest::newRow("UDP none") << false << 0u << QStringLiteral("   ----");
        QTest::newRow("UDP Tx overrun error") << false << 0x68u << QStringLiteral("Tx*-E--");
        QTest::newRow("UDP ignores TCP bits") << false << 0x10013u << QStringLiteral("   ----");
        QTest::newRow("TCP Tx overrun disconnect error") << true << 0x6Au << QStringLiteral("Tx*DE--");
        QTest::newRow("TCP connect over disconnect") << true << 0x03u << QStringLiteral("   C---");
        QTest::newRow("TCP stream end over retransmit") << true << 0x10010u << QStringLiteral("   -T--");
        QTest::newRow("TCP retransmit") << true << 0x10000u << QStringLiteral("   -R--");
        QTest::newRow("TCP error over stream end") << true << 0x10018u << QStringLiteral("   -E--");
    }
    void flagsText()
    {
        QFETCH(bool, isTcp);
        QFETCH(uint, flags);
        QFETCH(QString, text);
        const KyReference<KySAEData> r
            = isTcp ? KyReference<KySAEData>(tcp(flags)) : KyReference<KySAEData>(udp(flags));
        QCOMPARE(r->getFlagsFormat(), text);
    }

    void idTimeAndLengthTexts_data()
    {
        QTest::addColumn<bool>("timeFirst");
        QTest::newRow("time first") << true;
        QTest::newRow("application time first") << false;
    }
    void idTimeAndLengthTexts()
    {
        QFETCH(bool, timeFirst);
        OffsetSource source;
        source.offset = 400;
        const QList<KyReference<KySAEData>> records = {KyReference<KySAEData>(udp(0, bytes(3), 2000000)),
                                                       KyReference<KySAEData>(tcp(0, bytes(3), 2000000))};
        for (const KyReference<KySAEData>& r : records) {
            QString time, appTime;
            if (timeFirst) {
                time = r->getTimeFormat();
                appTime = r->getApplicationTimeFormat(&source);
            } else {
                appTime = r->getApplicationTimeFormat(&source);
                time = r->getTimeFormat();
            }
            QCOMPARE(time, KyTimerBase::formatTime(2000007));
            QCOMPARE(appTime, KyTimerBase::formatTime(2000000 - 400));
            QCOMPARE(r->getTimeFormat(), time);
            QCOMPARE(r->getDLCFormat(), QStringLiteral("   3"));
        }
        QCOMPARE(udp(0)->getIDFormat(), QStringLiteral("    6000"));
        QCOMPARE(tcp(0)->getIDFormat(), QStringLiteral("     502"));
    }

    void saveAndReadBack()
    {
        KyTestLogStreams udpLog;
        KyTestLogStreams tcpLog;
        const QList<KyReference<KyUDPData>> datagrams = {udp(0x04, bytes(100), 5000), udp(0x48, "failed", 6000),
                                                         udp(0x40, QByteArray(), 7000)};
        KyReference<KyTCPData> ipv6(new KyTCPData(1, 2, QHostAddress(QStringLiteral("fe80::1")), QHostAddress(),
                                                  0x02 | 0x1000, QByteArray(), -5, 8000));
        const QList<KyReference<KyTCPData>> pieces = {tcp(0x01 | 0x40000, QByteArray(), 5000),
                                                      tcp(0x04 | 0x200000, "line\n", 6000), ipv6};
        for (const auto& r : datagrams)
            r->save(udpLog.index, udpLog.data, 1000);
        for (const auto& r : pieces)
            r->save(tcpLog.index, tcpLog.data, 1000);
        QCOMPARE(udpLog.indexBuffer.size(), qint64(3 * KyUDPData::getEntitySizeInBytes()));
        QCOMPARE(tcpLog.indexBuffer.size(), qint64(3 * KyTCPData::getEntitySizeInBytes()));

        // The index record layouts, as other readers of the logs see them.
        const QByteArray u = udpLog.indexBuffer.data().mid(40, 40);
        QCOMPARE(qFromBigEndian<quint16>(u.constData()), quint16(5000));
        QCOMPARE(qFromBigEndian<quint16>(u.constData() + 2), quint16(6000));
        QCOMPARE(qFromBigEndian<quint32>(u.constData() + 4), 0x48u);
        QCOMPARE(qFromBigEndian<qint64>(u.constData() + 8), qint64(5000));
        QCOMPARE(qFromBigEndian<qint64>(u.constData() + 16), qint64(6007));
        QCOMPARE(qFromBigEndian<qint32>(u.constData() + 24), 6);
        QCOMPARE(qFromBigEndian<qint32>(u.constData() + 28), 0);
        const qint64 secondUdpData = qFromBigEndian<qint64>(u.constData() + 32);
        QCOMPARE(qFromBigEndian<qint32>(udpLog.dataBuffer.data().constData() + secondUdpData), 6);
        const QByteArray t = tcpLog.indexBuffer.data().mid(36, 36);
        QCOMPARE(qFromBigEndian<quint32>(t.constData() + 4), 0x200004u);
        QCOMPARE(qFromBigEndian<qint32>(t.constData() + 24), 5);
        const qint64 secondTcpData = qFromBigEndian<qint64>(t.constData() + 28);
        QVERIFY(secondTcpData > 0);
        QCOMPARE(qFromBigEndian<qint32>(tcpLog.dataBuffer.data().constData() + secondTcpData), 5);

        udpLog.rewind();
        tcpLog.rewind();
        for (const auto& r : datagrams) {
            KyReference<KyUDPData> back(KyUDPData::read(udpLog.index, udpLog.data));
            QVERIFY(back);
            QCOMPARE(back->getTimeStampInUs(), r->getTimeStampInUs() - 1000);
            QVERIFY(!back->equals(r.data()));
            KyReference<KyUDPData> shifted(new KyUDPData(*back));
            shifted->setTimeStampInUs(back->getTimeStampInUs() + 1000);
            QVERIFY(shifted->equals(r.data()));
        }
        QVERIFY(!KyUDPData::read(udpLog.index, udpLog.data));
        for (const auto& r : pieces) {
            KyReference<KyTCPData> back(KyTCPData::read(tcpLog.index, tcpLog.data));
            QVERIFY(back);
            QCOMPARE(back->getFirstAddress(), r->getFirstAddress());
            QCOMPARE(back->getSecondAddress(), r->getSecondAddress());
            KyReference<KyTCPData> shifted(new KyTCPData(*back));
            shifted->setTimeStampInUs(back->getTimeStampInUs() + 1000);
            QVERIFY(shifted->equals(r.data()));
        }
        QVERIFY(!KyTCPData::read(tcpLog.index, tcpLog.data));
    }

    // A data record that disagrees with its index record, or announces a
    // size no file holds, reads as null without allocating that size; the
    // index stream stays after the refused record, so the next one reads.
    void damagedDataRecord_data()
    {
        QTest::addColumn<bool>("isTcp");
        QTest::addColumn<QString>("damage");
        for (bool isTcp : {false, true}) {
            const char* kind = isTcp ? "TCP" : "UDP";
            QTest::newRow(qPrintable(QStringLiteral("%1 sizes differ").arg(kind))) << isTcp << QStringLiteral("differ");
            QTest::newRow(qPrintable(QStringLiteral("%1 negative size").arg(kind)))
                << isTcp << QStringLiteral("negative");
            QTest::newRow(qPrintable(QStringLiteral("%1 size beyond any array").arg(kind)))
                << isTcp << QStringLiteral("huge");
            QTest::newRow(qPrintable(QStringLiteral("%1 size beyond the file").arg(kind)))
                << isTcp << QStringLiteral("beyond");
            QTest::newRow(qPrintable(QStringLiteral("%1 data position beyond the file").arg(kind)))
                << isTcp << QStringLiteral("position");
        }
    }
    void damagedDataRecord()
    {
        QFETCH(bool, isTcp);
        QFETCH(QString, damage);
        KyTestLogStreams s;
        const int entity = isTcp ? KyTCPData::getEntitySizeInBytes() : KyUDPData::getEntitySizeInBytes();
        const int sizeOffset = 24;
        const int positionOffset = isTcp ? 28 : 32;
        if (isTcp) {
            tcp(0x04, bytes(20))->save(s.index, s.data, 0);
            tcp(0x04, "second")->save(s.index, s.data, 0);
        } else {
            udp(0x04, bytes(20))->save(s.index, s.data, 0);
            udp(0x04, "second")->save(s.index, s.data, 0);
        }
        char* index = s.indexBuffer.buffer().data();
        char* data = s.dataBuffer.buffer().data();
        qint32 size = 0;
        if (damage == QLatin1String("differ")) {
            qToBigEndian<qint32>(19, data);
        } else if (damage == QLatin1String("position")) {
            qToBigEndian<qint64>(1 << 20, index + positionOffset);
        } else {
            size = damage == QLatin1String("negative") ? -1
                : damage == QLatin1String("huge")      ? std::numeric_limits<qint32>::max()
                                                       : 1000;
            qToBigEndian<qint32>(size, index + sizeOffset);
            qToBigEndian<qint32>(size, data);
        }
        s.rewind();
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(isTcp ? "^TCP-source: " : "^UDP-source: "));
        KyReference<KySAEData> refused(isTcp ? static_cast<KySAEData*>(KyTCPData::read(s.index, s.data))
                                             : KyUDPData::read(s.index, s.data));
        QVERIFY(!refused);
        QCOMPARE(s.indexBuffer.pos(), qint64(entity));
        KyReference<KySAEData> next(isTcp ? static_cast<KySAEData*>(KyTCPData::read(s.index, s.data))
                                          : KyUDPData::read(s.index, s.data));
        QVERIFY(next);
        QCOMPARE(next->toByteArray(), QByteArray("second"));
    }

    void cloneAndQmlViews()
    {
        KyReference<KyUDPData> rx = udp(0x04, "ab");
        rx->getFlagsFormat();
        KyReference<KySAEData> copy(rx->clone());
        QVERIFY(copy->equals(rx.data()));
        QVERIFY(!copy->equals(udp(0x04, "ac").data()));
        QVERIFY(!copy->equals(tcp(0x04, "ab").data()));
        copy->setSAEData("xyz");
        QCOMPARE(copy->toByteArray(), QByteArray("xyz"));
        QCOMPARE(rx->toByteArray(), QByteArray("ab"));
        QVERIFY(!rx->toScriptValue(nullptr).isValid());

        struct Case
        {
            uint flags;
            int sport, dport;
            const char *saddress, *daddress;
        };
        for (const Case& c :
            {Case{0x04, 5000, 6000, "10.0.0.2", "10.0.0.1"}, Case{0x40, 6000, 5000, "10.0.0.1", "10.0.0.2"}}) {
            std::unique_ptr<QObject> q(udp(c.flags, "ab")->createQData());
            QVERIFY(qobject_cast<KyUDPQData*>(q.get()));
            QCOMPARE(q->property("sport").toInt(), c.sport);
            QCOMPARE(q->property("dport").toInt(), c.dport);
            QCOMPARE(q->property("saddress").toString(), QString::fromLatin1(c.saddress));
            QCOMPARE(q->property("daddress").toString(), QString::fromLatin1(c.daddress));
            QCOMPARE(q->property("id").toInt(), 6000);
            QCOMPARE(q->property("data").toList(), (QVariantList{0x61, 0x62}));
        }
        KyReference<KyTCPData> t = tcp(0x04 | 0x0800, "a", 123);
        t->setOverrunFlag();
        t->setTCPFlags(0x01);
        QCOMPARE(t->getFlags(), 0x0924u);
        std::unique_ptr<QObject> q(t->createQData());
        QVERIFY(qobject_cast<KyTCPQData*>(q.get()));
        QCOMPARE(q->property("id").toUInt(), 502u);
        QCOMPARE(q->property("flags").toUInt(), 0x0924u);
        QCOMPARE(q->property("time").toLongLong(), 123LL);
    }
};

QTEST_MAIN(TestKySocketData)
#include "tst_kysocketdata.moc"
