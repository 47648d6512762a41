// Graph widget: actions, the canvas and legend menus and the curve dialogs.
// GUI thread.
#include "kygraphwidget.h"

#include "kycommand.h"
#include "kycommandmap.h"
#include "kydialogrunner.h"
#include "kyglobalsettings.h"
#include "kygraph_global.h"
#include "kygraphdialogs.h"
#include "kygrapheventdispatcher.h"
#include "kygraphpresenter.h"
#include "kysource.h"
#include "kysystemutil.h"
#include "qwtplotlightcurve.h"

#include <QtCore/QDebug>
#include <QtWidgets/QAction>
#include <QtWidgets/QColorDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDoubleSpinBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>

// Creates the widget's actions once, builds the canvas and legend context menus from them, and
// runs the curve commands and their dialogs. The menu builders look actions up with action() and
// use the results directly, so createActions() has to run first. A builder stores the clicked
// curve in m_currentCurve, and the curve slots then act on that pointer, doing nothing when it is
// null. Checkable actions are synchronised from the presenter while a menu is built, which fires
// their toggled slots too. Canvas choices without a slot of their own are carried out by
// handleCanvasMenuChoice().
void KyGraphWidget::createActions()
{
    // Stays null when there are no global settings; bind() then does nothing, and the actions
    // still work from the menus.
    KyCommandMap* commands = nullptr;
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance())
        commands = settings->getCommandMap().data();
    // Registering the action with the widget puts it in actions(), which buildCanvasMenu() adds
    // wholesale, so the order of the calls below is the order of the menu entries.
    auto add = [this](const QString& text) {
        auto* a = new QAction(text, this);
        addAction(a);
        return a;
    };
    auto bind = [commands](QAction* a, const char* id) {
        if (!commands)
            return;
        if (const KyReference<KyCommand> command = commands->getCommand(QLatin1String(id)))
            command->addAction(a);
    };
    QAction* zoom = add(tr("Zoom selection"));
    bind(zoom, "Graph.Zoom");
    connect(zoom, &QAction::triggered, this, &KyGraphWidget::onZoomSelection);
    QAction* zoomOut = add(tr("Zoom out"));
    bind(zoomOut, "Graph.ZoomOut");
    connect(zoomOut, &QAction::triggered, this, &KyGraphWidget::onZoomOut);
    QAction* zoomDefault = add(tr("Zoom default"));
    bind(zoomDefault, "Graph.ZoomDefault");
    connect(zoomDefault, &QAction::triggered, this, &KyGraphWidget::zoomDefault);
    // These five get no connection here: handleCanvasMenuChoice() recognises them by pointer,
    // because moving a cursor or adjusting a range needs the Hit found when the menu was built.
    add(tr("Move C1 cursor"));
    add(tr("Move C2 cursor"));
    add(tr("Clear cursors"));
    add(tr("Clear search results"));
    add(tr("Auto-adjust vertical range"));
    QAction* interpolate = add(tr("Interpolate"));
    interpolate->setCheckable(true);
    connect(interpolate, &QAction::toggled, this, &KyGraphWidget::onInterpolateActionToggled);
    QAction* horizontal = add(tr("Horizontal cursor"));
    horizontal->setCheckable(true);
    // Checked before connecting, so setting the initial state does not call the slot and reach the
    // overlay.
    horizontal->setChecked(true);
    connect(horizontal, &QAction::toggled, this, &KyGraphWidget::onHorizontalCursorActionToggled);
    QAction* vertical = add(tr("Vertical cursor"));
    vertical->setCheckable(true);
    vertical->setChecked(true);
    connect(vertical, &QAction::toggled, this, &KyGraphWidget::onVerticalCursorActionToggled);
    QAction* showYAxis = add(tr("Show Y-axis"));
    showYAxis->setCheckable(true);
    connect(showYAxis, &QAction::toggled, m_presenter, &KyGraphPresenter::setShowYAxis);
    QAction* follow = add(tr("Follow cursor"));
    follow->setCheckable(true);
    connect(follow, &QAction::toggled, m_presenter, &KyGraphPresenter::setFollowCursor);

    // Curve actions go to m_curveActions instead of the widget's own list, so they do not appear
    // in the canvas menu by themselves; the builders add them where a curve was hit.
    auto curve = [this](const QString& text, bool checkable) {
        auto* a = new QAction(text, this);
        a->setCheckable(checkable);
        m_curveActions << a;
        return a;
    };
    // The slots that open dialogs are queued, so a modal dialog starts from the event loop and not
    // inside the menu's own signal emission. The toggles below stay direct: a setChecked() in a
    // menu builder must reach its slot while m_currentCurve is the curve just read.
    connect(curve(tr("Adjust minimum"), false), &QAction::triggered, this, &KyGraphWidget::onAdjustMinimumValue,
            Qt::QueuedConnection);
    connect(curve(tr("Adjust maximum"), false), &QAction::triggered, this, &KyGraphWidget::onAdjustMaximumValue,
            Qt::QueuedConnection);
    connect(curve(tr("Default maximum/minimum"), false), &QAction::triggered, this,
            &KyGraphWidget::onDefaultMinMaxValue, Qt::QueuedConnection);
    connect(curve(tr("Change line color"), false), &QAction::triggered, this, &KyGraphWidget::onChangeLineColor,
            Qt::QueuedConnection);
    connect(curve(tr("Show data markers"), true), &QAction::toggled, this, &KyGraphWidget::onShowDataMarkersToggled);
    connect(curve(tr("Kalman filter"), true), &QAction::toggled, this, &KyGraphWidget::onEnableKalmanFilterToggled);
    connect(curve(tr("Kalman filter settings"), false), &QAction::triggered, this,
            &KyGraphWidget::onKalmanFilterSettings, Qt::QueuedConnection);
}

