/*
 * Reads one recorded database through three kinds of reader, namely the source's own cursors,
 * iterators and filtered data sets, and checks that they do not disturb each other. Every test
 * starts from the same ten rows, recorded by init() with the source stopped again, so expected
 * results can be worked out from the index in kNames. Data sets take their position from the
 * source: they yield nothing before its first seek, follow each later seek and go silent when it
 * stops. Iterators open connections of their own and run independently of that position.
 */
#include <QtTest/QtTest>

#include "kydata.h"
#include "kygenericsqldataset.h"
#include "kygenericsqldatasetiterator.h"
#include "kygenericsqlsourceiterator.h"
#include "kylogdatafile.h"
#include "kyreference.h"
#include "kytestsqlsource.h"
#include "sqlitefile.h"
#include "sqltestrecord.h"

#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>

namespace {

// A missing row turns into a readable text, so a failed comparison shows "<null>" instead of the
// test crashing on a null pointer.
QString nameOf(const KyReference<KyData>& data)
{
    return data ? static_cast<KyTestSQLData*>(data.data())->name : QStringLiteral("<null>");
}

// Rows 0 .. 9 s; names chosen so that a value spliced into SQL would select
// other rows or fail.
const QStringList kNames{QStringLiteral("plain"),
                         QStringLiteral("O'Brien"),
                         QStringLiteral("plain"),
                         QStringLiteral("x' OR '1'='1"),
                         QStringLiteral("O'Brien"),
                         QStringLiteral("a\"b"),
                         QStringLiteral("'); DROP TABLE log_data; --"),
                         QStringLiteral("O'Brien"),
                         QStringLiteral("plain"),
                         QStringLiteral("100%")};

} // namespace

// Iterators and data sets reading a recorded database beside the source.
class TestKyGenericSQLReaders : public KySqlTestFixture
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void iteratorsRunBesideSource();
    void iteratorRange();
    void iteratorFailsWithoutTable();
    void dataSetBindsFilterValues_data();
    void dataSetBindsFilterValues();
    void dataSetBadFilter();
    void dataSetIterator();

private:
    KyReference<KyLogDataFile> m_file;
};

// Row i has the time i * 1000000 us, that is i seconds, and the value i.
void TestKyGenericSQLReaders::init()
{
    initSql();
    m_file = m_src->newLogFile(m_dir->path(), 1);
    kyRecordRows(m_src.data(), m_file.data(), kyTimes(kNames.size(), 0, 1000000), kNames);
}

// The file reference goes before cleanupSql(), which requires that all connections of the test are
// closed.
void TestKyGenericSQLReaders::cleanup()
{
    m_file.reset();
    cleanupSql();
}

void TestKyGenericSQLReaders::iteratorsRunBesideSource()
{
    // Opens the source's connection and places its cursors at row 4, the fixed point for the
    // checks below.
    QVERIFY(m_src->seekToPosition(m_file.data(), 4000000));
    KyReference<KyDataSourceIterator> first = m_src->startIterate(m_file.data());
    KyReference<KyDataSourceIterator> second = m_src->startIterate(m_file.data());
    QVERIFY(first && second);
    QCOMPARE(first->getItemCount(), quint64(10));
    QCOMPARE(first->getObjectText(), QStringLiteral("Test rows - Iterator on: ") + m_file->getObjectText());

    // Three connections on one file: the source's (named by the path) and one
    // per iterator.
    const QStringList names = QSqlDatabase::connectionNames();
    QCOMPARE(names.size(), 3);
    QVERIFY(names.contains(m_file->getPathAndFileName()));

    // Interleaved reads, with the source's cursors used in between.
    QStringList a, b;
    // Reading all three in turn would show a shared cursor at once: a step of one iterator would
    // move the other, or move getData(0) away from row 4.
    for (int i = 0; i < 5; ++i) {
        a << nameOf(first->nextData());
        b << nameOf(second->nextData());
        QCOMPARE(nameOf(m_src->getData(0)), kNames.at(4));
    }
    first.reset(); // closing one leaves the other working
    QCOMPARE(QSqlDatabase::connectionNames().size(), 2);
    // The second iterator goes on at row 5, so b ends up with all ten names while a stays at the
    // first five.
    while (KyReference<KyData> d = second->nextData())
        b << nameOf(d);
    QCOMPARE(a, kNames.mid(0, 5));
    QCOMPARE(b, kNames);
    // Reading past the end stays null and does not start over.
    QVERIFY(!second->nextData());
    QCOMPARE(nameOf(m_src->getData(1)), kNames.at(5));
    QVERIFY(m_log.isEmpty());
}

