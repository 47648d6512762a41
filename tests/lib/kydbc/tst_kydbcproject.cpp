// Database components in a project (file copy, project file, reload,
// attachment to sources, sends through the sources' invokable methods) and
// the database signal source with its iterator over a recorded session.

#include "kycandbcsignalsource.h"
#include "kydbctesthelpers.h"
#include "kycanmarkersmessage.h"
#include "kycanstatisticsmessage.h"
#include "kydbccomponentfactory.h"
#include "kydbcsignaldataiterator.h"
#include "kypelkoradbccomponent.h"
#include "kyqueue.h"
#include "kysaesourcedbcinterface.h"
#include "kysignaldata.h"
#include "kytestdialogprovider.h"
#include "kytestpacketsource.h"
#include "kytestpresenter.h"
#include "kytestproject.h"
#include "kytestprojectsession.h"
#include "kyvectordbccomponent.h"

#include <QtCore/QDataStream>
#include <QtCore/QFile>
#include <QtCore/QSemaphore>
#include <QtCore/QTemporaryDir>
#include <QtScript/QScriptEngine>
#include <QtTest/QtTest>
#include <QtXml/QDomDocument>

#include <atomic>
#include <thread>

namespace {

// Every call of a test source's send methods, in order: "<source> <method>
// <id in hex> <byte count>".
QStringList g_calls;

// The tests lean on exact parts of this text. Message 256 carries Speed in bits 0 to 7 and Rpm in
// bits 8 to 23, and it is the one message with attribute values, two of them. The first "(0.5" in
// the text is where brokenFileKeepsTheCopy_data cuts the file. A change here moves the counts,
// bits and limits that many tests compare.
const char* const CarDBC = R"(VERSION ""

BU_: ECU1 ECU2

BO_ 256 Engine: 8 ECU1
 SG_ Speed : 0|8@1+ (1,0) [0|255] "km/h" ECU2
 SG_ Rpm : 8|16@1+ (0.5,0) [0|32767] "" ECU2

BO_ 512 Body: 8 ECU2
 SG_ Door : 0|1@1+ (1,0) [0|1] "" ECU1

BA_DEF_ BO_ "GenMsgCycleTime" INT 0 65535;
BA_DEF_ BO_ "GenMsgSendType" STRING ;
BA_ "GenMsgCycleTime" BO_ 256 100;
BA_ "GenMsgSendType" BO_ 256 "Cyclic";
)";

} // namespace

// A packet source that takes databases.
class KyDBCTestBusSource : public KyTestPacketSource, public KySAESourceDBCInterface
{
    Q_OBJECT
    Q_INTERFACES(KySAESourceDBCInterface)
public:
    // The base gets the invalid object id; the name is kept here, where it serves both the display
    // texts and the entries in g_calls.
    KyDBCTestBusSource(KyProject* project, const QString& name) : KyTestPacketSource(project, KyComponent::InvalidObjectID), m_project(project), m_name(name) {}

    QList<KyReference<KyCANDBC>> getAttachedDBCList() override { return m_dbcs; }
    // Appends without looking for the same database in the list, so attaching twice gives two
    // entries, and detachDBC takes out one of them. The tests compare the list size, which would
    // show a double attach.
    void attachDBC(KyReference<KyCANDBC> dbc) override { m_dbcs.append(dbc); }
    void detachDBC(KyReference<KyCANDBC> dbc) override { m_dbcs.removeOne(dbc); }
    bool sendSAEData(KySAEData*) override { return false; }
    KyProject* getProject() override { return m_project; }
    const QString getObjectText() override { return m_name; }
    QString getDisplayText() const override { return m_name; }

protected:
    // The first arg call fills %1 and %2 in one pass, the next ones fill %3 with the id in base 16
    // and %4 with the size. Id 0x123 with three bytes on source s0 gives "s0 sendExtended 123 3".
    // The byte values themselves are not recorded.
    void record(const char* method, uint id, const QList<int>& data)
    {
        g_calls << QStringLiteral("%1 %2 %3 %4").arg(m_name, QLatin1String(method)).arg(id, 0, 16).arg(data.size());
    }

private:
    // A plain pointer: the source does not keep its project alive.
    KyProject* m_project;
    QString m_name;
    // Holds references, so an attached database lives at least until it is detached or the source
    // goes.
    QList<KyReference<KyCANDBC>> m_dbcs;
};

// Stand-ins of the bus sources of the CAN, LIN and FlexRay libraries: the
// class names and invokable methods the components call.
class KyCANSource : public KyDBCTestBusSource
{
    Q_OBJECT
public:
    using KyDBCTestBusSource::KyDBCTestBusSource;
    // The parameter types are part of the signature that moc stores for a call by name. Changing
    // one still compiles, but a caller that looks the method up at run time would no longer find
    // it. The last argument is dropped, so the tests do not check it.
    Q_INVOKABLE void sendExtended(uint id, QList<int> data, int) { record("sendExtended", id, data); }
    Q_INVOKABLE void sendStandard(uint id, QList<int> data, int) { record("sendStandard", id, data); }
};

// Derives from the common base and not from KyCANSource, so a cast or class name check for one
// kind does not match the other. Its methods record data of any size; the length errors that
// send_data expects therefore have to come from the component.
class KyCANFDSource : public KyDBCTestBusSource
{
    Q_OBJECT
public:
    using KyDBCTestBusSource::KyDBCTestBusSource;
    Q_INVOKABLE void sendExtended(uint id, QList<int> data, int) { record("sendExtended", id, data); }
    Q_INVOKABLE void sendStandard(uint id, QList<int> data, int) { record("sendStandard", id, data); }
};

// Has a single send method without a standard or extended form, so the id has to arrive with
// whatever flag bits the caller passed.
class KyLINSource : public KyDBCTestBusSource
{
    Q_OBJECT
public:
    using KyDBCTestBusSource::KyDBCTestBusSource;
    Q_INVOKABLE void send(uint id, QList<int> data, int) { record("send", id, data); }
};

class KyJ1939Source : public KyDBCTestBusSource
{
    Q_OBJECT
public:
    using KyDBCTestBusSource::KyDBCTestBusSource;
    // Not owned. While it is null, sendRawFrame just records the call; send() sets it to have the
    // method throw as well.
    QScriptEngine* engine = nullptr;
    // Fails like a transport-protocol script that throws.
    Q_INVOKABLE void sendRawFrame(uint id, QList<int> data, int)
    {
        // Recorded before the script throws, so the call shows up in g_calls even though it fails.
        // The exception stays pending in the engine until somebody clears it, which send() checks
        // at its end.
        record("sendRawFrame", id, data);
        if (engine)
            engine->evaluate(QStringLiteral("throw new Error('no transport')"));
    }
};

