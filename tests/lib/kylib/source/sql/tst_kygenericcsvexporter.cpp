/*
 * Records small logs through the test source, exports them to CSV with a subclass of the exporter,
 * and checks the written bytes, the progress values, the final state and the log messages. Each
 * export test prepares the log first, then constructs a dialog provider, then calls
 * exportLogFile(), which returns when the export has ended, so the checks follow it directly. Rows
 * are formatted on the export thread while the dialog is polled on the GUI thread, so the flags
 * that both sides use are atomic. Messages from the export thread are queued, so tests let the
 * event loop run before they judge the log.
 */
#include <QtTest/QtTest>

#include "kydata.h"
#include "kydatasourceiterator.h"
#include "kygenericcsvexporter.h"
#include "kylogdatafile.h"
#include "kyreference.h"
#include "kytestdialogprovider.h"
#include "kytestclock.h"
#include "kytestsqlsource.h"
#include "sqlitefile.h"
#include "sqltestrecord.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QThread>

#include <atomic>

namespace {

// Three columns per row; rows named "skip" yield no line. Optionally holds
// the export at one row until the dialog has been cancelled.
class RowExporter : public KyGenericCSVExporter
{
public:
    explicit RowExporter(KyDataSource* source) : KyGenericCSVExporter(source) {}

    QStringList getHeaderList() override
    {
        // The second title contains the separator, so the header line has to go through the same
        // quoting as the data lines.
        return {QStringLiteral("time"), QStringLiteral("name;text"), QStringLiteral("value")};
    }
    QStringList getDataList(KyData* data) override
    {
        auto* row = static_cast<KyTestSQLData*>(data);
        // Recorded values are row indexes from 0 up, so the default of -1 matches no row and the
        // null released pointer is not touched. A test that sets holdAtValue must set released as
        // well.
        if (row->value == holdAtValue) {
            // The limit lets a run in which no cancel is reported go on after 5 seconds and fail
            // in the test's checks instead of blocking the export thread for good.
            QDeadlineTimer deadline(5000);
            while (!released->load() && !deadline.hasExpired())
                QThread::msleep(1);
            QThread::msleep(100); // the GUI thread aborts right after the dialog reported the cancel
        }
        if (row->name == QLatin1String("skip"))
            return {};
        return {QString::number(row->getTimeStampInUs()), row->name, QString::number(row->value)};
    }
    // A refusal here ends the export without a message and without finishExport(), which the
    // "header refused" row of failures_data() expects.
    bool generateHeaderList(KyLogDataFile*) override { return acceptHeader; }
    void finishExport() override { ++finishCount; }

    bool acceptHeader = true;
    // A counter rather than a flag, so that the tests can tell exactly one finishExport() from
    // none and from a repeated one.
    std::atomic<int> finishCount{0};
    qint64 holdAtValue = -1;
    std::atomic<bool>* released = nullptr;

protected:
    // Protected, so the exporter cannot live on the stack or be deleted directly; the tests hold
    // it in a KyReference.
    ~RowExporter() override = default;
};

// Reports the dialog cancelled once a progress of cancelAt was shown.
class CancellingDialogs : public KyTestDialogProvider
{
public:
    int cancelAt = 30;
    std::atomic<int> shown{0};
    std::atomic<bool> cancelled{false};

    // Wraps the progress of the base provider instead of replacing it, so requests and
    // progressValues are still filled. The wrapper owns the inner progress but keeps a plain
    // pointer to this provider, which therefore has to outlive it.
    std::unique_ptr<KyDialogProvider::Progress> openProgress(QWidget* parent, const QString& label,
                                                             const QString& cancelText, int minimum,
                                                             int maximum) override
    {
        return std::unique_ptr<KyDialogProvider::Progress>(
            new Wrapped(KyTestDialogProvider::openProgress(parent, label, cancelText, minimum, maximum), this));
    }

private:
    class Wrapped : public KyDialogProvider::Progress
    {
    public:
        Wrapped(std::unique_ptr<KyDialogProvider::Progress> inner, CancellingDialogs* owner)
            : m_inner(std::move(inner)), m_owner(owner)
        {
        }
        void setValue(int v) override { note(v); }
        void asynchSetValue(int v) override { note(v); }
        // Answers from the progress seen so far: with cancelAt at 30, a highest value of 29 gives
        // false and 30 gives true. Storing cancelled is also what releases the row held in
        // RowExporter::getDataList().
        bool wasCanceled() override
        {
            if (m_owner->shown.load() < m_owner->cancelAt)
                return false;
            m_owner->cancelled.store(true);
            return true;
        }

