#include <QtTest/QtTest>

#include "kydata.h"
#include "kyproject.h"
#include "kyprojectqmlproxy.h"
#include "kyreference.h"
#include "kyscriptletcomponent.h"
#include "kyscripttrigger.h"
#include "kysource.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QIcon>

namespace {

class TestSource : public KySource
{
    Q_OBJECT
public:
    const QString getObjectText() override { return QStringLiteral("src"); }
    QIcon getIcon() override { return QIcon(); }
    QString getDisplayText() const override { return QStringLiteral("src"); }
    KyReference<KyData> getData(int) override { return {}; }
    QString getScriptParameters() override { return QStringLiteral("()"); }
    qint64 getPresentationTimeOffsetInUs() const override { return 0; }

protected:
    ~TestSource() override = default;
};

class PlainComponent : public KyComponent
{
    Q_OBJECT
public:
    const QString getObjectText() override { return QStringLiteral("plain"); }
    QIcon getIcon() override { return QIcon(); }

protected:
    ~PlainComponent() override = default;
};

} // namespace

class TestKyProjectQMLProxy : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void madeByProject();
    void relaysAdditions();
    void relaysRemovals();

private:
    QTemporaryDir m_dir;
    KyReference<KyProject> m_project;
    KyProjectQMLProxy* m_proxy = nullptr;
};

void TestKyProjectQMLProxy::init()
{
    QVERIFY(m_dir.isValid());
    m_project = new KyProject(QStringLiteral("p"), m_dir.path());
    m_proxy = m_project->getQMLProxy();
    QVERIFY(m_proxy);
}

void TestKyProjectQMLProxy::cleanup()
{
    m_proxy = nullptr;
    m_project.reset();
}

void TestKyProjectQMLProxy::madeByProject()
{
    QCOMPARE(m_proxy->parent(), m_project.data());
    QCOMPARE(m_proxy->getProject(), m_project.data());
    QPointer<KyProjectQMLProxy> guard(m_proxy);
    m_proxy = nullptr;
    m_project.reset();
    QVERIFY(!guard);
}

void TestKyProjectQMLProxy::relaysAdditions()
{
    QSignalSpy sources(m_proxy, &KyProjectQMLProxy::sourceChanged);
    QSignalSpy presenters(m_proxy, &KyProjectQMLProxy::presenterChanged);
    QSignalSpy scriptlets(m_proxy, &KyProjectQMLProxy::scriptletChanged);
    QSignalSpy triggers(m_proxy, &KyProjectQMLProxy::triggerChanged);
    QSignalSpy dbcs(m_proxy, &KyProjectQMLProxy::dbcChanged);

    emit m_project->newSourceAdded(nullptr);
    emit m_project->newScriptletAdded(nullptr);
    emit m_project->newScriptletAdded(nullptr);
    emit m_project->newTriggerAdded(nullptr);
    emit m_project->newPresenterAdded(nullptr);
    emit m_project->newDBCAdded(nullptr);

    QCOMPARE(sources.count(), 1);
    QCOMPARE(scriptlets.count(), 2);
    QCOMPARE(triggers.count(), 1);
    QCOMPARE(presenters.count(), 1);
    QCOMPARE(dbcs.count(), 1);
}

void TestKyProjectQMLProxy::relaysRemovals()
{
    QSignalSpy sources(m_proxy, &KyProjectQMLProxy::sourceChanged);
    QSignalSpy scriptlets(m_proxy, &KyProjectQMLProxy::scriptletChanged);
    QSignalSpy triggers(m_proxy, &KyProjectQMLProxy::triggerChanged);
    QSignalSpy presenters(m_proxy, &KyProjectQMLProxy::presenterChanged);
    QSignalSpy dbcs(m_proxy, &KyProjectQMLProxy::dbcChanged);

    KyReference<TestSource> source(new TestSource);
    KyReference<KyScriptletComponent> scriptlet(new KyScriptletComponent(m_project.data()));
    KyReference<KyScriptTrigger> trigger(new KyScriptTrigger(m_project.data(), nullptr));
    KyReference<PlainComponent> plain(new PlainComponent);

    emit m_project->componentRemoved(source.data());
    QCOMPARE(sources.count(), 1);
    emit m_project->componentRemoved(scriptlet.data());
    QCOMPARE(scriptlets.count(), 1);
    emit m_project->componentRemoved(trigger.data());
    QCOMPARE(triggers.count(), 1);
    emit m_project->componentRemoved(plain.data());
    emit m_project->componentRemoved(nullptr);

    QCOMPARE(sources.count(), 1);
    QCOMPARE(scriptlets.count(), 1);
    QCOMPARE(triggers.count(), 1);
    QCOMPARE(presenters.count(), 0);
    QCOMPARE(dbcs.count(), 0);
}

QTEST_MAIN(TestKyProjectQMLProxy)
#include "tst_kyprojectqmlproxy.moc"
