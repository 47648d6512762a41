#include "kydockedgui.h"

#include "kycomponentpropertywidget.h"
#include "kyconsolewidget.h"
#include "kymdimanager.h"
#include "kyprojecttreewidget.h"
#include "kysearchresultlistwidget.h"
#include "kysessiontreewidget.h"
#include "kytabbar.h"
#include "mainwindowform.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

KyDockedGui::KyDockedGui(QWidget* parent) : MainWindow(parent)
{
    // MDI area and tab bar.
    m_mdiArea = new KyMdiManager(this);
    m_tabBar = new KyTabBar(this);
    connect(m_tabBar, &KyTabBar::tabSelected, this, &MainWindow::onTabSelected);
    connect(m_tabBar, &KyTabBar::tabListChanged, this, &MainWindow::onTabListChanged);

    const auto tabAction = [this](const QString& command) {
        QAction* action = new QAction(this);
        addAction(action);
        bindCommand(action, command);
        return action;
    };
    m_newTabAction = tabAction(QStringLiteral("Application.NewTab"));
    connect(m_newTabAction, &QAction::triggered, m_tabBar, &KyTabBar::createNewTab);
    m_nextTabAction = tabAction(QStringLiteral("Application.NextTab"));
    connect(m_nextTabAction, &QAction::triggered, m_tabBar, &KyTabBar::switchToNextTab);
    m_prevTabAction = tabAction(QStringLiteral("Application.PrevTab"));
    connect(m_prevTabAction, &QAction::triggered, m_tabBar, &KyTabBar::switchToPrevTab);

    QWidget* central = new QWidget(this);
    QVBoxLayout* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 4, 0);
    layout->setSpacing(0);
    layout->addWidget(m_mdiArea);
    layout->addWidget(m_tabBar);
    setCentralWidget(central);

    // Docks, in this order also in the View menu.
    m_consoleDock = addDock(QStringLiteral("Console"), QStringLiteral("consoleWindow"), m_console,
                            Qt::BottomDockWidgetArea);
    m_consoleDock->setFeatures(m_consoleDock->features() | QDockWidget::DockWidgetVerticalTitleBar);
    m_searchResultsDock = addDock(QStringLiteral("Search results"), QStringLiteral("searchResultList"),
                                  m_searchResults, Qt::TopDockWidgetArea);
    m_searchResultsDock->hide();
    m_projectExplorerDock = addDock(QStringLiteral("Project explorer"), QStringLiteral("projectExplorer"),
                                    m_projectExplorer, Qt::LeftDockWidgetArea);
    m_sessionsDock = addDock(QStringLiteral("Sessions"), QStringLiteral("sessionExplorer"), m_sessionTree,
                             Qt::RightDockWidgetArea);
    m_componentPropertiesDock = addDock(QStringLiteral("Component properties"),
                                        QStringLiteral("componentProperties"), m_propertyPages,
                                        Qt::LeftDockWidgetArea);

    connect(m_fullScreenAction, &QAction::toggled, this, &KyDockedGui::onFullScreenToggled);
    addToolBar(m_controlsToolBar);
}

KyDockedGui::~KyDockedGui() = default;

QDockWidget* KyDockedGui::addDock(const QString& title, const QString& objectName, QWidget* widget,
                                  Qt::DockWidgetArea area)
{
    QDockWidget* dock = new QDockWidget(title, this);
    dock->setObjectName(objectName);
    dock->setWidget(widget);
    m_form->menuView->addAction(dock->toggleViewAction());
    addDockWidget(area, dock);
    return dock;
}

void KyDockedGui::onFullScreenToggled(bool on)
{
    QDockWidget* const docks[] = {m_projectExplorerDock, m_componentPropertiesDock, m_consoleDock,
                                  m_searchResultsDock};
    bool* const memory[] = {&m_projectExplorerWasVisible, &m_componentPropertiesWasVisible, &m_consoleWasVisible,
                            &m_searchResultsWasVisible};
    if (on) {
        menuBar()->hide();
        m_wasMaximized = isMaximized();
        showFullScreen();
        for (int i = 0; i < 4; ++i) {
            *memory[i] = docks[i]->isVisible();
            docks[i]->hide();
        }
    } else {
        menuBar()->show();
        if (m_wasMaximized)
            showMaximized();
        else
            showNormal();
        for (int i = 0; i < 4; ++i)
            docks[i]->setVisible(*memory[i]);
    }
}
