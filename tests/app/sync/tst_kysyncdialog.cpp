// The sync dialog end to end on 127.0.0.1: the first phone that answers
// discovery is listed and its sessions shown without a click, two sessions
// ticked are downloaded and imported; an FTP location is added (its password
// only in the credential store), listed without password, used and deleted;
// the password is sought in every output. Also the size texts and the
// location dialog's OK button.
#include "kyandroidimporttreewidgetitem.h"
#include "kycredentialstore.h"
#include "kyftplocationeditdialog.h"
#include "kyglobalsettings.h"
#include "kysyncdialog.h"
#include "kysyncnetwork.h"
#include "kytestdialogrunner.h"
#include "kytestftpserver.h"
#include "kytestphone.h"
#include "kytestproject.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QtTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

namespace {
const char* const FtpPassword = "Qz-9-ftp-secret";

QStringList g_log;
QLoggingCategory::CategoryFilter s_previousFilter = nullptr;
// The sync's debug lines on, whatever the environment's rules say.
void enableSyncDebug(QLoggingCategory* category)
{
    if (s_previousFilter)
        s_previousFilter(category);
    if (qstrncmp(category->categoryName(), "pelkora.app.sync", 16) == 0)
        category->setEnabled(QtDebugMsg, true);
}
void captureMessages(QtMsgType, const QMessageLogContext&, const QString& message)
{
    g_log << message;
}

bool writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

quint16 freeUdpPort()
{
    QUdpSocket s;
    s.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return s.localPort();
}

struct Imported
{
    QString directoryName;
    QMap<QString, QByteArray> files;
};
} // namespace

