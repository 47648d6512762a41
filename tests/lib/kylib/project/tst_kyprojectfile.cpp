/*
 * Checks that projects survive being saved, backed up, restored and read again, and that the
 * project lock keeps a second holder out. Most tests write a project file, either through the
 * classes under test or as hand-made text, read it into a fresh KyProject and compare the values.
 * Each test works in a temporary directory of its own, so they do not depend on each other's
 * files. What they share is the "test-packet" source kind, which initTestCase registers before any
 * project with such a source is loaded.
 */
#include <QtTest/QtTest>

#include "kybookmark.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kyprojectfile.h"
#include "kytestpaths.h"
#include "kyreference.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kytestpacketsource.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QLockFile>
#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// A file that cannot be opened gives the same empty array as an empty file, so a test that needs
// to tell them apart must check for existence or for expected content.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True means that every byte was accepted. Missing parent directories are not created, so callers
// make them first.
bool writeAll(const QString& path, const QByteArray& data)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// A small valid project document named `name`.
QByteArray projectText(const QString& name, const QString& settingsExtra = QString(), const QString& body = QString())
{
    // All three arguments are filled in by one arg call, so a percent sign inside a name or body
    // is not taken for a placeholder. The blank after the name attribute is there even without
    // extra settings, and settingsReading relies on it when it replaces that attribute.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE Pelkora>\n<KyProject>\n"
                          "<Settings name=\"%1\" %2/>\n"
                          "<ApplicationSettingsList/><SourceList/><PresenterList/>%3<Sessions/>\n</KyProject>\n")
        .arg(name, settingsExtra, body)
        .toUtf8();
}

// Finds the first match at any depth in document order. If there is none, the result is a null
// element with an empty tag name, so comparisons fail instead of crashing.
QDomElement firstElement(const QDomDocument& document, const QString& name)
{
    return document.elementsByTagName(name).item(0).toElement();
}

QDomDocument parse(const QString& path)
{
    QDomDocument document;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        document.setContent(&f);
    return document;
}

// Tag, attributes (in any order), text and child elements alike.
bool sameElement(const QDomElement& a, const QDomElement& b)
{
    // With equal attribute counts, finding each attribute of a in b is enough; b cannot then have
    // an extra one.
    if (a.tagName() != b.tagName() || a.attributes().count() != b.attributes().count())
        return false;
    const QDomNamedNodeMap attributes = a.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        if (!b.hasAttribute(attribute.name()) || b.attribute(attribute.name()) != attribute.value())
            return false;
    }
    // Children are compared pairwise, so unlike attributes their order matters.
    QDomElement x = a.firstChildElement();
    QDomElement y = b.firstChildElement();
    for (; !x.isNull() && !y.isNull(); x = x.nextSiblingElement(), y = y.nextSiblingElement()) {
        if (!sameElement(x, y))
            return false;
    }
    // Both walks must end together, otherwise one element has more children. Text counts only for
    // elements without child elements, so <Channel no="2">bus</Channel> is compared by its text,
    // while line breaks between nested elements are ignored.
    return x.isNull() && y.isNull() && (a.firstChildElement().isNull() ? a.text() == b.text() : true);
}

QDomElement parseElement(const QString& text)
{
    QDomDocument document;
    document.setContent(text);
    return document.documentElement();
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data is not a test
// itself: it supplies the rows for the test of the same name, which then runs once per row.
class TestKyProjectFile : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip();
    void backupRotation_data();
    void backupRotation();
    void saveKeepsBackupAndWholeFile();
    void restoreFromNewestReadableBackup_data();
    void restoreFromNewestReadableBackup();
    void windowsFileReadsTheSame_data();
    void windowsFileReadsTheSame();
    void settingsReading_data();
    void settingsReading();
    void nextObjectIdRepair();
    void lockHeldElsewhereIsRefused();
};

void TestKyProjectFile::initTestCase()
{
    // Registers the "test-packet" kind with the source factory.
    QVERIFY(KyTestPacketSource::descriptor());
}