// Has no send method, so the "flexray" entry in send_data adds no call to the expected list. Its
// own entries leave out the source name, unlike those made by record().
class KyFlexRaySource : public KyDBCTestBusSource
{
    Q_OBJECT
public:
    using KyDBCTestBusSource::KyDBCTestBusSource;
    Q_INVOKABLE void scheduleTx(uint base, uint repetition, uint slot, QList<int> data, int)
    {
        g_calls << QStringLiteral("scheduleTx %1 %2 %3 %4").arg(base).arg(repetition).arg(slot).arg(data.size());
    }
    Q_INVOKABLE void stopTx(uint, uint, uint) { g_calls << QStringLiteral("stopTx"); }
    // The text is the same after every call, so a caller that asks for it after scheduleTx and
    // after stopTx sees an error both times. flexRayScheduling counts on that.
    Q_INVOKABLE QString getLastErrorText() { return QStringLiteral("Invalid data size"); }
};

// A presenter that records what a database signal source tells it.
class KyDBCTestPresenter : public KyTestPresenter
{
    Q_OBJECT
public:
    using KyTestPresenter::KyTestPresenter;
    // The flag is written as a number, so switching off for Speed is recorded as "continuous Speed
    // 0".
    Q_INVOKABLE void setContinuousUpdateForSignal(KyDBCSignal* signal, bool on)
    {
        g_calls << QStringLiteral("continuous %1 %2").arg(signal->getName()).arg(on);
    }
    Q_INVOKABLE void finishUpdate(KyDBCSignal* signal) { g_calls << QStringLiteral("finish %1").arg(signal->getName()); }
};

// QtTest calls init() before and cleanup() after each test function, and for each data row as
// well, so every row starts with a fresh directory, project and database file. No test may rely on
// what an earlier one left behind.
class TestKyDBCProject : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void addedFileIsCopiedAndKeptInTheProjectFile();
    void fileKinds_data();
    void fileKinds();
    void missingFileFallsBackToTheCopy();
    void reload();
    void reloadWhileRecordingAndIterating();
    void brokenFileKeepsTheCopy_data();
    void brokenFileKeepsTheCopy();
    void reloadWhileDecoding();
    void attachToSources();
    void send_data();
    void send();
    void flexRayScheduling();

    void liveAndBacktraceValues();
    void match_data();
    void match();
    void exportDefinitionAndAttributes();
    void sourceReleasedWhileItsSignalResets();
    void iterateRecordedSession();
    void iterateStatisticsGroups_data();
    void iterateStatisticsGroups();
    void iterateJ1939Senders();

private:
    KyReference<KyVectorDBCComponent> addCarDBC();
    // The cast picks the lookup by id; getMessage can also be called with a frame. Most callers
    // use the result without a check, so the id has to exist. The returned reference keeps a
    // message alive even after a reload has replaced it in the database.
    KyReference<KyDBCMessage> message(KySAEDBCComponent* c, quint32 id) { return c->getCANDBC()->getMessage(ulong(id)); }
    // A session of the source whose log data file holds frames.
    KyReference<KySession> recordFrames(KyDBCTestBusSource* source, const QList<KyReference<KyCANFrameData>>& frames);

    // Created in init() and deleted in cleanup(). Deleting it removes the whole directory tree
    // from disk.
    QTemporaryDir* m_dir = nullptr;
    QString m_dbcPath;
    KyReference<KyTestProject> m_project;
    // Filled by the connection made in init() with the project's log messages. Tests that look for
    // the messages of one step clear it right before that step.
    QStringList m_log;
};

void TestKyDBCProject::init()
{
    m_dir = new QTemporaryDir;
    // The project and data directories are siblings, which is why the project file is expected to
    // name the database as "../data/Car.body.dbc".
    QDir(m_dir->path()).mkpath(QStringLiteral("project"));
    QDir(m_dir->path()).mkpath(QStringLiteral("data"));
    // The second dot matters: the database is named after the part before the first dot, "Car",
    // and not "Car.body".
    m_dbcPath = m_dir->filePath(QStringLiteral("data/Car.body.dbc"));
    QFile file(m_dbcPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(CarDBC);
    // Closed here so that the text is on disk before a test has the component read or copy the
    // file.
    file.close();
    m_project = new KyTestProject(QStringLiteral("P"), m_dir->filePath(QStringLiteral("project")));
    m_log.clear();
    connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
    // The list is global and outlives each test, so calls left from the previous one would break
    // comparisons of the whole list.
    g_calls.clear();
    // Makes the pointer type known to the meta-object system, which queued connections and
    // QSignalSpy need for signal arguments of that type.
    qRegisterMetaType<KyDBCComponent*>();
}

void TestKyDBCProject::cleanup()
{
    // The project goes first, while its directory still exists; the directory is removed after it.
    m_project.reset();
    delete m_dir;
    m_dir = nullptr;
}

// Reads whatever stands at m_dbcPath at the time of the call, so a test can rewrite the file
// first, as iterateJ1939Senders does. The empty last argument means that there is no older copy to
// fall back on. The cast gives a null reference if the factory made another kind of component.
KyReference<KyVectorDBCComponent> TestKyDBCProject::addCarDBC()
{
    KyReference<KyDBCComponent> c(KyDBCComponentFactory::instance()->createFromFile(m_project.data(), m_dbcPath, QString()));
    m_project->addDBC(c.data());
    return c.dynamicCast<KyVectorDBCComponent>();
}

void TestKyDBCProject::addedFileIsCopiedAndKeptInTheProjectFile()
{
    // Has to be read before the component is made, since that takes the id. The same number then
    // appears in the name of the copy: id 5 would give __dbc_5.dbc.
    const quint64 id = m_project->peekNextObjectID();
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    QVERIFY(c);
    QCOMPARE(c->getObjectID(), id);
    const QString copy = m_project->getDirectory() + QStringLiteral("/dbc/__dbc_%1.dbc").arg(id);
    QVERIFY(QFile::exists(copy));
    QCOMPARE(c->getCANDBC()->getName(), QStringLiteral("Car"));
    QCOMPARE(c->getObjectText(), QStringLiteral("Car"));
    QCOMPARE(c->getMessages().size(), 2);
    QVERIFY(c->getMessageByName(QStringLiteral("Body")));
    // ECU1 sends Engine and merely receives Door of Body, so one message is expected.
    QCOMPARE(c->getMessagesBySender(c->getNodeByName(QStringLiteral("ECU1"))).size(), 1);
    // The name and the flag are changed from their defaults before saving, so the checks after
    // reopening prove that they came from the project file.
    c->setObjectName(QStringLiteral("car bus"));
    c->setDisableSymbolTranslation(true);
    m_project->saveProject();

    QFile projectFile(m_project->getDirectory() + QStringLiteral("/Pelkora.project"));
    QVERIFY(projectFile.open(QIODevice::ReadOnly));
    QDomDocument document;
    QVERIFY(document.setContent(&projectFile));
    const QDomElement element = document.documentElement().firstChildElement(QStringLiteral("DBCList")).firstChildElement(QStringLiteral("DBC"));
    QCOMPARE(element.attribute(QStringLiteral("type")), QStringLiteral("can-dbc"));
    QCOMPARE(element.attribute(QStringLiteral("dbc_file")), QStringLiteral("../data/Car.body.dbc"));
    QCOMPARE(element.attribute(QStringLiteral("disable_symbol_translation")), QStringLiteral("1"));

    // Reopened: the same kind, id, file, name and contents.
    KyReference<KyProject> reopened(new KyProject(QStringLiteral("P"), m_project->getDirectory()));
    // A second project object reads the same directory while the first still exists, so nothing
    // can be taken over from memory.
    QVERIFY(reopened->loadProject());
    QCOMPARE(reopened->getDBCList().size(), 1);
    KyReference<KyVectorDBCComponent> loaded = reopened->getDBCList().first().dynamicCast<KyVectorDBCComponent>();
    QVERIFY(loaded);
    QCOMPARE(loaded->getObjectID(), id);
    // The file holds the path relative to the project directory; after loading it has to be the
    // absolute path again.
    QCOMPARE(loaded->getFilePath(), m_dbcPath);
    QCOMPARE(loaded->objectName(), QStringLiteral("car bus"));
    QVERIFY(loaded->getDisableSymbolTranslation());
    QCOMPARE(loaded->getMessages().size(), 2);
}

void TestKyDBCProject::fileKinds_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("type");

    QTest::newRow("dbc in capitals") << "CAR.DBC" << "can-dbc";
    QTest::newRow("pelkora kind") << "car.kyl" << "pelkora-dbc";
    // An empty type marks a suffix for which the factory must return nothing.
    QTest::newRow("txt") << "car.txt" << "";
}

