// The DAQ sample: its 244-byte log record (layout read by Python's struct,
// round trip, damaged counts), its values and equality, the log header text
// and the trace row.
#include <QtTest/QtTest>

#include "kydatarowrenderer.h"
#include "kyframeformat.h"
#include "kymccdaqdata.h"
#include "kymccdaqlogheader.h"
#include "kymccdaqqdata.h"
#include "kypresenter.h"
#include "kyreference.h"
#include "kytestrowwidget.h"
#include "kytestslavesource.h"
#include "kytimerbase.h"

#include <QtCore/QBuffer>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtGui/QPixmap>
#include <QtScript/QScriptEngine>

#include <memory>

namespace {

// A sample with channel c at (c + 1) * 1.25 - 5 V and the given word.
KyReference<KyMccdaqData> sample(qint64 time, int adc, int dig, quint32 word)
{
    // The reference takes the new object from the start, so no test below deletes a sample by
    // hand.
    KyReference<KyMccdaqData> s(new KyMccdaqData(time, adc, dig));
    // The loop offers all eight channels whatever adc is, because setAnalogValue ignores a channel
    // beyond the count. With adc 3, channels 0 to 2 hold -3.75, -2.5 and -1.25 V, and channel 3
    // still reads 0. The step of 1.25 is exact in binary, so the values can be compared without
    // rounding.
    for (int c = 0; c < KyMccdaqData::MaxAnalogChannels; ++c)
        s->setAnalogValue(c, (c + 1) * 1.25 - 5.0);
    // The word is kept whole, whatever dig is; values() relies on this with a line count of 0.
    s->setDigitalValue(word);
    return s;
}

// Writes the samples back to back with save(), each time stored relative to baseTime. QBuffer
// writes straight into bytes, so the array is complete as soon as the loop ends.
QByteArray records(const QList<KyReference<KyMccdaqData>>& samples, qint64 baseTime)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QDataStream out(&buffer);
    // A fixed stream version keeps the encoding the same whichever Qt builds the test. Byte order
    // stays at QDataStream's default, big-endian, which the Python script in recordLayout expects.
    out.setVersion(12);
    for (const KyReference<KyMccdaqData>& s : samples)
        s->save(out, baseTime);
    return bytes;
}

// Runs Python on script with the file as its argument; its standard output.
QString python(const QString& script, const QString& file)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file});
    // A timeout or a non-zero exit comes back as text rather than an assertion, so the caller's
    // QCOMPARE fails and shows Python's own error message.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(p.readAllStandardError());
    // Trimming removes the newline that print() adds, so callers can compare with a plain string.
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

} // namespace

// QtTest runs each private slot as a test and feeds it the rows of the slot with the same name
// plus _data, once per row.
class TestKyMccdaqData : public QObject
{
    Q_OBJECT

private slots:
    void recordLayout_data();
    void recordLayout();
    void roundTripAndEquality();
    void damagedCountSkipsWholeRecord_data();
    void damagedCountSkipsWholeRecord();
    void values();
    void headerText();
    void headerParse_data();
    void headerParse();
    void traceRow();
};

void TestKyMccdaqData::recordLayout_data()
{
    QTest::addColumn<int>("adc");
    QTest::addColumn<int>("dig");
    QTest::addColumn<quint32>("word");
    QTest::newRow("2 analogue, no lines") << 2 << 0 << 0u;
    // The word has bit 31 set, so a reader that took it as signed would print a negative number
    // instead of 2768240769.
    QTest::newRow("8 analogue, 32 lines") << 8 << 32 << 0xA5000081u;
}