// Applies the change, then takes the other action's check mark from what the overlay now reports.
// The two slots can call each other through setChecked(), but setting an unchanged state emits
// nothing, so the exchange ends once both marks agree with the overlay.
void KyGraphWidget::onHorizontalCursorActionToggled(bool on)
{
    m_overlay->setHorizontalLineShown(on);
    action(QStringLiteral("Vertical cursor"))->setChecked(m_overlay->verticalLineShown());
}

void KyGraphWidget::onVerticalCursorActionToggled(bool on)
{
    m_overlay->setVerticalLineShown(on);
    action(QStringLiteral("Horizontal cursor"))->setChecked(m_overlay->horizontalLineShown());
}

// Fills hit for the later handleCanvasMenuChoice() call, which needs the same menu and the same
// hit. The caller receives the menu; its parent is this widget, so it lives until the widget goes
// unless deleted earlier.
QMenu* KyGraphWidget::buildCanvasMenu(const QPoint& pos, Hit& hit)
{
    const bool found = findCurvePoint(pos, hit);
    // Drops whatever the failed search left in hit, since the choice handler decides by
    // hit.dispatcher whether a curve was meant.
    if (!found)
        hit = Hit();
    action(QStringLiteral("Move C1 cursor"))->setEnabled(m_overlay->hasCursor1() && found);
    action(QStringLiteral("Move C2 cursor"))->setEnabled(m_overlay->hasCursor2() && found);
    action(QStringLiteral("Clear cursors"))->setEnabled(m_overlay->hasCursor1() || m_overlay->hasCursor2());
    action(QStringLiteral("Clear search results"))->setEnabled(bool(m_presenter->getSearchResultDispatcher()));
    // Index 0 is the base of the zoom stack, so there is something to zoom out of only above it.
    const bool zoomed = m_zoomer->zoomRectIndex() > 0;
    action(QStringLiteral("Zoom out"))->setEnabled(zoomed);
    action(QStringLiteral("Zoom default"))->setEnabled(zoomed);

    auto* menu = new QMenu(this);
    menu->addActions(actions());
    action(QStringLiteral("Show Y-axis"))->setChecked(m_presenter->showYAxis());
    action(QStringLiteral("Follow cursor"))->setChecked(m_presenter->followCursor());
    if (found) {
        menu->addSeparator();
        // A dispatcher without a source is labelled as search results. This entry is made anew for
        // each menu, so the choice handler knows it by object name, not through action().
        QAction* hide = menu->addAction(tr("Hide ") + (hit.dispatcher->getSource()
                                                            ? hit.dispatcher->getSource()->getDisplayText()
                                                            : QStringLiteral("Search results")));
        hide->setObjectName(QStringLiteral("hideCurve"));
        // Has to precede the setChecked() calls further down: their toggled slots write to
        // m_currentCurve, and with an older pointer there they would change a different curve.
        m_currentCurve = hit.dispatcher->getCurve();
    }
    const QList<KyReference<KyGraphEventDispatcher>> list = m_presenter->dispatchersInOrder();
    QMenu* showMenu = nullptr;
    for (int i = 0; i < list.size(); ++i) {
        const KyGraphEventDispatcher* d = list.at(i).data();
        if (!d->getCurve() || d->getCurve()->isVisible())
            continue;
        // The submenu is created at the first hidden curve, so it is absent when there is none to
        // show.
        if (!showMenu) {
            showMenu = menu->addMenu(tr("Show curve"));
            showMenu->setObjectName(QStringLiteral("showCurveMenu"));
        }
        QAction* entry = showMenu->addAction(d->getSource()->getDisplayText());
        // The entry carries the position in dispatchersInOrder(), not in the submenu: with curves
        // 0 and 2 visible and 1 and 3 hidden, the entries hold 1 and 3. The index is meaningful
        // only while that order stays the same until the choice is handled.
        entry->setData(i);
    }
    if (found) {
        QAction* kalman = action(QStringLiteral("Kalman filter"));
        kalman->setChecked(hit.dispatcher->hasKalmanFilter());
        menu->addAction(kalman);
        if (kalman->isChecked())
            menu->addAction(action(QStringLiteral("Kalman filter settings")));
        QMenu* settings = menu->addMenu(tr("Curve settings"));
        settings->addAction(action(QStringLiteral("Adjust minimum")));
        settings->addAction(action(QStringLiteral("Adjust maximum")));
        settings->addAction(action(QStringLiteral("Default maximum/minimum")));
        settings->addAction(action(QStringLiteral("Change line color")));
        QAction* markers = action(QStringLiteral("Show data markers"));
        markers->setChecked(hit.dispatcher->showDataMarkers());
        settings->addAction(markers);
    }
    return menu;
}

