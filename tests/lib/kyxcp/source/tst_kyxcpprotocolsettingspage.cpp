// The A2L explorer's protocol settings page: what it shows of an A2L's XCP
// transport parameters, its input rules, saving into the description and the
// XCP source's override set (kept across reopening the project), reverting,
// and the explorer's tree switching to it and to the event list page. Test thread.
#include <QtTest/QtTest>

#include "a2lmodule.h"
#include "a2ltestreader.h"
#include "a2lxcp.h"
#include "kytestpaths.h"
#include "kytestproject.h"
#include "kyxcpa2lexplorer.h"
#include "kyxcpa2ltreemodel.h"
#include "kyxcpa2ltreewidget.h"
#include "kyxcpeventlistsettingspagewidget.h"
#include "kyxcpprotocolsettingspagewidget.h"
#include "kyxcpsource.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTreeWidget>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// A description whose XCP data holds only a protocol layer and XCP on CAN
// with the given lines, its CAN FD block with fdLines.
QByteArray canA2l(const QByteArray& canLines, const QByteArray& fdLines)
{
    // Adjacent literals merge before the first +, and canLines and fdLines go in without a
    // separator, so each must end in a newline or its last line runs into the next /begin or /end.
    return A2lTestReader::inModule(
        "/begin IF_DATA XCP\n"
        "/begin PROTOCOL_LAYER 0x0104 2000 100 0 200 0 0 0 0xF8 0x0400 BYTE_ORDER_MSB_LAST"
        " ADDRESS_GRANULARITY_BYTE /end PROTOCOL_LAYER\n"
        "/begin XCP_ON_CAN 0x0102\n"
        + canLines + "/begin CAN_FD\n" + fdLines + "/end CAN_FD\n/end XCP_ON_CAN\n/end IF_DATA\n");
}

// Finds a descendant by object name and type. A missing widget ends the whole test run through
// qFatal, so callers use the result without a null check. T may be a base class: child<QWidget>
// finds a control of any widget type.
template <typename T>
T* child(QWidget* page, const QByteArray& name)
{
    T* widget = page->findChild<T*>(QLatin1String(name));
    if (!widget)
        qFatal("no %s", name.constData());
    return widget;
}

// Tries a combo box first and falls back to a line edit, so one data column can name either kind.
// A name that is neither ends in child's qFatal.
QString shown(QWidget* page, const QByteArray& name)
{
    if (auto* box = page->findChild<QComboBox*>(QLatin1String(name)))
        return box->currentText();
    return child<QLineEdit>(page, name)->text();
}

// Sends real key presses, so the field's validator sees each character and can refuse it; setText
// would bypass that. The old text is cleared first, so nothing of a loaded value remains even when
// every typed key is refused.
void type(QWidget* page, const QByteArray& name, const QString& text)
{
    QLineEdit* edit = child<QLineEdit>(page, name);
    edit->clear();
    QTest::keyClicks(edit, text);
}

void click(QWidget* page, const QByteArray& name)
{
    child<QPushButton>(page, name)->click();
}

// The transport fields the page edits, one text for comparing.
QString transport(const A2lXCP& xcp)
{
    // Const references work whether the getters return a reference or a value, as binding a
    // temporary extends its life to the end of the function.
    const A2lXCP::CANParameters& can = xcp.getCANParameters();
    const A2lXCP::CANFDParameters& fd = xcp.getCANFDParameters();
    // Each arg() fills the lowest marker left, so the calls must stay in marker order. The two
    // identifiers are written in base 16 and the rest in decimal: 500000 with master 0x7E0 and
    // slave 0x7E8 starts "can 500000 7e0 7e8". saveReopenReset matches parts of this text, so its
    // layout cannot change alone.
    return QStringLiteral("can %1 %2 %3 %4 %5 %6 fd %7 %8 %9 %10 %11 %12 tcp %13:%14 udp %15:%16")
        .arg(can.BAUDRATE)
        .arg(can.CAN_ID_MASTER, 0, 16)
        .arg(can.CAN_ID_SLAVE, 0, 16)
        .arg(can.SAMPLE_POINT)
        .arg(can.SJW)
        .arg(can.MAX_DLC_REQUIRED)
        .arg(xcp.isCANFDEnabled())
        .arg(fd.CAN_FD_DATA_TRANSFER_BAUDRATE)
        .arg(fd.MAX_DLC)
        .arg(fd.SAMPLE_POINT)
        .arg(fd.SJW)
        .arg(fd.MAX_DLC_REQUIRED)
        .arg(xcp.getTCPParameters().address)
        .arg(xcp.getTCPParameters().port)
        .arg(xcp.getUDPParameters().address)
        .arg(xcp.getUDPParameters().port);
}

} // namespace

