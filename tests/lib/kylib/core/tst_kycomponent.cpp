#include <QtTest/QtTest>

#include "kycomponent.h"
#include "kycomponentmimedata.h"
#include "kydialogprovider.h"
#include "kypropertydescriptor.h"
#include "kyreference.h"

#include <QtGui/QIcon>
#include <QtGui/QValidator>
#include <QtScript/QScriptEngine>
#include <QtWidgets/QAction>
#include <QtWidgets/QLineEdit>

namespace {

int g_destroyed = 0;
int g_deleteRequests = 0;

class TestComponent : public KyComponent
{
    Q_OBJECT
public:
    explicit TestComponent(const QString& text = QStringLiteral("comp")) : m_text(text) {}

    const QString getObjectText() override { return m_text; }
    QIcon getIcon() override { return QIcon(); }

    using KyComponent::addProperty;
    using KyComponent::insertProperty;
    using KyComponent::removeComponentProperty;
    using KyComponent::scriptEngine;

protected:
    ~TestComponent() override { ++g_destroyed; }
    void componentDeleteRequest() override
    {
        // Must still be alive here although the owner dropped its reference.
        QVERIFY(refCount() >= 1);
        ++g_deleteRequests;
    }

private:
    QString m_text;
};

// Answers every question with a scripted reply and records what was asked.
class ScriptedDialogs : public KyDialogProvider
{
public:
    bool answer = false;
    int questions = 0;
    QString title;
    QString text;

    bool askYesNo(QWidget*, const QString& t, const QString& x) override
    {
        ++questions;
        title = t;
        text = x;
        return answer;
    }
    void showMessage(MessageKind, QWidget*, const QString&, const QString&) override {}
    QStringList chooseFiles(FileMode, QWidget*, const QString&, const QString&, const QString&, QString*,
                            QFileDialog::Options) override
    {
        return {};
    }
    std::unique_ptr<Progress> openProgress(QWidget*, const QString&, const QString&, int, int) override
    {
        return nullptr;
    }
};

} // namespace

