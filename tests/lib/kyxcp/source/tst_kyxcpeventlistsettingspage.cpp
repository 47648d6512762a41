// The A2L explorer's DAQ event list page: the rows of an A2L's events, the
// "DAQ Event" dialog (answered through the dialog runner), adding, editing,
// deleting and reordering into the description, and reverting to the file's
// list. Test thread.
#include <QtTest/QtTest>

#include "a2lmodule.h"
#include "a2ltestreader.h"
#include "a2lxcp.h"
#include "kytestdialogrunner.h"
#include "kytestproject.h"
#include "kyxcpeventlistsettingspagewidget.h"
#include "kyxcpsource.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialog>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTreeWidget>

namespace {

using Event = A2lXCP::DaqEvent;

QTreeWidget* table(QWidget* page)
{
    return page->findChild<QTreeWidget*>(QStringLiteral("event_list_table_widget"));
}

void click(QWidget* page, const char* name)
{
    QPushButton* button = page->findChild<QPushButton*>(QLatin1String(name));
    if (!button)
        qFatal("no %s", name);
    button->click();
}

// The table's rows, columns joined by "|".
QStringList rows(QWidget* page)
{
    QStringList texts;
    QTreeWidget* t = table(page);
    for (int row = 0; row < t->topLevelItemCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < t->columnCount(); ++column)
            cells << t->topLevelItem(row)->text(column);
        texts << cells.join(QLatin1Char('|'));
    }
    return texts;
}

// The description's events as "long name/short name/channel".
QStringList events(const A2lParser& parser)
{
    QStringList texts;
    for (const Event& event : parser.getXCP().getDAQEventList())
        texts << QStringLiteral("%1/%2/%3").arg(event.name, event.shortName).arg(event.channelNumber);
    return texts;
}

template <typename T>
T* field(QDialog* dialog, const char* name)
{
    T* widget = dialog->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no %s", name);
    return widget;
}

const QStringList xcpA2lEvents = {"10ms/10ms/1", "Background/BG/2", "Stim/St/7"};

} // namespace

class TestKyXCPEventListSettingsPage : public QObject
{
    Q_OBJECT
private slots:
    // The rows of tests/data/a2l/xcp.a2l's events, and of the default
    // events of a module without XCP data.
    void showsEvents()
    {
        A2lTestReader reader;
        QCOMPARE(reader.readDataFile(QStringLiteral("xcp.a2l")), 0);
        KyXCPEventListSettingsPageWidget page(nullptr, nullptr);
        QCOMPARE(page.objectName(), QStringLiteral("A2LEventListSettingsPage"));
        QTreeWidgetItem* header = table(&page)->headerItem();
        QCOMPARE(header->text(3), QStringLiteral("Intervall"));
        QCOMPARE(header->text(6), QStringLiteral("DAQ/STIM"));
        page.loadFromA2L(&reader.parser);
        QCOMPARE(rows(&page), (QStringList{"*|10ms|1|10|1ms|0|DAQ", "BG|Background|2|100|10ms|3|DAQ/STIM",
                                           "St|Stim|7|0|1ns|255|STIM"}));

        A2lTestReader plain;
        QCOMPARE(plain.readText(A2lTestReader::inModule("")), 0);
        page.loadFromA2L(&plain.parser);
        QCOMPARE(table(&page)->topLevelItemCount(), 20);
        QCOMPARE(table(&page)->topLevelItem(0)->text(1), QStringLiteral("Default Ch 0"));
    }