// The record as an independent reader sees it: Python's struct over the
// fixed big-endian layout.
void TestKyMccdaqData::recordLayout()
{
    QFETCH(int, adc);
    QFETCH(int, dig);
    QFETCH(quint32, word);
    // The stored time is the difference from the base: 1000123 - 1000000 = 123, the second number
    // expected from Python.
    const QByteArray bytes = records({sample(1000123, adc, dig, word)}, 1000000);
    // The fields add up to 8 (time) + 4 (analogue count) + 64 (8 doubles) + 128 (16 doubles) + 4
    // (line count) + 4 (word) + 32 (4 integers of 64 bits) = 244. The offsets 12, 76, 204 and 212
    // in the script are the running sums.
    QCOMPARE(bytes.size(), 244);

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("r.bin")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the data to disk; Python opens the file by name and could otherwise read it
    // short.
    file.close();
    // The 16 doubles at 76 and the four integers at 212 must be zero. The script prints only the
    // largest magnitude of each block, so one "0" in the output stands for the whole block.
    const QString script = QStringLiteral(
        "import struct,sys\n"
        "b=open(sys.argv[1],'rb').read()\n"
        "t,n=struct.unpack_from('>qi',b,0)\n"
        "a=struct.unpack_from('>8d',b,12)\n"
        "r=struct.unpack_from('>16d',b,76)\n"
        "dc,w=struct.unpack_from('>iI',b,204)\n"
        "z=struct.unpack_from('>4q',b,212)\n"
        "print(len(b),t,n,' '.join('%g'%v for v in a),'%g'%max(map(abs,r)),dc,w,max(map(abs,z)))\n");
    QStringList expected{QStringLiteral("244"), QStringLiteral("123"), QString::number(adc)};
    QStringList analog;
    // QString::number and Python's %g both print up to six significant digits, so the texts match.
    // With adc 2 this gives "-3.75 -2.5" and six times "0"; with adc 8, channel 3 is a real 0
    // because 4 * 1.25 - 5 = 0.
    for (int c = 0; c < 8; ++c)
        analog << (c < adc ? QString::number((c + 1) * 1.25 - 5.0) : QStringLiteral("0"));
    expected << analog << QStringLiteral("0") << QString::number(dig) << QString::number(word) << QStringLiteral("0");
    QCOMPARE(python(script, file.fileName()), expected.join(QLatin1Char(' ')));
}

void TestKyMccdaqData::roundTripAndEquality()
{
    const KyReference<KyMccdaqData> a = sample(7000001, 8, 32, 0xDEADBEEF);
    // The base time is 0 here because read() takes no base: the stored time must be the full one
    // for the sample read back to equal a.
    QByteArray bytes = records({a, sample(7000002, 3, 5, 0x1F)}, 0);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    const KyReference<KyMccdaqData> b(KyMccdaqData::read(in));
    // This read starts where the first one stopped, at byte 244, so c also shows that read()
    // consumes exactly one record.
    const KyReference<KyMccdaqData> c(KyMccdaqData::read(in));
    QVERIFY(b && c);
    // Equality is checked from both sides, since equals() is called on one object with the other
    // as argument and could be lopsided.
    QVERIFY(a->equals(b.data()));
    QVERIFY(b->equals(a.data()));
    QCOMPARE(c->getAdcChannelCount(), 3);
    QCOMPARE(c->getDigChannelCount(), 5);
    QCOMPARE(c->getAnalogValue(2), 3 * 1.25 - 5.0);
    QCOMPARE(c->getAnalogValue(3), 0.0); // not sampled
    // End of the log: no record, stream still fine.
    QVERIFY(!KyReference<KyMccdaqData>(KyMccdaqData::read(in)));
    QCOMPARE(in.status(), QDataStream::Ok);

    // Each difference breaks equality: time, an analogue value, a line.
    const KyReference<KyMccdaqData> later = sample(7000002, 8, 32, 0xDEADBEEF);
    QVERIFY(!a->equals(later.data()));
    KyReference<KyMccdaqData> volts = sample(7000001, 8, 32, 0xDEADBEEF);
    // Channel 7 held 8 * 1.25 - 5 = 5 V, so 0.5 V is a difference in the last channel, the one a
    // short comparison loop would miss.
    volts->setAnalogValue(7, 0.5);
    QVERIFY(!a->equals(volts.data()));
    // The word differs from a's in bit 0 alone.
    QVERIFY(!a->equals(sample(7000001, 8, 32, 0xDEADBEEE).data()));
    QVERIFY(!a->equals(nullptr));

    // A record cut short is an error of the stream, not a skipped record.
    QByteArray cut = bytes.left(300);
    // 300 bytes are one whole record and 56 bytes of the next: its time, its count and five and a
    // half doubles. The first read must succeed and the second must run out of data.
    QBuffer cutBuffer(&cut);
    cutBuffer.open(QIODevice::ReadOnly);
    QDataStream cutIn(&cutBuffer);
    QVERIFY(KyReference<KyMccdaqData>(KyMccdaqData::read(cutIn)));
    QVERIFY(!KyReference<KyMccdaqData>(KyMccdaqData::read(cutIn)));
    QCOMPARE(cutIn.status(), QDataStream::ReadPastEnd);
}

