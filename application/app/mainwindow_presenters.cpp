// Selection, presenter windows and workspace tabs of the main window. This
// first form only keeps the connections in place; the windows follow.

#include "mainwindow.h"

#include "kycomponentpropertywidget.h"
#include "kypresenter.h"

void MainWindow::newPresenterAdded(KyPresenter* presenter, bool visible)
{
    Q_UNUSED(presenter)
    Q_UNUSED(visible)
}

void MainWindow::newPresenterAdded(KyPresenter* presenter)
{
    newPresenterAdded(presenter, true);
}

void MainWindow::onRecreatePresenterWindow() {}

void MainWindow::onObjectSelected(KyObject* object)
{
    Q_UNUSED(object)
}

void MainWindow::onComponentRemoved(KyComponent* component)
{
    m_propertyPages->removeComponent(component);
}

void MainWindow::onTabSelected(int previous_tab_id, int tab_id)
{
    Q_UNUSED(previous_tab_id)
    Q_UNUSED(tab_id)
}

void MainWindow::onTabListChanged() {}

void MainWindow::onPresenterWindowTabIDChanged(int new_tab_id)
{
    Q_UNUSED(new_tab_id)
}

void MainWindow::showPlaybackControls(bool show)
{
    m_speedEntry->setVisible(show);
    m_sliderEntry->setVisible(show);
    m_stepBackAction->setVisible(show);
    m_stepForwardAction->setVisible(show);
    m_spacerEntry->setVisible(!show);
}