    private:
        // Both setters end here. The value goes on to the inner progress, and shown keeps the
        // highest one, so a later smaller value cannot take back a cancel that was already
        // reported.
        void note(int v)
        {
            m_inner->asynchSetValue(v);
            if (v > m_owner->shown.load())
                m_owner->shown.store(v);
        }
        std::unique_ptr<KyDialogProvider::Progress> m_inner;
        CancellingDialogs* m_owner;
    };
};

// Splits semicolon-separated text as a CSV reader does: a field in double
// quotes may hold ";", CR, LF and doubled quotes.
QList<QStringList> readCsv(const QString& text)
{
    // Walks the text once, with quoted telling whether separators and line ends belong to the
    // field. For example, the line a;"b;""c" becomes two fields, a and b;"c: the first semicolon
    // splits, the second is kept, and the doubled quote yields one.
    QList<QStringList> records;
    QStringList fields;
    QString field;
    bool quoted = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // A quote followed by another stands for one literal quote, and the extra
                // increment skips its partner; without that, the partner would be taken as the
                // closing quote.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (c == QLatin1Char(';')) {
            fields << field;
            field.clear();
        } else if (c == QLatin1Char('\n')) {
            // A line feed outside quotes ends the field and the record, so an empty line counts as
            // a record with one empty field.
            fields << field;
            records << fields;
            fields.clear();
            field.clear();
        } else {
            // A carriage return outside quotes lands here and stays in the field, so an export
            // with CR LF line ends would not compare equal.
            field += c;
        }
    }
    // Picks up a last record without a line feed. Text that ends in a line feed leaves both empty
    // and adds no extra record, which the row counts in the tests depend on.
    if (!field.isEmpty() || !fields.isEmpty())
        records << (fields << field);
    return records;
}

// Turns one leaf of the table log_data in the middle of the file into
// garbage, leaving the indexes intact: counting rows still works, reading
// them fails partway.
bool damageMiddleOfTable(const QString& path)
{
    qint64 root = 0;
    {
        // The inner block destroys the database object before the file is opened for raw writing.
        SqliteFile db(path);
        root = db.column("SELECT rootpage FROM sqlite_master WHERE name = 'log_data'").value(0).toLongLong();
    }
    QFile f(path);
    // A missing table gives 0 here, and page 1 holds the schema, so a usable root page has at
    // least the number 2.
    if (root < 2 || !f.open(QIODevice::ReadWrite))
        return false;
    const QByteArray header = f.read(100);
    // Reads n bytes as a big-endian number, the byte order of the SQLite file format: the bytes
    // 0x10 0x00 give 4096.
    const auto be = [](const QByteArray& b, int at, int n) {
        quint32 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | quint8(b.at(at + i));
        return v;
    };
    // The page size field has two bytes and cannot hold 65536, so the format writes 1 for it.
    const qint64 pageSize = be(header, 16, 2) == 1 ? 65536 : be(header, 16, 2);
    // Pages are numbered from 1: with 4096-byte pages, page 2 starts at offset 4096.
    f.seek((root - 1) * pageSize);
    const QByteArray page = f.read(pageSize);
    // An interior table page: type 5, cell count at 3, cell pointers from 12,
    // each cell starting with its child's page number.
    if (page.at(0) != 5 || be(page, 3, 2) < 3)
        return false;
    // Takes the middle cell, so that rows remain readable before the damage. With 7 cells the
    // index is 3 and its two-byte pointer is at 12 + 6 = 18; the pointer is an offset from the
    // start of the page.
    const quint32 cell = be(page, 12 + 2 * (be(page, 3, 2) / 2), 2);
    const quint32 child = be(page, int(cell), 4);
    f.seek((child - 1) * pageSize);
    // A page filled with 0xff has no valid page type, so SQLite reports an error on reaching it. A
    // short write returns false, and the caller then stops.
    return f.write(QByteArray(int(pageSize), '\xff')) == pageSize;
}

