// The XCP source plug-in: its descriptor in the source factory and the "New
// XCP source" dialog, answered offscreen through the dialog runner, with the
// master sources a project offers and the A2L file chosen. Main thread.
#include "kycanfdsource.h"
#include "kycansource.h"
#include "kycantestbus.h"
#include "kyglobalsettings.h"
#include "kysourcedescriptor.h"
#include "kysourcefactory.h"
#include "kytcpsocketsource.h"
#include "kytestdialogprovider.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"
#include "kytestsourcedialog.h"
#include "kyudpsocketsource.h"
#include "kyxcpsource.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtXml/QDomDocument>

namespace {

// Used unchanged where a test needs a source to come out of the dialog.
// messagesReachTheProjectLogOnce inserts its UNIT blocks by replacing "/end MODULE", so that
// marker must stay in the text exactly once.
const QByteArray MinimalA2l = "ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n"
                              "/end MODULE\n/end PROJECT\n";

// master is a position in the combo box, which is sorted by kind, and not a position in the
// project's source list. The lambda captures by value because it runs after choose has returned.
std::function<int(QDialog*)> choose(int master, const QString& file)
{
    return [=](QDialog* d) {
        d->findChild<QComboBox*>("l1SourceComboBox")->setCurrentIndex(master);
        d->findChild<QLineEdit*>("a2lSourceFileEdit")->setText(file);
        return int(QDialog::Accepted);
    };
}

} // namespace

// Qt Test calls initTestCase once, then init and cleanup around each test, and for data-driven
// tests around each row. The plug-in, its descriptor and the settings are therefore shared by the
// whole run, while the project and its directory are new each time.
class TestKyXCPSourcePlugin : public QObject
{
    Q_OBJECT

    KyTestCANBus m_bus;
    QTemporaryDir m_settingsDir;
    KyReference<KyGlobalSettings> m_settings;
    // The project's directory and the place where writeFile puts its files. It is null between
    // cleanup and the next init, which includes the time when the _data functions run.
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
    // Owned on the factory's side and only borrowed here; set once in initTestCase and not deleted
    // by the test.
    KySourceDescriptor* m_descriptor = nullptr;

    // Gives a null reference when no source comes out, which the failure tests check with
    // !create(...). lists receives the combo box entries by object name. titles stays empty if no
    // dialog was run, so a test can tell a refusal before the dialog from one after it.
    KyReference<KyXCPSource> create(std::function<int(QDialog*)> answer, QMap<QString, QStringList>* lists = nullptr,
                                    QStringList* titles = nullptr)
    {
        return kyTestCreateSource<KyXCPSource>(m_project.data(), "xcp-tp", std::move(answer), lists, titles);
    }

    // The local QFile closes on return, so the content is on disk before the plug-in reads it.
    // Directories in name must already exist, since QFile does not make them. An empty text counts
    // as success, because write then returns 0, which equals the size.
    QString writeFile(const QString& name, const QByteArray& text)
    {
        const QString path = m_dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size())
            return QString();
        return path;
    }

    // KyCANFDSource is given a position in the factory's CAN FD channel list, so the bus's virtual
    // channel is looked up there. The result is -1 if the channel is not in that list.
    int fdIndex(int virtualIndex) const
    {
        return KyCANDriverFactory::instance()->getCanFDChannelList().indexOf(
            KyReference<KyCANChannel>(m_bus.channel(virtualIndex)));
    }

    // The local reference ends on return, so the raw pointer relies on the project keeping the
    // source. Use it only while m_project is set.
    KyUDPSocketSource* addUdpSource(const QString& name)
    {
        KyReference<KyUDPSocketSource> source(new KyUDPSocketSource(m_project.data()));
        source->setUserShortDisplayText(name);
        m_project->addDataSource(source.data());
        return source.data();
    }

