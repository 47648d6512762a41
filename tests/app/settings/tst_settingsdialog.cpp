// The settings dialog against a settings file in a temporary folder and the
// real virtual CAN plug-in of the build tree: what it shows for an empty
// file, what OK writes, what Cancel keeps, the virtual CAN tab, the shortcut
// editor's key capture, and the main window running it.

#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kycanchannel.h"
#include "kycommand.h"
#include "kycommandmap.h"
#include "kycredentialstore.h"
#include "kyfilterlineedit.h"
#include "kyglobalsettings.h"
#include "kyremoteaccessserver.h"
#include "kysettingsdialog.h"
#include "kytestdialogrunner.h"
#include "kywindowtestfixture.h"
#include "mainwindowform.h"

#include <QtNetwork/QNetworkProxy>
#include <QtTest/QtTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTreeWidget>

#include <memory>

namespace {

struct Key
{
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;
};

// The file's values, read by a settings object of its own.
struct FileReader
{
    KyReference<KyGlobalSettings> settings;
    explicit FileReader(const QString& dir)
    {
        settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(dir));
        settings->load();
    }
};

} // namespace

Q_DECLARE_METATYPE(QList<Key>)

class TestSettingsDialog : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyGlobalSettings> m_settings;
    KyCANDriver* m_driver = nullptr;

    QString settingsDir() const { return m_dir->path() + QStringLiteral("/settings"); }

    KyReference<KyCommand> addCommand(const QString& id, const QString& label, const QString& shortcut)
    {
        KyReference<KyCommand> command(new KyCommand(id, label, QKeySequence(shortcut)));
        m_settings->getCommandMap()->addCommand(command);
        return command;
    }

    static QTreeWidgetItem* itemOf(KySettingsDialog& d, const QString& group, const QString& name)
    {
        for (int i = 0; i < d.commandList->topLevelItemCount(); ++i) {
            QTreeWidgetItem* g = d.commandList->topLevelItem(i);
            if (g->text(0) != group)
                continue;
            for (int j = 0; j < g->childCount(); ++j)
                if (g->child(j)->text(0) == name)
                    return g->child(j);
        }
        return nullptr;
    }

    static void press(QWidget* w, const Key& k)
    {
        QKeyEvent press(QEvent::KeyPress, k.key, k.modifiers, k.text);
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, k.key, k.modifiers, k.text);
        QApplication::sendEvent(w, &release);
    }

