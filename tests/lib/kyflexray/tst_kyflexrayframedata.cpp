/*
 * Checks one frame class from several sides, with expected values worked out in the test and not
 * taken from the class itself. Small builders at the top make frames and the hex lines or number
 * lists that should come out of them. The log tests write records through a source's hooks, have a
 * Python helper read or write the same file, and pass the bytes back through the C++ reader. The
 * remaining tests build a single frame in memory and compare what its text, script, QML and CSV
 * outputs say about it. No state is shared between test functions, so they can run in any order.
 */
#include <QtTest/QtTest>

#include "kyflexrayexporttocsv.h"
#include "kyflexrayframedata.h"
#include "kyflexrayframeqdata.h"
#include "kyflexraysource.h"
#include "kyflexraytestfrg.h"
#include "kyreference.h"
#include "kytypeids.h"

#include <QtCore/QTemporaryDir>
#include <QtScript/QScriptEngine>

#include <cstring>

// The FlexRay frame record: its 279-byte "frg" record against an
// independent struct reading, the multi-line renderers, the script and QML
// views and the CSV rows.

namespace {

// The source's log hooks (protected) for the tests.
class ReadingSource : public KyFlexRaySource
{
public:
    // A source without channel or project is enough here, because these tests call its log hooks
    // directly or hand it to the CSV exporter and never start a capture.
    ReadingSource() : KyFlexRaySource(nullptr, 0, nullptr) {}
    using KyFlexRaySource::getDataFileParameters;
    using KyFlexRaySource::readFrame;
    using KyFlexRaySource::writeFrame;

protected:
    // The protected destructor keeps instances off the stack and out of a plain delete; they live
    // in a KyReference.
    ~ReadingSource() override = default;
};

// Payload byte i is i (mod 256).
QByteArray counting(int length)
{
    // The cast to char keeps the low 8 bits, so a 254-byte payload ends in 0xfd and no value
    // occurs twice. A shifted or cut copy therefore shows up in a comparison.
    QByteArray b(length, 0);
    for (int i = 0; i < length; ++i)
        b[i] = char(i);
    return b;
}

// Event and time are both qint64, so swapping them compiles without a warning: event comes first,
// the time stamp last. Callers pass temporary arrays and read the frame afterwards, so the
// constructor has to keep its own copy of the bytes.
KyReference<KyFlexRayFrameData> frame(quint32 slot, quint8 cycle, const QByteArray& data, quint32 flags,
                                      qint64 event = 0, qint64 time = 0)
{
    return KyReference<KyFlexRayFrameData>(new KyFlexRayFrameData(
        slot, cycle, reinterpret_cast<const quint8*>(data.constData()), quint32(data.size()), flags, event, time));
}

// "%02x" bytes from..from+count-1 of a counting payload, blank-separated.
QString hexLine(int from, int count)
{
    QStringList parts;
    for (int i = from; i < from + count; ++i)
        parts << QString::asprintf("%02x", uint(i & 0xff));
    return parts.join(QLatin1Char(' '));
}

// Models the expected layout: at most ten full rows of 16 bytes, then either a short eleventh row
// for lengths 161 to 175 or "..." from 176 on. For 170 the loop gives rows 0 to 159 and the second
// step adds ten bytes from 160. Length 160 gets exactly ten rows, length 0 none.
QStringList payloadLines(int length)
{
    QStringList lines;
    for (int from = 0; from < qMin(length, 160); from += 16)
        lines << hexLine(from, qMin(16, length - from));
    if (length > 160 && length < 176)
        lines << hexLine(160, length - 160);
    if (length >= 176)
        lines << QStringLiteral("...");
    return lines;
}

// Pads with zeros to the fixed 254-byte data area of a record, so a short payload also checks that
// the unused tail is zero. The quint8 cast keeps bytes from 0x80 up from turning negative where
// char is signed.
QList<int> listOf(const QByteArray& b, int length = 254)
{
    QList<int> l;
    for (int i = 0; i < length; ++i)
        l << (i < b.size() ? quint8(b[i]) : 0);
    return l;
}

} // namespace

