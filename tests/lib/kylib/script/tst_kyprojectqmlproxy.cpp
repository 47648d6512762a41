/*
 * Drives the object that a KyProject hands out through getQMLProxy() and checks what comes back
 * from it: change signals, file access, number parsing, stored values and the talk with a TCP
 * peer. init() builds a new project for each test function and data row and appends its log
 * messages to m_log, so a test can compare a return value together with the exact log text. The
 * proxy is a child of the project, so cleanup() forgets the raw pointer before it releases the
 * project. The temporary directory is a plain member and lives as long as the test object: files
 * written by one test are still there for the next. Replies of the peer arrive through the event
 * loop, which is why those tests wait with the QTRY macros.
 */
#include <QtTest/QtTest>

#include "kydata.h"
#include "kyproject.h"
#include "kyprojectqmlproxy.h"
#include "kyreference.h"
#include "kyscriptengine.h"
#include "kyscriptletcomponent.h"
#include "kyscripttrigger.h"
#include "kysource.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {

// The smallest KySource that can be instantiated; relaysRemovals() needs one so that a removed
// component has the source type. The destructor is protected, so an instance must be made with new
// and held in a KyReference, not on the stack.
class TestSource : public KySource
{
    Q_OBJECT
public:
    const QString getObjectText() override { return QStringLiteral("src"); }
    QIcon getIcon() override { return QIcon(); }
    QString getDisplayText() const override { return QStringLiteral("src"); }
    KyReference<KyData> getData(int) override { return {}; }
    QString getScriptParameters() override { return QStringLiteral("()"); }
    qint64 getPresentationTimeOffsetInUs() const override { return 0; }

protected:
    ~TestSource() override = default;
};

// A component that is neither source, scriptlet, trigger, presenter nor database. It stands for
// the case where a removal must raise none of the proxy's signals.
class PlainComponent : public KyComponent
{
    Q_OBJECT
public:
    const QString getObjectText() override { return QStringLiteral("plain"); }
    QIcon getIcon() override { return QIcon(); }

protected:
    ~PlainComponent() override = default;
};

} // namespace

class TestKyProjectQMLProxy : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void madeByProject();
    void relaysAdditions();
    void relaysRemovals();

    void readTextFileLimit();
    void writeTextFileReplaces();
    void generateDocument_data();
    void generateDocument();
    void parseIDS_data();
    void parseIDS();
    void parseDataS_data();
    void parseDataS();
    void storedValuesSharedWithScripts();
    void peerLines();
    void peerLongLine();
    void peerRefused();

private:
    // Opening with WriteOnly truncates, so a second call on the same path replaces the content.
    // The data reaches the disk when f is destroyed at the end. A failed QVERIFY marks the test as
    // failed but returns from this helper alone; the calling test goes on.
    void writeFile(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QStringList log() const { return m_log; }

    // Filled by the lambdas connected in init() and generateDocument(). Tests that check several
    // steps clear it in between, so that a comparison covers the lines of one step.
    QStringList m_log;
    QTemporaryDir m_dir;
    KyReference<KyProject> m_project;
    // Not owned: the project deletes it. It must not be used after m_project is reset.
    KyProjectQMLProxy* m_proxy = nullptr;
};

void TestKyProjectQMLProxy::init()
{
    QVERIFY(m_dir.isValid());
    // The name "p" comes back as the "(p) " prefix of the log lines that the tests expect.
    m_project = new KyProject(QStringLiteral("p"), m_dir.path());
    m_proxy = m_project->getQMLProxy();
    QVERIFY(m_proxy);
    m_log.clear();
    // Connected after construction, so messages sent by the KyProject constructor are not in
    // m_log. The connection ends with the project, and the next init() makes a new one.
    connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
}

void TestKyProjectQMLProxy::cleanup()
{
    m_proxy = nullptr;
    m_project.reset();
}

// Checks the ownership that the other tests rely on: the project is the proxy's parent and
// releasing the project deletes the proxy.
void TestKyProjectQMLProxy::madeByProject()
{
    QCOMPARE(m_proxy->parent(), m_project.data());
    QCOMPARE(m_proxy->getProject(), m_project.data());
    // A QPointer turns null when its object is deleted, so it can be asked about the proxy after
    // the project has gone, where the raw pointer could not.
    QPointer<KyProjectQMLProxy> guard(m_proxy);
    m_proxy = nullptr;
    // This drops the fixture's reference early; cleanup() then resets a reference that is already
    // empty.
    m_project.reset();
    QVERIFY(!guard);
}

