/*
 * Drives the dialogs through their widgets and checks that a change reaches the filter mode and
 * entry lists of the source at once, with rejected input reported through newLogMessage. The
 * dialog tests fill the private state of a source first, then construct a dialog on it without
 * showing it and look widgets up by object name. Two string helpers flatten model and tree, so
 * that one comparison covers content and order. The playback test at the end needs the virtual bus
 * that initTestCase() brings up; the other dialog tests work on sources without a channel.
 */
#include <QtTest/QtTest>

#include "kycanfdsource.h"
#include "kycanfdsourceprivate.h"
#include "kycanliveplaybacksettingsdialog.h"
#include "kycansource.h"
#include "kycansourceprivate.h"
#include "kycantestbus.h"
#include "kydialogrunner.h"
#include "kyglobalsettings.h"
#include "kylogdatafile.h"
#include "kyplaybacktimer.h"
#include "kytestdialogprovider.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTreeWidget>

// The live-playback settings dialogs of the CAN and CAN FD sources, run
// offscreen: the identifier rule, editing and CSV import change the source's
// filter model in place.

namespace {

// Puts the typed text beside the numbers stored for it, in lower-case hex without a prefix:
// {"0x100", 0x100, 0x7FF} becomes "0x100=100/7ff". A text that failed to parse therefore stands
// out as "abc=0/...", and an empty list gives an empty string.
QString entries(const QList<KyCANFilterEntry>& list)
{
    QStringList out;
    for (const KyCANFilterEntry& e : list)
        out << QStringLiteral("%1=%2/%3").arg(e.idStr).arg(e.id, 0, 16).arg(e.mask, 0, 16);
    return out.join(' ');
}

// Reads what the user sees, identifier text and mask text, in row order. Comparing this apart from
// entries() catches a tree and a model that have drifted apart.
QString rows(QTreeWidget* tree)
{
    QStringList out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out << tree->topLevelItem(i)->text(0) + QLatin1Char('/') + tree->topLevelItem(i)->text(1);
    return out.join(' ');
}

} // namespace

