#include <QtTest/QtTest>

#include "../lib/kycan/kycantestbus.h"
#include "kycandbc.h"
#include "kycandbctreewidget.h"
#include "kycaninterface.h"
#include "kycanfdframedata.h"
#include "kycanframedata.h"
#include "kycansendtool.h"
#include "kycansendtoolqmlproxy.h"
#include "kycansource.h"
#include "kydbccomponentfactory.h"
#include "kydbcmessage.h"
#include "kydbcsignal.h"
#include "kydbctreeitems.h"
#include "kysaedbccomponent.h"
#include "kysaesourcedbcinterface.h"
#include "kysendtoolgatewayrxtxthread.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"

#include <QtCore/QTemporaryDir>

#include <atomic>
#include <thread>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSlider>
#include <QtWidgets/QSpinBox>

// The traffic generator: tree items and editors, message companions, raw
// frames, project states, the settings file, the script proxy and the
// gateway, on test sources and on the virtual CAN bus.

namespace {

const char TestDBC[] = R"(VERSION ""


NS_ :
	BA_DEF_
	BA_

BS_:

BU_: Engine Body Dash

BO_ 256 EngineData: 8 Engine
 SG_ EngineSpeed : 0|16@1+ (0.25,0) [0|16383.75] "rpm" Dash
 SG_ CoolantTemp : 16|8@1+ (1,-40) [-40|215] "degC" Dash

BO_ 768 BodyStatus: 2 Body
 SG_ DoorsOpen : 0|4@1+ (1,0) [0|15] "" Dash
 SG_ Headlights : 4|2@1+ (1,0) [0|3] "" Dash

BO_ 1024 Motorola: 8 Body
 SG_ Big : 7|8@0+ (1,0) [0|255] "" Dash
 SG_ Word : 23|16@0+ (1,0) [0|65535] "" Dash

BO_ 1280 FdMessage: 12 Body
 SG_ Tail : 80|8@1+ (1,0) [0|255] "" Dash
 SG_ Head : 0|8@1+ (1,0) [0|255] "" Dash

BO_ 1536 Sliders: 8 Body
 SG_ Nibble : 0|4@1+ (1,0) [0|0] "" Dash
 SG_ Half : 8|8@1+ (0.5,10) [10|20] "" Dash
 SG_ Wide : 16|40@1+ (1,0) [0|0] "" Dash
 SG_ Letter : 56|8@1+ (1,0) [0|255] "ascii" Dash

BO_ 1792 Flex: 8 Body
 SG_ Lo : 0|8@1+ (1,0) [0|255] "" Dash

BA_DEF_ BO_ "GenMsgCycleTime" INT 0 65535;
BA_ "GenMsgCycleTime" BO_ 256 100;
BA_ "GenMsgCycleTime" BO_ 768 10;
)";

// A packet source that takes databases and records what reaches it.
class TestBusSource : public KyTestPacketSource, public KySAESourceDBCInterface
{
    Q_OBJECT
    Q_INTERFACES(KySAESourceDBCInterface)
public:
    TestBusSource(KyProject* project, const QString& name, quint64 id)
        : KyTestPacketSource(project, id), m_project(project), m_name(name)
    {
    }
    QList<KyReference<KyCANDBC>> getAttachedDBCList() override { return m_dbcs; }
    void attachDBC(KyReference<KyCANDBC> dbc) override { m_dbcs.append(dbc); }
    void detachDBC(KyReference<KyCANDBC> dbc) override { m_dbcs.removeOne(dbc); }
    bool sendSAEData(KySAEData* frame) override
    {
        const QMutexLocker locker(&mutex);
        sent << QStringLiteral("%1 %2").arg(frame->getId(), 0, 16).arg(QString::fromLatin1(frame->toByteArray().toHex()));
        return true;
    }
    KyProject* getProject() override { return m_project; }
    const QString getObjectText() override { return m_name; }
    QString getDisplayText() const override { return m_name; }
    // Hands a record to every listener as the capture worker does.
    void inject(KyData* data) { dispatchIncomingData(KyReference<KyData>(data)); }
    QStringList sentNow()
    {
        const QMutexLocker locker(&mutex);
        return sent;
    }
    QStringList takeSent()
    {
        const QMutexLocker locker(&mutex);
        return std::exchange(sent, QStringList());
    }

    QStringList calls;
    QStringList sent;
    QMutex mutex;

private:
    KyProject* m_project;
    QString m_name;
    QList<KyReference<KyCANDBC>> m_dbcs;
};

// Raw CAN through the CAN interface, with the capabilities and result set.
class TestCANInterfaceSource : public TestBusSource, public KyCANInterface
{
    Q_OBJECT
    Q_INTERFACES(KySAESourceDBCInterface KyCANInterface)
public:
    using TestBusSource::TestBusSource;
    int getChannelNumber() override { return 0; }
    unsigned canGetCapabilites() override { return caps; }
    bool setCANParameters(int, int, int) override { return true; }
    bool setCANFDParameters(int, int, int) override { return true; }
    KyCANFlags::ReadResult canRead(quint32&, QByteArray&, quint32&, qint64&, int) override { return ReadTimeout; }
    KyCANFlags::SendResult canSend(quint32 id, const QByteArray& data, quint32 flags, int timeout) override
    {
        calls << QStringLiteral("%1 %2 %3 %4").arg(id, 0, 16).arg(QString::fromLatin1(data.toHex())).arg(flags, 0, 16).arg(timeout);
        return KyCANFlags::SendResult(result);
    }
    unsigned caps = 0x1;
    int result = 0;
};

// Stand-ins of the LIN, J1939 and FlexRay sources: the class names and
// invokables the traffic generator and the database call.
class KyLINSource : public TestBusSource
{
    Q_OBJECT
public:
    using TestBusSource::TestBusSource;
    Q_INVOKABLE void send(uint id, QList<int> data, int timeout) { calls << line("send", id, data, timeout); }
    static QString line(const char* m, uint id, const QList<int>& data, int timeout)
    {
        QStringList bytes;
        for (int b : data)
            bytes << QString::number(b, 16);
        return QStringLiteral("%1 %2 %3 %4").arg(QLatin1String(m)).arg(id, 0, 16).arg(bytes.join(QLatin1Char(','))).arg(timeout);
    }
};

class KyJ1939Source : public TestBusSource
{
    Q_OBJECT
public:
    using TestBusSource::TestBusSource;
    Q_INVOKABLE void sendRawFrame(uint id, QList<int> data, int timeout)
    {
        calls << KyLINSource::line("sendRawFrame", id, data, timeout);
    }
};