// Emits the project's signals directly instead of adding components, so just the wiring between
// project and proxy is tested. The null arguments show that the relay gives its notice without
// needing a component.
void TestKyProjectQMLProxy::relaysAdditions()
{
    QSignalSpy sources(m_proxy, &KyProjectQMLProxy::sourceChanged);
    QSignalSpy presenters(m_proxy, &KyProjectQMLProxy::presenterChanged);
    QSignalSpy scriptlets(m_proxy, &KyProjectQMLProxy::scriptletChanged);
    QSignalSpy triggers(m_proxy, &KyProjectQMLProxy::triggerChanged);
    QSignalSpy dbcs(m_proxy, &KyProjectQMLProxy::dbcChanged);

    emit m_project->newSourceAdded(nullptr);
    emit m_project->newScriptletAdded(nullptr);
    // The second emission makes the scriptlet count 2: each addition is passed on by itself, not
    // merged with the one before.
    emit m_project->newScriptletAdded(nullptr);
    emit m_project->newTriggerAdded(nullptr);
    emit m_project->newPresenterAdded(nullptr);
    emit m_project->newDBCAdded(nullptr);

    // The counts can be read at once, with no wait, so the relay has to work synchronously within
    // the emit.
    QCOMPARE(sources.count(), 1);
    QCOMPARE(scriptlets.count(), 2);
    QCOMPARE(triggers.count(), 1);
    QCOMPARE(presenters.count(), 1);
    QCOMPARE(dbcs.count(), 1);
}

// Additions have a signal for each kind, but a removal arrives through the single componentRemoved
// signal. The proxy therefore has to choose the outgoing signal from the type of the component it
// is given.
void TestKyProjectQMLProxy::relaysRemovals()
{
    QSignalSpy sources(m_proxy, &KyProjectQMLProxy::sourceChanged);
    QSignalSpy scriptlets(m_proxy, &KyProjectQMLProxy::scriptletChanged);
    QSignalSpy triggers(m_proxy, &KyProjectQMLProxy::triggerChanged);
    QSignalSpy presenters(m_proxy, &KyProjectQMLProxy::presenterChanged);
    QSignalSpy dbcs(m_proxy, &KyProjectQMLProxy::dbcChanged);

    // The references keep the four components alive across the emits; none of them was ever added
    // to the project.
    KyReference<TestSource> source(new TestSource);
    KyReference<KyScriptletComponent> scriptlet(new KyScriptletComponent(m_project.data()));
    KyReference<KyScriptTrigger> trigger(new KyScriptTrigger(m_project.data(), nullptr));
    KyReference<PlainComponent> plain(new PlainComponent);

    emit m_project->componentRemoved(source.data());
    QCOMPARE(sources.count(), 1);
    emit m_project->componentRemoved(scriptlet.data());
    QCOMPARE(scriptlets.count(), 1);
    emit m_project->componentRemoved(trigger.data());
    QCOMPARE(triggers.count(), 1);
    // Neither a component of another kind nor a null pointer may raise a signal. The counts below
    // must stay at 1, 1 and 1, with 0 for presenters and databases.
    emit m_project->componentRemoved(plain.data());
    emit m_project->componentRemoved(nullptr);

    QCOMPARE(sources.count(), 1);
    QCOMPARE(scriptlets.count(), 1);
    QCOMPARE(triggers.count(), 1);
    QCOMPARE(presenters.count(), 0);
    QCOMPARE(dbcs.count(), 0);
}

// Pins the size limit from both sides. 20 * 1024 * 1024 = 20971520 bytes are still read; 20971521
// bytes give an empty text and one log line.
void TestKyProjectQMLProxy::readTextFileLimit()
{
    const QString path = m_dir.filePath(QStringLiteral("big.txt"));
    // ASCII letters take one byte each in UTF-8, so the number of characters read equals the file
    // size.
    QByteArray bytes(20971520, 'a');
    writeFile(path, bytes);
    QCOMPARE(m_proxy->readTextFile(path).size(), 20971520);
    QVERIFY(m_log.isEmpty());
    bytes.append('b');
    writeFile(path, bytes);
    QVERIFY(m_proxy->readTextFile(path).isEmpty());
    QCOMPARE(m_log, QStringList{QStringLiteral("(p) ERROR: file %1 exceeds size limits, maximum allowed for "
                                               "readTextFile(...) is 20Mb").arg(path)});
    m_log.clear();
    // A missing file also yields an empty text, so a caller can tell it from an empty or oversized
    // file by the log message alone.
    QVERIFY(m_proxy->readTextFile(m_dir.filePath(QStringLiteral("none"))).isEmpty());
    QCOMPARE(m_log, QStringList{QStringLiteral("(p) ERROR: file does not exist: %1").arg(m_dir.filePath("none"))});
}