private slots:
    void initTestCase()
    {
        m_dir.reset(new QTemporaryDir);
        m_settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(settingsDir()));
        for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList())
            if (d->getName() == QLatin1String("virtual-can-driver"))
                m_driver = d;
        QVERIFY2(m_driver, "virtual_can_driver not found in plugins/can");
    }

    void init()
    {
        // Each test starts from an empty settings file.
        QFile::remove(m_settings->getSettingsFilePath());
        m_settings = KyReference<KyGlobalSettings>();
        m_settings = KyReference<KyGlobalSettings>(new KyGlobalSettings(settingsDir()));
        m_settings->load();
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }

    void cleanup()
    {
        QMetaObject::invokeMethod(m_driver, "setVirtualCANEnabled", Q_ARG(bool, true));
        QMetaObject::invokeMethod(m_driver, "setNumberOfChannels", Q_ARG(int, 4));
        QMetaObject::invokeMethod(m_driver, "setForwardOnNetworkEnabked", Q_ARG(bool, false));
        qApp->setStyleSheet(QString());
    }

    // An empty settings file: every field as the defaults say.
    void defaultsOfAnEmptyFile()
    {
        KySettingsDialog d;
        QCOMPARE(d.objectName(), QStringLiteral("SettingsDialog"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Settings"));
        QCOMPARE(d.settingsGroupWidget->count(), 4);
        QCOMPARE(d.settingsGroupWidget->currentIndex(), 0);
        QCOMPARE(d.settingsGroupWidget->tabText(3), QStringLiteral("Virtual CAN"));

        QVERIFY(d.noProxyButton->isChecked());
        QVERIFY(!d.httpProxyEdit->isEnabled());
        QVERIFY(!d.httpProxyPasswordLabel->isEnabled());
        QCOMPARE(d.remoteAccessPortLineEdit->text(), QStringLiteral("14776"));
        QVERIFY(!d.enableRemoteAccessCheckBox->isChecked());
        QVERIFY(!d.remoteAccessPortLineEdit->isEnabled());
        QVERIFY(!d.remoteListenAddressLineEdit->isEnabled());
        QVERIFY(d.remoteListenAddressLineEdit->text().isEmpty());

        QVERIFY(d.showExclusionMessageAtStartupCheckBox->isChecked());
        QVERIFY(d.startApplicationWinodwInMaximizedModeCheckBox->isChecked());
        QVERIFY(d.confirmToQuitPelkoraCheckBox->isChecked());
        QVERIFY(!d.openLastProjectAtStartup->isChecked());
        QVERIFY(!d.activateProjectOnStartupCheckBox->isEnabled());
        QVERIFY(!d.directlyStartRecordOnStartup->isEnabled());
        QVERIFY(d.sdkInstallationPathlineEdit->text().isEmpty());
        QCOMPARE(d.themeComboBox->currentText(), QStringLiteral("Fusion (Default)"));

        QVERIFY(d.enableVirtualCANCheckBox->isChecked());
        QCOMPARE(d.numberOfChannelsSpinBox->value(), 4);
        QCOMPARE(d.virtualCANTreeWidget->topLevelItemCount(), 4);
        QCOMPARE(d.virtualCANTreeWidget->topLevelItem(0)->text(1), QStringLiteral("default"));
        QVERIFY(!d.forwardCANTrafficOnNetworkCheckbox->isChecked());
        QCOMPARE(d.broadcastOnUDPPortSpinBox->value(), 42014);
        QVERIFY(!d.broadcastOnUDPPortSpinBox->isEnabled());
        QVERIFY(!d.broadcastOnUDPPortLabel->isEnabled());

        // The proxy widgets follow the radio buttons; the project boxes
        // follow the box above them, keeping their check marks.
        d.webProxyButton->click();
        QVERIFY(d.httpProxyEdit->isEnabled() && d.httpProxyPortLabel->isEnabled());
        d.noProxyButton->click();
        QVERIFY(!d.httpProxyEdit->isEnabled());
        d.openLastProjectAtStartup->setChecked(true);
        d.activateProjectOnStartupCheckBox->setChecked(true);
        QVERIFY(d.directlyStartRecordOnStartup->isEnabled());
        d.openLastProjectAtStartup->setChecked(false);
        QVERIFY(!d.activateProjectOnStartupCheckBox->isEnabled());
        QVERIFY(d.activateProjectOnStartupCheckBox->isChecked());
        QVERIFY(d.directlyStartRecordOnStartup->isEnabled());
    }

    // OK writes every key with the values shown, the remote-service
    // password nowhere in the file; the proxy becomes the application's.
    void okWritesTheFile()
    {
        KyCredentialStore::writeSecret(QStringLiteral("RemoteServicePassword"), QStringLiteral("old"));
        {
            KySettingsDialog d;
            d.enableRemoteAccessCheckBox->setChecked(true);
            QVERIFY(d.remoteListenAddressLineEdit->isEnabled());
            d.remoteListenAddressLineEdit->setText(QStringLiteral(" * "));
            d.remoteAccessPortLineEdit->setText(QStringLiteral("15000"));
            d.confirmToQuitPelkoraCheckBox->setChecked(false);
            d.webProxyButton->click();
            d.httpProxyEdit->setText(QStringLiteral("proxy.local"));
            d.httpProxyPortEdit->setText(QStringLiteral("3128"));
            d.buttonBox->button(QDialogButtonBox::Ok)->click();
        }
        FileReader file(settingsDir());
        KyGlobalSettings* s = file.settings.data();
        QCOMPARE(s->getString(QStringLiteral("RemoteServerPort")), QStringLiteral("15000"));
        QCOMPARE(s->getString(QStringLiteral("RemoteServerListenAddress")), QStringLiteral("*"));
        QVERIFY(s->getSwitch(QStringLiteral("EnableRemoteAccess")));
        QVERIFY(s->getSwitch(QStringLiteral("doNotaskToQuit")));
        QVERIFY(!s->getSwitch(QStringLiteral("doNotShowThisMessageAgain"), true));
        QVERIFY(!s->getSwitch(QStringLiteral("doNotStartApplicationWinodwInMaximizedMode"), true));
        QVERIFY(!s->getSwitch(QStringLiteral("openLastProjectOnStartup"), true));
        QVERIFY(!s->getSwitch(QStringLiteral("LoadSdkPlugin"), true));
        QVERIFY(!s->getSwitch(QStringLiteral("RemoteServiceConnectOnApplStartup"), true));
        QCOMPARE(s->getString(QStringLiteral("RemoteServiceUser"), QStringLiteral("absent")), QString());
        QCOMPARE(s->getString(QStringLiteral("RemoteServiceUnitInstanceName"), QStringLiteral("absent")), QString());
        QCOMPARE(s->getString(QStringLiteral("RemoteServicePassword"), QStringLiteral("absent")),
                 QStringLiteral("absent"));
        QVERIFY(KyCredentialStore::readSecret(QStringLiteral("RemoteServicePassword")).isEmpty());
        QFile raw(file.settings->getSettingsFilePath());
        QVERIFY(raw.open(QIODevice::ReadOnly));
        QVERIFY(!raw.readAll().contains("RemoteServicePassword"));
        QCOMPARE(QNetworkProxy::applicationProxy().type(), QNetworkProxy::HttpProxy);
        QCOMPARE(QNetworkProxy::applicationProxy().hostName(), QStringLiteral("proxy.local"));
        QCOMPARE(QNetworkProxy::applicationProxy().port(), quint16(3128));
    }

    // Cancel keeps what applies at once: the theme and the virtual CAN
    // changes (4 -> 6 channels, seen by the driver at once).
    void cancelKeepsThemeAndVirtualCAN()
    {
        {
            KySettingsDialog d;
            d.themeComboBox->setCurrentIndex(1);
            QVERIFY(!qApp->styleSheet().isEmpty());
            d.numberOfChannelsSpinBox->setValue(6);
            QCOMPARE(m_driver->getChannelCount(), 6);
            QCOMPARE(d.virtualCANTreeWidget->topLevelItemCount(), 6);
            d.enableRemoteAccessCheckBox->setChecked(true);
            d.buttonBox->button(QDialogButtonBox::Cancel)->click();
        }
        QVERIFY(!qApp->styleSheet().isEmpty());
        QCOMPARE(m_driver->getChannelCount(), 6);
        FileReader file(settingsDir());
        QCOMPARE(file.settings->getString(QStringLiteral("UITheme")), QStringLiteral("Ydark"));
        QCOMPARE(file.settings->getString(QStringLiteral("numberOfVirtualCANChannels")), QStringLiteral("6"));
        QVERIFY(!file.settings->getSwitch(QStringLiteral("EnableRemoteAccess")));

        // Reopened: the dark theme selected, six channels.
        m_settings->load();
        KySettingsDialog again;
        QCOMPARE(again.themeComboBox->currentIndex(), 1);
        QCOMPARE(again.numberOfChannelsSpinBox->value(), 6);
        again.themeComboBox->setCurrentIndex(0);
        QVERIFY(qApp->styleSheet().isEmpty());
    }

    // A channel's network: a new name reaches the channel; a blanked one
    // comes back in the cell. Forwarding enables the port field.
    void channelNetworks()
    {
        KySettingsDialog d;
        QTreeWidgetItem* second = d.virtualCANTreeWidget->topLevelItem(1);
        second->setText(1, QStringLiteral("  busB "));
        QCOMPARE(m_driver->getChannel(1)->property("network").toString(), QStringLiteral("busB"));
        second->setText(1, QStringLiteral("   "));
        QCOMPARE(second->text(1), QStringLiteral("busB"));
        QCOMPARE(m_driver->getChannel(1)->property("network").toString(), QStringLiteral("busB"));
        m_driver->getChannel(1)->setProperty("network", QStringLiteral("default"));

        d.forwardCANTrafficOnNetworkCheckbox->setChecked(true);
        QVERIFY(d.broadcastOnUDPPortSpinBox->isEnabled());
        d.enableVirtualCANCheckBox->setChecked(false);
        QVERIFY(!d.virtualCANTreeWidget->isEnabled());
        QVERIFY(!d.broadcastOnUDPPortSpinBox->isEnabled());
        QVERIFY(!d.forwardCANTrafficOnNetworkCheckbox->isEnabled());
    }

    // Keys pressed in the key field, appended to the command's sequence.
    void keyCapture_data()
    {
        QTest::addColumn<QString>("initial");
        QTest::addColumn<bool>("clearFirst");
        QTest::addColumn<QList<Key>>("keys");
        QTest::addColumn<QString>("expected");
        const Qt::KeyboardModifiers none = Qt::NoModifier;
        QTest::newRow("Ctrl+S then Ctrl+D") << "Ctrl+S" << false
                                            << QList<Key>{{Qt::Key_D, Qt::ControlModifier, QString()}}
                                            << "Ctrl+S, Ctrl+D";
        QTest::newRow("cleared, then Ctrl+D") << "Ctrl+S" << true
                                              << QList<Key>{{Qt::Key_D, Qt::ControlModifier, QString()}}
                                              << "Ctrl+D";
        QTest::newRow("a fifth key") << "" << false
                                     << QList<Key>{{Qt::Key_A, none, "a"},
                                                   {Qt::Key_B, none, "b"},
                                                   {Qt::Key_C, none, "c"},
                                                   {Qt::Key_D, none, "d"},
                                                   {Qt::Key_E, none, "e"}}
                                     << "A, B, C, D";
        QTest::newRow("Shift alone") << "F5" << false << QList<Key>{{Qt::Key_Shift, Qt::ShiftModifier, QString()}}
                                     << "F5";
        QTest::newRow("Shift+1 gives !") << "" << false << QList<Key>{{Qt::Key_Exclam, Qt::ShiftModifier, "!"}}
                                         << "!";
        QTest::newRow("Shift+A") << "" << false << QList<Key>{{Qt::Key_A, Qt::ShiftModifier, "A"}} << "Shift+A";
        QTest::newRow("Ctrl+Alt+F2") << "" << false
                                     << QList<Key>{{Qt::Key_F2, Qt::ControlModifier | Qt::AltModifier, QString()}}
                                     << "Ctrl+Alt+F2";
    }
    void keyCapture()
    {
        QFETCH(QString, initial);
        QFETCH(bool, clearFirst);
        QFETCH(QList<Key>, keys);
        QFETCH(QString, expected);
        KyReference<KyCommand> command = addCommand(QStringLiteral("File.Save"), QStringLiteral("Save"), initial);
        KySettingsDialog d;
        QTreeWidgetItem* item = itemOf(d, QStringLiteral("File"), QStringLiteral("Save"));
        QVERIFY(item);
        d.commandList->setCurrentItem(item);
        QVERIFY(d.keyboardSequenceEdit->isEnabled());
        QCOMPARE(d.keyboardSequenceEdit->text(), initial);
        if (clearFirst) {
            emit d.keyboardSequenceEdit->buttonClicked(KyFancyLineEdit::Right);
            QVERIFY(command->getTargetShortcut().isEmpty());
        }
        for (const Key& k : keys)
            press(d.keyboardSequenceEdit, k);
        QCOMPARE(command->getTargetShortcut(), expected);
        QCOMPARE(item->text(2), expected);
        if (!clearFirst)
            QCOMPARE(d.keyboardSequenceEdit->text(), expected);
        QCOMPARE(item->font(2).bold(), expected != initial);
    }

    // Group items empty and disable the key field; an id with several "."
    // is found; Reset brings the default back in the normal weight.
    void selectionAndReset()
    {
        KyReference<KyCommand> deep =
            addCommand(QStringLiteral("XCP.Characteristic.Refresh"), QStringLiteral("Refresh"), "F5");
        addCommand(QStringLiteral("XCP.Characteristic"), QStringLiteral("Characteristic"), "F6");
        deep->setTargetShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
        KySettingsDialog d;
        QTreeWidgetItem* item = itemOf(d, QStringLiteral("XCP"), QStringLiteral("Characteristic.Refresh"));
        QVERIFY(item);
        QTreeWidgetItem* group = item->parent();
        QVERIFY(group->font(0).bold());
        QVERIFY(item->font(2).bold());

        d.commandList->setCurrentItem(item);
        QCOMPARE(d.keyboardSequenceEdit->text(), QStringLiteral("Ctrl+R"));
        d.commandList->setCurrentItem(group);
        QVERIFY(!d.keyboardSequenceEdit->isEnabled());
        QVERIFY(d.keyboardSequenceEdit->text().isEmpty());
        press(d.keyboardSequenceEdit, {Qt::Key_X, Qt::NoModifier, "x"});
        QCOMPARE(deep->getTargetShortcut(), QStringLiteral("Ctrl+R"));

        d.commandList->setCurrentItem(item);
        press(d.keyboardSequenceEdit, {Qt::Key_X, Qt::NoModifier, "x"});
        QCOMPARE(deep->getTargetShortcut(), QStringLiteral("Ctrl+R, X"));
        d.resetButton->click();
        QCOMPARE(deep->getTargetShortcut(), QStringLiteral("F5"));
        QCOMPARE(d.keyboardSequenceEdit->text(), QStringLiteral("F5"));
        QCOMPARE(item->text(2), QStringLiteral("F5"));
        QVERIFY(!item->font(2).bold());
    }

    // Cancel puts back every command's sequence of the opening, also of a
    // command the settings file does not hold yet; OK keeps the edits in
    // the file.
    void cancelRestoresEveryShortcut_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("cancel") << false;
        QTest::newRow("ok") << true;
    }
    void cancelRestoresEveryShortcut()
    {
        QFETCH(bool, accept);
        KyReference<KyCommand> stored = addCommand(QStringLiteral("File.Open"), QStringLiteral("Open"), "Ctrl+O");
        QVERIFY(m_settings->save());
        KyReference<KyCommand> later = addCommand(QStringLiteral("Tools.Generator"), QStringLiteral("Gen"), "F9");
        QMainWindow window;
        auto* action = new QAction(QStringLiteral("gen"), &window);
        window.addAction(action);
        later->addAction(action);
        {
            KySettingsDialog d(&window);
            for (const QString& name : {QStringLiteral("Open"), QStringLiteral("Generator")}) {
                QTreeWidgetItem* item = itemOf(d, name == QLatin1String("Open") ? QStringLiteral("File")
                                                                                : QStringLiteral("Tools"),
                                               name);
                d.commandList->setCurrentItem(item);
                emit d.keyboardSequenceEdit->buttonClicked(KyFancyLineEdit::Right);
                press(d.keyboardSequenceEdit, {Qt::Key_F2, Qt::NoModifier, QString()});
            }
            QCOMPARE(action->shortcut(), QKeySequence(Qt::Key_F2)); // applied while open
            if (accept)
                d.accept();
            else
                d.reject();
        }
        const QString open = accept ? QStringLiteral("F2") : QStringLiteral("Ctrl+O");
        const QString gen = accept ? QStringLiteral("F2") : QStringLiteral("F9");
        QCOMPARE(stored->getTargetShortcut(), open);
        QCOMPARE(later->getTargetShortcut(), gen);
        QCOMPARE(action->shortcut().toString(QKeySequence::PortableText), gen);
        // The file, read into a fresh command map.
        FileReader file(settingsDir());
        KyReference<KyCommand> check(new KyCommand(QStringLiteral("Tools.Generator"), QString(), QKeySequence()));
        file.settings->getCommandMap()->addCommand(check);
        file.settings->loadCommandMap();
        QCOMPARE(check->getTargetShortcut(), accept ? gen : QString());
    }

    // A shortcut of the window pressed in the key field is recorded and
    // does not fire.
    void windowShortcutRecorded()
    {
        KyReference<KyCommand> save = addCommand(QStringLiteral("File.Save"), QStringLiteral("Save"), "");
        QMainWindow window;
        auto* other = new QAction(QStringLiteral("other"), &window);
        window.addAction(other);
        other->setShortcut(QKeySequence(QStringLiteral("Ctrl+K")));
        other->setShortcutContext(Qt::ApplicationShortcut); // reaches the dialog too
        QSignalSpy fired(other, &QAction::triggered);
        window.show();
        KySettingsDialog d(&window);
        d.show();
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        d.commandList->setCurrentItem(itemOf(d, QStringLiteral("File"), QStringLiteral("Save")));
        d.keyboardSequenceEdit->setFocus();
        QTest::keyClick(d.keyboardSequenceEdit, Qt::Key_K, Qt::ControlModifier);
        QCOMPARE(save->getTargetShortcut(), QStringLiteral("Ctrl+K"));
        QCOMPARE(fired.count(), 0);
        d.reject();
    }

    // The main window runs the dialog from its Settings action and then
    // starts, restarts (another listen address) or stops the console.
    void mainWindowRunsTheDialog()
    {
        m_settings->setString(QStringLiteral("RemoteServerPort"), QStringLiteral("0"), true);
        KyTestDialogProvider dialogs;
        KyDockedGui window;
        QVERIFY(!window.getRemoteAccessServer());
        const auto answer = [](bool on, const QString& address) {
            return [on, address](QDialog* dialog) {
                auto* d = qobject_cast<KySettingsDialog*>(dialog);
                d->enableRemoteAccessCheckBox->setChecked(on);
                d->remoteListenAddressLineEdit->setText(address);
                d->accept();
                return int(QDialog::Accepted);
            };
        };
        KyTestDialogRunner runner;
        runner.answers << answer(true, QString());
        window.form()->actionSettings->trigger();
        QCOMPARE(runner.objectNames, QStringList{QStringLiteral("SettingsDialog")});
        KyReference<KyRemoteAccessServer> first = window.getRemoteAccessServer();
        QVERIFY(first);
        for (const QHostAddress& a : first->listenAddresses())
            QVERIFY(a.isLoopback());

        runner.answers << answer(true, QString());
        window.onOpenSetttings();
        QCOMPARE(window.getRemoteAccessServer(), first); // unchanged: kept

        runner.answers << answer(true, QStringLiteral("127.0.0.1"));
        window.onOpenSetttings();
        QVERIFY(window.getRemoteAccessServer());
        QVERIFY(window.getRemoteAccessServer() != first);
        QCOMPARE(window.getRemoteAccessServer()->listenAddresses(),
                 QList<QHostAddress>{QHostAddress(QHostAddress::LocalHost)});

        runner.answers << answer(false, QStringLiteral("127.0.0.1"));
        window.onOpenSetttings();
        QVERIFY(!window.getRemoteAccessServer());
    }
};

QTEST_MAIN(TestSettingsDialog)
#include "tst_settingsdialog.moc"
