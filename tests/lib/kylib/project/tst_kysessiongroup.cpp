#include <QtTest/QtTest>

#include "kyallsessionsgroup.h"
#include "kyclonedsessionsgroup.h"
#include "kycomponentmimedata.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kysession.h"
#include "kysessiongroup.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>
#include <QtXml/QDomDocument>

Q_DECLARE_METATYPE(KySession*)
Q_DECLARE_METATYPE(KySessionGroup*)

namespace {

// A component that is neither a session nor a session group.
class OtherComponent : public KyComponent
{
public:
    const QString getObjectText() override { return QStringLiteral("other"); }
    QIcon getIcon() override { return QIcon(); }
};

} // namespace

class TestKySessionGroup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void builtInGroups();
    void addSessionRowsCountSubGroupsFirst();
    void dropSession_data();
    void dropSession();
    void dropSessionCopiesBetweenGroups();
    void dropGroupOntoAnotherGroup();
    void moveGroupToTopLevel();
    void dropRefused_data();
    void dropRefused();
    void renameDropsDisplayNumber_data();
    void renameDropsDisplayNumber();
    void enumerateSameNamedGroups();
    void removedSessionLeavesEveryGroup();
    void saveAndLoad();

private:
    KyReference<KySessionGroup> topLevelGroup(const QString& name);
    KyReference<KySessionGroup> subGroup(KySessionGroup* parent, const QString& name);
    KyReference<KySession> session(quint64 id);
    bool drop(KySessionGroup* target, KyComponent* component, int row);
    QStringList names(const QList<KyReference<KySessionGroup>>& groups);

    QTemporaryDir* m_dir = nullptr;
    KyReference<KyProject> m_project;
};

void TestKySessionGroup::init()
{
    qRegisterMetaType<KySession*>();
    qRegisterMetaType<KySessionGroup*>();
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_project = new KyProject(QStringLiteral("groups"), m_dir->path());
}

void TestKySessionGroup::cleanup()
{
    m_project.reset();
    delete m_dir;
    m_dir = nullptr;
}

KyReference<KySessionGroup> TestKySessionGroup::topLevelGroup(const QString& name)
{
    KyReference<KySessionGroup> group(new KySessionGroup(m_project.data()));
    group->setName(name);
    m_project->addSessionGroup(group, nullptr);
    return group;
}

KyReference<KySessionGroup> TestKySessionGroup::subGroup(KySessionGroup* parent, const QString& name)
{
    KyReference<KySessionGroup> group(new KySessionGroup(m_project.data()));
    group->setName(name);
    m_project->addSessionGroup(group, parent);
    return group;
}

KyReference<KySession> TestKySessionGroup::session(quint64 id)
{
    KyReference<KySession> s(new KySession(m_project->getRecordTimer()));
    s->setObjectID(id);
    return s;
}

bool TestKySessionGroup::drop(KySessionGroup* target, KyComponent* component, int row)
{
    KyComponentMimeData data(component);
    return target->dropMimeData(m_project.data(), &data, row);
}

QStringList TestKySessionGroup::names(const QList<KyReference<KySessionGroup>>& groups)
{
    QStringList out;
    for (const KyReference<KySessionGroup>& g : groups)
        out << g->getName();
    return out;
}

static QList<quint64> ids(const QList<KyReference<KySession>>& sessions)
{
    QList<quint64> out;
    for (const KyReference<KySession>& s : sessions)
        out << s->getObjectID();
    return out;
}