// Fills a project with values that are easy to lose, saves it, adds elements of unknown kinds to
// the file by hand and loads the result twice. The first pass tests reading the edited file, the
// second tests reading what the first pass wrote.
void TestKyProjectFile::roundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A directory other than the project's own, so that a log file looked up in the wrong place is
    // noticed.
    const QString records = dir.path() + QStringLiteral("/records");
    QVERIFY(QDir().mkpath(records));

    KyReference<KyProject> project(new KyProject(QStringLiteral("Bänch"), dir.path()));
    project->setProjectRecordDirectory(records);
    project->setPreTriggerTime(1500);
    project->setLimitRecordTime(true);
    project->setMaxRecordingTime(60);
    project->setMolvaneSessionLayout(true);
    project->setContinueRecordInANewSession(true);
    project->setReturnToArmedAfterTrigger(true);
    // The comment is stored as an attribute. Markup characters and quotes need escaping there, and
    // so does the line break, because an XML parser turns a bare one into a blank.
    project->setCommentText(QStringLiteral("line 1\nline 2 <&> \"q\""));
    project->setTriggerOnConditionStateChange(true);
    // Zero is a real id here and must not come back as "nothing selected", which is
    // InvalidObjectID.
    project->setSearchSelectedPlotInGraph(0);
    // The empty entry in the middle must keep its place; a reader that skips empty strings would
    // return two entries instead of three.
    project->setFreeTextSearchHistory({QStringLiteral("rpm"), QString(), QStringLiteral("0x1A0")});
    project->setJSExpHistory({QStringLiteral("a > 1 && b < 2")});
    // The length is given because the data begins with a zero byte, at which a plain string
    // constructor would stop.
    const QByteArray geometry("\x00\x01\xfe\xff", 4);
    project->addApplicationSetting(QStringLiteral("geometry"), geometry);
    project->addApplicationSetting(QStringLiteral("tabs"), QByteArray("abc"));
    project->setStoredScriptValues({{QStringLiteral("counter"), QStringLiteral("42")},
                                    {QStringLiteral("unit"), QStringLiteral("°C")}});

    KyTestPacketSource* source = new KyTestPacketSource(project.data(), KyComponent::InvalidObjectID);
    project->addDataSource(source);

    KyReference<KySession> session(new KySession(project->getRecordTimer()));
    session->setObjectID(project->nextObjectID());
    session->setStartDateTime(QDateTime(QDate(2024, 1, 31), QTime(14, 25, 1)));
    session->setDisplayName(QStringLiteral("Brakes"));
    // The session's directory has to exist before the log file is written into it, since writeAll
    // creates no directories.
    QVERIFY(session->createSessionSubDirectory(project.data()));
    KyReference<KyLogDataFile> logFile(
        new KyLogDataFile(project.data(), session.data(), source, source->getObjectID()));
    logFile->setObjectID(project->nextObjectID());
    // As a record makes it: below the record directory.
    logFile->setProjectDirectory(project->getRecordDirectory());
    logFile->setBusChannel(3); // as an import of a foreign log keeps it
    session->addLogFile(logFile.data());
    QVERIFY(writeAll(logFile->getPathAndFileName(), "frames"));
    // Confirms the starting point: if the file were not below the record directory now, finding it
    // there after loading would be impossible.
    QVERIFY(logFile->getPathAndFileName().startsWith(records + QLatin1Char('/')));
    session->setEndTimeInUs(2000000);
    session->addBookmark(new KyBookmark(500000, QStringLiteral("brake")));
    project->addNewSession(session);

    // The group is added without a parent, so it is expected among the top-level groups after
    // loading. It refers to a session the project already has.
    KyReference<KySessionGroup> group(new KySessionGroup(project.data()));
    group->setName(QStringLiteral("Tests"));
    group->addSession(session.data(), -1);
    project->addNewSessionGroup(group, nullptr);
    project->saveProject();

    // Kinds whose plug-in is missing, as another installation wrote them.
    const QString path = KyProjectFile::filePath(dir.path());
    QString text = QString::fromUtf8(readAll(path));
    // The ids 90 and 91 matter later: although neither element can be turned into an object, the
    // counter must end up above both.
    const QString unknownDbc = QStringLiteral(
        "<DBC type=\"no-such-dbc\" object_id=\"90\" file=\"car.dbc\"><Channel no=\"2\">bus</Channel></DBC>");
    const QString unknownTrigger =
        QStringLiteral("<Trigger type=\"no-such-trigger\" object_id=\"91\" level=\"3\"><Condition x=\"1\"/></Trigger>");
    // replace does nothing when the text is absent, so the empty lists are checked first.
    // Otherwise the unknown elements might never reach the file.
    QVERIFY(text.contains(QStringLiteral("<DBCList/>")));
    QVERIFY(text.contains(QStringLiteral("<TriggerList/>")));
    text.replace(QStringLiteral("<DBCList/>"), QStringLiteral("<DBCList>") + unknownDbc + QStringLiteral("</DBCList>"));
    text.replace(QStringLiteral("<TriggerList/>"),
                 QStringLiteral("<TriggerList>") + unknownTrigger + QStringLiteral("</TriggerList>"));
    QVERIFY(writeAll(path, text.toUtf8()));

    const quint64 nextId = project->peekNextObjectID();
    // The ids are copied while the objects are still held; source is a raw pointer and must not be
    // used once the project is released.
    const quint64 sourceId = source->getObjectID();
    const quint64 sessionId = session->getObjectID();
    // With every reference dropped, the values checked below can come only from disk.
    session.reset();
    group.reset();
    logFile.reset();
    project.reset();

    // Twice: loaded from the edited file, then from its own save.
    for (int pass = 0; pass < 2; ++pass) {
        // The constructor gets a different name, so the name comparison shows that loading
        // replaced it.
        KyReference<KyProject> loaded(new KyProject(QStringLiteral("no-name"), dir.path()));
        QVERIFY(loaded->loadProject());
        QCOMPARE(loaded->getProjectName(), QStringLiteral("Bänch"));
        QCOMPARE(loaded->getRecordDirectory(), records);
        QCOMPARE(loaded->getPreTriggerTime(), 1500);
        QVERIFY(loaded->getLimitRecordTime());
        QCOMPARE(loaded->getMaxRecordingTime(), 60);
        QVERIFY(loaded->getMolvaneSessionLayout());
        QVERIFY(loaded->getContinueRecordInANewSession());
        QVERIFY(loaded->getReturnToArmedAfterTrigger());
        QCOMPARE(loaded->getCommentText(), QStringLiteral("line 1\nline 2 <&> \"q\""));
        QVERIFY(loaded->getTriggerOnConditionStateChange());
        QCOMPARE(loaded->getSearchSelectedPlotInGraph(), quint64(0));
        QCOMPARE(loaded->getFreeTextSearchHistory(),
                 QStringList({QStringLiteral("rpm"), QString(), QStringLiteral("0x1A0")}));
        QCOMPARE(loaded->getJSExpHistory(), QStringList({QStringLiteral("a > 1 && b < 2")}));
        QCOMPARE(loaded->getApplicationSettings().size(), 2);
        QCOMPARE(loaded->getApplicationSetting(QStringLiteral("geometry")), geometry);
        QCOMPARE(loaded->getApplicationSetting(QStringLiteral("tabs")), QByteArray("abc"));
        QCOMPARE(loaded->readStoredScriptValue(QStringLiteral("unit")), QStringLiteral("°C"));
        QCOMPARE(loaded->getStoredScriptValues().size(), 2);
        // The highest kept id is 91, so the counter must be at least 92. If the saved counter was
        // already higher, it stays as it was.
        QCOMPARE(loaded->peekNextObjectID(), std::max(nextId, quint64(92)));

        QCOMPARE(loaded->getDataSourceList().size(), 1);
        QCOMPARE(loaded->getDataSourceList().first()->getObjectID(), sourceId);

        // The session finds its log file below the record directory.
        const QList<KyReference<KySession>> sessions = loaded->getAllSessionsGroup()->getSessionList();
        QCOMPARE(sessions.size(), 1);
        const KyReference<KySession> s = sessions.first();
        QCOMPARE(s->getObjectID(), sessionId);
        QCOMPARE(s->getDisplayName(), QStringLiteral("Brakes"));
        QCOMPARE(s->count(), 1);
        QVERIFY(s->getLogFile(0)->fileExists());
        QVERIFY(s->getLogFile(0)->getPathAndFileName().startsWith(records + QLatin1Char('/')));
        // The link from log file to source is restored through the source's id, so the source must
        // have kept the id it was saved with.
        QCOMPARE(s->getLogFile(0)->getSource()->getObjectID(), sourceId);
        QCOMPARE(s->getLogFile(0)->getBusChannel(), 3);
        QCOMPARE(s->getBookmarkList().size(), 1);
        QCOMPARE(s->getBookmarkList().first()->getPositionInUs(), qint64(500000));
        QCOMPARE(s->getBookmarkList().first()->getCommentText(), QStringLiteral("brake"));

        const QList<KyReference<KySessionGroup>> groups = loaded->getTopLevelSessionGroupList();
        QCOMPARE(groups.size(), 2); // "All sessions" and "Tests"
        QCOMPARE(groups.last()->getName(), QStringLiteral("Tests"));
        QCOMPARE(groups.last()->getSessionList().size(), 1);
        // Compares addresses: the group must hold the very session found under all sessions, not a
        // second copy of it.
        QCOMPARE(groups.last()->getSessionList().first().data(), s.data());

        // This save is the input of the second pass, so whatever the writer loses shows up there
        // even if the first read was right.
        loaded->saveProject();
        const QDomDocument saved = parse(path);
        const QDomElement root = saved.documentElement();
        QCOMPARE(root.tagName(), QStringLiteral("KyProject"));
        QStringList order;
        for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
            order << e.tagName();
        // Pins the exact sequence of top-level elements, including lists that have nothing in
        // them.
        QCOMPARE(order,
                 QStringList({"Settings", "ApplicationSettingsList", "StoredValueMap", "DBCList", "SourceList",
                              "PresenterList", "TriggerList", "ScriptletList", "Sessions", "SessionGroups",
                              "MarkerList"}));
        // Binary settings are stored as hex digits, two per byte, so 00 01 fe ff becomes 0001feff.
        // This looks at the first Setting element and so expects geometry to be written before
        // tabs.
        QCOMPARE(firstElement(saved, QStringLiteral("Setting")).attribute(QStringLiteral("value")),
                 QStringLiteral("0001feff"));
        // Kept elements are written back as they were read.
        QVERIFY(sameElement(firstElement(saved, QStringLiteral("DBC")), parseElement(unknownDbc)));
        QVERIFY(sameElement(firstElement(saved, QStringLiteral("Trigger")), parseElement(unknownTrigger)));
    }
}