// Gives an empty array for a file that cannot be opened as well as for an empty one, so callers
// compare the content or check for the file itself.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// CSV export of a recorded SQL log on the export thread, under the progress
// dialog of the dialog seam.
class TestKyGenericCSVExporter : public KySqlTestFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exportsQuotedUtf8Lines();
    void formulaTextsStayText_data();
    void formulaTextsStayText();
    void progressOncePerPercent_data();
    void progressOncePerPercent();
    void cancelLeavesTargetUntouched();
    void failures_data();
    void failures();
    void readErrorLeavesNoFile();
    void waitsForArmedSource_data();
    void waitsForArmedSource();

private:
    // Records rows named names (times 1 ms apart) into m_file.
    void recordRows(const QStringList& names);

    KyReference<KyLogDataFile> m_file;
    KyReference<RowExporter> m_exporter;
};

// initSql() has to come first, since it creates the directory and the source used below.
// newLogFile() does not create the database; that happens on recording, and the "no database" case
// relies on it.
void TestKyGenericCSVExporter::init()
{
    initSql();
    m_file = m_src->newLogFile(m_dir->path(), 1);
    m_exporter = new RowExporter(m_src.data());
}

// Lets go of the exporter and the file before cleanupSql(), which drops the source, deletes the
// directory and then demands that no database connection is left.
void TestKyGenericCSVExporter::cleanup()
{
    m_exporter.reset();
    m_file.reset();
    cleanupSql();
}

// Row i gets the time i * 1000 us and the value i. An empty list still runs the recording, which
// leaves a database without rows that can be exported as a header alone.
void TestKyGenericCSVExporter::recordRows(const QStringList& names)
{
    kyRecordRows(m_src.data(), m_file.data(), kyTimes(names.size(), 0, 1000), names);
}

void TestKyGenericCSVExporter::formulaTextsStayText_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("written");
    // Two rules meet here: the apostrophe is put in front of the text first, and then the field is
    // quoted with its inner quotes doubled, so the apostrophe ends up inside the outer quotes.
    QTest::newRow("formula") << "=HYPERLINK(\"x\")" << "\"'=HYPERLINK(\"\"x\"\")\"";
    QTest::newRow("plus") << "+cmd|' /C calc'!A0" << "'+cmd|' /C calc'!A0";
    QTest::newRow("minus text") << "-Off-" << "'-Off-";
    QTest::newRow("at") << "@SUM(A1)" << "'@SUM(A1)";
    QTest::newRow("with separator") << "=1;2" << "\"'=1;2\"";
    // A leading sign and digit are not enough to pass as a number: what follows directly is an
    // operator, so the text is still marked.
    QTest::newRow("number after minus and formula") << "-1+cmd" << "'-1+cmd";
    // Text after a blank passes as a unit in the km/h row below, but here it contains an equals
    // sign, so the field is marked.
    QTest::newRow("number and text") << "-1 =X" << "'-1 =X";
    QTest::newRow("negative number") << "-12" << "-12";
    QTest::newRow("signed decimal") << "+1.5e3" << "+1.5e3";
    QTest::newRow("negative with unit") << "-12.5 km/h" << "-12.5 km/h";
    QTest::newRow("negative with degree") << "-40.0 \u00b0C" << "-40.0 \u00b0C";
    QTest::newRow("plain text") << "Off" << "Off";
    // An equals sign within the text is harmless to a spreadsheet; the first character decides,
    // and here it is an asterisk.
    QTest::newRow("marker cell") << "*** =M1 ***" << "*** =M1 ***";
    QTest::newRow("empty") << "" << "";
}

// A text a spreadsheet would run as a formula gets a leading apostrophe; a
// number with its unit is left as it is.
void TestKyGenericCSVExporter::formulaTextsStayText()
{
    QFETCH(QString, field);
    QFETCH(QString, written);
    QString line;
    // Called on the class with an empty line, so the result is the bare field without a separator,
    // and neither a log nor an export is needed.
    KyGenericCSVExporter::appendField(line, field);
    QCOMPARE(line, written);
}

