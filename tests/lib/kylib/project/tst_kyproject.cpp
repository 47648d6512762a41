/*
 * Tests the basics of a project object: its state after construction, the delivery of its
 * enumerations through queued signals, the icons of the core components and the signal for a
 * selected presenter. The tests build their own project in a temporary directory and share no
 * state. StateReceiver is the receiving end of the queued connection and records the last pair of
 * states and the number of calls.
 */
#include <QtTest/QtTest>

#include "kyproject.h"
#include "kyprojectqmlproxy.h"
#include "kypropertydescriptor.h"
#include "kyreference.h"
#include "kyallsessionsgroup.h"
#include "kyclonedsessionsgroup.h"
#include "kyscriptengine.h"
#include "kyscriptletcomponent.h"
#include "kysession.h"
#include "kysessiongroup.h"
#include "kysource.h"
#include "kytestpresenter.h"

#include <QtCore/QTemporaryDir>

// Receives the project's state change through a queued connection.
class StateReceiver : public QObject
{
    Q_OBJECT
public:
    // Both start as Idle, while the test sends Armed and Recording, so the expected values can
    // only come from a delivered call.
    KyProject::State previous = KyProject::Idle;
    KyProject::State current = KyProject::Idle;
    int calls = 0;

public slots:
    // The parameter types are written with their full scope because the string-based connect()
    // compares them as text with the SLOT() signature.
    void onStateChanged(KyProject::State prev_state, KyProject::State new_state)
    {
        previous = prev_state;
        current = new_state;
        ++calls;
    }
};

class TestKyProject : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void enumerationsTravelQueued();
    void componentIconsExist();
    void selectPresenter();
};

void TestKyProject::construction()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    KyReference<KyProject> project(new KyProject(QStringLiteral("Bench"), dir.path()));
    QCOMPARE(project->getObjectText(), QStringLiteral("Bench"));
    QCOMPARE(project->getDirectory(), dir.path());
    QVERIFY(!project->isReadOnlyResource());
    QCOMPARE(project->getCurrentState(), KyProject::Idle);
    // No object-name editor for a project: only its nine settings.
    QCOMPARE(project->getPropertyCount(), 9);
    for (int i = 0; i < project->getPropertyCount(); ++i)
        QVERIFY(project->getPropertyDescriptor(i)->getObjectText() != QStringLiteral("objectName"));

    // A QPointer becomes null when its object is destroyed. The engine is a child of the project,
    // so the check at the end shows that it went away together with the project.
    QPointer<KyScriptEngine> engine = project->getScriptEngine();
    QVERIFY(engine);
    QCOMPARE(engine->parent(), project.data());
    QCOMPARE(project->getQMLProxy()->parent(), project.data());
    // The order matters: a text's position corresponds to the value of the action, as with "Set
    // bookmark" at index 3 and SetBookmark, which is 3.
    QCOMPARE(project->getTriggerActionTextList(),
             QStringList({QStringLiteral("Start record"), QStringLiteral("Stop record"), QStringLiteral("Log event"),
                          QStringLiteral("Set bookmark")}));
    QVERIFY(project->getSourceList().isEmpty());
    QVERIFY(!project->getSourceMatching(0));

    // A path that starts with ":/" lies in Qt's resource system, which can't be written to.
    KyReference<KyProject> resource(new KyProject(QStringLiteral("Demo"), QStringLiteral(":/projects/demo")));
    QVERIFY(resource->isReadOnlyResource());

    project.reset();
    QVERIFY(!engine);
}

void TestKyProject::enumerationsTravelQueued()
{
    QTemporaryDir dir;
    KyReference<KyProject> project(new KyProject(QStringLiteral("p"), dir.path()));
    // A queued connection stores copies of the arguments and finds their types by name; with an
    // unregistered name Qt would refuse to queue the call.
    QVERIFY(QMetaType::type("KyProject::State") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("KyProject::TriggerAction") != QMetaType::UnknownType);
    QCOMPARE(QVariant::fromValue(KyProject::Rewind).value<KyProject::State>(), KyProject::Rewind);
    QCOMPARE(int(KyProject::SetBookmark), 3);

    StateReceiver receiver;
    // Signatures given as strings are checked at run time only, so a mismatch shows up as a false
    // return value here.
    QVERIFY(connect(project.data(), SIGNAL(stateChanged(KyProject::State, KyProject::State)), &receiver,
                    SLOT(onStateChanged(KyProject::State, KyProject::State)), Qt::QueuedConnection));
    emit project->stateChanged(KyProject::Armed, KyProject::Recording);
    // The slot has not run yet when emit returns. This macro keeps processing events until the
    // count is 1 or its timeout is reached.
    QTRY_COMPARE(receiver.calls, 1);
    QCOMPARE(receiver.previous, KyProject::Armed);
    QCOMPARE(receiver.current, KyProject::Recording);
}

// The icons the core components name are built into the library.
void TestKyProject::componentIconsExist()
{
    QTemporaryDir dir;
    KyReference<KyProject> project(new KyProject(QStringLiteral("p"), dir.path()));
    KyReference<KySession> session(new KySession(project->getRecordTimer()));
    KyReference<KySessionGroup> group(new KySessionGroup(project.data()));
    KyReference<KyScriptletComponent> scriptlet(new KyScriptletComponent(project.data()));
    const QList<KyComponent*> components = {project.data(),
                                            session.data(),
                                            group.data(),
                                            project->getAllSessionsGroup().data(),
                                            project->getClonedSessionsGroup().data(),
                                            scriptlet.data()};
    for (KyComponent* component : components) {
        // A missing image file raises no error in QIcon; it just yields a null pixmap. The class
        // name in the message tells which component failed.
        const QPixmap pixmap = component->getIcon().pixmap(16, 16);
        QVERIFY2(!pixmap.isNull(), component->metaObject()->className());
    }
}

void TestKyProject::selectPresenter()
{
    QTemporaryDir dir;
    KyReference<KyProject> project(new KyProject(QStringLiteral("p"), dir.path()));
    KyReference<KyTestPresenter> presenter(new KyTestPresenter(project.data(), nullptr, true));
    QSignalSpy selected(project.data(), &KyProject::objectSelected);
    project->selectPresenter(presenter.data());
    QCOMPARE(selected.count(), 1);
    // The signal carries a KyObject pointer, so the presenter is cast to that base class before
    // the two addresses are compared.
    QCOMPARE(selected.at(0).at(0).value<KyObject*>(), static_cast<KyObject*>(presenter.data()));
}

QTEST_MAIN(TestKyProject)
#include "tst_kyproject.moc"