class TestFlexRaySource : public TestBusSource
{
    Q_OBJECT
public:
    using TestBusSource::TestBusSource;
    Q_INVOKABLE void scheduleTx(uint base, uint repetition, uint slot, QList<int> data, int)
    {
        calls << QStringLiteral("schedule %1 %2 %3 %4").arg(base).arg(repetition).arg(slot).arg(data.size());
    }
    Q_INVOKABLE void stopTx(uint base, uint repetition, uint slot)
    {
        calls << QStringLiteral("stop %1 %2 %3").arg(base).arg(repetition).arg(slot);
    }
};

// A bus-load record beside the traffic.
class StatisticsFrame : public KyCANFrameData
{
public:
    StatisticsFrame() : KyCANFrameData(256, reinterpret_cast<const uchar*>("\0\0"), 2, 2, 0, 0)
    {
        m_statisticData = true;
    }
};

KyReference<KyDBCSignal> addSignal(KyDBCMessage* m, const QString& name, int start, int length, bool little,
                                   double factor = 1, double offset = 0)
{
    KyReference<KyDBCSignal> s(new KyDBCSignal(uint(m->getSignalCount() + 100), m, name));
    s->setStartBit(uint(start));
    s->setNumberOfBits(uint(length));
    s->toggleByteOrder(little);
    s->setFactor(factor);
    s->setOffset(offset);
    s->setMaximum(1e12);
    m->addSignal(s);
    return s;
}

} // namespace