void TestKyProjectQMLProxy::writeTextFileReplaces()
{
    // A shorter text over a longer file leaves nothing of the old content.
    const QString path = m_dir.filePath(QStringLiteral("w.txt"));
    writeFile(path, "a much longer old content");
    // The text goes out as UTF-8: five characters become six bytes, the last letter taking the two
    // bytes c3 a4.
    m_proxy->writeTextFile(path, QStringLiteral("new \u00e4"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("new \xc3\xa4"));
    m_proxy->appendToTextFile(path, QStringLiteral("+"));
    QCOMPARE(m_proxy->readTextFile(path), QStringLiteral("new \u00e4+"));
    // The directories no/dir do not exist, and writing does not create them: the call logs an
    // error instead. The size of 1 also shows that the earlier write, append and read logged
    // nothing.
    m_proxy->writeTextFile(m_dir.filePath(QStringLiteral("no/dir/x.txt")), QStringLiteral("x"));
    QCOMPARE(m_log.size(), 1);
    QVERIFY2(m_log.at(0).startsWith(QStringLiteral("(p) ERROR: failed to open file %1 - ")
                                        .arg(m_dir.filePath(QStringLiteral("no/dir/x.txt")))),
             qPrintable(m_log.at(0)));
}

// Each row names a template and an output, and says whether both are acceptable as paths below the
// application directory. A rejected row has one bad name and one good one, so the rejection can be
// traced to that name.
void TestKyProjectQMLProxy::generateDocument_data()
{
    QTest::addColumn<QString>("templateName");
    QTest::addColumn<QString>("outputName");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("names below") << "t.txt" << "out/o.txt" << true;
    QTest::newRow("template ../") << "../secret.txt" << "o.txt" << false;
    QTest::newRow("output ../") << "t.txt" << "../o.txt" << false;
    // Starts inside the directory but leaves it: out/.. is app again, and the second .. leads to
    // the o.txt beside app. Looking at the start of the name is not enough to catch this.
    QTest::newRow("output inner ..") << "t.txt" << "out/../../o.txt" << false;
    QTest::newRow("absolute template") << "/etc/passwd" << "o.txt" << false;
    // %1 becomes the absolute path of app, so the name begins with the permitted directory and
    // still resolves to the o.txt beside it.
    QTest::newRow("absolute output") << "t.txt" << "%1/../o.txt" << false;
}

void TestKyProjectQMLProxy::generateDocument()
{
    QFETCH(QString, templateName);
    QFETCH(QString, outputName);
    QFETCH(bool, accepted);
    // The application directory is the project directory here; a secret
    // and a file to overwrite lie beside it.
    QTemporaryDir outer;
    // A second project, named "q", rooted one level below the temporary directory, so that there
    // is a place outside it that belongs to the test. The project from init() is not used here.
    KyReference<KyProject> project(new KyProject(QStringLiteral("q"), outer.filePath(QStringLiteral("app"))));
    QDir(outer.path()).mkpath(QStringLiteral("app/out"));
    connect(project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
    writeFile(outer.filePath(QStringLiteral("app/t.txt")), "Dear NAME, A and B");
    writeFile(outer.filePath(QStringLiteral("secret.txt")), "secret");
    writeFile(outer.filePath(QStringLiteral("o.txt")), "keep");
    // Names without %1 pass through arg() unchanged; Qt prints a warning about that to the test
    // output, not to m_log. The list holds search and replacement texts in turn, and the last
    // entry, x, has no partner.
    const QString result = project->getQMLProxy()->generateDocument(
        templateName, outputName.arg(outer.filePath(QStringLiteral("app"))),
        {QStringLiteral("NAME"), QStringLiteral("Ann"), QStringLiteral("A"), QStringLiteral("1"), QStringLiteral("x")});
    // Checked for the accepted row as well as the rejected ones: the file beside the application
    // directory must keep its content in either case.
    QFile kept(outer.filePath(QStringLiteral("o.txt")));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("keep"));
    if (accepted) {
        QCOMPARE(result, QDir::toNativeSeparators(outer.filePath(QStringLiteral("app/out/o.txt"))));
        QFile out(result);
        QVERIFY(out.open(QIODevice::ReadOnly));
        // The pairs are applied one after the other to the growing result, with case respected.
        // NAME to Ann gives "Dear Ann, A and B"; then A to 1 also hits the A of the inserted Ann
        // and gives "Dear 1nn, 1 and B". The unpaired x changes nothing.
        QCOMPARE(out.readAll(), QByteArray("Dear 1nn, 1 and B"));
        QVERIFY(m_log.isEmpty());
    } else {
        QVERIFY(result.isEmpty());
        QCOMPARE(m_log.size(), 1);
        QVERIFY2(m_log.at(0).startsWith(QStringLiteral("(q) ERROR: ")), qPrintable(m_log.at(0)));
    }
}

// Hexadecimal is accepted with the prefix 0x or the suffix h or H: 1A is 1 * 16 + 10 = 26. Failure
// gives the value 0, so the log line is what marks it as a failure.
void TestKyProjectQMLProxy::parseIDS_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::addColumn<bool>("ok");
    QTest::newRow("0x1A") << "0x1A" << 26 << true;
    QTest::newRow("1Ah") << "1Ah" << 26 << true;
    QTest::newRow("1aH") << "1aH" << 26 << true;
    QTest::newRow("26") << "26" << 26 << true;
    QTest::newRow("-5") << "-5" << -5 << true;
    QTest::newRow("0X1A is no hex prefix") << "0X1A" << 0 << false;
    QTest::newRow("above int32") << "2147483648" << 0 << false;
    // The same number as in the row above, 2147483648, one more than a signed 32-bit value can
    // hold. It is refused rather than wrapped to a negative number.
    QTest::newRow("0x80000000") << "0x80000000" << 0 << false;
    QTest::newRow("word") << "abc" << 0 << false;
}

