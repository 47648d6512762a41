// The live-playback settings dialog of the UDP socket source, run offscreen:
// the form filled from the source, the Close rule, the exception rows and
// the CSV import, each edit read back from the source's settings.
#include "kydialogrunner.h"
#include "kyglobalsettings.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kyudpliveplaybacksettings.h"
#include "kyudpliveplaybacksettingsdialog.h"
#include "kyudpsocketsource.h"

#include <QtCore/QTemporaryDir>
#include <QtNetwork/QNetworkInterface>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTreeWidget>

namespace {

// Looks up a child by type and object name at any depth, so a widget of another type under the
// same name counts as missing too. It stops the program with qFatal() instead of returning null,
// which lets callers use the result unchecked. QVERIFY would not compile here, since it returns
// without a value.
template <typename T>
T* find(QWidget& dialog, const char* name)
{
    T* child = dialog.findChild<T*>(QLatin1String(name));
    if (!child)
        qFatal("no child %s", name);
    return child;
}

KyUDPExceptionEntry entry(const QString& from, const QString& to)
{
    KyUDPExceptionEntry e;
    KyUDPLivePlaybackSettings::parseAddress(from, e.originalSender, e.originalSenderPort);
    KyUDPLivePlaybackSettings::parseAddress(to, e.sendTo, e.sendToPort);
    return e;
}

QString entries(const KyUDPLivePlaybackSettings& s)
{
    QStringList out;
    for (const KyUDPExceptionEntry& e : s.exceptions)
        out << KyUDPLivePlaybackSettings::formatAddress(e.originalSender, e.originalSenderPort) + QLatin1Char('>')
                   + KyUDPLivePlaybackSettings::formatAddress(e.sendTo, e.sendToPort);
    return out.join(' ');
}

QString rows(QWidget& dialog)
{
    auto* tree = find<QTreeWidget>(dialog, "exception_map_list");
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0) + QLatin1Char('>') + tree->topLevelItem(i)->text(1);
    return out.join(' ');
}

// The button box must contain a standard Close button; button() returns null for one that was not
// added.
bool closeEnabled(QWidget& dialog)
{
    return find<QDialogButtonBox>(dialog, "buttonBox")->button(QDialogButtonBox::Close)->isEnabled();
}

// Reads the colour from the widget's palette, so the dialog has to mark a bad text through
// QPalette::Text for this to see it.
bool shownRed(QWidget* edit)
{
    return edit->palette().color(QPalette::Text) == QColor(Qt::red);
}

} // namespace

