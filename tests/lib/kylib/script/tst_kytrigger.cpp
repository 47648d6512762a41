/*
 * Follows a trigger from firing to action, first with a test subclass and then with the script
 * trigger that the factory makes. A firing ends in the triggered signal, at once or after the
 * delay, and the tests watch that signal together with property changes, log messages and a count
 * of stops. Loading and saving go through DOM elements, some of them with absent, out-of-range or
 * unresolvable values. Each test gets a new project and a source that is never added to it, so
 * looking that source up by id finds nothing.
 */
#include <QtTest/QtTest>

#include "kydata.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kyscripttrigger.h"
#include "kyscripttriggerdescriptor.h"
#include "kysource.h"
#include "kytesttrigger.h"
#include "kytrigger.h"
#include "kytriggerdescriptor.h"
#include "kytriggerfactory.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtXml/QDomDocument>

namespace {

// The least a source needs to be watched by a trigger: a text, a parameter list and no data. The
// protected destructor keeps it off the stack and out of reach of a plain delete, so it is held
// through KyReference.
class TestSource : public KySource
{
    Q_OBJECT
public:
    // Serves as both object text and display text, and becomes the left half of texts such as "CAN
    // 1 -> Trigger #0".
    QString displayText = QStringLiteral("CAN 1");

    const QString getObjectText() override { return displayText; }
    QIcon getIcon() override { return QIcon(); }
    QString getDisplayText() const override { return displayText; }
    KyReference<KyData> getData(int) override { return {}; }
    // Given with parentheses. A script trigger returns the list in this form but saves it without
    // them, as scriptTriggerPersistence checks.
    QString getScriptParameters() override { return QStringLiteral("(time,value)"); }
    qint64 getPresentationTimeOffsetInUs() const override { return 0; }

protected:
    ~TestSource() override = default;
};

} // namespace

class TestKyTrigger : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void triggeredCarriesActionId_data();
    void triggeredCarriesActionId();
    void actionDelay();
    void markerAndAction();
    void disableStops();
    void saveAndLoad();
    void loadDefaultsAndRefusals();
    void loadWithoutProject();
    void watchedSourceRemoved();

    void scriptTriggerRegistered();
    void scriptTriggerFromFactory();
    void scriptTriggerPersistence();

private:
    QTemporaryDir m_dir;
    KyReference<KyProject> m_project;
    KyReference<TestSource> m_source;
    // Only creates elements. They are not appended to it, so tests that share the document do not
    // see each other's elements.
    QDomDocument m_document;
};

void TestKyTrigger::init()
{
    QVERIFY(m_dir.isValid());
    m_project = new KyProject(QStringLiteral("p"), m_dir.path());
    m_source = new TestSource;
    // Set by hand, because the source does not join the project. saveAndLoad expects this number
    // as source_id.
    m_source->setObjectID(40);
}

void TestKyTrigger::cleanup()
{
    m_source.reset();
    m_project.reset();
}

void TestKyTrigger::triggeredCarriesActionId_data()
{
    QTest::addColumn<int>("actionId");
    QTest::newRow("start record") << int(KyProject::StartRecord);
    QTest::newRow("stop record") << int(KyProject::StopRecord);
    QTest::newRow("log event") << int(KyProject::LogEvent);
    QTest::newRow("set bookmark") << int(KyProject::SetBookmark);
}

void TestKyTrigger::triggeredCarriesActionId()
{
    QFETCH(int, actionId);
    // Held by reference like the sources; the spy below needs the trigger alive to the end of the
    // test.
    KyReference<KyTestTrigger> trigger(new KyTestTrigger(m_project.data(), m_source.data()));
    trigger->setActionID(actionId);
    QSignalSpy spy(trigger.data(), &KyTrigger::triggered);
    trigger->fire(QStringLiteral("value 4"));
    // No delay: emitted inside the firing.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), actionId);
    QCOMPARE(trigger->getTriggerReason(), QStringLiteral("value 4"));
    // Whether there is a reset condition follows from the action alone: ids 2 and 3 have one, the
    // others do not. LogEvent is 2, the value that scriptTriggerPersistence loads as action_id.
    QCOMPARE(trigger->hasResetCondition(), actionId == 2 || actionId == 3);
}