    // The dialog opened on an event and confirmed unchanged: what it shows
    // and what is stored. Channels are 16 bits wide; an unknown unit code
    // stays; types other than STIM and DAQ/STIM open as DAQ.
    void editUnchanged_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("unit");
        QTest::addColumn<int>("shownUnit"); // entry index
        QTest::addColumn<int>("shownType"); // entry index
        QTest::addColumn<int>("storedType");
        QTest::addColumn<QString>("row");
        QTest::newRow("unit 1ms") << 1 << 1 << 6 << 6 << 0 << 1 << "s|l|1|5|1ms|2|DAQ";
        QTest::newRow("unknown unit code kept") << 1 << 1 << 13 << -1 << 0 << 1 << "s|l|1|5||2|DAQ";
        QTest::newRow("channel 300") << 3 << 300 << 0 << 0 << 2 << 3 << "s|l|300|5|1ns|2|DAQ/STIM";
        QTest::newRow("channel 65535") << 2 << 65535 << 12 << 12 << 1 << 2 << "s|l|65535|5|100ps|2|STIM";
        QTest::newRow("type 0 stored as DAQ") << 0 << 4 << 7 << 7 << 0 << 1 << "s|l|4|5|10ms|2|DAQ";
    }
    void editUnchanged()
    {
        QFETCH(int, type);
        QFETCH(int, channel);
        QFETCH(int, unit);
        QFETCH(int, shownUnit);
        QFETCH(int, shownType);
        QFETCH(int, storedType);
        QFETCH(QString, row);
        A2lTestReader reader;
        QCOMPARE(reader.readDataFile(QStringLiteral("xcp.a2l")), 0);
        Event event;
        event.type = type;
        event.name = QStringLiteral("l");
        event.shortName = QStringLiteral("s");
        event.channelNumber = quint16(channel);
        event.maxDaqList = 4;
        event.timeCycle = 5;
        event.timeUnit = quint8(unit);
        event.priority = 2;
        reader.parser.getDefaultModule()->getXCPObject().setDAQEventList({event});
        KyXCPEventListSettingsPageWidget page(nullptr, nullptr);
        page.loadFromA2L(&reader.parser);

        KyTestDialogRunner runner;
        QVariantList opened; // channel, unit entry, type entry, long name
        runner.answers << [&opened](QDialog* dialog) {
            opened = {field<QSpinBox>(dialog, "channel_number_spin_box")->value(),
                      field<QComboBox>(dialog, "time_unit_combo_box")->currentIndex(),
                      field<QComboBox>(dialog, "daq_stim_combo_box")->currentIndex(),
                      field<QLineEdit>(dialog, "long_name_edit")->text()};
            return int(QDialog::Accepted);
        };
        page.editEvent(0);
        QCOMPARE(opened, (QVariantList{channel, shownUnit, shownType, QStringLiteral("l")}));
        QCOMPARE(runner.titles, QStringList{"DAQ Event"});
        QCOMPARE(runner.objectNames, QStringList{"A2LEventEditDialog"});
        const Event stored = reader.parser.getXCP().getDAQEventList().value(0);
        QCOMPARE(int(stored.channelNumber), channel);
        QCOMPARE(int(stored.timeUnit), unit);
        QCOMPARE(int(stored.type), storedType);
        QCOMPARE(int(stored.maxDaqList), 4);
        QCOMPARE(rows(&page), QStringList{row});
        // Rows outside the list open nothing.
        page.editEvent(1);
        page.editEvent(-1);
        QCOMPARE(runner.titles.size(), 1);
    }

    // Add (cancelled, then confirmed), Edit through a double click and
    // without a current row, Delete: each confirmed change reaches the
    // description at once.
    void addEditDelete()
    {
        A2lTestReader reader;
        QCOMPARE(reader.readDataFile(QStringLiteral("xcp.a2l")), 0);
        KyXCPEventListSettingsPageWidget page(nullptr, nullptr);
        page.loadFromA2L(&reader.parser);
        QTreeWidget* t = table(&page);
        KyTestDialogRunner runner;

        click(&page, "add_button"); // no answer: Cancel
        QCOMPARE(runner.titles.size(), 1);
        QCOMPARE(events(reader.parser), xcpA2lEvents);
        QCOMPARE(t->topLevelItemCount(), 3);
        QCOMPARE(t->currentItem(), t->topLevelItem(2));

        int openedChannel = -1;
        runner.answers << [&openedChannel](QDialog* dialog) {
            openedChannel = field<QSpinBox>(dialog, "channel_number_spin_box")->value();
            field<QLineEdit>(dialog, "short_name_line_edit")->setText(QStringLiteral("new"));
            field<QLineEdit>(dialog, "long_name_edit")->setText(QStringLiteral("new"));
            field<QSpinBox>(dialog, "channel_number_spin_box")->setValue(9);
            field<QComboBox>(dialog, "time_unit_combo_box")->setCurrentIndex(7);
            field<QComboBox>(dialog, "daq_stim_combo_box")->setCurrentIndex(1);
            return int(QDialog::Accepted);
        };
        click(&page, "add_button");
        QCOMPARE(openedChannel, 0);
        QCOMPARE(events(reader.parser), xcpA2lEvents + QStringList{"new/new/9"});
        QCOMPARE(rows(&page).value(3), QStringLiteral("*|new|9|0|10ms|0|STIM"));
        QCOMPARE(t->currentItem(), t->topLevelItem(3));

        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        runner.answers << [](QDialog* dialog) {
            field<QLineEdit>(dialog, "short_name_line_edit")->setText(QStringLiteral("bg"));
            return int(QDialog::Accepted);
        };
        const QRect second = t->visualItemRect(t->topLevelItem(1));
        // The view takes a double click on the row its press went to.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, second.center());
        QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(events(reader.parser).value(1), QStringLiteral("Background/bg/2"));
        QCOMPARE(rows(&page).value(1), QStringLiteral("bg|Background|2|100|10ms|3|DAQ/STIM"));

        t->setCurrentItem(nullptr);
        click(&page, "edit_button");
        click(&page, "delete_button");
        QCOMPARE(runner.titles.size(), 3);
        QCOMPARE(t->topLevelItemCount(), 4);

        t->setCurrentItem(t->topLevelItem(0));
        click(&page, "delete_button");
        QCOMPARE(events(reader.parser), (QStringList{"Background/bg/2", "Stim/St/7", "new/new/9"}));
        QCOMPARE(t->topLevelItemCount(), 3);
    }

    // Up and Down move the current row and its event and keep it current;
    // not past the ends. "Revert to A2L" after deleting every event lists
    // the file's events again.
    void reorderAndRevert()
    {
        A2lTestReader reader;
        QCOMPARE(reader.readDataFile(QStringLiteral("xcp.a2l")), 0);
        KyXCPEventListSettingsPageWidget page(nullptr, nullptr);
        page.loadFromA2L(&reader.parser);
        QTreeWidget* t = table(&page);

        t->setCurrentItem(t->topLevelItem(0));
        click(&page, "up_button");
        QCOMPARE(events(reader.parser), xcpA2lEvents);
        click(&page, "down_button");
        QCOMPARE(events(reader.parser), (QStringList{"Background/BG/2", "10ms/10ms/1", "Stim/St/7"}));
        QCOMPARE(t->indexOfTopLevelItem(t->currentItem()), 1);
        click(&page, "down_button");
        click(&page, "down_button");
        QCOMPARE(events(reader.parser), (QStringList{"Background/BG/2", "Stim/St/7", "10ms/10ms/1"}));
        click(&page, "up_button");
        QCOMPARE(rows(&page).value(1), QStringLiteral("*|10ms|1|10|1ms|0|DAQ"));
        QCOMPARE(events(reader.parser), (QStringList{"Background/BG/2", "10ms/10ms/1", "Stim/St/7"}));

        while (t->topLevelItemCount() > 0) {
            t->setCurrentItem(t->topLevelItem(0));
            click(&page, "delete_button");
        }
        QVERIFY(events(reader.parser).isEmpty());
        click(&page, "revert_to_a2l_button");
        QCOMPARE(events(reader.parser), xcpA2lEvents);
        QCOMPARE(t->topLevelItemCount(), 3);
    }

    // A source without an A2L: an empty table; an added event stays on the
    // page only and "Revert to A2L" does nothing.
    void noDescription()
    {
        QTemporaryDir dir;
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        KyReference<KyXCPSource> xcp(new KyXCPSource(project.data(), nullptr));
        KyXCPEventListSettingsPageWidget page(xcp.data(), nullptr);
        page.loadFromA2L(xcp->getA2lParser());
        QCOMPARE(table(&page)->topLevelItemCount(), 0);
        KyTestDialogRunner runner;
        runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
        click(&page, "add_button");
        QCOMPARE(table(&page)->topLevelItemCount(), 1);
        click(&page, "revert_to_a2l_button");
        QCOMPARE(table(&page)->topLevelItemCount(), 1);
        QVERIFY(!xcp->getA2lParser()->getXCP().isValid());
    }
};

QTEST_MAIN(TestKyXCPEventListSettingsPage)
#include "tst_kyxcpeventlistsettingspage.moc"
