// The generic socket source's regeneration of a session's socket log from
// the Ethernet source's recording, made through a real project: the session
// check, the regenerate action, abort, and the old log kept when a run
// cannot start. The socket side is a small subclass whose "spy logic" writes
// one CAN-style record per frame.
#include <QtTest/QtTest>

#include "kycanframedata.h"
#include "kyethernetframedata.h"
#include "kyethernettestframes.h"
#include "kyethernettestsource.h"
#include "kygenericsocketsource.h"
#include "kylogdatafile.h"
#include "kysession.h"
#include "kytestdialogrunner.h"
#include "kytestproject.h"
#include "kytestrecording.h"
#include "kytypeids.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QPushButton>

#include <atomic>

namespace F = KyEthernetTestFrames;

namespace {

constexpr quint64 Magic = 0x4B59534F434B4554ULL;

class TestSocketSource : public KyGenericSocketSource
{
public:
    TestSocketSource(KyProject* project, KyEthernetSource* parent) : KyGenericSocketSource(project), m_parent(parent)
    {
        setObjectID(project->nextObjectID());
    }

    std::atomic<bool> startFails{false};
    // With a gate, every frame after the first waits for it.
    QSemaphore* gate = nullptr;
    std::atomic<int> processed{0};
    std::atomic<int> finished{0};

    void setParent(KyEthernetSource* parent) { m_parent = parent; }

    KyReference<KySource> getParentSource() const override { return KyReference<KySource>(m_parent.data()); }
    KySourceDescriptor* getDescriptor() const override { return nullptr; }
    QString getType() override { return QStringLiteral("test-socket"); }
    const QString getObjectText() override { return QStringLiteral("Test socket source"); }
    QIcon getIcon() override { return QIcon(); }
    QString getDisplayText() const override { return QStringLiteral("Test socket"); }
    QString getScriptParameters() override { return QStringLiteral("(time,data)"); }

    bool startGenerateSocketData(KyLogDataFile* file) override
    {
        if (startFails.load())
            return false;
        m_file.setFileName(file->getPathAndFileName());
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return false;
        m_stream.setDevice(&m_file);
        m_stream.setVersion(12);
        m_stream << qint64(Magic) << QStringLiteral("Test socket log");
        QFile side(file->getPathAndFileName() + QStringLiteral(".data"));
        return side.open(QIODevice::WriteOnly | QIODevice::Truncate) && side.write("new side") > 0;
    }
    void processData(KyReference<KyData> frame) override
    {
        if (gate && processed.load() >= 1)
            gate->acquire();
        auto* f = static_cast<KyEthernetFrameData*>(frame.data());
        const int n = processed.load();
        KyReference<KyCANFrameData> record(new KyCANFrameData(
            0x100 + n, reinterpret_cast<const uchar*>(f->data().constData()), 4, 0, f->getTimeStampInUs(),
            f->getTimeStampInUs()));
        record->save(m_stream, 0);
        m_parent->registerSocketKey(QStringLiteral("conn%1").arg(n));
        processed.fetch_add(1);
    }
    void finishGenerateSocketData() override
    {
        m_stream.setDevice(nullptr);
        m_file.close();
        finished.fetch_add(1);
    }

protected:
    ~TestSocketSource() override { shutdownSource(); }