void TestKyTrigger::actionDelay()
{
    KyReference<KyTestTrigger> trigger(new KyTestTrigger(m_project.data(), m_source.data()));
    trigger->setActionDelay(300);
    QCOMPARE(trigger->getActionDelay(), 300);
    QSignalSpy spy(trigger.data(), &KyTrigger::triggered);

    // Two firings 60 ms apart give one action, 300 ms after the second, with
    // the action current at that moment.
    trigger->fire(QStringLiteral("first"));
    QTest::qWait(60);
    // Started just before the second firing, so the measured time cannot be shorter than the real
    // wait. The limit of 290 leaves 10 ms for a timer that fires slightly early.
    QElapsedTimer sinceSecond;
    sinceSecond.start();
    trigger->fire(QStringLiteral("second"));
    // Changed while the delay is already running. The spy must still see this id, so the id is
    // read when the delay ends and not when the trigger fires.
    trigger->setActionID(KyProject::SetBookmark);
    // No events have been processed since the second firing, so a count above 0 would mean that
    // the delay was skipped.
    QCOMPARE(spy.count(), 0);
    QTRY_COMPARE(spy.count(), 1);
    QVERIFY(sinceSecond.elapsed() >= 290);
    QCOMPARE(spy.at(0).at(0).toInt(), int(KyProject::SetBookmark));
    QCOMPARE(trigger->getTriggerReason(), QStringLiteral("second"));

    // Stopping during the delay drops the action.
    trigger->fire(QStringLiteral("third"));
    trigger->stop();
    // Longer than the 300 ms delay, so an action that survived stop() would have been counted by
    // now.
    QTest::qWait(400);
    QCOMPARE(spy.count(), 1);

    // 0, and a negative value from a damaged file, mean no delay.
    trigger->setActionDelay(-20);
    QCOMPARE(trigger->getActionDelay(), 0);
    trigger->fire(QStringLiteral("fourth"));
    // Checked without returning to the event loop: with a delay of 0 the signal is emitted inside
    // fire().
    QCOMPARE(spy.count(), 2);
}

void TestKyTrigger::markerAndAction()
{
    // A trigger may be made without a source; marker and action work all the same.
    KyReference<KyTestTrigger> trigger(new KyTestTrigger(m_project.data(), nullptr));
    QCOMPARE(trigger->getMarkerID(), QStringLiteral("marker0"));
    // Valid indexes run from 0 to 9. The calls with 10 and -1 are ignored rather than clamped, so
    // 9 stays in place.
    trigger->setMarkerIndex(9);
    trigger->setMarkerIndex(10);
    trigger->setMarkerIndex(-1);
    QCOMPARE(trigger->getMarkerIndex(), 9);
    QCOMPARE(trigger->getMarkerID(), QStringLiteral("marker9"));
    QCOMPARE(trigger->getMarkerList().size(), 10);
    QCOMPARE(trigger->getMarkerList().last(), QStringLiteral("marker9"));
    QCOMPARE(trigger->getActionList(), QStringList({QStringLiteral("Start record"), QStringLiteral("Stop record"),
                                                    QStringLiteral("Log event"), QStringLiteral("Set bookmark")}));

    // Created after the marker calls, so that only the changes of the action are counted.
    QSignalSpy changed(trigger.data(), &KyComponent::propertyChanged);
    // The marker matters for some actions only. Choosing log event makes it visible, and the
    // change is announced under the name "marker", not under that of the action.
    trigger->setActionID(KyProject::LogEvent);
    QVERIFY(trigger->isMarkerVisible());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("marker"));
    trigger->setActionID(KyProject::LogEvent); // unchanged: nothing
    QCOMPARE(changed.count(), 1);
    trigger->setActionID(KyProject::SetBookmark);
    QVERIFY(!trigger->isMarkerVisible());

    // Spaces at both ends are removed before the name is stored.
    trigger->setNickName(QStringLiteral("  door  "));
    QCOMPARE(trigger->getNickName(), QStringLiteral("door"));
}

