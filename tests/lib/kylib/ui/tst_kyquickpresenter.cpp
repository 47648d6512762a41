/*
 * Runs QML-based presenters against real QML files written to a temporary directory and reads the
 * results from the root object's properties. A frame goes from QmlSource::dispatch() to the
 * presenter, which updates the "time" value that the QML binds to "shown". That update may wait
 * for the event loop, so most such checks poll. Log messages of the presenters made by presenter()
 * gather in m_log, which init() empties for each run. The software renderer is chosen in main()
 * before the application object exists.
 */
#include <QtTest/QtTest>

#include "kycanframedata.h"
#include "kyqmlcomponentcontainerwidget.h"
#include "kyquickpresenter.h"
#include "kyquickpresenterwidget.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"

#include <QtCore/QRegularExpression>
#include <QtCore/QTemporaryDir>
#include <QtQml/QQmlContext>
#include <QtWidgets/QApplication>

namespace {

// One byte is enough, as the tests look at the time of a frame and not at its content.
const uchar kPayload[1] = {1};

// A packet source that offers its frames' "time" to QML and a constant title.
class QmlSource : public KyTestPacketSource
{
public:
    explicit QmlSource(KyProject* project) : KyTestPacketSource(project, 7)
    {
        // Starts at -1, a time that no dispatched frame carries, so a test can recognise the state
        // before the first datum. The cast makes the variant a 64-bit integer.
        addQMLSourceProperty(QStringLiteral("time"), QVariant(qlonglong(-1)), false);
        addQMLSourceProperty(QStringLiteral("title"), QStringLiteral("CAN 1"), true);
    }
    // Hands a CAN frame straight to the dispatch on the calling thread and passes on its result.
    // The time is given for both time arguments of the frame.
    bool dispatch(qint64 time)
    {
        return dispatchIncomingData(KyReference<KyData>(new KyCANFrameData(0x100, kPayload, 1, 0, time, time)));
    }
};

// The smallest concrete presenter: the required overrides return empty or fixed values, and the
// using lines make inherited members callable from the tests. getDescriptor() returns null, so
// nothing here may go through a descriptor.
class QmlPresenter : public KyQuickPresenter
{
public:
    QmlPresenter(KyProject* project, KySource* source, const QUrl& url)
        : KyQuickPresenter(project, KyReference<KySource>(source), url)
    {
    }
    KyPresenterDescriptor* getDescriptor() override { return nullptr; }
    const QString getObjectText() override { return formatObjectText("QML view"); }
    QIcon getIcon() override { return QIcon(); }
    void refresh() override {}
    using KyQuickBasePresenter::rootObject;
    using KyQuickBasePresenter::setComponentMode;
    using KyQuickPresenter::handleBacktraceData;
};

// The tests replace "%1" with a name that tells one loaded version from another. "updates" counts
// the changes of "shown", which reveals whether several data were merged into one change.
const char* kView = "import QtQuick 2.0\n"
                    "Item {\n"
                    "  objectName: \"%1\"\n"
                    "  property var shown: time\n"
                    "  property string label: title\n"
                    "  property int updates: 0\n"
                    "  onShownChanged: updates++\n"
                    "}\n";

// Truncating replaces an earlier version of the file. The QFile closes when the function returns,
// so the new content is on disk before the caller goes on.
void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

} // namespace

class TestKyQuickPresenter : public QObject
{
    Q_OBJECT

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<QmlSource> m_source;
    // Filled by the connection made in presenter(). Tests clear it between stages to look at new
    // lines alone.
    QStringList m_log;

