/*
 * Checks sessions through their files alone, without a running source. Most tests build a session
 * from a hand-written XML element and a small log file on disk, change the directory or the
 * element, and then look at what loading, saving or the integrity check makes of it. Names,
 * suffixes, metadata and times are treated as input that may be damaged, so many data rows hold
 * values that must be refused. The project, its record directory and its log are shared by the
 * helpers and made anew for each data row.
 */
#include <QtTest/QtTest>

#include "kybookmark.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kysession.h"
#include "kysessionmetadatafile.h"
#include "kysessionpaths.h"
#include "kytestdialogprovider.h"
#include "kytimer.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

// Sessions without running sources: names and paths from outside, the
// metadata file with its backup, bookmarks and the crop range.
class TestKySessionFiles : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void directoryNameFromSessionNames_data();
    void directoryNameFromSessionNames();
    void sessionDirectoryFromProjectFile_data();
    void sessionDirectoryFromProjectFile();
    void logFileSuffixFromProjectFile_data();
    void logFileSuffixFromProjectFile();
    void isInsideRejectsSymlinkEscape();

    void bookmarkElement();
    void bookmarkLimit();

    void metadataRoundTrip();
    void metadataFallsBackToBackup_data();
    void metadataFallsBackToBackup();
    void damagedFileNeverReplacesGoodBackup();
    void bookmarksOfInterruptedRecord();
    void metadataTimesOutOfRange_data();
    void metadataTimesOutOfRange();

    void cropBounds_data();
    void cropBounds();
    void playbackWithoutSource();
    void lengthText_data();
    void lengthText();
    void sizeTexts_data();
    void sizeTexts();
    void logDataFileNameAndSize();
    void renameFollowsNames();
    void syncOffsetText_data();
    void syncOffsetText();

private:
    KyReference<KySession> newSession() const;
    // A loaded session in sub-directory `sub` with one log file whose file
    // exists (no source).
    KyReference<KySession> loadedSession(const QString& sub, qint64 lengthInUs);
    // Writes `metadata` as the metadata file of `sub` and leaves the marker
    // of a record that was running.
    void leaveRecording(const QString& sub, const QByteArray& metadata);

    // Owned by the fixture functions: init() creates it and cleanup() deletes it, which also
    // removes the files below it.
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyProject> m_project;
    // Holds what the project itself reports. Tests that need the messages of a session connect to
    // that session separately.
    QStringList m_projectLog;
};

void TestKySessionFiles::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // The record directory has to exist, because the tests place log files and links in it
    // directly.
    QDir(m_dir->path()).mkpath(QStringLiteral("records"));
    m_project = KyReference<KyProject>(new KyProject(QStringLiteral("P"), m_dir->path()));
    m_project->setProjectRecordDirectory(m_dir->path() + QStringLiteral("/records"));
    m_projectLog.clear();
    connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_projectLog << m; });
}

void TestKySessionFiles::cleanup()
{
    // The project reference is released before its directory disappears from disk.
    m_project.reset();
    delete m_dir;
    m_dir = nullptr;
}

// The session runs on the project's record timer but is not added to the project's session list.
KyReference<KySession> TestKySessionFiles::newSession() const
{
    return KyReference<KySession>(new KySession(m_project->getRecordTimer()));
}

// Writes the log file first, then describes it in an element and loads that. Returns an empty
// reference when the file cannot be created, so callers can check the result with QVERIFY.
KyReference<KySession> TestKySessionFiles::loadedSession(const QString& sub, qint64 lengthInUs)
{
    const QString records = m_project->getRecordDirectory();
    QDir(records).mkpath(sub);
    // The name must agree with the attributes set below: ID7 is the object_id, S3 the source_id
    // and clg the suffix. Change one and the loaded entry no longer points at this file.
    QFile log(records + QLatin1Char('/') + sub + QStringLiteral("/log_data_ID7_S3.clg"));
    if (!log.open(QIODevice::WriteOnly))
        return {};
    log.write("data");
    log.close();
    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Session"));
    // Returns later as the session_id attribute of the metadata file.
    e.setAttribute(QStringLiteral("object_id"), QStringLiteral("5"));
    e.setAttribute(QStringLiteral("start_time"), QStringLiteral("2024-01-31T14:25:01"));
    e.setAttribute(QStringLiteral("end_time_in_us"), QString::number(lengthInUs));
    e.setAttribute(QStringLiteral("session_directory"), sub);
    QDomElement f = doc.createElement(QStringLiteral("LogFile"));
    f.setAttribute(QStringLiteral("object_id"), QStringLiteral("7"));
    // No source with this id exists in the project, so the loaded log file has none. Several tests
    // depend on that.
    f.setAttribute(QStringLiteral("source_id"), QStringLiteral("3"));
    f.setAttribute(QStringLiteral("suffix"), QStringLiteral("clg"));
    e.appendChild(f);
    KyReference<KySession> session = newSession();
    session->load(m_project.data(), e);
    return session;
}

