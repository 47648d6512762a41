// The phone session record: metadata texts of phone and desktop form,
// phone session-list entries and bare session directory names; the sync's
// session record beside it for the metadata texts both read from a peer.
#include <QtTest/QtTest>

#include "kyandroidsessiondata.h"
#include "kysyncsessionrecord.h"

#include <QtXml/QDomDocument>

namespace {

QString metadata(const QString& sessionData, const QString& rest = QStringLiteral(
                                                 "<DateTime year=\"2020\" month=\"0\" day=\"31\" hour=\"12\" "
                                                 "minute=\"0\" second=\"5\"/>"))
{
    return QStringLiteral("<PelkoraSession><SessionData %1/>%2</PelkoraSession>").arg(sessionData, rest);
}

} // namespace

class TestPhoneSessionData : public QObject
{
    Q_OBJECT

private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("fields");
        const QString date1 = "<DateTime year=\"2020\" month=\"1\" day=\"31\" hour=\"12\" minute=\"0\" second=\"5\"/>";
        QTest::newRow("phone: month from 0") << metadata("name=\"trip\" comment=\"c\"") << true
                                             << "trip|c|2020-01-31T12:00:05||0|-1|0|0";
        QTest::newRow("desktop: month from 1, version")
            << metadata("name=\"d\" pelkora_version=\"6.0\" pelkora_build_number=\"28\" session_format_version=\"14\""
                        " time_length_in_us=\"10000000\" start_time_offset_in_us=\"5\" video_start_offset_in_us=\"7\"",
                        date1)
            << true << "d||2020-01-31T12:00:05|6.0.28|14|10000000|5|7";
        QTest::newRow("no DateTime: false, name kept") << metadata("name=\"n\" comment=\"k\"", "") << false
                                                       << "n|k|||0|-1|0|0";
        QTest::newRow("no SessionData") << "<PelkoraSession/>" << false << "||||0|-1|0|0";
        QTest::newRow("other root") << "<Session><SessionData name=\"x\"/></Session>" << false << "||||0|-1|0|0";
        QTest::newRow("not XML") << "garbage" << false << "||||0|-1|0|0";
        QTest::newRow("numbers that do not parse") << metadata("time_length_in_us=\"abc\"") << true
                                                   << "||2020-01-31T12:00:05||0|0|0|0";
        // No entity of a document type declaration is ever expanded.
        QTest::newRow("document type declaration refused")
            << "<!DOCTYPE PelkoraSession [<!ENTITY x \"boom\">]>" + metadata("name=\"&x;\"") << false
            << "||||0|-1|0|0";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, parsed);
        QFETCH(QString, fields);
        KyReference<KyAndroidSessionData> d(new KyAndroidSessionData("/here"));
        QCOMPARE(d->parse("dir_20200101_000000", text), parsed);
        const QString seen = QStringList{d->name,
                                         d->comment,
                                         d->dateTime.toString(Qt::ISODate),
                                         d->version,
                                         QString::number(d->formatVersion),
                                         QString::number(d->timeLengthInUs),
                                         QString::number(d->startTimeOffsetInUs),
                                         QString::number(d->videoStartOffsetInUs)}
                                 .join('|');
        QCOMPARE(seen, fields);
        QCOMPARE(d->dateTime.isValid() ? d->dateTime.timeSpec() : Qt::LocalTime, Qt::LocalTime);
    }

    // The importer and the sync read a peer's metadata text through the
    // bounded pass: nesting past 256 levels and entity declarations are
    // refused whatever encoding the declaration names (the text is decoded
    // already); a desktop's metadata with its document type is read.
    void peerTextBounded_data()
    {
        QTest::addColumn<QString>("reader"); // "import" or "sync"
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("parsed");
        // PelkoraSession and levels - 1 elements around nothing.
        const auto deep = [](const QString& prolog, int levels) {
            return prolog + metadata("name=\"deep\"", "<DateTime year=\"2020\"/>" + QString("<X>").repeated(levels - 1)
                                                        + QString("</X>").repeated(levels - 1));
        };
        const QString utf6 = QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-6\"?>\n");
        for (const char* reader : {"import", "sync"}) {
            const auto row = [reader](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(reader, name))) << reader;
            };
            row("256 levels") << deep(QString(), 256) << true;
            row("257 levels") << deep(QString(), 257) << false;
            // 350 KB: the document parser overflowed the stack.
            row("50,000 levels") << deep(QString(), 50000) << false;
            row("50,000 levels, unknown encoding") << deep(utf6, 50000) << false;
            row("entity declarations") << "<!DOCTYPE PelkoraSession [<!ENTITY x \"boom\">]>" + deep(QString(), 2)
                                       << false;
            row("desktop metadata with its document type") << "<!DOCTYPE Pelkora>\n" + deep(QString(), 2) << true;
        }
    }
    void peerTextBounded()
    {
        QFETCH(QString, reader);
        QFETCH(QString, text);
        QFETCH(bool, parsed);
        QString name;
        if (reader == QLatin1String("import")) {
            KyReference<KyAndroidSessionData> d(new KyAndroidSessionData("/here"));
            QCOMPARE(d->parse("dir_20200101_000000", text), parsed);
            name = d->name;
        } else {
            KyReference<KySyncSessionRecord> r(new KySyncSessionRecord("ftp://here"));
            QCOMPARE(r->parse("dir_20200101_000000", text), parsed);
            name = r->name;
        }
        QCOMPARE(name, parsed ? QStringLiteral("deep") : QString());
    }

    // Bookmarks move by the start offset and stay only within the length.
    void bookmarks_data()
    {
        QTest::addColumn<QString>("sessionData");
        QTest::addColumn<QString>("positions");
        QTest::newRow("offset 1 s, length 10 s")
            << "start_time_offset_in_us=\"1000000\" time_length_in_us=\"10000000\"" << "4000000:a 10000000:c";
        QTest::newRow("no offset") << "time_length_in_us=\"10000000\"" << "5000000:a 500000:b 0:d";
        QTest::newRow("no length: all dropped") << "" << "";
        QTest::newRow("length 0: position 0 only") << "time_length_in_us=\"0\"" << "0:d";
    }
    void bookmarks()
    {
        QFETCH(QString, sessionData);
        QFETCH(QString, positions);
        const QString marks = "<Bookmark position=\"5000000\" text=\"a\"/><Bookmark position=\"500000\" text=\"b\"/>"
                              "<Bookmark position=\"11000000\" text=\"c\"/><Bookmark text=\"d\"/>";
        KyReference<KyAndroidSessionData> d(new KyAndroidSessionData("/here"));
        const QString text = metadata(
            sessionData, "<DateTime year=\"2020\" month=\"0\" day=\"1\"/><Other>" + marks + "</Other>");
        QVERIFY(d->parse("x", text));
        QVERIFY(d->parse("x", text)); // the list is emptied first
        QStringList seen;
        for (const KyReference<KyBookmark>& b : d->bookmarkList)
            seen << QStringLiteral("%1:%2").arg(b->getPositionInUs()).arg(b->getCommentText());
        QCOMPARE(seen.join(' '), positions);
    }

    void logFiles()
    {
        KyReference<KyAndroidSessionData> d(new KyAndroidSessionData("/here"));
        QVERIFY(d->parse("x", metadata("", "<DateTime year=\"2020\"/>"
                                           "<LogFile file_name=\"a.clg\" suffix=\"clg\" sync_start_delay=\"-40\""
                                           " source_text=\"CAN 0\" source_type=\"can-device\"/>"
                                           "<Logs><LogFile file_name=\"s\" source_type=\"android-sensor-device\""
                                           " sensor_type=\"4\"/></Logs>")));
        QCOMPARE(d->logFileList.size(), 2);
        const KyAndroidLogFileInfo& a = d->logFileList.at(0);
        QCOMPARE(QStringList({a.fileName, a.suffix, a.sourceText, a.sourceType}),
                 QStringList({"a.clg", "clg", "CAN 0", "can-device"}));
        QCOMPARE(a.syncStartDelay, qint64(-40));
        QCOMPARE(a.sensorType, -1);
        QCOMPARE(d->logFileList.at(1).sensorType, 4);
        QCOMPARE(d->logFileList.at(1).suffix, QString());
    }

    void directoryName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("dateTime"); // empty: no record
        QTest::newRow("CAN_20200131_235959") << "CAN_20200131_235959" << "2020-01-31T23:59:59";
        QTest::newRow("word with underscores, text after") << "my_test_20200131_235959_x" << "2020-01-31T23:59:59";
        QTest::newRow("no word before the date") << "20200131_235959" << "";
        QTest::newRow("no time") << "trip_20200131" << "";
    }
    void directoryName()
    {
        QFETCH(QString, name);
        QFETCH(QString, dateTime);
        KyReference<KyAndroidSessionData> d(KyAndroidSessionData::createFromDirectoryName("/loc", name));
        if (dateTime.isEmpty()) {
            QVERIFY(!d);
            return;
        }
        QVERIFY(d);
        QCOMPARE(d->dateTime.toString(Qt::ISODate), dateTime);
        QCOMPARE(d->dirName, name);
        QCOMPARE(d->location, QStringLiteral("/loc"));
        QCOMPARE(d->name, QStringLiteral("<un-named>"));
        QCOMPARE(d->comment, QStringLiteral("Meta-data missing for session"));
        QCOMPARE(d->timeLengthInUs, qint64(-1));
        QCOMPARE(d->getObjectText(), QStringLiteral("<un-named>"));
    }

    void sessionListEntry_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("fields");
        QTest::newRow("all attributes, files at any depth")
            << "<Session name=\"n\" comment=\"c\" dirname=\"trip_20200131_120005\" size=\"123\" time-length=\"9\""
               " video-start-offset=\"77\"><File name=\"a\"/><Dir><File name=\"b\"/></Dir></Session>"
            << "n|c|trip_20200131_120005|123|9|77|2020-01-31T12:00:05|a,b";
        QTest::newRow("absent attributes") << "<Session dirname=\"x_20200101_010101\"/>"
                                           << "||x_20200101_010101|0|-1|0|2020-01-01T01:01:01|";
        QTest::newRow("not numbers") << "<Session dirname=\"x_20200101_010101\" size=\"big\"/>"
                                     << "||x_20200101_010101|0|-1|0|2020-01-01T01:01:01|";
    }
    void sessionListEntry()
    {
        QFETCH(QString, element);
        QFETCH(QString, fields);
        QDomDocument doc;
        QVERIFY(doc.setContent(element));
        KyReference<KyAndroidSessionData> d(new KyAndroidSessionData("10.0.0.1"));
        d->parseSessionListEntry(doc.documentElement());
        QVERIFY(d->listed);
        QCOMPARE(QStringList({d->name, d->comment, d->dirName, QString::number(d->size),
                              QString::number(d->timeLengthInUs), QString::number(d->videoStartOffsetInUs),
                              d->dateTime.toString(Qt::ISODate), d->fileList.join(',')})
                     .join('|'),
                 fields);
        QCOMPARE(d->getObjectText(), d->name.isEmpty() ? QStringLiteral("<un-named session>") : d->name);
    }

    // A directory name without the date: the current date and time.
    void sessionListEntryWithoutDate()
    {
        QDomDocument doc;
        QVERIFY(doc.setContent(QStringLiteral("<Session dirname=\"nodate\"/>")));
        KyReference<KyAndroidSessionData> d(new KyAndroidSessionData("10.0.0.1"));
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        d->parseSessionListEntry(doc.documentElement());
        QVERIFY(d->dateTime >= before && d->dateTime <= QDateTime::currentDateTime());
    }
};

QTEST_MAIN(TestPhoneSessionData)
#include "tst_phonesessiondata.moc"