// Carries out the canvas entries that have no slot. Entries with a connection, such as zooming or
// the curve settings, match no branch here and are left to their signals.
void KyGraphWidget::handleCanvasMenuChoice(QMenu* menu, QAction* chosen, const Hit& hit)
{
    if (!chosen)
        return;
    const QString text = chosen->text();
    if (chosen == action(QStringLiteral("Move C1 cursor"))) {
        m_overlay->moveCursor1(hit.point, hit.value);
    } else if (chosen == action(QStringLiteral("Move C2 cursor"))) {
        m_overlay->moveCursor2(hit.point, hit.value);
    } else if (chosen == action(QStringLiteral("Clear cursors"))) {
        m_overlay->clearCursors();
    } else if (chosen == action(QStringLiteral("Clear search results"))) {
        m_presenter->clearSearchResultCurve();
    } else if (chosen == action(QStringLiteral("Auto-adjust vertical range"))) {
        // Over a curve only that curve's axis is adjusted. Elsewhere each axis key is handled
        // once, however many curves share it: keys A, A, B lead to two calls.
        if (hit.dispatcher) {
            m_presenter->adjustVerticalRange(hit.dispatcher->getAxisKey());
        } else {
            QStringList done;
            for (const KyReference<KyGraphEventDispatcher>& d : m_presenter->dispatchersInOrder()) {
                const QString key = d->getAxisKey();
                if (done.contains(key))
                    continue;
                done << key;
                m_presenter->adjustVerticalRange(key);
            }
        }
    } else if (chosen->objectName() == QLatin1String("hideCurve") && hit.dispatcher) {
        // Entries of the submenu are recognised by their parent, as QMenu::addAction(text) makes
        // the new action a child of the menu.
        setCurveVisible(hit.dispatcher->getCurve(), false);
    } else if (chosen->parent() == menu->findChild<QMenu*>(QStringLiteral("showCurveMenu"))) {
        const QList<KyReference<KyGraphEventDispatcher>> list = m_presenter->dispatchersInOrder();
        const int i = chosen->data().toInt();
        // The list is fetched again, so the stored index is checked against its present size.
        if (i >= 0 && i < list.size())
            setCurveVisible(list.at(i)->getCurve(), true);
    }
    Q_UNUSED(text)
}

