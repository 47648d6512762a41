// Selection, presenter windows and workspace tabs of the main window.

#include "mainwindow.h"

#include "kycomponentpropertywidget.h"
#include "kylogdatafile.h"
#include "kymdimanager.h"
#include "kypresenter.h"
#include "kypresenterwindow.h"
#include "kysession.h"
#include "kytabbar.h"
#include "mainwindowform.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QScrollBar>

namespace {

// The least size of a new presenter window (within the visible MDI area).
const QSize NewPresenterWindowSize(640, 400);

// A stored decimal value; ok false when the key is missing or not a number.
int storedNumber(KyProject* project, const QString& key, bool* ok)
{
    *ok = false;
    if (!project->hasApplicationSettingKey(key))
        return 0;
    return QString::fromLatin1(project->getApplicationSetting(key)).trimmed().toInt(ok);
}

} // namespace

QList<KyPresenterWindow*> MainWindow::presenterWindows() const
{
    QList<KyPresenterWindow*> windows;
    if (!m_mdiArea)
        return windows;
    for (QMdiSubWindow* window : m_mdiArea->subWindowList(QMdiArea::StackingOrder))
        if (KyPresenterWindow* presenterWindow = qobject_cast<KyPresenterWindow*>(window))
            windows << presenterWindow;
    return windows;
}

KyPresenterWindow* MainWindow::presenterWindowFor(KyPresenter* presenter) const
{
    if (!presenter)
        return nullptr;
    for (KyPresenterWindow* window : presenterWindows())
        if (window->getPresenter() == presenter)
            return window;
    return nullptr;
}

void MainWindow::newPresenterAdded(KyPresenter* presenter, bool visible)
{
    if (!presenter || !m_project || !m_mdiArea)
        return;
    KyProject* project = m_project.data();
    KyPresenterWindow* window = new KyPresenterWindow(presenter);
    // Its size, within the visible MDI area, before the area takes it: a
    // window the area takes at Qt's default size of a new window (640 x 480)
    // widens the area's scroll range when the area is narrower, its view
    // scrolls and the window, shrunk to its own size afterwards, stays left
    // of the visible part, out of sight. At least NewPresenterWindowSize:
    // many presenters' own size hints show a header and one line of their
    // content. A stored geometry replaces it below.
    QSize size = window->sizeHint().expandedTo(NewPresenterWindowSize);
    const QSize area = m_mdiArea->viewport()->size();
    if (m_mdiArea->isVisible() && !area.isEmpty())
        size = size.boundedTo(area);
    window->resize(size.expandedTo(window->minimumSizeHint()));
    m_mdiArea->addSubWindow(window);

    const QString key = QStringLiteral("Presenter%1").arg(presenter->getObjectID());
    bool ok = false;
    int tabId = storedNumber(project, key + QStringLiteral("_TabID"), &ok);
    if (!ok && m_tabBar)
        tabId = m_tabBar->currentTabId();
    if (m_tabBar) {
        window->setTabID(tabId);
        window->updateWorkspaceMenu(m_tabBar);
        connect(window, &KyPresenterWindow::tabIDChanged, this, &MainWindow::onPresenterWindowTabIDChanged);
        connect(window, &KyPresenterWindow::presenterWindowClosed, this, &MainWindow::updateMDIAreaScrollbars,
                Qt::QueuedConnection);
    }
    connect(presenter, &KyPresenter::recreatePresenterWidget, this, &MainWindow::onRecreatePresenterWindow,
            Qt::UniqueConnection);

    const QByteArray geometry = project->getApplicationSetting(key);
    if (!geometry.isEmpty())
        window->restoreGeometry(geometry);
    const int x = storedNumber(project, key + QStringLiteral("_X"), &ok);
    if (ok) {
        QRect r = window->geometry();
        r.moveTo(x, storedNumber(project, key + QStringLiteral("_Y"), &ok));
        const int w = storedNumber(project, key + QStringLiteral("_W"), &ok);
        if (ok)
            r.setWidth(w);
        const int h = storedNumber(project, key + QStringLiteral("_H"), &ok);
        if (ok)
            r.setHeight(h);
        // The stored rectangle wins only where the restored geometry is
        // clearly elsewhere.
        const QRect current = window->geometry();
        if (qAbs(current.x() - r.x()) > 100 || qAbs(current.y() - r.y()) > 4)
            window->setGeometry(r);
    }
    // Never placed: the area places it at the size given above when it
    // shows.

    if (m_tabBar && visible)
        visible = window->getTabID() == m_tabBar->currentTabId();
    if (presenter->showPresenterWindow(window))
        window->setVisible(visible);
}