// The suffix chooses the kind; a "pelkora-dbc" file is copied and names the
// database, which stays empty.
void TestKyDBCProject::fileKinds()
{
    QFETCH(QString, fileName);
    QFETCH(QString, type);

    const QString path = m_dir->filePath(QStringLiteral("data/") + fileName);
    // Every row gets the same contents, so a different result can come from the suffix alone.
    QVERIFY(QFile::copy(m_dbcPath, path));
    KyReference<KyDBCComponent> c(KyDBCComponentFactory::instance()->createFromFile(m_project.data(), path, QString()));
    if (type.isEmpty()) {
        QVERIFY(!c);
        return;
    }
    auto* sae = qobject_cast<KySAEDBCComponent*>(c.data());
    QVERIFY(sae);
    QCOMPARE(sae->getTypeId(), type);
    // The suffix is taken over as written: CAR.DBC leads to a copy that ends in ".DBC", although
    // the kind was found without regard to case.
    QVERIFY(QFile::exists(m_project->getDirectory() + QStringLiteral("/dbc/__dbc_%1.%2")
                              .arg(c->getObjectID())
                              .arg(QFileInfo(fileName).suffix())));
    QCOMPARE(sae->getMessages().size(), type == QLatin1String("can-dbc") ? 2 : 0);
    QCOMPARE(sae->getCANDBC()->getName(), QFileInfo(fileName).baseName());
}

void TestKyDBCProject::missingFileFallsBackToTheCopy()
{
    // Created from a missing file with an old copy as fallback: the copy
    // is taken over and read.
    const QString old = m_dir->filePath(QStringLiteral("data/old.dbc"));
    QVERIFY(QFile::copy(m_dbcPath, old));
    KyReference<KyDBCComponent> fromFallback(KyDBCComponentFactory::instance()->createFromFile(
        m_project.data(), m_dir->filePath(QStringLiteral("data/gone.dbc")), old));
    auto* c = qobject_cast<KyVectorDBCComponent*>(fromFallback.data());
    QVERIFY(c);
    QCOMPARE(c->getMessages().size(), 2);
    // Added so that the saved project also holds a component whose own file, gone.dbc, was missing
    // from the start. On reopening, both components then depend on their copies.
    m_project->addDBC(c);

    // Reopened after the file vanished: the project's copy is read, without
    // a copy error.
    KyReference<KyVectorDBCComponent> added = addCarDBC();
    // Saved while the file is still there and removed afterwards, so the reopened project meets a
    // path that was valid when it was written.
    m_project->saveProject();
    QVERIFY(QFile::remove(m_dbcPath));
    QStringList log;
    QObject logScope; // ends the log connections before log goes
    KyReference<KyProject> reopened(new KyProject(QStringLiteral("P"), m_project->getDirectory()));
    connect(reopened.data(), &KyComponent::newLogMessage, &logScope, [&log](QString m) { log << m; });
    QVERIFY(reopened->loadProject());
    QCOMPARE(reopened->getDBCList().size(), 2);
    // Two messages in each component show that the copy was really read; a component that failed
    // to read could still be in the list.
    for (const auto& component : reopened->getDBCList())
        QCOMPARE(qobject_cast<KySAEDBCComponent*>(component.data())->getMessages().size(), 2);
    QVERIFY2(log.filter(QStringLiteral("failed to copy")).isEmpty(), qPrintable(log.join('\n')));
    QVERIFY(QFile::exists(m_project->getDirectory() + QStringLiteral("/dbc/__dbc_%1.dbc").arg(added->getObjectID())));
}