void TestKySessionGroup::builtInGroups()
{
    KyReference<KySessionGroup> all = m_project->getAllSessionsGroup();
    KyReference<KySessionGroup> cloned = m_project->getClonedSessionsGroup();
    QVERIFY(qobject_cast<KyAllSessionsGroup*>(all.data()));
    QVERIFY(qobject_cast<KyClonedSessionsGroup*>(cloned.data()));
    QCOMPARE(all->getObjectID(), quint64(18446744073709551614ULL));
    QCOMPARE(cloned->getObjectID(), quint64(18446744073709551613ULL));
    QCOMPARE(all->getObjectText(), QStringLiteral("All sessions"));
    QCOMPARE(cloned->getObjectText(), QStringLiteral("Cloned sessions"));
    for (KySessionGroup* g : {all.data(), cloned.data()}) {
        QVERIFY(!g->isDragEnabled());
        QVERIFY(!g->isDropEnabled());
        QVERIFY(g->actions(nullptr).isEmpty());
    }
    KyReference<KySessionGroup> user(new KySessionGroup(m_project.data()));
    QVERIFY(user->isDragEnabled() && user->isDropEnabled());
    QVERIFY(!user->isObjectIDSet());

    // "Cloned sessions" shows only while it holds something; user groups follow.
    topLevelGroup(QStringLiteral("mine"));
    QCOMPARE(names(m_project->getTopLevelSessionGroupList()), QStringList({"All sessions", "mine"}));
    KyReference<KySession> s = session(4);
    cloned->addSession(s.data(), -1);
    QCOMPARE(names(m_project->getTopLevelSessionGroupList()),
             QStringList({"All sessions", "Cloned sessions", "mine"}));

    // Lookups by id go over "All sessions" only.
    QVERIFY(!m_project->getSessionByID(4));
    all->addSession(s.data(), -1);
    QCOMPARE(m_project->getSessionByID(4).data(), s.data());
}

void TestKySessionGroup::addSessionRowsCountSubGroupsFirst()
{
    KyReference<KySessionGroup> group = topLevelGroup(QStringLiteral("g"));
    subGroup(group.data(), QStringLiteral("a"));
    subGroup(group.data(), QStringLiteral("b"));
    QList<KyReference<KySession>> sessions{session(1), session(2), session(3), session(4)};
    for (int i = 0; i < 3; ++i)
        group->addSession(sessions[i].data(), -1);
    QCOMPARE(group->getItemCount(), 5);

    QSignalSpy added(group.data(), &KySessionGroup::sessionAdded);
    group->addSession(sessions[3].data(), -1);
    QCOMPARE(added.count(), 1);
    QCOMPARE(added[0][1].toInt(), 5);
    group->removeSession(sessions[3].data());
    group->addSession(sessions[3].data(), 0);
    QCOMPARE(added[1][1].toInt(), 2);
    QCOMPARE(ids(group->getSessionList()), QList<quint64>({4, 1, 2, 3}));
}

void TestKySessionGroup::dropSession_data()
{
    QTest::addColumn<int>("subGroups");
    QTest::addColumn<int>("sessions");
    QTest::addColumn<int>("dragged"); // index of the dragged session in the group, -1: from outside
    QTest::addColumn<int>("row");
    QTest::addColumn<QList<quint64>>("order"); // ids after the drop
    QTest::addColumn<int>("addedRow");

    QTest::newRow("past sub-groups into empty list") << 2 << 0 << -1 << 1 << QList<quint64>{100} << 2;
    QTest::newRow("last to middle") << 0 << 3 << 2 << 1 << QList<quint64>{1, 3, 2} << 1;
    QTest::newRow("last stays last") << 0 << 3 << 2 << 2 << QList<quint64>{1, 2, 3} << 2;
    QTest::newRow("first to end") << 0 << 3 << 0 << -1 << QList<quint64>{2, 3, 1} << 2;
    QTest::newRow("outside, after sub-groups") << 1 << 2 << -1 << 2 << QList<quint64>{1, 100, 2} << 2;
}

void TestKySessionGroup::dropSession()
{
    QFETCH(int, subGroups);
    QFETCH(int, sessions);
    QFETCH(int, dragged);
    QFETCH(int, row);
    QFETCH(QList<quint64>, order);
    QFETCH(int, addedRow);

    KyReference<KySessionGroup> group = topLevelGroup(QStringLiteral("g"));
    for (int i = 0; i < subGroups; ++i)
        subGroup(group.data(), QStringLiteral("sub"));
    QList<KyReference<KySession>> list;
    for (int i = 0; i < sessions; ++i) {
        list << session(quint64(i + 1));
        group->addSession(list.last().data(), -1);
    }
    KyReference<KySession> outside = session(100);
    KySession* moved = dragged < 0 ? outside.data() : list[dragged].data();

    QSignalSpy added(group.data(), &KySessionGroup::sessionAdded);
    QSignalSpy removed(group.data(), &KySessionGroup::sessionRemoved);
    QVERIFY(drop(group.data(), moved, row));
    QCOMPARE(ids(group->getSessionList()), order);
    QCOMPARE(removed.count(), dragged < 0 ? 0 : 1);
    QCOMPARE(added.count(), 1);
    QCOMPARE(added[0][0].value<KySession*>(), moved);
    QCOMPARE(added[0][1].toInt(), addedRow);
}