// Tests that need only a description pass a null source to the page and load a reader's parser;
// those about the override set or the explorer build a KyXCPSource in m_project.
class TestKyXCPProtocolSettingsPage : public QObject
{
    Q_OBJECT
private slots:
    // QtTest calls this before every test function and every data row, so no row sees files or
    // sources of an earlier one. The directory comes first because the project is given its path.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    // Reverse order of init: the project reference is dropped while its directory still exists,
    // then QTemporaryDir deletes the files.
    void cleanup()
    {
        m_project.reset();
        m_dir.reset();
    }

    // Every transport of tests/data/a2l/xcp.a2l on the form, and the form's
    // fixed parts.
    void showsA2l()
    {
        A2lTestReader reader;
        QCOMPARE(reader.readDataFile(QStringLiteral("xcp.a2l")), 0);
        KyXCPProtocolSettingsPageWidget page(nullptr, nullptr);
        QCOMPARE(page.objectName(), QStringLiteral("A2LProtocolSettingsPage"));
        // Counted before any load, so these are the fixed lists without an extra entry;
        // loadSaveKeepsValues builds on the same 11 and 8.
        QCOMPARE(child<QComboBox>(&page, "can_baudrate_combo_box")->count(), 11);
        QCOMPARE(child<QComboBox>(&page, "can_fd_baudrate_combo_box")->itemText(1), QStringLiteral("6.7mb/s"));
        QCOMPARE(child<QComboBox>(&page, "can_fd_maximum_dlc_combo_box")->count(), 8);
        // Both sides are QWidget pointers, as QCOMPARE wants one type; the line edit is therefore
        // looked up as a plain QWidget.
        QCOMPARE(child<QLabel>(&page, "can_master_id_label")->buddy(), child<QWidget>(&page, "can_master_id_line_edit"));
        page.loadFromA2L(&reader.parser);
        const QList<QPair<const char*, QString>> expected = {
            {"can_baudrate_combo_box", "500kb/s"},      {"can_master_id_line_edit", "7e0"},
            {"can_slave_id_line_edit", "7e8"},          {"can_sample_point_line_edit", "80"},
            {"can_sjw_line_edit", "2"},                 {"can_fd_baudrate_combo_box", "2mb/s"},
            {"can_fd_sample_point_line_edit", "70"},    {"can_fd_sjw_line_edit", "3"},
            {"can_fd_maximum_dlc_combo_box", "64"},     {"tcp_target_address_line_edit", "ecu.local"},
            {"tcp_port_line_edit", "5556"},             {"udp_target_address_line_edit", "192.168.1.20"},
            {"udp_port_line_edit", "5555"}};
        // The control's name is the failure message, since the line number alone would not tell
        // which pass of the loop failed.
        for (const auto& field : expected)
            QVERIFY2(shown(&page, field.first) == field.second, field.first);
        QVERIFY(child<QCheckBox>(&page, "can_use_maximum_dlc_checkbox")->isChecked());
        QVERIFY(child<QCheckBox>(&page, "enable_can_fd_checkbox")->isChecked());
        QVERIFY(child<QCheckBox>(&page, "can_fd_use_maximum_dlc_checkbox")->isChecked());
    }