void TestKyDBCProject::reload()
{
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    // Kept to compare addresses after the reload. Sources and decoders hold this object, so a
    // reload has to fill it anew and not replace it.
    KyCANDBC* dbc = c->getCANDBC();
    QFile file(m_dbcPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Shares no message with CarDBC but defines GenMsgCycleTime again with the limit 10 in place
    // of 65535. A definition left over from the first read would show up as a duplicate, as a
    // second entry in the list or as the old maximum.
    file.write("BO_ 768 Other: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n\nBA_DEF_ BO_ \"GenMsgCycleTime\" INT 0 10;\n");
    file.close();

    // Created after addCarDBC, so the single signal it counts belongs to the reload and not to the
    // first read.
    QSignalSpy reloaded(m_project.data(), &KyProject::dbcReloaded);
    QStringList log;
    QObject logScope; // ends the log connections before log goes
    connect(c.data(), &KyComponent::newLogMessage, &logScope, [&log](QString m) { log << m; });
    c->reload();
    QCOMPARE(reloaded.count(), 1);
    QCOMPARE(c->getCANDBC(), dbc); // the same database object, new contents
    QCOMPARE(c->getMessages().size(), 1);
    QVERIFY(c->getMessageById(768));
    QVERIFY(!c->getMessageById(256));
    // The definitions of the previous read are gone: no duplicate report,
    // and the new limits hold.
    QVERIFY2(log.filter(QStringLiteral("is duplicated")).isEmpty(), qPrintable(log.join('\n')));
    QCOMPARE(c->getAttributeDefinitions().size(), 1);
    QCOMPARE(c->getAttributeDefinitions().first().maximum, 10.0);

    // The same path again is no change; another path reloads and updates.
    QSignalSpy updated(c.data(), &KyComponent::update);
    c->setFilePath(m_dbcPath);
    QCOMPARE(updated.count(), 0);
    const QString other = m_dir->filePath(QStringLiteral("data/other.dbc"));
    // The copy has the same contents as the current file, so the one update counted below follows
    // from the new path and not from different messages.
    QFile::copy(m_dbcPath, other);
    c->setFilePath(other);
    QCOMPARE(updated.count(), 1);
    QCOMPARE(c->getFilePath(), other);
}

// Decoders may hold the database at any time: a reload goes through while
// the project records and while an iterator decodes with it.
void TestKyDBCProject::reloadWhileRecordingAndIterating()
{
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    QStringList log;
    QObject logScope; // ends the log connections before log goes
    connect(c.data(), &KyComponent::newLogMessage, &logScope, [&log](QString m) { log << m; });
    // This reference keeps the old message in memory. Without it, the new message could land at
    // the same address, and the comparison that expects a different object would mean nothing.
    KyReference<KyDBCMessage> engine = message(c.data(), 256);
    // Made before the reload and kept until the end of the function, so it holds its signal while
    // the database is read again.
    KyReference<KyDataIterator> iterator(new KyDBCSignalDataIterator(nullptr, engine->getSignalByName("Speed"), nullptr));
    m_project->setCurrentState(KyProject::Recording);
    c->reload();
    m_project->setCurrentState(KyProject::Idle);
    QVERIFY(message(c.data(), 256));
    QVERIFY(message(c.data(), 256) != engine);
    QVERIFY2(log.filter(QStringLiteral("ERROR")).isEmpty(), qPrintable(log.join('\n')));
}

void TestKyDBCProject::brokenFileKeepsTheCopy_data()
{
    QTest::addColumn<QByteArray>("broken");
    const QByteArray car(CarDBC);
    // Cuts the text right before Rpm's factor, which leaves Engine with the complete Speed line
    // and an unfinished Rpm line.
    QTest::newRow("truncated in a signal line") << car.left(car.indexOf("(0.5"));
    QTest::newRow("emptied") << QByteArray();
}

// A file that does not read cleanly leaves the project's copy as it was, so
// that the copy still holds the database when the file goes; a sound file
// replaces it.
void TestKyDBCProject::brokenFileKeepsTheCopy()
{
    QFETCH(QByteArray, broken);
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    const QString copy = m_project->getDirectory() + QStringLiteral("/dbc/__dbc_%1.dbc").arg(c->getObjectID());
    // Returns a marker text when the file cannot be opened, so a missing copy is not mistaken for
    // an empty one.
    auto contents = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
    };
    // The file is closed when the lambda returns, so the next reload sees the full text. A failed
    // QVERIFY in here leaves the lambda alone; the test function goes on but is marked as failed.
    auto write = [this](const QByteArray& text) {
        QFile file(m_dbcPath);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
    };
    QCOMPARE(contents(copy), QByteArray(CarDBC));
    QStringList log;
    QObject logScope; // ends the log connections before log goes
    connect(c.data(), &KyComponent::newLogMessage, &logScope, [&log](QString m) { log << m; });

    write(broken);
    c->reload();
    QCOMPARE(contents(copy), QByteArray(CarDBC));
    QCOMPARE(log.filter(QStringLiteral("did not read cleanly")).size(), 1);

    // With the source file gone, the reload can get its two messages from the copy alone. This
    // shows that the broken text did not reach it.
    QVERIFY(QFile::remove(m_dbcPath));
    c->reload();
    QCOMPARE(c->getMessages().size(), 2);

    const QByteArray sound("BO_ 768 Other: 8 X\n SG_ S : 0|8@1+ (1,0) [0|0] \"\" X\n");
    write(sound);
    c->reload();
    // One message in place of two, and a copy equal to the new text, show that keeping the copy
    // after a bad read does not block later updates.
    QCOMPARE(c->getMessages().size(), 1);
    QCOMPARE(contents(copy), sound);
}

// A thread decodes frames while the GUI thread reloads the database again
// and again: every frame finds its message and decodes it.
void TestKyDBCProject::reloadWhileDecoding()
{
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    // The decoder thread uses the database through this reference and does not touch the
    // component, which the test thread is reloading.
    const KyReference<KyCANDBC> dbc(c->getCANDBC());
    // Id 0x100 is message 256. The first byte, 0x2a, is Speed 42, the value that the decoder
    // checks; the next two, 0x10 and 0x27, are 10000 raw, so Rpm is 5000.
    const KyReference<KyCANFrameData> frame = kyCanFrame(0x100, QByteArray::fromHex("2a10270000000000"));
    std::atomic<bool> stop { false };
    std::atomic<int> decoded { 0 };
    std::atomic<int> wrong { 0 };
    std::thread decoder([&] {
        KyReference<KyDBCMessage> current;
        KyDBCSignalValueList values;
        int speed = -1;
        while (!stop.load()) {
            // The reference keeps the message alive for this round, even if a reload takes it out
            // of the database in the meantime.
            KyReference<KyDBCMessage> engine = dbc->getMessage(frame.data());
            if (!engine || engine->getSignalCount() != 2) {
                ++wrong;
                continue;
            }
            // The value list and the signal index belong to one message object, so both are made
            // again when a reload has brought a new one. Holding the old message in current keeps
            // its address from being used again, which makes the comparison reliable.
            if (engine != current) {
                current = engine;
                values = engine->createValueList();
                speed = engine->getSignalIndex(engine->getSignalByName(QStringLiteral("Speed")));
            }
            engine->parse(1, values, frame.data());
            if (values.at(speed)->getValue() != 42.0)
                ++wrong;
            // Every 256th decoded frame also resets the database from this thread, so resets
            // overlap with reloads as well as decoding does.
            if (++decoded % 256 == 0)
                dbc->reset();
        }
    });
    QElapsedTimer timer;
    timer.start();
    int reloads = 0;
    // Ends after 500 reloads or about two seconds, whichever comes first, so a slow machine does
    // not hold up the test.
    while (reloads < 500 && timer.elapsed() < 2000) {
        c->reload();
        ++reloads;
    }
    // The flag has to be set before join(), or the loop would not end. No check that can return
    // early stands between the thread's start and its join, since destroying a thread that is
    // still joinable ends the program.
    stop = true;
    decoder.join();
    // Without this, a decoder that handled no frame at all would pass with zero wrong results.
    QVERIFY(decoded.load() > 0);
    QCOMPARE(wrong.load(), 0);
    QCOMPARE(c->getMessages().size(), 2);
}

void TestKyDBCProject::attachToSources()
{
    KyReference<KyCANSource> first(new KyCANSource(m_project.data(), QStringLiteral("first")));
    // Does not implement the database interface, so it has to be left out of the source list. It
    // stands between the two others to show that indexes count the listed sources: third is at 1,
    // not at 2.
    KyReference<KyTestPacketSource> plain(new KyTestPacketSource(m_project.data(), KyComponent::InvalidObjectID));
    KyReference<KyCANSource> third(new KyCANSource(m_project.data(), QStringLiteral("third")));
    m_project->addDataSource(first.data());
    m_project->addDataSource(plain.data());
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    QSignalSpy changed(c.data(), &KyComponent::propertyChanged);
    m_project->addDataSource(third.data()); // a source that takes databases announces itself
    QCOMPARE(changed.count(), 1);

    // Attached directly at the source, behind the component's back. updateSourceList() then has to
    // find the state by asking the sources.
    third->attachDBC(KyReference<KyCANDBC>(c->getCANDBC()));
    c->updateSourceList();
    QCOMPARE(c->getSourceList(), QStringList({ "first", "third" }));
    QCOMPARE(c->getSourceIndexList(), QVariantList({ 1 }));
    QCOMPARE(c->property("saeSources").toList(), QVariantList({ 1 }));

    // The new list replaces the old one: index 0 attaches first, the missing index 1 detaches
    // third, and index 7 lies beyond the two sources and is ignored.
    c->setProperty("saeSources", QVariantList({ 0, 7 }));
    QCOMPARE(first->getAttachedDBCList().size(), 1);
    QVERIFY(third->getAttachedDBCList().isEmpty());
    QCOMPARE(c->getAttachedSourceList().size(), 1);
    QCOMPARE(c->getAttachedSourceList().first().data(), static_cast<KySource*>(first.data()));

    // Removing the component detaches its database.
    KyReference<KyCANDBC> dbc(c->getCANDBC());
    // Emits the signal that asks for the component's removal, and the project takes it out of its
    // list in response. After the test drops its own reference too, the source must no longer have
    // the database.
    emit c->deleteComponent(c.data());
    QCOMPARE(m_project->getDBCList().size(), 0);
    c.reset();
    QVERIFY(first->getAttachedDBCList().isEmpty());
}

