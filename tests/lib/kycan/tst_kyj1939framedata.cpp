#include <QtTest/QtTest>

#include "kyj1939framedata.h"
#include "kyj1939frameqdata.h"
#include "kytypeids.h"

#include <QtScript/QScriptEngine>

// The J1939 record: both constructors, the trace lines it renders, its flag
// text and its views for scripts and QML.
namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

QStringList lines(KyJ1939FrameData* r, int* firstDataLine = nullptr)
{
    int first = 0;
    const int n = r->getNumberOfLinesToRender(first);
    if (firstDataLine)
        *firstDataLine = first;
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << r->getDataFormat(i);
    return out;
}

} // namespace

class TestKyJ1939FrameData : public QObject
{
    Q_OBJECT
private slots:
    // The identifier constructor and the field constructor agree, both ways.
    void fields_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<int>("sa");
        QTest::addColumn<int>("da");
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("pgn");
        QTest::addColumn<int>("ps");
        QTest::addColumn<QString>("header");
        QTest::newRow("PDU2 broadcast") << 0x18FEEC25u << 0x25 << 255 << 6 << 0xFEEC << 0xEC
                                        << "PGN:0feec SA:25 ----- P6";
        QTest::newRow("PDU1 TP.CM") << 0x1CEC2510u << 0x10 << 0x25 << 7 << 0xEC00 << 0x25
                                    << "PGN:0ec00 SA:10 DA:25 P7";
        QTest::newRow("data page") << 0x0DF00401u << 0x01 << 255 << 3 << 0x1F004 << 0x04
                                   << "PGN:1f004 SA:01 ----- P3";
    }

    void fields()
    {
        QFETCH(uint, id);
        QFETCH(int, sa);
        QFETCH(int, da);
        QFETCH(int, priority);
        QFETCH(int, pgn);
        QFETCH(int, ps);
        QFETCH(QString, header);
        KyReference<KyJ1939FrameData> fromId(new KyJ1939FrameData(id, hex("0102"), 0x4, 10, 20));
        KyReference<KyJ1939FrameData> fromFields(
            new KyJ1939FrameData(quint8(sa), quint8(da), quint8(priority), pgn, hex("0102"), 0x4, 10, 20));
        for (KyJ1939FrameData* r : {fromId.data(), fromFields.data()}) {
            QCOMPARE(r->getId(), quint32(id));
            QCOMPARE(int(r->getSA()), sa);
            QCOMPARE(r->getDA(), da);
            QCOMPARE(int(r->getPriority()), priority);
            QCOMPARE(r->getPGN(), pgn);
            QCOMPARE(int(r->getPS()), ps);
            QCOMPARE(r->getDataFormat(0), header);
        }
        QVERIFY(fromId->equals(fromFields.data()));
        KyReference<KySAEData> copy(fromFields->clone());
        QVERIFY(copy->equals(fromId.data()));
    }

    // A PGN with bit 17 set (from the bytes of an RTS) stays in the field,
    // not in the identifier.
    void pgnBeyondDataPage()
    {
        KyReference<KyJ1939FrameData> r(new KyJ1939FrameData(0x10, 0x25, 6, 0x2FEEC, QByteArray(), 0x4, 0, 0));
        QCOMPARE(r->getPGN(), 0x2FEEC);
        QCOMPARE(r->getId(), 0x18FEEC10u);
    }

    void rendering_data()
    {
        QTest::addColumn<uint>("id");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QString>("annotation");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("firstDataLine");
        const uint cm = 0x1CEC2510, dt = 0x1CEB2510;
        QTest::newRow("RTS") << cm << hex("100f0003ffecfe00") << 4u << QString()
                             << QStringList{"PGN:0ec00 SA:10 DA:25 P7", "TP.CM_RTS PGN:0feec  Message size:  15",
                                            "               Number of packets:   3",
                                            "       Maximum number of packets: 255", "10 0f 00 03 ff ec fe 00"}
                             << 4;
        QTest::newRow("CTS") << cm << hex("110201ffffecfe00") << 4u << QString()
                             << QStringList{"PGN:0ec00 SA:10 DA:25 P7", "TP.CM_CTS PGN:0feec   Next Seq Nr:  1",
                                            "    Number of packets to be sent:   2", "11 02 01 ff ff ec fe 00"}
                             << 3;
        QTest::newRow("EndOfMsgACK") << cm << hex("130f0003ffecfe00") << 4u << QString()
                                     << QStringList{"PGN:0ec00 SA:10 DA:25 P7",
                                                    "TP.CM_EndOfMsgACK PGN:0feec Message size:  15",
                                                    "                      Number of packets:   3",
                                                    "13 0f 00 03 ff ec fe 00"}
                                     << 3;
        QTest::newRow("BAM") << 0x1CECFF10u << hex("2011000360ecfe00") << 4u << QString()
                             << QStringList{"PGN:0ec00 SA:10 DA:ff P7", "TP.CM_BAM 17:3 PGN:0feec",
                                            "20 11 00 03 60 ec fe 00"}
                             << 2;
        QTest::newRow("Conn_Abort") << cm << hex("ff03ffffffecfe00") << 4u << QString()
                                    << QStringList{"PGN:0ec00 SA:10 DA:25 P7", "TP.Conn_Abort PGN:0feec Reason: 3",
                                                   "ff 03 ff ff ff ec fe 00"}
                                    << 2;
        QTest::newRow("bad control byte") << cm << hex("0700000000000000") << 4u << QString()
                                          << QStringList{"PGN:0ec00 SA:10 DA:25 P7", "TP.CM Invalid control byte: 7",
                                                         "07 00 00 00 00 00 00 00"}
                                          << 2;
        QTest::newRow("TP.CM of 6 bytes") << cm << hex("100f0003ffec") << 4u << QString()
                                          << QStringList{"PGN:0ec00 SA:10 DA:25 P7", "TP.CM Invalid DLC",
                                                         "10 0f 00 03 ff ec"}
                                          << 2;
        QTest::newRow("TP.DT") << dt << hex("0201020304050607") << 4u << "ERROR: sequence number mismatch, 1 expected"
                               << QStringList{"PGN:0eb00 SA:10 DA:25 P7", "TP.DT Seq Nr:   2",
                                              "02 01 02 03 04 05 06 07",
                                              "ERROR: sequence number mismatch, 1 expected"}
                               << 2;
        QTest::newRow("TP.DT of 5 bytes") << dt << hex("0201020304") << 4u << QString()
                                          << QStringList{"PGN:0eb00 SA:10 DA:25 P7", "TP.DT Invalid", "02 01 02 03 04"}
                                          << 2;
        QTest::newRow("error frame") << 0x18FEEC25u << hex("0102") << 0x24u << QString()
                                     << QStringList{"PGN:0feec SA:25 ----- P6", "Error frame"} << -1;
        QTest::newRow("no bytes") << 0x18FEEC25u << QByteArray() << 4u << QString()
                                  << QStringList{"PGN:0feec SA:25 ----- P6"} << 1;
    }

    void rendering()
    {
        QFETCH(uint, id);
        QFETCH(QByteArray, data);
        QFETCH(uint, flags);
        QFETCH(QString, annotation);
        QFETCH(int, firstDataLine);
        KyReference<KyJ1939FrameData> r(new KyJ1939FrameData(id, data, flags, 0, 0, annotation));
        int first = 0;
        QTEST(lines(r.data(), &first), "lines");
        QCOMPARE(first, firstDataLine);
        int longest = 0;
        for (const QString& line : lines(r.data()))
            longest = qMax(longest, line.size());
        QCOMPARE(r->getDataFormatMaxLength(), longest);
    }

    // Ten lines of 16 bytes at most; a longer record ends in "...", a
    // partial eleventh line is still shown.
    void byteLines_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("byteLines");
        QTest::addColumn<bool>("ellipsis");
        QTest::newRow("160") << 160 << 10 << false;
        QTest::newRow("161") << 161 << 11 << false;
        QTest::newRow("175") << 175 << 11 << false;
        QTest::newRow("176") << 176 << 10 << true;
        QTest::newRow("1785") << 1785 << 10 << true;
    }

    void byteLines()
    {
        QFETCH(int, size);
        QFETCH(int, byteLines);
        QFETCH(bool, ellipsis);
        KyReference<KyJ1939FrameData> r(new KyJ1939FrameData(0x18FEEC25, QByteArray(size, '\x5a'), 4, 0, 0));
        const QStringList all = lines(r.data());
        QCOMPARE(all.size(), 1 + byteLines + (ellipsis ? 1 : 0));
        QCOMPARE(all.last() == QLatin1String("..."), ellipsis);
        QCOMPARE(all.at(1).size(), 47); // 16 bytes, 15 blanks
    }

    void flagText_data()
    {
        QTest::addColumn<uint>("flags");
        QTest::addColumn<QString>("text");
        QTest::newRow("extended, transmitted") << 0x44u << "Tx ----";
        QTest::newRow("both overruns") << 0x600u << "  *S---";
        QTest::newRow("remote, error bits") << 0x1021u << "   -R-E";
        QTest::newRow("wake-up") << 0x8u << "   --W-";
    }

    void flagText()
    {
        QFETCH(uint, flags);
        KyReference<KyJ1939FrameData> r(new KyJ1939FrameData(0x18FEEC25, QByteArray(), flags, 0, 0));
        QTEST(r->getFlagsFormat(), "text");
    }

    void texts()
    {
        KyReference<KyJ1939FrameData> r(
            new KyJ1939FrameData(0x18FEEC25, hex("010203"), 4, 3723004000LL, 5000000));
        QCOMPARE(r->getIDFormat(), QStringLiteral("18feec25x"));
        QCOMPARE(r->getDLCFormat(), QStringLiteral("   3"));
        QCOMPARE(r->getTimeFormat(), QStringLiteral("01:02:03.004"));
        QCOMPARE(r->getTypeID(), KyTypeId::J1939Frame);
    }

    void scriptAndQmlViews()
    {
        KyReference<KyJ1939FrameData> r(new KyJ1939FrameData(0x1CEC2510, hex("ff10"), 0x44, 7, 9));
        QScriptEngine engine;
        const QScriptValue v = r->toScriptValue(&engine);
        QCOMPARE(v.property(0).toNumber(), 9.0);
        QCOMPARE(v.property(1).toNumber(), 7.0);
        QCOMPARE(v.property(2).toUInt32(), 0x44u);
        QCOMPARE(v.property(3).toUInt32(), 0x1CEC2510u);
        QCOMPARE(v.property(4).property(0).toInt32(), 255);
        QCOMPARE(v.property(4).property(QStringLiteral("length")).toInt32(), 2);

        QScopedPointer<QObject> q(r->createQData());
        QCOMPARE(q->property("sa").toInt(), 0x10);
        QCOMPARE(q->property("da").toInt(), 0x25);
        QCOMPARE(q->property("pgn").toInt(), 0xEC00);
        QCOMPARE(q->property("priority").toInt(), 7);
        QCOMPARE(q->property("ps").toInt(), 0x25);
        QCOMPARE(q->property("time").toLongLong(), 9LL);
        QCOMPARE(q->property("data").toList().size(), 2);
    }
};

QTEST_MAIN(TestKyJ1939FrameData)
#include "tst_kyj1939framedata.moc"
