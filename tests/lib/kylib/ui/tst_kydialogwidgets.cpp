#include <QtTest/QtTest>

#include "kycombobox.h"
#include "kydialogprovider.h"
#include "kyfiledialog.h"
#include "kyprogressdialog.h"

#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QProgressBar>

#include <atomic>
#include <functional>
#include <thread>

namespace {
// Runs `act` on the first modal widget of type T once it is shown.
template <class T>
void whenModal(std::function<void(T*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* w = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}
} // namespace

// The built-in provider shows real widgets (offscreen platform).
class TestKyDialogWidgets : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // Read by KyFileDialog when it is first used.
        qputenv("KY_DONT_USE_NATIVE_FILE_DIALOGS", "1");
    }

    void questionBox()
    {
        KyDialogProvider* dialogs = KyDialogProvider::current();
        QString shownText;
        whenModal<QMessageBox>([&](QMessageBox* box) {
            shownText = box->text();
            box->button(QMessageBox::Yes)->click();
        });
        QVERIFY(dialogs->askYesNo(nullptr, "Warning", "Remove it?"));
        QCOMPARE(shownText, QString("Remove it?"));

        whenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::No)->click(); });
        QVERIFY(!dialogs->askYesNo(nullptr, "Warning", "Remove it?"));
    }

    void fileDialogUsesQtDialog()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("log.csv");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();

        QVERIFY(KyFileDialog::instance()->options().testFlag(QFileDialog::DontUseNativeDialog));
        bool qtDialog = false;
        whenModal<QFileDialog>([&](QFileDialog* d) {
            qtDialog = d->testOption(QFileDialog::DontUseNativeDialog);
            // Typed as a user would; selectFile() leaves a focused name field alone.
            auto* name = d->findChild<QLineEdit*>("fileNameEdit");
            QVERIFY(name);
            name->setText(path);
            static_cast<QDialog*>(d)->accept(); // QFileDialog::accept is protected
        });
        QCOMPARE(KyFileDialog::getOpenFileName(nullptr, "Open", dir.path(), "CSV (*.csv)"), path);
        QVERIFY(qtDialog);
    }

    void progressDialog()
    {
        auto progress = KyDialogProvider::current()->openProgress(nullptr, "Copying", "Abort Copy", 0, 1000);
        auto* dialog = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<KyProgressDialog*>(w))
                    return p;
            return static_cast<KyProgressDialog*>(nullptr);
        }();
        QVERIFY(dialog);
        QPointer<KyProgressDialog> alive(dialog);
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        progress->setValue(250);
        QCOMPARE(dialog->value(), 250);
        QVERIFY(!progress->wasCanceled());
        dialog->cancel(); // what the "Abort Copy" button does
        QVERIFY(progress->wasCanceled());
        progress.reset();
        QVERIFY(alive.isNull()); // closed with its handle
    }

    // A worker hammering the value causes at most one update per 100 ms tick,
    // and the last value is shown.
    void progressDialogThrottle()
    {
        KyProgressDialog dialog("Working", "Abort", 0, 100000);
        auto* bar = dialog.findChild<QProgressBar*>();
        QVERIFY(bar);
        QSignalSpy updates(bar, &QProgressBar::valueChanged);

        QElapsedTimer timer;
        timer.start();
        std::thread worker([&dialog] {
            for (int i = 1; i <= 1000; ++i) {
                dialog.asynchSetProgressValue(i);
                if (i % 20 == 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        while (timer.elapsed() < 350)
            QTest::qWait(10);
        worker.join();
        QTRY_COMPARE(dialog.value(), 1000);
        const int ticks = int(timer.elapsed() / 100) + 1;
        QVERIFY2(updates.count() <= ticks, qPrintable(QString("%1 updates in %2 ticks").arg(updates.count()).arg(ticks)));
        QVERIFY(updates.count() >= 1);

        // No change, no update.
        const int before = updates.count();
        QTest::qWait(250);
        QCOMPARE(updates.count(), before);
    }

    // The wheel over the combo box is left (ignored) for the view around it,
    // which then scrolls; the selection stays.
    void comboBoxLeavesWheelToView()
    {
        KyComboBox combo;
        combo.addItems({"a", "b", "c"});
        combo.setCurrentIndex(1);
        combo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&combo));
        for (int delta : {-120, 120}) {
            const QPoint pos = combo.rect().center();
            QWheelEvent wheel(pos, combo.mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            wheel.accept();
            QApplication::sendEvent(&combo, &wheel);
            QVERIFY(!wheel.isAccepted());
            QCOMPARE(combo.currentIndex(), 1);
        }
    }
};

QTEST_MAIN(TestKyDialogWidgets)
#include "tst_kydialogwidgets.moc"
