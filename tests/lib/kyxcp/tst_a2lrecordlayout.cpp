// Tests of A2lRecordLayout: RECORD_LAYOUT blocks read through A2lParser, the
// records' byte offsets fixed at the block's end, and the block's messages.
#include "a2lparser.h"
#include "a2lrecordlayout.h"

#include "a2ltestreader.h"

#include <QtTest/QtTest>

typedef A2lRecordLayout RL;

// The offset tests and elementSizes() look things up in the one model held by m_reader. Tests that
// read a text of their own create a local reader, so the shared layouts stay as they were loaded.
class tst_A2lRecordLayout : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs initTestCase() before the other slots and skips them if it fails, so the lookups
    // below can count on a loaded file that caused no messages.
    void initTestCase();
    void placesRecords_data();
    void placesRecords();
    void offsetCountsOneElementPerRecord_data();
    void offsetCountsOneElementPerRecord();
    void elementSizes();
    void blockMessages_data();
    void blockMessages();
    void unknownIdentifierKeepsRecord();

private:
    A2lTestReader m_reader; // recordlayouts.a2l
};

void tst_A2lRecordLayout::initTestCase()
{
    QCOMPARE(m_reader.readDataFile(QStringLiteral("recordlayouts.a2l")), 0);
    QCOMPARE(m_reader.messages, QStringList());
}

void tst_A2lRecordLayout::placesRecords_data()
{
    // Enumerators are streamed as int. In the last three columns -1 means the record has no such
    // property: an axis has no index mode, values have no index order, and a count has none of the
    // three.
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("dataType");
    QTest::addColumn<int>("offset");
    QTest::addColumn<int>("indexMode");
    QTest::addColumn<int>("indexOrder");
    QTest::addColumn<int>("addressing");

    QTest::newRow("values only") << "RL_Value" << int(RL::FNC_VALUES) << 9 << 0 << int(RL::COLUMN_DIR) << -1
                                 << int(RL::DIRECT);
    // 8 fixed SWORD axis points take 16 bytes.
    QTest::newRow("curve axis") << "RL_Curve" << int(RL::AXIS_PTS_X) << 4 << 0 << -1 << int(RL::INDEX_INCR)
                                << int(RL::DIRECT);
    QTest::newRow("curve values") << "RL_Curve" << int(RL::FNC_VALUES) << 1 << 16 << int(RL::ROW_DIR) << -1
                                  << int(RL::DIRECT);
    // Sorted by position: axis (4 x SWORD), count (UWORD), values.
    QTest::newRow("unordered axis") << "RL_Unordered" << int(RL::AXIS_PTS_X) << 4 << 0 << -1
                                    << int(RL::INDEX_DECR) << int(RL::PWORD);
    QTest::newRow("unordered count") << "RL_Unordered" << int(RL::NO_AXIS_PTS_X) << 3 << 8 << -1 << -1 << -1;
    QTest::newRow("unordered values") << "RL_Unordered" << int(RL::FNC_VALUES) << 5 << 10
                                      << int(RL::ALTERNATE_WITH_X) << -1 << int(RL::PBYTE);
    // The rows of RL_Map follow the layout byte by byte. The two counts take one byte each, so the
    // X axis starts at 2; its three 8 byte points take 24 bytes, which puts the next record at 26.
    QTest::newRow("map x count") << "RL_Map" << int(RL::NO_AXIS_PTS_X) << 1 << 0 << -1 << -1 << -1;
    QTest::newRow("map y count") << "RL_Map" << int(RL::NO_AXIS_PTS_Y) << 1 << 1 << -1 << -1 << -1;
    QTest::newRow("map x axis") << "RL_Map" << int(RL::AXIS_PTS_X) << 10 << 2 << -1 << int(RL::INDEX_INCR)
                                << int(RL::DIRECT);
    // No FIX_NO_AXIS_PTS_Y: the Y axis takes no room.
    QTest::newRow("map y axis") << "RL_Map" << int(RL::AXIS_PTS_Y) << 8 << 26 << -1 << int(RL::INDEX_INCR)
                                << int(RL::DIRECT);
    QTest::newRow("map values") << "RL_Map" << int(RL::FNC_VALUES) << 6 << 26 << int(RL::ALTERNATE_WITH_Y)
                                << -1 << int(RL::PLONG);
    // The values are 4 bytes wide and still start at 1, right behind a single byte. Code that
    // reads them cannot rely on an aligned address.
    QTest::newRow("alignment adds no room") << "RL_Aligned" << int(RL::FNC_VALUES) << 5 << 1
                                            << int(RL::COLUMN_DIR) << -1 << int(RL::DIRECT);
    // Records that share a position do not overlap but follow one another: 2 bytes, then 1 byte,
    // so the offsets are 0, 2 and 3.
    QTest::newRow("equal positions, first") << "RL_SamePosition" << int(RL::NO_AXIS_PTS_Y) << 3 << 0 << -1
                                            << -1 << -1;
    QTest::newRow("equal positions, second") << "RL_SamePosition" << int(RL::NO_AXIS_PTS_X) << 1 << 2 << -1
                                             << -1 << -1;
    QTest::newRow("equal positions, third") << "RL_SamePosition" << int(RL::FNC_VALUES) << 7 << 3
                                            << int(RL::COLUMN_DIR) << -1 << int(RL::DIRECT);
    QTest::newRow("missing type") << "RL_Value" << int(RL::NO_RECORD) << 0 << 0 << -1 << -1 << -1;
}

