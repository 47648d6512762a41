// "Explore A2L" as the user reaches it: the project tree's own context menu
// on an XCP source in the program's main window. The tree deletes its menu
// once the menu closes; the explorer opened from it stays open in the main
// window. Main thread.

#include "kyprojecttreeitem.h"
#include "kyprojecttreewidget.h"
#include "kytestproject.h"
#include "kyxcpa2lexplorer.h"
#include "kyxcpa2ltreefixture.h"
#include "kyxcpa2ltreewidget.h"
#include "kyxcpsource.h"

#include <QtCore/QPointer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QMainWindow>
#include <QtWidgets/QMenu>

class TestXcpExplorerMenu : public QObject
{
    Q_OBJECT

private slots:
    void exploreFromTheTreeMenu()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.path()));
        const QString a2l = dir.filePath(QStringLiteral("ecu.a2l"));
        {
            QFile file(a2l);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(KyXCPA2lTreeFixture::a2lText());
        }
        KyReference<KyXCPSource> xcp(new KyXCPSource(project.data(), nullptr));
        project->addDataSource(xcp.data());
        xcp->setA2LFile(a2l);
        QVERIFY(xcp->isA2LLoaded());

        QMainWindow window;
        auto* tree = new KyProjectTreeWidget;
        window.setCentralWidget(tree);
        window.resize(500, 700);
        window.show();
        tree->setProject(project.data());
        QCOMPARE(tree->sourcesItem()->childCount(), 1);
        QTreeWidgetItem* item = tree->sourcesItem()->child(0);
        tree->scrollToItem(item);

        // While the menu runs its own event loop: pick "Explore A2L", as a
        // click does, and let the menu close.
        QStringList offered;
        QTimer::singleShot(0, this, [&offered] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu)
                return;
            for (QAction* action : menu->actions()) {
                offered << action->text();
                if (action->text() == QLatin1String("Explore A2L"))
                    action->trigger();
            }
            menu->close();
        });
        tree->showContextMenu(tree->visualItemRect(item).center());
        QVERIFY2(offered.contains(QStringLiteral("Explore A2L")), qPrintable(offered.join(", ")));

        // The menu is gone; the explorer is not.
        QApplication::processEvents();
        QPointer<KyXCPA2LExplorer> explorer = window.findChild<KyXCPA2LExplorer*>();
        QVERIFY(explorer);
        QCOMPARE(explorer->parentWidget(), &window);
        QVERIFY(explorer->isVisible());
        KyXCPA2LTreeWidget* explorerTree = explorer->findChild<KyXCPA2LTreeWidget*>();
        QVERIFY(explorerTree);
        QCOMPARE(explorerTree->treeModel()->source(), static_cast<KyXCPSelection*>(xcp.data()));
        QCOMPARE(explorerTree->treeModel()->rowCount(explorerTree->treeModel()->measurementsIndex()), 2);

        // Close deletes it.
        explorer->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
        QTRY_VERIFY(!explorer);
        tree->setProject(nullptr);
        project->stop();
    }
};

QTEST_MAIN(TestXcpExplorerMenu)
#include "tst_xcpexplorermenu.moc"