void TestKyDBCProject::send_data()
{
    QTest::addColumn<QStringList>("kinds");
    QTest::addColumn<uint>("id");
    QTest::addColumn<int>("length");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("error");

    // Bit 31 marks an extended id, as in DBC files. CAN sources get the id without it, so
    // 0x80000123 becomes sendExtended with 123.
    QTest::newRow("extended on two CAN sources")
        << QStringList{ "can", "can" } << 0x80000123u << 3 << QStringList{ "s0 sendExtended 123 3", "s1 sendExtended 123 3" } << QString();
    QTest::newRow("standard") << QStringList{ "can" } << 0x123u << 3 << QStringList{ "s0 sendStandard 123 3" } << QString();
    QTest::newRow("CAN FD 12 bytes") << QStringList{ "fd" } << 0x80000123u << 12 << QStringList{ "s0 sendExtended 123 12" } << QString();
    // Nine bytes is not a CAN FD data length, as 8 is followed by 12. The first source has already
    // sent by then, the second reports the error, and the third is not reached, so a single call
    // is expected.
    QTest::newRow("CAN FD 9 bytes ends the send")
        << QStringList{ "can", "fd", "can" } << 0x10u << 9 << QStringList{ "s0 sendStandard 10 9" } << "ERROR: (CAN-FD) Invalid DLC";
    // 60 lies between the CAN FD lengths 48 and 64, so it is refused like 9 even though it is
    // below the maximum.
    QTest::newRow("CAN FD 60 bytes") << QStringList{ "fd" } << 0x10u << 60 << QStringList{} << "ERROR: (CAN-FD) Invalid DLC";
    QTest::newRow("LIN and J1939 take the id as passed")
        << QStringList{ "lin", "j1939", "flexray" } << 0x80000123u << 2
        << QStringList{ "s0 send 80000123 2", "s1 sendRawFrame 80000123 2" } << "*** Exception at line: 1 (Error: no transport)";
}

void TestKyDBCProject::send()
{
    QFETCH(QStringList, kinds);
    QFETCH(uint, id);
    QFETCH(int, length);
    QFETCH(QStringList, calls);
    QFETCH(QString, error);

    // Declared before the list of sources, so it is destroyed after that list.
    QScriptEngine engine;
    QList<KyReference<KyDBCTestBusSource>> sources;
    for (int i = 0; i < kinds.size(); ++i) {
        const QString name = QStringLiteral("s%1").arg(i);
        KyDBCTestBusSource* source = nullptr;
        if (kinds[i] == QLatin1String("can"))
            source = new KyCANSource(m_project.data(), name);
        else if (kinds[i] == QLatin1String("fd"))
            source = new KyCANFDSource(m_project.data(), name);
        else if (kinds[i] == QLatin1String("lin"))
            source = new KyLINSource(m_project.data(), name);
        else if (kinds[i] == QLatin1String("j1939"))
            source = new KyJ1939Source(m_project.data(), name);
        else
            source = new KyFlexRaySource(m_project.data(), name);
        if (auto* j1939 = qobject_cast<KyJ1939Source*>(source))
            j1939->engine = &engine;
        sources << KyReference<KyDBCTestBusSource>(source);
        m_project->addDataSource(source);
    }
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    // The component gets the same engine in which KyJ1939Source throws, so the exception can be
    // found there after the call and reported.
    c->registerToScriptEngine(&engine);
    QVariantList all;
    for (int i = 0; i < kinds.size(); ++i)
        all << i;
    // Every kind used here takes databases, so position i in kinds is also index i in the source
    // list. The calls are expected in this order.
    c->setSourceIndexList(all);

    // Drops what setting up the project logged, so the checks below see the messages of this one
    // send.
    m_log.clear();
    QList<int> data;
    for (int i = 0; i < length; ++i)
        data << i;
    c->send(id, data, 100);
    QCOMPARE(g_calls, calls);
    if (error.isEmpty())
        QVERIFY2(m_log.filter(QStringLiteral("ERROR")).isEmpty(), qPrintable(m_log.join('\n')));
    else
        QVERIFY2(!m_log.filter(error).isEmpty(), qPrintable(m_log.join('\n')));
    // The exception has to be both reported and cleared. If it stayed pending, it would look like
    // an error of the next script run.
    QVERIFY(!engine.hasUncaughtException());
}

void TestKyDBCProject::flexRayScheduling()
{
    KyReference<KyCANSource> can(new KyCANSource(m_project.data(), QStringLiteral("can")));
    KyReference<KyFlexRaySource> flexRay(new KyFlexRaySource(m_project.data(), QStringLiteral("fr")));
    m_project->addDataSource(can.data());
    m_project->addDataSource(flexRay.data());
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    // Selects the CAN source alone. Index 1, used further down, replaces this choice and leaves
    // just the FlexRay source attached.
    c->setSourceIndexList({ 0 });
    m_log.clear();
    c->scheduleTx(1, 4, 17, { 1, 2 }, 100);
    QVERIFY(m_log.isEmpty()); // CAN sources have no FlexRay slots and report nothing

    c->setSourceIndexList({ 1 });
    c->scheduleTx(1, 4, 17, { 1, 2 }, 100);
    c->stopTx(1, 4, 17);
    QCOMPARE(g_calls, QStringList({ "scheduleTx 1 4 17 2", "stopTx" }));
    // The error is reported once for each operation and carries the source's name, so with several
    // sources it is clear which one refused.
    QCOMPARE(m_log.filter(QStringLiteral("(fr) TX-Error - Invalid data size")).size(), 1);
    QCOMPARE(m_log.filter(QStringLiteral("(fr) Stop-TX-Error - Invalid data size")).size(), 1);
}

// --- Database signal source ------------------------------------------------------