private slots:
    void initTestCase()
    {
        // A failure in initTestCase makes Qt Test skip the test functions, so none of them runs
        // with a null m_descriptor.
        QVERIFY2(m_bus.init(), "virtual_can_driver not found in plugins/can");
        // The settings live in a temporary directory, so the A2L directory that browse stores does
        // not outlast the run.
        m_settings = new KyGlobalSettings(m_settingsDir.path());
        KySourceFactory::instance()->loadPlugins();
        m_descriptor = KySourceFactory::instance()->getDescriptorByName(QStringLiteral("xcp-tp"));
        QVERIFY2(m_descriptor, "xcp_source not in plugins/source");
        QCOMPARE(m_descriptor->getDescription(), QStringLiteral("XCP Transport Protocol"));
        QVERIFY(!m_descriptor->getIcon().isNull());
    }
    void init()
    {
        // browse leaves a remembered directory under this key, and noA2lFile expects the dialog to
        // start in the project's directory. Removing the key keeps the tests independent of their
        // order.
        m_settings->removeKey(QStringLiteral("A2lSourceDirectory"), false);
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    void cleanup()
    {
        // The project goes first, because destroying the QTemporaryDir deletes the directory the
        // project was created with.
        m_project.reset();
        m_dir.reset();
    }

    void pluginEntry()
    {
        const QString path =
            QCoreApplication::applicationDirPath() + QStringLiteral("/plugins/source/libxcp_source.so");
        QPluginLoader loader(path);
        // The metadata can be read from the library without creating the plug-in object, so these
        // two checks do not depend on instance().
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.source.XCP"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyXCPSourceDescriptor"));
        // Loaders for the same library share one root object. Equality therefore shows that the
        // factory's descriptor is the plug-in's own instance and not a second object.
        QCOMPARE(loader.instance(), static_cast<QObject*>(m_descriptor));
    }

    // Only CAN, CAN FD, TCP socket and UDP socket sources are masters, by
    // kind in that order and within a kind in project order; the chosen
    // entry is the new source's master.
    void masterList()
    {
        // The sources are added in the order packet, UDP, CAN, CAN FD, which differs from the
        // order expected in the combo box. A list that merely followed the project would fail the
        // comparison below.
        KyReference<KyTestPacketSource> other(new KyTestPacketSource(m_project.data()));
        m_project->addDataSource(other.data());
        KyUDPSocketSource* udp = addUdpSource(QStringLiteral("U"));
        KyReference<KyCANSource> can(new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), m_project.data()));
        m_project->addDataSource(can.data());
        KyReference<KyCANFDSource> fd(new KyCANFDSource(m_bus.channel(1), fdIndex(1), m_project.data()));
        m_project->addDataSource(fd.data());
        const QString a2l = writeFile(QStringLiteral("ecu.a2l"), MinimalA2l);

        QMap<QString, QStringList> lists;
        QStringList titles;
        KyTestDialogProvider dialogs;
        // Entry 2 is the UDP source, after CAN at 0 and CAN FD at 1. In project order, index 2
        // would be the CAN source, so the parent check below also catches a mix-up of the two
        // numberings.
        const KyReference<KyXCPSource> s = create(choose(2, a2l), &lists, &titles);
        QCOMPARE(titles, (QStringList{"New XCP source", "NewXCPSource"}));
        QCOMPARE(lists.value("l1SourceComboBox"),
                 (QStringList{can->getObjectText(), fd->getObjectText(), udp->getObjectText()}));
        QVERIFY(s);
        QCOMPARE(dialogs.requests.size(), 0);
        QCOMPARE(s->getParentSource().data(), static_cast<KySource*>(udp));
        QCOMPARE(s->getA2LFile(), a2l);
        QCOMPARE(s->getDescriptor(), m_descriptor);
    }

    // A packet source alone does not count as a master. The refusal comes before the dialog:
    // titles stays empty, and the values given to choose are never used.
    void noMasterSource()
    {
        KyReference<KyTestPacketSource> other(new KyTestPacketSource(m_project.data()));
        m_project->addDataSource(other.data());
        KyTestDialogProvider dialogs;
        QStringList titles;
        QVERIFY(!create(choose(0, QString()), nullptr, &titles));
        QCOMPARE(titles, QStringList());
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].kind, KyTestDialogProvider::Request::Message);
        QCOMPARE(dialogs.requests[0].messageKind, int(KyDialogProvider::Critical));
        QCOMPARE(dialogs.requests[0].title, QStringLiteral("Error"));
        QCOMPARE(dialogs.requests[0].text, QStringLiteral("No compatible XCP sources in project"));
    }

    // Accepted without an existing file: no source, and the user reads why.
    void noA2lFile_data()
    {
        // file holds a bare name because m_dir does not exist yet when this function runs; the
        // test itself adds the directory. The first two rows both have an empty file: one leaves
        // the edit as the dialog filled it, the other clears it.
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("untouched");
        QTest::newRow("untouched start directory") << QString() << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("missing file") << QStringLiteral("missing.a2l") << false;
    }
    void noA2lFile()
    {
        QFETCH(QString, file);
        QFETCH(bool, untouched);
        addUdpSource(QStringLiteral("U"));
        if (!file.isEmpty())
            file = m_dir->filePath(file);
        QString shown;
        KyTestDialogProvider dialogs;
        // Capturing by reference works here because create returns only after the dialog has been
        // answered, while the captured locals are still alive.
        QVERIFY(!create([&](QDialog* d) {
            auto* edit = d->findChild<QLineEdit*>("a2lSourceFileEdit");
            shown = edit->text();
            if (!untouched)
                edit->setText(file);
            return int(QDialog::Accepted);
        }));
        // With no remembered directory the edit starts with the project's directory. The untouched
        // row accepts exactly that text, so it shows that an existing directory does not pass as
        // an A2L file.
        QCOMPARE(shown, m_dir->path());
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].messageKind, int(KyDialogProvider::Critical));
        QCOMPARE(dialogs.requests[0].title, QStringLiteral("Error"));
        QCOMPARE(dialogs.requests[0].text, QStringLiteral("A valid A2L file must be selected"));
    }

    void cancelCreatesNothing()
    {
        // Without a master the dialog would not open, and the "No compatible XCP sources" box
        // would break the count of 0 requests below.
        addUdpSource(QStringLiteral("U"));
        KyTestDialogProvider dialogs;
        QVERIFY(!create([](QDialog*) { return int(QDialog::Rejected); }));
        QCOMPARE(dialogs.requests.size(), 0);
    }

    // A file that does not read as an A2L description (broken, cut short,
    // empty) makes no source: the user reads why in a box, the project log
    // has the reader's errors and the failure with its line.
    void unreadableA2lMakesNoSource_data()
    {
        QTest::addColumn<QByteArray>("text");
        // The reader's message with its line number, compared letter for letter with the text in
        // the box and in the log.
        QTest::addColumn<QString>("why");
        QTest::newRow("no A2L") << QByteArray("/begin PROJECT")
                                << "line 1: Unexpected format \"\" - indentifier expected";
        QTest::newRow("cut inside MODULE")
            << QByteArray("ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n"
                          "/begin UNIT U \"\" \"m\" DERIVED /end UNIT\n")
            << "line 5: Unexpected end of file in block MODULE";
        QTest::newRow("cut inside a block of MODULE")
            << QByteArray("ASAP2_VERSION 1 71\n/begin PROJECT P \"\"\n/begin MODULE M \"\"\n"
                          "/begin UNIT U \"\" \"m\" DERIVED\n")
            << "line 5: Unexpected end of file in block UNIT";
        QTest::newRow("empty") << QByteArray() << "line 1: No PROJECT block in the file";
    }
    void unreadableA2lMakesNoSource()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, why);
        addUdpSource(QStringLiteral("U"));
        const QString bad = writeFile(QStringLiteral("bad.a2l"), text);
        // A spy records only what is emitted after its construction, so it must exist before
        // create loads the file.
        QSignalSpy log(m_project.data(), SIGNAL(newLogMessage(QString)));
        KyTestDialogProvider dialogs;
        QVERIFY(!create(choose(0, bad)));
        // The one remaining source is the UDP master added above.
        QCOMPARE(m_project->getDataSourceList().size(), 1);
        const QString failure = QStringLiteral("ailed to load A2L file: ") + bad + QStringLiteral(" (") + why
                                + QLatin1Char(')');
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].messageKind, int(KyDialogProvider::Critical));
        QCOMPARE(dialogs.requests[0].title, QStringLiteral("Error"));
        QCOMPARE(dialogs.requests[0].text, QLatin1Char('F') + failure);
        QStringList messages;
        for (const QList<QVariant>& m : log)
            messages << m.at(0).toString();
        // The colon and blank after the file name select the reader's own message. The failure
        // line has " (" after the name, so it is not counted here but by the next check.
        QVERIFY2(messages.filter(QStringLiteral("bad.a2l: ")).size() == 1, qPrintable(messages.join('\n')));
        QCOMPARE(messages.filter(QStringLiteral("ERROR: f") + failure).size(), 1);
    }

    // A source made through the dialog and added to the project, as the main
    // window does, brings each of its messages to the project log once.
    void messagesReachTheProjectLogOnce()
    {
        addUdpSource(QStringLiteral("U"));
        // Both blocks are named U, so the second is the duplicate symbol in the expected summary.
        // The replacement works on a copy, since MinimalA2l is const and shared by the tests.
        const QString a2l = writeFile(QStringLiteral("ecu.a2l"),
                                      QByteArray(MinimalA2l).replace("/end MODULE",
                                                                     "/begin UNIT U \"\" \"m\" DERIVED /end UNIT\n"
                                                                     "/begin UNIT U \"\" \"s\" DERIVED /end UNIT\n"
                                                                     "/end MODULE"));
        QSignalSpy log(m_project.data(), SIGNAL(newLogMessage(QString)));
        const KyReference<KyXCPSource> s = create(choose(0, a2l));
        QVERIFY(s);
        // The source already logs its load summary inside create, before it belongs to the
        // project. If adding it connected its log a second time, "hello" would arrive twice and
        // the exact list comparison below would fail.
        m_project->addDataSource(s.data());
        s->logMessage(QStringLiteral("hello"));
        QStringList messages;
        for (const QList<QVariant>& m : log)
            messages << m.at(0).toString();
        const QString prefix = QLatin1Char('(') + s->getObjectText() + QStringLiteral(") ");
        QCOMPARE(messages, (QStringList{prefix + QStringLiteral("ecu.a2l: 1 errors, 1 warnings, 1 duplicate symbols"),
                                        prefix + QStringLiteral("hello")}));
    }

    // Browsing starts in the edit's directory, puts the chosen file into
    // the edit and remembers its directory for the next dialog.
    void browse()
    {
        addUdpSource(QStringLiteral("U"));
        // writeFile does not create directories, so "ecu" must exist first. A subdirectory also
        // makes the remembered path differ from the project's directory, which is the default.
        QDir(m_dir->path()).mkpath(QStringLiteral("ecu"));
        const QString a2l = writeFile(QStringLiteral("ecu/ecu.a2l"), MinimalA2l);
        KyTestDialogProvider dialogs;
        dialogs.fileAnswers << QStringList{a2l};
        const KyReference<KyXCPSource> s = create([](QDialog* d) {
            // The two leading blanks have to be dropped before the start directory is derived.
            // Otherwise it would name a directory that does not exist, for which canonicalPath is
            // empty, and the comparison with the root path would fail.
            d->findChild<QLineEdit*>("a2lSourceFileEdit")->setText(QStringLiteral("  ") + QDir::rootPath());
            // click() runs the connected slot before it returns, so the file queued in fileAnswers
            // is in the edit by the time the dialog is accepted.
            d->findChild<QPushButton*>("browseA2lFileButton")->click();
            return int(QDialog::Accepted);
        });
        QVERIFY(s);
        QCOMPARE(s->getA2LFile(), a2l);
        QCOMPARE(dialogs.requests.size(), 1);
        QCOMPARE(dialogs.requests[0].kind, KyTestDialogProvider::Request::Files);
        QCOMPARE(dialogs.requests[0].title, QStringLiteral("Select A2L file"));
        QCOMPARE(dialogs.requests[0].filter, QStringLiteral("A2L Files (*.a2l)"));
        // The edit names "/", whose containing directory is "/" itself.
        QCOMPARE(QDir(dialogs.requests[0].text).canonicalPath(), QDir::rootPath());
        QCOMPARE(m_settings->getString(QStringLiteral("A2lSourceDirectory")), QFileInfo(a2l).path());

        // The second dialog must be opened within this test, because init removes the key. It is
        // rejected, as only the text it starts with matters.
        QString shown;
        create([&](QDialog* d) {
            shown = d->findChild<QLineEdit*>("a2lSourceFileEdit")->text();
            return int(QDialog::Rejected);
        });
        QCOMPARE(shown, QFileInfo(a2l).path());
    }

    // The descriptor's two ways to make a source without the dialog. The fresh source has no
    // master, so the round trip shows that such a state can be saved and loaded again.
    void newInstanceAndLoad()
    {
        const KyReference<KyDataSource> fresh(m_descriptor->newInstance(m_project.data()));
        auto* xcp = qobject_cast<KyXCPSource*>(fresh.data());
        QVERIFY(xcp);
        QVERIFY(!xcp->getParentSource());

        QDomDocument doc;
        QDomElement e = doc.createElement(QStringLiteral("Source"));
        // QDomElement shares its node between copies, so what save writes is visible through e
        // when load reads it.
        xcp->save(doc, e);
        const KyReference<KyDataSource> loaded(m_descriptor->load(m_project.data(), e));
        xcp = qobject_cast<KyXCPSource*>(loaded.data());
        QVERIFY(xcp);
        QCOMPARE(xcp->getDescriptor(), m_descriptor);
    }

    // Lets go of the settings while m_settingsDir still exists.
    void cleanupTestCase() { m_settings.reset(); }
};

// The dialogs need a QApplication, which this macro creates when Qt Widgets is in the build. The
// .moc include that follows is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestKyXCPSourcePlugin)
#include "tst_kyxcpsourceplugin.moc"