// Each backup starts out holding its own number, so the expected content shows where every file
// has moved. The project file is always copied to number 1.
void TestKyProjectFile::backupRotation_data()
{
    QTest::addColumn<QList<int>>("existing");
    QTest::addColumn<QList<int>>("expectedNumbers");
    // expected content of each backup after the step: "project" or "b<n>"
    QTest::addColumn<QStringList>("expectedContent");

    QTest::newRow("none") << QList<int>() << QList<int>({1}) << QStringList({"project"});
    // Only the files before the gap move: b3 goes to 4, b2 to 3 and b1 to 2, which frees 1 for the
    // project. b5 stays where it is.
    QTest::newRow("gap at 4") << QList<int>({1, 2, 3, 5}) << QList<int>({1, 2, 3, 4, 5})
                              << QStringList({"project", "b1", "b2", "b3", "b5"});
    QList<int> full;
    QList<int> allNumbers;
    for (int i = 1; i <= KyProjectFile::MaxBackupCount; ++i) {
        full << i;
        allNumbers << i;
    }
    // With every number taken, the content moves up by one and the oldest backup drops out: 1
    // holds the project, 2 holds b1, and the last number holds the content that was one below it.
    QStringList fullContent({"project"});
    for (int i = 1; i < KyProjectFile::MaxBackupCount; ++i)
        fullContent << QStringLiteral("b%1").arg(i);
    QTest::newRow("all 500") << full << allNumbers << fullContent;
    // Now the last number is free, so nothing is lost, yet the outcome is the same as in the full
    // row: b499 moves to 500.
    full.removeLast();
    QTest::newRow("1 to 499") << full << allNumbers << fullContent;
}