void TestKyDBCProject::liveAndBacktraceValues()
{
    KyReference<KyCANSource> parent(new KyCANSource(m_project.data(), QStringLiteral("can")));
    KyReference<KyCANSource> other(new KyCANSource(m_project.data(), QStringLiteral("other")));
    m_project->addDataSource(parent.data());
    m_project->addDataSource(other.data());
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    // A plain pointer into the database: it stays valid because c is kept and nothing in this test
    // reloads the file.
    KyDBCSignal* speed = message(c.data(), 256)->getSignalByName(QStringLiteral("Speed"));
    KyReference<KyDBCTestPresenter> presenter(new KyDBCTestPresenter(m_project.data(), parent.data()));
    m_project->addPresenter(presenter.data());

    KyReference<KyCANDBCSignalSource> source(new KyCANDBCSignalSource(parent.data(), speed, presenter->getObjectID()));
    QCOMPARE(source->getSignalKey(), QStringLiteral("[ECU1]Engine.Speed"));
    QCOMPARE(source->getObjectText(), QStringLiteral("can -> Speed"));
    QVERIFY(source->hasReferenceTo(presenter.data()));
    // Acquired before the first value is emitted and given back with releaseDataQueue at the end.
    // The single element counted below comes from the parent's emission.
    KyReference<KyQueue> queue(source->acquireDataQeue());

    // Values decoded for the parent reach the listeners; those of another
    // source that shares the database do not.
    emit speed->valueChanged(other->getObjectID(), 5, 1.0, 0);
    // The arguments are source id, time stamp, value and flags. The id decides whether the source
    // takes the value, and the other three come back from the queue as 10, 42.0 and 4.
    emit speed->valueChanged(parent->getObjectID(), 10, 42.0, 4);
    QCOMPARE(queue->elementCount(), 1u);
    const KyReference<KyData> datum = KyReference<KyData>::adopt(static_cast<KyData*>(queue->get(0)));
    auto* value = static_cast<KySignalData*>(datum.data());
    QCOMPARE(value->getTimeStampInUs(), qint64(10));
    QCOMPARE(value->getValue(), 42.0);
    QCOMPARE(value->getFlags(), 4);

    // Backtrace: the last value of the pass, under its depth.
    emit speed->newBacktraceEvent(parent->getObjectID(), 3, 20, 7.0, 0);
    // Comes from the other source, so depth 2 must stay empty. That is why getData(-2) returns
    // nothing below.
    emit speed->newBacktraceEvent(other->getObjectID(), 2, 20, 8.0, 0);
    // Backtrace values are asked for with the negative depth: the event with depth 3 is found
    // under -3, while the positive 3 finds nothing.
    QVERIFY(source->getData(-3));
    QCOMPARE(static_cast<KySignalData*>(source->getData(-3).data())->getValue(), 7.0);
    QVERIFY(!source->getData(3));
    QVERIFY(!source->getData(-2));

    // A reset drops it and tells the presenter the switch again.
    g_calls.clear();
    // Gives the first "continuous Speed 0" entry; the reset in the next line gives the second. The
    // parent's finish signal then leads to the "finish Speed" entry.
    source->setContinuousUpdate(false);
    speed->reset();
    QVERIFY(!source->getData(-3));
    emit parent->finish();
    QCOMPARE(g_calls, QStringList({ "continuous Speed 0", "continuous Speed 0", "finish Speed" }));

    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Source"));
    source->saveAttributes(element);
    QCOMPARE(element.attribute(QStringLiteral("continuous_update")), QStringLiteral("0"));
    // With the attribute missing, loading has to switch continuous updates on. The source was
    // switched off above, so the result cannot be a value left as it was.
    element.removeAttribute(QStringLiteral("continuous_update"));
    source->loadAttributes(element);
    QVERIFY(source->getContinuousUpdate());
    source->releaseDataQueue(queue);
    m_project->removeComponentFromProject(presenter.data());
}

void TestKyDBCProject::match_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<quint32>("messageId");
    QTest::addColumn<bool>("matches");

    QTest::newRow("signal name") << "Speed" << 256u << true;
    QTest::newRow("message and signal") << "Engine.Speed" << 256u << true;
    QTest::newRow("other message") << "Body.Speed" << 256u << false;
    QTest::newRow("sender") << "[ECU1]Engine.Speed" << 256u << true;
    QTest::newRow("wrong sender") << "[ECU2]Engine.Speed" << 256u << false;
    // CarDBC lists ECU2 as a receiver of Speed, but match() makes its source from the signal
    // without naming a receiver node, so a key with a receiver does not match.
    QTest::newRow("receiver needs a receiver node") << "[ECU1,ECU2]Engine.Speed" << 256u << false;
    // Message 1024 is not in CarDBC; match() adds it without a sender. A key that asks for a
    // sender must then fail and not count as a match for anything.
    QTest::newRow("sender of a message without sender") << "[ECU1]Free.Speed" << 1024u << false;
    // The key is split into message and signal when it has two parts. With three it is compared as
    // one text, which equals none of the accepted forms.
    QTest::newRow("three parts compared whole") << "a.Engine.Speed" << 256u << false;
}

void TestKyDBCProject::match()
{
    QFETCH(QString, key);
    QFETCH(quint32, messageId);
    QFETCH(bool, matches);

    KyReference<KyCANSource> parent(new KyCANSource(m_project.data(), QStringLiteral("can")));
    m_project->addDataSource(parent.data());
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    KyCANDBC* dbc = c->getCANDBC();
    // Built by hand with a null sender, a case that no message in CarDBC offers. It gets its
    // signal before it joins the database, and its signal is also called Speed, so one lookup
    // serves all rows.
    KyReference<KyDBCMessage> free(new KyDBCMessage(dbc->nextObjectID(), 1024, QStringLiteral("Free"), 8, nullptr, dbc));
    free->addSignal(KyReference<KyDBCSignal>(new KyDBCSignal(dbc->nextObjectID(), free.data(), QStringLiteral("Speed"))));
    dbc->addMessage(free);
    KyReference<KyDBCTestPresenter> presenter(new KyDBCTestPresenter(m_project.data(), parent.data()));
    KyReference<KyDBCTestPresenter> stranger(new KyDBCTestPresenter(m_project.data(), parent.data()));
    // The ids are set by hand so that the 40 passed to the source below means this presenter and
    // 41 means no match.
    presenter->setObjectID(40);
    stranger->setObjectID(41);
    KyDBCSignal* signal = message(c.data(), messageId)->getSignalByName(QStringLiteral("Speed"));
    KyReference<KyCANDBCSignalSource> source(new KyCANDBCSignalSource(parent.data(), signal, 40));
    QCOMPARE(source->match(presenter.data(), key), matches);
    // Holds in every row, even those whose key fits: a source belongs to one presenter, and the
    // key alone is not enough.
    QVERIFY(!source->match(stranger.data(), key));
}

