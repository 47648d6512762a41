/*
 * Runs short scripts in the project's script engine and compares their result, as text, with what
 * is expected. run() gives the scripts the temporary directory as D, and read() fetches a file's
 * raw bytes past the script layer. The project is new for each test, but m_dir lives as long as
 * the test object, so files made by one test are still there for the next.
 */
#include <QtTest/QtTest>

#include "kyproject.h"
#include "kyreference.h"
#include "kyscriptengine.h"

#include <QtCore/QTemporaryDir>

// The script objects `fs` and its streams, driven by scripts in a
// temporary directory.
class TestKyFSScriptProxy : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void errors_data();
    void errors();
    void modes();
    void encodings();
    void directoriesAndInfo();

private:
    // The result is the value of the last expression in the code, so scripts end with the variable
    // or joined array to compare. The path is filled in before the code is appended, which leaves
    // a % sign in the code untouched.
    QString run(const QString& code)
    {
        const QScriptValue r = m_project->getScriptEngine()->runScript(
            QScriptProgram(QStringLiteral("var D = '%1/';\n").arg(m_dir.path()) + code, QStringLiteral("t.js"), 1),
            QScriptValue());
        return r.toString();
    }
    QByteArray read(const QString& name)
    {
        QFile f(m_dir.filePath(name));
        // The marker text keeps a file that cannot be opened apart from an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
    KyReference<KyProject> m_project;
};

void TestKyFSScriptProxy::init()
{
    QVERIFY(m_dir.isValid());
    m_project = new KyProject(QStringLiteral("p"), m_dir.path());
    m_project->getScriptEngine()->registerSourceList();
}

void TestKyFSScriptProxy::cleanup()
{
    m_project.reset();
}

// D ends in a slash, so D + 'none' appears as %1/none in the message. The names used must not
// exist in the directory the tests share.
void TestKyFSScriptProxy::errors_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");
    // The file does not exist either, so this message shows that the mode is checked first.
    QTest::newRow("bad mode") << "fs.openFile(D + 'x', 'rx')" << "Invalid open mode";
    QTest::newRow("missing file") << "fs.openFile(D + 'none')" << "Failed to open file '%1/none' - No such file or directory";
    QTest::newRow("close a number") << "fs.close(3)" << "Object is not a I/O stream";
    QTest::newRow("nested mkdir") << "fs.mkdir(D + 'a/b')" << "Failed to create directory %1/a/b";
    QTest::newRow("rmdir missing") << "fs.rmdir(D + 'none')" << "Failed to rmdir %1/none";
    QTest::newRow("unlink missing") << "fs.unlink(D + 'none')" << "Failed to unlink %1/none";
    QTest::newRow("rename missing") << "fs.rename(D + 'none', D + 'y')" << "Failed to rename %1/none to %1/y";
    QTest::newRow("chdir missing") << "fs.chdir(D + 'none')" << "Failed to chdir to %1/none";
    QTest::newRow("unknown codec") << "fs.openFile(D + 'w.txt', 'w').setEncoding('no-such-codec')"
                                   << "Text codec no-such-codec is not available";
}

void TestKyFSScriptProxy::errors()
{
    QFETCH(QString, code);
    QFETCH(QString, message);
    // If nothing is thrown, m stays empty and the comparison fails. One arg() call replaces both
    // %1 in the rename message; a message without %1 stays as it is.
    QCOMPARE(run(QStringLiteral("var m = ''; try { %1; } catch (e) { m = e.message; } m").arg(code)),
             message.arg(m_dir.path()));
}