// Each test sets up the source, opens a dialog on it, works the widgets and then reads the
// settings back from the source while the dialog still exists. This relies on the dialog writing
// each edit at once and not when it is closed. The global settings live for the whole run, while
// the source and the log are renewed for each test.
class TestKyUDPLivePlaybackSettingsDialog : public QObject
{
    Q_OBJECT

private slots:
    // Runs once, before the first test. The settings are placed in a temporary directory, so the
    // import directory that csvImport() causes to be stored does not end up in the user's own
    // settings.
    void initTestCase()
    {
        QVERIFY(m_settingsDir.isValid());
        m_settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(m_settingsDir.path()));
    }
    // Runs before each test and also before each data row, so no row sees the settings or messages
    // of the one before. The connection is made after construction, so m_log holds only what the
    // source reports from then on.
    void init()
    {
        m_source = new KyUDPSocketSource(nullptr);
        m_log.clear();
        connect(m_source.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
    }
    // Runs after the test function has returned. The dialogs are locals of those functions, so
    // they are already destroyed when the source they were given as a plain pointer is released.
    void cleanup() { m_source = nullptr; }

    void fillsTheForm()
    {
        KyUDPLivePlaybackSettings s;
        s.sendMode = 1;
        s.fixedAddress = QHostAddress(QStringLiteral("10.0.0.9"));
        s.ignoreTxErrors = true;
        s.exceptions << entry("10.0.0.5", "10.0.0.9:4000") << entry("10.0.0.6:7", "10.0.0.8");
        m_source->setLivePlaybackSettings(s);
        KyUDPLivePlaybackSettingsDialog dialog(m_source.get(), nullptr);
        QCOMPARE(dialog.objectName(), QStringLiteral("UDPLivePlaybackSettingsDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Live playback settings"));
        QVERIFY(find<QRadioButton>(dialog, "send_to_address_radio_button")->isChecked());
        // fixedPort was left at its default, so the field shows the address with no ":port"
        // suffix.
        QCOMPARE(find<QLineEdit>(dialog, "send_to_address_textbox")->text(), QStringLiteral("10.0.0.9"));
        QVERIFY(closeEnabled(dialog));
        QVERIFY(find<QCheckBox>(dialog, "ignore_tx_errors_checkbox")->isChecked());
        QCOMPARE(rows(dialog), QStringLiteral("10.0.0.5>10.0.0.9:4000 10.0.0.6:7>10.0.0.8"));
        auto* tree = find<QTreeWidget>(dialog, "exception_map_list");
        QCOMPARE(tree->headerItem()->text(0), QStringLiteral("Original sender"));
        QCOMPARE(tree->headerItem()->text(1), QStringLiteral("Send to"));
        auto* devices = find<QComboBox>(dialog, "ethernetDeviceComboBox");
        // There is one item for each interface of the machine, plus the Auto item in front.
        QCOMPARE(devices->count(), QNetworkInterface::allInterfaces().size() + 1);
        QCOMPARE(devices->itemText(0), QStringLiteral("Auto"));
        // The item's data, not its visible text, is the stored interface name: "Auto" is shown and
        // "AUTO" is kept.
        QCOMPARE(devices->currentData().toString(), QStringLiteral("AUTO"));
        // Opening changes nothing.
        QCOMPARE(entries(m_source->getLivePlaybackSettings()), entries(s));
    }

    // The address field and the radio buttons against the Close rule; the
    // stored fixed address follows acceptable texts only.
    void closeRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("button"); // checked after typing
        QTest::addColumn<bool>("red");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("stored");
        const QString sendTo = QStringLiteral("send_to_address_radio_button");
        QTest::newRow("address") << "10.0.0.7" << sendTo << false << true << "10.0.0.7";
        QTest::newRow("address and port") << "10.0.0.7:65535" << sendTo << false << true << "10.0.0.7:65535";
        QTest::newRow("incomplete") << "10.0.0." << sendTo << true << false << "10.0.0.9";
        QTest::newRow("port above 65535") << "10.0.0.7:65536" << sendTo << true << false << "10.0.0.9";
        // Red depends on the text alone, while Close is blocked only if the text would be used.
        // With another radio button chosen, "10.0.0." stays red but the dialog may be closed.
        QTest::newRow("incomplete, original sender")
            << "10.0.0." << "send_to_original_sender_radio_button" << true << true << "10.0.0.9";
        QTest::newRow("incomplete, disabled")
            << "10.0.0." << "disable_live_udp_playback_radio_button" << true << true << "10.0.0.9";
    }
    void closeRule()
    {
        QFETCH(QString, text);
        QFETCH(QString, button);
        KyUDPLivePlaybackSettings s;
        s.sendMode = 1;
        s.fixedAddress = QHostAddress(QStringLiteral("10.0.0.9"));
        m_source->setLivePlaybackSettings(s);
        KyUDPLivePlaybackSettingsDialog dialog(m_source.get(), nullptr);
        auto* edit = find<QLineEdit>(dialog, "send_to_address_textbox");
        int position = 0;
        QString typed = text;
        // setText() below is not held back by the validator, so this checks separately that a user
        // could type the text. An unfinished address has to be let through as an intermediate
        // state, or no address could be typed at all. validate() takes its arguments by non-const
        // reference, hence the copy.
        QVERIFY(edit->validator()->validate(typed, position) != QValidator::Invalid); // typing may reach it
        edit->setText(text);
        // The text is set first, while send-to-address is still selected, so an incomplete one has
        // already disabled Close. The rows with another button therefore show that switching the
        // mode enables it again.
        find<QRadioButton>(dialog, qPrintable(button))->setChecked(true);
        QTEST(shownRed(edit), "red");
        QTEST(closeEnabled(dialog), "enabled");
        const KyUDPLivePlaybackSettings now = m_source->getLivePlaybackSettings();
        QTEST(KyUDPLivePlaybackSettings::formatAddress(now.fixedAddress, now.fixedPort), "stored");
    }

    void modeDeviceAndIgnoreEdits()
    {
        KyUDPLivePlaybackSettings s;
        // An interface that does not exist selects the Auto item, and opening the dialog already
        // writes "AUTO" back to the source, before any edit.
        s.interfaceName = QStringLiteral("no-such-interface0");
        m_source->setLivePlaybackSettings(s);
        KyUDPLivePlaybackSettingsDialog dialog(m_source.get(), nullptr);
        auto* devices = find<QComboBox>(dialog, "ethernetDeviceComboBox");
        QCOMPARE(devices->currentIndex(), 0);
        QCOMPARE(m_source->getLivePlaybackSettings().interfaceName, QStringLiteral("AUTO"));

        find<QRadioButton>(dialog, "disable_live_udp_playback_radio_button")->setChecked(true);
        // Mode 2 turns playback off. The exception list is disabled with it, and returning to mode
        // 0 makes the import button usable again.
        QCOMPARE(m_source->getLivePlaybackSettings().sendMode, 2);
        QVERIFY(!find<QTreeWidget>(dialog, "exception_map_list")->isEnabled());
        find<QRadioButton>(dialog, "send_to_original_sender_radio_button")->setChecked(true);
        QCOMPARE(m_source->getLivePlaybackSettings().sendMode, 0);
        QVERIFY(find<QPushButton>(dialog, "from_csv_button")->isEnabled());
        find<QCheckBox>(dialog, "ignore_tx_errors_checkbox")->setChecked(true);
        QVERIFY(m_source->getLivePlaybackSettings().ignoreTxErrors);
        const int lo = devices->findData(QStringLiteral("lo"));
        // findData() returns -1 if nothing matches, and 0 is the Auto item, so a real interface
        // has to be above 0.
        QVERIFY(lo > 0);
        devices->setCurrentIndex(lo);
        QCOMPARE(m_source->getLivePlaybackSettings().interfaceName, QStringLiteral("lo"));
        // Choosing a device must set the index along with the name, or the two would refer to
        // different interfaces.
        QCOMPARE(m_source->getLivePlaybackSettings().interfaceIndex, QNetworkInterface::interfaceIndexFromName("lo"));
    }

    void addDeleteAndEditRows()
    {
        KyUDPLivePlaybackSettingsDialog dialog(m_source.get(), nullptr);
        auto* tree = find<QTreeWidget>(dialog, "exception_map_list");
        auto* add = find<QPushButton>(dialog, "add_exception_map_button");
        // The list starts empty, so this adds a row with no current item. The new row gets an
        // explicit port 0 on both sides, and the entry is in the settings straight away.
        add->click();
        QCOMPARE(rows(dialog), QStringLiteral("0.0.0.0:0>0.0.0.0:0"));
        QCOMPARE(entries(m_source->getLivePlaybackSettings()), QStringLiteral("0.0.0.0:0>0.0.0.0:0"));

        // Edits: an acceptable text is taken, anything else stays in the
        // cell but counts as 0.0.0.0:0.
        tree->topLevelItem(0)->setText(0, QStringLiteral(" 10.0.0.5 "));
        tree->topLevelItem(0)->setText(1, QStringLiteral("10.0.0.9:99999"));
        QCOMPARE(entries(m_source->getLivePlaybackSettings()), QStringLiteral("10.0.0.5>0.0.0.0:0"));
        QVERIFY(m_log.last().endsWith(QStringLiteral("ERROR: not a valid IP address: 10.0.0.9:99999")));
        QCOMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("10.0.0.9:99999"));
        tree->topLevelItem(0)->setText(1, QStringLiteral("10.0.0.9:4000"));
        add->click();
        add->click();
        // Marks the last of three rows, so that the checks below can tell which rows were moved
        // down by the insertion.
        tree->topLevelItem(2)->setText(0, QStringLiteral("10.0.0.3"));
        // Add after the first of three rows inserts at 1.
        tree->setCurrentItem(tree->topLevelItem(0));
        add->click();
        // The added row becomes the current one, and the delete button further down relies on
        // this.
        QCOMPARE(tree->currentItem(), tree->topLevelItem(1));
        tree->topLevelItem(1)->setText(0, QStringLiteral("10.0.0.2"));
        QCOMPARE(entries(m_source->getLivePlaybackSettings()),
                 QStringLiteral("10.0.0.5>10.0.0.9:4000 10.0.0.2>0.0.0.0:0 0.0.0.0:0>0.0.0.0:0 10.0.0.3>0.0.0.0:0"));
        find<QPushButton>(dialog, "delete_exception_map_button")->click();
        QCOMPARE(entries(m_source->getLivePlaybackSettings()),
                 QStringLiteral("10.0.0.5>10.0.0.9:4000 0.0.0.0:0>0.0.0.0:0 10.0.0.3>0.0.0.0:0"));
        QCOMPARE(tree->topLevelItemCount(), 3);
    }

    // The cell editor shows red while its text is not acceptable.
    void cellEditorColour()
    {
        KyUDPLivePlaybackSettingsDialog dialog(m_source.get(), nullptr);
        auto* tree = find<QTreeWidget>(dialog, "exception_map_list");
        QStyleOptionViewItem option;
        // The list is empty, so this index is invalid. The delegate has to create its editor
        // without depending on an existing row.
        const QModelIndex index = tree->model()->index(0, 0);
        QWidget* editor = tree->itemDelegate()->createEditor(tree->viewport(), option, index);
        auto* edit = qobject_cast<QLineEdit*>(editor);
        QVERIFY(edit && edit->validator());
        // 70000 has five digits but exceeds 65535, so a check of the digit count alone would not
        // turn it red. The valid text that follows shows that the colour is also taken back.
        edit->setText(QStringLiteral("10.0.0.9:70000"));
        QVERIFY(shownRed(edit));
        edit->setText(QStringLiteral("10.0.0.9:7000"));
        QVERIFY(!shownRed(edit));
        tree->itemDelegate()->destroyEditor(editor, index);
    }

    void csvImport_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("before"); // an exception already in the list, or empty
        QTest::addColumn<int>("answer");     // to the clear question; 0 when none is asked
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow(";, a line with the other separator")
            << QByteArray("sender;target\n10.0.0.5;10.0.0.9:4000\n10.0.0.6,10.0.0.7\n") << "" << 0
            << "10.0.0.5>10.0.0.9:4000"
            << QStringList{"ERROR: CSV file is expected to have 2 columns of data at line: 3"};
        QTest::newRow(", and extra fields") << QByteArray("a,b,c\n10.0.0.5 , 10.0.0.9:4000,x\n10.0.0.6:1,10.0.0.7\n")
                                            << "" << 0 << "10.0.0.5>10.0.0.9:4000 10.0.0.6:1>10.0.0.7"
                                            << QStringList();
        QTest::newRow("bad addresses") << QByteArray("a;b\nhost;10.0.0.1\n10.0.0.1;10.0.0.2:65536\n10.0.0.3;10.0.0.4\n")
                                       << "" << 0 << "10.0.0.3>10.0.0.4"
                                       << QStringList{"Ignoring invalid IP address host at line: 2",
                                                      "Ignoring invalid IP address 10.0.0.2:65536 at line: 3"};
        QTest::newRow("header only") << QByteArray("a;b\n") << "" << 0 << ""
                                     << QStringList{"ERROR: CSV file has no data"};
        // The separator is looked for in the header only. The ';' in the second line does not
        // help, and nothing is imported.
        QTest::newRow("no separator") << QByteArray("ab\n10.0.0.1;10.0.0.2\n") << "" << 0 << ""
                                      << QStringList{"ERROR: could not detect the field separator of the CSV file"};
        QTest::newRow("Yes clears") << QByteArray("a;b\n10.0.0.1;10.0.0.2\n") << "10.0.0.9" << int(QMessageBox::Yes)
                                    << "10.0.0.1>10.0.0.2" << QStringList();
        QTest::newRow("No appends") << QByteArray("a;b\n10.0.0.1;10.0.0.2\n") << "10.0.0.9" << int(QMessageBox::No)
                                    << "10.0.0.9>10.0.0.9 10.0.0.1>10.0.0.2" << QStringList();
        // Cancel gives up the whole import, while No keeps the old entries in front of the new
        // ones.
        QTest::newRow("Cancel keeps") << QByteArray("a;b\n10.0.0.1;10.0.0.2\n") << "10.0.0.9"
                                      << int(QMessageBox::Cancel) << "10.0.0.9>10.0.0.9" << QStringList();
    }
    void csvImport()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, before);
        QFETCH(int, answer);
        QFETCH(QStringList, messages);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("exceptions.csv"));
        {
            // The inner block closes the file, and so flushes it, before the dialog reads it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        if (!before.isEmpty()) {
            KyUDPLivePlaybackSettings s;
            s.exceptions << entry(before, before);
            m_source->setLivePlaybackSettings(s);
        }
        KyTestDialogProvider dialogs;
        dialogs.fileAnswers << QStringList{path};
        KyTestDialogRunner runner;
        // The answer is queued even if it is 0 and no question is expected; the check of
        // runner.titles shows whether a box really appeared.
        runner.answers << [answer](QDialog*) { return answer; };
        KyUDPLivePlaybackSettingsDialog dialog(m_source.get(), nullptr);
        find<QPushButton>(dialog, "from_csv_button")->click();

        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].title, QStringLiteral("Select CSV file"));
        QCOMPARE(dialogs.requests[0].filter, QStringLiteral("CSV (*.csv)"));
        // The directory of the chosen file is remembered in the global settings.
        QCOMPARE(KyGlobalSettings::instance()->getString(QStringLiteral("CSVImportDirectory")), dir.path());
        QCOMPARE(runner.titles, answer ? QStringList{"CSV import"} : QStringList());
        // The source and the visible rows are held against the same text, so an import that
        // updates only one of them fails.
        QTEST(entries(m_source->getLivePlaybackSettings()), "expected");
        QTEST(rows(dialog), "expected");
        // The count comes first: it catches surplus messages and keeps m_log.at(i) within range in
        // the loop.
        QCOMPARE(m_log.size(), messages.size());
        for (int i = 0; i < messages.size(); ++i)
            QVERIFY2(m_log.at(i).endsWith(messages.at(i)), qPrintable(m_log.at(i)));
    }

    void csvFileThatCannotBeOpened()
    {
        KyTestDialogProvider dialogs;
        dialogs.fileAnswers << QStringList{QStringLiteral("/nonexistent/exceptions.csv")};
        KyUDPLivePlaybackSettingsDialog dialog(m_source.get(), nullptr);
        find<QPushButton>(dialog, "from_csv_button")->click();
        QCOMPARE(m_log.size(), 1);
        // The path is fixed, but the reason after the dash comes from the system and varies, so
        // only the part before it is compared.
        QVERIFY2(m_log.first().contains(QStringLiteral("Failed to open file /nonexistent/exceptions.csv - ")),
                 qPrintable(m_log.first()));
    }

    // The source's action runs the dialog modally; its edits are in the
    // settings when it returns.
    void actionOpensTheDialog()
    {
        QList<QAction*> actions = m_source->actions(nullptr);
        QVERIFY(!actions.isEmpty());
        QCOMPARE(actions.last()->text(), QStringLiteral("Live playback settings"));
        KyTestDialogRunner runner;
        // The runner hands over the dialog in place of a user. The edit made here must survive
        // although the result is Rejected, because the dialog has no step that applies or discards
        // edits at the end.
        runner.answers << [](QDialog* d) {
            d->findChild<QCheckBox*>(QStringLiteral("ignore_tx_errors_checkbox"))->setChecked(true);
            return int(QDialog::Rejected);
        };
        // trigger() returns only after the dialog is done, so the checks can follow directly.
        actions.last()->trigger();
        QCOMPARE(runner.objectNames, QStringList{"UDPLivePlaybackSettingsDialog"});
        QVERIFY(m_source->getLivePlaybackSettings().ignoreTxErrors);
    }

private:
    // Declared before m_settings and therefore destroyed after it, so the directory exists for as
    // long as the settings object that uses it.
    QTemporaryDir m_settingsDir;
    KyReference<KyGlobalSettings> m_settings; // the instance the CSV import reads and writes
    KyReference<KyUDPSocketSource> m_source;
    // Messages of the current source in the order they were sent, filled by the lambda connected
    // in init().
    QStringList m_log;
};

// Widgets need a QApplication, which this macro creates, unlike the guiless variant.
QTEST_MAIN(TestKyUDPLivePlaybackSettingsDialog)
#include "tst_kyudpliveplaybacksettingsdialog.moc"