    // Connects the log before handing the presenter out, so that messages from loading the QML,
    // which starts later with the view, are not missed.
    KyReference<QmlPresenter> presenter(const QUrl& url)
    {
        KyReference<QmlPresenter> p(new QmlPresenter(m_project.data(), m_source.data(), url));
        connect(p.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        return p;
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_source = new QmlSource(m_project.data());
        // One test object serves all test functions, so lines left by the previous one have to go.
        m_log.clear();
    }
    // Lets go in the reverse order of init(): the source was built on the project, and the project
    // on the directory's path.
    void cleanup()
    {
        m_source.reset();
        m_project.reset();
        delete m_dir;
    }

    // The newest datum of a burst is shown once; a newer file is reloaded.
    void showsNewestValueAndReloads()
    {
        const QString path = m_dir->filePath(QStringLiteral("view.qml"));
        writeFile(path, QByteArray(kView).replace("%1", "v1"));
        KyReference<QmlPresenter> p = presenter(QUrl::fromLocalFile(path));
        // Declared after p, so the view is destroyed before the local reference to its presenter.
        QScopedPointer<QObject> view(p->createPresenterWidget());
        QVERIFY(qobject_cast<KyQuickPresenterWidget*>(view.data()));
        QVERIFY(p->showPresenterWindow(nullptr));
        QObject* root = p->rootObject();
        QVERIFY(root);
        QCOMPARE(root->objectName(), QStringLiteral("v1"));
        QCOMPARE(root->property("label").toString(), QStringLiteral("CAN 1"));
        QCOMPARE(root->property("shown").toLongLong(), -1);

        // The initial binding may already have counted as a change, so the burst is measured as a
        // difference.
        const int updatesBefore = root->property("updates").toInt();
        // No events are processed between the ten calls. "shown" therefore goes from -1 to 10000
        // in one step, and "updates" rises by 1 and not by 10.
        for (int i = 1; i <= 10; ++i)
            QVERIFY(m_source->dispatch(i * 1000));
        QTRY_COMPARE(root->property("shown").toLongLong(), 10000);
        QCOMPARE(root->property("updates").toInt() - updatesBefore, 1);

        // An unchanged file is not loaded again.
        emit m_source->startSeek();
        // The same pointer means that the object was kept, where a reload would have brought a new
        // one.
        QCOMPARE(p->rootObject(), root);

        writeFile(path, QByteArray(kView).replace("%1", "v2"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Moves the file time five seconds ahead, since two quick writes could otherwise carry the
        // same time and look unchanged. Setting the time needs an open file, and ReadWrite keeps
        // its content.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5), QFileDevice::FileModificationTime));
        file.close();
        // The change to Pause makes the presenter look at the file again.
        m_project->setCurrentState(KyProject::Pause);
        QVERIFY(m_log.contains(QStringLiteral("(%1) Reloading %2").arg(p->getObjectText(), path)));
        QVERIFY(p->rootObject());
        // The root object is fetched anew, because the earlier pointer belongs to the first load.
        QCOMPARE(p->rootObject()->objectName(), QStringLiteral("v2"));
        m_project->setCurrentState(KyProject::Idle);
    }

    void errorsGoToTheLog_data()
    {
        QTest::addColumn<QString>("url");       // %1: the temporary directory
        QTest::addColumn<QByteArray>("content"); // written to bad.qml
        QTest::addColumn<QString>("logged");
        // The ":2" is the line in the content where the value after "width:" is missing.
        QTest::newRow("syntax error") << "file://%1/bad.qml" << QByteArray("import QtQuick 2.0\nItem { width: }\n")
                                      << "bad.qml:2";
        // This address is a plain path without a scheme and has to be taken as a local file as
        // well.
        QTest::newRow("runtime warning") << "%1/bad.qml"
                                         << QByteArray("import QtQuick 2.0\nItem { width: undefinedName }\n")
                                         << "undefinedName is not defined";
        // No content means that no file is written. The refusal has to come from the scheme alone.
        QTest::newRow("http refused") << "http://127.0.0.1:9/view.qml" << QByteArray()
                                      << "ERROR: QML source refused, only local files and resources are loaded: "
                                         "http://127.0.0.1:9/view.qml";
        QTest::newRow("data refused") << "data:text/plain,Item {}" << QByteArray()
                                      << "ERROR: QML source refused";
    }

    void errorsGoToTheLog()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, content);
        QFETCH(QString, logged);
        if (!content.isEmpty())
            writeFile(m_dir->filePath(QStringLiteral("bad.qml")), content);
        // Rows without "%1" pass through arg() unchanged.
        KyReference<QmlPresenter> p = presenter(QUrl(url.arg(m_dir->path())));
        QScopedPointer<QObject> view(p->createPresenterWidget());
        p->showPresenterWindow(nullptr);
        // Gives messages that are delivered later a chance to arrive before the log is searched.
        QCoreApplication::processEvents();
        QVERIFY2(!m_log.filter(logged).isEmpty(), qPrintable(m_log.join('\n')));
        // Each message is expected to carry the presenter's display text in parentheses, so a
        // reader can tell which view failed.
        QVERIFY(m_log.first().startsWith(QStringLiteral("(") + p->getObjectText() + QStringLiteral(") ")));
        if (url.startsWith(QLatin1String("http")) || url.startsWith(QLatin1String("data")))
            QVERIFY(!p->rootObject());
    }

    // A handler that throws on every datum: its error is logged once at
    // once; the repeats are counted and logged as one line a second at most,
    // or before a different error. Every occurrence is counted.
    void repeatedErrorsCounted()
    {
        const QString path = m_dir->filePath(QStringLiteral("throws.qml"));
        writeFile(path, "import QtQuick 2.0\n"
                        "Item {\n"
                        "  property var shown: time\n"
                        "  property int thrown: 0\n"
                        "  onShownChanged: if (shown > 0) { thrown++; throw new Error(shown >= 1000000 ? 'other' : 'bad datum') }\n"
                        "}\n");
        KyReference<QmlPresenter> p = presenter(QUrl::fromLocalFile(path));
        QScopedPointer<QObject> view(p->createPresenterWidget());
        QVERIFY(p->showPresenterWindow(nullptr));
        QObject* root = p->rootObject();
        QVERIFY(root);
        QVERIFY2(m_log.isEmpty(), qPrintable(m_log.join('\n')));

        const QString prefix = QStringLiteral("(%1) ").arg(p->getObjectText());
        const QString bad = prefix + QUrl::fromLocalFile(path).toString() + QStringLiteral(":5: Error: bad datum");
        const QString other = prefix + QUrl::fromLocalFile(path).toString() + QStringLiteral(":5: Error: other");
        // The occurrences of the error that the log lines account for.
        const auto counted = [this](const QString& error) {
            // A plain line counts as one and a "(repeated N times)" line as N. A plain line
            // followed by repeats of 120 and 79 gives 1 + 120 + 79 = 200.
            int n = 0;
            // The error text holds a path, dots and parentheses, so it is escaped before it
            // becomes part of a pattern.
            const QRegularExpression repeated(QStringLiteral("^%1 \\(repeated (\\d+) times\\)$")
                                                  .arg(QRegularExpression::escape(error)));
            for (const QString& line : qAsConst(m_log)) {
                if (line == error)
                    ++n;
                else if (const QRegularExpressionMatch m = repeated.match(line); m.hasMatch())
                    n += m.captured(1).toInt();
            }
            return n;
        };
        // Waits until the handler has thrown once more before the next datum may follow. Without
        // the wait, quick data would merge into one change and the totals would fall short.
        const auto feed = [this, root](qint64 time) {
            const int before = root->property("thrown").toInt();
            QVERIFY(m_source->dispatch(time));
            QCoreApplication::processEvents();
            QTRY_COMPARE(root->property("thrown").toInt(), before + 1);
        };

        // A burst: the first line at once, then one count line a second at
        // most. Each datum waits for the page's next frame, so the burst
        // lasts a few seconds.
        QElapsedTimer burst;
        burst.start();
        for (int i = 1; i <= 200; ++i)
            feed(i * 1000);
        QCOMPARE(m_log.first(), bad);
        // Allows the first line, one line per full second and one to spare. After 3500 ms the
        // division gives 3, so up to 5 lines pass.
        QVERIFY2(m_log.size() <= 2 + burst.elapsed() / 1000, qPrintable(m_log.join('\n')));
        // The last repeats may still be waiting for their count line, so the total is polled.
        QTRY_COMPARE_WITH_TIMEOUT(counted(bad), 200, 3000);
        QVERIFY2(m_log.last().startsWith(bad + QStringLiteral(" (repeated ")), qPrintable(m_log.join('\n')));

        // A different error: the repeats counted so far come first.
        m_log.clear();
        // These times run from 301000 to 310000, below the limit of 1000000, so they still raise
        // the first error.
        for (int i = 1; i <= 10; ++i)
            feed(300000 + i * 1000);
        feed(2000000);
        QCOMPARE(m_log.last(), other);
        // The ten must be complete by now: the log has to settle the old error before it writes
        // the new one.
        QCOMPARE(counted(bad), 10);
        QVERIFY2(m_log.size() >= 2 && m_log.at(m_log.size() - 2).startsWith(bad), qPrintable(m_log.join('\n')));

        // After a quiet second the same error is logged at once again.
        QTest::qWait(2200);
        m_log.clear();
        feed(3000000);
        QCOMPARE(m_log, QStringList{other});
    }

    // A datum selected elsewhere and the backtrace's datum reach the view.
    void selectionAndBacktrace()
    {
        const QString path = m_dir->filePath(QStringLiteral("view.qml"));
        writeFile(path, QByteArray(kView).replace("%1", "v"));
        KyReference<QmlPresenter> p = presenter(QUrl::fromLocalFile(path));
        QScopedPointer<QObject> view(p->createPresenterWidget());
        p->showPresenterWindow(nullptr);
        QObject* root = p->rootObject();
        QVERIFY(root);

        const uchar payload[1] = {1};
        KyReference<KyData> selected(new KyCANFrameData(0x100, payload, 1, 0, 42, 42));
        m_project->selectData(m_source.data(), selected.data());
        // A selection arrives within the call. No event has been processed since, unlike the
        // backtrace datum below.
        QCOMPARE(root->property("shown").toLongLong(), 42);

        KyReference<KyData> back(new KyCANFrameData(0x100, payload, 1, 0, 77, 77));
        // One datum is enough for this presenter, so it reports that it is finished in the first
        // round.
        QCOMPARE(p->handleBacktraceData(m_source.data(), 0, back.data()), KyPresenter::BacktraceFinished);
        QCOMPARE(root->property("shown").toLongLong(), 42); // handed over queued
        QTRY_COMPARE(root->property("shown").toLongLong(), 77);
        // No datum and no parent source: this presenter's part ends.
        QCOMPARE(p->handleBacktraceData(m_source.data(), 3, nullptr), KyPresenter::BacktraceFinished);
    }

    // The file as an object of its own: the presenter window is hidden.
    void applicationComponent()
    {
        const QString path = m_dir->filePath(QStringLiteral("view.qml"));
        writeFile(path, QByteArray(kView).replace("%1", "app"));
        KyReference<QmlPresenter> p = presenter(QUrl::fromLocalFile(path));
        QVERIFY(!p->rootObject());
        QSignalSpy recreate(p.data(), &KyPresenter::recreatePresenterWidget);
        // The two modes need different widget classes, so switching asks the owner to create the
        // widget again.
        p->setComponentMode(KyQuickBasePresenter::ApplicationComponent);
        QCOMPARE(recreate.count(), 1);
        QScopedPointer<QObject> view(p->createPresenterWidget());
        QVERIFY(qobject_cast<KyQMLComponentContainerWidget*>(view.data()));
        QWidget window;
        window.show();
        // The presenter returns false and hides the window it was given, as the QML object is
        // shown without it.
        QVERIFY(!p->showPresenterWindow(&window));
        QVERIFY(!window.isVisible());
        QVERIFY(p->rootObject());
        QCOMPARE(p->rootObject()->objectName(), QStringLiteral("app"));
        QVERIFY(m_source->dispatch(5000));
        QTRY_COMPARE(p->rootObject()->property("shown").toLongLong(), 5000);
    }
};

// Written out in place of a QTEST_MAIN line because the environment variable must be set before
// the application starts. The software backend lets Qt Quick draw without a graphics card.
int main(int argc, char** argv)
{
    qputenv("QT_QUICK_BACKEND", "software");
    QApplication app(argc, argv);
    TestKyQuickPresenter test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kyquickpresenter.moc"