void TestKyFSScriptProxy::modes()
{
    // "w" truncates, "a" appends, "rw" overwrites in place, "r" reads lines
    // with their ends and gives '' with eof() at the end.
    QCOMPARE(run(QStringLiteral("var s = fs.openFile(D + 'f.txt', 'w'); s.writeLine('long first line'); fs.close(s);"
                                "s = fs.openFile(D + 'f.txt', 'w'); s.writeLine('one'); fs.close(s);"
                                "s = fs.openFile(D + 'f.txt', 'a'); s.writeLine('two'); fs.close(s);"
                                "s = fs.openFile(D + 'f.txt', 'rw'); s.writeLine('ONE'); fs.close(s);"
                                "s = fs.openFile(D + 'f.txt');"
                                "var r = [s.readLine(), s.readLine(10), s.readLine(), s.eof()]; fs.close(s);"
                                "JSON.stringify(r)")),
             QStringLiteral("[\"ONE\\n\",\"two\\n\",\"\",true]"));
    // The first 'w' line is the longer one, so a missing truncation would leave its tail here.
    // 'ONE' has the length of 'one', so writing in place leaves 'two' intact.
    QCOMPARE(read(QStringLiteral("f.txt")), QByteArray("ONE\ntwo\n"));
    // A closed stream reads and writes nothing.
    QCOMPARE(run(QStringLiteral("var s = fs.openFile(D + 'f.txt'); fs.close(s); s.readLine()")), QString());
}

void TestKyFSScriptProxy::encodings()
{
    // Without an encoding: writes local 8-bit, reads UTF-8. A failed
    // setEncoding keeps the previous codec.
    QCOMPARE(run(QStringLiteral("var s = fs.openFile(D + 'l1.txt', 'w'); s.setEncoding('ISO-8859-1');"
                                "try { s.setEncoding('nope'); } catch (e) {} s.writeLine('\\u00e4'); fs.close(s);"
                                "s = fs.openFile(D + 'l1.txt'); s.setEncoding('ISO-8859-1'); var a = s.readLine();"
                                "fs.close(s); a")),
             QStringLiteral("\u00e4\n"));
    // A single byte e4 proves that ISO-8859-1 was still set after the failed call; UTF-8 would
    // have written c3 a4. Reading back through the stream alone could hide a wrong codec used both
    // ways.
    QCOMPARE(read(QStringLiteral("l1.txt")), QByteArray("\xe4\n"));
    QFile u(m_dir.filePath(QStringLiteral("u.txt")));
    QVERIFY(u.open(QIODevice::WriteOnly));
    u.write("\xc3\xa4\n");
    u.close();
    QCOMPARE(run(QStringLiteral("var s = fs.openFile(D + 'u.txt'); var a = s.readLine(); fs.close(s); a")),
             QStringLiteral("\u00e4\n"));
}

// 'inner' is listed before rmdir() and gone afterwards, and the size 2 is 'x' with its line end. A
// missing path gives undefined or an empty list here, not an exception.
void TestKyFSScriptProxy::directoriesAndInfo()
{
    // fs.chdir() changes the directory of the whole process, so it is put back at the end.
    const QString before = QDir::currentPath();
    QCOMPARE(run(QStringLiteral("fs.mkdir(D + 'sub'); fs.chdir(D + 'sub'); fs.mkdir('inner');"
                                "var s = fs.openFile('Beta.txt', 'w'); s.writeLine('x'); fs.close(s);"
                                "fs.rename('Beta.txt', 'alpha.txt');"
                                "var l = fs.listFiles('.').join(','); fs.rmdir('inner'); fs.chdir('..');"
                                "var i = fs.fileInfo(D + 'sub/alpha.txt');"
                                "[l, fs.currentDirectory() == D.slice(0, -1), fs.isDirectory(D + 'sub'),"
                                " fs.fileExists(D + 'sub/inner'), i.size, i.directory, i.lastModified instanceof Date,"
                                " typeof fs.fileInfo(D + 'none'), fs.listFiles(D + 'none').length,"
                                " fs.separator()].join('|')")),
             QStringLiteral(".,..,alpha.txt,inner|true|true|false|2|false|true|undefined|0|/"));
    QDir::setCurrent(before);
}

QTEST_MAIN(TestKyFSScriptProxy)
#include "tst_kyfsscriptproxy.moc"
