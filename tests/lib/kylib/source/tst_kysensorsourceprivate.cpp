// The sensor-source machinery shared by the DAQ, Victron and heart-rate
// sources: signal keys, finding or making a value's sensor signal, the graph
// actions of the table and single-signal forms, the "Slave" elements and the
// sensor CSV rows. GUI thread, against a real project and test graphs.
#include <QtTest/QtTest>

#include "kymultisourcepresenterdescriptor.h"
#include "kyparameterinfo.h"
#include "kyproject.h"
#include "kysensorcsvexporter.h"
#include "kysensordata.h"
#include "kysensorsignalsource.h"
#include "kysensorsourceprivate.h"
#include "kytestpacketsource.h"
#include "kytestpresenter.h"
#include "kytestproject.h"
#include "kytypeids.h"

#include <QtScript/QScriptValue>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// A row's position is its value index, so the valid indices are 0 to 2. "state" has no unit, which
// covers names printed without a bracketed unit. The list is a function-local static, so the
// returned reference stays valid for the whole run.
const QList<ParameterInfo>& table()
{
    static const QList<ParameterInfo> t{
        {QStringLiteral("adc0"), KySensorData::UnitVolt, -20.0, 20.0},
        {QStringLiteral("current"), KySensorData::UnitAmpere, 0.0, 5.0},
        {QStringLiteral("state"), KySensorData::UnitNone, -0.5, 5.5},
    };
    return t;
}

// One row, so 0 is the sole valid index of the single-signal form.
const QList<ParameterInfo>& singleTable()
{
    static const QList<ParameterInfo> t{{QStringLiteral("HR"), KySensorData::UnitBeatsPerMinute, 0.0, 250.0}};
    return t;
}

// A data source with the sensor machinery in either form, as the sensor
// sources hold it.
class SensorSource : public KyTestPacketSource
{
    Q_OBJECT
public:
    // The form also picks the table, so a test can't pair a form with the wrong one. A second
    // source in the same project needs another id (the load tests pass 41 and 42), because the id
    // is part of each signal key.
    SensorSource(KyProject* project, KySensorSourcePrivate::Form form, quint64 id = 40)
        : KyTestPacketSource(project, id),
          d(new KySensorSourcePrivate(this, project,
                                      form == KySensorSourcePrivate::TableForm ? table() : singleTable(), form))
    {
    }
    QString getDisplayText() const override { return displayText; }
    // Returns the sensor actions alone, without those of the base class, so the tests can check
    // exact counts and positions.
    QList<QAction*> actions(QWidget* parent) override { return d->sensorActions(parent); }

    // Public so that a test can rename the source after its signals were made.
    QString displayText = QStringLiteral("Sensor 0");
    std::unique_ptr<KySensorSourcePrivate> d;

protected:
    // Protected because the source is reference counted: tests hold it in a KyReference and can't
    // delete it directly or put it on the stack.
    ~SensorSource() override = default;
};

// The graph kind as the sensor sources look it up ("graph-presenter").
class Graph;
// A test that needs graphs keeps one of these alive as a local object; noGraphKind builds none and
// expects the lookup to fail. createPresenter is defined further down because Graph is still an
// incomplete type here.
class GraphKind : public KyMultiSourcePresenterDescriptor
{
    Q_OBJECT
public:
    GraphKind() : KyMultiSourcePresenterDescriptor(QStringLiteral("graph-presenter"), QStringLiteral("Graph")) {}
    QIcon getIcon() override { return QIcon(); }
    KyPresenter* createPresenter(KyProject* project, const QList<KyReference<KySource>>& sources) override;
};

class Graph : public KyTestMultiPresenter
{
    Q_OBJECT
public:
    Graph(KyProject* project, const QList<KyReference<KySource>>& sources, GraphKind* kind)
        : KyTestMultiPresenter(project, sources), m_kind(kind)
    {
    }
    KyPresenterDescriptor* getDescriptor() override { return m_kind; }

protected:
    ~Graph() override = default;

private:
    GraphKind* m_kind;
};

