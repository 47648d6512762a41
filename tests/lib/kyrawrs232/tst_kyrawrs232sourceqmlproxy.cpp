// The raw serial source's script and QML proxy: its texts, and scripts in
// the script engine and in a QML engine sending bytes and text out of an
// open port (read back by the Python peer on the far end of a pty pair)
// and writing to the source's component log.
#include <QtTest/QtTest>

#include "kyrawrs232source.h"
#include "kyrawrs232sourceqmlproxy.h"
#include "kyreference.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytestserialline.h"

#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlEngine>
#include <QtScript/QScriptEngine>

#include <memory>

class TestKyRawRS232SourceQMLProxy : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    std::unique_ptr<KyTestSerialLine> m_line;
    QStringList m_log;

    KyReference<KyRawRS232Source> makeSource()
    {
        KyReference<KyRawRS232Source> source(new KyRawRS232Source(m_project.get()));
        source->setDataMode(KyRawRS232Source::TextData);
        connect(source.get(), &KyComponent::newLogMessage, this, [this](const QString& m) { m_log << m; });
        return source;
    }

private slots:
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_line.reset(new KyTestSerialLine);
        QVERIFY2(m_line->isOpen(), "no pseudo-terminal pair");
        m_log.clear();
    }
    void cleanup()
    {
        if (m_project)
            m_project->stop();
        m_project = nullptr;
        m_line.reset();
        m_dir.reset();
    }

    void texts()
    {
        KyReference<KyRawRS232Source> source = makeSource();
        KyReference<KyRawRS232SourceQMLProxy> proxy(new KyRawRS232SourceQMLProxy(source.get()));
        QCOMPARE(proxy->getSource(), static_cast<KySource*>(source.get()));
        QCOMPARE(proxy->getObjectText(), QStringLiteral("Raw RS232 Source QML Proxy - RS232"));
        m_line->select(source.get());
        QCOMPARE(proxy->getObjectText(), QStringLiteral("Raw RS232 Source QML Proxy - ") + m_line->portName());
    }

    // The same script in both engines: each element of send's list is cut
    // to its low 8 bits; sendText ends the text with a line feed.
    void scriptsSendAndLog_data()
    {
        QTest::addColumn<bool>("qml");
        QTest::newRow("script engine") << false;
        QTest::newRow("QML engine") << true;
    }
    void scriptsSendAndLog()
    {
        QFETCH(bool, qml);
        KyReference<KyRawRS232Source> source = makeSource();
        m_line->select(source.get());
        m_project->addDataSource(source.get());
        KyReference<KyRawRS232SourceQMLProxy> proxy(new KyRawRS232SourceQMLProxy(source.get()));
        QVERIFY2(kyTestArm(m_project.get()), qPrintable(m_log.join('\n')));

        const QString script = QStringLiteral("rs232.send([65, 322, -1]);"
                                              "rs232.sendText('AT');"
                                              "rs232.sendText('ATZ\\n');"
                                              "rs232.log('INFO: one');"
                                              "rs232.logMessage('INFO: two');");
        if (qml) {
            QQmlEngine engine;
            QQmlEngine::setObjectOwnership(proxy.get(), QQmlEngine::CppOwnership);
            engine.globalObject().setProperty(QStringLiteral("rs232"), engine.newQObject(proxy.get()));
            const QJSValue result = engine.evaluate(script);
            QVERIFY2(!result.isError(), qPrintable(result.toString()));
        } else {
            QScriptEngine engine;
            engine.globalObject().setProperty(QStringLiteral("rs232"), engine.newQObject(proxy.get()));
            engine.evaluate(script);
            QVERIFY2(!engine.hasUncaughtException(), qPrintable(engine.uncaughtException().toString()));
        }
        const QByteArray written = QByteArray("\x41\x42\xff", 3) + "AT\nATZ\n";
        QCOMPARE(m_line->peerRead(written.size(), 3000), written);
        const QString prefix = QStringLiteral("(") + source->getObjectText() + QStringLiteral(") ");
        QCOMPARE(m_log, QStringList({prefix + QStringLiteral("INFO: one"), prefix + QStringLiteral("INFO: two")}));
    }
};

QTEST_MAIN(TestKyRawRS232SourceQMLProxy)
#include "tst_kyrawrs232sourceqmlproxy.moc"