void TestKySessionGroup::dropSessionCopiesBetweenGroups()
{
    KyReference<KySessionGroup> a = topLevelGroup(QStringLiteral("A"));
    KyReference<KySessionGroup> b = topLevelGroup(QStringLiteral("B"));
    KyReference<KySession> s = session(7);
    a->addSession(s.data(), -1);
    QSignalSpy removedFromA(a.data(), &KySessionGroup::sessionRemoved);
    QVERIFY(drop(b.data(), s.data(), 0));
    QCOMPARE(ids(a->getSessionList()), QList<quint64>{7});
    QCOMPARE(ids(b->getSessionList()), QList<quint64>{7});
    QCOMPARE(removedFromA.count(), 0);
}

void TestKySessionGroup::dropGroupOntoAnotherGroup()
{
    KyReference<KySessionGroup> a = topLevelGroup(QStringLiteral("A"));
    KyReference<KySessionGroup> b = topLevelGroup(QStringLiteral("B"));
    KyReference<KySessionGroup> c = topLevelGroup(QStringLiteral("C"));
    KyReference<KySessionGroup> inA = subGroup(a.data(), QStringLiteral("inA"));

    // A top-level group leaves the top-level list.
    QSignalSpy moved(b.data(), &KySessionGroup::parentGroupChanged);
    QVERIFY(drop(a.data(), b.data(), 0));
    QCOMPARE(names(a->getSubGroupList()), QStringList({"B", "inA"}));
    QCOMPARE(b->getParentGroup(), a.data());
    QCOMPARE(moved.count(), 1);
    QCOMPARE(moved[0][0].value<KySessionGroup*>(), nullptr);
    QCOMPARE(moved[0][1].value<KySessionGroup*>(), a.data());
    QCOMPARE(moved[0][2].toInt(), 0);
    QCOMPARE(names(m_project->getTopLevelSessionGroupList()), QStringList({"All sessions", "A", "C"}));

    // A sub-group moves from one parent to another and keeps its own sub-groups.
    KyReference<KySessionGroup> deep = subGroup(inA.data(), QStringLiteral("deep"));
    QVERIFY(drop(c.data(), inA.data(), 5));
    QCOMPARE(names(a->getSubGroupList()), QStringList({"B"}));
    QCOMPARE(names(c->getSubGroupList()), QStringList({"inA"}));
    QCOMPARE(inA->getParentGroup(), c.data());
    QCOMPARE(deep->getParentGroup(), inA.data());
    QCOMPARE(names(m_project->getTopLevelSessionGroupList()), QStringList({"All sessions", "A", "C"}));
}

void TestKySessionGroup::moveGroupToTopLevel()
{
    KyReference<KySessionGroup> a = topLevelGroup(QStringLiteral("A"));
    KyReference<KySessionGroup> b = topLevelGroup(QStringLiteral("B"));
    KyReference<KySessionGroup> sub = subGroup(a.data(), QStringLiteral("sub"));
    QCOMPARE(sub->getParentGroup(), a.data());

    // What the session tree does for a drop onto its root: the new parent
    // first, then the old parent lets go.
    sub->setParentGroup(nullptr, 1);
    a->removeSubGroup(sub.data());
    QCOMPARE(names(m_project->getTopLevelSessionGroupList()), QStringList({"All sessions", "A", "sub", "B"}));
    QVERIFY(!sub->getParentGroup());
    QVERIFY(a->getSubGroupList().isEmpty());

    // Moving within the top level: out of the list and back in at the index.
    b->setParentGroup(nullptr, 0);
    QCOMPARE(names(m_project->getTopLevelSessionGroupList()), QStringList({"All sessions", "B", "A", "sub"}));
}

void TestKySessionGroup::dropRefused_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");
    QTest::newRow("onto itself") << "A" << "A";
    QTest::newRow("onto its child") << "A" << "child";
    QTest::newRow("onto its grandchild") << "A" << "grandchild";
    QTest::newRow("sub-group onto its child") << "child" << "grandchild";
    QTest::newRow("built-in group") << "all" << "B";
    QTest::newRow("other component") << "other" << "B";
}