    // Loading then saving untouched writes back what the A2L said: values
    // missing from a list show as an extra entry instead of a listed one.
    void loadSaveKeepsValues_data()
    {
        // The control column names the widget to read after loading, text is what it must show,
        // and extraEntries is how many combo box entries the load adds to the fixed lists.
        QTest::addColumn<QByteArray>("canLines");
        QTest::addColumn<QByteArray>("fdLines");
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("extraEntries");
        const QByteArray can = "CAN_ID_MASTER 0x7E0\nCAN_ID_SLAVE 0x7E8\nBAUDRATE 500000\n";
        const QByteArray fd = "MAX_DLC 64\nCAN_FD_DATA_TRANSFER_BAUDRATE 2000000\n";
        QTest::newRow("listed bit rate") << can << fd << QByteArray("can_baudrate_combo_box") << "500kb/s" << 0;
        // QByteArray::replace changes its object, so each row edits a copy and the shared can and
        // fd texts stay as they are for the rows after it.
        QTest::newRow("bit rate 20 kbit/s") << QByteArray(can).replace("500000", "20000") << fd
                                             << QByteArray("can_baudrate_combo_box") << "20kb/s" << 1;
        QTest::newRow("data bit rate 2.5 Mbit/s") << can << QByteArray(fd).replace("2000000", "2500000")
                                                   << QByteArray("can_fd_baudrate_combo_box") << "2.5mb/s" << 1;
        QTest::newRow("MAX_DLC 8") << can << QByteArray(fd).replace("64", "8")
                                   << QByteArray("can_fd_maximum_dlc_combo_box") << "8" << 0;
        QTest::newRow("MAX_DLC 15") << can << QByteArray(fd).replace("64", "15")
                                    << QByteArray("can_fd_maximum_dlc_combo_box") << "15" << 1;
        // 0x800007E0 is 2147485664, above the largest signed 32-bit value, so this row fails if
        // the identifier passes through a signed int on its way to the field or back.
        QTest::newRow("master ID with bit 31") << QByteArray(can).replace("0x7E0", "0x800007E0") << fd
                                               << QByteArray("can_master_id_line_edit") << "800007e0" << 0;
    }
    void loadSaveKeepsValues()
    {
        QFETCH(QByteArray, canLines);
        QFETCH(QByteArray, fdLines);
        QFETCH(QByteArray, control);
        QFETCH(QString, text);
        QFETCH(int, extraEntries);
        A2lTestReader reader;
        QCOMPARE(reader.readText(canA2l(canLines, fdLines)), 0);
        // A text snapshot, because saving writes into this same parser and a later read could not
        // show the old values.
        const QString before = transport(reader.parser.getXCP());
        KyXCPProtocolSettingsPageWidget page(nullptr, nullptr);
        page.loadFromA2L(&reader.parser);
        QCOMPARE(shown(&page, control), text);
        click(&page, "save_button");
        QCOMPARE(transport(reader.parser.getXCP()), before);

        // A later load of listed values drops the extra entries.
        const int counts = child<QComboBox>(&page, "can_baudrate_combo_box")->count()
            + child<QComboBox>(&page, "can_fd_baudrate_combo_box")->count()
            + child<QComboBox>(&page, "can_fd_maximum_dlc_combo_box")->count();
        // The sum covers all three boxes, so an extra entry in a box other than the one under test
        // fails too: 26 for a listed value, 27 for one that is not.
        QCOMPARE(counts, 11 + 7 + 8 + extraEntries);
        A2lTestReader listed;
        QCOMPARE(listed.readDataFile(QStringLiteral("xcp.a2l")), 0);
        // The same page is loaded again on purpose; a new page would start with fixed lists and
        // prove nothing about dropping entries.
        page.loadFromA2L(&listed.parser);
        QCOMPARE(child<QComboBox>(&page, "can_baudrate_combo_box")->count(), 11);
        QCOMPARE(child<QComboBox>(&page, "can_fd_baudrate_combo_box")->count(), 7);
        QCOMPARE(child<QComboBox>(&page, "can_fd_maximum_dlc_combo_box")->count(), 8);
    }