void TestKyDBCProject::exportDefinitionAndAttributes()
{
    KyReference<KyCANSource> parent(new KyCANSource(m_project.data(), QStringLiteral("can")));
    m_project->addDataSource(parent.data());
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    KyReference<KyCANDBCSignalSource> source(
        new KyCANDBCSignalSource(parent.data(), message(c.data(), 256)->getSignalByName(QStringLiteral("Rpm")), 1));
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Source"));
    source->exportSourceDefinition(document, element);
    QCOMPARE(element.attribute(QStringLiteral("type")), QStringLiteral("can-dbc-signal"));
    const QDomElement def = element.firstChildElement(QStringLiteral("SignalDef"));
    QCOMPARE(def.attribute(QStringLiteral("frame")), QStringLiteral("Engine"));
    QCOMPARE(def.attribute(QStringLiteral("frame_id")), QStringLiteral("256"));
    QCOMPARE(def.attribute(QStringLiteral("start_bit")), QStringLiteral("8"));
    QCOMPARE(def.attribute(QStringLiteral("number_of_bits")), QStringLiteral("16"));
    QCOMPARE(def.attribute(QStringLiteral("little_endian")), QStringLiteral("1"));
    QCOMPARE(def.attribute(QStringLiteral("factor")), QStringLiteral("0.5"));
    QCOMPARE(def.attribute(QStringLiteral("maximum")), QStringLiteral("32767"));
    // All 32 bits set, so every bit of the frame id counts in a comparison.
    QCOMPARE(def.attribute(QStringLiteral("id_mask")), QStringLiteral("4294967295"));
    // The two attribute values that CarDBC gives message 256. It sets none on a signal, so there
    // are no SignalProp elements.
    QCOMPARE(def.elementsByTagName(QStringLiteral("FrameProp")).size(), 2);
    QCOMPARE(def.elementsByTagName(QStringLiteral("SignalProp")).size(), 0);

    // After the database was read again the signal has no database: only the
    // base attributes and an error.
    QStringList log;
    QObject logScope; // ends the log connections before log goes
    connect(source.data(), &KyComponent::newLogMessage, &logScope, [&log](QString m) { log << m; });
    // The reload replaces the messages in the database, while the source goes on holding the old
    // Rpm signal, which now belongs to none.
    c->reload();
    QDomElement again = document.createElement(QStringLiteral("Source"));
    source->exportSourceDefinition(document, again);
    // The error must come before anything specific to the signal is written, or a half-filled
    // definition would land in the project file.
    QVERIFY(!again.hasAttribute(QStringLiteral("type")));
    QCOMPARE(log.filter(QStringLiteral("ERROR: DBC for source signal seems to have been removed")).size(), 1);
}

// A signal source whose last reference goes while another thread resets its
// signal (a trace's backtrace does, on its dispatch thread): the release
// waits until that reset has passed the source, which sees itself going and
// asks nothing more of its presenter. Before, the source was taken apart
// while the reset still went on to call it.
void TestKyDBCProject::sourceReleasedWhileItsSignalResets()
{
    KyReference<KyCANSource> parent(new KyCANSource(m_project.data(), QStringLiteral("can")));
    m_project->addDataSource(parent.data());
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    KyDBCSignal* rpm = message(c.data(), 256)->getSignalByName(QStringLiteral("Rpm"));
    // Connected first, so the reset reaches it before the source: it holds
    // the reset there for a while.
    QObject probe;
    QSemaphore entered;
    // Set at the end of the probe's slot, while the emission still holds
    // the signal: a release that waited for the emission sees it set. (The
    // resetter's own return comes after the emission and may come later
    // than the release on a loaded machine.)
    std::atomic<bool> probeDone{false};
    // Qt calls slots in the order they were connected, so this has to stand before the source is
    // made. The direct connection runs the slot on the resetter's thread; an automatic one would
    // be queued for this thread, which is waiting for the semaphore.
    connect(rpm, &KyDBCSignal::signalReset, &probe,
            [&entered, &probeDone] {
                // Released before the pause, so the main thread drops the source during these 200
                // ms, while the emission is still under way.
                entered.release();
                QThread::msleep(200);
                probeDone = true;
            },
            Qt::DirectConnection);
    KyReference<KyCANDBCSignalSource> source(new KyCANDBCSignalSource(parent.data(), rpm, 1));
    // With a second reference somewhere, the reset below would not destroy the source, and the
    // test would say nothing about its release.
    QCOMPARE(source->refCount(), 1);
    std::thread resetter([rpm] { rpm->reset(); });
    QVERIFY(entered.tryAcquire(1, 10000));
    source.reset(); // the last reference
    // Read before join(): once the other thread has ended, the flag is set whether the release
    // waited or not. The check itself follows the join, as returning early with a running thread
    // would end the program.
    const bool waited = probeDone.load();
    resetter.join();
    QVERIFY(waited);
    // The source posted nothing that would outlive it.
    QCoreApplication::processEvents();
    // Cuts the connection before the semaphore and the flag, which the slot uses by reference, go
    // out of scope.
    QObject::disconnect(rpm, nullptr, &probe, nullptr);
}

KyReference<KySession> TestKyDBCProject::recordFrames(KyDBCTestBusSource* source,
                                                     const QList<KyReference<KyCANFrameData>>& frames)
{
    KyReference<KySession> session = kyMakeTestSession(m_project.data(), QStringLiteral("run"), { source });
    const KyReference<KyLogDataFile> file = session->getLogDataFileList().first();
    QFile out(file->getPathAndFileName());
    // Truncating drops whatever the helper put into the file, so the session holds exactly the
    // given frames. If the file cannot be opened, a null reference is returned.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    QDataStream stream(&out);
    // Set before the first write, because it fixes how values such as the header's string are
    // encoded. It has to fit what the reader of the log file expects.
    stream.setVersion(12);
    // The header goes before the frames. The cast fixes the magic number at eight bytes, whatever
    // type the constant has.
    stream << qint64(KyTestPacketSource::DefaultMagic) << QStringLiteral("Pelkora test frames");
    for (const KyReference<KyCANFrameData>& frame : frames)
        frame->save(stream, 0);
    // The stream and the file are closed on leaving the function, so the caller can read the
    // complete file at once.
    return session;
}

void TestKyDBCProject::iterateRecordedSession()
{
    KyReference<KyCANSource> parent(new KyCANSource(m_project.data(), QStringLiteral("can")));
    KyReference<KyCANSource> other(new KyCANSource(m_project.data(), QStringLiteral("other")));
    m_project->addDataSource(parent.data());
    m_project->addDataSource(other.data());
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    KyDBCSignal* rpm = message(c.data(), 256)->getSignalByName(QStringLiteral("Rpm"));
    KyReference<KyCANDBCSignalSource> source(new KyCANDBCSignalSource(parent.data(), rpm, 1));

    // Takes the data as hex text, so its length is also the frame's length: "0b" gives a one-byte
    // frame. The time t is passed for both time arguments.
    auto frame = [](quint32 id, const QByteArray& hex, qint64 t) {
        const QByteArray bytes = QByteArray::fromHex(hex);
        return KyReference<KyCANFrameData>(new KyCANFrameData(id, reinterpret_cast<const uchar*>(bytes.constData()), uint(bytes.size()), 0, t, t));
    };
    // Rpm is 16 bits at byte 1, factor 0.5; other messages, unknown ids and
    // a frame too short for Rpm come in between.
    KyReference<KySession> session = recordFrames(parent.data(), { frame(0x100, "0a6400", 100), frame(0x200, "01", 150),
                                                                  frame(0x7FF, "00", 175), frame(0x100, "0b", 180),
                                                                  frame(0x100, "0ac800", 200) });
    // Traced through: bytes 64 00 are 100, times 0.5 gives 50; c8 00 are 200 and give 100. The
    // one-byte frame at 180 still yields an event, with the old 50. Ids 0x200 and 0x7FF yield
    // none.
    QVERIFY(session);
    KyReference<KyDataIterator> iterator = source->startIterate(session.data());
    QVERIFY(iterator);
    QCOMPARE(iterator->getSession(), session.data());
    QList<double> values;
    QList<qint64> times;
    // A null reference ends the loop. Progress is checked after that, when the whole file has been
    // read.
    while (KyReference<KyData> datum = iterator->stepToNextEvent()) {
        values << static_cast<KySignalData*>(datum.data())->getValue();
        times << datum->getTimeStampInUs();
    }
    QCOMPARE(values, QList<double>({ 50.0, 50.0, 100.0 })); // the short frame leaves Rpm as it was
    QCOMPARE(times, QList<qint64>({ 100, 180, 200 }));
    QCOMPARE(iterator->getProgress(), 100.0);

    // No log data file of the parent in the session: no iterator.
    KyReference<KyCANDBCSignalSource> otherSource(new KyCANDBCSignalSource(other.data(), rpm, 1));
    // Uses the same signal and the same session as before; just the parent differs, so the missing
    // log file must be the reason for getting no iterator.
    QVERIFY(!otherSource->startIterate(session.data()));
}

