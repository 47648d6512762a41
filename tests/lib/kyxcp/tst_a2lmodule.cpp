/*
 * Checks how the parser treats the outer structure of a description, with small texts and one
 * larger data file. What is read falls into three outcomes: accepted or skipped quietly, reported
 * while the read goes on (result 0), or fatal (result -1, with a closing "semantic error"
 * message). The tables pin down which case lands where, together with the exact messages and the
 * text line each carries. Tests with a single module let A2lTestReader::inModule supply the
 * PROJECT and MODULE frame; the nesting tests write whole files, so their count starts at 1.
 */
#include <QtTest/QtTest>

#include "a2lmodcommon.h"
#include "a2lmodule.h"
#include "a2lparserstate.h"
#include "a2lparser.h"
#include "a2lproject.h"
#include "a2ltestreader.h"
#include "a2lunit.h"

// The PROJECT and MODULE structure of a description: which blocks become
// objects, which are read over, the structural errors, the duplicate rule,
// MOD_COMMON and UNIT.
class TestA2lModule : public QObject
{
    Q_OBJECT

private slots:
    void readOverBlocks();
    void blocksInModule_data();
    void blocksInModule();
    void projectStructure_data();
    void projectStructure();
    void modCommon();
    void units();
};

// A description with every kind of block the model reads over, in a data
// file: it loads with only the two warnings it asks for.
void TestA2lModule::readOverBlocks()
{
    A2lTestReader r;
    QCOMPARE(r.readDataFile(QStringLiteral("module_blocks.a2l")), 0);
    // The numbers 54 and 55 are positions in module_blocks.a2l, so an edit above those places in
    // the data file must be followed here.
    QCOMPARE(r.messages, (QStringList{QStringLiteral("W54: Unknown IF_DATA section: \"MY_TOOL\""),
                                      QStringLiteral("W55: No current object, token ignored ADDR_EPK")}));
    QCOMPARE(r.parser.getASAP2Version(), QStringLiteral("1.71"));
    QCOMPARE(r.parser.getA2MLVersion(), QStringLiteral("1.31"));

    // This is a reference into the reader's parser, so r has to stay alive while project is used.
    A2lProject& project = r.parser.getProject();
    QVERIFY(project.isValid());
    QCOMPARE(project.name(), QStringLiteral("BlockDemo"));
    QCOMPARE(project.modules().keys(), (QStringList{QStringLiteral("Engine"), QStringLiteral("Gearbox")}));
    // The current module is set only while its block is open; after the last /end MODULE there
    // must be none.
    QVERIFY(project.getCurrentModule().isNull());
    // The first module of the file is the default, though another sorts first.
    const QSharedPointer<A2lModule> module = r.parser.getDefaultModule();
    // The pointer is checked first, because QVERIFY leaves the test on failure and the following
    // lines dereference it.
    QVERIFY(module);
    QCOMPARE(module->getName(), QStringLiteral("Engine"));
    QCOMPARE(module->longIdentifier(), QStringLiteral("engine controller"));
    QCOMPARE(module->getModCommonObject().getBYTE_ORDER(), A2L_MSB_FIRST);
    QCOMPARE(module->units().size(), 1);
    QCOMPARE(module->units().first().display(), QStringLiteral("1/min"));
    // No object may stay open in the module's state after the read; a leftover would mean that a
    // begin and its end were not matched.
    QVERIFY(!module->parserState().curentObject());
}