void TestKyProjectQMLProxy::parseIDS()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QFETCH(bool, ok);
    QCOMPARE(m_proxy->parseIDS(text), value);
    QCOMPARE(m_log, ok ? QStringList() : QStringList{QStringLiteral("(p) ERROR: failed to parse ID: '%1'").arg(text)});
}

// Parts are separated by runs of blanks, and leading or trailing blanks add no part. One
// unreadable part discards the whole list, also the 1 before it, and the message names that part.
void TestKyProjectQMLProxy::parseDataS_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QString>("error");
    QTest::newRow("blanks") << "  1   0x2 3h " << QVariantList{1, 2, 3} << QString();
    // An empty text is no error: it gives the same empty list as a failure but leaves the log
    // empty.
    QTest::newRow("empty") << "" << QVariantList() << QString();
    QTest::newRow("one bad part") << "1 zz 3" << QVariantList() << "(p) ERROR: failed to parse DATA - 'zz'";
}

void TestKyProjectQMLProxy::parseDataS()
{
    QFETCH(QString, text);
    QFETCH(QVariantList, values);
    QFETCH(QString, error);
    QCOMPARE(m_proxy->parseDataS(text), values);
    QCOMPARE(m_log, error.isEmpty() ? QStringList() : QStringList{error});
}

// The QML side and the scripts' `project` object work on one store: values put in through the
// proxy are read by a script, and the proxy sees the same ones afterwards.
void TestKyProjectQMLProxy::storedValuesSharedWithScripts()
{
    KyScriptEngine* engine = m_project->getScriptEngine();
    // Done before the values are stored, because a registration of the components drops temporary
    // values.
    engine->registerSourceList();
    m_proxy->storeValue(QStringLiteral("n"), 5);
    m_proxy->storeValue(QStringLiteral("p"), 7, true); // converts to text
    // A QObject pointer is not handed to scripts through the store: the script finds `undefined`
    // under this key.
    m_proxy->storeValue(QStringLiteral("o"), QVariant::fromValue<QObject*>(this));
    const QScriptValue r = engine->runScript(
        QScriptProgram(QStringLiteral("[project.value('n'), typeof project.value('p'), project.value('p'),"
                                      "typeof project.value('o')].join(',')"),
                       QStringLiteral("s.js"), 1),
        QScriptValue());
    QCOMPARE(r.toString(), QStringLiteral("5,string,7,undefined"));
    QCOMPARE(m_proxy->value(QStringLiteral("n")).toInt(), 5);
    QVERIFY(!m_proxy->value(QStringLiteral("none")).isValid());
    // Clearing removes the temporary n and leaves p, which was stored as permanent.
    m_proxy->clearStoredValues();
    QVERIFY(!m_proxy->value(QStringLiteral("n")).isValid());
    QCOMPARE(m_proxy->value(QStringLiteral("p")).toString(), QStringLiteral("7"));
}

