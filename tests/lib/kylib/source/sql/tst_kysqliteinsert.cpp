// KySQLiteInsert on a connection opened as a recording source's: values of
// every kind land as SQLite types (never NULL for an empty text or blob), a
// failing row reports SQLite's text and does not spoil the next, rows take
// part in the connection's transactions, and a reset statement lets the
// connection close and fold its write-ahead log into the file.
#include "kysqliteinsert.h"
#include "kysqllogdatabase.h"
#include "sqlitefile.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QtTest>

class TestKySQLiteInsert : public QObject
{
    Q_OBJECT
private slots:
    void bindsEveryKind();
    void failedRowAndTransactions();
    void refusesWhatItCannotPrepare();

private:
    // A source connection on path with table t(i int, r real, b binary,
    // s text unique).
    static QSqlDatabase open(const QString& path)
    {
        QSqlDatabase db = KySQLLogDatabase::openSourceDatabase(path, nullptr);
        QSqlQuery(db).exec(QStringLiteral("CREATE TABLE t(i int, r real, b binary, s text unique)"));
        return db;
    }
    static const QString Insert;
};

const QString TestKySQLiteInsert::Insert = QStringLiteral("INSERT INTO t(i, r, b, s) VALUES (?, ?, ?, ?)");

void TestKySQLiteInsert::bindsEveryKind()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.db"));
    {
        QSqlDatabase db = open(path);
        KySQLiteInsert insert;
        QVERIFY2(insert.prepare(db, Insert), qPrintable(insert.errorText()));
        // Text and blobs are bound without a copy: the values live until
        // exec() returns.
        const QByteArray blob("\0\x01\xff", 3);
        const QString text = QStringLiteral("m\u00e4x[2]");
        insert.bindInt64(0, Q_INT64_C(-9007199254740993));
        insert.bindDouble(1, -0.125);
        insert.bindBlob(2, blob);
        insert.bindText(3, text);
        QVERIFY(insert.exec());
        // Empty and null values are zero-length, not NULL; what this row
        // does not bind is NULL, not the row before's.
        const QByteArray nullBlob;
        const QString nullText;
        insert.bindBlob(2, nullBlob);
        insert.bindText(3, nullText);
        QVERIFY(insert.exec());
        const QByteArray emptyBlob("", 0);
        const QString emptyText = QStringLiteral("");
        insert.bindBlob(2, emptyBlob);
        insert.bindText(3, emptyText);
        QVERIFY(!insert.exec()); // the empty text is taken: unique
        insert.reset();
        KySQLLogDatabase::closeConnection(db);
    }
    // Closed: the log went into the file.
    QVERIFY(!QFile::exists(path + QStringLiteral("-wal")));
    SqliteFile file(path);
    QCOMPARE(file.rows("SELECT i, r, hex(b), s, typeof(b), typeof(s) FROM t ORDER BY rowid"),
             (QList<QVariantList>{{Q_INT64_C(-9007199254740993), -0.125, QStringLiteral("0001FF"),
                                   QStringLiteral("m\u00e4x[2]"), QStringLiteral("blob"), QStringLiteral("text")},
                                  {QVariant(), QVariant(), QString(), QString(), QStringLiteral("blob"),
                                   QStringLiteral("text")}}));
}

void TestKySQLiteInsert::failedRowAndTransactions()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("b.db"));
    {
        QSqlDatabase db = open(path);
        KySQLiteInsert insert;
        QVERIFY(insert.prepare(db, Insert));
        QVERIFY(db.transaction());
        for (const QString& s : {QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b")}) {
            insert.bindText(3, s);
            insert.exec();
        }
        QVERIFY(insert.errorText().contains(QStringLiteral("UNIQUE")));
        QVERIFY(db.rollback());
        QVERIFY(db.transaction());
        const QString c = QStringLiteral("c");
        insert.bindText(3, c);
        QVERIFY(insert.exec());
        QVERIFY(db.commit());
        insert.reset();
        KySQLLogDatabase::closeConnection(db);
    }
    QCOMPARE(SqliteFile(path).rows("SELECT s FROM t"), (QList<QVariantList>{{QStringLiteral("c")}}));
}

void TestKySQLiteInsert::refusesWhatItCannotPrepare()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("c.db"));
    QSqlDatabase db = open(path);
    KySQLiteInsert insert;
    QVERIFY(!insert.prepare(db, QStringLiteral("INSERT INTO missing VALUES (?)")));
    QVERIFY(insert.errorText().contains(QStringLiteral("missing")));
    QVERIFY(!insert.isPrepared());
    QVERIFY(!insert.exec());
    KySQLLogDatabase::closeConnection(db);
    // A closed connection has no handle to prepare on.
    QVERIFY(!insert.prepare(QSqlDatabase(), Insert));
    QVERIFY(!insert.errorText().isEmpty());
}

QTEST_GUILESS_MAIN(TestKySQLiteInsert)
#include "tst_kysqliteinsert.moc"