    bool setupSourceForCapture() override { return true; }
    KyReference<KyData> captureFrame(int, KyTimerBase*, bool& error) override
    {
        error = false;
        QThread::msleep(2);
        return KyReference<KyData>();
    }
    void finishCapture() override {}
    KyReference<KyData> readFrame(QDataStream& stream) override
    {
        KyReference<KyData> frame(KyCANFrameData::read(stream));
        return stream.status() == QDataStream::Ok ? frame : KyReference<KyData>();
    }
    bool writeFrame(QDataStream&, qint64, KyData*) override { return false; }
    void setSWOverrunFlag(KyReference<KyData>) override {}
    bool matchSearchText(KyReference<KyData>, Qt::CaseSensitivity, const QString&) override { return false; }
    void getDataFileParameters(QString& suffix, quint64& magic, QString& headerText) override
    {
        suffix = QStringLiteral("tsk");
        magic = Magic;
        headerText = QStringLiteral("Test socket log");
    }
    int getSeekCacheSize() override { return 8; }
    int getDataFrameStorageSize() override { return 33; }

private:
    KyReference<KyEthernetSource> m_parent;
    QFile m_file;
    QDataStream m_stream;
};

// The record times of a log the test source wrote; empty when unreadable.
QVector<qint64> recordTimes(const QString& path)
{
    QVector<qint64> times;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return times;
    QDataStream s(&f);
    s.setVersion(12);
    qint64 magic = 0;
    QString header;
    s >> magic >> header;
    if (quint64(magic) != Magic)
        return times;
    while (!s.atEnd()) {
        KyReference<KyCANFrameData> r(KyCANFrameData::read(s));
        if (!r)
            break;
        times << r->getTimeStampInUs();
    }
    return times;
}

// The names in the directory of path, hidden ones too.
QStringList directoryEntries(const QString& path)
{
    return QDir(QFileInfo(path).absolutePath()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestKyGenericSocketSource : public QObject
{
    Q_OBJECT

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyEthernetTestSource> m_ethernet;
    KyReference<TestSocketSource> m_socket;
    QStringList m_log;

    // Records the frames (times in the log as given) through the project
    // and adds the socket source spying on the Ethernet source afterwards;
    // the recorded session stays current.
    bool recordEthernet(const QVector<qint64>& times)
    {
        m_ethernet = new KyEthernetTestSource;
        m_project->addDataSource(m_ethernet.data());
        if (!kyTestArmAndRecord(m_project.data()))
            return false;
        for (qint64 t : times)
            m_ethernet->addFrame(F::tcp(502, 40000, 1, "abcd"), -1, t);
        if (!m_ethernet->waitUntilConsumed(5000))
            return false;
        QTest::qWait(50);
        kyTestStopAndGetLogPath(m_project.data(), m_ethernet.data());
        m_socket = new TestSocketSource(m_project.data(), m_ethernet.data());
        connect(m_socket.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        return m_project->getCurrentSession() != nullptr;
    }

    KySession* session() const { return m_project->getCurrentSession(); }

    QString socketLogPath() const
    {
        const KyReference<KyLogDataFile> file = kyTestLogFile(session(), m_socket.data());
        return file ? file->getPathAndFileName() : QString();
    }

    // Makes the project switch back to session, running its check.
    void reenter(KySession* s)
    {
        m_project->setCurrentSession(nullptr);
        m_project->setCurrentSession(s);
    }

private slots:
    void init()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
        m_log.clear();
    }

    void cleanup()
    {
        m_project->stop();
        if (m_ethernet)
            m_ethernet->waitForIdle();
        QCoreApplication::processEvents();
        m_socket.reset();
        m_ethernet.reset();
        m_project.reset();
        delete m_dir;
        m_dir = nullptr;
    }

    // A session whose socket log is missing gets it rebuilt when it becomes
    // current, the source positioned; one whose log exists is left alone.
    void regeneratesMissingLogOnSessionChange_data()
    {
        QTest::addColumn<QVector<qint64>>("times");
        QTest::newRow("three frames") << QVector<qint64>{100000, 200000, 300000};
        QTest::newRow("no frame: headers only") << QVector<qint64>();
    }
    void regeneratesMissingLogOnSessionChange()
    {
        QFETCH(QVector<qint64>, times);
        QVERIFY(recordEthernet(times));
        KySession* s = session();
        KyTestDialogRunner runner;
        int finalProgress = -1;
        runner.answers << [&finalProgress](QDialog* d) {
            // Closing resets the dialog, so its bar is watched instead.
            QObject::connect(d->findChild<QProgressBar*>(), &QProgressBar::valueChanged, d,
                             [&finalProgress](int value) { finalProgress = qMax(finalProgress, value); });
            return d->exec();
        };
        reenter(s);
        QCOMPARE(runner.titles, QStringList{"Test socket source"});
        QCOMPARE(finalProgress, 100);
        const QString path = socketLogPath();
        QVERIFY(!path.isEmpty());
        QCOMPARE(recordTimes(path), times);
        QVERIFY(contents(path).size() > 8); // the header
        QCOMPARE(contents(path + ".data"), QByteArray("new side"));
        QCOMPARE(m_socket->finished.load(), 1);
        QVERIFY(m_log.filter(QStringLiteral("Regenerating socket data from ") + m_ethernet->getDisplayText())
                    .size() == 1);
        if (!times.isEmpty())
            QVERIFY(m_socket->getData(1)); // seeked to the session's play position
        QVERIFY(!m_ethernet->isSocketKeyRegistered(QStringLiteral("conn0")));
        reenter(s);
        QCOMPARE(runner.titles.size(), 1);
        QCOMPARE(m_socket->processed.load(), times.size());
    }

    // An Ethernet log that starts before the session's time zero (its sync
    // start delay negative, as an import makes it): every frame is spied,
    // in order, at its time on the session's time line.
    void framesBeforeTimeZero()
    {
        QVERIFY(recordEthernet({100000, 200000, 300000}));
        KySession* s = session();
        const KyReference<KyLogDataFile> ethernetLog = kyTestLogFile(s, m_ethernet.data());
        QVERIFY(ethernetLog);
        ethernetLog->setSyncStartDelay(-250000);
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* d) { return d->exec(); };
        m_socket->regenerateSocketData();
        QCOMPARE(recordTimes(socketLogPath()), (QVector<qint64>{-150000, -50000, 50000}));
    }

    // Without a parent or while disabled a session change rebuilds nothing,
    // and the action is offered only in spy mode with a current session.
    void checkAndActionNeedSpyMode_data()
    {
        QTest::addColumn<bool>("withParent");
        QTest::addColumn<bool>("disabled");
        QTest::newRow("no parent") << false << false;
        QTest::newRow("disabled") << true << true;
    }
    void checkAndActionNeedSpyMode()
    {
        QFETCH(bool, withParent);
        QFETCH(bool, disabled);
        QVERIFY(recordEthernet({100000}));
        if (!withParent)
            m_socket->setParent(nullptr);
        m_socket->setDisabled(disabled);
        KyTestDialogRunner runner;
        reenter(session());
        QCOMPARE(runner.titles.size(), 0);
        QCOMPARE(m_socket->processed.load(), 0);
        const QList<QAction*> actions = m_socket->actions(nullptr);
        const bool offered
            = !actions.isEmpty() && actions.first()->text() == QLatin1String("Regenerate socket data ...");
        QCOMPARE(offered, withParent);
        if (offered)
            QVERIFY(actions.first()->isEnabled());
        m_project->setCurrentSession(nullptr);
        QVERIFY(m_socket->actions(nullptr).isEmpty()
                || m_socket->actions(nullptr).first()->text() != QLatin1String("Regenerate socket data ..."));
    }

    // Abort in the dialog: the thread stops after the frame in hand and the
    // partial log is dropped; the log that was there (if any) stays as it
    // was, also while the run goes on, and no scratch file is left behind.
    void abortKeepsTheOldLog_data()
    {
        QTest::addColumn<bool>("withOldLog");
        QTest::newRow("old log") << true;
        QTest::newRow("no log yet") << false;
    }
    void abortKeepsTheOldLog()
    {
        QFETCH(bool, withOldLog);
        QVERIFY(recordEthernet({100000, 200000, 300000, 400000}));
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* d) { return d->exec(); };
        m_socket->regenerateSocketData();
        const QString path = socketLogPath();
        QCOMPARE(recordTimes(path).size(), 4);
        if (withOldLog) {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
            old.write("old log");
        } else {
            QVERIFY(QFile::remove(path) && QFile::remove(path + ".data"));
        }
        const QStringList before = directoryEntries(path);

        QSemaphore gate;
        m_socket->gate = &gate;
        m_socket->processed = 0;
        TestSocketSource* socket = m_socket.data();
        QByteArray duringRun;
        runner.answers << [socket, &gate, &duringRun, path](QDialog* d) {
            auto* dialog = static_cast<QProgressDialog*>(d);
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, dialog, [&] {
                if (socket->processed.load() >= 1) {
                    poll.stop();
                    duringRun = contents(path);
                    dialog->findChild<QPushButton*>()->click(); // "Abort"
                    gate.release(10);
                }
            });
            poll.start(5);
            return dialog->exec();
        };
        QList<QAction*> actions = m_socket->actions(nullptr);
        QCOMPARE(actions.first()->text(), QStringLiteral("Regenerate socket data ..."));
        actions.first()->trigger();
        QCOMPARE(runner.titles.size(), 2);
        QCOMPARE(m_socket->processed.load(), 2);
        QCOMPARE(m_socket->finished.load(), 2);
        QCOMPARE(duringRun, withOldLog ? QByteArray("old log") : QByteArray());
        QCOMPARE(contents(path), withOldLog ? QByteArray("old log") : QByteArray());
        QCOMPARE(QFile::exists(path + ".data"), withOldLog);
        QCOMPARE(directoryEntries(path), before);
    }