void TestKyDBCProject::iterateStatisticsGroups_data()
{
    QTest::addColumn<QString>("signal");
    QTest::addColumn<QList<double>>("values");
    // The load frame opens each group: the frame that ends one group is the
    // first of the next.
    QTest::newRow("first frame of the group") << "Load" << QList<double>({ 0.0, 10.0, 20.0 });
    QTest::newRow("third frame of the group") << "Rx count" << QList<double>({ 100.0, 101.0, 102.0 });
}

// Statistics frames recorded in groups of one time stamp give one value per
// group, taken after the whole group was decoded; every group contributes
// all its frames.
void TestKyDBCProject::iterateStatisticsGroups()
{
    QFETCH(QString, signal);
    QFETCH(QList<double>, values);

    KyReference<KyCANSource> parent(new KyCANSource(m_project.data(), QStringLiteral("can")));
    m_project->addDataSource(parent.data());
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    // CarDBC does not define this message, so the database has to offer the statistics signals on
    // its own, under the id of the bus load frame.
    KyDBCSignal* statistic = message(c.data(), KyCANStatisticsMessage::BusLoadId)->getSignalByName(signal);
    QVERIFY(statistic);
    KyReference<KyCANDBCSignalSource> source(new KyCANDBCSignalSource(parent.data(), statistic, 1));

    QList<KyReference<KyCANFrameData>> frames;
    for (int group = 0; group < 3; ++group) {
        // The six frames of a group share one time stamp, 1000, 2000 or 3000, and the change of
        // time separates the groups. The last group has no frame after it and must still yield its
        // value when the file ends.
        const qint64 t = 1000 * (group + 1);
        // The load is 0, 10 and 20 and the Rx count 100, 101 and 102, so a value taken from the
        // wrong group shows up in the comparison.
        frames << KyCANStatisticsMessage::createBusloadFrame(10 * group, t)
               << KyCANStatisticsMessage::createTxCountFrame(group, t)
               << KyCANStatisticsMessage::createRxCountFrame(100 + group, t)
               << KyCANStatisticsMessage::createErrorCountFrame(0, t)
               << KyCANStatisticsMessage::createMsgPerSecondsFrame(5, t)
               << KyCANStatisticsMessage::createOverrunCountFrame(0, t);
    }
    KyReference<KySession> session = recordFrames(parent.data(), frames);
    KyReference<KyDataIterator> iterator = source->startIterate(session.data());
    QVERIFY(iterator);
    QList<double> decoded;
    QList<qint64> times;
    while (KyReference<KyData> datum = iterator->stepToNextEvent()) {
        decoded << static_cast<KySignalData*>(datum.data())->getValue();
        times << datum->getTimeStampInUs();
    }
    QCOMPARE(decoded, values);
    QCOMPARE(times, QList<qint64>({ 1000, 2000, 3000 }));
}

// A J1939 message recorded from two addresses: only the frames of the
// sender that the signal's message names yield values.
void TestKyDBCProject::iterateJ1939Senders()
{
    QFile file(m_dbcPath);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Id 2566844926 is 0x98FEF1FE: bit 31 marks an extended id, and the rest equals the id of the
    // frames below except for the low byte, which is the J1939 source address. The station
    // addresses tie address 1 to node A and 2 to node B.
    file.write("BU_: A B\n"
               "BO_ 2566844926 EEC1: 8 Vector__XXX\n"
               " SG_ Speed : 8|16@1+ (1,0) [0|0] \"\" Vector__XXX\n\n"
               "BA_DEF_ \"ProtocolType\" STRING ;\n"
               "BA_DEF_ BO_ \"VFrameFormat\" ENUM \"StandardCAN\",\"ExtendedCAN\",\"J1939PG\";\n"
               "BA_DEF_ BU_ \"NmStationAddress\" INT 0 255;\n"
               "BA_DEF_DEF_ \"VFrameFormat\" \"J1939PG\";\n"
               "BA_ \"ProtocolType\" \"J1939\";\n"
               "BA_ \"NmStationAddress\" BU_ A 1;\n"
               "BA_ \"NmStationAddress\" BU_ B 2;\n");
    file.close();
    KyReference<KyCANSource> parent(new KyCANSource(m_project.data(), QStringLiteral("can")));
    m_project->addDataSource(parent.data());
    KyReference<KyVectorDBCComponent> c = addCarDBC();
    // The message line names no real sender, so the key's [A] has to lead to a signal whose
    // message carries A. The check on getSender() below makes sure of that.
    KyReference<KyDBCSignal> speed = c->getCANDBC()->getSignalMatching(QStringLiteral("[A]EEC1.Speed"));
    QVERIFY(speed);
    QCOMPARE(speed->getDBCMessage()->getSender(), QStringLiteral("A"));
    KyReference<KyCANDBCSignalSource> source(new KyCANDBCSignalSource(parent.data(), speed.data(), 1));

    // The value goes into byte 1 with byte 2 left at zero. Speed is 16 bits from bit 8 with factor
    // 1, so it decodes to the same number.
    auto frame = [](quint32 sourceAddress, uchar value, qint64 t) {
        const uchar data[8] = { 0, value, 0, 0, 0, 0, 0, 0 };
        return KyReference<KyCANFrameData>(new KyCANFrameData(0x18FEF100u | sourceAddress, data, 8, 0x4, t, t));
    };
    // The two senders take turns, so an iterator that ignored the address would return 10, 20, 11
    // and 21 in place of 10 and 11.
    KyReference<KySession> session = recordFrames(parent.data(), { frame(1, 10, 100), frame(2, 20, 200), frame(1, 11, 300),
                                                                  frame(2, 21, 400) });
    KyReference<KyDataIterator> iterator = source->startIterate(session.data());
    QVERIFY(iterator);
    QList<double> values;
    while (KyReference<KyData> datum = iterator->stepToNextEvent())
        values << static_cast<KySignalData*>(datum.data())->getValue();
    QCOMPARE(values, QList<double>({ 10.0, 11.0 }));
}

// The classes with Q_OBJECT are defined in this source file, so moc's output has to be included
// after them; without it they would not link.
QTEST_MAIN(TestKyDBCProject)
#include "tst_kydbcproject.moc"
