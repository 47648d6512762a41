#ifndef KYDOCKEDGUI_H
#define KYDOCKEDGUI_H

#include "mainwindow.h"

class QDockWidget;

// The main window as the program builds it: the MDI area with the workspace
// tab bar under it in the middle, and five docks around it (console, search
// results, project explorer, sessions, component properties). Also switches
// the window in and out of full screen. GUI thread only.
class KyDockedGui : public MainWindow
{
    Q_OBJECT
public:
    explicit KyDockedGui(QWidget* parent = nullptr);
    ~KyDockedGui() override;

    QDockWidget* consoleDock() const { return m_consoleDock; }
    QDockWidget* searchResultsDock() const { return m_searchResultsDock; }
    QDockWidget* projectExplorerDock() const { return m_projectExplorerDock; }
    QDockWidget* sessionsDock() const { return m_sessionsDock; }
    QDockWidget* componentPropertiesDock() const { return m_componentPropertiesDock; }
    QAction* fullScreenAction() const { return m_fullScreenAction; }

public slots:
    void onFullScreenToggled(bool on);

private:
    QDockWidget* addDock(const QString& title, const QString& objectName, QWidget* widget,
                         Qt::DockWidgetArea area);

    QDockWidget* m_consoleDock = nullptr;
    QDockWidget* m_projectExplorerDock = nullptr;
    QDockWidget* m_sessionsDock = nullptr;
    QAction* m_newTabAction = nullptr;
    QAction* m_nextTabAction = nullptr;
    QAction* m_prevTabAction = nullptr;

    // Full-screen memory.
    bool m_wasMaximized = false;
    bool m_projectExplorerWasVisible = false;
    bool m_componentPropertiesWasVisible = false;
    bool m_consoleWasVisible = false;
    bool m_searchResultsWasVisible = false;
};

#endif // KYDOCKEDGUI_H