    // A run that cannot start keeps the log that was there; one that goes
    // through replaces it and leaves nothing of the old one behind.
    void oldLogKeptWhenTheRunCannotStart()
    {
        QVERIFY(recordEthernet({100000, 200000}));
        KySession* s = session();
        KyTestDialogRunner runner;
        runner.answers << [](QDialog* d) { return d->exec(); };
        reenter(s);
        const QString path = socketLogPath();
        QVERIFY(QFile::exists(path));
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly | QIODevice::Truncate));
        old.write("old log");
        old.close();
        QFile oldSide(path + ".data");
        QVERIFY(oldSide.open(QIODevice::WriteOnly | QIODevice::Truncate));
        oldSide.write("old side");
        oldSide.close();
        const QStringList entries = directoryEntries(path);

        m_socket->startFails = true;
        runner.answers << [](QDialog* d) { return d->exec(); };
        m_socket->regenerateSocketData();
        QCOMPARE(runner.titles.size(), 2);
        QCOMPARE(contents(path), QByteArray("old log"));
        QCOMPARE(contents(path + ".data"), QByteArray("old side"));
        QCOMPARE(m_socket->finished.load(), 1);
        QCOMPARE(directoryEntries(path), entries);

        m_socket->startFails = false;
        runner.answers << [](QDialog* d) { return d->exec(); };
        m_socket->regenerateSocketData();
        QCOMPARE(recordTimes(path), (QVector<qint64>{100000, 200000}));
        QCOMPARE(contents(path + ".data"), QByteArray("new side"));
        QCOMPARE(directoryEntries(path), entries);
    }
};

QTEST_MAIN(TestKyGenericSocketSource)
#include "tst_kygenericsocketsource.moc"
