// The device dialog on a scripted discovery backend: the form, rows as
// devices are announced, the OK button, the selection on accept and cancel,
// and discovery ending promptly with the dialog.
#include <QtTest/QtTest>

#include "kybluetoothdevicedialog.h"
#include "kybluetoothdiscoveryagent.h"
#include "kytestdiscoverybackend.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

namespace {

// Marks every text it is asked for in the form's context.
class MarkingTranslator : public QTranslator
{
public:
    // Only texts of the form's own context get the mark, such as "~Select device". A null string
    // for other contexts makes Qt fall back to the source text, so a form text asked for in a
    // wrong context would appear without the mark.
    QString translate(const char* context, const char* sourceText, const char*, int) const override
    {
        if (QByteArray(context) == "BluetoothDeviceListDialog")
            return QStringLiteral("~") + QString::fromUtf8(sourceText);
        return QString();
    }
    // A translator without a loaded file counts as empty. This one makes its texts in code and
    // therefore has to say that it has some.
    bool isEmpty() const override { return false; }
};

// A dialog over a scripted backend, with the widgets the tests need. Devices are given as
// "Name@address"; the addresses are plain labels such as AA. The default interval of 1 ms lets the
// scripted cycles follow each other without a noticeable pause.
struct Fixture
{
    explicit Fixture(const QStringList& le, const QStringList& script, int cycleIntervalMs = 1)
        : backend(std::make_shared<KyTestDiscoveryBackend>())
    {
        QList<KyBluetoothDeviceInfo> known;
        // "Belt@AA" splits into the name Belt, the part before the first @, and the address AA,
        // everything behind it.
        for (const QString& e : le)
            known << KyBluetoothDeviceInfo(e.section('@', 0, 0), e.section('@', 1), 0);
        backend->setLowEnergy(known);
        backend->setScript(script);
        // Discovery begins while the dialog is constructed, so the known devices and the script
        // have to be in the backend before this line.
        dialog.reset(new KyBluetoothDeviceDialog(nullptr, new KyBluetoothDiscoveryAgent(backend, cycleIntervalMs)));
        // The widgets are found by object name, so renaming one in the form leaves a null pointer
        // here.
        list = dialog->findChild<QTreeWidget*>("deviceListWidget");
        ok = dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
        cancel = dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Cancel);
    }

    QStringList rows() const
    {
        QStringList r;
        // Address first, then name, in the order of the columns: "AA=Belt".
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            r << list->topLevelItem(i)->text(0) + "=" + list->topLevelItem(i)->text(1);
        return r;
    }
    void select(const QString& address)
    {
        const QList<QTreeWidgetItem*> items = list->findItems(address, Qt::MatchExactly, 0);
        // In a helper a failed check returns from the helper only. The test is marked as failed,
        // but the caller goes on with its next line.
        QVERIFY(!items.isEmpty());
        list->setCurrentItem(items.first());
    }

    // Shared with the agent, so a test can still ask the backend after the dialog is gone. As it
    // is declared before the dialog, it is also released after it.
    std::shared_ptr<KyTestDiscoveryBackend> backend;
    std::unique_ptr<KyBluetoothDeviceDialog> dialog;
    // These three widgets belong to the dialog; the pointers are dead once it is reset.
    QTreeWidget* list = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
};

} // namespace