void TestKyProjectFile::backupRotation()
{
    QFETCH(QList<int>, existing);
    QFETCH(QList<int>, expectedNumbers);
    QFETCH(QStringList, expectedContent);

    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(KyProjectFile::backupDirectoryPath(dir.path())));
    for (int n : existing)
        QVERIFY(writeAll(KyProjectFile::backupFilePath(dir.path(), n), "b" + QByteArray::number(n)));
    QVERIFY(writeAll(KyProjectFile::filePath(dir.path()), "project"));

    QVERIFY(KyProjectFile::backupProjectFile(dir.path()));

    const QStringList names = QDir(KyProjectFile::backupDirectoryPath(dir.path())).entryList(QDir::Files);
    // The count covers every file in the directory, so a leftover from renaming would fail here
    // even if all the numbered backups were right.
    QCOMPARE(names.size(), expectedNumbers.size());
    for (int i = 0; i < expectedNumbers.size(); ++i) {
        QCOMPARE(QString::fromLatin1(readAll(KyProjectFile::backupFilePath(dir.path(), expectedNumbers.at(i)))),
                 expectedContent.at(i));
    }
    // The project file stays in place until a new version replaces it.
    QCOMPARE(readAll(KyProjectFile::filePath(dir.path())), QByteArray("project"));
}