class tst_KySyncDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        KyCredentialStore::setSecretServiceEnabled(false);
        QVERIFY(m_settingsDir.isValid() && m_projectDir.isValid() && m_phoneRoot.isValid() && m_ftpRoot.isValid());
        m_settings = new KyGlobalSettings(m_settingsDir.path());
        m_settings->load();
        m_project = new KyTestProject(QStringLiteral("P"), m_projectDir.path());
        // The phone: two sessions and their files.
        QVERIFY(writeFile(m_phoneRoot.filePath("list.xml"),
                          "<SessionList>"
                          "<Session name=\"Late\" comment=\"second\" dirname=\"CAN_20200131_235959\" size=\"1025\">"
                          "<File name=\"can.gz\"/></Session>"
                          "<Session name=\"Early\" comment=\"first\" dirname=\"CAN_20200101_080000\" size=\"1024\">"
                          "<File name=\"can.gz\"/><File name=\"gps.gz\"/></Session>"
                          "<Session name=\"Empty\" dirname=\"CAN_20200202_000000\" size=\"0\"/></SessionList>"));
        QVERIFY(writeFile(m_phoneRoot.filePath("CAN_20200131_235959/can.gz"), "late can"));
        QVERIFY(writeFile(m_phoneRoot.filePath("CAN_20200101_080000/can.gz"), "early can"));
        QVERIFY(writeFile(m_phoneRoot.filePath("CAN_20200101_080000/gps.gz"), QByteArray(70000, 'g')));
        // The FTP location: one session without metadata.
        QVERIFY(writeFile(m_ftpRoot.filePath("CAN_20190704_101010/data.gz"), "ftp data"));
        // Developer log lines are sought for the password too.
        s_previousFilter = QLoggingCategory::installFilter(enableSyncDebug);
        qInstallMessageHandler(captureMessages);
    }

    void cleanupTestCase()
    {
        qInstallMessageHandler(nullptr);
        m_project.reset();
        m_settings.reset();
    }

    void phoneEndToEnd()
    {
        const quint16 replyPort = freeUdpPort();
        KyTestPhone phone(m_phoneRoot.path(), {"auto"},
                          {"--reply-port", QString::number(replyPort), "--reply", "x,/127.0.0.1,Pixel,K9"});
        QVERIFY2(phone.start(), qPrintable(phone.error()));
        KySyncNetwork n;
        n.discoveryReplyPort = replyPort;
        n.discoveryRequestPort = phone.udpPort();
        n.transferPort = phone.port();
        n.broadcastTargets = [] { return QList<QHostAddress>{QHostAddress("127.0.0.1")}; };
        const KySyncNetwork previous = KySyncNetwork::setCurrent(n);

        QList<Imported> imports;
        KySyncDialog dialog(nullptr, [&imports](KyProject*, const QString& dir, const QString*, bool move) {
            QVERIFY(move);
            Imported i{QDir(dir).dirName(), {}};
            for (const QString& f : QDir(dir).entryList(QDir::Files))
                i.files.insert(f, readFile(dir + '/' + f));
            imports << i;
        });
        dialog.setProject(m_project.data());
        QCOMPARE(dialog.objectName(), QStringLiteral("KySyncDialog"));
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Synchronize with Android device"));
        auto* devices = dialog.findChild<QComboBox*>("deviceList");
        auto* tree = dialog.findChild<QTreeWidget*>("androidImportTreeWidget");
        auto* sync = dialog.findChild<QPushButton*>("syncButton");
        auto* download = dialog.findChild<QPushButton*>("downloadButton");
        auto* protocol = dialog.findChild<QComboBox*>("protocolTypeComboBox");
        auto* progress = dialog.findChild<QProgressBar*>("progressBar");
        QCOMPARE(devices->currentText(), QStringLiteral("No devices discovered ..."));
        QVERIFY(!sync->isEnabled());
        QVERIFY(!download->isEnabled());
        QVERIFY(dialog.findChild<QPushButton*>("addButton")->isHidden());

        // The first answer lists the phone and its sessions, no click.
        QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), 3, 8000);
        QCOMPARE(devices->count(), 1);
        QCOMPARE(devices->currentText(), QStringLiteral("Pixel,K9"));
        QVERIFY(sync->isEnabled());
        QCOMPARE(tree->headerItem()->text(3), QStringLiteral("Size"));
        QTreeWidgetItem* first = tree->topLevelItem(0); // sorted by date
        QCOMPARE(first->text(1), QStringLiteral("Early"));
        QCOMPARE(first->text(2), QStringLiteral("2020-01-01T08:00:00"));
        QCOMPARE(first->text(3), QStringLiteral("1024 bytes"));
        QCOMPARE(first->text(4), QStringLiteral("first"));
        QCOMPARE(tree->topLevelItem(1)->text(3), QStringLiteral("1.00 Kb"));
        QCOMPARE(first->checkState(0), Qt::Unchecked);

        // Checking and unchecking the last checked one disables Import again.
        first->setCheckState(0, Qt::Checked);
        QVERIFY(download->isEnabled());
        first->setCheckState(0, Qt::Unchecked);
        QVERIFY(!download->isEnabled());

        first->setCheckState(0, Qt::Checked);
        tree->topLevelItem(1)->setCheckState(0, Qt::Checked);
        tree->topLevelItem(2)->setCheckState(0, Qt::Checked); // lists no files
        QStringList projectLog;
        connect(m_project.data(), &KyComponent::newLogMessage, this,
                [&projectLog](const QString& m) { projectLog << m; });
        QSignalSpy finished(dialog.controller(), &KyTransferController::importFinished);
        download->click();
        QVERIFY(!protocol->isEnabled());
        QVERIFY(!tree->isEnabled());
        QVERIFY(!devices->isEnabled());
        QVERIFY(!progress->isHidden());
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(imports.size(), 2);
        QCOMPARE(imports.at(0).directoryName, QStringLiteral("CAN_20200101_080000"));
        QCOMPARE(imports.at(0).files.value("can.gz"), QByteArray("early can"));
        QCOMPARE(imports.at(0).files.value("gps.gz"), QByteArray(70000, 'g'));
        QCOMPARE(imports.at(1).directoryName, QStringLiteral("CAN_20200131_235959"));
        QCOMPARE(imports.at(1).files.value("can.gz"), QByteArray("late can"));
        // Said in the project's log, where the next status line does not
        // replace it.
        QCOMPARE(projectLog.filter("WARNING"),
                 QStringList{"(P) WARNING: session CAN_20200202_000000 lists no files, not imported"});
        disconnect(m_project.data(), &KyComponent::newLogMessage, this, nullptr);
        QVERIFY(protocol->isEnabled() && tree->isEnabled() && devices->isEnabled() && download->isEnabled());
        QVERIFY(progress->isHidden());
        KySyncNetwork::setCurrent(previous);
    }

    // Closing the dialog while a file is on its way ends everything: the
    // temporary directory goes, no timer or socket fires afterwards.
    void closedDuringDownload()
    {
        const quint16 replyPort = freeUdpPort();
        KyTestPhone phone(m_phoneRoot.path(), {"list:whole", "silent"},
                          {"--reply-port", QString::number(replyPort), "--reply", "x,127.0.0.1,Pixel,K9"});
        QVERIFY2(phone.start(), qPrintable(phone.error()));
        KySyncNetwork n;
        n.discoveryReplyPort = replyPort;
        n.discoveryRequestPort = phone.udpPort();
        n.transferPort = phone.port();
        n.broadcastTargets = [] { return QList<QHostAddress>{QHostAddress("127.0.0.1")}; };
        const KySyncNetwork previous = KySyncNetwork::setCurrent(n);
        int imports = 0;
        auto* dialog = new KySyncDialog(nullptr, [&imports](KyProject*, const QString&, const QString*, bool) { ++imports; });
        dialog->setProject(m_project.data());
        auto* tree = dialog->findChild<QTreeWidget*>("androidImportTreeWidget");
        QTRY_COMPARE_WITH_TIMEOUT(tree->topLevelItemCount(), 3, 8000);
        tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
        const QString temporary = dialog->controller()->temporaryPath();
        QVERIFY(QFileInfo(temporary).isDir());
        dialog->findChild<QPushButton*>("downloadButton")->click();
        QVERIFY(phone.waitFor("REQ ", 2));
        delete dialog;
        QVERIFY(!QFileInfo::exists(temporary));
        QVERIFY(phone.waitFor("CLOSED", 2));
        QTest::qWait(2500); // past the transfer's time-out and a discovery cycle
        QCOMPARE(imports, 0);
        KySyncNetwork::setCurrent(previous);
    }

    void ftpLocationEndToEnd()
    {
        KyTestFtpServer server(m_ftpRoot.path(), "crew", FtpPassword);
        QVERIFY2(server.start(), qPrintable(server.error()));
        KySyncNetwork n;
        n.discoveryReplyPort = freeUdpPort();
        n.broadcastTargets = [] { return QList<QHostAddress>(); };
        const KySyncNetwork previous = KySyncNetwork::setCurrent(n);
        g_log.clear();

        QList<Imported> imports;
        KySyncDialog dialog(nullptr, [&imports](KyProject*, const QString& dir, const QString*, bool) {
            Imported i{QDir(dir).dirName(), {}};
            for (const QString& f : QDir(dir).entryList(QDir::Files))
                i.files.insert(f, readFile(dir + '/' + f));
            imports << i;
        });
        dialog.setProject(m_project.data());
        auto* devices = dialog.findChild<QComboBox*>("deviceList");
        auto* tree = dialog.findChild<QTreeWidget*>("androidImportTreeWidget");
        auto* label = dialog.findChild<QLabel*>("actionLabel");
        dialog.findChild<QComboBox*>("protocolTypeComboBox")->setCurrentIndex(1);
        QCOMPARE(devices->currentText(), QStringLiteral("No FTP locations defined"));
        QVERIFY(!dialog.findChild<QPushButton*>("addButton")->isHidden());
        QVERIFY(!dialog.findChild<QPushButton*>("deleteButton")->isHidden());
        QCOMPARE(tree->topLevelItemCount(), 0);
        QStringList status;
        connect(dialog.controller(), &KyTransferController::newStatusMessage, this,
                [&status](const QString& s) { status << s; });

        KyTestDialogRunner runner;
        runner.answers << [&server](QDialog* d) {
            auto* ok = d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
            d->findChild<QLineEdit*>("displayNameEdit")->setText("Lab");
            if (ok->isEnabled())
                return int(QDialog::Rejected); // OK needs a server address
            d->findChild<QLineEdit*>("serverAddressEdit")->setText(QString(" 127.0.0.1:%1 ").arg(server.port()));
            d->findChild<QLineEdit*>("userEdit")->setText("crew");
            d->findChild<QLineEdit*>("passwordEdit")->setText(FtpPassword);
            return int(ok->isEnabled() ? QDialog::Accepted : QDialog::Rejected);
        };
        dialog.findChild<QPushButton*>("addButton")->click();
        QCOMPARE(runner.objectNames, QStringList{"FTPLocationEditDialog"});
        QCOMPARE(runner.titles, QStringList{"FTP Location"});
        const QString shown = QString("Lab - ftp://crew@127.0.0.1:%1/").arg(server.port());
        QCOMPARE(devices->currentText(), shown);
        QCOMPARE(KyCredentialStore::readSecret(m_settings->ftpPasswordKey("Lab")), QString(FtpPassword));

        // The new location is used (port from the address, password from the store).
        QTRY_VERIFY2_WITH_TIMEOUT(tree->topLevelItemCount() == 1, qPrintable(status.join('\n')), 15000);
        QCOMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("<un-named>"));
        QCOMPARE(tree->topLevelItem(0)->text(4), QStringLiteral("Meta-data missing for session"));
        QCOMPARE(label->text(), QStringLiteral("Download of session list done"));

        // A phone's reply while FTP is chosen changes nothing.
        QUdpSocket phone;
        phone.writeDatagram("x,127.0.0.1,Pixel,K9", QHostAddress::LocalHost, n.discoveryReplyPort);
        QTRY_COMPARE(dialog.discoverer()->getDeviceList().size(), 1);
        QCOMPARE(devices->count(), 1);
        QCOMPARE(devices->currentText(), shown);

        QSignalSpy finished(dialog.controller(), &KyTransferController::importFinished);
        tree->topLevelItem(0)->setCheckState(0, Qt::Checked);
        dialog.findChild<QPushButton*>("downloadButton")->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QCOMPARE(imports.size(), 1);
        QCOMPARE(imports.first().files.value("data.gz"), QByteArray("ftp data"));
        QCOMPARE(label->text(), QStringLiteral("Download complete!"));

        // The password in no output: status, items, log, records, file.
        QStringList outputs = status + g_log;
        for (int i = 0; i < devices->count(); ++i)
            outputs << devices->itemText(i) << devices->itemData(i).toString();
        for (int i = 0; i < tree->topLevelItemCount(); ++i) {
            auto* item = static_cast<KyAndroidImportTreeWidgetItem*>(tree->topLevelItem(i));
            for (int c = 0; c < 5; ++c)
                outputs << item->text(c);
            outputs << item->session()->location << item->session()->name << item->session()->dirName;
        }
        QVERIFY2(g_log.join("\n").contains("request session list"), qPrintable(g_log.join("\n").left(2000)));
        for (const QString& line : outputs)
            QVERIFY2(!line.contains(FtpPassword), qPrintable(line));
        QVERIFY(m_settings->save());
        const QByteArray file = readFile(m_settings->getSettingsFilePath());
        QVERIFY(file.contains("display_name=\"Lab\""));
        QVERIFY(!file.contains(FtpPassword));

        // Deleting the location drops it and its password.
        dialog.findChild<QPushButton*>("deleteButton")->click();
        QCOMPARE(devices->currentText(), QStringLiteral("No FTP locations defined"));
        QVERIFY(m_settings->getFTPLocationList().isEmpty());
        QVERIFY(KyCredentialStore::readSecret(m_settings->ftpPasswordKey("Lab")).isEmpty());
        KySyncNetwork::setCurrent(previous);
    }

    void sizeText_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("text");
        QTest::newRow("1024") << qint64(1024) << "1024 bytes";
        QTest::newRow("1025") << qint64(1025) << "1.00 Kb";
        QTest::newRow("2^20") << qint64(1048576) << "1024.00 Kb";
        QTest::newRow("2^30") << qint64(1073741824) << "1024.00 Mb";
        QTest::newRow("2^30 + 1") << qint64(1073741825) << "1.00 Gb";
        QTest::newRow("0") << qint64(0) << "0 bytes";
    }

    void sizeText()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, text);
        QCOMPARE(KyAndroidImportTreeWidgetItem::sizeText(bytes), text);
    }

    void locationDialog_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("url");
        QTest::newRow("all given, port kept") << "Lab"
                                              << " files.example:2121 "
                                              << " /logs/car 1 " << true << "ftp://u:p w@files.example:2121/logs/car 1";
        QTest::newRow("no port") << "Lab"
                                 << "files.example"
                                 << "/" << true << "ftp://u:p w@files.example/";
        QTest::newRow("empty server") << "Lab"
                                      << ""
                                      << "/" << false << "";
        QTest::newRow("blank directory") << "Lab"
                                         << "files.example"
                                         << "   " << false << "";
        QTest::newRow("blank name") << "  "
                                    << "files.example"
                                    << "/" << false << "";
    }

    void locationDialog()
    {
        QFETCH(QString, name);
        QFETCH(QString, server);
        QFETCH(QString, directory);
        QFETCH(bool, ok);
        QFETCH(QString, url);
        KyFTPLocationEditDialog d;
        auto* okButton = d.findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Ok);
        QVERIFY(!okButton->isEnabled()); // only the initial "/" set
        QCOMPARE(d.findChild<QLineEdit*>("remoteDirectoryEdit")->text(), QStringLiteral("/"));
        QCOMPARE(d.findChild<QLineEdit*>("passwordEdit")->echoMode(), QLineEdit::PasswordEchoOnEdit);
        d.findChild<QLineEdit*>("displayNameEdit")->setText(name);
        d.findChild<QLineEdit*>("serverAddressEdit")->setText(server);
        d.findChild<QLineEdit*>("remoteDirectoryEdit")->setText(directory);
        d.findChild<QLineEdit*>("userEdit")->setText(" u ");
        d.findChild<QLineEdit*>("passwordEdit")->setText("p w");
        QCOMPARE(okButton->isEnabled(), ok);
        QCOMPARE(d.getDisplayName(), name);
        if (ok)
            QCOMPARE(d.getURL().toString(), url);
    }

private:
    QTemporaryDir m_settingsDir;
    QTemporaryDir m_projectDir;
    QTemporaryDir m_phoneRoot;
    QTemporaryDir m_ftpRoot;
    KyReference<KyGlobalSettings> m_settings;
    KyReference<KyTestProject> m_project;
};

QTEST_MAIN(tst_KySyncDialog)
#include "tst_kysyncdialog.moc"
