/*
 * Checks a scriptlet component against real files: reading its settings and script from a DOM
 * element, saving them back, running the script and falling back to a stored copy. A fresh project
 * is set up before each test and dropped after it, but the temporary directory lasts for the whole
 * run, so files left by one test are still there in the next. Loading tests build an element, load
 * it and compare the component's state and its log signal. Running tests call registerSourceList
 * on the project's engine, create the component from a path and compare script results.
 */
#include <QtTest/QtTest>

#include "kyproject.h"
#include "kyreference.h"
#include "kyscriptengine.h"
#include "kyscriptletcomponent.h"

#include <QtWidgets/QAction>

#include <QtCore/QTemporaryDir>
#include <QtXml/QDomDocument>

// Qt Test runs the private slots in declaration order, with init and cleanup around each one. The
// two helpers are plain private methods so that they are not taken for tests.
class TestKyScriptletComponent : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void loadFromElement();
    void runsFromCopyWhenScriptIsGone();
    void defaultsAndSave();
    void unreadableScript();
    void loadWithoutProject();

    void runsFromCopyAndReloadsEditedFile();
    void queuedRunsAndRunAction();

private:
    QDomElement element(const QMap<QString, QString>& attributes);
    void writeFile(const QString& path, const QByteArray& bytes);

    // Shared by all tests, so a loading test needs an object id of its own: the stored copy is
    // named after the id, and a leftover copy could stand in for a script meant to be missing.
    QTemporaryDir m_dir;
    KyReference<KyProject> m_project;
    // Only creates elements; none is ever appended to it.
    QDomDocument m_document;
};

void TestKyScriptletComponent::init()
{
    QVERIFY(m_dir.isValid());
    m_project = new KyProject(QStringLiteral("p"), m_dir.path());
}

void TestKyScriptletComponent::cleanup()
{
    m_project.reset();
}

QDomElement TestKyScriptletComponent::element(const QMap<QString, QString>& attributes)
{
    QDomElement e = m_document.createElement(QStringLiteral("Scriptlet"));
    for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
        e.setAttribute(it.key(), it.value());
    return e;
}

// Creates missing parent directories and replaces old content, since WriteOnly truncates. The file
// is flushed and closed when the local QFile goes out of scope. A failed QVERIFY here leaves only
// this helper; the calling test carries on.
void TestKyScriptletComponent::writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

void TestKyScriptletComponent::loadFromElement()
{
    // Latin-1 bytes: the e-acute only reads right through the named codec.
    const QByteArray bytes("var s = 'caf\xe9';\n");
    writeFile(m_dir.filePath(QStringLiteral("scripts/a.js")), bytes);

    // The detour through ".." checks that the path is normalised: "scripts/../scripts/a.js" must
    // come back as "scripts/a.js" under the project directory.
    QDomElement e = element({{QStringLiteral("object_id"), QStringLiteral("7")},
                             {QStringLiteral("text_encoding"), QStringLiteral("ISO-8859-1")},
                             {QStringLiteral("object_name"), QStringLiteral("myScript")},
                             {QStringLiteral("script_file"), QStringLiteral("scripts/../scripts/a.js")}});
    KyReference<KyScriptletComponent> scriptlet(new KyScriptletComponent(m_project.data()));
    // The spy has to exist before load, or messages emitted during loading would be missed.
    QSignalSpy log(scriptlet.data(), &KyComponent::newLogMessage);
    scriptlet->load(e);

    const QString path = QDir::cleanPath(m_dir.filePath(QStringLiteral("scripts/a.js")));
    QCOMPARE(log.count(), 0);
    QCOMPARE(scriptlet->getObjectID(), quint64(7));
    QCOMPARE(scriptlet->objectName(), QStringLiteral("myScript"));
    QCOMPARE(scriptlet->getTextEncoding(), QStringLiteral("ISO-8859-1"));
    QCOMPARE(scriptlet->property("textEncoding").toString(), QStringLiteral("ISO-8859-1"));
    QCOMPARE(scriptlet->getObjectText(), path);
    QVERIFY(!scriptlet->isScriptRunning());
    QCOMPARE(scriptlet->getProgram().sourceCode(), QStringLiteral("var s = 'caf\u00e9';\n"));
    QCOMPARE(scriptlet->getProgram().fileName(), path);

    // The project keeps a byte copy of the script.
    QFile copy(m_dir.filePath(QStringLiteral("script/__script_7.js")));
    QVERIFY(copy.open(QIODevice::ReadOnly));
    // The comparison is on raw bytes: a copy written from the decoded text as UTF-8 would hold C3
    // A9 where the source has E9.
    QCOMPARE(copy.readAll(), bytes);
}

