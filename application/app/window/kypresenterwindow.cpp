#include "kypresenterwindow.h"

#include "kypresenter.h"

#include <QtCore/QDebug>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtGui/QCloseEvent>
#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTabBar>

KyPresenterWindow::KyPresenterWindow(KyPresenter* presenter) : m_presenter(presenter)
{
    setWindowIcon(presenter->getIcon());
    setWindowTitle(presenter->getObjectText());
    // Closing only hides; the main window owns the window's lifetime.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowFlags(windowFlags() & ~Qt::WindowMinimizeButtonHint);

    connect(presenter, &KyComponent::update, this, &KyPresenterWindow::onObjectUpdated);
    connect(presenter, &KyPresenter::raiseWindow, this, &QWidget::raise);
    connect(presenter, &KyPresenter::stayOnTopToggled, this, &KyPresenterWindow::onStayOnTopToggled);
    connect(presenter, &KyPresenter::backgroundColorChanged, this, &KyPresenterWindow::setBackgroundColor);

    if (presenter->getStayOnTop())
        setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
    setBackgroundColor(presenter->getBackgroundColor());

    if (QMenu* menu = systemMenu())
        connect(menu, &QMenu::aboutToShow, this, &KyPresenterWindow::rebuildSystemMenu);

    m_moveToAction = new QAction(QStringLiteral("Move to"), this);
    m_workspaceMenu = new QMenu(this);
    m_moveToAction->setMenu(m_workspaceMenu);

    if (!presenter->isFullScreenMode()) {
        QObject* view = presenter->createPresenterWidget();
        if (QWidget* widget = qobject_cast<QWidget*>(view)) {
            setWidget(widget);
            m_presenterWidget = widget;
        } else {
            delete view; // ours to take; a window object has no place here
            qWarning().noquote() << "ERROR: could not create MDI widget for presenter: "
                                         + presenter->getObjectText();
        }
    }
}

KyPresenterWindow::~KyPresenterWindow() = default;

void KyPresenterWindow::rebuildSystemMenu()
{
    QMenu* menu = systemMenu();
    if (!menu)
        return;
    m_presenter->updateFullscreenMenu();
    menu->clear();
    menu->addActions(m_presenter->actions(menu));
    if (!m_presenter->isFullScreenMode() && !isFullScreen())
        menu->addAction(m_moveToAction);
}

void KyPresenterWindow::onObjectUpdated(KyObject* object)
{
    if (object)
        setWindowTitle(object->getObjectText());
}

void KyPresenterWindow::onStayOnTopToggled(bool on_top)
{
    const bool wasVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, on_top);
    // Changing the flags hides a widget; a window that was open stays open.
    if (wasVisible)
        show();
}

void KyPresenterWindow::setBackgroundColor(QColor bg_color)
{
    if (!bg_color.isValid()) {
        setProperty("presenterBackgroundSet", false);
        return;
    }
    setProperty("presenterBackgroundSet", true);
    setStyleSheet(QStringLiteral("*[presenterBackgroundSet=\"true\"] { background:rgba(%1,%2,%3,%4); }")
                      .arg(bg_color.red())
                      .arg(bg_color.green())
                      .arg(bg_color.blue())
                      .arg(bg_color.alpha()));
}

void KyPresenterWindow::onMoveToTab(int tab_id)
{
    if (tab_id == m_tabID)
        return;
    m_tabID = tab_id;
    emit tabIDChanged(tab_id);
}

void KyPresenterWindow::updateWorkspaceMenu(QTabBar* tab_bar)
{
    if (!m_workspaceMenu || !tab_bar)
        return;
    if (m_workspaceGroup) {
        m_workspaceGroup->deleteLater();
        m_workspaceGroup = nullptr;
    }
    m_workspaceMenu->clear();
    const int workspaceTabs = tab_bar->count() - 1; // the last tab creates tabs
    if (workspaceTabs <= 1) {
        m_workspaceMenu->setEnabled(false);
        m_moveToAction->setEnabled(false);
        return;
    }
    m_workspaceGroup = new QActionGroup(this);
    bool ownTabFound = false;
    for (int i = 0; i < workspaceTabs; ++i) {
        const int id = tab_bar->tabData(i).toInt();
        QAction* entry =
            m_workspaceMenu->addAction(QString::number(i + 1) + QStringLiteral(" - ") + tab_bar->tabText(i));
        entry->setCheckable(true);
        m_workspaceGroup->addAction(entry);
        if (id == m_tabID) {
            entry->setChecked(true);
            ownTabFound = true;
        }
        connect(entry, &QAction::triggered, this, [this, id]() { onMoveToTab(id); });
    }
    m_workspaceMenu->setEnabled(true);
    m_moveToAction->setEnabled(true);
    if (!ownTabFound) {
        // The window's tab is gone: it falls back to the first tab.
        m_tabID = 0;
        const int current = tab_bar->currentIndex();
        const int currentId = (current >= 0 && current < workspaceTabs) ? tab_bar->tabData(current).toInt() : -1;
        if (currentId == 0 && m_shownBefore)
            show();
    }
}

void KyPresenterWindow::showPresenter()
{
    if (!m_presenter->showPresenterWindow(this) || !m_presenterWidget)
        return;
    m_presenterWidget->show();
    if (windowState() == Qt::WindowMaximized)
        showMaximized();
    else
        showNormal();
}

void KyPresenterWindow::hideForTab()
{
    if (!isVisible())
        return;
    m_shownBefore = true;
    hide();
}

void KyPresenterWindow::closeEvent(QCloseEvent* event)
{
    QMdiSubWindow::closeEvent(event);
    m_shownBefore = false;
    emit presenterWindowClosed();
}

void KyPresenterWindow::showEvent(QShowEvent* event)
{
    QMdiSubWindow::showEvent(event);
    m_shownBefore = true;
}

void KyPresenterWindow::fitToParent()
{
    if (QWidget* parent = parentWidget())
        setGeometry(parent->rect());
}

void KyPresenterWindow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::WindowStateChange && parentWidget()) {
        const Qt::WindowStates oldState = static_cast<QWindowStateChangeEvent*>(event)->oldState();
        if (windowState() & Qt::WindowMaximized) {
            // Maximised inside the MDI area means: an ordinary sub-window
            // covering the viewport, with its own title bar.
            setWindowState(windowState() & ~Qt::WindowMaximized);
            fitToParent();
            const QPoint placed = pos();
            QPointer<KyPresenterWindow> self(this);
            QTimer::singleShot(100, this, [self, placed]() {
                if (!self || !self->parentWidget() || self->pos() != placed)
                    return;
                if (self->geometry() != self->parentWidget()->rect())
                    self->fitToParent();
            });
        }
        if (oldState & Qt::WindowMaximized)
            return;
    }
    QMdiSubWindow::changeEvent(event);
}