class TestKyCANLivePlaybackSettings : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip the test functions, so none of them has to check the
        // bus or the directory again.
        QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can");
        QVERIFY(m_dir.isValid());
    }

    // Refused texts expect identifier 0. In accepted ones a trailing x, in either case, marks an
    // extended identifier by setting bit 31: 0x18FEF100 | 0x80000000 = 0x98FEF100, and decimal 123
    // = 0x7B becomes 0x8000007B.
    void identifierRule_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<uint>("id");
        QTest::newRow("decimal") << "100" << true << 100u;
        QTest::newRow("0x hex") << "0x7FF" << true << 0x7FFu;
        QTest::newRow("h suffix") << "7FFh" << true << 0x7FFu;
        QTest::newRow("extended hex") << "0x18FEF100x" << true << 0x98FEF100u;
        QTest::newRow("extended decimal") << "123x" << true << 0x8000007Bu;
        QTest::newRow("extended h") << "18FEF100hX" << true << 0x98FEF100u;
        QTest::newRow("upper-case 0X") << "0X7FF" << false << 0u;
        // One more than 0x7FFFFFFF, the largest signed 32-bit value; as a result it would collide
        // with the extended mark in bit 31.
        QTest::newRow("over signed 32 bits") << "0x80000000" << false << 0u;
        // Unlike the next row, this text has white space ahead of the prefix.
        QTest::newRow("white space inside") << " 0x 7FF\n" << false << 0u;
        QTest::newRow("white space around the digits") << "0x 7FF " << true << 0x7FFu;
        QTest::newRow("letters") << "abc" << false << 0u;
        QTest::newRow("empty") << "" << false << 0u;
    }

    void identifierRule()
    {
        QFETCH(QString, text);
        // Starts at 0, so a refusal passes whether the parser clears the output or leaves it
        // untouched.
        quint32 id = 0;
        QTEST(KyCANLivePlaybackSettingsForm::parseIdentifier(text, id), "valid");
        QTEST(id, "id");
    }

    // Mode 2 is "block all" with the accept list in use, mode 1 "accept all" with the block list
    // in use, mode 0 no filters. The model is filled before the dialog is constructed, because the
    // first checks read the widgets as the constructor left them.
    void modesAndEditing()
    {
        KyReference<KyCANFDSource> source(new KyCANFDSource(nullptr, -1, nullptr));
        QStringList log;
        connect(source.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        KyCANFDSourcePrivate* d = source->getPrivate();
        d->filterMode = 2;
        d->ignoreTxErrors = true;
        d->acceptList << KyCANFilterEntry{"0x100", 0x100, 0x7FF} << KyCANFilterEntry{"0x200", 0x200, 0xFFFFFFFF}
                      << KyCANFilterEntry{"0x300", 0x300, 0xFFFFFFFF};
        {
            KyCANFDLivePlaybackSettingsDialog dialog(source.data(), nullptr);
            QVERIFY(find<QRadioButton>(dialog, "block_all_radio_button")->isChecked());
            QVERIFY(find<QCheckBox>(dialog, "ignore_tx_errors_checkbox")->isChecked());
            QTreeWidget* accept = find<QTreeWidget>(dialog, "accept_can_id_list");
            QTreeWidget* block = find<QTreeWidget>(dialog, "block_can_id_list");
            // The tree and its buttons follow the mode together: with mode 2 the accept side can
            // be edited and the block side is off.
            QVERIFY(accept->isEnabled() && find<QPushButton>(dialog, "add_accept_filter_button")->isEnabled());
            QVERIFY(!block->isEnabled() && !find<QPushButton>(dialog, "from_csv_block_filter_button")->isEnabled());
            QCOMPARE(rows(accept), QStringLiteral("0x100/7FF 0x200/FFFFFFFF 0x300/FFFFFFFF"));

            // Add after the current (second) row: third place in list and model.
            accept->setCurrentItem(accept->topLevelItem(1));
            find<QPushButton>(dialog, "add_accept_filter_button")->click();
            QCOMPARE(rows(accept), QStringLiteral("0x100/7FF 0x200/FFFFFFFF 0/FFFFFFFF 0x300/FFFFFFFF"));
            // The model is compared as well as the tree, since a later edit of row n has to land
            // in entry n. A new entry starts with identifier 0 and a mask of all ones.
            QCOMPARE(entries(d->acceptList), QStringLiteral("0x100=100/7ff 0x200=200/ffffffff 0=0/ffffffff "
                                                            "0x300=300/ffffffff"));
            // Edits: a bad ID keeps its text with identifier 0; a mask is hex.
            accept->topLevelItem(2)->setText(0, QStringLiteral("abc"));
            // setText() emits itemChanged just as typing in the cell does, so the model can be
            // checked right away without running the event loop.
            accept->topLevelItem(2)->setText(1, QStringLiteral("7ff"));
            // Picks the third entry; splitting at spaces works because none of the texts used here
            // contains one.
            QCOMPARE(entries(d->acceptList).section(' ', 2, 2), QStringLiteral("abc=0/7ff"));
            QVERIFY(log.join('\n').contains(QStringLiteral("ERROR: failed to parse ID: abc\n")));
            accept->topLevelItem(0)->setText(1, QStringLiteral("zz"));
            // The mask was 0x7FF before, so this shows that a text that is not hex replaces it
            // with all ones instead of keeping the old value.
            QCOMPARE(d->acceptList[0].mask, 0xFFFFFFFFu);
            QVERIFY(log.join('\n').contains(QStringLiteral("ERROR: failed to parse filter mask: zz")));
            // Delete the current row.
            accept->setCurrentItem(accept->topLevelItem(3));
            find<QPushButton>(dialog, "delete_accept_filter_button")->click();
            QCOMPARE(d->acceptList.size(), 3);

            // Checking one radio button unchecks the other, and the mode must change from 2 to 1
            // while the dialog is still open.
            find<QRadioButton>(dialog, "accept_all_radio_button")->setChecked(true);
            QCOMPARE(d->filterMode, 1);
            QVERIFY(block->isEnabled() && !accept->isEnabled());
            // The block list is empty and has no current row to add after, so the new entry
            // becomes the first.
            find<QPushButton>(dialog, "add_block_filter_button")->click();
            QCOMPARE(entries(d->blockList), QStringLiteral("0=0/ffffffff"));
            find<QCheckBox>(dialog, "ignore_tx_errors_checkbox")->setChecked(false);
            QVERIFY(!d->ignoreTxErrors);
        }
        // A mode outside 0..2 opens as "no filters" and becomes 0.
        KyReference<KyCANSource> can(new KyCANSource(nullptr, -1, nullptr));
        // Set before the dialog exists: constructing it is enough to correct the value, without a
        // click.
        can->getPrivate()->filterMode = 5;
        KyCANLivePlaybackSettingsDialog dialog(can.data(), nullptr);
        QVERIFY(find<QRadioButton>(dialog, "no_filters_radio_button")->isChecked());
        QCOMPARE(can->getPrivate()->filterMode, 0);
        QVERIFY(!find<QTreeWidget>(dialog, "accept_can_id_list")->isEnabled());
        QVERIFY(!find<QTreeWidget>(dialog, "block_can_id_list")->isEnabled());
    }

    // An answer of 0 means that no question may appear, which is expected wherever the block list
    // starts empty.
    void csvImport_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("before");   // block list before the import
        QTest::addColumn<int>("answer");       // to the clear question, when asked
        QTest::addColumn<QString>("expected"); // the block list after it
        QTest::addColumn<QString>("message");  // a log line the import writes, or empty

        QTest::newRow("semicolon") << QByteArray("ID;Mask\n0x100;7FF\n18FEF100hx;1FFFFFFF\n") << "" << 0
                                   << "0x100=100/7ff 18FEF100hx=98fef100/1fffffff" << "";
        // Identifiers follow the identifier rule, so 256 is decimal and is stored as 0x100, while
        // masks are hex without a prefix, so FF is 0xFF.
        QTest::newRow("comma") << QByteArray("id,mask\r\n256,FF\r\n") << "" << 0 << "256=100/ff" << "";
        QTest::newRow("header only") << QByteArray("ID;Mask\n") << "" << 0 << ""
                                     << "ERROR: CSV file has no data";
        QTest::newRow("no separator") << QByteArray("ID Mask\n1 2\n") << "" << 0 << ""
                                      << "ERROR: could not detect the field separator of the CSV file";
        QTest::newRow("bad lines are skipped")
            << QByteArray("ID;Mask\n0X100;7FF\n0x100;FFFFFFFFF\n7;\n0x7;1;extra\n") << "" << 0 << "0x7=7/1"
            << "ERROR: invalid CAN ID: 0X100 at line: 2";
        QTest::newRow("bad mask") << QByteArray("ID;Mask\n0x100;xyz\n") << "" << 0 << ""
                                  << "ERROR: invalid filter mask: xyz\n at line: 2";
        // The empty line is reported, but the entry read before it stays.
        QTest::newRow("trailing empty line") << QByteArray("ID;Mask\n0x100;7FF\n\n") << "" << 0
                                             << "0x100=100/7ff"
                                             << "ERROR: CSV file is expected to have 2 columns data at line: 3";
        QTest::newRow("Yes clears") << QByteArray("ID;Mask\n1;1\n") << "9" << int(QMessageBox::Yes) << "1=1/1" << "";
        // The old entry stays in front and the imported one follows it.
        QTest::newRow("No appends") << QByteArray("ID;Mask\n1;1\n") << "9" << int(QMessageBox::No)
                                    << "9=9/ffffffff 1=1/1" << "";
        QTest::newRow("Cancel keeps") << QByteArray("ID;Mask\n1;1\n") << "9" << int(QMessageBox::Cancel)
                                      << "9=9/ffffffff" << "";
    }

    void csvImport()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, before);
        QFETCH(int, answer);
        QFETCH(QString, message);
        const QString path = m_dir.filePath(QStringLiteral("filters.csv"));
        {
            // The scope closes the file, and so flushes it, before the dialog reads it. Truncating
            // matters because every data row reuses the same file name.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(content);
        }
        KyReference<KyCANSource> source(new KyCANSource(nullptr, -1, nullptr));
        QStringList log;
        connect(source.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
        KyCANSourcePrivate* d = source->getPrivate();
        // Mode 1 enables the block side; click() on a disabled button would do nothing and the
        // import would never start.
        d->filterMode = 1;
        if (!before.isEmpty())
            d->blockList << KyCANFilterEntry{before, before.toUInt(), 0xFFFFFFFF};

        KyTestDialogProvider dialogs;
        dialogs.fileAnswers << QStringList{path};
        int questions = 0;
        // Answers message boxes in place of a user. A box other than the import question gets
        // Cancel but is counted too, so an unexpected one upsets the count checked below.
        KyDialogRunner::setHandler([&](QDialog* box) {
            ++questions;
            auto* question = qobject_cast<QMessageBox*>(box);
            if (!question || question->windowTitle() != QStringLiteral("CSV import"))
                return int(QMessageBox::Cancel);
            return answer;
        });
        KyCANLivePlaybackSettingsDialog dialog(source.data(), nullptr);
        find<QPushButton>(dialog, "from_csv_block_filter_button")->click();
        // The handler refers to local variables, so it is removed before the checks, which return
        // from the function when they fail.
        KyDialogRunner::setHandler(KyDialogRunner::Handler());

        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].title, QStringLiteral("Select CSV file"));
        QCOMPARE(dialogs.requests[0].filter, QStringLiteral("CSV (*.csv)"));
        // The import must also remember the directory of the chosen file.
        QCOMPARE(KyGlobalSettings::instance()->getString(QStringLiteral("CSVImportDirectory")),
                 QFileInfo(path).absolutePath());
        QCOMPARE(questions, answer ? 1 : 0);
        QTEST(entries(d->blockList), "expected");
        // The list shows the model, masks in upper case.
        QStringList shown;
        for (const KyCANFilterEntry& e : qAsConst(d->blockList))
            shown << e.idStr + QLatin1Char('/') + QString::number(e.mask, 16).toUpper();
        QCOMPARE(rows(find<QTreeWidget>(dialog, "block_can_id_list")), shown.join(' '));
        // Joining the lines and searching for a part lets other log lines occur; the whole log is
        // printed when the message is absent.
        if (!message.isEmpty())
            QVERIFY2(log.join('\n').contains(message), qPrintable(log.join('\n')));
    }

    void editsApplyFromTheNextLivePlayback()
    {
        // A live playback started without filters keeps sending everything
        // when the dialog switches to "block all" meanwhile.
        KyReference<KyCANSource> source(new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), nullptr));
        KyReference<KyLogDataFile> file = KyTestCANBus::logFile(source.data(), m_dir.path(), 5);
        QVector<KyTestCANFrame> frames;
        // Identifiers run from 0x100 to 0x113 and times from 300000 to 490000, so no frame is due
        // at the very start and the dialog can switch the mode first.
        for (int i = 0; i < 20; ++i)
            frames << KyTestCANFrame{quint32(0x100 + i), 0x2, QByteArray(1, char(i)), 300000 + i * 10000};
        KyTestCANBus::writeLog(file->getPathAndFileName(), frames);
        // The source sends on channel 0; this second channel receives what reaches the bus.
        KyCANChannel* reader = m_bus.openPeer(1);
        QVERIFY(reader);
        QVERIFY(source->seekToPosition(file.data(), 0));
        // The seek has to be finished before play() starts from the new position.
        source->waitForIdle();
        KyReference<KyPlaybackTimer> clock(new KyPlaybackTimer);
        clock->setTimeOffsetInUs(0);
        QVERIFY(source->play(KyDataSource::LivePlayback, clock.data(), file.data()));
        QTest::qWait(50); // the compiled filter is in place
        {
            KyCANLivePlaybackSettingsDialog dialog(source.data(), nullptr);
            find<QRadioButton>(dialog, "block_all_radio_button")->setChecked(true);
        }
        // The stored mode did change, so the frames counted below show that the running playback
        // did not take it up. Its accept list is empty, so "block all" would let nothing through.
        QCOMPARE(source->getPrivate()->filterMode, 2);
        QVector<KyTestCANFrame> got;
        (void)QTest::qWaitFor([&] {
            // Frames arrive in batches and are added up. The wait's own result is ignored, because
            // the count compared at the end also tells how many came.
            got += KyTestCANBus::readAll(reader, 0);
            return got.size() >= 20;
        }, 3000);
        // Playback is stopped and the channels closed before the comparison, so a failure there
        // leaves nothing running.
        source->stop();
        source->waitForIdle();
        m_bus.closeAll();
        QCOMPARE(got.size(), 20);
    }

private:
    // Aborts the run when no child has both this type and this object name, which lets callers use
    // the result without a null check.
    template <class T>
    static T* find(QDialog& dialog, const char* name)
    {
        T* w = dialog.findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }

    KyTestCANBus m_bus;
    QTemporaryDir m_dir;
};

QTEST_MAIN(TestKyCANLivePlaybackSettings)
#include "tst_kycanliveplaybacksettings.moc"