// One block (or identifier) inside a module per row: the read's result and
// its messages. The module starts on line 3, the row's text on line 4.
void TestA2lModule::blocksInModule_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("result");
    QTest::addColumn<QStringList>("messages");

    const QStringList none;
    // The prefix E4 is fixed, so this string fits only rows whose read fails on the first line of
    // their text.
    const QString semantic = QStringLiteral("E4: Parsing A2L failed due to an semantic error");
    QTest::newRow("FUNCTION with nested blocks")
        << QByteArray("/begin FUNCTION F \"\" /begin SUB_FUNCTION G /end SUB_FUNCTION X 1 \"s\" /end FUNCTION")
        << 0 << none;
    // The same block is accepted inside MOD_PAR and, in the next row, is an unknown block directly
    // in the module, which ends the read.
    QTest::newRow("MEMORY_LAYOUT in MOD_PAR")
        << QByteArray("/begin MOD_PAR \"\" /begin MEMORY_LAYOUT PRG_CODE 0 0x100 -1 -1 -1 -1 -1 "
                      "/end MEMORY_LAYOUT /end MOD_PAR")
        << 0 << none;
    QTest::newRow("MEMORY_LAYOUT outside MOD_PAR")
        << QByteArray("/begin MEMORY_LAYOUT PRG_CODE 0 0x100 -1 -1 -1 -1 -1 /end MEMORY_LAYOUT") << -1
        << QStringList{QStringLiteral("E4: Begin of unknown block MEMORY_LAYOUT"), semantic};
    // These blocks are read over whole. The nested INNER block makes sure that the skipping
    // follows the nesting and does not take the first /end for the end of the outer block.
    for (const char* block : {"FRAME", "USER_RIGHTS", "VARIANT_CODING", "BLOB", "INSTANCE", "TRANSFORMER",
                              "TYPEDEF_CHARACTERISTIC", "TYPEDEF_AXIS"}) {
        QTest::addRow("ASAP2 1.7 %s", block)
            << QByteArray("/begin ") + block + " N \"\" 1 /begin INNER x /end INNER /end " + block << 0 << none;
    }
    // A block name the parser does not know at all is fatal, whereas an unknown section name
    // inside IF_DATA, further down, draws a mere warning.
    QTest::newRow("unknown block")
        << QByteArray("/begin UNKNOWN_BLOCK x /end UNKNOWN_BLOCK") << -1
        << QStringList{QStringLiteral("E4: Begin of unknown block UNKNOWN_BLOCK"), semantic};
    QTest::newRow("IF_DATA ETK_XETK") << QByteArray("/begin IF_DATA ETK_XETK 1 /end IF_DATA") << 0 << none;
    QTest::newRow("IF_DATA ASAP1B_FOO") << QByteArray("/begin IF_DATA ASAP1B_FOO 1 /end IF_DATA") << 0 << none;
    // The section is still skipped to its own /end, past the nested X block, and the result stays
    // 0.
    QTest::newRow("IF_DATA MY_TOOL")
        << QByteArray("/begin IF_DATA MY_TOOL /begin X 1 /end X /end IF_DATA") << 0
        << QStringList{QStringLiteral("W4: Unknown IF_DATA section: \"MY_TOOL\"")};
    // ADDR_EPK stands on the second line of the row's text, hence the 5. The other keywords of the
    // block pass without a message.
    QTest::newRow("MOD_PAR keywords")
        << QByteArray("/begin MOD_PAR \"\" VERSION \"1\" ECU \"E\" NO_OF_INTERFACES 2 USER \"u\"\n"
                      "ADDR_EPK 0x10 /end MOD_PAR")
        << 0 << QStringList{QStringLiteral("W5: No current object, token ignored ADDR_EPK")};
    // A stray keyword in the module is ignored with a warning, while a stray block is fatal.
    QTest::newRow("VERSION outside MOD_PAR")
        << QByteArray("VERSION \"1\"") << 0
        << QStringList{QStringLiteral("W4: No current object, token ignored VERSION")};
    QTest::newRow("SYSTEM_CONSTANT anywhere") << QByteArray("SYSTEM_CONSTANT \"a\" \"1\"") << 0 << none;
    QTest::newRow("COMPU_VTAB_RANGE contents")
        << QByteArray("/begin COMPU_VTAB_RANGE R \"\" 2 0 1 \"a\" 2 3 \"b\" DEFAULT_VALUE \"c\" /end COMPU_VTAB_RANGE")
        << 0 << none;
    // Here MODULE is a plain word without a begin or end. It draws a warning but must not close
    // the module or the FUNCTION around it.
    QTest::newRow("MODULE as identifier in an object")
        << QByteArray("/begin FUNCTION F \"\" MODULE /end FUNCTION") << 0
        << QStringList{QStringLiteral("W4: Unexpected or missplaced /MODULE")};
    // The contents follow a different grammar, with braces and semicolons, so they must be passed
    // over and not split into A2L keywords.
    QTest::newRow("A2ML") << QByteArray("/begin A2ML struct S { uint; }; /end A2ML") << 0 << none;
    // Three messages come in order, from the cause outward: the token that did not fit, the object
    // being read, and the end of the parse. The number 7 stands where a string is required.
    QTest::newRow("fixed part failing")
        << QByteArray("/begin UNIT U \"\" 7 DERIVED /end UNIT") << -1
        << QStringList{QStringLiteral("E4: Unexpected format \"7\" - string value expected"),
                       QStringLiteral("E4: Reading fixed part of object \"UNIT\" failed"), semantic};
}

void TestA2lModule::blocksInModule()
{
    QFETCH(QByteArray, body);
    QFETCH(int, result);
    QFETCH(QStringList, messages);

    A2lTestReader r;
    QCOMPARE(r.readText(A2lTestReader::inModule(body)), result);
    QCOMPARE(r.messages, messages);
}