void MainWindow::newPresenterAdded(KyPresenter* presenter)
{
    newPresenterAdded(presenter, true);
}

void MainWindow::onRecreatePresenterWindow()
{
    KyPresenter* presenter = qobject_cast<KyPresenter*>(sender());
    KyPresenterWindow* window = presenterWindowFor(presenter);
    if (!window)
        return;
    // Keeps the presenter alive while its old window goes.
    const KyReference<KyPresenter> keep(presenter);
    savePresenterWindowState(window);
    m_mdiArea->removeSubWindow(window);
    window->deleteLater();
    newPresenterAdded(presenter, true);
    if (m_project && m_project->getCurrentSession())
        presenter->refresh();
}

void MainWindow::onObjectSelected(KyObject* object)
{
    if (!m_project)
        return;
    if (KyComponent* component = qobject_cast<KyComponent*>(object))
        m_propertyPages->showComponent(component);

    if (m_project->getCurrentState() == KyProject::Idle) {
        KySession* session = qobject_cast<KySession*>(object);
        if (!session) {
            if (KyLogDataFile* file = qobject_cast<KyLogDataFile*>(object))
                session = file->getSession();
        }
        if (session) {
            showPlaybackControls(true);
            m_startAction->setEnabled(true);
            m_loopAction->setEnabled(true);
            if (session != m_selectedSession.data()) {
                m_selectedSession = session;
                m_project->clearPresenterViews();
                m_project->seekToPositionForSession(session, 0);
            }
        }
    }

    KyPresenterWindow* window = presenterWindowFor(qobject_cast<KyPresenter*>(object));
    if (!window)
        return;
    if (m_tabBar && window->getTabID() != m_tabBar->currentTabId())
        m_tabBar->selectTabById(window->getTabID());
    if (window->isHidden())
        window->showPresenter();
    m_mdiArea->setActiveSubWindow(window);
    updateMDIAreaScrollbars();
}

void MainWindow::onComponentRemoved(KyComponent* component)
{
    m_propertyPages->removeComponent(component);
    if (KyPresenterWindow* window = presenterWindowFor(qobject_cast<KyPresenter*>(component))) {
        m_mdiArea->removeSubWindow(window);
        window->deleteLater();
    }
    // The last data source gone: nothing left to record.
    if (qobject_cast<KyDataSource*>(component))
        m_recordAction->setEnabled(recordUsable());
    KySession* session = qobject_cast<KySession*>(component);
    if (!session || !m_project)
        return;
    // The project forgets its current session before it announces the
    // removal, so the window's own selection tells which one was in play.
    if (session == m_selectedSession.data() || session == m_project->getCurrentSession()) {
        m_selectedSession.reset();
        m_startAction->setEnabled(false);
        m_loopAction->setEnabled(false);
        showPlaybackControls(false);
    }
}

void MainWindow::onTabSelected(int previous_tab_id, int tab_id)
{
    // The scroll position of the tab left, while its windows still show.
    if (m_tabBar && m_mdiArea && previous_tab_id >= 0)
        m_tabBar->storeScrollState(previous_tab_id, m_mdiArea->horizontalScrollBar(),
                                   m_mdiArea->verticalScrollBar());
    for (KyPresenterWindow* window : presenterWindows()) {
        if (window->getTabID() == tab_id && window->isShownBefore())
            window->showPresenter();
        else
            window->hideForTab();
    }
    updateMDIAreaScrollbars();
    if (m_tabBar && m_mdiArea)
        m_tabBar->applyScrollState(tab_id, m_mdiArea->horizontalScrollBar(), m_mdiArea->verticalScrollBar());
}

void MainWindow::onTabListChanged()
{
    if (!m_tabBar)
        return;
    for (KyPresenterWindow* window : presenterWindows())
        window->updateWorkspaceMenu(m_tabBar);
}

void MainWindow::onPresenterWindowTabIDChanged(int new_tab_id)
{
    if (m_tabBar)
        m_tabBar->selectTabById(new_tab_id);
}

void MainWindow::showPlaybackControls(bool show)
{
    m_speedEntry->setVisible(show);
    m_sliderEntry->setVisible(show);
    m_stepBackAction->setVisible(show);
    // Disabled while hidden from the start: usable as "One step forward" is
    // whenever the controls show.
    m_stepBackAction->setEnabled(show);
    m_stepForwardAction->setVisible(show);
    m_spacerEntry->setVisible(!show);
}