    // Typed text against the validators: addresses take host names and
    // IPv6; numbers stay in range; identifiers are hexadecimal.
    void inputRules_data()
    {
        QTest::addColumn<QByteArray>("control");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::newRow("host name with hyphen") << QByteArray("tcp_target_address_line_edit") << "ecu-1.local"
                                               << "ecu-1.local";
        QTest::newRow("IPv6 address") << QByteArray("udp_target_address_line_edit") << "fe80::1" << "fe80::1";
        // Refused characters are dropped one by one and typing goes on, so the "1" and "x" after
        // them still arrive.
        QTest::newRow("address refuses / and space") << QByteArray("tcp_target_address_line_edit") << "ecu/1 x"
                                                     << "ecu1x";
        // "7000" is accepted, and the fifth key would make 70000, above 65535, so only that key is
        // lost.
        QTest::newRow("port 70000") << QByteArray("tcp_port_line_edit") << "70000" << "7000";
        QTest::newRow("UDP port 65535") << QByteArray("udp_port_line_edit") << "65535" << "65535";
        // "10" is in range and the last key would make 101, so the field stays at 10. The CAN FD
        // sample point field is wider: canFdSwitchAndNumbers types 300 into it.
        QTest::newRow("sample point 101") << QByteArray("can_sample_point_line_edit") << "101" << "10";
        QTest::newRow("slave ID hex digits") << QByteArray("can_slave_id_line_edit") << "7eG8x" << "7e8";
    }
    void inputRules()
    {
        QFETCH(QByteArray, control);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        // No description is loaded: the validators are in place from construction.
        KyXCPProtocolSettingsPageWidget page(nullptr, nullptr);
        type(&page, control, typed);
        QCOMPARE(shown(&page, control), text);
    }

