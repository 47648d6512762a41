// The VE.Direct block reader: records from good blocks only, from "PID" to
// the block holding "H18", stamped when the "H18" line was read; block sums
// on raw bytes (a checksum byte of CR, LF or TAB included); HEX messages
// outside blocks; the field and value rules; the same result whether the
// bytes come at once or one by one. Main thread.
#include <QtTest/QtTest>

#include "kytestclock.h"
#include "kytestvedirect.h"
#include "kyvictroneddata.h"
#include "kyvictronedreader.h"

namespace {

using Records = QVector<KyReference<KyVictronEdData>>;

// "t=<stamp> V=<raw> SOC=<raw> H18=<raw>" per record, ";"-joined.
QString describe(const Records& records)
{
    QStringList out;
    for (const KyReference<KyVictronEdData>& r : records) {
        out << QStringLiteral("t=%1 V=%2 SOC=%3 H18=%4")
                   .arg(r->getTimeStampInUs())
                   .arg(r->getRawValue(0))
                   .arg(r->getRawValue(4))
                   .arg(r->getRawValue(23));
    }
    return out.join(QLatin1Char(';'));
}

// The clock reads the position of the byte being fed.
Records feedByteByByte(KyVictronEdReader& reader, const QByteArray& bytes, int& failed)
{
    KyReference<KyTestClock> clock(new KyTestClock);
    Records out;
    failed = 0;
    for (int i = 0; i < bytes.size(); ++i) {
        clock->setNow(i);
        failed += reader.feed(bytes.constData() + i, 1, clock.data(), out);
    }
    return out;
}

// Position of the byte that ends the "H18" line (the CR after its value)
// of the n-th occurrence.
int h18LineEnd(const QByteArray& bytes, int n = 0)
{
    int at = -1;
    for (int i = 0; i <= n; ++i)
        at = bytes.indexOf("\r\nH18\t", at + 1);
    return bytes.indexOf('\r', at + 2);
}

} // namespace