void TestKyMccdaqData::damagedCountSkipsWholeRecord_data()
{
    QTest::addColumn<qint32>("count");
    // 9 is the first count above the eight doubles a record has room for; the other rows try a
    // negative count and the largest qint32.
    QTest::newRow("9") << 9;
    QTest::newRow("negative") << -1;
    QTest::newRow("huge") << 0x7fffffff;
}

// A damaged record is dropped whole: the records after it are read from
// their start, with their own values.
void TestKyMccdaqData::damagedCountSkipsWholeRecord()
{
    QFETCH(qint32, count);
    QByteArray bytes = records({sample(10, 2, 1, 1), sample(20, 4, 2, 2), sample(30, 8, 3, 3)}, 0);
    // The second record starts at byte 244, and its count follows the 8-byte time, so the bad
    // value goes to byte 252. Nothing else in the record changes, and its length stays 244.
    qToBigEndian<qint32>(count, bytes.data() + 244 + 8);

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    QVERIFY(KyReference<KyMccdaqData>(KyMccdaqData::read(in)));
    // The warning has to be announced before the read that causes it. QtTest also fails the test
    // if an announced message never comes, so this checks the logged count as well.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("Invalid ADC channel count:\\s+%1").arg(count)));
    QVERIFY(!KyReference<KyMccdaqData>(KyMccdaqData::read(in)));
    QCOMPARE(in.status(), QDataStream::Ok);
    // The position proves that all 244 bytes were consumed, not just those up to the bad count.
    // Stopping early would make the next read start in the middle of a record.
    QCOMPARE(buffer.pos(), qint64(2 * 244));

    // The packet source's reader passes over it to the good record.
    buffer.seek(244);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Invalid ADC channel count")));
    // From byte 244 the reader meets the damaged record, gets nothing for it, and goes on to the
    // record at 488, which is the sample with time 30.
    const KyReference<KyData> next = KyFrameFormat::readNextValidRecord<KyMccdaqData>(in);
    QVERIFY(next);
    QVERIFY(next->equals(sample(30, 8, 3, 3).data()));
}