void TestKyTrigger::disableStops()
{
    KyReference<KyTestTrigger> trigger(new KyTestTrigger(m_project.data(), m_source.data()));
    QList<QAction*> actions = trigger->actions(nullptr);
    // Picked by position: the test relies on Disable being the last action in the list.
    QAction* disable = actions.last();
    QCOMPARE(disable->text(), QStringLiteral("Disable"));
    QVERIFY(disable->isCheckable());

    disable->setChecked(true);
    QVERIFY(trigger->isDisabled());
    QCOMPARE(trigger->stops, 1);
    // Enabling again stops the trigger too, so the count rises with the switch in either
    // direction.
    disable->setChecked(false);
    QVERIFY(!trigger->isDisabled());
    QCOMPARE(trigger->stops, 2);

    // Through the property: the action follows, one stop per call.
    trigger->setProperty("disabled", true);
    QVERIFY(disable->isChecked());
    // Setting the property also checks the action. That must not come back to the trigger as
    // another change, or the count would be 4.
    QCOMPARE(trigger->stops, 3);
}

void TestKyTrigger::saveAndLoad()
{
    KyReference<KyTestTrigger> trigger(new KyTestTrigger(m_project.data(), m_source.data()));
    trigger->setObjectID(17);
    trigger->setObjectName(QStringLiteral("doorTrigger"));
    trigger->setNickName(QStringLiteral("Door"));
    trigger->setActionDelay(250);
    trigger->setActionID(KyProject::LogEvent);
    trigger->setMarkerIndex(4);
    trigger->setDisabled(true);
    // The line break only has to survive in the DOM, since the element is handed over in memory
    // and never written out as text.
    trigger->setCommentText(QStringLiteral("line 1\nline 2"));

    QDomElement e = m_document.createElement(QStringLiteral("Trigger"));
    trigger->save(m_document, e);
    // The test trigger saves itself under the type name of the script trigger.
    QCOMPARE(e.attribute(QStringLiteral("type")), QStringLiteral("script-trigger"));
    QCOMPARE(e.attribute(QStringLiteral("object_id")), QStringLiteral("17"));
    QCOMPARE(e.attribute(QStringLiteral("source_id")), QStringLiteral("40"));
    // A plain source is stored by its own id alone, without an originator.
    QVERIFY(!e.hasAttribute(QStringLiteral("originator_id")));
    QCOMPARE(e.attribute(QStringLiteral("disabled")), QStringLiteral("1"));

    // Starts without a source and keeps none: id 40 is saved in the element, but the project has
    // no such source. The other values must load even so.
    KyReference<KyTestTrigger> copy(new KyTestTrigger(m_project.data(), nullptr));
    copy->load(e);
    QCOMPARE(copy->getObjectID(), quint64(17));
    QCOMPARE(copy->objectName(), QStringLiteral("doorTrigger"));
    QCOMPARE(copy->getNickName(), QStringLiteral("Door"));
    QCOMPARE(copy->getActionDelay(), 250);
    QCOMPARE(copy->getActionID(), int(KyProject::LogEvent));
    QCOMPARE(copy->getMarkerIndex(), 4);
    QVERIFY(copy->isDisabled());
    QCOMPARE(copy->getCommentText(), QStringLiteral("line 1\nline 2"));

    // A trigger without source saves no source keys but its comment.
    QDomElement noSource = m_document.createElement(QStringLiteral("Trigger"));
    copy->save(m_document, noSource);
    QVERIFY(!copy->getSource());
    QVERIFY(!noSource.hasAttribute(QStringLiteral("source_id")));
    QVERIFY(!noSource.hasAttribute(QStringLiteral("originator_id")));
    QCOMPARE(noSource.attribute(QStringLiteral("comment_text")), QStringLiteral("line 1\nline 2"));
}