// Returns null when the legend item belongs to no plot item; otherwise the caller has to delete
// the menu.
QMenu* KyGraphWidget::buildLegendMenu(const QVariant& itemInfo)
{
    QwtPlotItem* item = infoToItem(itemInfo);
    if (!item)
        return nullptr;
    // Set before the check marks are synchronised, so the toggled slots write each state back to
    // the curve it was read from.
    m_currentCurve = item;
    auto* menu = new QMenu(this);
    menu->addAction(action(QStringLiteral("Adjust minimum")));
    menu->addAction(action(QStringLiteral("Adjust maximum")));
    menu->addAction(action(QStringLiteral("Default maximum/minimum")));
    QAction* markers = action(QStringLiteral("Show data markers"));
    markers->setChecked(m_presenter->isShowingDataMarkers(item));
    menu->addAction(markers);
    QAction* kalman = action(QStringLiteral("Kalman filter"));
    kalman->setChecked(m_presenter->isKalmanFilterEnabled(item));
    menu->addAction(kalman);
    if (kalman->isChecked())
        menu->addAction(action(QStringLiteral("Kalman filter settings")));
    // The colour entry is withheld for the search result curve.
    if (!m_presenter->isSearchResultCurve(item))
        menu->addAction(action(QStringLiteral("Change line color")));
    QAction* showYAxis = action(QStringLiteral("Show Y-axis"));
    showYAxis->setChecked(m_presenter->showYAxis());
    menu->addAction(showYAxis);
    return menu;
}

void KyGraphWidget::onLegendCustomContextMenuRequested(const QVariant& itemInfo)
{
    QMenu* menu = buildLegendMenu(itemInfo);
    if (!menu)
        return;
    menu->exec(QCursor::pos());
    // Frees the menu and the entries it created itself; the shared actions have the widget as
    // parent and survive for the next menu.
    delete menu;
}

// --- Curve commands ------------------------------------------------------------------

void KyGraphWidget::adjustValue(bool maximum)
{
    // Kept in a local because the dialog runs a nested event loop, during which another menu could
    // change m_currentCurve.
    QwtPlotItem* item = m_currentCurve;
    if (!item)
        return;
    KyGraphAdjustDialog dialog(KySystemUtil::getApplicationTopLevelWindow(nullptr));
    dialog.label->setText(maximum ? tr("Maximum value:") : tr("Minimum value:"));
    const double low = m_presenter->getCurveMinimum(item);
    const double high = m_presenter->getCurveMaximum(item);
    // The opposite limit bounds the input, so minimum and maximum cannot cross. For a curve from
    // 10 to 50, the maximum dialog starts at 50 and accepts nothing below 10. The range is set
    // before the value because the spin box clamps a value to its current range.
    if (maximum) {
        dialog.spinBox->setMaximum(2147483647.0);
        dialog.spinBox->setMinimum(low);
        dialog.spinBox->setValue(high);
    } else {
        dialog.spinBox->setMaximum(high);
        dialog.spinBox->setMinimum(-2147483647.0);
        dialog.spinBox->setValue(low);
    }
    dialog.setWindowTitle(item->title().text());
    if (KyDialogRunner::exec(&dialog) == QDialog::Accepted) {
        if (maximum)
            m_presenter->setCurveMaximum(item, dialog.spinBox->value());
        else
            m_presenter->setCurveMinimum(item, dialog.spinBox->value());
    }
    // Cleared on cancel too, so a later toggle outside a curve menu finds no curve to change.
    m_currentCurve = nullptr;
}

void KyGraphWidget::onAdjustMinimumValue()
{
    adjustValue(false);
}

void KyGraphWidget::onAdjustMaximumValue()
{
    adjustValue(true);
}

void KyGraphWidget::onDefaultMinMaxValue()
{
    if (m_currentCurve)
        m_presenter->setCurveDefaultRange(m_currentCurve);
    m_currentCurve = nullptr;
}