// Follows one project through a first save, a second save that makes a backup and a save into a
// directory without write permission, then tries a project that lives in resources.
void TestKyProjectFile::saveKeepsBackupAndWholeFile()
{
    QTemporaryDir dir;
    KyReference<KyProject> project(new KyProject(QStringLiteral("P"), dir.path()));
    QStringList log;
    connect(project.data(), &KyComponent::newLogMessage, this, [&log](QString m) { log << m; });

    // First save: the backup directory is made, nothing to keep yet.
    QVERIFY(KyProjectFile::save(project.data()));
    QVERIFY(QFileInfo(KyProjectFile::backupDirectoryPath(dir.path())).isDir());
    QVERIFY(QDir(KyProjectFile::backupDirectoryPath(dir.path())).entryList(QDir::Files).isEmpty());
    // Kept to show that backup 1 is later byte for byte the version that the second save replaced.
    const QByteArray first = readAll(KyProjectFile::filePath(dir.path()));
    QVERIFY(first.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    project->setCommentText(QStringLiteral("second"));
    QVERIFY(KyProjectFile::save(project.data()));
    QCOMPARE(readAll(KyProjectFile::backupFilePath(dir.path(), 1)), first);
    QVERIFY(readAll(KyProjectFile::filePath(dir.path())).contains("comment_text=\"second\""));
    // No temporary file is left behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({KyProjectFile::fileName()}));

    // A file that cannot be replaced: the previous version stays whole.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const QByteArray before = readAll(KyProjectFile::filePath(dir.path()));
    project->setCommentText(QStringLiteral("third"));
    const bool written = KyProjectFile::save(project.data());
    // Restored before any check, because a failing check leaves the function at once and the
    // temporary directory could then not be removed.
    QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (!written) { // root may write anyway
        QCOMPARE(readAll(KyProjectFile::filePath(dir.path())), before);
        QVERIFY(log.last().startsWith(QStringLiteral("ERROR: Failed to open  ")));
    }

    // A resource project is never written.
    KyReference<KyProject> resource(new KyProject(QStringLiteral("R"), QStringLiteral(":/projects/demo")));
    QStringList resourceLog;
    connect(resource.data(), &KyComponent::newLogMessage, this, [&resourceLog](QString m) { resourceLog << m; });
    QVERIFY(!KyProjectFile::save(resource.data()));
    QVERIFY(resourceLog.join(QLatin1Char('\n')).contains(QStringLiteral("NOTICE: project is read-only, not saving")));
}

// Each row supplies a main file. A readable one is used as it is; for the others the expected name
// is Three, the newest backup that can be read.
void TestKyProjectFile::restoreFromNewestReadableBackup_data()
{
    QTest::addColumn<QByteArray>("main"); // "<missing>" for no file
    QTest::addColumn<QString>("expectedName");

    // next_object_id is included because a project without it is refused, as settingsReading
    // shows, and the row would then fail for the wrong reason.
    const QByteArray good = projectText(QStringLiteral("Main"), QStringLiteral("next_object_id=\"3\""));
    QTest::newRow("readable main file") << good << QStringLiteral("Main");
    QTest::newRow("missing") << QByteArray("<missing>") << QStringLiteral("Three");
    QTest::newRow("empty") << QByteArray() << QStringLiteral("Three");
    QTest::newRow("truncated") << good.left(good.size() / 2) << QStringLiteral("Three");
    // Well-formed XML is not enough; with another root element the file counts as unreadable and a
    // backup is used.
    QTest::newRow("not a project") << QByteArray("<html><body/></html>") << QStringLiteral("Three");
    // Nested past the limit, whatever the declaration names: refused before
    // the document parser (which overflowed the stack) sees it.
    const QString deepGroups = QStringLiteral("<SessionGroups>") + QStringLiteral("<SessionGroup>").repeated(50000)
        + QStringLiteral("</SessionGroup>").repeated(50000) + QStringLiteral("</SessionGroups>");
    const QByteArray deep = projectText(QStringLiteral("Deep"), QStringLiteral("next_object_id=\"3\""), deepGroups);
    QTest::newRow("50,000 levels") << deep << QStringLiteral("Three");
    // The replacement works on a copy, so the next row starts again from the UTF-8 text. The
    // nesting is the same; only the declared encoding differs.
    QTest::newRow("50,000 levels, saved on Windows")
        << QByteArray(deep).replace("encoding=\"UTF-8\"", "encoding=\"System\"") << QStringLiteral("Three");
    QTest::newRow("50,000 levels, unknown encoding")
        << QByteArray(deep).replace("encoding=\"UTF-8\"", "encoding=\"utf-6\"") << QStringLiteral("Three");
    // Groups as deep as a user may nest them are read.
    const QString groups = QStringLiteral("<SessionGroups>") + QStringLiteral("<SessionGroup>").repeated(1000)
        + QStringLiteral("</SessionGroup>").repeated(1000) + QStringLiteral("</SessionGroups>");
    // Together with the rows above this brackets the limit: 1,000 nested groups must load, 50,000
    // must not.
    QTest::newRow("1,000 nested session groups")
        << projectText(QStringLiteral("Groups"), QStringLiteral("next_object_id=\"3\""), groups) << QStringLiteral("Groups");
}

void TestKyProjectFile::restoreFromNewestReadableBackup()
{
    QFETCH(QByteArray, main);
    QFETCH(QString, expectedName);

    QTemporaryDir dir;
    QVERIFY(QDir().mkpath(KyProjectFile::backupDirectoryPath(dir.path())));
    const QByteArray three = projectText(QStringLiteral("Three"), QStringLiteral("next_object_id=\"3\""));
    // Lower numbers are newer. Backup 1 is empty and 2 is cut off after 40 bytes, so both must be
    // passed over; 3 is the first readable one, and 4 is there to show that the search stops
    // before it.
    QVERIFY(writeAll(KyProjectFile::backupFilePath(dir.path(), 1), QByteArray()));
    QVERIFY(writeAll(KyProjectFile::backupFilePath(dir.path(), 2), three.left(40)));
    QVERIFY(writeAll(KyProjectFile::backupFilePath(dir.path(), 3), three));
    QVERIFY(writeAll(KyProjectFile::backupFilePath(dir.path(), 4),
                     projectText(QStringLiteral("Four"), QStringLiteral("next_object_id=\"3\""))));
    // A marker text stands for "no file", because an empty array is a case of its own: a file that
    // exists with nothing in it.
    if (main != "<missing>")
        QVERIFY(writeAll(KyProjectFile::filePath(dir.path()), main));

    KyReference<KyProject> project(new KyProject(QStringLiteral("no-name"), dir.path()));
    QVERIFY(KyProjectFile::read(project.data()));
    QCOMPARE(project->getProjectName(), expectedName);
    // Restoring also puts the backup's bytes in place of the main file, so the next load finds a
    // good file without searching.
    if (expectedName == QLatin1String("Three"))
        QCOMPARE(readAll(KyProjectFile::filePath(dir.path())), three);
}

void TestKyProjectFile::windowsFileReadsTheSame_data()
{
    QTest::addColumn<QByteArray>("encoding");
    // Qt on Windows declares its locale codec as "System".
    QTest::newRow("as written on Windows") << QByteArray("System");
    // The same bytes under the code page's real name must give the same text, so both ways of
    // declaring it lead to one result.
    QTest::newRow("code page named") << QByteArray("windows-1252");
}

void TestKyProjectFile::windowsFileReadsTheSame()
{
    QFETCH(QByteArray, encoding);
    // Written on Windows: CRLF line ends, the Western code page.
    const QString fixture =
        kyTestSourceDir() + QStringLiteral("/lib/kylib/project/fixtures/windows-crlf.project");
    QByteArray bytes = readAll(fixture);
    // These checks guard the fixture itself. An editor or checkout that changes the line ends or
    // the encoding would leave the test passing without testing anything, and a missing file would
    // read as empty.
    QVERIFY(bytes.contains("\r\n"));
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the "f" of "fstand" would become part of the escape.
    QVERIFY(bytes.contains("Pr\xfc" "fstand"));
    QVERIFY(bytes.contains("encoding=\"System\""));
    bytes.replace("encoding=\"System\"", "encoding=\"" + encoding + '"');

    QTemporaryDir dir;
    QVERIFY(writeAll(KyProjectFile::filePath(dir.path()), bytes));
    KyReference<KyProject> project(new KyProject(QStringLiteral("no-name"), dir.path()));
    QVERIFY(KyProjectFile::read(project.data()));
    // The single byte fc must arrive as "ü". Reading the file as UTF-8 would fail here, since that
    // byte is not valid there.
    QCOMPARE(project->getProjectName(), QStringLiteral("Prüfstand Süd"));
    QCOMPARE(project->getCommentText(), QStringLiteral("Bremse vorn, 20 °C"));
    QCOMPARE(project->getPreTriggerTime(), 250);
    QVERIFY(project->getLimitRecordTime());
    QCOMPARE(project->getMaxRecordingTime(), 120);
    QVERIFY(project->getContinueRecordInANewSession());
    QVERIFY(project->getTriggerOnConditionStateChange());
    QCOMPARE(project->getSearchSelectedPlotInGraph(), KyComponent::InvalidObjectID);
    QCOMPARE(project->peekNextObjectID(), quint64(12));
    QCOMPARE(project->getFreeTextSearchHistory(), QStringList({QStringLiteral("Drehzahl ä"), QStringLiteral("0x1A0")}));
    QCOMPARE(project->getJSExpHistory(), QStringList({QStringLiteral("rpm > 3000")}));
    QCOMPARE(project->getApplicationSetting(QStringLiteral("MainWindow/geometry")), QByteArray::fromHex("01d9d0cb00ff"));
    QCOMPARE(project->readStoredScriptValue(QStringLiteral("Zähler")), QStringLiteral("42 µs"));
    // The record directory falls back to the project directory, as in the defaults row of
    // settingsReading.
    QCOMPARE(project->getRecordDirectory(), dir.path());
}

// Each row gives the attributes of the Settings element and what they must read as. A name and
// next_object_id are required; the other attributes have defaults.
void TestKyProjectFile::settingsReading_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<bool>("loads");
    QTest::addColumn<int>("maxRecordingTime");
    QTest::addColumn<quint64>("plot");
    QTest::addColumn<QString>("recordDirectory"); // relative to the project directory

    const quint64 none = KyComponent::InvalidObjectID;
    QTest::newRow("defaults") << QStringLiteral("name=\"n\" next_object_id=\"1\"") << true << 5 << none << QString();
    // 3 is not kept but reads as 5, the same value as when the attribute is absent, while the 30
    // further down is taken as given.
    QTest::newRow("max time 3 reads 5")
        << QStringLiteral("name=\"n\" next_object_id=\"1\" max_recording_time_in_s=\"3\"") << true << 5 << none
        << QString();
    // This number is the largest a quint64 can hold. It must be read without overflow and come out
    // as InvalidObjectID.
    QTest::newRow("no plot selected")
        << QStringLiteral("name=\"n\" next_object_id=\"1\" search_selected_plot_in_graph=\"18446744073709551615\"")
        << true << 5 << none << QString();
    QTest::newRow("plot and record directory")
        << QStringLiteral("name=\"n\" next_object_id=\"1\" search_selected_plot_in_graph=\"7\" "
                          "max_recording_time_in_s=\"30\" record_directory=\"data/rec\"")
        << true << 30 << quint64(7) << QStringLiteral("data/rec");
    // When loading fails the test returns before it looks at the remaining columns, so their
    // values here have no effect.
    QTest::newRow("no name") << QStringLiteral("next_object_id=\"1\"") << false << 0 << none << QString();
    QTest::newRow("no next_object_id") << QStringLiteral("name=\"n\"") << false << 0 << none << QString();
}