void TestKyMccdaqData::values()
{
    const KyReference<KyMccdaqData> s = sample(5, 2, 0, 0x5);
    s->setAnalogValue(2, 9.0); // beyond the count: ignored
    // The number of values is fixed, 8 channels followed by 32 lines, and does not shrink with the
    // counts 2 and 0 of this sample. Indices 0 to 7 are channels and 8 to 39 are lines.
    QCOMPARE(s->getNumberOfValues(), 40u);
    QCOMPARE(int(s->getSensorAccuracy()), 3);
    QCOMPARE(s->getTypeID(), Q_UINT64_C(0xAE1D7C9830C19298));

    const KySensorData::Value adc1 = s->getValue(1);
    QCOMPARE(adc1.name, QStringLiteral("adc1"));
    QCOMPARE(int(adc1.unitClass), 13);
    QCOMPARE(adc1.value, -2.5);
    // Channel 2 was offered a value twice, in sample() and as 9.0 above, and still reads 0 because
    // the sample has only two channels.
    QCOMPARE(s->getValue(2).value, 0.0);
    QCOMPARE(s->getValue(7).name, QStringLiteral("adc7"));
    // Lines follow the word whatever the line count (0 here).
    QCOMPARE(s->getValue(8).value, 1.0);
    // The word 0x5 has bits 0 and 2 set. Line n is value 8 + n, so values 8 and 10 are 1 and value
    // 9 is 0.
    QCOMPARE(s->getValue(9).value, 0.0);
    QCOMPARE(s->getValue(10).value, 1.0);
    // Index 39 is 8 + 31, the top bit of the word and the last valid index.
    const KySensorData::Value dig31 = sample(5, 0, 0, 0x80000000u)->getValue(39);
    QCOMPARE(dig31.name, QStringLiteral("dig31"));
    QCOMPARE(int(dig31.unitClass), 23);
    QCOMPARE(dig31.value, 1.0);

    QScriptEngine engine;
    const QScriptValue array = s->toScriptValue(&engine);
    QCOMPARE(array.property(QStringLiteral("length")).toInt32(), 40);
    QCOMPARE(array.property(0).toNumber(), -3.75);
    QCOMPARE(array.property(10).toNumber(), 1.0);

    // The object returned by createQData() is deleted here by the test, through the unique_ptr.
    std::unique_ptr<QObject> view(s->createQData());
    QCOMPARE(view->property("time").toLongLong(), 5LL);
    QVERIFY(view->property("data").toList().isEmpty());
}

void TestKyMccdaqData::headerText()
{
    KyMccdaqLogHeader h;
    h.adcChannelCount = 4;
    // The quotes in the name force JSON escaping, which both the exact text and Python's parser
    // then check.
    h.deviceName = QStringLiteral("USB-1608FS \"2\"");
    h.digChannelCount = 16;
    h.gainIndex = 8;
    h.samplFreq = 1234.5;
    const QString text = h.toText();
    QCOMPARE(text,
             QStringLiteral("MccDAQ Device Log Data File | {\"adcChannelCount\":4,\"deviceName\":\"USB-1608FS "
                            "\\\"2\\\"\",\"digChannelCount\":16,\"gainIndex\":8,\"samplFreq\":1234.5,\"version\":1}"));

    // Python's json reads the same settings back.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("h.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    // The script splits at the first bar only, as the text before it is a plain title. Comparing
    // sorted(o) with list(o) checks that the keys are written in alphabetical order.
    QCOMPARE(python(QStringLiteral("import json,sys\n"
                                   "t=open(sys.argv[1],encoding='utf-8').read()\n"
                                   "o=json.loads(t.split('|',1)[1])\n"
                                   "print(sorted(o)==list(o),o['deviceName'],o['samplFreq'],o['gainIndex'])\n"),
                    file.fileName()),
             QStringLiteral("True USB-1608FS \"2\" 1234.5 8"));

    KyMccdaqLogHeader back;
    QVERIFY(KyMccdaqLogHeader::parse(text, back));
    QCOMPARE(back.adcChannelCount, 4);
    QCOMPARE(back.digChannelCount, 16);
    QCOMPARE(back.gainIndex, 8);
    QCOMPARE(back.samplFreq, 1234.5);
    QCOMPARE(KyMccdaqLogHeader::suffix(), QStringLiteral("mccdaq"));
    QCOMPARE(KyMccdaqLogHeader::Magic, Q_UINT64_C(0xEBBBAAE45536141A));
}