void TestKyTrigger::loadDefaultsAndRefusals()
{
    KyReference<KyTestTrigger> trigger(new KyTestTrigger(m_project.data(), nullptr));
    // Marker and action are set to chosen values first, so that a value kept by load() can be told
    // from one set by it.
    trigger->setMarkerIndex(3);
    trigger->setActionID(KyProject::StopRecord);

    QDomElement e = m_document.createElement(QStringLiteral("Trigger"));
    // Indexes end at 9, so 12 is refused and the 3 set above stays.
    e.setAttribute(QStringLiteral("marker_index"), QStringLiteral("12"));
    e.setAttribute(QStringLiteral("originator_id"), QStringLiteral("99"));
    e.setAttribute(QStringLiteral("source_id"), QStringLiteral("40"));
    e.setAttribute(QStringLiteral("comment_text"), QStringLiteral("not read"));
    QSignalSpy log(trigger.data(), &KyComponent::newLogMessage);
    trigger->load(e);

    // The element has no object_id, and the trigger must stay without an id instead of taking a
    // made-up one.
    QVERIFY(!trigger->isObjectIDSet());
    QCOMPARE(trigger->getMarkerIndex(), 3); // out of range: kept
    QCOMPARE(trigger->getActionID(), int(KyProject::StopRecord)); // absent: kept
    QCOMPARE(trigger->getActionDelay(), 0);
    QVERIFY(!trigger->isDisabled());
    // No presenter has id 99: the load ends before the source and comment.
    QCOMPARE(log.count(), 1);
    QCOMPARE(log.at(0).at(0).toString(), QStringLiteral("(test trigger) ERROR: No valid source_id or originator_id"));
    QVERIFY(!trigger->getSource());
    QVERIFY(trigger->getCommentText().isEmpty());
}

// Without a project nothing can be looked up: the trigger reads its own
// values and stays without a source.
void TestKyTrigger::loadWithoutProject()
{
    KyReference<KyTestTrigger> trigger(new KyTestTrigger(nullptr, nullptr));
    QDomElement e = m_document.createElement(QStringLiteral("Trigger"));
    e.setAttribute(QStringLiteral("object_id"), QStringLiteral("5"));
    // The same unknown ids as in loadDefaultsAndRefusals. There the failed lookup ends the load
    // before the comment; here, with no project to search, the comment is still read.
    e.setAttribute(QStringLiteral("originator_id"), QStringLiteral("99"));
    e.setAttribute(QStringLiteral("source_id"), QStringLiteral("40"));
    e.setAttribute(QStringLiteral("comment_text"), QStringLiteral("kept"));
    QSignalSpy log(trigger.data(), &KyComponent::newLogMessage);
    trigger->load(e);
    QCOMPARE(trigger->getObjectID(), quint64(5));
    QVERIFY(!trigger->getSource());
    QCOMPARE(trigger->getCommentText(), QStringLiteral("kept"));
    // The missing source is still reported, once.
    QCOMPARE(log.count(), 1);
}

