// The A2L explorer's tree view: the events its Channel column offers, and
// which nodes stay expanded while the user types a filter.
#include <QtTest/QtTest>

#include "a2ltestreader.h"
#include "kyxcpa2ltreemodel.h"
#include "kyxcpa2ltreewidget.h"
#include "kyxcpeventchanneldelegate.h"
#include "kyxcptestselection.h"

class TestKyXCPA2LTreeWidget : public QObject
{
    Q_OBJECT

private slots:
    // Events without a long name are not offered.
    void eventList()
    {
        A2lTestReader reader;
        QCOMPARE(reader.readText(A2lTestReader::inModule(
                     "/begin IF_DATA XCP\n"
                     "/begin DAQ DYNAMIC 0x10 3 0 OPTIMISATION_TYPE_DEFAULT ADDRESS_EXTENSION_FREE"
                     " IDENTIFICATION_FIELD_TYPE_RELATIVE_BYTE GRANULARITY_ODT_ENTRY_SIZE_DAQ_BYTE 0x07"
                     " NO_OVERLOAD_INDICATION\n"
                     "/begin EVENT \"fast\" \"e0\" 0 DAQ 255 1 6 0 /end EVENT\n"
                     "/begin EVENT \"\" \"e1\" 1 DAQ 255 10 6 0 /end EVENT\n"
                     "/begin EVENT \"slow\" \"e2\" 2 DAQ 255 100 6 0 /end EVENT\n"
                     "/end DAQ\n/end IF_DATA\n")),
                 0);
        QCOMPARE(reader.parser.getXCP().getDAQEventList().size(), 3);
        KyXCPTestSelection selection(&reader.parser);
        KyXCPA2LTreeWidget tree;
        tree.setSource(&selection);
        QStringList names;
        for (const A2lXCP::DaqEvent& event : tree.eventChannelDelegate()->eventList())
            names << event.shortName;
        QCOMPARE(names, (QStringList{"e0", "e2"}));
        QCOMPARE(tree.editTriggers(), QAbstractItemView::EditTriggers(QAbstractItemView::CurrentChanged));
    }

    // Typing in the filter keeps the file, "Measurements" and
    // "Characteristics" nodes as they were and collapses the others.
    void expansionAcrossFilter()
    {
        A2lTestReader reader;
        QCOMPARE(reader.readText(A2lTestReader::inModule(
                     "/begin MEASUREMENT Speed \"\" UWORD NO_COMPU_METHOD 1 0 0 300 ARRAY_SIZE 2 /end MEASUREMENT\n"
                     "/begin MOD_PAR \"\"\n/begin MEMORY_SEGMENT Seg \"\" DATA FLASH INTERN 0x1000 0x100"
                     " -1 -1 -1 -1 -1 /end MEMORY_SEGMENT\n/end MOD_PAR\n")),
                 0);
        KyXCPTestSelection selection(&reader.parser);
        KyXCPA2LTreeWidget tree;
        tree.setSource(&selection);
        KyXCPA2lTreeModel* model = tree.treeModel();
        const auto network = [model] { return model->index(0, 0, model->fileIndex()); };
        const auto memory = [model] { return model->index(3, 0, model->fileIndex()); };
        const auto speed = [model] { return model->index(0, 0, model->measurementsIndex()); };
        QVERIFY(tree.isExpanded(model->fileIndex()));
        QVERIFY(tree.isExpanded(network()));
        QVERIFY(tree.isExpanded(memory()));
        QVERIFY(tree.isExpanded(speed()));
        QVERIFY(tree.isExpanded(model->characteristicsIndex()));

        tree.collapse(model->characteristicsIndex());
        model->setSearchFilter(QStringLiteral("s"));
        QVERIFY(tree.isExpanded(model->fileIndex()));
        QVERIFY(tree.isExpanded(model->measurementsIndex()));
        QVERIFY(!tree.isExpanded(model->characteristicsIndex()));
        QVERIFY(!tree.isExpanded(network()));
        QVERIFY(!tree.isExpanded(memory()));
        QVERIFY(!tree.isExpanded(speed()));

        tree.collapse(model->fileIndex());
        tree.expand(model->characteristicsIndex());
        model->setSearchFilter(QStringLiteral("sp"));
        QVERIFY(!tree.isExpanded(model->fileIndex()));
        QVERIFY(tree.isExpanded(model->characteristicsIndex()));
    }
};

QTEST_MAIN(TestKyXCPA2LTreeWidget)
#include "tst_kyxcpa2ltreewidget.moc"