// Passes itself along so that the graph can name its kind in getDescriptor().
KyPresenter* GraphKind::createPresenter(KyProject* project, const QList<KyReference<KySource>>& sources)
{
    return new Graph(project, sources, this);
}

// A sensor sample of the family prefix with the given values.
class Sample : public KySensorData
{
public:
    Sample(qint64 t, QVector<double> v) : KySensorData(t), m_values(std::move(v)) {}
    // The family sits in the top 16 bits and the low bits tell its members apart. The cast comes
    // before the shift so that the shift by 48 is done in 64 bits.
    quint64 getTypeID() const override { return (quint64(KyTypeId::SensorFamily) << 48) | 1; }
    QByteArray toByteArray() override { return {}; }
    bool equals(KyData*) override { return false; }
    QScriptValue toScriptValue(QScriptEngine*) override { return {}; }
    QObject* createQData() override { return nullptr; }
    Accuracy getSensorAccuracy() const override { return AccuracyHigh; }
    unsigned int getNumberOfValues() const override { return unsigned(m_values.size()); }
    // Each value claims the same unit and name whatever its index, so the column titles checked in
    // csvRows can't stem from the sample. An index past the end trips the assertion in at().
    Value getValue(unsigned int i) const override { return {UnitVolt, QStringLiteral("v"), m_values.at(int(i))}; }

private:
    QVector<double> m_values;
};

// Its id 0x1234 has nothing in the top 16 bits, so it carries no family prefix, and it doesn't
// derive from KySensorData either.
class NotASample : public KyData
{
public:
    NotASample() : KyData(1) {}
    quint64 getTypeID() const override { return 0x1234; }
    QByteArray toByteArray() override { return {}; }
    bool equals(KyData*) override { return false; }
    QScriptValue toScriptValue(QScriptEngine*) override { return {}; }
    QObject* createQData() override { return nullptr; }
};

class Exporter : public KySensorCSVExporter
{
public:
    using KySensorCSVExporter::KySensorCSVExporter;
};

// Lists the sensor signals below one source in the order of the project's slave list; saveAndLoad
// relies on that order. Filtering by parent lets two sources share a project without mixing their
// counts. The pointers hold no reference, so they are good only while something else keeps the
// signals.
QList<KySensorSignalSource*> signalsOf(KyProject* project, KySource* parent)
{
    QList<KySensorSignalSource*> list;
    for (const KyReference<KySlaveSource>& s : project->getSlaveSourceList())
        if (s->getParentSource().data() == parent)
            if (auto* signal = qobject_cast<KySensorSignalSource*>(s.data()))
                list << signal;
    return list;
}

// Keeps the order of the project's presenter list, which the tests compare with the order of the
// "Add to graph" entries.
QList<Graph*> graphsOf(KyProject* project)
{
    QList<Graph*> list;
    for (const KyReference<KyPresenter>& p : project->getPresenterList())
        if (auto* g = qobject_cast<Graph*>(p.data()))
            list << g;
    return list;
}

// The entry's "Create new graph" and "Add to graph" of a table-form action.
QAction* createEntry(QAction* parameter)
{
    // Found by position, not by text; tableFormGraphActions checks the texts once for both
    // helpers. value() yields null instead of asserting if the entry is absent.
    return parameter->menu()->actions().value(0);
}
// This action is itself a sub-menu holder: its own menu has one action per graph in the project.
QAction* addEntry(QAction* parameter)
{
    return parameter->menu()->actions().value(1);
}

} // namespace