void TestKyProjectQMLProxy::peerLines()
{
    QTcpServer server;
    // With no port given, the system picks a free one, which serverPort() then reports. This keeps
    // parallel test runs from colliding.
    QVERIFY(server.listen(QHostAddress::LocalHost));
    m_proxy->connectTo(QStringLiteral("127.0.0.1"), server.serverPort());
    QVERIFY(server.waitForNewConnection(5000));
    // The socket is a child of the server, so it goes when the server leaves the scope.
    QTcpSocket* peer = server.nextPendingConnection();
    QTRY_VERIFY(m_log.contains(QStringLiteral("(p) Connected to 127.0.0.1")));
    m_log.clear();
    // Two lines in one segment, control characters in one, and a partial
    // third line that waits for its end.
    peer->write("first\nsec\x1b[2Jond\r\nthi");
    // Lines end at the newline. The escape character and the carriage return are removed, while
    // the printable [2J that followed the escape stays. "thi" is held back until "rd" and its
    // newline arrive.
    QTRY_COMPARE(m_log.size(), 2);
    QCOMPARE(m_log.at(0), QStringLiteral("(p) RX first from  127.0.0.1"));
    QCOMPARE(m_log.at(1), QStringLiteral("(p) RX sec[2Jond from  127.0.0.1"));
    peer->write("rd\n");
    QTRY_COMPARE(m_log.size(), 3);
    QCOMPARE(m_log.at(2), QStringLiteral("(p) RX third from  127.0.0.1"));

    m_proxy->sendToPeer(QStringLiteral("hello \u00e4"));
    QByteArray sent;
    // The condition may be evaluated repeatedly; each time it adds just the bytes that have
    // arrived since. "hello " is 6 bytes and the last letter 2, hence 8.
    QTRY_VERIFY((sent += peer->readAll()).size() >= 8);
    QCOMPARE(sent, QByteArray("hello \xc3\xa4"));
    m_log.clear();
    // The first disconnect logs nothing. Sending and disconnecting without a peer then log one
    // error each.
    m_proxy->disconnectPeer();
    m_proxy->sendToPeer(QStringLiteral("x"));
    m_proxy->disconnectPeer();
    // The extra parentheses keep the comma inside the braces from being read as a separator of
    // macro arguments.
    QCOMPARE(m_log, (QStringList{QStringLiteral("(p) ERROR: not connected"), QStringLiteral("(p) ERROR: not connected")}));
}

void TestKyProjectQMLProxy::peerLongLine()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    m_proxy->connectTo(QStringLiteral("127.0.0.1"), server.serverPort());
    QVERIFY(server.waitForNewConnection(5000));
    QTcpSocket* peer = server.nextPendingConnection();
    QTRY_VERIFY(!m_log.isEmpty());
    m_log.clear();
    // A 1 MiB line: 64 KiB of it logged, one warning, the rest dropped; the
    // next line is whole.
    peer->write(QByteArray(1024 * 1024, 'x') + "\nafter\n");
    // Waiting for the last expected line means the ones before it have been logged too, so the
    // count of 3 is final: warning, shortened line, "after".
    QTRY_VERIFY(m_log.contains(QStringLiteral("(p) RX after from  127.0.0.1")));
    QCOMPARE(m_log.size(), 3);
    QVERIFY2(m_log.at(0).startsWith(QStringLiteral("(p) WARNING: ")), qPrintable(m_log.at(0)));
    QCOMPARE(m_log.at(1), QStringLiteral("(p) RX ") + QString(KyProjectQMLProxy::MaxPeerLineBytes, 'x')
                              + QStringLiteral(" from  127.0.0.1"));
}

void TestKyProjectQMLProxy::peerRefused()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    // Listening and closing again yields a port number on which nothing listens, so the connection
    // is refused at once instead of timing out.
    server.close();
    m_proxy->connectTo(QStringLiteral("127.0.0.1"), port);
    QTRY_COMPARE(m_log.size(), 1);
    QCOMPARE(m_log.at(0), QStringLiteral("(p) ERROR: connection to 127.0.0.1 - Connection refused"));
}

// The test classes with Q_OBJECT are declared in a .cpp file, so their generated meta-object code
// has to be included below.
QTEST_MAIN(TestKyProjectQMLProxy)
#include "tst_kyprojectqmlproxy.moc"