class TestTrafficGenerator : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KySAEDBCComponent> m_component;
    KyCANDBC* m_dbc = nullptr;
    KyCANSendTool* m_tool = nullptr;
    QStringList m_log;

    KyDBCMessage* message(const char* name) { return m_dbc->getMessageMatching(QLatin1String(name)).data(); }
    KyDBCSignal* signal(const char* msg, const char* name) { return message(msg)->getSignalByName(QLatin1String(name)); }
    template <class T> T* child(const char* name) { return m_tool->findChild<T*>(QLatin1String(name)); }
    KyDBCTreeItem* dbcItem() { return m_tool->tree()->findDBCItem(m_component.data()); }
    KyDBCFrameTreeItem* frame(const char* msg) { return dbcItem()->findFrameItem(message(msg)); }
    KyDBCSignalTreeItem* signalItem(const char* msg, const char* name)
    {
        return frame(msg)->findSignalItem(QLatin1String(name));
    }

    // A project with the test database in a temporary folder and a dialog.
    void makeProject()
    {
        m_dir = new QTemporaryDir;
        QVERIFY(m_dir->isValid());
        const QString path = m_dir->filePath(QStringLiteral("test.dbc"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(TestDBC);
        f.close();
        QDir(m_dir->path()).mkpath(QStringLiteral("project"));
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->filePath(QStringLiteral("project")));
        connect(m_project.data(), &KyComponent::newLogMessage, this, [this](QString m) { m_log << m; });
        KyReference<KyDBCComponent> c(
            KyDBCComponentFactory::instance()->createFromFile(m_project.data(), path, QString()));
        QVERIFY(c);
        m_project->addDBC(c.data());
        m_component = qobject_cast<KySAEDBCComponent*>(c.data());
        QVERIFY(m_component);
        m_dbc = m_component->getCANDBC();
        QVERIFY(message("Sliders"));
    }

    void makeTool()
    {
        m_log.clear();
        m_tool = new KyCANSendTool(nullptr, m_project.data());
    }

    template <class T> T* addSource(const QString& name, quint64 id)
    {
        auto* s = new T(m_project.data(), name, id);
        m_project->addDataSource(s);
        return s;
    }

    // Log lines without the "(P) " prefix.
    QStringList log()
    {
        QStringList lines;
        for (const QString& l : std::exchange(m_log, QStringList()))
            lines << l.section(QLatin1Char(' '), 1);
        return lines;
    }

private slots:
    void init()
    {
        makeProject();
    }

    void cleanup()
    {
        delete m_tool;
        m_tool = nullptr;
        m_component.reset();
        if (m_project)
            m_project->setCurrentState(KyProject::Idle);
        m_project.reset();
        delete m_dir;
        m_dir = nullptr;
        m_log.clear();
    }

    // --- tree items and editors -----------------------------------------

    void sliderAndEditor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("sliderMax");
        QTest::addColumn<int>("shift");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("editorMin");
        QTest::addColumn<double>("editorMax");
        QTest::addColumn<double>("editorStep");

        QTest::newRow("4-bit, maximum 0") << "Nibble" << 15 << 0 << "0.00" << 0.0 << 15.0 << 1.0;
        QTest::newRow("factor 0.5 offset 10") << "Half" << 20 << 0 << "10.00" << 10.0 << 20.0 << 0.5;
        QTest::newRow("40-bit, maximum 0") << "Wide" << 2147483647 << 9 << "0.00" << 0.0 << 1099511627775.0 << 1.0;
        QTest::newRow("ascii") << "Letter" << 255 << 0 << "00" << 0.0 << 255.0 << 1.0;
    }

    void sliderAndEditor()
    {
        QFETCH(QString, name);
        makeTool();
        m_tool->addMessage(message("Sliders"));
        KyDBCSignalTreeItem* item = frame("Sliders")->findSignalItem(name);
        QVERIFY(item && item->slider());
        QCOMPARE(item->slider()->minimum(), 0);
        QTEST(item->slider()->maximum(), "sliderMax");
        QTEST(item->shift(), "shift");
        QTEST(item->text(3), "text");

        KyCANDBCTreeWidget* tree = m_tool->tree();
        const QModelIndex index = tree->indexOfItem(item, 3);
        QStyleOptionViewItem option;
        QScopedPointer<QWidget> editor(tree->itemDelegateForColumn(3)->createEditor(tree->viewport(), option, index));
        auto* box = qobject_cast<QDoubleSpinBox*>(editor.data());
        QVERIFY(box);
        QTEST(box->minimum(), "editorMin");
        QTEST(box->maximum(), "editorMax");
        QTEST(box->singleStep(), "editorStep");
        // Committing the editor's largest value moves the slider to its end
        // (or as far as the raw grid goes).
        box->setValue(box->maximum());
        tree->itemDelegateForColumn(3)->setModelData(box, tree->model(), index);
        QCOMPARE(item->slider()->value(), item->slider()->maximum());
    }

    void rawDisplayAndAscii()
    {
        makeTool();
        m_tool->addMessage(message("Sliders"));
        KyDBCSignalTreeItem* wide = signalItem("Sliders", "Wide");
        wide->slider()->setValue(3);
        QCOMPARE(wide->value(), 3.0 * 512);
        child<QCheckBox>("useRawValuesCheckbox")->setChecked(true);
        QCOMPARE(wide->text(3), QStringLiteral("1536"));
        // The raw editor works in slider steps for long signals.
        KyCANDBCTreeWidget* tree = m_tool->tree();
        const QModelIndex index = tree->indexOfItem(wide, 3);
        QScopedPointer<QWidget> editor(tree->itemDelegateForColumn(3)->createEditor(tree->viewport(), QStyleOptionViewItem(), index));
        auto* raw = qobject_cast<QSpinBox*>(editor.data());
        QVERIFY(raw);
        tree->itemDelegateForColumn(3)->setEditorData(raw, index);
        QCOMPARE(raw->value(), 3);
        child<QCheckBox>("useRawValuesCheckbox")->setChecked(false);

        KyDBCSignalTreeItem* letter = signalItem("Sliders", "Letter");
        letter->setValue(65);
        QCOMPARE(letter->text(3), QStringLiteral("A"));
        letter->setValue(7);
        QCOMPARE(letter->text(3), QStringLiteral("07"));
    }

    void intervalAndContextMenu()
    {
        makeTool();
        m_tool->addMessage(message("EngineData"));
        m_tool->addMessage(message("Sliders"));
        QCOMPARE(frame("EngineData")->text(2), QStringLiteral("100"));
        QCOMPARE(frame("Sliders")->text(2), QStringLiteral("*"));
        m_project->setCurrentState(KyProject::Armed);
        QVERIFY(frame("EngineData")->startButton()->isEnabled());
        QVERIFY(!frame("Sliders")->startButton()->isEnabled());
        frame("EngineData")->toggleStartStop();
        QVERIFY(frame("EngineData")->companion()->isStarted());
        frame("EngineData")->setInterval(0);
        QCOMPARE(frame("EngineData")->text(2), QStringLiteral("*"));
        QVERIFY(!frame("EngineData")->companion()->isStarted());

        KyCANDBCTreeWidget* tree = m_tool->tree();
        QSignalSpy deleted(tree, &KyCANDBCTreeWidget::itemDeleted);
        tree->setCurrentItem(signalItem("Sliders", "Half"));
        tree->onDeleteItemAction();
        QCOMPARE(deleted.count(), 0);
        tree->setCurrentItem(frame("Sliders"));
        tree->onDeleteItemAction();
        QCOMPARE(deleted.count(), 1);
        QVERIFY(!m_tool->hasMessage(message("Sliders")));
    }

    // --- companions -----------------------------------------------------

    void canPayload_data()
    {
        QTest::addColumn<QString>("msg");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QByteArray>("payload");

        QTest::newRow("little-endian") << "EngineData" << QStringList{"EngineSpeed=1165", "CoolantTemp=-40"}
                                       << QByteArray::fromHex("3412000000000000");
        QTest::newRow("big-endian") << "Motorola" << QStringList{"Big=18", "Word=4660"}
                                    << QByteArray::fromHex("1200123400000000");
        QTest::newRow("wraps") << "Motorola" << QStringList{"Big=300", "Word=-1"}
                               << QByteArray::fromHex("2c00ffff00000000");
        // The message's own size: 2 bytes, 12 bytes of CAN FD.
        QTest::newRow("two bytes") << "BodyStatus" << QStringList{"DoorsOpen=2.9", "Headlights=3"}
                                   << QByteArray::fromHex("32");
        QTest::newRow("CAN FD 12") << "FdMessage" << QStringList{"Tail=119", "Head=1"}
                                   << QByteArray::fromHex("010000000000000000007700");
    }

    void canPayload()
    {
        QFETCH(QString, msg);
        QFETCH(QStringList, values);
        QFETCH(QByteArray, payload);
        makeTool();
        KyDBCMessage* m = m_dbc->getMessageMatching(msg).data();
        m_tool->addMessage(m);
        KyDBCFrameTreeItem* f = dbcItem()->findFrameItem(m);
        for (const QString& v : values)
            f->findSignalItem(v.section(QLatin1Char('='), 0, 0))->setValue(v.section(QLatin1Char('='), 1).toDouble());
        auto* companion = qobject_cast<KyCANDBCFrameTreeItemBuddy*>(f->companion());
        QVERIFY(companion);
        if (payload.size() == 1)
            payload.append('\0'); // BodyStatus has two bytes
        QCOMPARE(companion->encode().toHex(), payload.toHex());
    }

    void j1939AndFlexRayPayloads()
    {
        // Detached objects: the protocol comes from properties.
        KyReference<KyCANDBC> dbc(new KyCANDBC);
        dbc->setProperty(QStringLiteral("KyProtocol"), "J1939");
        KyReference<KyDBCMessage> j(new KyDBCMessage(1, 0x18FEF100, QStringLiteral("J"), 8, nullptr, dbc.data()));
        addSignal(j.data(), QStringLiteral("A"), 0, 8, true);
        addSignal(j.data(), QStringLiteral("B"), 56, 16, true);
        addSignal(j.data(), QStringLiteral("M"), 23, 8, false);
        addSignal(j.data(), QStringLiteral("Z"), 8, 8, true, 0);
        KyCANDBCTreeWidget tree;
        auto* top = new KyDBCTreeItem(nullptr);
        tree.addTopLevelItem(top);
        KyDBCFrameTreeItem* jf = top->addMessage(j.data());
        auto* jc = qobject_cast<KyJ1939DBCFrameTreeItemBuddy*>(jf->companion());
        QVERIFY(jc);
        QCOMPARE(jc->frameLength(), 9);
        for (const char* n : {"A", "B", "M", "Z"})
            jf->findSignalItem(QLatin1String(n))->setValue(0x1234 & (n[0] == 'A' ? 0xFF : 0xFFFF));
        // Big-endian and factor-0 signals stay 0.
        QCOMPARE(jc->encodeJ1939().toHex(), QByteArray("340000000000003412"));

        auto flexMessage = [&](int words, int base, int repetition) {
            KyReference<KyDBCMessage> m(new KyDBCMessage(2, 42, QStringLiteral("F"), 8, nullptr, dbc.data()));
            m->setProperty(QStringLiteral("Protocol"), "FlexRay");
            m->setProperty(QStringLiteral("flexrayPayloadLengthStatic"), words);
            m->setProperty(QStringLiteral("flexrayBaseCycle"), base);
            m->setProperty(QStringLiteral("flexrayCycleRepetition"), repetition);
            addSignal(m.data(), QStringLiteral("Big"), 7, 8, false);
            addSignal(m.data(), QStringLiteral("Lo"), 16, 8, true);
            addSignal(m.data(), QStringLiteral("Off"), 64 * 8, 8, true);
            return m;
        };
        struct Row { int words, base, repetition; QByteArray hex; int expectBase, expectRepetition; };
        const Row rows[] = {
            {4, 64, 0, "5a0077000000000000", 0, 1},
            {8, 3, 33, "5a00770000000000000000000000000000", 3, 1},
            {0, -1, 2, "", 0, 2},
            {128, 63, 32, "", 63, 32},
        };
        for (const Row& row : rows) {
            KyReference<KyDBCMessage> m = flexMessage(row.words, row.base, row.repetition);
            KyDBCFrameTreeItem* ff = top->addMessage(m.data());
            auto* fc = qobject_cast<KyFlexRayDBCFrameTreeItemBuddy*>(ff->companion());
            QVERIFY(fc);
            ff->findSignalItem(QStringLiteral("Big"))->setValue(0x5a);
            ff->findSignalItem(QStringLiteral("Lo"))->setValue(0x77);
            ff->findSignalItem(QStringLiteral("Off"))->setValue(1);
            QCOMPARE(fc->baseCycle(), row.expectBase);
            QCOMPARE(fc->cycleRepetition(), row.expectRepetition);
            QByteArray expected = QByteArray::fromHex(row.hex);
            if (!expected.isEmpty())
                expected.chop(1);
            QCOMPARE(fc->encode().toHex(), expected.toHex());
            top->deleteFrameItem(ff);
        }
    }

    // Every slot scheduled by a start or a single send is cancelled on stop,
    // Stop all, the project going Idle and the item's deletion.
    void flexRaySlotsCancelled()
    {
        KyDBCMessage* m = message("Flex");
        m->setProperty(QStringLiteral("Protocol"), "FlexRay");
        m->setProperty(QStringLiteral("flexrayPayloadLengthStatic"), 4);
        m->setProperty(QStringLiteral("flexrayBaseCycle"), 2);
        m->setProperty(QStringLiteral("flexrayCycleRepetition"), 4);
        auto* source = addSource<TestFlexRaySource>(QStringLiteral("FR"), 501);
        m_component->setSourceIndexList({0});
        makeTool();
        m_tool->addMessage(m);
        QVERIFY(qobject_cast<KyFlexRayDBCFrameTreeItemBuddy*>(frame("Flex")->companion()));
        const QString schedule = QStringLiteral("schedule 2 4 1792 8"), stop = QStringLiteral("stop 2 4 1792");

        m_project->setCurrentState(KyProject::Armed);
        m_tool->onSendButtonClicked(); // single send
        QCOMPARE(source->calls, QStringList{schedule});
        m_project->setCurrentState(KyProject::Idle);
        QCOMPARE(source->calls, (QStringList{schedule, stop}));

        source->calls.clear();
        m_project->setCurrentState(KyProject::Armed);
        m_tool->getQMLProxy()->send(m);
        m_tool->startStopTrafficGeneration(); // Start all: no interval, nothing started
        m_tool->startStopTrafficGeneration(); // Stop all
        QCOMPARE(source->calls, (QStringList{schedule, stop}));

        source->calls.clear();
        frame("Flex")->setInterval(100);
        frame("Flex")->toggleStartStop();
        m_tool->onSendButtonClicked();
        frame("Flex")->toggleStartStop();
        QCOMPARE(source->calls, (QStringList{schedule, schedule, stop}));

        source->calls.clear();
        m_tool->onSendButtonClicked();
        m_tool->removeMessage(m);
        QCOMPARE(source->calls, (QStringList{schedule, stop}));
    }

    // --- raw frames -----------------------------------------------------

    void rawFrame_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("data");
        QTest::addColumn<int>("result");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QStringList>("log");

        const QStringList none;
        QTest::newRow("extended decimal") << "CAN" << "123x" << "1 2 3" << 0 << QStringList{"7b 010203 4 50"} << none;
        QTest::newRow("0x keeps its digits") << "CAN" << "0x1FF" << "00" << 0 << QStringList{"1ff 00 2 50"} << none;
        QTest::newRow("h form") << "CAN" << "1FFh" << "00" << 0 << QStringList{"1ff 00 2 50"} << none;
        QTest::newRow("bit 31") << "CAN" << "0x80000123" << "1" << 0 << QStringList{"123 01 4 50"} << none;
        QTest::newRow("data forms") << "CAN" << "1" << "0x100 -1 10h" << 0 << QStringList{"1 00ff10 2 50"} << none;
        QTest::newRow("CAN FD 12") << "FD" << "5f" << "1 2 3 4 5 6 7 8 9 10 11 12" << 0
                                   << QStringList{"5 0102030405060708090a0b0c 80002 50"} << none;
        QTest::newRow("CAN FD brs ext") << "FD" << "0x5xb" << "1" << 0 << QStringList{"5 01 180004 50"} << none;
        QTest::newRow("CAN FD 9") << "FD" << "5f" << "1 2 3 4 5 6 7 8 9" << 0 << none
                                  << QStringList{"ERROR: Incorrect data length. CAN FD dlc can be one of the following 0-8,12, 16, 20, 24, 32, 48, 64"};
        QTest::newRow("CAN FD without capability") << "CAN" << "5f" << "1" << 0 << none
                                                   << QStringList{"ERROR: CAN FD is not supported on CAN"};
        QTest::newRow("classic 9") << "CAN" << "5" << "1 2 3 4 5 6 7 8 9" << 0 << none
                                   << QStringList{"ERROR: Incorrect data length. Must be <= 8"};
        QTest::newRow("empty id") << "CAN" << "" << "1" << 0 << none << QStringList{"ERROR: ID field is empty"};
        QTest::newRow("empty data") << "CAN" << "1" << " " << 0 << none << QStringList{"ERROR: DATA field is empty"};
        QTest::newRow("bad id") << "CAN" << "1g" << "1" << 0 << none << QStringList{"ERROR: failed to parse ID"};
        QTest::newRow("bad data") << "CAN" << "1" << "1 q 2" << 0 << none
                                  << QStringList{"ERROR: failed to parse DATA - 'q'"};
        QTest::newRow("timeout") << "CAN" << "1" << "1" << -1 << QStringList{"1 01 2 50"}
                                 << QStringList{"ERROR: TX timeout: CAN"};
        QTest::newRow("overflow") << "CAN" << "1" << "1" << -2 << QStringList{"1 01 2 50"}
                                  << QStringList{"ERROR: TX buffer overflow: CAN"};
        QTest::newRow("invalid") << "CAN" << "1" << "1" << -3 << QStringList{"1 01 2 50"}
                                 << QStringList{"ERROR: Invalid parameter: CAN"};
        QTest::newRow("not on bus") << "CAN" << "1" << "1" << -4 << QStringList{"1 01 2 50"}
                                    << QStringList{"ERROR: Unknown error trying to transmit on: CAN"};
        QTest::newRow("LIN") << "LIN" << "0x80000012x" << "1 255" << 0 << QStringList{"send 80000012 1,ff 50"} << none;
        QTest::newRow("J1939") << "J1939" << "18FEF100h" << "7" << 0
                               << QStringList{"sendRawFrame 18fef100 7 50"} << none;
        QTest::newRow("other source") << "Other" << "1" << "1" << 0 << none << none;
    }

    void rawFrame()
    {
        QFETCH(QString, source);
        QFETCH(int, result);
        auto* can = addSource<TestCANInterfaceSource>(QStringLiteral("CAN"), 601);
        can->result = result;
        auto* fd = addSource<TestCANInterfaceSource>(QStringLiteral("FD"), 602);
        fd->caps = 0x80001;
        addSource<KyLINSource>(QStringLiteral("LIN"), 603);
        addSource<KyJ1939Source>(QStringLiteral("J1939"), 604);
        addSource<TestBusSource>(QStringLiteral("Other"), 605);
        makeTool();
        auto* box = child<QComboBox>("canTxSourceComboBox");
        QCOMPARE(box->count(), 5);
        box->setCurrentIndex(box->findText(source));
        QFETCH(QString, id);
        QFETCH(QString, data);
        child<QLineEdit>("canIDEdit")->setText(id);
        child<QLineEdit>("canDataEdit")->setText(data);
        m_log.clear();
        m_tool->txFrame();
        auto* target = m_project->getDataSourceList().at(box->currentIndex()).data();
        QTEST(static_cast<TestBusSource*>(target)->calls, "calls");
        QTEST(log(), "log");
    }

    void rawPeriod_data()
    {
        QTest::addColumn<QString>("period");
        QTest::addColumn<bool>("started");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QStringList>("log");

        QTest::newRow("plain") << "20" << true << "20" << QStringList();
        QTest::newRow("leading zeros and plus") << "+007" << true << "7" << QStringList();
        QTest::newRow("not a number") << "1x" << false << "1x" << QStringList{"ERROR: failed to parse intervall(ms)"};
        QTest::newRow("zero refused") << "0" << false << "0" << QStringList{"ERROR: period must be at least 1 ms"};
        QTest::newRow("negative refused") << "-5" << false << "-5" << QStringList{"ERROR: period must be at least 1 ms"};
    }

    void rawPeriod()
    {
        QFETCH(QString, period);
        QFETCH(bool, started);
        auto* can = addSource<TestCANInterfaceSource>(QStringLiteral("CAN"), 601);
        makeTool();
        child<QLineEdit>("canIDEdit")->setText(QStringLiteral("1"));
        child<QLineEdit>("canDataEdit")->setText(QStringLiteral("1"));
        child<QLineEdit>("canTxPeriodEdit")->setText(period);
        m_log.clear();
        child<QPushButton>("canTxButton")->click();
        QCOMPARE(m_tool->rawTransmitTimer()->isActive(), started);
        QTEST(child<QLineEdit>("canTxPeriodEdit")->text(), "shown");
        QTEST(log(), "log");
        if (!started) {
            QTest::qWait(30);
            QVERIFY(can->calls.isEmpty());
            return;
        }
        QCOMPARE(child<QPushButton>("canTxButton")->text(), QStringLiteral("Stop all"));
        QTRY_VERIFY(can->calls.size() >= 2);
        // A failed send stops the periodic transmission.
        can->result = -1;
        QTRY_VERIFY(!m_tool->rawTransmitTimer()->isActive());
        QCOMPARE(child<QPushButton>("canTxButton")->text(), QStringLiteral("Tx"));
    }

    // --- project state --------------------------------------------------

    void projectState_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("playbackMode");
        QTest::addColumn<bool>("onRecord");
        QTest::addColumn<bool>("buttons");
        QTest::addColumn<bool>("running");

        QTest::newRow("Armed") << int(KyProject::Armed) << 0 << false << true << false;
        QTest::newRow("Armed, on record") << int(KyProject::Armed) << 0 << true << true << true;
        QTest::newRow("Recording, on record") << int(KyProject::Recording) << 0 << true << true << true;
        QTest::newRow("Playing") << int(KyProject::Playing) << 0 << true << false << false;
        QTest::newRow("Playing live, on record") << int(KyProject::Playing) << 1 << true << true << true;
        QTest::newRow("Preparing") << int(KyProject::Preparing) << 0 << true << false << false;
        QTest::newRow("Pause") << int(KyProject::Pause) << 1 << true << false << false;
    }

    void projectState()
    {
        QFETCH(int, state);
        QFETCH(int, playbackMode);
        QFETCH(bool, onRecord);
        m_project->setPlaybackMode(KyDataSource::PlaybackMode(playbackMode));
        addSource<TestCANInterfaceSource>(QStringLiteral("CAN"), 500);
        m_component->setSourceIndexList({0});
        makeTool();
        m_tool->addMessage(message("EngineData"));
        QVERIFY(!child<QPushButton>("startStopButton")->isEnabled());
        child<QCheckBox>("startSendOnRecordCheckBox")->setChecked(onRecord);
        QSignalSpy started(m_tool->getQMLProxy(), &KyCANSendToolQMLProxy::trafficGenerationStartedChanged);
        m_project->setCurrentState(KyProject::State(state));
        QTEST(child<QPushButton>("startStopButton")->isEnabled(), "buttons");
        QTEST(child<QPushButton>("sendButton")->isEnabled(), "buttons");
        QTEST(frame("EngineData")->sendButton()->isEnabled(), "buttons");
        QTEST(m_tool->isRunning(), "running");
        QTEST(frame("EngineData")->companion()->isStarted(), "running");
        if (!m_tool->isRunning())
            return;
        // Recording after Armed neither stops nor restarts; Idle stops
        // without telling the proxy.
        m_project->setCurrentState(KyProject::Recording);
        QVERIFY(m_tool->isRunning());
        QCOMPARE(started.count(), 1);
        m_project->setCurrentState(KyProject::Idle);
        QVERIFY(!m_tool->isRunning());
        QVERIFY(!frame("EngineData")->companion()->isStarted());
        QCOMPARE(started.count(), 1);
    }

    // A database attached to no source sends nowhere: its messages are not
    // started (Start all stays "Start all") and the status text says why,
    // until the database is attached.
    void databaseAttachedToNoSource()
    {
        addSource<TestCANInterfaceSource>(QStringLiteral("CAN"), 500);
        makeTool();
        m_tool->addMessage(message("EngineData"));
        frame("EngineData")->setInterval(10);
        auto* status = child<QLabel>("statusLabel");
        QVERIFY(status);
        const QString name = m_component->getObjectText();
        QVERIFY2(status->text().contains(name + QStringLiteral(" is attached to no source")), qPrintable(status->text()));
        m_project->setCurrentState(KyProject::Armed);
        m_tool->startStopTrafficGeneration();
        QVERIFY(!m_tool->isRunning());
        QCOMPARE(child<QPushButton>("startStopButton")->text(), QStringLiteral("Start all"));
        QVERIFY(!frame("EngineData")->companion()->isStarted());
        QVERIFY(status->text().contains(name));

        m_component->setSourceIndexList({0});
        m_tool->startStopTrafficGeneration();
        QVERIFY(m_tool->isRunning());
        QVERIFY(frame("EngineData")->companion()->isStarted());
        QVERIFY2(status->text().isEmpty(), qPrintable(status->text()));
        m_tool->startStopTrafficGeneration();
    }

    // --- settings ---------------------------------------------------------

    void settingsRoundTrip()
    {
        addSource<TestBusSource>(QStringLiteral("A"), 701);
        addSource<TestBusSource>(QStringLiteral("B"), 702);
        makeTool();
        m_tool->addMessage(message("EngineData"));
        m_tool->addMessage(message("Sliders"));
        // On the raw grid first, so that the slider stays where it is.
        signalItem("EngineData", "CoolantTemp")->setValue(123);
        signalItem("EngineData", "CoolantTemp")->setValue(123.4567891);
        signalItem("Sliders", "Half")->setValue(13.5);
        frame("Sliders")->setInterval(250);
        frame("EngineData")->setExpanded(false);
        dbcItem()->modeBox()->setCurrentIndex(1);
        dbcItem()->duplexBox()->setChecked(true);
        dbcItem()->txBox()->setCurrentIndex(1);
        signalItem("Sliders", "Half")->rxTxBox()->setChecked(true);
        child<QCheckBox>("startSendOnRecordCheckBox")->setChecked(true);
        child<QComboBox>("canTxSourceComboBox")->setCurrentIndex(1);
        child<QLineEdit>("canIDEdit")->setText(QStringLiteral("0x1FFx"));
        child<QLineEdit>("canDataEdit")->setText(QStringLiteral("1 2 ü"));
        child<QLineEdit>("canTxPeriodEdit")->setText(QStringLiteral("50"));
        delete m_tool; // saves
        m_tool = nullptr;

        const QString path = m_project->getDirectory() + QStringLiteral("/CANSendTool.settings");
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        file.close();
        QVERIFY2(bytes.startsWith("<!DOCTYPE Pelkora>\n<KyCANSendTool>\n    <Settings"), bytes.left(80).constData());
        QVERIFY(bytes.contains("1 2 \xC3\xBC")); // UTF-8
        QVERIFY(bytes.contains("value=\"123.457\""));

        makeTool();
        QVERIFY(child<QCheckBox>("startSendOnRecordCheckBox")->isChecked());
        QVERIFY(!child<QCheckBox>("useRawValuesCheckbox")->isChecked());
        QCOMPARE(child<QComboBox>("canTxSourceComboBox")->currentText(), QStringLiteral("B"));
        QCOMPARE(child<QLineEdit>("canIDEdit")->text(), QStringLiteral("0x1FFx"));
        QCOMPARE(child<QLineEdit>("canDataEdit")->text(), QStringLiteral("1 2 ü"));
        QCOMPARE(child<QLineEdit>("canTxPeriodEdit")->text(), QStringLiteral("50"));
        QCOMPARE(m_tool->messages(), (QList<KyDBCMessage*>{message("EngineData"), message("Sliders")}));
        QCOMPARE(signalItem("EngineData", "CoolantTemp")->value(), 123.457);
        QCOMPARE(signalItem("Sliders", "Half")->value(), 13.5);
        QCOMPARE(frame("Sliders")->interval(), 250);
        QCOMPARE(frame("EngineData")->interval(), 100);
        QVERIFY(!frame("EngineData")->isExpanded());
        QVERIFY(frame("Sliders")->isExpanded());
        QVERIFY(dbcItem()->isGateway());
        QVERIFY(dbcItem()->isDuplex());
        QCOMPARE(dbcItem()->rxSourceId(), quint64(701));
        QCOMPARE(dbcItem()->txSourceId(), quint64(702));
        QVERIFY(signalItem("Sliders", "Half")->isTransmit());
        QVERIFY(!signalItem("Sliders", "Nibble")->isTransmit());
        QVERIFY(signalItem("Sliders", "Half")->isGateway());
    }

    void settingsEdges_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("interval");
        QTest::addColumn<bool>("gateway");

        const QByteArray head = "<!DOCTYPE Pelkora>\n<KyCANSendTool><Settings/><DBCItemList>";
        const QByteArray tail = "</DBCItemList></KyCANSendTool>\n";
        QTest::newRow("missing attributes")
            << head + "<DBCItem can_dbc_component_id=\"ID\"><FrameItemList><FrameItem name=\"Sliders\"/>"
                      "</FrameItemList></DBCItem>" + tail
            << QStringList{"Sliders"} << "*" << false;
        QTest::newRow("unknown component, unknown message")
            << head + "<DBCItem can_dbc_component_id=\"999\" gw=\"1\"/>"
                      "<DBCItem can_dbc_component_id=\"ID\" gw=\"1\"><FrameItemList><FrameItem name=\"Nope\"/>"
                      "<FrameItem name=\"Sliders\" interval_in_ms=\"40\"/></FrameItemList></DBCItem>" + tail
            << QStringList{"Sliders"} << "40" << true;
        QTest::newRow("foreign root") << QByteArray("<Other><Settings/></Other>") << QStringList() << "" << false;
    }

    void settingsEdges()
    {
        QFETCH(QByteArray, content);
        addSource<TestBusSource>(QStringLiteral("A"), 701);
        content.replace("\"ID\"", '"' + QByteArray::number(m_component->getObjectID()) + '"');
        QFile file(m_project->getDirectory() + QStringLiteral("/CANSendTool.settings"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        if (content.startsWith("<Other"))
            QTest::ignoreMessage(QtWarningMsg, "Failed to load CANSendTool.settings, no root element");
        makeTool();
        QStringList names;
        for (KyDBCMessage* m : m_tool->messages())
            names << m->getObjectText();
        QTEST(names, "messages");
        QCOMPARE(m_tool->tree()->topLevelItemCount(), names.isEmpty() ? 0 : 1);
        if (names.isEmpty())
            return;
        QTEST(frame("Sliders")->text(2), "interval");
        QTEST(dbcItem()->isGateway(), "gateway");
        // rx_source_id absent: the first source is selected.
        QCOMPARE(dbcItem()->rxSourceId(), quint64(701));
    }

    void settingsParseError_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not well-formed") << QByteArray("<KyCANSendTool><Settings>");
        // The document parser overflowed the stack on these.
        const QByteArray deep = "<KyCANSendTool>" + QByteArray("<X>").repeated(50000) + QByteArray("</X>").repeated(50000)
            + "</KyCANSendTool>";
        QTest::newRow("50,000 levels") << deep;
        QTest::newRow("50,000 levels, unknown encoding") << "<?xml version=\"1.0\" encoding=\"utf-6\"?>" + deep;
    }

    void settingsParseError()
    {
        QFETCH(QByteArray, content);
        QFile file(m_project->getDirectory() + QStringLiteral("/CANSendTool.settings"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        makeTool();
        const QStringList lines = log();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QStringLiteral("Failed to load settings, parse error at line ")), qPrintable(lines.first()));
    }

    // --- script proxy -----------------------------------------------------

    void proxy()
    {
        addSource<TestCANInterfaceSource>(QStringLiteral("CAN"), 500);
        m_component->setSourceIndexList({0}); // Start all needs a source to send on
        makeTool();
        KyCANSendToolQMLProxy* proxy = m_tool->getQMLProxy();
        QSignalSpy listChanged(proxy, &KyCANSendToolQMLProxy::messageListChanged);
        QSignalSpy valueChanged(proxy, &KyCANSendToolQMLProxy::signalValueChanged);
        QSignalSpy intervalChanged(proxy, &KyCANSendToolQMLProxy::sendIntervalChanged);
        QSignalSpy sendingStarted(proxy, &KyCANSendToolQMLProxy::messageSendingStarted);
        QSignalSpy visibility(proxy, &KyCANSendToolQMLProxy::visibilityChanged);

        proxy->addMessage(message("EngineData"));
        proxy->addMessage(message("Sliders"));
        proxy->addMessage(nullptr);
        QCOMPARE(listChanged.count(), 2);
        QCOMPARE(proxy->property("messages").toList().size(), 2);
        QVERIFY(proxy->hasMessage(message("Sliders")));

        // Range test: above the maximum nothing; maximum 0 and minimum 0 take 0 only.
        proxy->setSignalValue(signal("EngineData", "CoolantTemp"), 216);
        QCOMPARE(proxy->getSignalValue(signal("EngineData", "CoolantTemp")), -40.0);
        proxy->setSignalValue(signal("EngineData", "CoolantTemp"), 100);
        QCOMPARE(proxy->getSignalValue(signal("EngineData", "CoolantTemp")), 100.0);
        QVERIFY(!valueChanged.isEmpty());
        signal("Sliders", "Nibble")->setMinimum(0);
        signal("Sliders", "Nibble")->setMaximum(0);
        proxy->setSignalValue(signal("Sliders", "Nibble"), 1);
        QCOMPARE(proxy->getSignalValue(signal("Sliders", "Nibble")), 0.0);
        proxy->setSignalValue(signal("Sliders", "Nibble"), -1);
        QCOMPARE(proxy->getSignalValue(signal("Sliders", "Nibble")), 0.0);

        QCOMPARE(proxy->getSendInterval(message("EngineData")), 100);
        proxy->setSendInterval(message("EngineData"), 20);
        QCOMPARE(intervalChanged.last().at(1).toInt(), 20);
        m_project->setCurrentState(KyProject::Armed);
        proxy->startStop(message("Sliders")); // interval 0: not started
        QVERIFY(!proxy->isSendingStarted(message("Sliders")));
        proxy->startStop(message("EngineData"));
        QVERIFY(proxy->isSendingStarted(message("EngineData")));
        QCOMPARE(sendingStarted.last().at(1).toBool(), true);

        proxy->startStopAll();
        QVERIFY(proxy->property("started").toBool());
        m_project->setCurrentState(KyProject::Idle);
        QVERIFY(!proxy->property("started").toBool());

        // Disabled database item: the lookups find nothing, hasMessage still does.
        dbcItem()->setDisabled(true);
        QCOMPARE(proxy->getSendInterval(message("EngineData")), -1);
        QVERIFY(proxy->hasMessage(message("EngineData")));
        dbcItem()->setDisabled(false);

        proxy->setProperty("visible", true);
        QVERIFY(m_tool->isVisible());
        proxy->setProperty("visible", false);
        QVERIFY(!m_tool->isVisible());
        QCOMPARE(visibility.count(), 2);
        QCOMPARE(visibility.last().at(0).toBool(), false);

        proxy->removeMessage(message("Sliders"));
        QCOMPARE(listChanged.count(), 3);

        // A copy drives the same dialog; a default proxy none.
        KyCANSendToolQMLProxy copy(*proxy);
        QVERIFY(copy.hasMessage(message("EngineData")));
        KyCANSendToolQMLProxy orphan;
        QVERIFY(!orphan.hasMessage(message("EngineData")));
        QCOMPARE(orphan.getSendInterval(message("EngineData")), -1);
        orphan.startStopAll();
        QVERIFY(!orphan.property("started").toBool());
    }

    // --- gateway ----------------------------------------------------------

    // Rewritten Tx-marked signals; error and statistics records skipped;
    // unknown ids and disabled messages forwarded as received.
    void gatewayForward()
    {
        auto* rx = addSource<TestBusSource>(QStringLiteral("Rx"), 801);
        auto* tx = addSource<TestBusSource>(QStringLiteral("Tx"), 802);
        makeTool();
        m_tool->addMessage(message("EngineData"));
        m_tool->addMessage(message("BodyStatus"));
        m_tool->addMessage(message("FdMessage"));
        KyDBCTreeItem* item = dbcItem();
        item->modeBox()->setCurrentIndex(1);
        item->txBox()->setCurrentIndex(1);
        signalItem("EngineData", "CoolantTemp")->rxTxBox()->setChecked(true);
        signalItem("EngineData", "CoolantTemp")->setValue(5);
        signalItem("FdMessage", "Head")->rxTxBox()->setChecked(true);
        signalItem("FdMessage", "Head")->setValue(9);
        frame("BodyStatus")->setDisabled(true);
        m_project->setCurrentState(KyProject::Armed);
        m_tool->startStopTrafficGeneration();
        QVERIFY(m_tool->isRunning());
        QVERIFY(item->isGatewayThreadRunning());
        QVERIFY(!item->modeBox()->isEnabled());

        auto frameData = [](quint32 id, const QByteArray& hex, quint32 flags = 2) {
            const QByteArray b = QByteArray::fromHex(hex);
            return new KyCANFrameData(id, reinterpret_cast<const uchar*>(b.constData()), uint(b.size()), flags, 0, 0);
        };
        rx->inject(frameData(256, "1111222233334444"));
        rx->inject(frameData(256, "ffffffffffffffff", 0x20)); // error frame
        rx->inject(new StatisticsFrame);
        rx->inject(frameData(0x555, "0102"));
        rx->inject(frameData(768, "aabb"));
        const QByteArray fd(64, '\x11');
        rx->inject(new KyCANFDFrameData(1280, reinterpret_cast<const uchar*>(fd.constData()), 64, 0x80002, 0, 0));
        QTRY_COMPARE(tx->sentNow(),
                     (QStringList{"100 11112d2233334444", "555 0102", "300 aabb",
                                  "500 09" + QString(126, QLatin1Char('1'))}));
        m_tool->startStopTrafficGeneration();
        QVERIFY(!item->isGatewayThreadRunning());
        QVERIFY(!item->modeBox()->isEnabled()); // not Idle
        m_project->setCurrentState(KyProject::Idle);
        QVERIFY(item->modeBox()->isEnabled());
    }

    // Once an id went one way, the other direction drops it until the next start.
    void gatewayDuplex()
    {
        auto* rx = addSource<TestBusSource>(QStringLiteral("Rx"), 801);
        auto* tx = addSource<TestBusSource>(QStringLiteral("Tx"), 802);
        makeTool();
        m_tool->addMessage(message("EngineData"));
        dbcItem()->modeBox()->setCurrentIndex(1);
        dbcItem()->txBox()->setCurrentIndex(1);
        dbcItem()->duplexBox()->setChecked(true);
        m_tool->startStopTrafficGeneration();
        const uchar b[2] = {1, 2};
        rx->inject(new KyCANFrameData(0x100, b, 2, 2, 0, 0));
        QTRY_COMPARE(tx->sentNow().size(), 1);
        tx->takeSent();
        tx->inject(new KyCANFrameData(0x100, b, 2, 2, 0, 0));
        tx->inject(new KyCANFrameData(0x101, b, 2, 2, 0, 0));
        QTRY_COMPARE(rx->sentNow(), QStringList{"101 0102"});
        rx->takeSent();
        rx->inject(new KyCANFrameData(0x101, b, 2, 2, 0, 0));
        QTest::qWait(150);
        QVERIFY(tx->takeSent().isEmpty());
        m_tool->startStopTrafficGeneration();
        m_tool->startStopTrafficGeneration();
        tx->inject(new KyCANFrameData(0x100, b, 2, 2, 0, 0));
        QTRY_COMPARE(rx->sentNow(), QStringList{"100 0102"});
    }

    // An item whose gateway cannot start stays stopped and is not counted.
    void gatewayStartErrors_data()
    {
        QTest::addColumn<int>("sources");
        QTest::addColumn<QString>("error");

        QTest::newRow("same source") << 1 << "ERROR: can start traffic-generator, no RX and TX are the same";
        QTest::newRow("no source") << 0 << "ERROR: can start traffic-generator, no TX source";
    }

    void gatewayStartErrors()
    {
        QFETCH(int, sources);
        if (sources > 0)
            addSource<TestBusSource>(QStringLiteral("Rx"), 801);
        makeTool();
        m_tool->addMessage(message("EngineData"));
        dbcItem()->modeBox()->setCurrentIndex(1);
        QSignalSpy started(m_tool, &KyCANSendTool::trafficGenerationStarted);
        m_log.clear();
        m_tool->startStopTrafficGeneration();
        QTEST(log().value(0), "error");
        QVERIFY(!m_tool->isRunning());
        QCOMPARE(child<QPushButton>("startStopButton")->text(), QStringLiteral("Start all"));
        QCOMPARE(started.count(), 1);
        QCOMPARE(started.first().at(0).toBool(), false);
        QVERIFY(!dbcItem()->isGatewayThreadRunning());
        QVERIFY(dbcItem()->modeBox()->isEnabled());
    }

    // A frame item deleted while the gateway runs leaves the table first:
    // frames of its message keep flowing, unrewritten, and nothing touches
    // the deleted item.
    void gatewayDeleteFrameWhileRunning()
    {
        auto* rx = addSource<TestBusSource>(QStringLiteral("Rx"), 801);
        auto* tx = addSource<TestBusSource>(QStringLiteral("Tx"), 802);
        makeTool();
        m_tool->addMessage(message("EngineData"));
        m_tool->addMessage(message("Sliders"));
        dbcItem()->modeBox()->setCurrentIndex(1);
        dbcItem()->txBox()->setCurrentIndex(1);
        signalItem("EngineData", "CoolantTemp")->rxTxBox()->setChecked(true);
        m_tool->startStopTrafficGeneration();
        std::atomic<bool> stop{false};
        std::thread feeder([&] {
            const uchar b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
            while (!stop.load()) {
                rx->inject(new KyCANFrameData(256, b, 8, 2, 0, 0));
                QThread::usleep(20);
            }
        });
        QTest::qWait(50);
        QCOMPARE(dbcItem()->gatewayMessages().size(), 2);
        m_tool->removeMessage(message("EngineData"));
        QCOMPARE(dbcItem()->gatewayMessages(), QList<KyDBCMessage*>{message("Sliders")});
        QTest::qWait(50);
        tx->takeSent();
        // The gateway goes on forwarding; on a busy machine the first frame
        // may take a while to cross.
        QStringList sent;
        const bool forwarded = QTest::qWaitFor(
            [&] { return (sent += tx->takeSent(), sent.contains(QStringLiteral("100 0102030405060708"))); }, 10000);
        stop = true;
        feeder.join();
        QVERIFY2(forwarded, qPrintable(sent.join(QLatin1Char(','))));
        m_tool->startStopTrafficGeneration();
    }
};

QTEST_MAIN(TestTrafficGenerator)
#include "tst_trafficgenerator.moc"