void TestKyGenericCSVExporter::exportsQuotedUtf8Lines()
{
    // Covers each reason for quoting: separator, quote, LF, CR and CR LF. The "skip" row has to
    // vanish without shifting the others, and the null string has to come out as an empty field,
    // as in 7000;;7.
    const QStringList names{QStringLiteral("plain"),      QStringLiteral("semi;colon"),
                            QStringLiteral("say \"hi\""), QStringLiteral("skip"),
                            QStringLiteral("two\nlines"), QStringLiteral("cr\rand\r\nlf"),
                            QStringLiteral("Grüße €"),    QString()};
    recordRows(names);
    const QString target = m_dir->path() + QStringLiteral("/out.csv");
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write(QByteArray(100000, 'x')); // replaced, not overwritten in place
    old.close();

    // The exporter is never handed this object: constructing it is what routes the dialogs here,
    // so it has to exist before the export starts and last until it ends.
    KyTestDialogProvider dialogs;
    m_exporter->exportLogFile(m_file.data(), target);
    QVERIFY(m_exporter->lastExportCompleted());
    QCOMPARE(m_exporter->finishCount.load(), 1);
    QCOMPARE(m_exporter->getObjectText(), QStringLiteral("Export to CSV"));
    QCOMPARE(m_exporter->getFileExtension(), QStringLiteral("Comma Separated Values (*.csv)"));

    const QByteArray bytes = readAll(target);
    // The literal is split before the e because a hex escape takes in all hex digits that follow;
    // unsplit, \x9f and e would be read as one escape.
    QVERIFY(bytes.contains("Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac")); // UTF-8
    QVERIFY(bytes.startsWith("time;\"name;text\";value\n0;plain;0\n1000;\"semi;colon\";1\n"));
    QList<QStringList> expected{{QStringLiteral("time"), QStringLiteral("name;text"), QStringLiteral("value")}};
    // Times and values come from the index in names, not from a running count, so after "skip" at
    // index 3 the next expected row is 4000 with the value 4.
    for (int i = 0; i < names.size(); ++i) {
        if (names.at(i) != QLatin1String("skip"))
            expected << QStringList{QString::number(i * 1000), names.at(i), QString::number(i)};
    }
    QCOMPARE(readCsv(QString::fromUtf8(bytes)), expected);
    QVERIFY(m_log.isEmpty());
    // Nothing left beside the target.
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.csv*")}, QDir::Files), QStringList{QStringLiteral("out.csv")});
}

void TestKyGenericCSVExporter::progressOncePerPercent_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("progressCount"); // values 1, 2 ... progressCount, each once

    // Two rows share each percent, yet each value is expected once. Neither 0 nor 100 is among the
    // reported values.
    QTest::newRow("200 rows") << 200 << 99;
    // Whole percents of 1 and 2 rows out of 3 are 33 and 66, which gives two values.
    QTest::newRow("3 rows") << 3 << 2;
    QTest::newRow("header only") << 0 << 0;
}

void TestKyGenericCSVExporter::progressOncePerPercent()
{
    QFETCH(int, rows);
    QFETCH(int, progressCount);

    recordRows(QVector<QString>(rows, QStringLiteral("r")).toList());
    const QString target = m_dir->path() + QStringLiteral("/out.csv");
    KyTestDialogProvider dialogs;
    m_exporter->exportLogFile(m_file.data(), target);
    QVERIFY(m_exporter->lastExportCompleted());

    QCOMPARE(dialogs.requests.size(), 1);
    QCOMPARE(dialogs.requests.at(0).kind, KyTestDialogProvider::Request::Progress);
    QCOMPARE(dialogs.requests.at(0).title, QStringLiteral("Exporting to %1...").arg(target));
    QCOMPARE(dialogs.requests.at(0).text, QStringLiteral("Abort Export"));
    QCOMPARE(dialogs.requests.at(0).minimum, 0);
    QCOMPARE(dialogs.requests.at(0).maximum, 100);
    QVector<int> expected;
    for (int i = 1; i <= progressCount; ++i)
        expected << (rows == 3 ? i * 33 : i);
    QCOMPARE(dialogs.progressValues, expected);
    // One record more than the rows, for the header line.
    QCOMPARE(readCsv(QString::fromUtf8(readAll(target))).size(), rows + 1);
}