void TestKyProjectFile::settingsReading()
{
    QFETCH(QString, attributes);
    QFETCH(bool, loads);
    QFETCH(int, maxRecordingTime);
    QFETCH(quint64, plot);
    QFETCH(QString, recordDirectory);

    QTemporaryDir dir;
    // The whole name attribute is swapped for the row's text, so in the "no name" row the
    // attribute is truly absent instead of empty.
    QVERIFY(writeAll(KyProjectFile::filePath(dir.path()), projectText(QString(), QString()).replace(
                                                                 "name=\"\" ", attributes.toUtf8() + " ")));
    KyReference<KyProject> project(new KyProject(QStringLiteral("no-name"), dir.path()));
    // The directory holds no backups, so a refused main file cannot be replaced and read has to
    // return false.
    QCOMPARE(KyProjectFile::read(project.data()), loads);
    if (!loads)
        return;
    QCOMPARE(project->getMaxRecordingTime(), maxRecordingTime);
    QCOMPARE(project->getSearchSelectedPlotInGraph(), plot);
    // A relative record directory is resolved against the project directory: data/rec becomes the
    // project path followed by /data/rec.
    QCOMPARE(project->getRecordDirectory(),
             recordDirectory.isEmpty() ? dir.path() : dir.path() + QLatin1Char('/') + recordDirectory);
}

