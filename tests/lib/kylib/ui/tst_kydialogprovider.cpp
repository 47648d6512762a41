/*
 * Installs a scripted dialog provider in place of the built-in one and checks that questions,
 * messages and file dialogs go through it. Constructing the scripted provider makes it the current
 * one and destroying it brings back the one before, so scopes in the tests decide who answers.
 * Answers are queued first, the calls consume them, and the recorded requests are then compared
 * with what the callers passed. A data-driven test covers how the argument list and an environment
 * value choose between native and Qt file dialogs.
 */
#include <QtTest/QtTest>

#include "kytestdialogprovider.h"
#include "kydialogprovider.h"
#include "kyfiledialog.h"

class TestKyDialogProvider : public QObject
{
    Q_OBJECT
private slots:
    void scriptedAnswers()
    {
        // Taken before the scripted provider exists, so the last comparison can show that the same
        // object is current again once the scope has ended.
        KyDialogProvider* builtIn = KyDialogProvider::current();
        {
            KyTestDialogProvider dialogs;
            QCOMPARE(KyDialogProvider::current(), static_cast<KyDialogProvider*>(&dialogs));
            // Consumed from the front: the first question gets Yes, the second No, and the third
            // finds the queue empty.
            dialogs.yesNoAnswers << true << false;
            // Each list answers one file dialog, not one file: one path, then two paths for the
            // multi-file dialog, then an empty list that acts as a cancel.
            dialogs.fileAnswers << QStringList("/data/in.dbc") << QStringList({"/a", "/b"}) << QStringList();

            QVERIFY(KyDialogProvider::current()->askYesNo(nullptr, "Warning", "Remove?"));
            QVERIFY(!KyDialogProvider::current()->askYesNo(nullptr, "Warning", "Really?"));
            QVERIFY(!KyDialogProvider::current()->askYesNo(nullptr, "Warning", "Unscripted")); // queue empty: No
            KyDialogProvider::current()->showMessage(KyDialogProvider::Critical, nullptr, "Error", "Broken");

            QCOMPARE(KyFileDialog::getOpenFileName(nullptr, "Open database", "/data", "DBC (*.dbc)"),
                     QString("/data/in.dbc"));
            QCOMPARE(KyFileDialog::getOpenFileNames(nullptr, "Open logs"), QStringList({"/a", "/b"}));
            QVERIFY(KyFileDialog::getSaveFileName(nullptr, "Export").isEmpty()); // cancelled

            // Three questions, one message and three file dialogs make seven. The unscripted
            // question counts too, so the message is at index 3 and the file dialogs are at 4 to
            // 6.
            QCOMPARE(dialogs.requests.size(), 7);
            QCOMPARE(dialogs.requests[1].text, QString("Really?"));
            QCOMPARE(dialogs.requests[3].kind, KyTestDialogProvider::Request::Message);
            QCOMPARE(dialogs.requests[3].messageKind, int(KyDialogProvider::Critical));
            const auto& open = dialogs.requests[4];
            QCOMPARE(open.kind, KyTestDialogProvider::Request::Files);
            QCOMPARE(open.fileMode, int(KyDialogProvider::OpenFile));
            QCOMPARE(open.title, QString("Open database"));
            // For a file request, text holds the start directory rather than a prompt.
            QCOMPARE(open.text, QString("/data"));
            QCOMPARE(open.filter, QString("DBC (*.dbc)"));
            QCOMPARE(dialogs.requests[6].fileMode, int(KyDialogProvider::SaveFile));

            // Nested installation restores the outer one.
            {
                KyTestDialogProvider inner;
                QCOMPARE(KyDialogProvider::current(), static_cast<KyDialogProvider*>(&inner));
            }
            QCOMPARE(KyDialogProvider::current(), static_cast<KyDialogProvider*>(&dialogs));
        }
        QCOMPARE(KyDialogProvider::current(), builtIn);
    }

    // The process-wide switch is added to whatever the caller passes.
    void fileDialogOptionsReachTheSeam()
    {
        KyTestDialogProvider dialogs;
        KyFileDialog::getExistingDirectory(nullptr, "Dir", "/tmp");
        KyFileDialog::getOpenFileName(nullptr, "F", QString(), QString(), nullptr, QFileDialog::ReadOnly);
        QCOMPARE(dialogs.requests.size(), 2);
        // Comparing against the instance's own options, not a fixed value, keeps the two checks
        // below valid even when the environment variable is set for the test run.
        const QFileDialog::Options process = KyFileDialog::instance()->options();
        QCOMPARE(dialogs.requests[0].fileMode, int(KyDialogProvider::ExistingDirectory));
        // The call passed no options, so ShowDirsOnly is the default for directory dialogs. The
        // file dialog below gets only the ReadOnly it was given.
        QCOMPARE(dialogs.requests[0].options, QFileDialog::ShowDirsOnly | process);
        QCOMPARE(dialogs.requests[1].options, QFileDialog::ReadOnly | process);
        // This test program is started without the switch.
        QCOMPARE(process, KyFileDialog::optionsFor(QCoreApplication::arguments(),
                                                   qgetenv("KY_DONT_USE_NATIVE_FILE_DIALOGS")));
    }

    void nativeDialogSwitch_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("environment");
        QTest::addColumn<bool>("qtDialogs");
        const QStringList plain{"pelkora", "project.kyp"};
        const QStringList withArg{"pelkora", "--dont-use-native-file-dialogs", "project.kyp"};
        // A default QByteArray is what qgetenv returns for a variable that is not set.
        QTest::newRow("nothing") << plain << QByteArray() << false;
        QTest::newRow("argument") << withArg << QByteArray() << true;
        QTest::newRow("env 1") << plain << QByteArray("1") << true;
        QTest::newRow("env 0") << plain << QByteArray("0") << false;
        QTest::newRow("env true") << plain << QByteArray("true") << false;
        // The value has to be exactly "1"; a trailing blank is not trimmed away.
        QTest::newRow("env 1 with blank") << plain << QByteArray("1 ") << false;
        QTest::newRow("env empty") << plain << QByteArray("") << false;
        QTest::newRow("argument, env 0") << withArg << QByteArray("0") << true;
        // The argument must match as a whole, so a form with "=1" attached does not count.
        QTest::newRow("similar argument")
            << QStringList{"pelkora", "--dont-use-native-file-dialogs=1"} << QByteArray() << false;
    }
    void nativeDialogSwitch()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, environment);
        QFETCH(bool, qtDialogs);
        const QFileDialog::Options options = KyFileDialog::optionsFor(arguments, environment);
        QCOMPARE(options.testFlag(QFileDialog::DontUseNativeDialog), qtDialogs);
        // With the native-dialog flag masked out nothing may remain, so the switch brings in no
        // other option.
        QCOMPARE(options & ~QFileDialog::Options(QFileDialog::DontUseNativeDialog), QFileDialog::Options());
    }
};

QTEST_MAIN(TestKyDialogProvider)
#include "tst_kydialogprovider.moc"