// PROJECT, HEADER and MODULE nesting, as whole files.
void TestA2lModule::projectStructure_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QStringList>("messages");

    const QString semantic = QStringLiteral("Parsing A2L failed due to an semantic error");
    // Builds the two messages of a fatal row, both at the same position: fail(3, "x") gives "E3:
    // x" and "E3: Parsing A2L failed ...". It captures semantic by reference, so it must not
    // outlive this function.
    const auto fail = [&](int line, const char* m) {
        return QStringList{QStringLiteral("E%1: ").arg(line) + QLatin1String(m),
                           QStringLiteral("E%1: ").arg(line) + semantic};
    };
    // Most of the failing texts break off without their /end lines. The read stops at the first
    // structural error, so what would follow does not matter.
    QTest::newRow("HEADER in MODULE")
        << QByteArray("/begin PROJECT P \"\"\n/begin MODULE M \"\"\n/begin HEADER \"\" /end HEADER\n")
        << fail(3, "project HEADER definition not allowed inside MODULE");
    QTest::newRow("HEADER in HEADER")
        << QByteArray("/begin PROJECT P \"\"\n/begin HEADER \"\"\n/begin HEADER \"\"\n")
        << fail(3, "HEADER definition not allowed recursively");
    QTest::newRow("MODULE in MODULE")
        << QByteArray("/begin PROJECT P \"\"\n/begin MODULE M \"\"\n/begin MODULE N \"\"\n")
        << fail(3, "MODULE definition not allowed recursively");
    // The first M is properly closed, so this is about the name and not the nesting. A repeated
    // module name is fatal, whereas a repeated unit or measurement is just reported and counted.
    QTest::newRow("repeated MODULE name")
        << QByteArray("/begin PROJECT P \"\"\n/begin MODULE M \"\" /end MODULE\n/begin MODULE M \"\"\n")
        << fail(3, "MODULE named M is already defined");
    QTest::newRow("block without MODULE")
        << QByteArray("/begin PROJECT P \"\"\n/begin UNIT U \"\" \"\" DERIVED\n")
        << fail(2, "UNIT without MODULE definition");
    // Inside a module a stray keyword is a warning; directly in PROJECT there is no module to take
    // it, and the read fails.
    QTest::newRow("identifier without MODULE")
        << QByteArray("/begin PROJECT P \"\"\nSTRAY\n") << fail(2, "Reading variable part object failed");
    // The one row that must succeed: the empty message list also stands for result 0 in the test.
    QTest::newRow("HEADER contents") << QByteArray("/begin PROJECT P \"\"\n/begin HEADER \"h\" VERSION \"1\" "
                                                   "PROJECT_NO X1 /end HEADER\n/begin MODULE M \"\" /end MODULE\n/end PROJECT\n")
                                     << QStringList();
    // The message names the block that is still open, MODULE, not the PROJECT that the text tries
    // to end.
    QTest::newRow("end PROJECT inside MODULE")
        << QByteArray("/begin PROJECT P \"\"\n/begin MODULE M \"\"\n/end PROJECT\n")
        << fail(3, "Unmatched /end detected, expected: MODULE");
}

void TestA2lModule::projectStructure()
{
    QFETCH(QByteArray, text);
    QFETCH(QStringList, messages);

    A2lTestReader r;
    const int result = r.readText(text);
    // Messages are compared before the result, so a failing row shows what the parser said and not
    // just a wrong number.
    QCOMPARE(r.messages, messages);
    // The result is derived from the messages: none means 0, any means -1. A row that warns but
    // still loads therefore cannot be expressed in this table.
    QCOMPARE(result, messages.isEmpty() ? 0 : -1);
}