void TestKyProjectFile::nextObjectIdRepair()
{
    // A counter below ids in use: a source whose plug-in is missing (41) and
    // a source loaded now (60) must not get their ids handed out again.
    QTemporaryDir dir;
    QVERIFY(writeAll(KyProjectFile::filePath(dir.path()),
                     projectText(QStringLiteral("P"), QStringLiteral("next_object_id=\"2\""),
                                 QStringLiteral("<TriggerList><Trigger type=\"gone\" object_id=\"41\"/></TriggerList>"))));
    KyReference<KyProject> project(new KyProject(QStringLiteral("no-name"), dir.path()));
    QVERIFY(KyProjectFile::read(project.data()));
    // Reading alone leaves the counter at the stored 2. The correction waits for finishRead,
    // because sources are added only after read and their ids have to be counted too.
    QCOMPARE(project->peekNextObjectID(), quint64(2));
    KyReference<KyTestPacketSource> source(new KyTestPacketSource(project.data(), 60));
    project->appendLoadedDataSource(source.data());
    KyProjectFile::finishRead(project.data());
    // The highest id in use is 60, above the kept 41, so the next free one is 61. Peeking does not
    // use it up, which is why nextObjectID returns 61 as well.
    QCOMPARE(project->peekNextObjectID(), quint64(61));
    QCOMPARE(project->nextObjectID(), quint64(61));

    // A counter already above every id stays.
    project->setNextObjectID(100);
    KyProjectFile::finishRead(project.data());
    QCOMPARE(project->peekNextObjectID(), quint64(100));
}

