// Records rows through an SQL source's store thread without end, for the
// crash test: row i has the value i. Prints "RECORDING <database path>", then
// now and then "COMMITTED <n>" with the number of rows a second connection
// already sees in the file, until it is killed.
#include "kylogdatafile.h"
#include "kyreference.h"
#include "kytestclock.h"
#include "kytestsqlsource.h"

#include <QtCore/QCoreApplication>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    KyReference<KyTestSQLSource> source(new KyTestSQLSource);
    KyReference<KyTestClock> clock(new KyTestClock);
    source->prepare(clock.data());
    KyReference<KyLogDataFile> file = source->newLogFile(QString::fromLocal8Bit(argv[1]), 1);
    if (!source->record(file.data(), 0))
        return 3;
    const QString path = file->getPathAndFileName();
    std::printf("RECORDING %s\n", qPrintable(path));
    std::fflush(stdout);

    QSqlDatabase reader = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("reader"));
    reader.setDatabaseName(path);
    reader.open();
    for (qint64 i = 0;; ++i) {
        source->feed(i * 10, i, QStringLiteral("row"), i);
        if (i % 5000 == 4999) {
            QSqlQuery count(reader);
            if (count.exec(QStringLiteral("SELECT count(*) FROM log_data")) && count.next()) {
                std::printf("COMMITTED %lld\n", count.value(0).toLongLong());
                std::fflush(stdout);
            }
        }
    }
}