void TestKyMccdaqData::headerParse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("read");
    QTest::addColumn<int>("adc");
    QTest::addColumn<int>("dig");
    QTest::addColumn<int>("gain");
    QTest::addColumn<double>("freq");
    // Settings before parsing: 3, 7, 2 and 99 Hz.
    QTest::newRow("no bar keeps settings") << "MccDAQ Device Log Data File" << false << 3 << 7 << 2 << 99.0;
    QTest::newRow("missing frequency reads 0")
        << "MccDAQ Device Log Data File | {\"adcChannelCount\":2,\"digChannelCount\":1,\"gainIndex\":5}" << true << 2
        << 1 << 5 << 0.0;
    // An array is valid JSON but holds no settings, so parse() still returns true and each number
    // reads as 0. Only a text without a bar leaves the caller's settings alone.
    QTest::newRow("no JSON object zeroes all") << "MccDAQ Device Log Data File | [1,2]" << true << 0 << 0 << 0 << 0.0;
    // The device name contains a bar too. Cutting at the last one would leave y"}, which is not
    // JSON, and both the channel count 1 and the frequency 50 would be lost.
    QTest::newRow("first bar only")
        << "a | {\"adcChannelCount\":1,\"samplFreq\":50,\"deviceName\":\"x|y\"}" << true << 1 << 0 << 0 << 50.0;
}

void TestKyMccdaqData::headerParse()
{
    QFETCH(QString, text);
    QFETCH(bool, read);
    KyMccdaqLogHeader h;
    // The starting values are all non-zero and differ from the parsed ones, so a field left
    // untouched can be told from one that was reset to 0.
    h.adcChannelCount = 3;
    h.digChannelCount = 7;
    h.gainIndex = 2;
    h.samplFreq = 99.0;
    QCOMPARE(KyMccdaqLogHeader::parse(text, h), read);
    QTEST(h.adcChannelCount, "adc");
    QTEST(h.digChannelCount, "dig");
    QTEST(h.gainIndex, "gain");
    QTEST(h.samplFreq, "freq");
}

// One line per sampled channel; the size follows the font.
void TestKyMccdaqData::traceRow()
{
    KyTestRowWidget widget;
    const QFontMetrics& m = *widget.getRowFontMetrics();
    const int w = m.averageCharWidth();
    // The gap is one and a half characters in integer arithmetic: a character width of 7 gives 10.
    // With the 62-character layout the row is then 62 * 7 + 7 * 10 = 504 pixels wide.
    const int d = w + w / 2;
    const int width = (KyTimerBase::isDefaultTimeFormatMicroSeconds() ? 66 : 62) * w + 7 * d;
    const KyReference<KyMccdaqData> s = sample(1000, 3, 2, 0x2);
    KyReference<KyTestSlaveSource> source(new KyTestSlaveSource(nullptr, QStringLiteral("MccDAQ 0")));
    int rowWidth = 0, rowHeight = 0;
    QPixmap pixmap;
    s->getDataRowRenderer()->renderRow(s.data(), source.data(), rowWidth, rowHeight, pixmap, false, &widget);
    QCOMPARE(rowWidth, width);
    // Each line takes the font height plus 3, with 3 more at the end. A font height of 14 gives 17
    // * 5 + 3 = 88.
    QCOMPARE(rowHeight, (m.height() + 3) * 5 + 3);
    QCOMPARE(pixmap.size(), QSize(rowWidth, rowHeight));
    // The bottom left pixel carries no text, so it shows the background: transparent for a row
    // that is not selected, and the selection colour in the second rendering.
    QCOMPARE(pixmap.toImage().pixelColor(0, rowHeight - 1).alpha(), 0);
    s->getDataRowRenderer()->renderRow(s.data(), source.data(), rowWidth, rowHeight, pixmap, true, &widget);
    QCOMPARE(pixmap.toImage().pixelColor(0, rowHeight - 1).rgb(), KyPresenter::VSelectedColor.rgb());
}

// QPixmap and font metrics need a GUI application object, which QTEST_MAIN creates in a build with
// QtGui or QtWidgets. The moc output is included because the Q_OBJECT class is defined in this
// source file.
QTEST_MAIN(TestKyMccdaqData)
#include "tst_kymccdaqdata.moc"