void KyGraphWidget::onChangeLineColor()
{
    QwtPlotItem* item = m_currentCurve;
    if (!item)
        return;
    QColorDialog dialog(m_presenter->getCurveColor(item), KySystemUtil::getApplicationTopLevelWindow(nullptr));
    if (KyDialogRunner::exec(&dialog) == QDialog::Accepted)
        m_presenter->setCurveColor(item, dialog.currentColor());
    m_currentCurve = nullptr;
}

void KyGraphWidget::onShowDataMarkersToggled(bool on)
{
    if (m_currentCurve)
        m_presenter->setShowDataMarkers(m_currentCurve, on);
}

// Also runs when a menu builder calls setChecked() with a differing state; it then hands the
// presenter the state just read from it.
void KyGraphWidget::onEnableKalmanFilterToggled(bool on)
{
    if (m_currentCurve)
        m_presenter->setKalmanFilterEnabled(m_currentCurve, on);
}

void KyGraphWidget::onKalmanFilterSettings()
{
    QwtPlotItem* item = m_currentCurve;
    if (!item)
        return;
    KyGraphKalmanDialog dialog(KySystemUtil::getApplicationTopLevelWindow(nullptr));
    // A working copy shared with the button handler: edits gather here and reach the curve only
    // through setCurveSettings().
    auto settings = QSharedPointer<QHash<QString, QString>>::create(m_presenter->getCurveSettings(item));
    const auto& keys = KyGraphKalmanDialog::keys();
    for (int i = 0; i < keys.size(); ++i) {
        QString value = settings->value(keys.at(i).first);
        // Defaults are stored as well as shown, so the handler has a valid text to go back to when
        // an input is rejected.
        if (value.isEmpty()) {
            value = keys.at(i).second;
            settings->insert(keys.at(i).first, value);
        }
        dialog.edit(i)->setText(value);
    }
    QPointer<KyGraphWidget> self(this);
    QAction* kalman = action(QStringLiteral("Kalman filter"));
    // Apply and Reset act while the dialog stays open. The dialog is the connection's context, so
    // the handler, which holds it by reference, is disconnected when it is destroyed. The QPointer
    // covers the widget being deleted during the nested event loop.
    connect(dialog.buttonBox, &QDialogButtonBox::clicked, &dialog,
            [self, settings, item, kalman, &dialog](QAbstractButton* button) {
        if (!self)
            return;
        const auto& keys = KyGraphKalmanDialog::keys();
        const QDialogButtonBox::StandardButton which = dialog.buttonBox->standardButton(button);
        if (which == QDialogButtonBox::Apply) {
            qCDebug(lcKyGraph) << "Apply";
            for (int i = 0; i < keys.size(); ++i) {
                double value = 0;
                QString error;
                if (KyGraphKalmanDialog::acceptValue(keys.at(i).first, dialog.edit(i)->text(), value, &error)) {
                    // Stored with six significant digits: 1234567 becomes 1.23457e+06. The edit
                    // keeps the text as typed.
                    settings->insert(keys.at(i).first, QString::number(value, 'g', 6));
                } else {
                    // A rejected input is logged and its field returns to the last stored text;
                    // the remaining fields are still taken, so one bad entry does not block the
                    // others.
                    self->presenter()->logMessage(QStringLiteral("WARNING: Kalman filter setting ") + error);
                    dialog.edit(i)->setText(settings->value(keys.at(i).first));
                }
            }
        } else if (which == QDialogButtonBox::Reset) {
            for (int i = 0; i < keys.size(); ++i) {
                settings->insert(keys.at(i).first, keys.at(i).second);
                dialog.edit(i)->setText(keys.at(i).second);
            }
        } else {
            // Other buttons change nothing here, and closing the dialog does not undo an earlier
            // Apply or Reset.
            return;
        }
        // Reached by both Apply and Reset, so Reset takes effect on the curve at once. The filter
        // state follows the action's check mark.
        self->presenter()->setCurveSettings(item, *settings);
        self->presenter()->setKalmanFilterEnabled(item, kalman->isChecked());
    });
    KyDialogRunner::exec(&dialog);
}