void tst_A2lRecordLayout::placesRecords()
{
    QFETCH(QString, layout);
    QFETCH(int, type);
    QFETCH(int, dataType);
    QFETCH(int, offset);
    QFETCH(int, indexMode);
    QFETCH(int, indexOrder);
    QFETCH(int, addressing);

    const A2lRecordLayout found = m_reader.parser.findRecoordLayout(layout);
    QVERIFY(found.isValid());
    QCOMPARE(found.name(), layout);
    // A missing type is asked for as AXIS_PTS_Y, which RL_Value lacks.
    const RL::ReccordType asked = type == RL::NO_RECORD ? RL::AXIS_PTS_Y : RL::ReccordType(type);
    // For a type the layout lacks, getRecoord returns a record of type NO_RECORD with offset 0.
    // That is also the offset of a real first record, so the type has to be checked before the
    // offset is used.
    const RL::Record record = found.getRecoord(asked);
    QCOMPARE(record.type, type);
    QCOMPARE(int(record.dataType), dataType);
    QCOMPARE(record.offset, offset);
    QCOMPARE(record.indexMode, indexMode);
    QCOMPARE(record.indexOrder, indexOrder);
    QCOMPARE(record.addressing, addressing);
}

void tst_A2lRecordLayout::offsetCountsOneElementPerRecord_data()
{
    // offset() adds up one element for each record before the asked one, whatever the number of
    // axis points. For RL_Map that is 1 + 1 + 8 + 8 = 18, where the record's own offset is 26.
    QTest::addColumn<QString>("layout");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("offset");

    // Unlike the record offset (16), one SWORD for the axis.
    QTest::newRow("curve values") << "RL_Curve" << int(RL::FNC_VALUES) << 2;
    QTest::newRow("first record") << "RL_Curve" << int(RL::AXIS_PTS_X) << 0;
    QTest::newRow("map values") << "RL_Map" << int(RL::FNC_VALUES) << 18;
    // When the type is not found the sum runs over the whole layout: RL_Value holds one 4 byte
    // record, so the result is 4 and not 0.
    QTest::newRow("missing type: all records") << "RL_Value" << int(RL::AXIS_PTS_X) << 4;
}

void tst_A2lRecordLayout::offsetCountsOneElementPerRecord()
{
    QFETCH(QString, layout);
    QFETCH(int, type);
    QFETCH(int, offset);

    QCOMPARE(int(m_reader.parser.findRecoordLayout(layout).offset(RL::ReccordType(type))), offset);
}

void tst_A2lRecordLayout::elementSizes()
{
    // Indexed by the number of the data type: 3 is UWORD with 2 bytes, 10 is FLOAT64_IEEE with 8.
    // The numbers 0 and 11 give 1.
    const int sizes[] = {1, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8, 1};
    for (int type = 0; type < 12; ++type)
        QCOMPARE(int(RL::dataSize(A2lDataType(type))), sizes[type]);

    const A2lRecordLayout none;
    QVERIFY(!none.isValid());
    QCOMPARE(none.getRecoord(RL::FNC_VALUES).type, int(RL::NO_RECORD));
    QVERIFY(!m_reader.parser.findRecoordLayout(QStringLiteral("RL_NotThere")).isValid());
}