class TestKyVictronEdReader : public QObject
{
    Q_OBJECT

private slots:
    // Streams of blocks and what comes out of them. "@<n>" in expected
    // stands for the position of the n-th "H18" line end.
    void streams_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("failed");
        const QByteArray r1 = kyTestVeRecord(12850, 987, 5);
        const QByteArray r2 = kyTestVeRecord(12900, 990, 6);
        QTest::newRow("two records") << r1 + r2 << "t=@0 V=12850 SOC=987 H18=5;t=@1 V=12900 SOC=990 H18=6" << 0;
        QTest::newRow("garbage and a block without PID first")
            << QByteArray("\x00\xff garbage") + kyTestVeBlock("V=1,H18=9") + r1
            << "t=@1 V=12850 SOC=987 H18=5" << 0;
        QTest::newRow("noise ending in a line end right before a block")
            << "noise\r\n" + r1 + "\x05\r\n" + r2 << "t=@0 V=12850 SOC=987 H18=5;t=@1 V=12900 SOC=990 H18=6" << 0;
        QTest::newRow("cut-off first block: not counted")
            << kyTestVeBlock("V=1,H18=9").mid(7) + r1 << "t=@0 V=12850 SOC=987 H18=5" << 0;
        QTest::newRow("corrupt second block drops its record")
            << r1 + kyTestVeBlock("PID=0x203,V=1") + kyTestVeBlock("H17=1,H18=7", 1) + r2
            << "t=@0 V=12850 SOC=987 H18=5;t=@2 V=12900 SOC=990 H18=6" << 1;
        QTest::newRow("corrupt first block: its values never reach a record")
            << r1 + kyTestVeBlock("PID=0x203,V=99999,SOC=1", 1) + kyTestVeBlock("H18=7")
                   + kyTestVeBlock("PID=0x203") + kyTestVeBlock("H18=8")
            << "t=@0 V=12850 SOC=987 H18=5;t=@2 V=0 SOC=0 H18=8" << 1;
        QTest::newRow("a byte changed in a value")
            << r1 + QByteArray(r2).replace("V\t12900", "V\t12901") << "t=@0 V=12850 SOC=987 H18=5" << 1;
        QTest::newRow("HEX messages between and inside the record")
            << ":A0102000543\n" + kyTestVeBlock("PID=0x203,V=1") + ":7F0ED0071\n" + kyTestVeBlock("SOC=2,H18=3")
            << "t=@0 V=1 SOC=2 H18=3" << 0;
        QTest::newRow("HEX message where a label would begin")
            << QByteArray(kyTestVeBlock("PID=0x203,V=1")).replace("\r\nV\t", "\r\n:A0102000543\nV\t")
                   + kyTestVeBlock("SOC=2,H18=3")
            << "t=@0 V=1 SOC=2 H18=3" << 0;
        QTest::newRow("second PID goes on filling the record")
            << kyTestVeBlock("PID=0x203,V=1") + kyTestVeBlock("PID=0x204,SOC=2") + kyTestVeBlock("H18=3")
            << "t=@0 V=1 SOC=2 H18=3" << 0;
        QTest::newRow("PID and H18 in one block") << kyTestVeBlock("V=4,PID=0x203,SOC=2,H18=3")
                                                  << "t=@0 V=0 SOC=2 H18=3" << 0;
        QTest::newRow("last value of a label wins")
            << kyTestVeBlock("PID=0x203,V=1,V=2") + kyTestVeBlock("V=3,H18=3") << "t=@0 V=3 SOC=0 H18=3" << 0;
    }
    void streams()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, expected);
        QFETCH(int, failed);
        for (int n = 0; n < 3; ++n)
            expected.replace(QStringLiteral("@%1").arg(n), QString::number(h18LineEnd(bytes, n)));

        KyVictronEdReader reader;
        int failedOneByOne = 0;
        QCOMPARE(describe(feedByteByByte(reader, bytes, failedOneByOne)), expected);
        QCOMPARE(failedOneByOne, failed);
        QCOMPARE(reader.failedBlockCount(), qint64(failed));

        // All at once on a clock that stands still: the same records.
        KyVictronEdReader whole;
        KyReference<KyTestClock> clock(new KyTestClock);
        clock->setNow(77);
        Records out;
        QCOMPARE(whole.feed(bytes.constData(), bytes.size(), clock.data(), out), failed);
        QString atOnce = expected;
        atOnce.replace(QRegularExpression(QStringLiteral("t=\\d+")), QStringLiteral("t=77"));
        QCOMPARE(describe(out), atOnce);
    }

    // The sum is taken on the raw bytes: a checksum byte that is CR, LF or
    // TAB closes the block like any other.
    void checksumByteMayBeALineEnd_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<int>("checksumByte");
        // The filler field "FW" is chosen so that the block sums to the byte.
        QTest::newRow("LF") << "PID=0x203,SOC=1,H18=3" << 0x0a;
        QTest::newRow("CR") << "PID=0x203,SOC=1,H18=3" << 0x0d;
        QTest::newRow("TAB") << "PID=0x203,SOC=1,H18=3" << 0x09;
        QTest::newRow("colon") << "PID=0x203,SOC=1,H18=3" << int(':');
    }
    void checksumByteMayBeALineEnd()
    {
        QFETCH(QString, fields);
        QFETCH(int, checksumByte);
        QByteArray block;
        // Three printable characters (33 .. 126 each) reach every sum.
        for (int n = 0; n < 94 * 94 * 94; ++n) {
            const QString filler = QString(QChar(33 + n / (94 * 94))) + QChar(33 + n / 94 % 94) + QChar(33 + n % 94);
            if (filler.contains(QLatin1Char(',')) || filler.contains(QLatin1Char('=')))
                continue;
            block = kyTestVeBlock(fields + QStringLiteral(",FW=") + filler);
            if (uchar(block.back()) == checksumByte)
                break;
        }
        QCOMPARE(int(uchar(block.back())), checksumByte);
        KyVictronEdReader reader;
        Records out;
        // A good block before it, then the block, then another record.
        const QByteArray bytes = kyTestVeBlock("V=1") + block + kyTestVeRecord(12, 13, 14);
        QCOMPARE(reader.feed(bytes.constData(), bytes.size(), nullptr, out), 0);
        QCOMPARE(describe(out), QStringLiteral("t=0 V=0 SOC=1 H18=3;t=0 V=12 SOC=13 H18=14"));
    }

    // Lines and values: what a field line gives.
    void fields_data()
    {
        QTest::addColumn<QString>("line"); // between a PID block's PID and its end; \t is TAB
        QTest::addColumn<int>("index");
        QTest::addColumn<double>("raw");
        QTest::newRow("V") << "V\t-12850" << 0 << -12850.0;
        QTest::newRow("TTG") << "TTG\t-1" << 5 << -1.0;
        QTest::newRow("H1") << "H1\t7" << 6 << 7.0;
        QTest::newRow("H23") << "H23\t7" << 28 << 7.0;
        QTest::newRow("H05 is H5") << "H05\t7" << 10 << 7.0;
        QTest::newRow("H0 ignored") << "H0\t7" << -1 << 0.0;
        QTest::newRow("H24 ignored") << "H24\t7" << -1 << 0.0;
        QTest::newRow("Hx ignored") << "Hx\t7" << -1 << 0.0;
        QTest::newRow("lower case ignored") << "v\t7" << -1 << 0.0;
        QTest::newRow("no value: dropped") << "V\t" << -1 << 0.0;
        QTest::newRow("three parts: dropped") << "V\t1\t2" << -1 << 0.0;
        QTest::newRow("blanks at the ends trimmed") << " V\t5 " << 0 << 5.0;
        QTest::newRow("trailing TAB trimmed") << "V\t5\t" << 0 << 5.0;
        QTest::newRow("word") << "V\tON" << 0 << 0.0;
        QTest::newRow("hexadecimal") << "V\t0x10" << 0 << 0.0;
        QTest::newRow("above 32 bits") << "V\t2147483648" << 0 << 0.0;
        QTest::newRow("32-bit maximum") << "V\t2147483647" << 0 << 2147483647.0;
        QTest::newRow("32-bit minimum") << "V\t-2147483648" << 0 << -2147483648.0;
    }
    void fields()
    {
        QFETCH(QString, line);
        QFETCH(int, index);
        QFETCH(double, raw);
        // V starts at 1, so a dropped line shows as 1 there.
        QByteArray block = "\r\nPID\t0x203\r\nV\t1\r\n" + line.toLatin1() + "\r\nH18\t5\r\nChecksum\t";
        unsigned sum = 0;
        for (char c : block)
            sum += uchar(c);
        block += char(uchar(256 - sum % 256));
        KyVictronEdReader reader;
        Records out;
        reader.feed(block.constData(), block.size(), nullptr, out);
        QCOMPARE(out.size(), 1);
        for (int i = 0; i < KyVictronEdData::ValueCount; ++i) {
            double want = i == 0 ? 1.0 : i == 23 ? 5.0 : 0.0;
            if (i == index)
                want = raw;
            QCOMPARE(out[0]->getRawValue(i), want);
        }
    }

    // "H18" with a value that is no number still completes the record.
    void h18WithoutANumberCompletes()
    {
        const QByteArray bytes = kyTestVeBlock("PID=0x203,V=1") + kyTestVeBlock("H18=---");
        KyVictronEdReader reader;
        Records out;
        reader.feed(bytes.constData(), bytes.size(), nullptr, out);
        QCOMPARE(describe(out), QStringLiteral("t=0 V=1 SOC=0 H18=0"));
    }

    // reset() drops the record in progress: the next record starts at the
    // next "PID".
    void resetDropsTheRecordInProgress()
    {
        KyVictronEdReader reader;
        Records out;
        const QByteArray first = kyTestVeBlock("PID=0x203,V=1");
        reader.feed(first.constData(), first.size(), nullptr, out);
        reader.reset();
        const QByteArray rest = kyTestVeBlock("H18=3") + kyTestVeRecord(2, 3, 4);
        reader.feed(rest.constData(), rest.size(), nullptr, out);
        QCOMPARE(describe(out), QStringLiteral("t=0 V=2 SOC=3 H18=4"));
    }
};

QTEST_MAIN(TestKyVictronEdReader)
#include "tst_kyvictronedreader.moc"