void TestKyScriptletComponent::runsFromCopyWhenScriptIsGone()
{
    const QString path = m_dir.filePath(QStringLiteral("b.js"));
    writeFile(path, "1 + 1;\n");
    QDomElement e = element({{QStringLiteral("object_id"), QStringLiteral("3")},
                             {QStringLiteral("script_file"), QStringLiteral("b.js")}});
    {
        // This load leaves the copy for id 3 behind. The block then drops the reference before a
        // second component takes the same id.
        KyReference<KyScriptletComponent> first(new KyScriptletComponent(m_project.data()));
        first->load(e);
        QVERIFY(!first->getProgram().isNull());
    }
    QVERIFY(QFile::remove(path));

    KyReference<KyScriptletComponent> second(new KyScriptletComponent(m_project.data()));
    QSignalSpy log(second.data(), &KyComponent::newLogMessage);
    second->load(e);
    // Falling back to the copy counts as success, so nothing is logged, unlike the case with
    // neither script nor copy.
    QCOMPARE(log.count(), 0);
    QCOMPARE(second->getProgram().sourceCode(), QStringLiteral("1 + 1;\n"));
    // Still named after its own script path.
    QCOMPARE(second->getObjectText(), QDir::cleanPath(path));
}

void TestKyScriptletComponent::defaultsAndSave()
{
    QDomElement e = element({{QStringLiteral("object_id"), QStringLiteral("12")}});
    KyReference<KyScriptletComponent> scriptlet(new KyScriptletComponent(m_project.data()));
    scriptlet->load(e);
    QCOMPARE(scriptlet->getTextEncoding(), QStringLiteral("UTF-8"));
    QVERIFY(scriptlet->objectName().isEmpty());
    QVERIFY(scriptlet->getProgram().isNull());
    // With no script and no name, the display text is built from the id.
    QCOMPARE(scriptlet->getObjectText(), QStringLiteral("Scriplet12"));

    QDomElement saved = m_document.createElement(QStringLiteral("Scriptlet"));
    scriptlet->save(saved);
    QCOMPARE(saved.attribute(QStringLiteral("object_id")), QStringLiteral("12"));
    QCOMPARE(saved.attribute(QStringLiteral("text_encoding")), QStringLiteral("UTF-8"));
    // Unset values must be left out entirely, not written as empty attributes.
    QVERIFY(!saved.hasAttribute(QStringLiteral("object_name")));
    QVERIFY(!saved.hasAttribute(QStringLiteral("script_file")));

    // A missing object id is no id at all, not the id 0 of another component.
    KyReference<KyScriptletComponent> noId(new KyScriptletComponent(m_project.data()));
    QDomElement empty = element({});
    noId->load(empty);
    QVERIFY(!noId->isObjectIDSet());

    // A loaded script is saved relative to the project directory.
    writeFile(m_dir.filePath(QStringLiteral("sub/c.js")), "x;");
    QDomElement withScript = element({{QStringLiteral("object_id"), QStringLiteral("4")},
                                      {QStringLiteral("object_name"), QStringLiteral("c")},
                                      {QStringLiteral("script_file"), QStringLiteral("sub/c.js")}});
    KyReference<KyScriptletComponent> loaded(new KyScriptletComponent(m_project.data()));
    loaded->load(withScript);
    QDomElement saved2 = m_document.createElement(QStringLiteral("Scriptlet"));
    loaded->save(saved2);
    QCOMPARE(saved2.attribute(QStringLiteral("script_file")), QStringLiteral("sub/c.js"));
    QCOMPARE(saved2.attribute(QStringLiteral("object_name")), QStringLiteral("c"));
}

void TestKyScriptletComponent::unreadableScript()
{
    QDomElement e = element({{QStringLiteral("object_id"), QStringLiteral("5")},
                             {QStringLiteral("script_file"), QStringLiteral("missing.js")}});
    KyReference<KyScriptletComponent> scriptlet(new KyScriptletComponent(m_project.data()));
    QSignalSpy log(scriptlet.data(), &KyComponent::newLogMessage);
    scriptlet->load(e);
    QVERIFY(scriptlet->getProgram().isNull());
    QCOMPARE(log.count(), 1);
    // Only the start of the message is compared; what follows the last comma is left open. The
    // second QVERIFY2 argument prints the real message on failure.
    const QString expected = QStringLiteral("(Scriplet5) ERROR: failed to open ") + m_dir.filePath(QStringLiteral("missing.js"))
        + QStringLiteral(", ");
    QVERIFY2(log.at(0).at(0).toString().startsWith(expected), qPrintable(log.at(0).at(0).toString()));
}