void TestKySessionGroup::dropRefused()
{
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    KyReference<KySessionGroup> a = topLevelGroup(QStringLiteral("A"));
    KyReference<KySessionGroup> b = topLevelGroup(QStringLiteral("B"));
    KyReference<KySessionGroup> child = subGroup(a.data(), QStringLiteral("child"));
    KyReference<KySessionGroup> grandchild = subGroup(child.data(), QStringLiteral("grandchild"));
    KyReference<KyComponent> other(new OtherComponent);
    QHash<QString, KyComponent*> byName{{"A", a.data()},
                                        {"B", b.data()},
                                        {"child", child.data()},
                                        {"grandchild", grandchild.data()},
                                        {"all", m_project->getAllSessionsGroup().data()},
                                        {"other", other.data()}};

    QVERIFY(!drop(static_cast<KySessionGroup*>(byName[target]), byName[dragged], 0));
    // The tree is as it was.
    QCOMPARE(names(m_project->getTopLevelSessionGroupList()), QStringList({"All sessions", "A", "B"}));
    QCOMPARE(names(a->getSubGroupList()), QStringList({"child"}));
    QCOMPARE(names(child->getSubGroupList()), QStringList({"grandchild"}));
    QVERIFY(b->getSubGroupList().isEmpty());
    QVERIFY(grandchild->getSubGroupList().isEmpty());
    QVERIFY(!a->getParentGroup());
    QCOMPARE(child->getParentGroup(), a.data());
    QCOMPARE(grandchild->getParentGroup(), child.data());
}

void TestKySessionGroup::renameDropsDisplayNumber_data()
{
    QTest::addColumn<int>("displayIndex");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("objectText");
    QTest::newRow("own number") << 2 << "Tests #2" << "Tests" << "Tests #2";
    QTest::newRow("two digits") << 12 << "Tests #12" << "Tests" << "Tests #12";
    QTest::newRow("other number kept") << 2 << "Tests #3" << "Tests #3" << "Tests #3 #2";
    QTest::newRow("no number") << -1 << "Tests #2" << "Tests #2" << "Tests #2";
}

void TestKySessionGroup::renameDropsDisplayNumber()
{
    QFETCH(int, displayIndex);
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, objectText);
    KyReference<KySessionGroup> group(new KySessionGroup(m_project.data()));
    group->setDisplayIndex(displayIndex);
    QSignalSpy updated(group.data(), SIGNAL(update(KyObject*)));
    group->setName(text);
    QCOMPARE(group->getName(), name);
    QCOMPARE(group->getObjectText(), objectText);
    QCOMPARE(updated.count(), 1);
}

void TestKySessionGroup::enumerateSameNamedGroups()
{
    KyReference<KySessionGroup> a = topLevelGroup(QStringLiteral("Tests"));
    KyReference<KySessionGroup> b = topLevelGroup(QStringLiteral("other"));
    KyReference<KySessionGroup> c = topLevelGroup(QStringLiteral("tests"));
    KyReference<KySessionGroup> d = subGroup(b.data(), QStringLiteral("TESTS"));
    KyReference<KySessionGroup> e = subGroup(a.data(), QStringLiteral("Tests"));
    b->setDisplayIndex(7);

    // Each list whole, then the sub-groups of its members in turn.
    m_project->enumerateSessionGroups(QStringLiteral("tests"));
    QCOMPARE(a->getDisplayIndex(), 1);
    QCOMPARE(c->getDisplayIndex(), 2);
    QCOMPARE(e->getDisplayIndex(), 3);
    QCOMPARE(d->getDisplayIndex(), 4);
    QCOMPARE(b->getDisplayIndex(), 7);
    QCOMPARE(d->getObjectText(), QStringLiteral("TESTS #4"));

    m_project->enumerateSessionGroups(QStringLiteral("Other"));
    QCOMPARE(b->getDisplayIndex(), -1);
    QCOMPARE(b->getObjectText(), QStringLiteral("other"));

    // The built-in groups are not counted.
    m_project->getAllSessionsGroup()->setDisplayIndex(-1);
    topLevelGroup(QStringLiteral("All sessions"));
    m_project->enumerateSessionGroups(QStringLiteral("all sessions"));
    QCOMPARE(m_project->getTopLevelSessionGroupList().last()->getDisplayIndex(), -1);
    QCOMPARE(m_project->getAllSessionsGroup()->getDisplayIndex(), -1);
}