void TestKyTrigger::watchedSourceRemoved()
{
    KyReference<KyTestTrigger> trigger(new KyTestTrigger(m_project.data(), m_source.data()));
    KyReference<TestSource> other(new TestSource);
    QSignalSpy deleteMe(trigger.data(), &KyComponent::deleteComponent);
    QSignalSpy changed(trigger.data(), &KyComponent::propertyChanged);

    // The test emits the project's signal itself. Nothing is really removed, only the trigger's
    // reaction is checked.
    emit m_project->componentRemoved(other.data());
    QCOMPARE(deleteMe.count(), 0);
    // The removal of a source that is not watched still announces a change of "source", but does
    // not ask for deletion.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toString(), QStringLiteral("source"));

    emit m_project->componentRemoved(m_source.data());
    QCOMPARE(deleteMe.count(), 1);
    // The trigger does not delete itself. It sends its own pointer in the signal and leaves the
    // deletion to the receiver.
    QCOMPARE(deleteMe.at(0).at(0).value<KyComponent*>(), static_cast<KyComponent*>(trigger.data()));
    // An ordinary source stays watched: only slave sources are detached.
    QCOMPARE(trigger->getSource().data(), static_cast<KySource*>(m_source.data()));
}

void TestKyTrigger::scriptTriggerRegistered()
{
    // Counts all matches instead of stopping at the first, so a kind that is registered twice
    // fails the test.
    int found = 0;
    const QList<KyTriggerDescriptor*> kinds = KyTriggerFactory::instance()->getTriggerList();
    for (KyTriggerDescriptor* descriptor : kinds) {
        if (descriptor->getName() == QLatin1String("script-trigger")) {
            ++found;
            QCOMPARE(descriptor->getDescription(), QStringLiteral("Expression trigger"));
            QCOMPARE(descriptor, static_cast<KyTriggerDescriptor*>(KyScriptTriggerDescriptor::instance()));
            QVERIFY(descriptor->isSourceCompatible(m_source.data()));
        }
    }
    QCOMPARE(found, 1);
}

void TestKyTrigger::scriptTriggerFromFactory()
{
    KyReference<KyTrigger> trigger(
        KyTriggerFactory::instance()->create(m_project.data(), m_source.data(), QStringLiteral("script-trigger")));
    // Gives null if the factory made some other kind of trigger; the check after it must come
    // before script is used.
    auto* script = qobject_cast<KyScriptTrigger*>(trigger.data());
    QVERIFY(script);
    QCOMPARE(trigger->getSource().data(), static_cast<KySource*>(m_source.data()));
    QCOMPARE(trigger->getTriggerDescriptor(), static_cast<KyTriggerDescriptor*>(KyScriptTriggerDescriptor::instance()));
    QVERIFY(!trigger->getOriginator());
    // Nobody set the parameters here: a new trigger takes over the list of its source.
    QCOMPARE(script->getParameters(), QStringLiteral("(time,value)"));

    QCOMPARE(trigger->getObjectText(), QStringLiteral("CAN 1 -> Trigger #0"));
    // The number shown is the index plus one, so 1 reads as #2. Before an index is set the text
    // says #0.
    trigger->setDisplayIndex(1);
    QCOMPARE(trigger->getObjectText(), QStringLiteral("CAN 1 -> Trigger #2"));
    // The nickname replaces the "Trigger #2" part only; the source's name stays in front.
    trigger->setNickName(QStringLiteral("Speed"));
    QCOMPARE(trigger->getObjectText(), QStringLiteral("CAN 1 -> Speed"));

    // Started with an empty body it compiles quietly and never fires.
    QSignalSpy fired(trigger.data(), &KyTrigger::triggered);
    QSignalSpy log(trigger.data(), &KyComponent::newLogMessage);
    trigger->start();
    QCOMPARE(log.count(), 0);
    QVERIFY(!trigger->isTriggered());
    QCOMPARE(fired.count(), 0);
    trigger->stop();
}