// Without a project the element's own values are read; the script file,
// named relative to the project directory, is not.
void TestKyScriptletComponent::loadWithoutProject()
{
    QDomElement e = element({{QStringLiteral("object_id"), QStringLiteral("9")},
                             {QStringLiteral("object_name"), QStringLiteral("orphan")},
                             {QStringLiteral("script_file"), QStringLiteral("scripts/a.js")}});
    KyReference<KyScriptletComponent> scriptlet(new KyScriptletComponent(nullptr));
    QSignalSpy log(scriptlet.data(), &KyComponent::newLogMessage);
    scriptlet->load(e);
    QCOMPARE(scriptlet->getObjectID(), quint64(9));
    QCOMPARE(scriptlet->objectName(), QStringLiteral("orphan"));
    QCOMPARE(log.count(), 1);
    QVERIFY(log.at(0).at(0).toString().contains(QStringLiteral("scripts/a.js")));
}

void TestKyScriptletComponent::runsFromCopyAndReloadsEditedFile()
{
    m_project->getScriptEngine()->registerSourceList();
    const QString path = m_dir.filePath(QStringLiteral("src/r.js"));
    writeFile(path, "'first'");
    KyReference<KyScriptletComponent> s = KyScriptletComponent::create(m_project.data(), path);
    QVERIFY(s);
    // The result of a run is the value of the script's last expression, here a string literal.
    QCOMPARE(s->runScript().toString(), QStringLiteral("first"));

    // Edited between two runs: the second run reads the new text.
    writeFile(path, "'second'");
    // Both writes can land within one timestamp step of the file system, so the modification time
    // is pushed five seconds ahead to make the edit visible. ReadWrite opens the file without
    // truncating the new text.
    QFile touched(path);
    QVERIFY(touched.open(QIODevice::ReadWrite));
    QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    touched.close();
    QCOMPARE(s->runScript().toString(), QStringLiteral("second"));

    // Deleted: runs from its copy in the project's "script" directory.
    QVERIFY(QFile::remove(path));
    // Getting "second" also shows that the copy was refreshed by the reload; a stale one would
    // give "first".
    QCOMPARE(s->runScript().toString(), QStringLiteral("second"));
    QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("script/__script_%1.js").arg(s->getObjectID()))));
}

void TestKyScriptletComponent::queuedRunsAndRunAction()
{
    m_project->getScriptEngine()->registerSourceList();
    const QString path = m_dir.filePath(QStringLiteral("q.js"));
    // Assigning runs without var makes it a global that outlives each run and can be read through
    // the engine. Each run appends its argument as text and yields the new length.
    writeFile(path, "if (typeof runs === 'undefined') runs = []; runs.push(String(argument)); runs.length");
    KyReference<KyScriptletComponent> s = KyScriptletComponent::create(m_project.data(), path);
    QVERIFY(s);
    QSignalSpy log(s.data(), &KyComponent::newLogMessage);

    // Two runs queued while idle run one after the other, later.
    s->run(QVariantList{1, QStringLiteral("a")});
    s->run(QVariant(7));
    // Still unset, because run returns before the script has executed.
    QVERIFY(!m_project->getScriptEngine()->globalObject().property(QStringLiteral("runs")).isValid());
    // Polls while processing events, so the queued runs get their turn. The list 1, "a" becomes
    // "1,a" and 7 becomes "7", joined in queue order.
    QTRY_COMPARE(m_project->getScriptEngine()->evaluate(QStringLiteral("runs.join('|')")).toString(),
                 QStringLiteral("1,a|7"));

    // "Run" logs a result; a result of undefined logs nothing.
    const QList<QAction*> actions = s->actions(nullptr);
    QVERIFY(!actions.isEmpty());
    QCOMPARE(actions.last()->text(), QStringLiteral("Run"));
    log.clear();
    // The log is checked straight after trigger, so this run has to finish synchronously, unlike
    // the queued ones.
    actions.last()->trigger();
    QCOMPARE(log.count(), 1);
    // The two queued runs left two entries, so this push gives 3. Both %1 markers take the path,
    // and the trailing space is part of the message.
    QCOMPARE(log.at(0).at(0).toString(),
             QStringLiteral("(%1) Script %1 result -> 3 ").arg(QDir::cleanPath(path)));
    writeFile(path, "undefined");
    QFile touched(path);
    QVERIFY(touched.open(QIODevice::ReadWrite));
    QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
    touched.close();
    log.clear();
    actions.last()->trigger();
    QCOMPARE(log.count(), 0);
}

// Supplies the application object and event handling that the queued runs and actions rely on. The
// moc include below is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestKyScriptletComponent)
#include "tst_kyscriptletcomponent.moc"