void TestA2lModule::modCommon()
{
    A2lTestReader r;
    // Without alignment keywords the defaults hold (FLOAT64 4, not 8).
    QCOMPARE(r.readText(A2lTestReader::inModule("/begin MOD_COMMON \"c\" /end MOD_COMMON")), 0);
    // The object is taken by value, so these checks do not depend on the second read further down
    // with the same reader.
    const A2lModCommon mc = r.parser.getDefaultModule()->getModCommonObject();
    QVERIFY(mc.isValid());
    QCOMPARE(mc.comment(), QStringLiteral("c"));
    QCOMPARE(mc.getBYTE_ORDER(), A2L_ENDIAN_NONE);
    QCOMPARE(int(mc.getALIGNMENT_BYTE()), 1);
    QCOMPARE(int(mc.getALIGNMENT_WORD()), 2);
    QCOMPARE(int(mc.getALIGNMENT_LONG()), 4);
    QCOMPARE(int(mc.getALIGNMENT_FLOAT16_IEEE()), 2);
    QCOMPARE(int(mc.getALIGNMENT_FLOAT32_IEEE()), 4);
    QCOMPARE(int(mc.getALIGNMENT_FLOAT64_IEEE()), 4);
    QCOMPARE(int(mc.getALIGNMENT_INT64()), 8);

    // Two blocks: the duplicate is reported and counted, and the last wins.
    // Unknown keywords and deposit words are errors the read goes on after.
    QCOMPARE(r.readText(A2lTestReader::inModule("/begin MOD_COMMON \"one\" BYTE_ORDER MSB_LAST\n"
                                                "ALIGNMENT_INT64 4 DEPOSIT DIFFERENCE /end MOD_COMMON\n"
                                                "/begin MOD_COMMON \"two\" BYTE_ORDER MSB_FIRST DEPOSIT SIDEWAYS\n"
                                                "DATA_SIZE 16 /end MOD_COMMON")),
             0);
    // SIDEWAYS is on the text's third line (6) and DATA_SIZE on the fourth (7); the 16 after
    // DATA_SIZE draws no message of its own. The duplicate is reported after both, once the second
    // block has been read. The MOD_COMMON of the earlier read does not count: one duplicate, not
    // two.
    QCOMPARE(r.messages, (QStringList{QStringLiteral("E6: Unexpected token \"SIDEWAYS\""),
                                      QStringLiteral("E7: Unexpected token \"DATA_SIZE\""),
                                      QStringLiteral("E7: MOD_COMMON object already defined in module M"),
                                      QStringLiteral("W10: A2L has 1 duplicated symbol definitions")}));
    // The object has to be fetched again, since mc still describes the first text.
    const A2lModCommon last = r.parser.getDefaultModule()->getModCommonObject();
    QCOMPARE(last.comment(), QStringLiteral("two"));
    QCOMPARE(last.getBYTE_ORDER(), A2L_MSB_FIRST);
    // The first block's DIFFERENCE does not carry over: the refused word leaves the second block
    // at NONE.
    QCOMPARE(last.getDEPOSIT(), A2L_DEPOSIT_NONE);
    // The first block set 4, the second set nothing, and the default 8 is back. The last block
    // replaces the earlier one as a whole; the two are not merged.
    QCOMPARE(int(last.getALIGNMENT_INT64()), 8);
}

void TestA2lModule::units()
{
    A2lTestReader r;
    QCOMPARE(r.readText(A2lTestReader::inModule("/begin UNIT a \"A\" \"x\" OTHER_KIND SI_EXPONENTS 1 0 0 0 0 0 0 "
                                                "/end UNIT\n/begin UNIT b \"B\" \"y\" EXTENDED_SI\n"
                                                "/begin UNIT_CONVERSION 1.0 0.0 /end UNIT_CONVERSION /end UNIT\n"
                                                "/begin UNIT a \"A2\" \"z\" DERIVED /end UNIT")),
             0);
    // The unknown kind word is an error the read survives: the SI_EXPONENTS after it are still
    // consumed without a message. The second a is reported on its own line (7), and the closing
    // warning adds the count.
    QCOMPARE(r.messages, (QStringList{QStringLiteral("E4: Unexpected token \"OTHER_KIND\""),
                                      QStringLiteral("E7: a unit is already defined in module M"),
                                      QStringLiteral("W10: A2L has 1 duplicated symbol definitions")}));
    QCOMPARE(r.parser.getDuplicateSymbolCount(), 1);
    QList<A2lUnit> units = r.parser.units();
    // Sorting by name makes units[0] and units[1] below independent of the order in which the
    // parser returns the units.
    std::sort(units.begin(), units.end(),
              [](const A2lUnit& x, const A2lUnit& y) { return x.name() < y.name(); });
    // Three blocks give two units, because the second a is dropped. Its long identifier "A2"
    // differs from "A", which shows which of the two was kept.
    QCOMPARE(units.size(), 2);
    // The first unit of a name stays; an unknown kind word leaves DERIVED.
    QCOMPARE(units[0].longIdentifier(), QStringLiteral("A"));
    QCOMPARE(units[0].kind(), A2lUnit::DERIVED);
    QCOMPARE(units[1].kind(), A2lUnit::EXTENDED_SI);
}

// The test needs no GUI, so it runs on QCoreApplication.
QTEST_GUILESS_MAIN(TestA2lModule)
#include "tst_a2lmodule.moc"
