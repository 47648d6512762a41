#include <QtTest/QtTest>

#include "kycansendtool.h"
#include "kycansendtoolqmlproxy.h"
#include "kywindowtestfixture.h"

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
};

QTEST_MAIN(TestTrafficGeneratorWindow)
#include "tst_trafficgeneratorwindow.moc"
