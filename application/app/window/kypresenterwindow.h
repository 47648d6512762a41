#ifndef KYPRESENTERWINDOW_H
#define KYPRESENTERWINDOW_H

#include "kyreference.h"

#include <QtCore/QPointer>
#include <QtGui/QColor>
#include <QtWidgets/QMdiSubWindow>

class KyObject;
class KyPresenter;
class QAction;
class QActionGroup;
class QMenu;
class QSignalMapper;
class QTabBar;

// The MDI sub-window of one presenter: shows the presenter's widget, follows
// its title, icon, background colour and stay-on-top setting, offers the
// presenter's actions and a "Move to" menu of the workspace tabs in its
// system menu, and keeps the workspace tab id it belongs to.
//
// Closing only hides the window; the main window deletes it when the
// presenter goes or asks for a new widget. GUI thread only.
class KyPresenterWindow : public QMdiSubWindow
{
    Q_OBJECT
public:
    // Holds a counted reference to the presenter. Built without parent; the
    // main window adds it to the MDI area.
    explicit KyPresenterWindow(KyPresenter* presenter);
    ~KyPresenterWindow() override;

    KyPresenter* getPresenter() const { return m_presenter.data(); }
    // The widget the presenter made for this window; null when it made none.
    QWidget* getPresenterWidget() const { return m_presenterWidget; }

    int getTabID() const { return m_tabID; }
    void setTabID(int tab_id) { m_tabID = tab_id; }
    // Set while the window is open on its tab (also while a tab switch hides
    // it); cleared when the user closes it.
    bool isShownBefore() const { return m_shownBefore; }
    void setShownBefore(bool shown) { m_shownBefore = shown; }

    // Rebuilds the "Move to" menu from the workspace tabs of tab_bar (its last
    // tab creates new tabs and is no workspace).
    void updateWorkspaceMenu(QTabBar* tab_bar);
    // Shows the window when the presenter allows it and has a widget:
    // maximised when its state is exactly maximised, else normal.
    void showPresenter();
    // Hides a visible window when its tab is left, keeping it marked open.
    void hideForTab();

    QAction* moveToAction() const { return m_moveToAction; }
    QMenu* workspaceMenu() const { return m_workspaceMenu; }
    // Fills the system menu as it is about to show (presenter actions, then
    // "Move to" unless the window is full screen).
    void rebuildSystemMenu();

public slots:
    void onObjectUpdated(KyObject* object);
    void onStayOnTopToggled(bool on_top);
    void setBackgroundColor(QColor bg_color);
    void onMoveToTab(int tab_id);

signals:
    void tabIDChanged(int tab_id);
    void presenterWindowClosed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitToParent();

    KyReference<KyPresenter> m_presenter;
    QPointer<QWidget> m_presenterWidget; // a child of the window; the presenter may drop it
    int m_tabID = 0;
    bool m_shownBefore = false;
    QAction* m_moveToAction = nullptr;
    QMenu* m_workspaceMenu = nullptr;
    QActionGroup* m_workspaceGroup = nullptr; // null while the menu has no entries
    QSignalMapper* m_tabMapper = nullptr;
};

#endif // KYPRESENTERWINDOW_H