void tst_A2lRecordLayout::blockMessages_data()
{
    QTest::addColumn<QByteArray>("body"); // inside a module; its first line is line 4
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");

    // A failed block leaves three messages, from the inside out: the typed reader's, the block's,
    // and this closing one of the whole read. An unknown word in a block only gives its own
    // message, and the read goes on.
    const QString failed = QStringLiteral("Parsing A2L failed due to an semantic error");
    QTest::newRow("unknown keyword, numbers skipped") << QByteArray(R"(/begin RECORD_LAYOUT RL
      RESERVED 1 BYTE
      FNC_VALUES 2 UBYTE COLUMN_DIR DIRECT
    /end RECORD_LAYOUT)") << 0
        << QStringList{QStringLiteral("E5: Unexpected token \"RESERVED\""),
                       QStringLiteral("E5: Unexpected token \"BYTE\"")};
    // The nested block's /end completes and registers the layout; its own
    // /end registers it again, which counts as a duplicate.
    QTest::newRow("nested block") << QByteArray(R"(/begin RECORD_LAYOUT RL
      FNC_VALUES 1 UBYTE COLUMN_DIR DIRECT
      /begin ANNOTATION
      /end ANNOTATION
    /end RECORD_LAYOUT)") << 0
        << QStringList{QStringLiteral("E7: Unexpected /end token \"ANNOTATION\" in RECORD_LAYOU block"),
                       QStringLiteral("E8: RL record-layout is already defined in module M"),
                       QStringLiteral("W11: A2L has 1 duplicated symbol definitions")};
    QTest::newRow("position is no number") << QByteArray(R"(/begin RECORD_LAYOUT RL
      FNC_VALUES first UBYTE COLUMN_DIR DIRECT
    /end RECORD_LAYOUT)") << -1
        << QStringList{QStringLiteral("E5: Unexpected format \"first\" - ulong integer value expected"),
                       QStringLiteral("E5: Reading variable part object failed"), "E5: " + failed};
    QTest::newRow("unknown data type") << QByteArray(R"(/begin RECORD_LAYOUT RL
      NO_AXIS_PTS_X 1 UINT8
    /end RECORD_LAYOUT)") << -1
        << QStringList{QStringLiteral("E5: Unexpected format \"UINT8\""),
                       QStringLiteral("E5: Reading variable part object failed"), "E5: " + failed};
    QTest::newRow("name is a string") << QByteArray(R"(/begin RECORD_LAYOUT "RL"
    /end RECORD_LAYOUT)") << -1
        << QStringList{QStringLiteral("E4: Unexpected format \"RL\" - indentifier expected"),
                       QStringLiteral("E4: Reading fixed part of object \"RECORD_LAYOUT\" failed"), "E4: " + failed};
}

void tst_A2lRecordLayout::blockMessages()
{
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    QFETCH(QStringList, messages);

    A2lTestReader reader;
    const int read = reader.readText(A2lTestReader::inModule(body));
    // Comparing the messages before the result makes a failing row show the text that differs, not
    // just 0 against -1.
    QCOMPARE(reader.messages, messages);
    QCOMPARE(read, result);
}

void tst_A2lRecordLayout::unknownIdentifierKeepsRecord()
{
    A2lTestReader reader;
    // FNC_VALUES has position 1 and comes first although it is written second. One UWORD takes 2
    // bytes, so the axis starts at 2.
    QCOMPARE(reader.readText(A2lTestReader::inModule("/begin RECORD_LAYOUT RL\n"
                                                     "AXIS_PTS_X 2 UBYTE INDEX_UP DIRECT\n"
                                                     "FNC_VALUES 1 UWORD ROW DIRECT\n"
                                                     "FIX_NO_AXIS_PTS_X 3\n"
                                                     "/end RECORD_LAYOUT")),
             0);
    // The outer parentheses are needed: the preprocessor would take the comma between the braces
    // as the start of another macro argument.
    QCOMPARE(reader.messages, (QStringList{QStringLiteral("E5: Unexpected token \"INDEX_UP\""),
                                           QStringLiteral("E6: Unexpected token \"ROW\"")}));
    const A2lRecordLayout layout = reader.parser.findRecoordLayout(QStringLiteral("RL"));
    QCOMPARE(layout.getRecoord(RL::FNC_VALUES).offset, 0);
    QCOMPARE(layout.getRecoord(RL::FNC_VALUES).indexMode, -1);
    QCOMPARE(layout.getRecoord(RL::AXIS_PTS_X).offset, 2);
    QCOMPARE(layout.getRecoord(RL::AXIS_PTS_X).indexOrder, -1);
    // DIRECT stands behind the unknown INDEX_UP and is still taken, so an unknown word costs only
    // its own property, which stays -1.
    QCOMPARE(layout.getRecoord(RL::AXIS_PTS_X).addressing, int(RL::DIRECT));
}

QTEST_GUILESS_MAIN(tst_A2lRecordLayout)
#include "tst_a2lrecordlayout.moc"