void TestKyTrigger::scriptTriggerPersistence()
{
    // Filled by hand and not by save(), so the attribute names are fixed here as the stored
    // format. Renaming one in both load and save would still fail this test.
    QDomElement e = m_document.createElement(QStringLiteral("Trigger"));
    e.setAttribute(QStringLiteral("type"), QStringLiteral("script-trigger"));
    e.setAttribute(QStringLiteral("object_id"), QStringLiteral("12"));
    e.setAttribute(QStringLiteral("action_id"), QStringLiteral("2"));
    e.setAttribute(QStringLiteral("script_body"), QStringLiteral("return value > 3;"));
    e.setAttribute(QStringLiteral("script_reset_condition"), QStringLiteral("return value < 1;"));
    e.setAttribute(QStringLiteral("script_init"), QStringLiteral("var n = 0;"));
    e.setAttribute(QStringLiteral("trigger_mode"), QStringLiteral("1"));
    e.setAttribute(QStringLiteral("trigger_on_state_change"), QStringLiteral("1"));
    QDomElement ext = m_document.createElement(QStringLiteral("ExtTrigger"));
    // No source has the id 41, so this child cannot be resolved and must be missing when the
    // trigger is saved again.
    ext.setAttribute(QStringLiteral("source_id"), QStringLiteral("41"));
    e.appendChild(ext);

    KyReference<KyTrigger> trigger(KyTriggerFactory::instance()->load(m_project.data(), e));
    auto* script = qobject_cast<KyScriptTrigger*>(trigger.data());
    QVERIFY(script);
    QCOMPARE(script->getObjectID(), quint64(12));
    // This action alone would bring a reset condition. The row found hidden below is therefore the
    // effect of trigger_mode 1.
    QCOMPARE(script->getActionID(), int(KyProject::LogEvent));
    QCOMPARE(script->getBody(), QStringLiteral("return value > 3;"));
    QCOMPARE(script->getResetCondition(), QStringLiteral("return value < 1;"));
    QCOMPARE(script->property("body").toString(), QStringLiteral("return value > 3;"));
    // Extended mode hides the reset condition row.
    QVERIFY(!script->property("resetConditionVisible").toBool());
    QVERIFY(script->property("editTriggerVisible").toBool());
    // No source with id -1 in the project.
    QCOMPARE(script->getObjectText(), QStringLiteral("Unknown -> Trigger12"));

    QDomDocument out;
    QDomElement saved = out.createElement(QStringLiteral("Trigger"));
    script->save(out, saved);
    QCOMPARE(saved.attribute(QStringLiteral("type")), QStringLiteral("script-trigger"));
    QCOMPARE(saved.attribute(QStringLiteral("script_body")), QStringLiteral("return value > 3;"));
    // Saved although its row is hidden in this mode, so the text is not lost by a save in extended
    // mode.
    QCOMPARE(saved.attribute(QStringLiteral("script_reset_condition")), QStringLiteral("return value < 1;"));
    QCOMPARE(saved.attribute(QStringLiteral("script_init")), QStringLiteral("var n = 0;"));
    QCOMPARE(saved.attribute(QStringLiteral("trigger_mode")), QStringLiteral("1"));
    QCOMPARE(saved.attribute(QStringLiteral("trigger_on_state_change")), QStringLiteral("1"));
    // The loaded element had no such attribute, which counts as off. A new trigger starts with it
    // on, as the last check of this test shows.
    QCOMPARE(saved.attribute(QStringLiteral("synchronize_trigger_data")), QStringLiteral("0"));
    // An extra source the project does not have is dropped.
    QVERIFY(saved.firstChildElement(QStringLiteral("ExtTrigger")).isNull());

    // A trigger made for a source saves that source's parameter names.
    KyReference<KyTrigger> fresh(
        KyTriggerFactory::instance()->create(m_project.data(), m_source.data(), QStringLiteral("script-trigger")));
    QDomElement freshSaved = out.createElement(QStringLiteral("Trigger"));
    fresh->save(out, freshSaved);
    // Stored without the parentheses that getParameters() returns.
    QCOMPARE(freshSaved.attribute(QStringLiteral("parameters")), QStringLiteral("time,value"));
    QCOMPARE(freshSaved.attribute(QStringLiteral("synchronize_trigger_data")), QStringLiteral("1"));
}

QTEST_MAIN(TestKyTrigger)
#include "tst_kytrigger.moc"