void TestKyGenericCSVExporter::cancelLeavesTargetUntouched()
{
    // With 300 rows, three make up one percent, so the cancel threshold of 30 is reached near row
    // 90, well before the held row 150 at 50 percent.
    recordRows(QVector<QString>(300, QStringLiteral("r")).toList());
    const QString target = m_dir->path() + QStringLiteral("/out.csv");
    QFile old(target);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old\n");
    old.close();

    CancellingDialogs dialogs;
    // Holding row 150 keeps the export from running to its end before the GUI thread has polled
    // the dialog. The released pointer refers to a member of dialogs and is read during the
    // export, while dialogs is still alive.
    m_exporter->holdAtValue = 150;
    m_exporter->released = &dialogs.cancelled;
    m_exporter->exportLogFile(m_file.data(), target);

    // Shows that the dialog did report the cancel and that the held row did not merely run into
    // its time limit.
    QVERIFY(dialogs.cancelled.load());
    QVERIFY(!m_exporter->lastExportCompleted());
    // finishExport() is called after a cancel too, so an exporter can do its cleanup there.
    QCOMPARE(m_exporter->finishCount.load(), 1);
    // The progress stopped midway, and the target was not replaced by a part.
    QVERIFY(!dialogs.progressValues.isEmpty());
    // The export is held at 50 percent; the margin up to 60 allows for rows written between the
    // release and the abort.
    QVERIFY(dialogs.progressValues.last() < 60);
    QCOMPARE(readAll(target), QByteArray("old\n"));
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.csv*")}, QDir::Files), QStringList{QStringLiteral("out.csv")});
}

void TestKyGenericCSVExporter::failures_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<bool>("acceptHeader");
    QTest::addColumn<QString>("target"); // relative to the temporary directory
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("finishCount");

    // Nothing is recorded for this row, so there is no database file to iterate on.
    QTest::newRow("no database") << false << true << QStringLiteral("/out.csv")
                                 << QStringLiteral("(Test SQL source) Failed to start iterate on logfile") << 1;
    // The directory "missing" is never created, so opening the target fails. The expected text
    // stops at the opening bracket, because the reason after it depends on the system.
    QTest::newRow("target not writable") << true << true << QStringLiteral("/missing/out.csv")
                                         << QStringLiteral("(Test SQL source) Failed to open file for writing: %1 (")
                                         << 1;
    // The empty message means that the log has to stay silent, and the count of 0 that
    // finishExport() is not reached.
    QTest::newRow("header refused") << true << false << QStringLiteral("/out.csv") << QString() << 0;
}

void TestKyGenericCSVExporter::failures()
{
    QFETCH(bool, recorded);
    QFETCH(bool, acceptHeader);
    QFETCH(QString, target);
    QFETCH(QString, message);
    QFETCH(int, finishCount);

    if (recorded)
        recordRows({QStringLiteral("a"), QStringLiteral("b")});
    const QString path = m_dir->path() + target;
    m_exporter->acceptHeader = acceptHeader;
    KyTestDialogProvider dialogs;
    m_exporter->exportLogFile(m_file.data(), path);

    QVERIFY(!m_exporter->lastExportCompleted());
    QVERIFY(!QFile::exists(path));
    QCOMPARE(m_exporter->finishCount.load(), finishCount);
    QVERIFY(dialogs.progressValues.isEmpty());
    // Messages of the export thread arrive through the event loop.
    if (message.isEmpty()) {
        // Silence can be judged only after the event loop has run, as a queued message would
        // otherwise still be on its way.
        QTest::qWait(20);
        QVERIFY(m_log.isEmpty());
    } else {
        QTRY_VERIFY(!m_log.isEmpty());
        // The path is filled in just where the text has a placeholder, since arg() on a string
        // without one prints a warning.
        const QString expected = message.contains(QLatin1String("%1")) ? message.arg(path) : message;
        QVERIFY2(m_log.last().startsWith(expected), qPrintable(m_log.last()));
    }
}

void TestKyGenericCSVExporter::readErrorLeavesNoFile()
{
    // The rows must fill enough pages for the table's root to be an interior page with at least
    // three cells; otherwise damageMiddleOfTable() returns false.
    recordRows(QVector<QString>(3000, QStringLiteral("a row long enough to fill the table's pages")).toList());
    QVERIFY(damageMiddleOfTable(m_file->getPathAndFileName()));

    // The iterator tells a failed read from the end of the rows.
    {
        KyReference<KyDataSourceIterator> it = m_src->startIterate(m_file.data());
        QVERIFY(it);
        QCOMPARE(it->getItemCount(), quint64(3000));
        int rows = 0;
        while (it->nextData())
            ++rows;
        // Both bounds matter: rows before the damage are delivered and the rest are not, so the
        // failure really happens partway through.
        QVERIFY2(rows > 0 && rows < 3000, qPrintable(QString::number(rows)));
        QVERIFY(!it->readError().isEmpty());
    }

    const QString target = m_dir->path() + QStringLiteral("/out.csv");
    KyTestDialogProvider dialogs;
    m_exporter->exportLogFile(m_file.data(), target);
    QVERIFY(!m_exporter->lastExportCompleted());
    QCOMPARE(m_exporter->finishCount.load(), 1);
    // The rows read before the error must not be left behind as a shorter file that looks
    // complete.
    QVERIFY(!QFile::exists(target));
    QCOMPARE(QDir(m_dir->path()).entryList({QStringLiteral("*.csv*")}, QDir::Files), QStringList());
    QTRY_VERIFY(!m_log.isEmpty());
    QVERIFY2(m_log.last().startsWith(QStringLiteral("(Test SQL source) Failed to read logfile, nothing exported: ")
                                     + target),
             qPrintable(m_log.last()));
}