void TestKyGenericSQLReaders::iteratorRange()
{
    // Both ends of the range are included: 2 s to 5 s gives the rows 2, 3, 4 and 5.
    KyReference<KyGenericSQLSourceIterator> it(new KyGenericSQLSourceIterator(m_src.data(), m_file.data(), 2000000, 5000000));
    QVERIFY(it->startIterate());
    QCOMPARE(it->getItemCount(), quint64(4));
    QVector<qint64> times;
    while (KyReference<KyData> d = it->nextData())
        times << d->getTimeStampInUs();
    QCOMPARE(times, (QVector<qint64>{2000000, 3000000, 4000000, 5000000}));

    // The source's filter condition applies to iterators too.
    m_src->setFilterCondition(QStringLiteral("AND value % 2 = 0"));
    // The condition keeps the even values 0, 2, 4, 6 and 8, hence five rows. It begins with AND
    // because it is appended to an existing WHERE clause.
    KyReference<KyDataSourceIterator> even = m_src->startIterate(m_file.data());
    QVERIFY(even);
    QCOMPARE(even->getItemCount(), quint64(5));
}

void TestKyGenericSQLReaders::iteratorFailsWithoutTable()
{
    KyReference<KyLogDataFile> empty = m_src->newLogFile(m_dir->path(), 2);
    QVERIFY(!m_src->startIterate(empty.data()));
    QVERIFY(m_log.last().endsWith(QStringLiteral(" - file does not exist")));
    // SQLite creates a missing file when it opens one, so this makes sure that a failed read
    // leaves no empty database behind.
    QVERIFY(!QFile::exists(empty->getPathAndFileName()));
    // An empty file counts as a valid database, so the failure moves on from the file check to the
    // counting of rows.
    QVERIFY(kyTouch(empty->getPathAndFileName()));
    QVERIFY(!m_src->startIterate(empty.data()));
    QVERIFY(m_log.last().contains(QStringLiteral("ERROR: failed to count log data rows: ")));
    QVERIFY(!m_src->startIterate(nullptr));
}

void TestKyGenericSQLReaders::dataSetBindsFilterValues_data()
{
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QStringList>("backward"); // getData(0), getData(-1) ... from 4.5 s
    QTest::addColumn<QStringList>("forward");  // getData(1), getData(2) ...

    const QString o = QStringLiteral("O'Brien");
    // The seek to 4.5 s lies between rows 4 and 5. The matches are at 1, 4 and 7 s, so going back
    // gives two rows and going forward gives one.
    QTest::newRow("quote in value") << QStringLiteral("name = ?") << QVariantList{o} << QStringList{o, o}
                                    << QStringList{o};
    // Spliced into the statement, this text would match every row; bound as a value it matches row
    // 3 alone.
    QTest::newRow("injection text is a value")
        << QStringLiteral("name = ?") << QVariantList{QStringLiteral("x' OR '1'='1")}
        << QStringList{QStringLiteral("x' OR '1'='1")} << QStringList();
    QTest::newRow("statement text is a value")
        << QStringLiteral("name = ?") << QVariantList{QStringLiteral("'); DROP TABLE log_data; --")} << QStringList()
        << QStringList{QStringLiteral("'); DROP TABLE log_data; --")};
    // The brackets keep the OR together, since the filter is joined to the time condition with
    // AND; without them the second name would match at any time. The rows are 5 and 9.
    QTest::newRow("two values") << QStringLiteral("(name = ? OR name = ?)")
                                << QVariantList{QStringLiteral("a\"b"), QStringLiteral("100%")} << QStringList()
                                << QStringList{QStringLiteral("a\"b"), QStringLiteral("100%")};
    // A filter without placeholders goes with an empty value list; it selects rows 8 and 9, both
    // after the seek point.
    QTest::newRow("no values") << QStringLiteral("value >= 8") << QVariantList() << QStringList()
                               << QStringList{QStringLiteral("plain"), QStringLiteral("100%")};
}

void TestKyGenericSQLReaders::dataSetBindsFilterValues()
{
    QFETCH(QString, filter);
    QFETCH(QVariantList, values);
    QFETCH(QStringList, backward);
    QFETCH(QStringList, forward);

    KyReference<KyGenericSQLDataSet> set(new KyGenericSQLDataSet(m_src.data(), filter, values));
    QCOMPARE(set->getObjectText(), QStringLiteral("SQL data set(") + filter + QLatin1Char(')'));
    QVERIFY(!set->getData(0)); // before the source's first seek

    QVERIFY(m_src->seekToPosition(m_file.data(), 4500000));
    QStringList gotBackward, gotForward;
    // Offsets run 0, -1, -2 and so on until the first null, so a surplus row would show up as well
    // as a missing one.
    for (int i = 0; KyReference<KyData> d = set->getData(-i); ++i)
        gotBackward << nameOf(d);
    // Starts at 1 because offset 0 already belongs to the backward side, which holds the rows at
    // or before the seek time.
    for (int i = 1; KyReference<KyData> d = set->getData(i); ++i)
        gotForward << nameOf(d);
    QCOMPARE(gotBackward, backward);
    QCOMPARE(gotForward, forward);
    QVERIFY(m_log.isEmpty());

    // The data set follows the next seek; the source's own cursors are unfiltered.
    QVERIFY(m_src->seekToPosition(m_file.data(), 0));
    QCOMPARE(nameOf(m_src->getData(0)), kNames.at(0));
    m_src->stop();
    QVERIFY(!set->getData(1)); // the cursors went with the connection

    // Nothing else was changed or selected.
    SqliteFile db(m_file->getPathAndFileName());
    // The complete table in its original order also proves that the DROP TABLE text was never
    // executed.
    QCOMPARE(db.column("SELECT name FROM log_data ORDER BY id"), QVariantList(kNames.begin(), kNames.end()));
}