// Qt Test pairs slots by name: a slot ending in _data fills a table, and the slot without that
// ending runs once per row. Row values must be streamed in the order the columns were added.
class TestKyFlexRayFrameData : public QObject
{
    Q_OBJECT

private slots:
    // Header and records written the way the source writes its log, read
    // with struct, then read back by the source: a full 254-byte frame, a
    // null frame, an error event and a start-of-cycle event, and a record
    // older than the base, which keeps its negative relative time.
    void logBytesAgainstStructAndBack()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.frg"));
        KyReference<ReadingSource> source(new ReadingSource);
        QString suffix, header;
        quint64 magic = 0;
        source->getDataFileParameters(suffix, magic, header);
        QCOMPARE(suffix, QStringLiteral("frg"));
        const QByteArray text("clock lost\nresync");
        // The four integers are stored as 16 raw bytes in the host's byte order, which is how the
        // start-of-cycle event carries its values.
        qint32 startCycle[4] = {-3, 7, 9, 2};
        // With the base of 1000 used below, the time stamps 5000, 1000, 1200, 1300 and 400 become
        // 4000, 0, 200, 300 and -600. The last frame also has a slot id wider than 16 bits, to
        // show what the record keeps of it.
        const QList<KyReference<KyFlexRayFrameData>> written{
            frame(0x7ff, 63, counting(254), 0x6042, 123456789012LL, 5000),
            frame(5, 1, QByteArray(), 0x4, 10, 1000),
            frame(0, 2, text, 0x10000, 11, 1200),
            frame(0, 3, QByteArray(reinterpret_cast<const char*>(startCycle), 16), 0x8008, 12, 1300),
            frame(0x12345, 4, QByteArray::fromHex("a1b2"), 0x80000001, -5, 400)};
        {
            // The inner block ends the life of the file object, which flushes and closes it before
            // the size is taken and the script reads it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QDataStream s(&f);
            s << qint64(magic) << header;
            for (const auto& w : written)
                QVERIFY(source->writeFrame(s, 1000, w.data()));
        }
        // QDataStream writes the magic in 8 bytes and the string as a 4-byte length plus two bytes
        // per character, hence 12. The 24-character header gives 12 + 48 + 5 * 279 = 1455 bytes; a
        // record takes 279 whatever its payload length.
        QCOMPARE(QFileInfo(path).size(), qint64(12 + header.size() * 2 + 5 * 279));
        const QJsonObject doc = kyPythonReadFRG(path);
        QCOMPARE(doc.value("magic").toString(), QStringLiteral("f3f3dbadfc11c2c3"));
        QCOMPARE(doc.value("header").toString(), QStringLiteral("Pelkora FlexRay data log"));
        QCOMPARE(doc.value("trailing").toInt(), 0);
        const QJsonArray r = doc.value("records").toArray();
        QCOMPARE(r.size(), 5);
        QCOMPARE(r[0].toObject(), kyFRGRecord(4000, 123456789012LL, 0x6042, 0x7ff, 63, 254, listOf(counting(254))));
        QCOMPARE(r[1].toObject(), kyFRGRecord(0, 10, 0x4, 5, 1, 0, {}));
        QCOMPARE(r[2].toObject(), kyFRGRecord(200, 11, 0x10000, 0, 2, text.size(), listOf(text)));
        // Only the first byte is compared: -3 & 0xff is 253, the low byte of the first integer on
        // a little-endian host.
        QCOMPARE(r[3].toObject().value("data").toArray().at(0).toInt(), startCycle[0] & 0xff);
        // The slot id 0x12345 is cut to its low 16 bits, 0x2345, and 400 - 1000 stays negative at
        // -600.
        QCOMPARE(r[4].toObject(), kyFRGRecord(-600, -5, 0x80000001, 0x2345, 4, 2, {0xa1, 0xb2}));

        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QDataStream s(&f);
        qint64 m;
        QString h;
        // Magic and header must be consumed first, in the order they were written, so that the
        // stream stands on the first record when readFrame() is called.
        s >> m >> h;
        for (int i = 0; i < written.size(); ++i) {
            const KyReference<KyData> back = source->readFrame(s);
            QVERIFY(back);
            // Times come back relative to the base; the slot id as 16 bits.
            KyReference<KyFlexRayFrameData> expected(new KyFlexRayFrameData(
                written[i]->getId() & 0xffff, quint8(written[i]->getCycleCount()), written[i]->data(),
                written[i]->size(), written[i]->getFlags(), written[i]->getEventTimeInUs(),
                written[i]->getTimeStampInUs() - 1000));
            QVERIFY2(expected->equals(back.data()), qPrintable(QString::number(i)));
        }
        // At the end of the file the hook returns null, which is what ends a read loop.
        QVERIFY(!source->readFrame(s));
    }

    // A record whose length is above 254 is skipped whole with the warning:
    // the records after it read normally. 254 is accepted.
    void oversizedLengthIsSkipped()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.frg"));
        // The second record claims 300 bytes although its data area has the usual size. The valid
        // neighbours on both sides show whether the reader stays aligned to the record grid.
        const QJsonArray records{kyFRGRecord(-20, 9, 0x40, 0x12, 1, 2, {0x11, 0x22}),
                                 kyFRGRecord(30, 10, 0x0, 0x13, 2, 300, {1, 2, 3}),
                                 kyFRGRecord(40, 11, 0x2000, 0x14, 3, 254, listOf(counting(254))),
                                 kyFRGRecord(50, 12, 0x4, 0x15, 4, 0, {})};
        QVERIFY(kyPythonWriteFRG(path, QJsonObject{{"magic", "f3f3dbadfc11c2c3"},
                                                   {"header", "Pelkora FlexRay data log"},
                                                   {"records", records}}));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QDataStream s(&f);
        qint64 magic = 0;
        QString header;
        s >> magic >> header;

        // QDataStream reads straight from the device without a buffer of its own, so pos() is the
        // exact start of the first record, and the later seek() moves the stream too.
        const qint64 firstRecord = f.pos();
        QVERIFY(KyReference<KyFlexRayFrameData>(KyFlexRayFrameData::read(s)));
        // The expected warning has to be announced before the call that prints it, and the test
        // fails if it does not come. It is announced again below because the record is read twice.
        QTest::ignoreMessage(QtWarningMsg, "KyFlexRayFrameData::read: Invalid size on FlexRay frame: 300");
        QVERIFY(!KyReference<KyFlexRayFrameData>(KyFlexRayFrameData::read(s)));
        // Two reads, one accepted and one refused, move the file by two whole records, 558 bytes.
        QCOMPARE(f.pos(), firstRecord + 2 * 279);

        QVERIFY(f.seek(firstRecord));
        KyReference<ReadingSource> source(new ReadingSource);
        QList<KyReference<KyFlexRayFrameData>> read;
        QTest::ignoreMessage(QtWarningMsg, "KyFlexRayFrameData::read: Invalid size on FlexRay frame: 300");
        // The static read() returns null for the refused record, while readFrame() goes on to the
        // next one. Only for that reason does this loop, which stops at the first null, reach all
        // three valid frames.
        while (KyReference<KyData> d = source->readFrame(s))
            read << KyReference<KyFlexRayFrameData>(static_cast<KyFlexRayFrameData*>(d.data()));
        QCOMPARE(read.size(), 3);
        QCOMPARE(read[0]->getTimeStampInUs(), qint64(-20));
        QCOMPARE(read[1]->getId(), 0x14u);
        QCOMPARE(read[1]->size(), 254u);
        QCOMPARE(read[1]->toByteArray(), counting(254));
        QCOMPARE(read[2]->getCycleCount(), 4);
        QCOMPARE(read[2]->getFlags(), 0x4u);
    }

    void renderer_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("firstDataLine");
        QTest::addColumn<int>("longest");
        QTest::addColumn<QString>("idText");
        QTest::addColumn<QString>("lengthText");

        // A full row is 16 * 2 digits plus 15 blanks, which gives the 47 in the longest-line
        // column. The length text is right-aligned to three places, as the shorter rows show.
        QTest::newRow("200 bytes: ten lines and ...") << 0u << counting(200) << payloadLines(200) << 0 << 47
                                                      << "0123-07" << "200";
        QTest::newRow("170 bytes: short eleventh line") << 0u << counting(170) << payloadLines(170) << 0 << 47
                                                        << "0123-07" << "170";
        QTest::newRow("254 bytes") << 0u << counting(254) << payloadLines(254) << 0 << 47 << "0123-07"
                                   << "254";
        QTest::newRow("3 bytes") << 0u << counting(3) << QStringList{"00 01 02"} << 0 << 8 << "0123-07" << "  3";
        // A null frame without data has no payload line, so the index of the first data line is -1
        // and the "(...)" placeholder of an ordinary empty frame is left out.
        QTest::newRow("null frame, length 0") << 0x4u << QByteArray() << QStringList{"NULL-FRAME"} << -1 << 10
                                              << "0123-07" << "  0";
        QTest::newRow("length 0") << 0u << QByteArray() << QStringList{"(...)"} << -1 << 5 << "0123-07" << "  0";
        QTest::newRow("null frame with content error")
            << 0x24u << counting(2) << QStringList{"NULL-FRAME", "Content-Error ", "00 01"} << 2 << 14 << "0123-07"
            << "  2";
        // All error names share one line, each followed by a blank: 14 + 13 + 24 + 11 = 62
        // characters.
        QTest::newRow("every error")
            << 0x3a0u << QByteArray()
            << QStringList{"Content-Error Syntax-Error Slot-Boundary-Violation TxConflict ", "(...)"} << -1 << 62
            << "0123-07" << "  0";
        // For an event the payload is text, split at line feeds with empty lines kept. An error
        // event shows "-" as its length, whereas the status event below shows its number of
        // characters.
        QTest::newRow("error event, empty middle line") << 0x10000u << QByteArray("first\n\nthird")
                                                        << QStringList{"first", "", "third"} << -1 << 5 << "Error"
                                                        << "-";
        QTest::newRow("status event") << 0x20000u << QByteArray("POC: normal active")
                                      << QStringList{"POC: normal active"} << -1 << 18 << "Status" << " 18";
        qint32 values[4] = {-1, 2, 300, 4};
        QTest::newRow("start of cycle")
            << 0x8008u << QByteArray(reinterpret_cast<const char*>(values), 16)
            << QStringList{"StartCycle RC:-1 OC:2 CCFC:300 PTA:4"} << -1 << 36 << "Info" << "-";
        // Without the 0x8 bit that the row above also sets, an info event has nothing to render:
        // no lines and a longest length of 0.
        QTest::newRow("info without start of cycle")
            << 0x8000u << QByteArray(4, 1) << QStringList() << -1 << 0 << "Info" << "-";
    }

    void renderer()
    {
        QFETCH(quint32, flags);
        QFETCH(QByteArray, payload);
        QFETCH(QStringList, lines);
        const KyReference<KyFlexRayFrameData> f = frame(0x123, 7, payload, flags);
        // 99 is no row's expected value, so the comparison below also proves that the call wrote
        // its output argument.
        int first = 99;
        QCOMPARE(f->getNumberOfLinesToRender(first), lines.size());
        QTEST(first, "firstDataLine");
        QStringList got;
        // The line count has already been compared, and a mismatch would have left the function,
        // so only lines the frame really has are asked for.
        for (int i = 0; i < lines.size(); ++i)
            got << f->getDataFormat(i);
        QCOMPARE(got, lines);
        QTEST(f->getDataFormatMaxLength(), "longest");
        QTEST(f->getIDFormat(), "idText");
        QTEST(f->getDLCFormat(), "lengthText");
    }

    void flagsText_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << 0u << "  ------";
        // The text has eight fixed places. 0x6040 combines the bits of channels A (0x2000) and B
        // (0x4000), shown as "+", with the transmit bit 0x40, shown as "T".
        QTest::newRow("tx on A and B") << 0x6040u << "T+------";
        QTest::newRow("A, sync") << 0x2002u << " A--s---";
        // 0x4017 contains the sync bit 0x2 of the row above, but together with startup the place
        // shows "S" instead of "s".
        QTest::newRow("B, startup sync, null, preamble") << 0x4017u << " B--SNP-";
        QTest::newRow("hardware overrun") << 0x800u << "  *H----";
        QTest::newRow("software overrun") << 0x1000u << "  *S----";
    }

    void flagsText()
    {
        QFETCH(quint32, flags);
        QTEST(frame(1, 0, QByteArray(), flags)->getFlagsFormat(), "text");
    }

    void eventTimeText()
    {
        // 26 h 3 min 4.567 s: hours are not reduced to a day.
        const qint64 t = ((26LL * 60 + 3) * 60 + 4) * 1000000LL + 567891;
        // The milliseconds are cut, not rounded: 567891 microseconds would round to .568.
        QCOMPARE(frame(1, 0, QByteArray(), 0, t)->getTimeFormat(), QStringLiteral("26:03:04.567"));
    }

    // Payload bytes from a database encoder: all of them up to 254 (an
    // encoded 32-byte frame must not be cut at 8); the length stays.
    void setSAEDataCopiesWholePayload()
    {
        const KyReference<KyFlexRayFrameData> f = frame(9, 1, counting(40), 0);
        f->setSAEData(QByteArray(32, char(0xab)));
        QCOMPARE(f->size(), 40u);
        // The 8 bytes behind the new data read as zero, not as the old values 32 to 39, so a
        // shorter payload leaves nothing of the earlier one.
        QCOMPARE(f->toByteArray(), QByteArray(32, char(0xab)) + QByteArray(8, 0));
        f->setSAEData(QByteArray(300, char(0x11)));
        QCOMPARE(f->toByteArray(), QByteArray(40, char(0x11)));
        // The buffer behind data() is larger than size(): of 300 bytes 254 are taken, so the last
        // index, 253, is filled although the frame still reports 40 bytes.
        QVERIFY(std::memcmp(f->data() + 253, "\x11", 1) == 0);
    }

    void equalityAndClone()
    {
        const KyReference<KyFlexRayFrameData> a = frame(9, 1, counting(10), 0x40, 3, 4);
        a->setCycleRepetition(4);
        const KyReference<KySAEData> c(a->clone());
        QVERIFY(a->equals(c.data()));
        // The clone starts with repetition 1 although the original has 4, and the two still
        // compare equal. The repetition is thus neither cloned nor part of equality.
        QCOMPARE(static_cast<KyFlexRayFrameData*>(c.data())->getCycleRepetition(), quint8(1));
        // Each of the next three frames differs from the original in one field only: the cycle,
        // then the time stamp, then the event time.
        QVERIFY(!a->equals(frame(9, 2, counting(10), 0x40, 3, 4).data()));
        QVERIFY(!a->equals(frame(9, 1, counting(10), 0x40, 3, 5).data()));
        QVERIFY(!a->equals(frame(9, 1, counting(10), 0x40, 4, 4).data()));
        QVERIFY(!a->equals(nullptr));
        QCOMPARE(a->getTypeID(), Q_UINT64_C(0xB997D0DEBC63B5B5));
    }

    void scriptAndQmlViews()
    {
        QScriptEngine engine;
        const KyReference<KyFlexRayFrameData> f = frame(0x33, 5, QByteArray::fromHex("0aff"), 0x2000, 77, 88);
        const QScriptValue v = f->toScriptValue(&engine);
        QCOMPARE(v.property("length").toInt32(), 6);
        // Scripts address the array by position: time stamp, event time, flags, slot, cycle, data.
        // Changing this order would break them.
        QCOMPARE(v.property(0).toNumber(), 88.0);
        QCOMPARE(v.property(1).toNumber(), 77.0);
        QCOMPARE(v.property(2).toUInt32(), 0x2000u);
        QCOMPARE(v.property(3).toUInt32(), 0x33u);
        QCOMPARE(v.property(4).toUInt32(), 5u);
        // The data array has at least eight elements; those behind the 2-byte payload are not
        // numbers. A longer payload sets the length itself, as the 20-byte frame below shows.
        QCOMPARE(v.property(5).property("length").toInt32(), 8);
        QCOMPARE(v.property(5).property(1).toUInt32(), 0xffu);
        QVERIFY(!v.property(5).property(2).isNumber());
        QCOMPARE(frame(1, 0, counting(20), 0)->toScriptValue(&engine).property(5).property("length").toInt32(), 20);

        QScopedPointer<QObject> q(f->createQData());
        QCOMPARE(q->property("time").toLongLong(), 88LL);
        QCOMPARE(q->property("id").toULongLong(), 0x33ULL);
        QCOMPARE(q->property("cycle").toInt(), 5);
        QCOMPARE(q->property("flags").toUInt(), 0x2000u);
        QCOMPARE(q->property("data").toList(), (QVariantList{10, 255}));
    }

    void csvRows_data()
    {
        QTest::addColumn<quint32>("flags");
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QStringList>("row");
        QTest::newRow("length 0") << 0x4u << QByteArray() << QStringList{"-30", "40", "4", "258", "12", "0"};
        // A row holds six fixed columns and then one per payload byte, so its length varies from 6
        // to 260 while the header always names all 260.
        QStringList full{"-30", "40", "0", "258", "12", "254"};
        for (int i = 0; i < 254; ++i)
            full << QString::number(i & 0xff);
        QTest::newRow("254 bytes") << 0u << counting(254) << full;
        QTest::newRow("error event text")
            << 0x10000u << QByteArray("Sync lost!\n.")
            << (QStringList{"-30", "40", "65536", "258", "12", "12"}
                << "83" << "121" << "110" << "99" << "32" << "108" << "111" << "115" << "116" << "33" << "10" << "46");
        // 0x80002000 is 2147491840 as an unsigned number; a signed conversion on the way would
        // print a negative value.
        QTest::newRow("bit 31 unsigned") << 0x80002000u << QByteArray(1, 7)
                                         << QStringList{"-30", "40", "2147491840", "258", "12", "1", "7"};
    }

    void csvRows()
    {
        QFETCH(quint32, flags);
        QFETCH(QByteArray, payload);
        KyReference<ReadingSource> source(new ReadingSource);
        KyReference<KyFlexRayExportToCsv> exporter(new KyFlexRayExportToCsv(source.data()));
        const QStringList header = exporter->getHeaderList();
        // Six fixed columns plus D0 to D253 give 260.
        QCOMPARE(header.size(), 260);
        QCOMPARE(header.mid(0, 7), (QStringList{"Device timestamp(us)", "Event timestamp(us)", "Flags", "SlotID",
                                                "CycleCount", "DLen", "D0"}));
        QCOMPARE(header.last(), QStringLiteral("D253"));
        QTEST(exporter->getDataList(frame(258, 12, payload, flags, 40, -30).data()), "row");
    }
};

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included after the class
// for the meta-object code to be built.
QTEST_MAIN(TestKyFlexRayFrameData)
#include "tst_kyflexrayframedata.moc"