class TestKySensorSourcePrivate : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before each test function and each data row, so object ids, signals and
    // graphs never carry over.
    void init()
    {
        m_dir.reset(new QTemporaryDir);
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->path());
    }
    void cleanup()
    {
        // The project goes first because it was opened on the directory's path, and the directory
        // is deleted from disk along with m_dir.
        m_project.reset();
        m_dir.reset();
    }

    void fieldNamesAndKey()
    {
        QCOMPARE(ParameterInfo::fieldNameList(table()),
                 QStringList({QStringLiteral("adc0(V)"), QStringLiteral("current(A)"), QStringLiteral("state")}));
        // The key is the display text, "_", the value index, "#" and the source's object id: here
        // index 3 of source 12.
        QCOMPARE(KySensorSourcePrivate::signalKey(QStringLiteral("MccDAQ 0"), 3, 12), QStringLiteral("MccDAQ 0_3#12"));
    }

    // The valid indices are 0 to 2, so -1 and 3 are the nearest bad values on either side.
    void signalLookup_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("made");
        QTest::newRow("first") << 0 << true;
        QTest::newRow("last") << 2 << true;
        QTest::newRow("negative") << -1 << false;
        QTest::newRow("table size") << 3 << false;
    }
    // A signal is made from its table entry once and found again by its
    // key, also after the source's display text changed.
    void signalLookup()
    {
        QFETCH(int, index);
        QFETCH(bool, made);
        KyReference<SensorSource> source(new SensorSource(m_project.data(), KySensorSourcePrivate::TableForm));
        m_project->addDataSource(source.data());
        // Read before the lookup, since making the signal uses this id up.
        const quint64 nextId = m_project->peekNextObjectID();

        // An id of -1 asks for the project's next free id.
        const KyReference<KySensorSignalSource> signal = source->d->getSensorSignal(index, -1);
        QCOMPARE(bool(signal), made);
        // A refused index must leave nothing behind in the project, besides returning a null
        // reference.
        QCOMPARE(signalsOf(m_project.data(), source.data()).size(), made ? 1 : 0);
        if (!made)
            return;
        // Reached for valid indices only; at() would assert on -1 or 3.
        const ParameterInfo& p = table().at(index);
        QCOMPARE(signal->getObjectID(), nextId);
        QCOMPARE(signal->getValueIndex(), index);
        QCOMPARE(signal->getDisplayText(), p.name);
        QCOMPARE(signal->getUnit(), p.unitText());
        QCOMPARE(signal->getMinimum(), p.minimum);
        QCOMPARE(signal->getMaximum(), p.maximum);
        QCOMPARE(signal->getSignalKey(),
                 KySensorSourcePrivate::signalKey(QStringLiteral("Sensor 0"), index, source->getObjectID()));

        source->displayText = QStringLiteral("Sensor 5");
        // The signal exists already, so the id 999 is ignored: an id counts only when a signal is
        // made.
        QCOMPARE(source->d->getSensorSignal(index, 999).data(), signal.data());
        QCOMPARE(signalsOf(m_project.data(), source.data()).size(), 1);
        // A given id is used as such.
        const KyReference<KySensorSignalSource> other = source->d->getSensorSignal(index == 0 ? 1 : 0, 777);
        // The index asked for is 1 in row "first" and 0 in row "last". Neither has a signal yet,
        // so 777 goes to a new one.
        QCOMPARE(other->getObjectID(), quint64(777));
    }

    // Each table entry has its own sub-menu; "Add to graph" follows the
    // project's graphs; two new graphs of a value share its one signal; a
    // graph deleted after the menu was made is left alone.
    void tableFormGraphActions()
    {
        // Has to exist before "Create new graph" is triggered, as the action looks the kind up.
        GraphKind kind;
        KyReference<SensorSource> source(new SensorSource(m_project.data(), KySensorSourcePrivate::TableForm));
        m_project->addDataSource(source.data());
        QWidget menuParent;

        QList<QAction*> actions = source->actions(&menuParent);
        QCOMPARE(actions.size(), 3);
        QCOMPARE(actions.at(1)->text(), QStringLiteral("current"));
        QCOMPARE(createEntry(actions.at(1))->text(), QStringLiteral("Create new graph"));
        QCOMPARE(addEntry(actions.at(1))->text(), QStringLiteral("Add to graph"));
        // No graph exists yet, so the entry is present but disabled and its menu is empty.
        QVERIFY(!addEntry(actions.at(1))->isEnabled());
        QVERIFY(addEntry(actions.at(1))->menu()->actions().isEmpty());

        createEntry(actions.at(1))->trigger();
        // The menu is fetched afresh, but "current" now has a signal, which the second graph must
        // reuse.
        actions = source->actions(&menuParent);
        createEntry(actions.at(1))->trigger();
        const QList<Graph*> graphs = graphsOf(m_project.data());
        QCOMPARE(graphs.size(), 2);
        QCOMPARE(signalsOf(m_project.data(), source.data()).size(), 1);
        KySensorSignalSource* current = signalsOf(m_project.data(), source.data()).first();
        QCOMPARE(current->getValueIndex(), 1);
        for (Graph* g : graphs)
            QCOMPARE(g->getSourceReferenceList().value(0).data(), static_cast<KySource*>(current));

        // The next menu lists both graphs, for every entry.
        actions = source->actions(&menuParent);
        // Uses "state", which has no signal so far; triggering an entry below has to make it
        // first.
        QAction* add = addEntry(actions.at(2));
        QVERIFY(add->isEnabled());
        const QList<QAction*> entries = add->menu()->actions();
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0)->text(), graphs.at(0)->getObjectText());
        // In the table form the entry's data is a list with the graph's object id at position 1.
        // The single-signal form stores the bare id.
        QCOMPARE(entries.at(1)->data().toList().value(1).toULongLong(), graphs.at(1)->getObjectID());
        entries.at(1)->trigger();
        entries.at(1)->trigger(); // already there: not added twice
        // The graph began with "current"; "state" was triggered twice but counts once, giving 2
        // and not 3.
        QCOMPARE(graphs.at(1)->getSourceReferenceList().size(), 2);
        QCOMPARE(qobject_cast<KySensorSignalSource*>(graphs.at(1)->getSourceReferenceList().at(1).data())
                     ->getValueIndex(),
                 2);

        // A graph deleted meanwhile: the stale entry does nothing.
        QAction* stale = addEntry(actions.at(0))->menu()->actions().at(0);
        // Keeps the graph object alive after the project drops it, so that its id can still be
        // read below.
        const KyReference<Graph> gone(graphs.at(0));
        // The next check needs the project to have removed the graph by the time the emit returns.
        emit gone->deleteComponent(gone.data());
        QVERIFY(!m_project->getPresenterMatching(gone->getObjectID()));
        // Two signals exist here, "current" and "state". The stale entry belongs to "adc0", which
        // has none, so a signal made before the graph is looked up would raise the count to 3.
        const int signalCount = signalsOf(m_project.data(), source.data()).size();
        stale->trigger();
        QCOMPARE(signalsOf(m_project.data(), source.data()).size(), signalCount);
    }

    // Without the graph kind "Create new graph" makes nothing, not even a
    // signal.
    void noGraphKind()
    {
        KyReference<SensorSource> source(new SensorSource(m_project.data(), KySensorSourcePrivate::TableForm));
        m_project->addDataSource(source.data());
        createEntry(source->actions(nullptr).at(0))->trigger();
        QVERIFY(m_project->getPresenterList().isEmpty());
        // A signal made ahead of the failed kind lookup would remain in the project and show up
        // here.
        QVERIFY(signalsOf(m_project.data(), source.data()).isEmpty());
    }

    // With a single value there is no sub-menu per table row: the two graph actions are the
    // top-level actions themselves.
    void singleSignalForm()
    {
        GraphKind kind;
        KyReference<SensorSource> source(new SensorSource(m_project.data(), KySensorSourcePrivate::SingleSignalForm));
        m_project->addDataSource(source.data());
        QList<QAction*> actions = source->actions(nullptr);
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions.at(0)->text(), QStringLiteral("Create new graph"));
        QCOMPARE(actions.at(1)->text(), QStringLiteral("Add to graph"));
        QVERIFY(!actions.at(1)->isEnabled());

        actions.at(0)->trigger();
        QCOMPARE(graphsOf(m_project.data()).size(), 1);
        // Made by hand with no sources, so whatever it holds at the end came from the "Add to
        // graph" entry. It is the second graph in the project, hence entry 1 below.
        KyReference<KyPresenter> other(kind.createPresenter(m_project.data(), {}));
        m_project->addPresenter(other.data());

        actions = source->actions(nullptr);
        QVERIFY(actions.at(1)->isEnabled());
        QAction* entry = actions.at(1)->menu()->actions().at(1);
        QCOMPARE(entry->data().toULongLong(), other->getObjectID());
        entry->trigger();
        const QList<KySensorSignalSource*> list = signalsOf(m_project.data(), source.data());
        // Both graphs were given the value, yet they share one signal.
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first()->getDisplayText(), QStringLiteral("HR"));
        QCOMPARE(static_cast<Graph*>(other.data())->getSourceReferenceList().value(0).data(),
                 static_cast<KySource*>(list.first()));
    }

    // Signals are saved in the project's order and come back under their
    // ids; a repeated value index finds the first signal; a bad index is
    // logged with the source's suffix and skipped.
    void saveAndLoad()
    {
        KyReference<SensorSource> source(new SensorSource(m_project.data(), KySensorSourcePrivate::TableForm));
        m_project->addDataSource(source.data());
        // Index 2 is made before index 0, so saving in index order would be told apart from saving
        // in the project's order.
        source->d->getSensorSignal(2, 501);
        source->d->getSensorSignal(0, 502);
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Source"));
        doc.appendChild(element);
        source->d->saveSignals(doc, element);
        // Attribute order in the text is the DOM's hash order: compared as
        // (source_id, value_index) pairs in element order.
        QStringList saved;
        for (QDomElement slave = element.firstChildElement(); !slave.isNull(); slave = slave.nextSiblingElement())
            saved << slave.tagName() + QLatin1Char(' ') + slave.attribute(QStringLiteral("source_id")) + QLatin1Char(' ')
                         + slave.attribute(QStringLiteral("value_index")) + QLatin1Char(' ')
                         + QString::number(slave.attributes().count());
        // Each string reads tag, id, value index and number of attributes. The closing 2 proves
        // that nothing besides the two named attributes is written.
        QCOMPARE(saved, (QStringList{"Slave 501 2 2", "Slave 502 0 2"}));

        QDomDocument stored;
        // Five cases: 601 is new, 602 repeats index 1, 603 is one past the table, 604 has no index
        // and is reported as -1, and 605 is nested in a group but must still be found.
        QVERIFY(stored.setContent(QStringLiteral(
            "<Source><Slave source_id=\"601\" value_index=\"1\"/><Slave source_id=\"602\" value_index=\"1\"/>"
            "<Slave source_id=\"603\" value_index=\"3\"/><Slave source_id=\"604\"/>"
            "<Group><Slave source_id=\"605\" value_index=\"2\"/></Group></Source>")));
        KyReference<SensorSource> loaded(
            new SensorSource(m_project.data(), KySensorSourcePrivate::TableForm, 41));
        m_project->addDataSource(loaded.data());
        // Attached before loading, or the messages would be missed.
        QSignalSpy log(loaded.data(), &KyComponent::newLogMessage);
        QDomElement root = stored.documentElement();
        loaded->d->loadSignals(root, QStringLiteral(" when loading settings for MccDAQ device."));

        const QList<KySensorSignalSource*> list = signalsOf(m_project.data(), loaded.data());
        // Only 601 and 605 become signals. Those of the first source, 501 and 502, are in the same
        // project but have another parent.
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0)->getObjectID(), quint64(601));
        QCOMPARE(list.at(0)->getValueIndex(), 1);
        QCOMPARE(list.at(1)->getObjectID(), quint64(605));
        QCOMPARE(list.at(1)->getValueIndex(), 2);
        // The two messages are for 603 and 604; the repeated index of 602 is not an error and logs
        // nothing.
        QCOMPARE(log.size(), 2);
        // Only the end is compared, so text in front of the message doesn't matter.
        QVERIFY(log.at(0).at(0).toString().endsWith(
            QStringLiteral("ERROR: Invalid parameter index 3 when loading settings for MccDAQ device.")));
        QVERIFY(log.at(1).at(0).toString().endsWith(QStringLiteral("ERROR: Invalid parameter index -1 when loading "
                                                                   "settings for MccDAQ device.")));
    }

    // The single-signal form keeps one signal: its id only.
    void singleSignalSaveAndLoad()
    {
        KyReference<SensorSource> source(new SensorSource(m_project.data(), KySensorSourcePrivate::SingleSignalForm));
        m_project->addDataSource(source.data());
        source->d->getSensorSignal(0, 71);
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Source"));
        doc.appendChild(element);
        source->d->saveSignals(doc, element);
        // With one attribute per element its order can't vary, so the text can be compared
        // directly, unlike in saveAndLoad. An indent of -1 adds no whitespace; any remaining line
        // break is removed.
        QCOMPARE(doc.toString(-1).remove(QLatin1Char('\n')), QStringLiteral("<Source><Slave source_id=\"71\"/></Source>"));

        QDomDocument stored;
        QVERIFY(stored.setContent(
            QStringLiteral("<Source><Slave source_id=\"81\"/><Slave source_id=\"82\" value_index=\"0\"/></Source>")));
        KyReference<SensorSource> loaded(
            new SensorSource(m_project.data(), KySensorSourcePrivate::SingleSignalForm, 42));
        m_project->addDataSource(loaded.data());
        QDomElement root = stored.documentElement();
        loaded->d->loadSignals(root, QString());
        const QList<KySensorSignalSource*> list = signalsOf(m_project.data(), loaded.data());
        // The second element resolves to the signal already made for 81, so its id 82 is dropped.
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.first()->getObjectID(), quint64(81));
    }

    void csvRows()
    {
        // Not added to the project: the exporter is given just the source and the table.
        KyReference<SensorSource> source(new SensorSource(m_project.data(), KySensorSourcePrivate::TableForm));
        KyReference<Exporter> exporter(new Exporter(source.data(), table()));
        QCOMPARE(exporter->getHeaderList(), QStringList({QStringLiteral("Timestamp(us)"), QStringLiteral("adc0(V)"),
                                                         QStringLiteral("current(A)"), QStringLiteral("state")}));
        // Seven values against a table of three: the row's length follows the sample, not the
        // header, so 8 fields are expected with the time stamp.
        const QVector<double> values{-0.0, 1.0, 3.14159265, 1e-7, 1234567.0, 0.0, -2.5};
        KyReference<Sample> s(new Sample(1234567890123LL, values));
        QStringList expected{QStringLiteral("1234567890123")};
        for (double v : values)
            expected << QString::number(v, 'g', 6);
        // The expected texts come from QString::number themselves, so three are pinned as
        // literals. Field 0 is the time stamp, so fields 3 to 5 are values 2 to 4: 3.14159265 is
        // cut to six digits and 1234567 turns to exponent form.
        QCOMPARE(expected.mid(3, 3), QStringList({"3.14159", "1e-07", "1.23457e+06"}));
        QCOMPARE(exporter->getDataList(s.data()), expected);
        // Anything but a sensor sample makes no row.
        KyReference<NotASample> frame(new NotASample);
        QVERIFY(exporter->getDataList(frame.data()).isEmpty());
    }

private:
    // Deletes the directory on disk when reset.
    std::unique_ptr<QTemporaryDir> m_dir;
    KyReference<KyTestProject> m_project;
};

// Creates the application object that the widgets, menus and actions above need.
QTEST_MAIN(TestKySensorSourcePrivate)
#include "tst_kysensorsourceprivate.moc"
