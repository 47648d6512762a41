// The raw serial record: its "rs2" log and side file as Python's struct reads
// them at two base times, the round trip, older side entries, damaged side
// entries, the trace texts (header, hex dump, text rendering) and the script
// and QML values.
#include <QtTest/QtTest>

#include "kyrawrs232data.h"
#include "kyrawrs232qdata.h"
#include "kyreference.h"
#include "kytestlogstreams.h"
#include "kytimerbase.h"

#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtScript/QScriptEngine>

#include <memory>

namespace {

using Rec = KyRawRS232Data;

// Puts a new record straight into the reference that owns it, so no test deletes one by hand. The
// defaults describe a plain record: start 1000 us, end -1 for an unknown end, no delay and no
// buffer level.
KyReference<Rec> record(quint32 flags, const QByteArray& data, qint64 time = 1000, qint64 end = -1, int delay = 0,
                        int buffer = 0)
{
    return KyReference<Rec>(new Rec(flags, data, time, end, delay, buffer));
}

// Bytes 0x41, 0x42, ... wrapping after 0x5a ('A'..'Z').
QByteArray letters(int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b += char('A' + i % 26);
    return b;
}

// Asks for the number of lines before any line, then fetches them by index from 0. The caller may
// also take the index of the first data line that the count call reports.
QStringList linesOf(Rec* r, int* firstDataLine = nullptr)
{
    // -2 is no expected result (the tests expect -1, 0 or 1), so a count call that leaves its
    // output argument alone is noticed.
    int first = -2;
    const int n = r->getNumberOfLinesToRender(first);
    if (firstDataLine)
        *firstDataLine = first;
    QStringList lines;
    for (int i = 0; i < n; ++i)
        lines << r->getDataFormat(i);
    return lines;
}

// Overwrites a big-endian value at offset of a buffer's contents.
template <typename T>
void patch(QBuffer& buffer, qint64 offset, T value)
{
    // The stream under test shares this buffer, so its position is put back after the write. The
    // template argument sets how many bytes are replaced: 4 for qint32, 8 for qint64.
    const qint64 keep = buffer.pos();
    buffer.seek(offset);
    QDataStream s(&buffer);
    s << value;
    buffer.seek(keep);
}

// Gives the script's trimmed output. A timeout or a non-zero exit gives a "python failed" text
// instead, which then fails the caller's comparison and shows Python's own error message there.
QString python(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

// Each slot builds its own records and streams, so the tests share no state and can run alone.
// QtTest runs a slot once for every row of the slot with the same name and the suffix _data.
class TestKyRawRS232Data : public QObject
{
    Q_OBJECT

private slots:
    // The log as an independent reader sees it: both files with their
    // headers (as the packet source and the side file interface write them),
    // each main frame pointing at its side entry.
    void logReadByPython_data()
    {
        QTest::addColumn<qint64>("baseTime");
        // Both rows expect the same output, because the log holds times relative to the base: a
        // record at base + 5000 is stored as 5000.
        QTest::newRow("base 0") << qint64(0);
        QTest::newRow("base 1000 s") << qint64(1000000000);
    }
    void logReadByPython()
    {
        QFETCH(qint64, baseTime);
        // A received binary record with every side field set, a sent text record with the default
        // delay and buffer level, and an empty record that ends when it starts.
        const QList<KyReference<Rec>> saved = {
            record(Rec::Received | Rec::DTR, QByteArray("\xaa\x55\x01\x02", 4), baseTime + 5000, baseTime + 9166, 2083,
                   5),
            record(Rec::Tx | Rec::Text, "AT\n", baseTime + 20000, baseTime + 23125),
            record(Rec::Received, QByteArray(), baseTime + 30000, baseTime + 30000)};
        QTemporaryDir dir;
        const QString mainPath = dir.filePath(QStringLiteral("log_data_ID1_S2.rs2"));
        {
            // The block ends before Python starts: leaving it closes both files and so flushes
            // what QFile still buffers.
            QFile mainFile(mainPath);
            QFile sideFile(mainPath + QStringLiteral(".data"));
            QVERIFY(mainFile.open(QIODevice::WriteOnly) && sideFile.open(QIODevice::WriteOnly));
            QDataStream main(&mainFile);
            QDataStream side(&sideFile);
            // A fixed stream version keeps the layout independent of the default of the Qt in use.
            main.setVersion(12);
            side.setVersion(12);
            // The headers must come before the records: the positions in the main frames count
            // from the start of the side file, header included. A QString is written as a 4-byte
            // length in bytes and then big-endian UTF-16, which is what the script's header()
            // takes apart.
            main << qint64(Rec::LogMagic) << QString::fromLatin1(Rec::LogHeaderText);
            side << qint64(Rec::SideMagic) << QString::fromLatin1(Rec::SideHeaderText);
            for (const auto& r : saved)
                r->save(main, side, baseTime);
        }
        // A main frame is 8 + 4 + 4 + 8 = 24 bytes: time, flags, data length, side position. The
        // script jumps to each position and reads the length again, the data, then version, end
        // time, delay and buffer level (1 + 8 + 4 + 4 = 17 bytes). The remainder modulo 24 in the
        // first output line shows whether a partial frame is left over.
        const QString script = QStringLiteral(
            "import struct,sys\n"
            "m=open(sys.argv[1],'rb').read(); s=open(sys.argv[1]+'.data','rb').read()\n"
            "def header(b):\n"
            "  magic,n=struct.unpack_from('>QI',b,0)\n"
            "  return magic,b[12:12+n].decode('utf-16-be'),12+n\n"
            "mm,mt,o=header(m); sm,st,so=header(s)\n"
            "print('%x|%s|%x|%s|%d'%(mm,mt,sm,st,(len(m)-o)%24))\n"
            "for i in range(o,len(m),24):\n"
            "  t,f,n,p=struct.unpack_from('>qiiq',m,i)\n"
            "  (sn,)=struct.unpack_from('>i',s,p)\n"
            "  d=s[p+4:p+4+n]\n"
            "  v,e,dl,bl=struct.unpack_from('>bqii',s,p+4+n)\n"
            "  print('%d %x %d %d %s %d %d %d %d'%(t,f,n,sn,d.hex(),v,e,dl,bl))\n"
            "print(so, len(s))\n");
        // Flags are in hex and carry the Extended bit 0x400000 that save adds, so Received with
        // DTR reads 400084. The empty record has no hex digits, which leaves two spaces in a row.
        // The last line is the side header's size, 8 + 4 + 52 = 64, and the file's size, 64 + 63 +
        // 7 = 134.
        const QStringList expected = {
            QStringLiteral("ff18bda9ca8cf4cb|Pelkora RS232 data file|ff14bda7ca9ce4cb|RS232 packet data log file|0"),
            QStringLiteral("5000 400084 4 4 aa550102 3 9166 2083 5"),
            QStringLiteral("20000 600040 3 3 41540a 3 23125 0 0"),
            QStringLiteral("30000 400004 0 0  3 30000 0 0"),
            // Entries follow each other: 21 bytes besides the data each.
            QStringLiteral("%1 %2").arg(8 + 4 + 2 * 26).arg(8 + 4 + 2 * 26 + 3 * 21 + 4 + 3)};
        QCOMPARE(python(script, {mainPath}).split(QLatin1Char('\n')), expected);
    }

    // Saves relative to a base and reads back without one, so the times come back reduced by the
    // base while all other values stay as they were, apart from the added Extended flag.
    void roundTrip()
    {
        KyTestLogStreams s;
        // The side header moves the first entry away from offset 0, so a stored position that
        // ignored it would be found out.
        s.data << qint64(Rec::SideMagic) << QString::fromLatin1(Rec::SideHeaderText);
        const qint64 base = 7000000;
        // The second record has no end time. The third starts and ends before the base and is
        // stored with the negative times -20 and -10, which must not be mistaken for the -1 of an
        // unknown end.
        const QList<KyReference<Rec>> saved = {
            record(Rec::Received | Rec::CTS, letters(300), base + 10, base + 3010, 17, 1024),
            record(Rec::Tx | Rec::Text, "hello\n", base + 5000, -1),
            record(Rec::Received, QByteArray("\x00\xff", 2), base - 20, base - 10)};
        for (const auto& r : saved)
            r->save(s.index, s.data, base);
        // Index frames have a fixed size whatever the data length; 300 bytes and 2 bytes take the
        // same room here.
        QCOMPARE(s.indexBuffer.size(), qint64(3 * Rec::getEntitySizeInBytes()));
        s.rewind();
        // The side stream now stands on its header, so reading succeeds only by seeking to the
        // position held in each index frame.
        s.dataBuffer.seek(0);
        for (const auto& r : saved) {
            KyReference<Rec> back(Rec::read(s.index, s.data));
            QVERIFY(back);
            QCOMPARE(back->getTimeStampInUs(), r->getTimeStampInUs() - base);
            QCOMPARE(back->getFlags(), r->getFlags() | Rec::Extended);
            QCOMPARE(back->toByteArray(), r->toByteArray());
            // -1 is a marker and not a time: it must pass through without the base being
            // subtracted.
            QCOMPARE(back->getEndTimeInUs(), r->getEndTimeInUs() == -1 ? -1 : r->getEndTimeInUs() - base);
            QCOMPARE(back->getTxTimeInMs(), r->getTxTimeInMs());
            QCOMPARE(back->getDelayInUs(), r->getDelayInUs());
            QCOMPARE(back->getBufferLevel(), r->getBufferLevel());
        }
        // 3010 - 10 = 3000 us between start and end make 3 ms.
        QCOMPARE(saved[0]->getTxTimeInMs(), 3);
        // At the end of the index, read gives no record and leaves the stream status Ok, so a
        // plain end of log does not look like a read error.
        QVERIFY(!Rec::read(s.index, s.data));
        QCOMPARE(s.index.status(), QDataStream::Ok);
    }

    // Side entries of older writers: version 2 ends after the end time, a
    // frame without the Extended flag after the data; a version below 2 is
    // warned about and read as version 2.
    void olderEntries_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<int>("version"); // -1: no version field
        QTest::addColumn<qint64>("endTime");
        QTest::addColumn<int>("txTime");
        // The transmit time is not stored but follows from start and end: 4100 - 1000 = 3100 us
        // give 3 ms. Without an end time it is 0.
        QTest::newRow("version 2") << quint32(Rec::Received | Rec::Extended) << 2 << qint64(4100) << 3;
        QTest::newRow("plain") << quint32(Rec::Received) << -1 << qint64(-1) << 0;
        QTest::newRow("version 1") << quint32(Rec::Received | Rec::Extended) << 1 << qint64(2000) << 1;
    }
    // Writes the frames by hand, because save writes the current layout. There are two entries so
    // that reading too far shows: a delay taken from the first version 2 entry, which has none,
    // would pick up the length 3 of the second.
    void olderEntries()
    {
        QFETCH(quint32, flags);
        QFETCH(int, version);
        QFETCH(qint64, endTime);
        QFETCH(int, txTime);
        KyTestLogStreams s;
        for (int i = 0; i < 2; ++i) {
            // Taken before the entry is written, since the index must point at the entry's length
            // field.
            const qint64 position = s.dataBuffer.pos();
            s.index << qint64(1000) << qint32(flags) << qint32(3) << position;
            s.data << qint32(3);
            // Raw bytes, because the length is already out; the stream's operator for char
            // pointers would write a length of its own.
            s.data.writeRawData("abc", 3);
            if (version >= 0)
                s.data << qint8(version) << endTime;
        }
        s.rewind();
        for (int i = 0; i < 2; ++i) {
            // One expectation covers one message, and each of the two entries must warn, so this
            // belongs inside the loop. QtTest also fails the test if the message never comes.
            if (version == 1)
                QTest::ignoreMessage(QtWarningMsg, "RS232-source: unknown packet version 1");
            KyReference<Rec> r(Rec::read(s.index, s.data));
            QVERIFY(r);
            QCOMPARE(r->getTimeStampInUs(), qint64(1000));
            // Reading leaves the flags alone: a frame stored without Extended does not gain it.
            QCOMPARE(r->getFlags(), flags);
            QCOMPARE(r->toByteArray(), QByteArray("abc"));
            QCOMPARE(r->getEndTimeInUs(), endTime);
            QCOMPARE(r->getTxTimeInMs(), txTime);
            QCOMPARE(r->getDelayInUs(), 0);
            QCOMPARE(r->getBufferLevel(), 0);
        }
    }

    // A damaged side entry gives no record and one warning, and nothing is
    // allocated for a length the side file cannot hold; the main frame is
    // consumed, so the next record still reads.
    void damagedSideEntry_data()
    {
        QTest::addColumn<int>("mainLength");    // -1: unchanged
        QTest::addColumn<qint64>("mainPosition"); // -1: unchanged
        QTest::addColumn<int>("sideLength");    // -1: unchanged
        QTest::addColumn<QString>("warning");
        // For lengths that differ, the warning ends in the side length and the main length. For
        // equal lengths that cannot be right, it ends in the bytes available and the length.
        const QString length = QStringLiteral("RS232-source: data length don't math, log file probably corrupt ");
        // Each entry is 4 + 5 + 17 bytes: 48 of the 52 follow the first
        // length field.
        QTest::newRow("lengths differ") << -1 << qint64(-1) << 4 << length + "4 5";
        // -5 and not -1, which means unchanged in this table. From here on both length fields get
        // the same value, so the comparison of the two passes and the check against the side
        // file's size has to refuse the entry.
        QTest::newRow("negative length") << -5 << qint64(-1) << -5 << length + "48 -5";
        QTest::newRow("length past the side file") << 0x7fffff00 << qint64(-1) << 0x7fffff00
                                                    << length + "48 2147483392";
        // The smallest length that does not fit: 49 against the 48 bytes after the length field.
        QTest::newRow("length one past the side file") << 49 << qint64(-1) << 49 << length + "48 49";
        QTest::newRow("position outside the side file")
            << -1 << qint64(-7) << -1 << QStringLiteral("RS232-source: Failed to seek in packet data file");
    }
    // Saves two good records, damages the first in place and expects that one to be refused while
    // the second still reads.
    void damagedSideEntry()
    {
        QFETCH(int, mainLength);
        QFETCH(qint64, mainPosition);
        QFETCH(int, sideLength);
        QFETCH(QString, warning);
        // No headers are written here, so the first frame and the first side entry both begin at
        // offset 0, which the patch offsets below rely on.
        KyTestLogStreams s;
        record(Rec::Received, "hello", 1000, 2000)->save(s.index, s.data, 0);
        auto second = record(Rec::Received, "world", 3000, 4000);
        second->save(s.index, s.data, 0);
        // The length field follows 8 bytes of time and 4 of flags; the position follows it at 16.
        // In the side entry the length comes first.
        if (mainLength != -1)
            patch<qint32>(s.indexBuffer, 12, mainLength);
        if (mainPosition != -1)
            patch<qint64>(s.indexBuffer, 16, mainPosition);
        if (sideLength != -1)
            patch<qint32>(s.dataBuffer, 0, sideLength);
        s.rewind();
        // Qt's own device warns about the negative position before the record's code does, so this
        // row expects two messages.
        if (mainPosition != -1)
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("seek: Invalid pos")));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QVERIFY(!Rec::read(s.index, s.data));
        KyReference<Rec> next(Rec::read(s.index, s.data));
        QVERIFY(next);
        // The expected record has no end time although the stored one ends at 4000; equals does
        // not look at it. Extended must be given, since save added it.
        QVERIFY(next->equals(record(Rec::Received | Rec::Extended, "world", 3000).data()));
    }

    // firstDataLine is 1 when a header line precedes the hex dump and 0 when there is none. Text
    // and messages give -1, even the sent text that has a header line.
    void traceRows_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("endTime");
        QTest::addColumn<int>("delay");
        QTest::addColumn<int>("buffer");
        QTest::addColumn<QString>("flagsColumn");
        QTest::addColumn<int>("firstDataLine");
        QTest::addColumn<QStringList>("lines"); // a line "=N" stands for N lines not compared

        // Sixteen bytes take 16 * 2 + 15 = 47 characters in hex, so shorter rows are padded to 47
        // to keep the text column in place.
        const QString full = QStringLiteral("41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 ABCDEFGHIJKLMNOP");
        // The record starts at 1000 as well, so the transmit time is 0 ms and the header leaves it
        // out. CTS appears in the header but not in the flags column.
        QTest::newRow("received, DTR and CTS, delay, buffer")
            << quint32(Rec::Received | Rec::DTR | Rec::CTS) << QByteArray("AB") << qint64(1000) << 2083 << 5
            << QStringLiteral("   T---") << 1
            << QStringList{QStringLiteral("[ DTR CTS ] D: 2083us BUF: 5"),
                           QStringLiteral("41 42").leftJustified(47) + QStringLiteral(" AB")};
        QTest::newRow("sent 3 ms") << quint32(Rec::Tx) << QByteArray("AB") << qint64(4000) << 0 << 0
                                   << QStringLiteral("Tx ----") << 1
                                   << QStringList{QStringLiteral("[ Tx ] TX-time: 3ms"),
                                                  QStringLiteral("41 42").leftJustified(47) + QStringLiteral(" AB")};
        // 0x1FE0 sets eight bits, one for each name in the header. The flags column has one place
        // for DTR and DSR and shows T when both are set; likewise C takes the place that RI's R
        // has in the next row.
        QTest::newRow("every pin, overrun")
            << quint32(0x1FE0 | Rec::Received) << QByteArray() << qint64(-1) << 0 << 0 << QStringLiteral("Tx*TC--")
            << 1 << QStringList{QStringLiteral("[ Tx Overrun DTR DSR DCD RI RTS CTS ]")};
        QTest::newRow("DSR, RI, no header") << quint32(Rec::DSR | Rec::RI) << QByteArray("A") << qint64(-1) << 0 << 0
                                            << QStringLiteral("   SR--") << 1
                                            << QStringList{QStringLiteral("[ DSR RI ]"),
                                                           QStringLiteral("41").leftJustified(47) + " A"};
        QTest::newRow("only a delay") << quint32(Rec::Received) << QByteArray("A") << qint64(-1) << 7 << 0
                                      << QStringLiteral("   ----") << 1
                                      << QStringList{QStringLiteral("D: 7us"),
                                                     QStringLiteral("41").leftJustified(47) + " A"};
        QTest::newRow("20 bytes") << quint32(Rec::Received) << letters(20) << qint64(-1) << 0 << 0
                                  << QStringLiteral("   ----") << 0
                                  << QStringList{full, QStringLiteral("51 52 53 54").leftJustified(47) + " QRST"};
        // The dump stops after ten rows, 160 bytes, and a line of dots stands for the other 40.
        QTest::newRow("200 bytes") << quint32(Rec::Received) << letters(200) << qint64(-1) << 0 << 0
                                   << QStringLiteral("   ----") << 0
                                   << QStringList{full, QStringLiteral("=9"), QStringLiteral("...")};
        // Half a row is left after ten rows, and it is shown itself instead of the dots. Byte 160
        // is the letter at 160 % 26 = 4, an E.
        QTest::newRow("168 bytes")
            << quint32(Rec::Received) << letters(168) << qint64(-1) << 0 << 0 << QStringLiteral("   ----") << 0
            << QStringList{full, QStringLiteral("=9"),
                           QStringLiteral("45 46 47 48 49 4a 4b 4c").leftJustified(47) + " EFGHIJKL"};
        QTest::newRow("160 bytes") << quint32(Rec::Received) << letters(160) << qint64(-1) << 0 << 0
                                   << QStringLiteral("   ----") << 0 << QStringList{full, QStringLiteral("=9")};
        QTest::newRow("bytes outside printable ASCII")
            << quint32(Rec::Received) << QByteArray("\x00\x1f \x7f~\xe9\xa0", 7) << qint64(-1) << 0 << 0
            << QStringLiteral("   ----") << 0
            << QStringList{QStringLiteral("00 1f 20 7f 7e e9 a0").leftJustified(47) + " .. .~.."};
        // A CR ends the line and stays on it as <CR>, so the LF of a CR LF pair opens the next
        // line.
        QTest::newRow("text OK CR LF") << quint32(Rec::Received | Rec::Text) << QByteArray("OK\r\n") << qint64(-1)
                                       << 0 << 0 << QStringLiteral("   ----") << -1
                                       << QStringList{QStringLiteral("OK<CR>"), QStringLiteral("<LF>")};
        // Other control bytes and bytes above ASCII appear as hex without leading zeros, 0x05 as
        // <5h>. A NUL ends the line as a CR does.
        QTest::newRow("text escapes") << quint32(Rec::Received | Rec::Text) << QByteArray("a\x1b\x05\xe9z\x00q", 7)
                                      << qint64(-1) << 0 << 0 << QStringLiteral("   ----") << -1
                                      << QStringList{QStringLiteral("a<1Bh><5h><E9h>z<NUL>"), QStringLiteral("q")};
        // 81 weights end the line after the 81st letter.
        QTest::newRow("text line above 80") << quint32(Rec::Received | Rec::Text) << letters(85) << qint64(-1) << 0
                                            << 0 << QStringLiteral("   ----") << -1
                                            << QStringList{QString::fromLatin1(letters(81)),
                                                           QString::fromLatin1(letters(85).mid(81))};
        // <LF> counts as 4 characters and does not end the line: 76 + 4 = 80 is not yet above 80,
        // so the x still joins it.
        QTest::newRow("text of 80 ends in a LF")
            << quint32(Rec::Received | Rec::Text) << letters(76) + "\n" + "x" << qint64(-1) << 0 << 0
            << QStringLiteral("   ----") << -1
            << QStringList{QString::fromLatin1(letters(76)) + "<LF>x"};
        // The eleventh line gives way to the dots, although it would have been the last one.
        QTest::newRow("ten text lines and more")
            << quint32(Rec::Received | Rec::Text) << QByteArray("a\r").repeated(11) << qint64(-1) << 0 << 0
            << QStringLiteral("   ----") << -1
            << QStringList{QStringLiteral("a<CR>"), QStringLiteral("=9"), QStringLiteral("...")};
        QTest::newRow("exactly ten text lines")
            << quint32(Rec::Received | Rec::Text) << QByteArray("a\r").repeated(10) << qint64(-1) << 0 << 0
            << QStringLiteral("   ----") << -1 << QStringList{QStringLiteral("a<CR>"), QStringLiteral("=9")};
        QTest::newRow("sent text") << quint32(Rec::Tx | Rec::Text) << QByteArray("AT\n") << qint64(1000) << 0 << 0
                                   << QStringLiteral("Tx ----") << -1
                                   << QStringList{QStringLiteral("[ Tx ]"), QStringLiteral("AT<LF>")};
        // A message is decoded as UTF-8 and stays one line, its CR LF neither escaped nor split.
        QTest::newRow("message") << quint32(Rec::Message) << QString::fromUtf8("größe\r\n").toUtf8() << qint64(-1)
                                 << 0 << 0 << QStringLiteral("   -E--") << -1
                                 << QStringList{QString::fromUtf8("größe\r\n")};
        // The explicit length 9 keeps the bytes after the NUL, and the rendered text must keep
        // them too.
        QTest::newRow("message with a NUL") << quint32(Rec::Message) << QByteArray("port\0gone", 9) << qint64(-1)
                                            << 0 << 0 << QStringLiteral("   -E--") << -1
                                            << QStringList{QString::fromLatin1("port\0gone", 9)};
    }
    void traceRows()
    {
        QFETCH(quint32, flags);
        QFETCH(QByteArray, data);
        QFETCH(qint64, endTime);
        QFETCH(int, delay);
        QFETCH(int, buffer);
        QFETCH(QString, flagsColumn);
        QFETCH(int, firstDataLine);
        QFETCH(QStringList, lines);
        auto r = record(flags, data, 1000, endTime, delay, buffer);
        QCOMPARE(r->getFlagsFormat(), flagsColumn);
        int first = -2;
        const QStringList rendered = linesOf(r.data(), &first);
        QCOMPARE(first, firstDataLine);
        // A "=N" entry counts as N lines: the 200-byte row expects 1 + 9 + 1 = 11.
        int expectedCount = 0;
        for (const QString& l : lines)
            expectedCount += l.startsWith(QLatin1Char('=')) ? l.mid(1).toInt() : 1;
        QCOMPARE(rendered.size(), expectedCount);
        // Index into the rendered lines; a "=N" entry moves it on without comparing anything.
        int at = 0;
        int longest = 0;
        for (const QString& l : lines) {
            if (l.startsWith(QLatin1Char('='))) {
                at += l.mid(1).toInt();
                continue;
            }
            QCOMPARE(rendered[at++], l);
        }
        // Takes in the skipped lines too, as the maximum covers every rendered line. For 20 bytes
        // that is 47 + 1 + 16 = 64, so 66 is expected.
        for (const QString& l : rendered)
            longest = qMax(longest, l.size());
        QCOMPARE(r->getDataFormatMaxLength(), longest + 2);
        QCOMPARE(r->getDLCFormat(), QString::asprintf("%4d", data.size()));
        QCOMPARE(r->getIDFormat(), QStringLiteral("       0"));
    }

    // Reads the texts once before changing the record, so that a text kept from the first call
    // would show up as out of date after the flag is set.
    void columnTextsAndOverrun()
    {
        auto r = record(Rec::Received, "x", 3000000, 3001000);
        QCOMPARE(r->getTimeFormat(), KyTimerBase::formatTime(3000000));
        QCOMPARE(r->getApplicationTimeFormat(nullptr), KyTimerBase::formatTime(3000000));
        QCOMPARE(r->getFlagsFormat(), QStringLiteral("   ----"));
        QCOMPARE(r->getDataFormat(0), QStringLiteral("TX-time: 1ms"));
        // Set by the worker before dispatch: the texts show it.
        r->setOverrunFlag();
        QCOMPARE(r->getFlags(), quint32(Rec::Received | Rec::Overrun));
        QCOMPARE(r->getFlagsFormat(), QStringLiteral("  *----"));
        QCOMPARE(r->getDataFormat(0), QStringLiteral("[ Overrun ] TX-time: 1ms"));
        // setSAEData keeps the rendered lines.
        r->setSAEData("yz");
        QCOMPARE(r->toByteArray(), QByteArray("yz"));
        QCOMPARE(r->getDataFormat(1), QStringLiteral("78").leftJustified(47) + " x");
    }

    // equals compares time, flags and data. End time, delay and buffer level do not count, so
    // clone and copy have those checked one by one.
    void equalsCopyAndClone()
    {
        auto r = record(Rec::Received | Rec::DTR, "payload", 10, 2010, 3, 4);
        r->getFlagsFormat();
        // The reference takes over the object that clone returns. Its static type is the base
        // class, hence the cast below to reach the serial fields.
        KyReference<KySAEData> c(r->clone());
        QVERIFY(r->equals(c.data()));
        auto* cr = static_cast<Rec*>(c.data());
        QCOMPARE(cr->getEndTimeInUs(), qint64(2010));
        QCOMPARE(cr->getTxTimeInMs(), 2);
        QCOMPARE(cr->getDelayInUs(), 3);
        QCOMPARE(cr->getBufferLevel(), 4);
        KyReference<Rec> copy(new Rec(*r));
        QVERIFY(copy->equals(r.data()));
        QCOMPARE(copy->getDataFormat(0), QStringLiteral("[ DTR ] TX-time: 2ms D: 3us BUF: 4"));
        // The next three records each differ in one thing: flags, one data byte, time. The
        // temporary reference lives until the end of the statement, so the plain pointer stays
        // valid during the call.
        QVERIFY(!r->equals(record(Rec::Received, "payload", 10).data()));
        QVERIFY(!r->equals(record(Rec::Received | Rec::DTR, "payloaX", 10).data()));
        QVERIFY(!r->equals(record(Rec::Received | Rec::DTR, "payload", 11).data()));
        // Equal although end time, delay and buffer level are missing here.
        QVERIFY(r->equals(record(Rec::Received | Rec::DTR, "payload", 10).data()));
        QVERIFY(!r->equals(nullptr));
        QCOMPARE(r->getTypeID(), Q_UINT64_C(0xb9971a786c198939));
        QCOMPARE(r->getId(), 0u);
    }

    // A script sees an array of the time and an array of bytes. Bytes come out unsigned: 0xff is
    // 255 and not -1, in the script value and in the QML list alike.
    void scriptAndQmlValues()
    {
        auto r = record(Rec::Received, QByteArray("\x01\xff", 2), 42);
        QScriptEngine engine;
        const QScriptValue v = r->toScriptValue(&engine);
        QVERIFY(v.isArray());
        QCOMPARE(v.property(QStringLiteral("length")).toInt32(), 2);
        QCOMPARE(v.property(0).toNumber(), 42.0);
        QCOMPARE(v.property(1).property(QStringLiteral("length")).toInt32(), 2);
        QCOMPARE(v.property(1).property(0).toUInt32(), 1u);
        QCOMPARE(v.property(1).property(1).toUInt32(), 255u);

        // The view belongs to the caller, who has to delete it; here the unique_ptr does.
        std::unique_ptr<QObject> q(r->createQData());
        QCOMPARE(q->property("time").toLongLong(), 42LL);
        QCOMPARE(q->property("data").toList(), (QVariantList{1, 255}));
        QCOMPARE(q->property("id").toULongLong(), 0ULL);
        QCOMPARE(q->property("flags").toUInt(), quint32(Rec::Received));
        // The view keeps the record alive.
        r.reset();
        QCOMPARE(q->property("data").toList().size(), 2);
    }
};

// Runs on a QCoreApplication, so the test needs no display. The moc file is included below because
// the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestKyRawRS232Data)
#include "tst_kyrawrs232data.moc"