class TstKyBluetoothDeviceDialog : public QObject
{
    Q_OBJECT
private slots:
    // Names, texts (all in the form's translation context), layout places and
    // buddy; status cleared and OK off at the start.
    void form()
    {
        MarkingTranslator translator;
        // Installed only while the dialog is built, since that is when the form fetches its texts.
        // The marks stay in the widgets after the translator is removed.
        QCoreApplication::installTranslator(&translator);
        Fixture f({}, {});
        QCoreApplication::removeTranslator(&translator);
        KyBluetoothDeviceDialog* d = f.dialog.get();
        QCOMPARE(d->objectName(), QString("BluetoothDeviceListDialog"));
        QCOMPARE(d->windowTitle(), QString("~Select device"));
        QCOMPARE(d->size(), QSize(379, 281));
        auto* label = d->findChild<QLabel*>("discoveredDeviceListLabel");
        auto* status = d->findChild<QLabel*>("statusLabel");
        auto* box = d->findChild<QDialogButtonBox*>("buttonBox");
        auto* grid = d->findChild<QGridLayout*>("gridLayout");
        QVERIFY(label && status && box && grid);
        QCOMPARE(label->text(), QString("~&Discovered device list:"));
        // The ampersand in the label makes a shortcut key, which moves the focus to the buddy,
        // here the device list.
        QCOMPARE(label->buddy(), f.list);
        QCOMPARE(f.list->headerItem()->text(0), QString("~Address"));
        QCOMPARE(f.list->headerItem()->text(1), QString("~Device name"));
        QCOMPARE(f.list->columnCount(), 2);
        QVERIFY(status->text().isEmpty());
        QCOMPARE(box->orientation(), Qt::Horizontal);
        QCOMPARE(box->standardButtons(), QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
        QVERIFY(!f.ok->isEnabled());
        const QList<QWidget*> order{label, f.list, status, box};
        // The position in the list is the grid row, so this checks the order from top to bottom.
        for (int row = 0; row < order.size(); ++row)
            QCOMPARE(grid->itemAtPosition(row, 0)->widget(), order.at(row));
    }

    // LE devices are rows before the constructor returns; classic rows and
    // the status follow; a device that leaves a report and comes back gets
    // a second row.
    void rows()
    {
        // The first report adds Logger and repeats Belt, which already has its row. The second
        // lacks Logger, the third brings it back, and it is announced again. Rows are not taken
        // away, so Logger ends up with two.
        Fixture f({"Belt@AA"}, {"ok:Logger@01,Belt@AA", "ok:Belt@AA", "ok:Logger@01"});
        // Checked before the event loop has run, so only the known low energy device can be there.
        QCOMPARE(f.rows(), QStringList{"AA=Belt"});
        QTRY_COMPARE(f.rows(), (QStringList{"AA=Belt", "01=Logger", "01=Logger"}));
        auto* status = f.dialog->findChild<QLabel*>("statusLabel");
        QTRY_COMPARE(status->text(), QString("Scanning ..."));
        // The fourth inquiry finds the script used up and blocks, which shows that discovery goes
        // on after the scripted cycles.
        QVERIFY(f.backend->waitUntilBlocked());
    }

    // OK follows the current row.
    void okButton()
    {
        Fixture f({"Belt@AA", "Watch@BB"}, {});
        // The list already has two rows; having rows is not enough, one must be current.
        QVERIFY(!f.ok->isEnabled());
        f.select("BB");
        QVERIFY(f.ok->isEnabled());
        f.list->setCurrentItem(nullptr);
        QVERIFY(!f.ok->isEnabled());
        f.select("AA");
        QVERIFY(f.ok->isEnabled());
        // Emptying the list takes the current row away without a click, and the button has to
        // notice that too.
        f.list->clear();
        QVERIFY(!f.ok->isEnabled());
    }

    // What getSelectedBTDeviceInfo gives after OK or Cancel; accepting
    // stops discovery.
    void selection_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::addColumn<QString>("row");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<QString>("selected");
        QTest::newRow("LE device") << QStringList() << "AA" << true << "Belt@AA";
        QTest::newRow("classic device") << QStringList{"ok:Logger@01"} << "01" << true << "Logger@01";
        // The report names only Logger, so Belt is no longer a known device although its row is
        // still shown. Accepting that row gives an empty info, which the test prints as "@", with
        // an empty name and address.
        QTest::newRow("device dropped by a later report") << QStringList{"ok:Logger@01"} << "AA" << true << "@";
        QTest::newRow("cancel") << QStringList() << "AA" << false << "@";
        QTest::newRow("OK without a current row") << QStringList() << "" << true << "@";
    }
    void selection()
    {
        QFETCH(QStringList, script);
        QFETCH(QString, row);
        QFETCH(bool, accept);
        QFETCH(QString, selected);
        Fixture f({"Belt@AA"}, script);
        // The inquiry blocks only after the script is used up, so the reports are complete by
        // then. Their rows still have to come through the event loop, hence the wait on the next
        // line.
        QVERIFY(f.backend->waitUntilBlocked());
        // One row for Belt and one for each script entry, as each entry names one new device.
        QTRY_COMPARE(f.list->topLevelItemCount(), 1 + script.size());
        if (!row.isEmpty())
            f.select(row);
        // Has to exist before the button is pressed, because the signal comes during the click.
        QSignalSpy finished(f.dialog.get(), &QDialog::finished);
        if (accept && !row.isEmpty())
            f.ok->click();
        else if (accept)
            f.dialog->accept();
        else
            f.cancel->click();
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), int(accept ? QDialog::Accepted : QDialog::Rejected));
        const KyBluetoothDeviceInfo info = f.dialog->getSelectedBTDeviceInfo();
        QCOMPARE(info.getName() + "@" + info.getAddress(), selected);
        // Accepting with a row stopped the inquiry thread.
        QCOMPARE(f.backend->isBlocked(), !(accept && !row.isEmpty()));
    }

    // Closing the dialog while an inquiry runs or between cycles ends
    // discovery at once.
    void closeIsPrompt_data()
    {
        QTest::addColumn<QStringList>("script");
        QTest::newRow("inquiry running") << QStringList();
        QTest::newRow("between cycles") << QStringList{"ok:Logger@01"};
    }
    void closeIsPrompt()
    {
        QFETCH(QStringList, script);
        // Uses the agent's regular interval instead of 1 ms, so that the second row really closes
        // the dialog during the pause between two cycles.
        Fixture f({}, script, KyBluetoothDiscoveryAgent::CycleIntervalMs);
        f.dialog->show();
        // Waits for the state the row is named after: a blocked inquiry, or the first device on
        // show, after which the agent is in its pause.
        if (script.isEmpty())
            QVERIFY(f.backend->waitUntilBlocked());
        else
            QTRY_COMPARE(f.list->topLevelItemCount(), 1);
        f.dialog->close();
        QElapsedTimer timer;
        timer.start();
        // The timer covers the destruction of the dialog. If the inquiry were not interrupted, or
        // the pause were slept to its end, this would take too long.
        f.dialog.reset();
        QVERIFY2(timer.elapsed() < 2000, qPrintable(QString::number(timer.elapsed())));
        // The backend outlives the dialog. It clears this flag only when the interrupted inquiry
        // returns, so a false here means that no inquiry is left waiting.
        QVERIFY(!f.backend->isBlocked());
    }
};

// Widgets need a full QApplication, unlike the device test.
QTEST_MAIN(TstKyBluetoothDeviceDialog)
#include "tst_kybluetoothdevicedialog.moc"