void TestKyProjectFile::lockHeldElsewhereIsRefused()
{
    QTemporaryDir dir;
    QLockFile other(KyProjectFile::lockFilePath(dir.path()));
    // A timeout of 0 means a single attempt without waiting, so the test never blocks on a lock.
    QVERIFY(other.tryLock(0));
    // Held for an hour already: still held while its process runs.
    QFile lockFile(KyProjectFile::lockFilePath(dir.path()));
    QVERIFY(lockFile.open(QIODevice::ReadWrite));
    // One hour is far beyond the 30 seconds after which QLockFile by default may treat a lock as
    // stale, so the refusal below shows that age alone does not free it.
    QVERIFY(lockFile.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    lockFile.close();

    // The caller owns the returned lock, hence the unique_ptr; null means that the project is
    // locked by someone else.
    QVERIFY(!std::unique_ptr<QLockFile>(KyProjectFile::tryLockProject(dir.path(), 2)));
    // A refused attempt must leave the other holder's lock file where it is.
    QVERIFY(QFileInfo::exists(KyProjectFile::lockFilePath(dir.path())));

    other.unlock();
    std::unique_ptr<QLockFile> mine(KyProjectFile::tryLockProject(dir.path(), 1));
    QVERIFY(mine);
    QVERIFY(mine->isLocked());
    // A second QLockFile on the same path is refused even within one process, which shows that the
    // lock is really held and not just reported.
    QLockFile second(KyProjectFile::lockFilePath(dir.path()));
    QVERIFY(!second.tryLock(0));
    // Destroying a QLockFile unlocks it and removes its file, so the lock lasts exactly as long as
    // the returned object.
    mine.reset(); // releases the lock
    QVERIFY(!QFileInfo::exists(KyProjectFile::lockFilePath(dir.path())));
}

QTEST_MAIN(TestKyProjectFile)
#include "tst_kyprojectfile.moc"