void TestKyGenericCSVExporter::waitsForArmedSource_data()
{
    QTest::addColumn<bool>("cancel"); // else the source is stopped meanwhile

    QTest::newRow("cancelled") << true;
    QTest::newRow("source stopped") << false;
}

void TestKyGenericCSVExporter::waitsForArmedSource()
{
    QFETCH(bool, cancel);

    // An armed source stays busy until the project stops it; the export
    // waits for that, and a cancel ends the wait.
    recordRows({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // kyRecordRows() leaves the source stopped, so it is armed again here, now without recording.
    KyReference<KyTestClock> clock(new KyTestClock);
    QVERIFY(m_src->prepare(clock.data()));

    // The dialog's event handling runs on the GUI thread; after 20 rounds
    // (about 400 ms) it reports the cancel, or it stops the source.
    class Dialogs : public KyTestDialogProvider
    {
    public:
        // openProgress() copies this function into the progress it returns, so it has to be set
        // before the export begins.
        std::function<bool()> onPoll;
        std::unique_ptr<KyDialogProvider::Progress> openProgress(QWidget* parent, const QString& label,
                                                                 const QString& cancelText, int minimum,
                                                                 int maximum) override
        {
            struct Polled : KyDialogProvider::Progress
            {
                std::unique_ptr<KyDialogProvider::Progress> inner;
                std::function<bool()> onPoll;
                void setValue(int v) override { inner->setValue(v); }
                void asynchSetValue(int v) override { inner->asynchSetValue(v); }
                // The answer comes from onPoll alone; the inner progress still receives the values
                // but is not asked about a cancel.
                bool wasCanceled() override { return onPoll(); }
            };
            auto* p = new Polled;
            p->inner = KyTestDialogProvider::openProgress(parent, label, cancelText, minimum, maximum);
            p->onPoll = onPoll;
            return std::unique_ptr<KyDialogProvider::Progress>(p);
        }
    } dialogs;
    int polls = 0;
    // Polls 1 to 19 report nothing. From poll 20 on, the cancel case returns true each time, while
    // the other case stops the source exactly once, at poll 20, and never reports a cancel.
    dialogs.onPoll = [&] {
        if (++polls < 20)
            return false;
        if (cancel)
            return true;
        if (polls == 20)
            m_src->stop();
        return false;
    };

    // Has to be set up before exportLogFile(), which keeps this thread until the export is over
    // and leaves the test no way to step in.
    const KyTestWatchdog watchdog(10000, "the export hangs while the source is armed");
    const QString target = m_dir->path() + QStringLiteral("/out.csv");
    m_exporter->exportLogFile(m_file.data(), target);
    // Fewer polls would mean that the export did not wait for the armed source.
    QVERIFY(polls >= 20);
    QCOMPARE(m_exporter->finishCount.load(), 1);
    if (cancel) {
        QVERIFY(!m_exporter->lastExportCompleted());
        QVERIFY(!QFile::exists(target));
        QTest::qWait(20);
        QVERIFY(m_log.isEmpty()); // a cancel is no failure
    } else {
        QVERIFY(m_exporter->lastExportCompleted());
        // Three recorded rows and the header; the wait must not cost any of them.
        QCOMPARE(readCsv(QString::fromUtf8(readAll(target))).size(), 4);
    }
    // The cancelled case leaves the source armed, so it is stopped before cleanup(); in the other
    // case this is a second stop.
    m_src->stop();
}

// Runs with a core application and no widgets, which is enough because the dialogs come from the
// test provider.
QTEST_GUILESS_MAIN(TestKyGenericCSVExporter)
#include "tst_kygenericcsvexporter.moc"