void TestKySessionGroup::removedSessionLeavesEveryGroup()
{
    KyReference<KySessionGroup> a = topLevelGroup(QStringLiteral("A"));
    KyReference<KySession> s1 = session(1);
    KyReference<KySession> s2 = session(2);
    for (KySessionGroup* g : {a.data(), m_project->getAllSessionsGroup().data(),
                              m_project->getClonedSessionsGroup().data()}) {
        g->addSession(s1.data(), -1);
        g->addSession(s2.data(), -1);
    }
    QSignalSpy removed(a.data(), &KySessionGroup::sessionRemoved);
    emit m_project->componentRemoved(s1.data());
    for (KySessionGroup* g : {a.data(), m_project->getAllSessionsGroup().data(),
                              m_project->getClonedSessionsGroup().data()})
        QCOMPARE(ids(g->getSessionList()), QList<quint64>{2});
    QCOMPARE(removed.count(), 0);
}

void TestKySessionGroup::saveAndLoad()
{
    KyReference<KySession> s1 = session(11);
    KyReference<KySession> s2 = session(12);
    m_project->getAllSessionsGroup()->addSession(s1.data(), -1);
    m_project->getAllSessionsGroup()->addSession(s2.data(), -1);

    // A nested group listed before the references, a reference to a session
    // the project does not have, a repeated reference.
    QDomDocument doc;
    QVERIFY(doc.setContent(QStringLiteral(
        "<SessionGroup object_id='40' name='Runs' comment_text='first &amp; second' display_index='2'>"
        "  <SessionGroup object_id='41' name='Inner'><SessionRef session_id='12'/></SessionGroup>"
        "  <SessionRef session_id='12'/><SessionRef session_id='99'/><SessionRef session_id='11'/>"
        "  <SessionRef session_id='12'/><SessionRef/>"
        "</SessionGroup>")));
    QDomElement source = doc.documentElement();
    KyReference<KySessionGroup> group(new KySessionGroup(m_project.data()));
    group->load(source);
    m_project->addSessionGroup(group, nullptr);

    QCOMPARE(group->getObjectID(), quint64(40));
    QCOMPARE(group->getName(), QStringLiteral("Runs"));
    QCOMPARE(group->getCommentText(), QStringLiteral("first & second"));
    QCOMPARE(group->getDisplayIndex(), 2);
    QCOMPARE(ids(group->getSessionList()), QList<quint64>({12, 11}));
    QCOMPARE(group->getSubGroupList().size(), 1);
    KyReference<KySessionGroup> inner = group->getSubGroupList().first();
    QCOMPARE(inner->getObjectID(), quint64(41));
    QCOMPARE(inner->getParentGroup(), group.data());
    QCOMPARE(inner->getDisplayIndex(), -1);
    QCOMPARE(ids(inner->getSessionList()), QList<quint64>{12});

    // Written back: the unknown reference is gone; references before groups.
    QDomDocument out;
    QDomElement element = out.createElement(QStringLiteral("SessionGroup"));
    out.appendChild(element);
    group->save(out, element);
    QCOMPARE(element.attribute("object_id"), QStringLiteral("40"));
    QCOMPARE(element.attribute("comment_text"), QStringLiteral("first & second"));
    QCOMPARE(element.attribute("display_index"), QStringLiteral("2"));
    QStringList children;
    for (QDomElement c = element.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        children << c.tagName() + "=" + c.attribute(c.tagName() == "SessionRef" ? "session_id" : "object_id");
    QCOMPARE(children, QStringList({"SessionRef=12", "SessionRef=11", "SessionGroup=41"}));

    // A group without an id attribute has no id (not 0).
    QDomDocument bare;
    QVERIFY(bare.setContent(QStringLiteral("<SessionGroup name='x'/>")));
    QDomElement bareElement = bare.documentElement();
    KyReference<KySessionGroup> noId(new KySessionGroup(m_project.data()));
    noId->load(bareElement);
    QVERIFY(!noId->isObjectIDSet());
    QCOMPARE(noId->getDisplayIndex(), -1);
}

QTEST_MAIN(TestKySessionGroup)
#include "tst_kysessiongroup.moc"