// The sub-directory must exist already, since opening a QFile creates no directories; the callers
// run loadedSession() for the same name first.
void TestKySessionFiles::leaveRecording(const QString& sub, const QByteArray& metadata)
{
    const QString dir = m_project->getRecordDirectory() + QLatin1Char('/') + sub;
    QFile meta(dir + QStringLiteral("/Pelkora.session"));
    QVERIFY(meta.open(QIODevice::WriteOnly));
    meta.write(metadata);
    meta.close();
    // The marker is empty. Its presence alone tells the integrity check that a record was
    // interrupted, and the check removes it when done.
    QFile marker(dir + QStringLiteral("/Session.recording"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
}

// Names that scripts can set become one safe directory-name part each.
void TestKySessionFiles::directoryNameFromSessionNames_data()
{
    QTest::addColumn<QString>("displayName");
    QTest::addColumn<QString>("shortName");
    QTest::addColumn<QString>("expected");

    // Time part of the names; it has to match the start time that the test sets.
    const QString t = QStringLiteral("20240131_142501");
    // Display name, time and short name are joined by "_". An empty short name adds neither text
    // nor separator, as the next row shows.
    QTest::newRow("plain") << "Test run" << "A 1" << ("Test_run_" + t + "_A_1");
    // Each refused character becomes one "_": the six characters of "../../" give six, followed by
    // "etc".
    QTest::newRow("parent dirs") << "../../etc" << "" << ("______etc_" + t);
    QTest::newRow("separators") << "a/b\\c" << "x/../y" << ("a_b_c_" + t + "_x____y");
    // Each ".." gives two underscores and the separator a third, so three stand on both sides of
    // the time.
    QTest::newRow("dot dot") << ".." << ".." << ("___" + t + "___");
    QTest::newRow("control chars") << QString("n\x01\n\t") << "" << ("n____" + t);
    // The name part is cut to 64 characters; the time after it is kept whole.
    QTest::newRow("long") << QString(300, 'x') << "" << (QString(64, 'x') + "_" + t);
}

void TestKySessionFiles::directoryNameFromSessionNames()
{
    QFETCH(QString, displayName);
    QFETCH(QString, shortName);
    QFETCH(QString, expected);

    // With this layout on, the names become part of the directory name; with it off, the time
    // alone is used.
    m_project->setMolvaneSessionLayout(true);
    KyReference<KySession> session = newSession();
    session->setStartDateTime(QDateTime(QDate(2024, 1, 31), QTime(14, 25, 1)));
    session->setDisplayName(displayName);
    session->setShortName(shortName);
    QVERIFY(session->createSessionSubDirectory(m_project.data()));
    QCOMPARE(session->getSessionSubDirectory(), expected);
    // Exactly one new entry directly inside the record directory.
    const QStringList entries = QDir(m_project->getRecordDirectory()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // A name that still acted as a path would show here as a different entry or as none.
    QCOMPARE(entries, QStringList{expected});

    // Runs for one row only, as the steps below do not depend on the odd names of the other rows.
    if (displayName == QLatin1String("Test run")) {
        // The session keeps the names with "_" for spaces; without the
        // layout only the time is used.
        QCOMPARE(session->getDisplayName(), QStringLiteral("Test_run"));
        QCOMPARE(session->getShortName(), QStringLiteral("A_1"));
        m_project->setMolvaneSessionLayout(false);
        KyReference<KySession> plain = newSession();
        plain->setStartDateTime(QDateTime(QDate(2024, 1, 31), QTime(14, 25, 1)));
        plain->setDisplayName(displayName);
        QVERIFY(plain->createSessionSubDirectory(m_project.data()));
        QCOMPARE(plain->getSessionSubDirectory(), QStringLiteral("session_20240131_142501"));
        // The same second again (a record restarted at once): a numbered
        // directory of its own, the first one untouched.
        KyReference<KySession> again = newSession();
        again->setStartDateTime(plain->getStartDateTime());
        QVERIFY(again->createSessionSubDirectory(m_project.data()));
        QCOMPARE(again->getSessionSubDirectory(), QStringLiteral("session_20240131_142501_2"));
        QCOMPARE(plain->getSessionSubDirectory(), QStringLiteral("session_20240131_142501"));
    }
}

void TestKySessionFiles::sessionDirectoryFromProjectFile_data()
{
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("plain") << "session_20240131_142501" << true;
    // Deeper paths are allowed as long as each part is an ordinary name.
    QTest::newRow("clone") << "cloned-sessions/s_1" << true;
    QTest::newRow("parent") << "../outside" << false;
    // Starts with an ordinary part, yet resolves to a place above the record directory.
    QTest::newRow("inner parent") << "a/../../outside" << false;
    QTest::newRow("absolute") << "/tmp/x" << false;
    QTest::newRow("backslash") << "a\\..\\b" << false;
    // Would stay inside the record directory and is refused all the same: the parts are judged,
    // not just the destination.
    QTest::newRow("dot") << "./a" << false;
    QTest::newRow("empty part") << "a//b" << false;
    QTest::newRow("control") << QString("a\nb") << false;
}

void TestKySessionFiles::sessionDirectoryFromProjectFile()
{
    QFETCH(QString, directory);
    QFETCH(bool, accepted);

    // The files exist wherever the name points, so only the check decides.
    const QString target = QDir::cleanPath(m_project->getRecordDirectory() + QLatin1Char('/') + directory);
    // Names with a newline, a backslash or a leading slash get no file. For the remaining rows the
    // cleaned path stays within the temporary directory, even for "../outside".
    if (!directory.contains(QLatin1Char('\n')) && !directory.contains(QLatin1Char('\\'))
        && !directory.startsWith(QLatin1Char('/'))) {
        QDir().mkpath(target);
        QFile f(target + QStringLiteral("/log_data_ID7_S3.clg"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // A refused row starts from a session in a valid directory, so that its saved element is
    // complete and the directory name is the one thing wrong with it.
    KyReference<KySession> session = loadedSession(accepted ? directory : QStringLiteral("unused"), 1000);
    QVERIFY(session);
    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Session"));
    session->save(doc, e);
    // Replaces the saved name, as if the project file had been edited by hand.
    e.setAttribute(QStringLiteral("session_directory"), directory);
    KyReference<KySession> loaded = newSession();
    loaded->load(m_project.data(), e);

    // A refused directory leaves the name empty and loads no log files, and the integrity check
    // then fails for the session.
    QCOMPARE(loaded->getSessionSubDirectory(), accepted ? directory : QString());
    QCOMPARE(loaded->count(), accepted ? 1 : 0);
    QCOMPARE(loaded->checkSessionIntegrity(m_project.data(), false), accepted);
}

void TestKySessionFiles::logFileSuffixFromProjectFile_data()
{
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("accepted");

    QTest::newRow("clg") << "clg" << true;
    // Upper case, lower case and digits may be mixed.
    QTest::newRow("digits") << "A1b2" << true;
    QTest::newRow("parent") << "../../x" << false;
    QTest::newRow("slash") << "a/b" << false;
    QTest::newRow("dot") << "a.b" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("space") << "a b" << false;
}

void TestKySessionFiles::logFileSuffixFromProjectFile()
{
    QFETCH(QString, suffix);
    QFETCH(bool, accepted);

    const QString sub = QStringLiteral("s");
    QDir(m_project->getRecordDirectory()).mkpath(sub);
    // A file under the plain name exists, so a dropped entry was refused, not missing.
    const QString name = QStringLiteral("log_data_ID7_S3.") + suffix;
    QFile f(m_project->getRecordDirectory() + QLatin1Char('/') + sub + QLatin1Char('/') + name);
    // Refused suffixes get no file, because one with a slash would point into another directory.
    // For them the log message proves the reason instead.
    if (accepted) {
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
        f.close();
    }
    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Session"));
    e.setAttribute(QStringLiteral("session_directory"), sub);
    QDomElement l = doc.createElement(QStringLiteral("LogFile"));
    l.setAttribute(QStringLiteral("object_id"), QStringLiteral("7"));
    l.setAttribute(QStringLiteral("source_id"), QStringLiteral("3"));
    l.setAttribute(QStringLiteral("suffix"), suffix);
    e.appendChild(l);
    KyReference<KySession> session = newSession();
    QStringList log;
    // Connected before load(), since the refusal is reported while the element is read.
    connect(session.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
    session->load(m_project.data(), e);
    QCOMPARE(session->count(), accepted ? 1 : 0);
    if (!accepted)
        QVERIFY(log.join('\n').contains(QStringLiteral("invalid suffix")));
    else
        QCOMPARE(session->getLogFile(0)->getFileName(), name);
}

void TestKySessionFiles::isInsideRejectsSymlinkEscape()
{
    const QString records = m_project->getRecordDirectory();
    QVERIFY(KySessionPaths::isInside(records, records + QStringLiteral("/a/b")));
    // The directory does not count as lying inside itself.
    QVERIFY(!KySessionPaths::isInside(records, records));
    QVERIFY(!KySessionPaths::isInside(records, records + QStringLiteral("/../x")));
    // Names a neighbour, "recordsx", which a plain comparison of the leading text would let
    // through.
    QVERIFY(!KySessionPaths::isInside(records, records + QStringLiteral("x/y")));
    QDir(m_dir->path()).mkpath(QStringLiteral("outside"));
    // The path through the link looks as if it were inside, but the link leads out. The file
    // behind it does not exist, so the link must be followed for missing files too.
    QVERIFY(QFile::link(m_dir->path() + QStringLiteral("/outside"), records + QStringLiteral("/link")));
    QVERIFY(!KySessionPaths::isInside(records, records + QStringLiteral("/link/file")));
}

void TestKySessionFiles::bookmarkElement()
{
    KyReference<KyBookmark> b(new KyBookmark(1500000, QStringLiteral("t")));
    QCOMPARE(b->getObjectText(), QStringLiteral("Bookmark @ 1500000"));
    QVERIFY(!b->isLocked());

    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Bookmark"));
    b->setLocked(true);
    b->save(doc, e);
    QCOMPARE(e.attribute(QStringLiteral("locked")), QStringLiteral("1"));
    // Starts out empty, so the values checked below can only come from load().
    KyReference<KyBookmark> copy(new KyBookmark);
    copy->load(e);
    QCOMPARE(copy->getPositionInUs(), qint64(1500000));
    QCOMPARE(copy->getCommentText(), QStringLiteral("t"));
    QVERIFY(copy->isLocked());

    // Not just "1" counts as locked.
    e.setAttribute(QStringLiteral("locked"), QStringLiteral("2"));
    copy->load(e);
    QVERIFY(copy->isLocked());
    // Loads into the same object again: a missing attribute must reset the lock and unreadable
    // text must reset the position to 0, with nothing left over from the load before.
    e.removeAttribute(QStringLiteral("locked"));
    e.setAttribute(QStringLiteral("position"), QStringLiteral("junk"));
    copy->load(e);
    QVERIFY(!copy->isLocked());
    QCOMPARE(copy->getPositionInUs(), qint64(0));
}

void TestKySessionFiles::bookmarkLimit()
{
    KyReference<KySession> session = newSession();
    QSignalSpy changed(session.data(), &KySession::bookmarkListChanged);
    // Positions 0 to 99 make 100 bookmarks. One more still fits, and the one after that is dropped
    // without a signal.
    for (int i = 0; i < 100; ++i)
        session->addBookmark(new KyBookmark(i));
    session->addBookmark(new KyBookmark(100)); // the 101st is taken
    QCOMPARE(session->getBookmarkList().size(), 101);
    KyReference<KyBookmark> extra(new KyBookmark(101));
    session->addBookmark(extra.data());
    QCOMPARE(session->getBookmarkList().size(), 101);
    // The session would hold a second reference had it kept the bookmark.
    QCOMPARE(extra->refCount(), 1); // not kept
    // One signal for each bookmark taken; the refused one sends none.
    QCOMPARE(changed.count(), 101);

    // Holds a reference so that the bookmark outlives its removal from the list.
    const KyReference<KyBookmark> first = session->getBookmarkList().first();
    session->removeBookmark(first.data());
    QCOMPARE(session->getBookmarkList().size(), 100);
    QVERIFY(session->getSessionNeedSaving());
}

void TestKySessionFiles::metadataRoundTrip()
{
    KyReference<KySession> session = loadedSession(QStringLiteral("s1"), 2500000);
    QVERIFY(session);
    QCOMPARE(session->count(), 1);
    // Characters with a meaning in XML must come back unchanged after writing and parsing.
    session->setDisplayName(QStringLiteral("Run <1> & \"x\""));
    KyReference<KyBookmark> b(new KyBookmark(12345, QStringLiteral("mark")));
    b->setLocked(true);
    session->addBookmark(b.data());

    session->saveSessionMetadata(m_project.data());
    // Saving clears the flag that a change sets.
    QVERIFY(!session->getSessionNeedSaving());
    const QString path = session->getSessionMetadataPath(m_project.data());
    QDomDocument doc;
    QVERIFY(KySessionMetadataFile::read(path, doc));
    QCOMPARE(doc.doctype().name(), QStringLiteral("Pelkora"));
    QDomElement data = doc.documentElement().firstChildElement(QStringLiteral("SessionData"));
    QCOMPARE(doc.documentElement().tagName(), QStringLiteral("PelkoraSession"));
    QCOMPARE(data.attribute(QStringLiteral("display_name")), QStringLiteral("Run <1> & \"x\""));
    QCOMPARE(data.attribute(QStringLiteral("session_id")), QStringLiteral("5"));
    // The length is the end_time_in_us given to loadedSession(), here 2.5 s.
    QCOMPARE(data.attribute(QStringLiteral("time_length_in_us")), QStringLiteral("2500000"));
    QCOMPARE(data.attribute(QStringLiteral("session_format_version")), QStringLiteral("14"));
    // These attributes are left out rather than written as 0 for a session that is neither a clone
    // nor being recorded.
    QVERIFY(!data.hasAttribute(QStringLiteral("clone_count_id")));
    QVERIFY(!data.hasAttribute(QStringLiteral("is_recording")));
    QCOMPARE(data.firstChildElement(QStringLiteral("DateTime")).attribute(QStringLiteral("year")), QStringLiteral("2024"));
    const QDomElement log = data.firstChildElement(QStringLiteral("LogFile"));
    QCOMPARE(log.attribute(QStringLiteral("file_name")), QStringLiteral("log_data_ID7_S3.clg"));
    QVERIFY(!log.hasAttribute(QStringLiteral("sensor_type")));

    // The bookmarks come back unchanged (no record start offset in the file).
    session->setBookmarkList({});
    KyReference<KySession> reader = newSession();
    // Bookmarks are read by the integrity check of an interrupted record.
    QFile marker(m_project->getRecordDirectory() + QStringLiteral("/s1/Session.recording"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    // Reads the bookmarks back from the file into the list emptied above. Without a start offset
    // their positions stay as saved.
    QVERIFY(session->checkSessionIntegrity(m_project.data(), false));
    QCOMPARE(session->getBookmarkList().size(), 1);
    QCOMPARE(session->getBookmarkList().first()->getPositionInUs(), qint64(12345));
    QVERIFY(session->getBookmarkList().first()->isLocked());
    QVERIFY(!marker.exists());

    // Two writes: the first one's content is the backup.
    session->setCommentText(QStringLiteral("first"));
    session->saveSessionMetadata(m_project.data());
    session->setCommentText(QStringLiteral("second"));
    session->saveSessionMetadata(m_project.data());
    QDomDocument backup;
    // Each save first keeps the file it replaces under this name, so the backup is one save
    // behind.
    QVERIFY(KySessionMetadataFile::read(path + QStringLiteral(".backup"), backup));
    QCOMPARE(backup.documentElement().firstChildElement(QStringLiteral("SessionData")).attribute(QStringLiteral("comment")),
             QStringLiteral("first"));
}

// A metadata file that was cut short or cannot be parsed is replaced by its
// backup when the project is opened.
void TestKySessionFiles::metadataFallsBackToBackup_data()
{
    QTest::addColumn<QByteArray>("damage"); // new content; "-" deletes the file
    QTest::addColumn<QString>("message");

    // The three message texts tell apart a file that is absent, one that has no content and one
    // that cannot be parsed.
    QTest::newRow("missing") << QByteArray("-") << "was not found";
    QTest::newRow("empty") << QByteArray() << "is empty (size 0)";
    QTest::newRow("truncated") << QByteArray("<!DOCTYPE Pelkora>\n<PelkoraSession>\n    <SessionDa") << "cannot be read";
    QTest::newRow("not xml") << QByteArray("\x01\x02garbage") << "cannot be read";
    // Well-formed XML is not enough: without SessionData the file counts as unreadable.
    QTest::newRow("no SessionData") << QByteArray("<PelkoraSession/>") << "cannot be read";
    // The document parser overflowed the stack on these.
    const QByteArray deep = "<PelkoraSession><SessionData/>" + QByteArray("<X>").repeated(50000)
        + QByteArray("</X>").repeated(50000) + "</PelkoraSession>";
    QTest::newRow("50,000 levels") << "<!DOCTYPE Pelkora>\n" + deep << "cannot be read";
    // The same nesting behind an encoding name that is not known; the depth has to be refused here
    // as well.
    QTest::newRow("50,000 levels, unknown encoding") << "<?xml version=\"1.0\" encoding=\"utf-6\"?>\n" + deep
                                                     << "cannot be read";
    // A document that declares entities is refused as a whole, even though this one is small and
    // would expand to a single word.
    QTest::newRow("entity declarations")
        << QByteArray("<!DOCTYPE Pelkora [<!ENTITY x \"boom\">]>\n<PelkoraSession><SessionData comment=\"&x;\"/>"
                      "</PelkoraSession>")
        << "cannot be read";
}

void TestKySessionFiles::metadataFallsBackToBackup()
{
    QFETCH(QByteArray, damage);
    QFETCH(QString, message);

    KyReference<KySession> session = loadedSession(QStringLiteral("s2"), 1000);
    session->setCommentText(QStringLiteral("good"));
    // The two saves leave "latest" in the file and "good" in the backup, so the comment shows
    // which of the two was used.
    session->saveSessionMetadata(m_project.data());
    session->setCommentText(QStringLiteral("latest"));
    session->saveSessionMetadata(m_project.data());
    const QString path = session->getSessionMetadataPath(m_project.data());

    QFile file(path);
    // A single "-" stands for deletion; an empty array is a row of its own and truncates the file.
    if (damage == "-") {
        QVERIFY(file.remove());
    } else {
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damage);
        file.close();
    }
    // Keeps the messages of the two saves out of the check below.
    m_projectLog.clear();
    QVERIFY(session->checkSessionIntegrity(m_project.data(), false));
    QVERIFY2(m_projectLog.join('\n').contains(message), qPrintable(m_projectLog.join('\n')));
    QVERIFY(m_projectLog.join('\n').contains(QStringLiteral("INFO: using backup for session meta-data")));
    QDomDocument doc;
    // The backup has been written back to the normal path, so the file itself is readable again.
    QVERIFY(KySessionMetadataFile::read(path, doc));
    QCOMPARE(doc.documentElement().firstChildElement(QStringLiteral("SessionData")).attribute(QStringLiteral("comment")),
             QStringLiteral("good"));

    // Neither file usable: written anew from the session.
    QVERIFY(QFile::remove(path));
    QVERIFY(QFile::remove(path + QStringLiteral(".backup")));
    QVERIFY(session->checkSessionIntegrity(m_project.data(), false));
    QVERIFY(KySessionMetadataFile::read(path, doc));
    // The session object still holds "latest": taking over the backup repaired the file and did
    // not change the comment in memory.
    QCOMPARE(doc.documentElement().firstChildElement(QStringLiteral("SessionData")).attribute(QStringLiteral("comment")),
             QStringLiteral("latest"));
}

// A save normally turns the existing file into the backup. Here that file has been cut short, and
// the save must leave the older, readable backup in place.
void TestKySessionFiles::damagedFileNeverReplacesGoodBackup()
{
    KyReference<KySession> session = loadedSession(QStringLiteral("s3"), 1000);
    session->setCommentText(QStringLiteral("good"));
    session->saveSessionMetadata(m_project.data());
    // The first save has no earlier file to keep; this second one creates the backup.
    session->saveSessionMetadata(m_project.data()); // backup = good
    const QString path = session->getSessionMetadataPath(m_project.data());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("<PelkoraSess");
    file.close();
    session->setCommentText(QStringLiteral("next"));
    session->saveSessionMetadata(m_project.data());
    QDomDocument doc;
    // "good" shows that the backup was passed over. Had the damaged file been copied, this read
    // would fail.
    QVERIFY(KySessionMetadataFile::read(path + QStringLiteral(".backup"), doc));
    QCOMPARE(doc.documentElement().firstChildElement(QStringLiteral("SessionData")).attribute(QStringLiteral("comment")),
             QStringLiteral("good"));
}

void TestKySessionFiles::bookmarksOfInterruptedRecord()
{
    // Length 0, as the record was cut off before its end was known.
    KyReference<KySession> session = loadedSession(QStringLiteral("s4"), 0);
    const QString dir = m_project->getRecordDirectory() + QStringLiteral("/s4");
    // Positions in this file count from the timer's zero, and start_time_offset_in_us says where
    // the record began. One bookmark lies after that point and one before it.
    leaveRecording(QStringLiteral("s4"),
                   "<!DOCTYPE Pelkora>\n<PelkoraSession><SessionData is_recording=\"1\" start_time_offset_in_us=\"10000000\""
                   " time_length_in_us=\"0\">"
                   "<Bookmark position=\"12500000\" text=\"in\" locked=\"1\"/>"
                   "<Bookmark position=\"9000000\" text=\"before\"/>"
                   "</SessionData></PelkoraSession>");
    QFile marker(dir + QStringLiteral("/Session.recording"));
    QStringList log;
    connect(session.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
    // No source: the file cannot be repaired, but it exists and is kept.
    QVERIFY(session->checkSessionIntegrity(m_project.data(), false));
    const QList<KyReference<KyBookmark>> list = session->getBookmarkList();
    QCOMPARE(list.size(), 2);
    // 12,500,000 less the offset of 10,000,000 gives 2,500,000.
    QCOMPARE(list.at(0)->getPositionInUs(), qint64(2500000));
    // 9,000,000 less the offset is negative. The bookmark is reported in the log but stays in the
    // list.
    QCOMPARE(list.at(1)->getPositionInUs(), qint64(-1000000));
    QVERIFY(log.join('\n').contains(QStringLiteral("Bookmark outside time range of session: Bookmark @ -1000000")));
    QVERIFY(!marker.exists());
}

void TestKySessionFiles::metadataTimesOutOfRange_data()
{
    QTest::addColumn<QString>("offset");
    QTest::addColumn<QString>("position");
    QTest::addColumn<int>("bookmarks");
    QTest::addColumn<QString>("message");
    // A start time out of range makes the positions of both bookmarks meaningless, so none is
    // taken over.
    QTest::newRow("record start at INT64_MIN") << "-9223372036854775808" << "12500000" << 0
                                               << "session meta-data times out of range";
    QTest::newRow("record start at INT64_MAX") << "9223372036854775807" << "12500000" << 0
                                               << "session meta-data times out of range";
    // Subtracting the offset from this position would overflow. Only this bookmark is dropped and
    // the plain one is kept.
    QTest::newRow("bookmark at INT64_MIN") << "10000000" << "-9223372036854775808" << 1
                                           << "bookmark position out of range";
}

// Times of a damaged or crafted metadata file never reach the arithmetic.
void TestKySessionFiles::metadataTimesOutOfRange()
{
    QFETCH(QString, offset);
    QFETCH(QString, position);
    QFETCH(int, bookmarks);
    QFETCH(QString, message);
    KyReference<KySession> session = loadedSession(QStringLiteral("s5"), 0);
    leaveRecording(QStringLiteral("s5"), QStringLiteral("<!DOCTYPE Pelkora>\n<PelkoraSession><SessionData is_recording=\"1\" "
                              "start_time_offset_in_us=\"%1\" time_length_in_us=\"0\">"
                              "<Bookmark position=\"%2\" text=\"crafted\"/>"
                              "<Bookmark position=\"12000000\" text=\"plain\"/>"
                              "</SessionData></PelkoraSession>")
                   .arg(offset, position)
                   .toUtf8());
    QStringList log;
    connect(session.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });

    // Refused times do not fail the check: the session stays usable, with fewer bookmarks.
    QVERIFY(session->checkSessionIntegrity(m_project.data(), false));
    QCOMPARE(session->getBookmarkList().size(), bookmarks);
    // The plain bookmark: 12,000,000 less the offset of 10,000,000.
    if (bookmarks == 1)
        QCOMPARE(session->getBookmarkList().first()->getPositionInUs(), qint64(2000000));
    QVERIFY2(!log.filter(message).isEmpty(), qPrintable(log.join('\n')));
}

void TestKySessionFiles::cropBounds_data()
{
    // A first crop is applied before the tested one unless this is -2. The value -1 could not
    // serve here, since as a start or end it means that no bound is given.
    QTest::addColumn<qint64>("preStart"); // -2: not cropped before
    QTest::addColumn<qint64>("preEnd");
    QTest::addColumn<qint64>("start");
    QTest::addColumn<qint64>("end");
    QTest::addColumn<bool>("applied");
    QTest::addColumn<qint64>("cropStart");
    QTest::addColumn<qint64>("cropEnd");

    // Recorded length 10 s throughout.
    QTest::newRow("whole") << qint64(-2) << qint64(0) << qint64(-1) << qint64(-1) << true << qint64(0) << qint64(10000000);
    // The start counts from the start of the crop before: 5 s and 1 s give 6 s.
    QTest::newRow("nested") << qint64(5000000) << qint64(9000000) << qint64(1000000) << qint64(3000000) << true
                            << qint64(6000000) << qint64(9000000);
    QTest::newRow("end clamped") << qint64(-2) << qint64(0) << qint64(2000000) << qint64(20000000) << true
                                 << qint64(2000000) << qint64(10000000);
    // A negative start other than -1 is moved to 0.
    QTest::newRow("negative start clamped") << qint64(-2) << qint64(0) << qint64(-5) << qint64(3000000) << true
                                            << qint64(0) << qint64(3000000);
    // A refused crop on an uncropped session leaves both bounds at -1, the value for no crop.
    QTest::newRow("start after end") << qint64(-2) << qint64(0) << qint64(6000000) << qint64(3000000) << false
                                     << qint64(-1) << qint64(-1);
    QTest::newRow("empty") << qint64(-2) << qint64(0) << qint64(3000000) << qint64(3000000) << false << qint64(-1)
                           << qint64(-1);
    QTest::newRow("start beyond length") << qint64(-2) << qint64(0) << qint64(12000000) << qint64(-1) << false
                                         << qint64(-1) << qint64(-1);
    // 5 s and 6 s give 11 s, past the earlier end at 9 s. The crop is refused and the earlier one
    // stays as it was.
    QTest::newRow("nested beyond end") << qint64(5000000) << qint64(9000000) << qint64(6000000) << qint64(-1) << false
                                       << qint64(5000000) << qint64(9000000);
}

void TestKySessionFiles::cropBounds()
{
    QFETCH(qint64, preStart);
    QFETCH(qint64, preEnd);
    QFETCH(qint64, start);
    QFETCH(qint64, end);
    QFETCH(bool, applied);
    QFETCH(qint64, cropStart);
    QFETCH(qint64, cropEnd);

    KyReference<KySession> session = newSession();
    // The crop needs nothing but a recorded length; there are no log files.
    session->setEndTimeInUs(10000000);
    if (preStart != -2)
        QVERIFY(session->cropSession(preStart, preEnd));
    QCOMPARE(session->cropSession(start, end), applied);
    QCOMPARE(session->getCropStartInUs(), cropStart);
    QCOMPARE(session->getCropEndInUs(), cropEnd);
    // After a crop the end time is the length of the cropped part: bounds of 2 s and 10 s give 8
    // s. Without one it remains the recorded 10 s.
    QCOMPARE(session->getEndTimeInUs(), cropStart == -1 ? qint64(10000000) : cropEnd - cropStart);
    QVERIFY(session->getEndTimeInUs() > 0);
}

// Log files whose source is gone: nothing can play, and the session says so.
void TestKySessionFiles::playbackWithoutSource()
{
    KyReference<KySession> session = loadedSession(QStringLiteral("s5"), 1000);
    QCOMPARE(session->count(), 1);
    // The log file was loaded and exists; what it lacks is the source that could play it.
    QVERIFY(!session->getLogFile(0)->getSource());
    QStringList log;
    connect(session.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });
    // One failed start is reported for the session as a whole, and the status text stays empty.
    QVERIFY(!session->startPlayback(m_project.data()));
    QCOMPARE(session->getStatusText(), QString());
    QVERIFY(log.join('\n').contains(QStringLiteral("ERROR: failed to start playback on any source")));

    // Seek: a position beyond the length fails without a message.
    log.clear();
    // The length itself, 1000 us, is still a valid position; 1 us more is not.
    QVERIFY(session->seekToPosition(m_project.data(), 1000));
    QVERIFY(!session->seekToPosition(m_project.data(), 1001));
    QVERIFY(log.isEmpty());
}

void TestKySessionFiles::lengthText_data()
{
    QTest::addColumn<qint64>("lengthInUs");
    QTest::addColumn<QString>("text");

    // Microseconds in a second.
    const qint64 s = 1000000;
    QTest::newRow("1h30") << 90 * 60 * s << "1h";
    QTest::newRow("2h") << 2 * 3600 * s << "2hours";
    // Hours are used up to 25 h, where days begin. The text shows one unit and drops the rest: 49
    // h become "2days" and 59 min 59 s become "59m".
    QTest::newRow("24h59") << (24 * 3600 + 59 * 60) * s << "24hours";
    QTest::newRow("25h") << 25 * 3600 * s << "1days";
    QTest::newRow("49h") << 49 * 3600 * s << "2days";
    QTest::newRow("59m59") << (59 * 60 + 59) * s << "59m";
    QTest::newRow("59s") << 59 * s << "59s";
    // Below one second the text has decimals, and a length as short as 5 ms gives no text.
    QTest::newRow("50ms") << qint64(50000) << "0.05s";
    QTest::newRow("5ms") << qint64(5000) << "";
    QTest::newRow("0") << qint64(0) << "";
}

void TestKySessionFiles::lengthText()
{
    QFETCH(qint64, lengthInUs);
    QFETCH(QString, text);
    KyReference<KySession> session = newSession();
    session->setEndTimeInUs(lengthInUs);
    QCOMPARE(session->getTimeLengthText(m_project.data()), text);
    // The arrow appears from 1 ms on, a lower limit than that of the length text: the 5 ms row has
    // an arrow but no length.
    QCOMPARE(session->getDisplayText().contains(QStringLiteral(" -> ")), lengthInUs >= 1000);
}

// The session's total size is that of its log files on disk (sparse files).
void TestKySessionFiles::sizeTexts_data()
{
    QTest::addColumn<qint64>("bytes");
    // Session and log file make their texts separately, so each has its own column.
    QTest::addColumn<QString>("sessionText");
    QTest::addColumn<QString>("fileText");

    QTest::newRow("1023") << qint64(1023) << "1023 b" << "1023 b";
    QTest::newRow("1024") << qint64(1024) << "1 KB" << "1 KB";
    // One byte short of 1 MB: the KB are cut off, not rounded up.
    QTest::newRow("1048575") << qint64(1048575) << "1023 KB" << "1023 KB";
    QTest::newRow("1MB+1023") << qint64(1048576 + 1023) << "1 MB" << "1 MB";
    QTest::newRow("1.5MB") << qint64(1572864) << "1.49 MB" << "1.5 MB";
    QTest::newRow("1GB") << qint64(1073741824) << "1 GB" << "1 GB";
    // These bytes are exactly 1127 MB, and 1127 / 1024 is just above 1.1. One byte less counts as
    // 1126 whole MB, just under 1.1, and is shown as 1 GB: the size is cut to whole MB before the
    // division.
    QTest::newRow("1.1GB") << qint64(1181745152) << "1.1 GB" << "1.1 GB";
    QTest::newRow("below 1.1GB") << qint64(1181745151) << "1 GB" << "1 GB";
}

void TestKySessionFiles::sizeTexts()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, sessionText);
    QFETCH(QString, fileText);
    KyReference<KySession> session = loadedSession(QStringLiteral("sz"), 1000);
    QFile file(session->getLogFile(0)->getPathAndFileName());
    // Growing the file by resize() writes no data, which keeps the 1 GB rows fast where the file
    // system supports sparse files.
    QVERIFY(file.resize(bytes));
    // Run after the resize so that the total is taken from the new file size.
    session->setup();
    QCOMPARE(session->getTotalSize(), bytes);
    QCOMPARE(session->getTotalSizeText(), sessionText);
    QCOMPARE(session->getLogFile(0)->getLogFileSizeText(), fileText);
}

void TestKySessionFiles::logDataFileNameAndSize()
{
    // The last argument is the source id and becomes S5 in the name, next to the object ID 12.
    KyReference<KyLogDataFile> file(new KyLogDataFile(m_project.data(), nullptr, nullptr, 5));
    file->setObjectID(12);
    file->setSuffix(QStringLiteral("clg"));
    // A refused suffix leaves the one set before in place, so the name below still ends in .clg.
    file->setSuffix(QStringLiteral("../x")); // refused
    file->setProjectDirectory(m_dir->path());
    QCOMPARE(file->getFileName(), QStringLiteral("log_data_ID12_S5.clg"));
    QCOMPARE(file->getPathAndFileName(), m_dir->path() + QStringLiteral("/log_data_ID12_S5.clg"));
    QCOMPARE(file->getObjectText(), QStringLiteral("clg - Log file ID:12"));
    file->setSuffix(QString()); // refused like any unsafe suffix
    QCOMPARE(file->getDisplayText(), QStringLiteral("clg - Data file ID:12"));

    const QString path = file->getPathAndFileName();
    // The empty name stands for the log file itself; the others are files beside it with a longer
    // name. The distinct sizes show which of them were added: 100 + 20, without the 3 bytes of
    // .kyx.
    for (const auto& [name, size] : {std::make_pair(QString(), 100), std::make_pair(QStringLiteral(".data"), 20),
                                     std::make_pair(QStringLiteral(".kyx"), 3)}) {
        QFile f(path + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(size, 'x'));
    }
    // The second packet stream counts; the video file then does not.
    QCOMPARE(file->computeLogFileSize(), qint64(120));
    QVERIFY(file->remove());
    QVERIFY(!file->fileExists());
}

void TestKySessionFiles::syncOffsetText_data()
{
    QTest::addColumn<QString>("text");
    // The start value 7 tells ignored text, which keeps it, from text that is read as 0.
    QTest::addColumn<qint64>("value"); // starting from 7
    QTest::addColumn<QString>("shown");

    QTest::newRow("plus") << "+250" << qint64(250) << "+250";
    QTest::newRow("minus") << "-250" << qint64(-250) << "-250";
    // The leading sign decides: what follows is -3, yet the result is +3.
    QTest::newRow("plus negative") << "+-3" << qint64(3) << "+3";
    // Without a leading plus or minus the text is ignored, and a sign alone is ignored as well.
    QTest::newRow("underscore") << "_12" << qint64(7) << "+7";
    QTest::newRow("single char") << "+" << qint64(7) << "+7";
    // Here the sign is accepted and the number is unreadable, which gives 0 and not the old value.
    // Zero is shown with a plus.
    QTest::newRow("junk number") << "+x" << qint64(0) << "+0";
}

void TestKySessionFiles::syncOffsetText()
{
    QFETCH(QString, text);
    QFETCH(qint64, value);
    QFETCH(QString, shown);
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, nullptr, 1));
    file->setSyncStartDelay(7);
    file->setSyncStartDelayS(text);
    QCOMPARE(file->getSyncStartDelay(), value);
    QCOMPARE(file->getSyncStartDelayS(), shown);
}

void TestKySessionFiles::renameFollowsNames()
{
    // This directory name is the one that the start time of loadedSession() gives without the
    // layout, so the first rename finds nothing to change.
    KyReference<KySession> session = loadedSession(QStringLiteral("session_20240131_142501"), 1000);
    QCOMPARE(session->count(), 1);
    // Same name: nothing to do.
    QVERIFY(session->renameSessionSubDirectory(m_project.data()));
    m_project->setMolvaneSessionLayout(true);
    // The four characters of "/../" become four underscores; the name cannot lead out of the
    // record directory.
    session->setDisplayName(QStringLiteral("New/../name"));
    QVERIFY(session->renameSessionSubDirectory(m_project.data()));
    QCOMPARE(session->getSessionSubDirectory(), QStringLiteral("New____name_20240131_142501"));
    // The file moved with its directory, and the session's log file follows to the new path.
    QVERIFY(session->getLogFile(0)->fileExists());
    QVERIFY(!QDir(m_project->getRecordDirectory()).exists(QStringLiteral("session_20240131_142501")));

    // The target exists already: refused, nothing moves.
    QDir(m_project->getRecordDirectory()).mkpath(QStringLiteral("Other_20240131_142501"));
    session->setDisplayName(QStringLiteral("Other"));
    QVERIFY(!session->renameSessionSubDirectory(m_project.data()));
    // After the refusal the session must still name the directory that holds its files.
    QCOMPARE(session->getSessionSubDirectory(), QStringLiteral("New____name_20240131_142501"));
    QVERIFY(m_projectLog.last().contains(
        QStringLiteral("FATAL: failed to rename session directory, path already exists: Other_20240131_142501")));
}

QTEST_MAIN(TestKySessionFiles)
#include "tst_kysessionfiles.moc"