class TestKyComponent : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        g_destroyed = 0;
        g_deleteRequests = 0;
        m_dialogs.answer = false;
        m_dialogs.questions = 0;
        m_previous = KyDialogProvider::setCurrent(&m_dialogs);
    }
    void cleanup() { KyDialogProvider::setCurrent(m_previous); }

    void newComponentDefaults()
    {
        KyReference<TestComponent> c(new TestComponent);
        QVERIFY(!c->isObjectIDSet());
        QCOMPARE(c->getObjectID(), ~quint64(0));
        c->setObjectID(0);
        QVERIFY(c->isObjectIDSet());
        QCOMPARE(c->getObjectID(), quint64(0));
        c->setObjectID(KyComponent::InvalidObjectID);
        QVERIFY(!c->isObjectIDSet());

        QCOMPARE(c->getPropertyCount(), 1);
        KyReference<KyPropertyDescriptor> d = c->getPropertyDescriptor(0);
        QCOMPARE(d->getObjectText(), QStringLiteral("objectName"));
        QCOMPARE(d->getDisplayName(), QStringLiteral("Object name"));
        QCOMPARE(d->getType(), KyPropertyDescriptor::LineEdit);
        QVERIFY(c->getPropertyDescriptor(1).isNull());
        QVERIFY(c->getPropertyDescriptor(-1).isNull());

        // The views read the drag-and-drop flags by property name.
        QCOMPARE(c->property("dragEnabled"), QVariant(false));
        QCOMPARE(c->property("dropEnabled"), QVariant(false));
        QVERIFY(c->setProperty("dropEnabled", true));
        QVERIFY(c->isDropEnabled());

        const QList<QAction*> actions = c->actions(nullptr);
        QCOMPARE(actions.size(), 1);
        QCOMPARE(actions.first()->text(), QStringLiteral("Delete"));
        QVERIFY(!c->dropMimeData(nullptr, nullptr, 0));
    }

    void objectNameEditor_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("leading digit") << "1abc" << false;
        QTest::newRow("space") << "ab c" << false;
        QTest::newRow("hyphen") << "ab-c" << false;
        QTest::newRow("underscore letter digit") << "_a1" << true;
        QTest::newRow("plain") << "Source_12" << true;
    }
    void objectNameEditor()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        KyReference<TestComponent> c(new TestComponent);
        c->setObjectName(QStringLiteral("before"));
        QScopedPointer<QWidget> w(c->getPropertyDescriptor(0)->createAccessorWidget());
        auto* edit = qobject_cast<QLineEdit*>(w.data());
        QVERIFY(edit);
        QCOMPARE(edit->text(), QStringLiteral("before"));
        QVERIFY(edit->validator());
        int pos = 0;
        QString probe = name;
        QCOMPARE(edit->validator()->validate(probe, pos) == QValidator::Acceptable, accepted);

        // Only an accepted name reaches the component.
        edit->setText(name);
        QCOMPARE(c->objectName(), accepted ? name : QStringLiteral("before"));
    }

    void logMessage_data()
    {
        QTest::addColumn<QString>("objectText");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "CAN 1" << "INFO: started" << "(CAN 1) INFO: started";
        QTest::newRow("place markers stay text") << "a%2b" << "x%1 %3" << "(a%2b) x%1 %3";
        QTest::newRow("empty") << "" << "" << "() ";
    }
    void logMessage()
    {
        QFETCH(QString, objectText);
        QFETCH(QString, message);
        QFETCH(QString, expected);
        KyReference<TestComponent> c(new TestComponent(objectText));
        QSignalSpy spy(c.data(), &KyComponent::newLogMessage);
        c->logMessage(message);
        QCOMPARE(spy.size(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), expected);
    }

    void deleteFlow_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QVariant>("displayText");
        QTest::addColumn<QString>("shown");
        QTest::newRow("no") << false << QVariant() << "comp";
        QTest::newRow("yes") << true << QVariant() << "comp";
        QTest::newRow("yes with display_text") << true << QVariant(QStringLiteral("Session 3")) << "Session 3";
        QTest::newRow("no with display_text") << false << QVariant(QStringLiteral("Session 3")) << "Session 3";
    }
    void deleteFlow()
    {
        QFETCH(bool, answer);
        QFETCH(QVariant, displayText);
        QFETCH(QString, shown);
        m_dialogs.answer = answer;

        // The "project" holds the only reference and drops it when asked.
        KyReference<TestComponent> held(new TestComponent);
        TestComponent* c = held.data();
        if (displayText.isValid())
            c->setProperty("display_text", displayText);
        int emitted = 0;
        connect(c, &KyComponent::deleteComponent, this, [&](KyComponent* which) {
            QCOMPARE(which, static_cast<KyComponent*>(c));
            ++emitted;
            held.reset();
            QCOMPARE(g_destroyed, 0);
        });

        c->actions(nullptr).first()->trigger();

        QCOMPARE(m_dialogs.questions, 1);
        QCOMPARE(m_dialogs.title, QStringLiteral("Warning"));
        QCOMPARE(m_dialogs.text, shown + " will be deleted, this operation can't be undone, are you sure?");
        QCOMPARE(emitted, answer ? 1 : 0);
        QCOMPARE(g_deleteRequests, answer ? 1 : 0);
        // Released after the hook ran; on No the project still holds it.
        QCOMPARE(g_destroyed, answer ? 1 : 0);
        QCOMPARE(held.isNull(), answer);
    }

    void deleteActionEnabling()
    {
        KyReference<TestComponent> c(new TestComponent);
        QAction* action = c->actions(nullptr).first();
        QVERIFY(action->isEnabled());
        c->disableDeleteAction();
        QVERIFY(!action->isEnabled());
        c->enableDeleteAction();
        QVERIFY(action->isEnabled());
    }

    void floatingComponentSurvivesDelete()
    {
        // Nobody has adopted this component yet: the delete flow must not
        // release the initial reference under its creator.
        auto* c = new TestComponent;
        m_dialogs.answer = true;
        c->deleteComponentAction();
        QCOMPARE(g_deleteRequests, 1);
        QCOMPARE(g_destroyed, 0);
        KyReference<TestComponent> adopt(c);
        QCOMPARE(c->refCount(), 1);
        adopt.reset();
        QCOMPARE(g_destroyed, 1);
    }

    void propertyList()
    {
        KyReference<TestComponent> c(new TestComponent);
        c->addProperty(new KyPropertyDescriptor(c.data(), KyPropertyDescriptor::SpinBox, "dup", "first"));
        c->addProperty(new KyPropertyDescriptor(c.data(), KyPropertyDescriptor::SpinBox, "dup", "second"));
        c->insertProperty(0, new KyPropertyDescriptor(c.data(), KyPropertyDescriptor::Label, "head", "Head"));
        QCOMPARE(c->getPropertyCount(), 4);
        QCOMPARE(c->getPropertyDescriptor(0)->getObjectText(), QStringLiteral("head"));
        QCOMPARE(c->getPropertyDescriptor(1)->getObjectText(), QStringLiteral("objectName"));

        KyReference<KyPropertyDescriptor> first = c->getPropertyDescriptor(2);
        QCOMPARE(first->refCount(), 2); // the list's and ours

        c->removeComponentProperty(QStringLiteral("missing"));
        QCOMPARE(c->getPropertyCount(), 4);

        c->removeComponentProperty(QStringLiteral("dup"));
        QCOMPARE(c->getPropertyCount(), 3);
        QCOMPARE(c->getPropertyDescriptor(2)->getDisplayName(), QStringLiteral("second"));
        QCOMPARE(first->refCount(), 1); // the list let go
    }

    void mimeDataKeepsComponentAlive()
    {
        KyReference<TestComponent> project(new TestComponent);
        TestComponent* c = project.data();
        auto* mime = new KyComponentMimeData(c);
        QCOMPARE(mime->getComponent(), static_cast<KyComponent*>(c));
        project.reset();
        QCOMPARE(g_destroyed, 0);
        QCOMPARE(mime->getComponent()->getObjectText(), QStringLiteral("comp"));

        mime->setText(QStringLiteral("x"));
        const QStringList formats = mime->formats();
        QVERIFY(formats.contains(QStringLiteral("text/plain")));
        QCOMPARE(formats.last(), QStringLiteral("application/pelkora.component"));
        QVERIFY(mime->hasFormat(QStringLiteral("application/pelkora.component")));
        QVERIFY(mime->hasFormat(QStringLiteral("text/plain")));
        QVERIFY(!mime->hasFormat(QStringLiteral("text/html")));

        delete mime;
        QCOMPARE(g_destroyed, 1);

        // A floating component is adopted by the payload.
        delete new KyComponentMimeData(new TestComponent);
        QCOMPARE(g_destroyed, 2);
    }

    void scriptWrapperDoesNotOwn()
    {
        KyReference<TestComponent> c(new TestComponent);
        c->setObjectName(QStringLiteral("src"));
        {
            QScriptEngine engine;
            QScriptValue v = c->registerToScriptEngine(&engine);
            QCOMPARE(c->scriptEngine(), &engine);
            QCOMPARE(v.toQObject(), static_cast<QObject*>(c.data()));
            engine.globalObject().setProperty(QStringLiteral("c"), v);
            QCOMPARE(engine.evaluate(QStringLiteral("c.objectName")).toString(), QStringLiteral("src"));
            QCOMPARE(engine.evaluate(QStringLiteral("typeof c.deleteLater")).toString(),
                     QStringLiteral("undefined"));
            engine.collectGarbage();
        }
        QCOMPARE(g_destroyed, 0);
        QCOMPARE(c->refCount(), 1);
    }

private:
    ScriptedDialogs m_dialogs;
    KyDialogProvider* m_previous = nullptr;
};

QTEST_MAIN(TestKyComponent)
#include "tst_kycomponent.moc"