    // "Enable CAN FD" greys the group's other controls and labels; saving
    // clears the switch and still stores the CAN FD fields; texts that are
    // not numbers store 0, numbers above a byte their low byte.
    void canFdSwitchAndNumbers()
    {
        A2lTestReader reader;
        QCOMPARE(reader.readDataFile(QStringLiteral("xcp.a2l")), 0);
        KyXCPProtocolSettingsPageWidget page(nullptr, nullptr);
        page.loadFromA2L(&reader.parser);
        QWidget* group = child<QWidget>(&page, "CANFDGroupBox");
        QCheckBox* enable = child<QCheckBox>(&page, "enable_can_fd_checkbox");
        type(&page, "can_fd_sample_point_line_edit", QStringLiteral("300"));
        type(&page, "can_sjw_line_edit", QStringLiteral("x"));
        // Must follow the typing above: switching CAN FD off disables the sample point field, and
        // a disabled widget ignores key presses.
        enable->click();
        QList<QWidget*> disabled;
        // Direct children only, because a combo box has internal child widgets that are disabled
        // along with it and would raise the count.
        for (QWidget* widget : group->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!widget->isEnabled())
                disabled << widget;
        }
        QCOMPARE(disabled.size(), 9);
        QVERIFY(!disabled.contains(enable));
        click(&page, "save_button");
        const A2lXCP xcp = reader.parser.getXCP();
        QVERIFY(!xcp.isCANFDEnabled());
        // 300 is 256 + 44, so 44 is stored. It also shows that the field is saved although it was
        // disabled at the time.
        QCOMPARE(int(xcp.getCANFDParameters().SAMPLE_POINT), 300 & 0xFF);
        QCOMPARE(int(xcp.getCANParameters().SJW), 0);
        // Fields the page does not show keep their values.
        QCOMPARE(int(xcp.getCANFDParameters().SECONDARY_SAMPLE_POINT), 65);
        QCOMPARE(xcp.getCANParameters().CAN_ID_BROADCAST, 0x100u);
        enable->click();
        QVERIFY(child<QWidget>(&page, "can_fd_baudrate_label")->isEnabled());
    }

    // Save makes the edits the source's override set, kept in the project
    // and applied after reopening; "&Reset to A2L" brings back the file's
    // values, its event list included, and drops the override.
    void saveReopenReset()
    {
        // The source works on a copy inside the project's directory, leaving the shared test data
        // alone.
        const QString a2l = m_dir->filePath(QStringLiteral("ecu.a2l"));
        QVERIFY(QFile::copy(kyTestDataDir() + QStringLiteral("/a2l/xcp.a2l"), a2l));
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), nullptr));
        m_project->addDataSource(xcp.data());
        xcp->setA2LFile(a2l);
        QVERIFY(xcp->getA2lParser()->isValid());
        KyXCPProtocolSettingsPageWidget page(xcp.data(), nullptr);
        page.loadFromA2L(xcp->getA2lParser());
        type(&page, "tcp_port_line_edit", QStringLiteral("6000"));
        type(&page, "tcp_target_address_line_edit", QStringLiteral("ecu-2"));
        // The text must match a list entry exactly; on a combo box that is not editable,
        // setCurrentText ignores an unknown text. The check for "can 250000 " below would then
        // fail.
        child<QComboBox>(&page, "can_baudrate_combo_box")->setCurrentText(QStringLiteral("250kb/s"));
        // xcp.a2l has CAN FD enabled, so this click turns it off.
        child<QCheckBox>(&page, "enable_can_fd_checkbox")->click();
        click(&page, "save_button");
        const QString edited = transport(xcp->getA2lParser()->getXCP());
        QVERIFY(edited.contains(QStringLiteral("tcp ecu-2:6000")));
        QVERIFY(edited.startsWith(QStringLiteral("can 250000 ")));

        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        xcp->save(document, element);
        QCOMPARE(element.attribute(QStringLiteral("a2l_protocol_parameter_override")), QStringLiteral("1"));
        KyReference<KyXCPSource> back(new KyXCPSource(m_project.data(), nullptr));
        back->load(m_project.data(), element);
        // Compares all sixteen values, so an override that restored the edits but disturbed
        // another field would fail as well.
        QCOMPARE(transport(back->getA2lParser()->getXCP()), edited);
        KyXCPProtocolSettingsPageWidget reopened(back.data(), nullptr);
        reopened.loadFromA2L(back->getA2lParser());
        QCOMPARE(shown(&reopened, "tcp_port_line_edit"), QStringLiteral("6000"));
        QVERIFY(!child<QCheckBox>(&reopened, "enable_can_fd_checkbox")->isChecked());

        // A reference to the live object, needed because setDAQEventList has to change the
        // description itself. It is read again after the reset, so the test relies on the reset
        // refilling this object in place.
        A2lXCP& model = xcp->getA2lParser()->getDefaultModule()->getXCPObject();
        // With the list emptied here, the three events found after the reset can only come from
        // the file.
        model.setDAQEventList({});
        click(&page, "reset_to_a2l_button");
        QCOMPARE(shown(&page, "tcp_port_line_edit"), QStringLiteral("5556"));
        QCOMPARE(model.getDAQEventList().size(), 3);
        QVERIFY(model.isCANFDEnabled());
        // A new element is needed: the old one still carries the override attribute from the first
        // save, and the check below would see it.
        element = document.createElement(QStringLiteral("source"));
        xcp->save(document, element);
        QVERIFY(!element.hasAttribute(QStringLiteral("a2l_protocol_parameter_override")));
    }

    // A source without an A2L: the page keeps its construction state and
    // neither button reaches the source.
    void noDescription()
    {
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), nullptr));
        KyXCPProtocolSettingsPageWidget page(xcp.data(), nullptr);
        page.loadFromA2L(xcp->getA2lParser());
        QCOMPARE(shown(&page, "can_baudrate_combo_box"), QStringLiteral("1mb/s"));
        QCOMPARE(shown(&page, "can_fd_maximum_dlc_combo_box"), QStringLiteral("8"));
        QCOMPARE(shown(&page, "tcp_port_line_edit"), QString());
        QVERIFY(child<QCheckBox>(&page, "enable_can_fd_checkbox")->isChecked());
        QVERIFY(!child<QCheckBox>(&page, "can_use_maximum_dlc_checkbox")->isChecked());
        // The typed port is a probe: a working reset would replace it, and a working save would
        // leave the override attribute in the element written below.
        type(&page, "tcp_port_line_edit", QStringLiteral("1234"));
        click(&page, "save_button");
        click(&page, "reset_to_a2l_button");
        QCOMPARE(shown(&page, "tcp_port_line_edit"), QStringLiteral("1234"));
        QDomDocument document;
        QDomElement element = document.createElement(QStringLiteral("source"));
        xcp->save(document, element);
        QVERIFY(!element.hasAttribute(QStringLiteral("a2l_protocol_parameter_override")));
    }

    // Clicking the "Protocol" and "Event" nodes of the explorer's tree shows
    // their pages, each created once and reloaded on every visit, so an
    // unsaved edit is gone after leaving the node.
    void explorerSwitchesPages()
    {
        const QString a2l = m_dir->filePath(QStringLiteral("ecu.a2l"));
        QVERIFY(QFile::copy(kyTestDataDir() + QStringLiteral("/a2l/xcp.a2l"), a2l));
        KyReference<KyXCPSource> xcp(new KyXCPSource(m_project.data(), nullptr));
        xcp->setA2LFile(a2l);
        KyXCPA2LExplorer explorer(xcp.data(), nullptr);
        // The clicks below aim at positions from visualRect, so the tree must be laid out and on
        // screen first.
        explorer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&explorer));
        auto* tree = explorer.findChild<KyXCPA2LTreeWidget*>(QStringLiteral("a2lTreeWidget"));
        auto* stack = explorer.findChild<QStackedWidget*>(QStringLiteral("a2lObjectArea"));
        QVERIFY(tree && stack);
        // Walks from the file node to its first child, whose rows 0 and 1 are the protocol and
        // event nodes. The kindOf check guards the first of these positions; the page type after
        // the click confirms the second.
        const QModelIndex network = tree->model()->index(0, 0, tree->treeModel()->fileIndex());
        const QModelIndex protocol = tree->model()->index(0, 0, network);
        const QModelIndex events = tree->model()->index(1, 0, network);
        QCOMPARE(KyXCPA2lTreeModel::kindOf(protocol), KyXCPA2lTreeModel::KindProtocol);
        auto clickNode = [tree](const QModelIndex& index) {
            // scrollTo comes first because it expands collapsed parents and brings the row into
            // view; visualRect is empty for a hidden row, and the click would miss it.
            tree->scrollTo(index);
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
        };

        clickNode(protocol);
        auto* protocolPage = qobject_cast<KyXCPProtocolSettingsPageWidget*>(stack->currentWidget());
        QVERIFY(protocolPage);
        QCOMPARE(shown(protocolPage, "tcp_port_line_edit"), QStringLiteral("5556"));
        // Never saved, so the description keeps 5556 and the reload on the next visit must bring
        // that back.
        type(protocolPage, "tcp_port_line_edit", QStringLiteral("7"));

        clickNode(events);
        auto* eventPage = qobject_cast<KyXCPEventListSettingsPageWidget*>(stack->currentWidget());
        QVERIFY(eventPage);
        QCOMPARE(child<QTreeWidget>(eventPage, "event_list_table_widget")->topLevelItemCount(), 3);

        clickNode(protocol);
        // The same pointer as on the first visit: the page was reused, not built again. The
        // stack's count of 2 confirms it for both pages.
        QCOMPARE(stack->currentWidget(), protocolPage);
        QCOMPARE(shown(protocolPage, "tcp_port_line_edit"), QStringLiteral("5556"));
        QCOMPARE(stack->count(), 2);
        // A group node leaves the page shown.
        clickNode(network);
        QCOMPARE(stack->currentWidget(), protocolPage);
    }

private:
    // Declared before m_project, so it is destroyed after it, the same order cleanup keeps.
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
};

// Creates the QApplication that widgets need and runs the private slots. The .moc include after it
// is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestKyXCPProtocolSettingsPage)
#include "tst_kyxcpprotocolsettingspage.moc"
