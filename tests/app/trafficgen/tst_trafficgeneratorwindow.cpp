#include <QtTest/QtTest>

#include "kycandbc.h"
#include "kycandbctreewidget.h"
#include "kycansendtool.h"
#include "kycansendtoolqmlproxy.h"
#include "kydbccomponentfactory.h"
#include "kydbcmessage.h"
#include "kydbctreeitems.h"
#include "kysaedbccomponent.h"
#include "kywindowtestfixture.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLineEdit>

// The main window's traffic generator: one per open project, handed to the
// project, shown by Tools > Traffic generator (Ctrl+F12), its settings
// written with every project save.

class TestTrafficGeneratorWindow : public QObject
{
    Q_OBJECT
private slots:
    void onePerProject()
    {
        KyWindowTestFixture f;
        QVERIFY(QMetaType::type("KyCANSendToolQMLProxy") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("KyCANSendToolQMLProxy*") != QMetaType::UnknownType);

        f.window->openProject(f.makeProject(QStringLiteral("a")));
        KyCANSendToolQMLProxy* proxy = f.project()->getCANSendTool();
        QVERIFY(proxy);
        QPointer<KyCANSendTool> tool = qobject_cast<KyCANSendTool*>(proxy->parent());
        QVERIFY(tool);
        QCOMPARE(tool->parentWidget(), f.window.get());
        QVERIFY(!tool->isVisible());

        QAction* open = nullptr;
        for (QAction* a : f.window->findChildren<QAction*>()) {
            if (a->shortcut() == QKeySequence(QStringLiteral("Ctrl+F12")))
                open = a;
        }
        QVERIFY(open);
        open->trigger();
        QVERIFY(tool->isVisible());
        QVERIFY(proxy->property("visible").toBool());

        tool->findChild<QLineEdit*>(QStringLiteral("canIDEdit"))->setText(QStringLiteral("0x7FFx"));
        f.window->onSaveProject();
        QFile file(f.project()->getDirectory() + QStringLiteral("/CANSendTool.settings"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.readAll().contains("tx_id=\"0x7FFx\""));

        // A new project gets a new generator; the old one goes.
        f.window->openProject(f.makeProject(QStringLiteral("b")));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!tool);
        QVERIFY(f.project()->getCANSendTool());
        QVERIFY(f.project()->getCANSendTool() != proxy);
        f.reset();
    }

    // What the user set in the generator is back after the project was
    // saved, closed and opened again through the window.
    void settingsSurviveReopening()
    {
        KyWindowTestFixture f;
        const QString path = f.makeProject(QStringLiteral("a"));
        const QString dbcPath = path + QStringLiteral("/body.dbc");
        QFile dbc(dbcPath);
        QVERIFY(dbc.open(QIODevice::WriteOnly));
        dbc.write("VERSION \"\"\n\nNS_ :\n\tCM_\n\nBS_:\n\nBU_: Body\n\n"
                  "BO_ 768 BodyStatus: 2 Body\n SG_ DoorsOpen : 0|4@1+ (1,0) [0|15] \"\" Body\n\n");
        dbc.close();

        f.window->openProject(path);
        KyReference<KyDBCComponent> c(
            KyDBCComponentFactory::instance()->createFromFile(f.project(), dbcPath, QString()));
        QVERIFY(c);
        f.project()->addDBC(c.data());
        auto tool = [&f]() { return qobject_cast<KyCANSendTool*>(f.project()->getCANSendTool()->parent()); };
        auto* component = qobject_cast<KySAEDBCComponent*>(c.data());
        KyDBCMessage* message = component->getCANDBC()->getMessageMatching(QStringLiteral("BodyStatus")).data();
        tool()->addMessage(message);
        KyDBCFrameTreeItem* frame = tool()->tree()->findDBCItem(component)->findFrameItem(message);
        frame->setInterval(40);
        frame->findSignalItem(QStringLiteral("DoorsOpen"))->setValue(7);
        tool()->findChild<QLineEdit*>(QStringLiteral("canIDEdit"))->setText(QStringLiteral("0x1FFx"));
        tool()->findChild<QLineEdit*>(QStringLiteral("canDataEdit"))->setText(QStringLiteral("1 2 3"));
        tool()->findChild<QCheckBox*>(QStringLiteral("startSendOnRecordCheckBox"))->setChecked(true);
        f.window->onSaveProject();
        f.window->closeProject();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!f.project());

        f.window->openProject(path);
        QVERIFY(f.project() && f.project()->getCANSendTool());
        QCOMPARE(tool()->findChild<QLineEdit*>(QStringLiteral("canIDEdit"))->text(), QStringLiteral("0x1FFx"));
        QCOMPARE(tool()->findChild<QLineEdit*>(QStringLiteral("canDataEdit"))->text(), QStringLiteral("1 2 3"));
        QVERIFY(tool()->findChild<QCheckBox*>(QStringLiteral("startSendOnRecordCheckBox"))->isChecked());
        const QList<KyDBCMessage*> messages = tool()->messages();
        QCOMPARE(messages.size(), 1);
        QCOMPARE(int(messages.first()->getId()), 768);
        KyDBCTreeItem* item = tool()->tree()->dbcItems().value(0);
        QVERIFY(item);
        KyDBCFrameTreeItem* reopened = item->frameItems().value(0);
        QVERIFY(reopened);
        QCOMPARE(reopened->interval(), 40);
        QCOMPARE(reopened->findSignalItem(QStringLiteral("DoorsOpen"))->value(), 7.0);
        f.reset();
    }
};

QTEST_MAIN(TestTrafficGeneratorWindow)
#include "tst_trafficgeneratorwindow.moc"