void TestKyGenericSQLReaders::dataSetBadFilter()
{
    // A filter the database refuses: the source's seek still succeeds (the
    // set's cursors wait for the first read), the data set reports once and
    // yields nothing until a seek renews it.
    KyReference<KyGenericSQLDataSet> set(new KyGenericSQLDataSet(m_src.data(), QStringLiteral("missing = ?"), {1}));
    QVERIFY(m_src->seekToPosition(m_file.data(), 4500000));
    QVERIFY(m_log.isEmpty());
    // The first read is what runs the refused statement. The second one fails quietly, so the log
    // holds one message, and the source's own cursors still deliver row 4.
    QVERIFY(!set->getData(0));
    QVERIFY(!set->getData(1));
    QCOMPARE(nameOf(m_src->getData(0)), kNames.at(4));
    QCOMPARE(m_log.size(), 1);
    QVERIFY2(m_log.at(0).startsWith(QStringLiteral("(Test SQL source) ERROR: failed to seek backward in data-set(missing = ?): ")),
             qPrintable(m_log.at(0)));
    // The logged statement shows placeholders in place of values, evidence that the filter value
    // is bound and not written into the text.
    QVERIFY(m_log.at(0).endsWith(QStringLiteral(" - SELECT time_stamp,device_time_stamp,name,value FROM log_data "
                                                "WHERE time_stamp <= ?  AND missing = ? ORDER BY time_stamp DESC")));
    // The next seek tries again, once.
    QVERIFY(m_src->seekToPosition(m_file.data(), 0));
    // The seek cleared the failed state, so reading in either direction may report again, but both
    // together add just one message.
    QVERIFY(!set->getData(1));
    QVERIFY(!set->getData(-1));
    QCOMPARE(m_log.size(), 2);
}

void TestKyGenericSQLReaders::dataSetIterator()
{
    KyReference<KyGenericSQLDataSet> set(
        new KyGenericSQLDataSet(m_src.data(), QStringLiteral("name = ?"), {QStringLiteral("O'Brien")}));
    // Needs no seek of the source: the iterator runs over the whole file and finds the rows at 1,
    // 4 and 7 s.
    KyReference<KyGenericSQLDataSetIterator> it(new KyGenericSQLDataSetIterator(set.data(), m_file.data()));
    set.reset(); // the iterator keeps no reference to the data set
    QVERIFY(it->startIterate());
    QCOMPARE(it->getObjectText(),
             QStringLiteral("Test rowsData-set(name = ?) - Iterator on: ") + m_file->getObjectText());
    QCOMPARE(it->getProgress(), 0.0);
    QVector<qint64> times;
    while (KyReference<KyData> d = it->stepToNextEvent())
        times << d->getTimeStampInUs();
    QCOMPARE(times, (QVector<qint64>{1000000, 4000000, 7000000}));
    QCOMPARE(it->getProgress(), 100.0);
    QCOMPARE(it->getSession(), static_cast<KySession*>(nullptr));

    // One that never started still lets go of the source and the file.
    const int sourceRefs = m_src->refCount();
    const int fileRefs = m_file->refCount();
    {
        KyReference<KyGenericSQLDataSet> other(new KyGenericSQLDataSet(m_src.data(), QStringLiteral("value = ?"), {1}));
        KyReference<KyGenericSQLDataSetIterator> unused(new KyGenericSQLDataSetIterator(other.data(), m_file.data()));
        // The data set and the iterator together add one reference to the source, and the block's
        // end has to give it back although startIterate() was never called.
        QCOMPARE(m_src->refCount(), sourceRefs + 1);
    }
    QCOMPARE(m_src->refCount(), sourceRefs);
    QCOMPARE(m_file->refCount(), fileRefs);

    // No rows: nothing to wait for.
    KyReference<KyGenericSQLDataSet> none(new KyGenericSQLDataSet(m_src.data(), QStringLiteral("name = ?"), {QStringLiteral("absent")}));
    KyReference<KyGenericSQLDataSetIterator> empty(new KyGenericSQLDataSetIterator(none.data(), m_file.data()));
    // Starting succeeds with no matching rows; an empty result is not an error, and the progress
    // then stands at 100 so that a caller waiting for the end is not held up.
    QVERIFY(empty->startIterate());
    QVERIFY(!empty->stepToNextEvent());
    QCOMPARE(empty->getProgress(), 100.0);
}

QTEST_GUILESS_MAIN(TestKyGenericSQLReaders)
#include "tst_kygenericsqlreaders.moc"
