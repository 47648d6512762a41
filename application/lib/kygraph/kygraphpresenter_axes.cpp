// Graph presenter: value axes, curve colours, colour themes, display switches
// and the per-curve operations of the plot widget. GUI thread.
#include "kygraphpresenter.h"

#include "kygrapheventdispatcher.h"
#include "kygraphscalewidget.h"
#include "kygraphsearchresultdispatcher.h"
#include "kygraphwidget.h"
#include "kysession.h"
#include "kysource.h"
#include "qwtplotlightcurve.h"

#include <QtWidgets/QHBoxLayout>

#include <qwt_plot_grid.h>
#include <qwt_scale_map.h>

namespace {

// Palette for signals without a usable stored colour. Its 16 entries are tied to the literal 16 in
// pickSignalColor and rebuildPlot, so adding or removing one means changing those too.
const Qt::GlobalColor Palette[16] = { Qt::red,         Qt::blue,     Qt::green,    Qt::magenta,
                                      Qt::darkCyan,    Qt::darkGreen, Qt::yellow,  Qt::darkMagenta,
                                      Qt::darkBlue,    Qt::darkRed,  Qt::white,    Qt::darkGray,
                                      Qt::gray,        Qt::lightGray, Qt::darkYellow, Qt::cyan };

// One row of display colours. Rows are filled by position, so the order of the members here must
// match the order of the values in Themes. Background and text are colour names because they go
// into a style sheet; the others are handed over as Qt colours.
struct Theme
{
    Qt::GlobalColor major, minor;
    const char* background;
    const char* text;
    Qt::GlobalColor searchResult, picker, cursor, hover, position;
};

// Indexed by m_colorTheme, so the rows must stay in the order of colorThemeList(), and a fifth row
// would also need the upper bound in applyColorTheme raised.
const Theme Themes[4] = {
    { Qt::green, Qt::darkGreen, "black", "white", Qt::lightGray, Qt::white, Qt::lightGray, Qt::darkGray, Qt::white },
    { Qt::lightGray, Qt::darkGray, "black", "white", Qt::lightGray, Qt::white, Qt::lightGray, Qt::darkGray, Qt::white },
    { Qt::white, Qt::white, "black", "white", Qt::lightGray, Qt::blue, Qt::lightGray, Qt::darkGray, Qt::white },
    { Qt::black, Qt::black, "white", "black", Qt::darkGray, Qt::blue, Qt::darkGray, Qt::darkBlue, Qt::black },
};

// Width 0 gives a cosmetic pen in Qt: the dotted lines stay one pixel wide whatever the painter's
// scaling.
QPen gridPen(const QColor& color)
{
    return QPen(QBrush(color), 0, Qt::DotLine, Qt::SquareCap, Qt::BevelJoin);
}

// Text form of a range limit in the settings. Six significant digits are kept, so 1234567 is
// stored as "1.23457e+06" and reads back slightly rounded.
QString number(double v)
{
    return QString::number(v, 'g', 6);
}

// Keys of the inner hash in m_signalSettings. The values are text: limits come from number(),
// visibility is "1" or "0", markers and filter are "On" or "Off". rebuildPlot compares these
// exactly, and a missing entry means visible, without markers and without filter.
const QString KeyColor = QStringLiteral("color");
const QString KeyMinimum = QStringLiteral("minimum");
const QString KeyMaximum = QStringLiteral("maximum");
const QString KeyVisible = QStringLiteral("visible");
const QString KeyMarkers = QStringLiteral("show_data_markers");
const QString KeyKalman = QStringLiteral("kalman_filter");

// A dispatcher without a source is filed under SearchResultId, so range, marker, filter and
// visibility code can treat the search-result curve like a signal curve without touching a null
// source.
qint64 settingsId(KyGraphEventDispatcher* d)
{
    return d->getSource() ? qint64(d->getSource()->getObjectID()) : KyGraphPresenter::SearchResultId;
}

} // namespace

QStringList KyGraphPresenter::colorThemeList()
{
    return { tr("Green on black"), tr("Gray on black"), tr("White on black"), tr("Black on white") };
}

// --- Property writes -----------------------------------------------------------

void KyGraphPresenter::setColorTheme(int theme)
{
    // Stored without a range check; applyColorTheme does the check. With no window the value
    // simply waits until rebuildPlot applies it.
    m_colorTheme = theme;
    if (m_graphWidget)
        applyColorTheme();
}

void KyGraphPresenter::setShowLegend(bool on)
{
    m_showLegend = on;
    if (m_graphWidget)
        m_graphWidget->setLegendVisible(on);
}

void KyGraphPresenter::setShowYAxis(bool on)
{
    if (on == m_showYAxis)
        return;
    m_showYAxis = on;
    if (!m_graphWidget)
        return;
    // The left axis needs both the switch and at least one visible signal on it. Turning the
    // switch on while its signals are all hidden must not bring back an empty axis; the additional
    // axes follow the same rule through visibleCount().
    const bool left = on && m_mainAxisSignalCount > 0;
    m_graphWidget->enableAxis(QwtPlot::yLeft, left);
    if (KyGraphScaleWidget* main = m_graphWidget->mainScaleWidget())
        main->setVisible(left);
    for (KyGraphAuxScaleWidget* axis : qAsConst(m_auxiliaryAxes))
        axis->setVisible(on && axis->visibleCount() > 0);
}

void KyGraphPresenter::setGroupYAxis(bool on)
{
    if (on == m_groupYAxis)
        return;
    m_groupYAxis = on;
    // The assignment of curves to axes is made in rebuildPlot, so regrouping needs a full rebuild.
    // In this file each rebuildPlot call is followed by a backtrace update, because the rebuild
    // deletes and recreates the curves.
    rebuildPlot();
    if (KyProject* project = getProject())
        project->startBacktraceUpdate();
}

void KyGraphPresenter::setFontSize(double points)
{
    if (!m_graphWidget)
        return;
    m_fontSize = points;
    applyFontSize();
}

// Also run at the end of rebuildPlot, because the additional axes are new objects there and would
// otherwise keep their initial fonts.
void KyGraphPresenter::applyFontSize()
{
    if (!m_graphWidget)
        return;
    m_graphWidget->setAxisFontSize(m_fontSize);
    QFont title = m_graphWidget->axisFont();
    // Titles are about a quarter larger than the scale labels, cut to whole points: 7.5 gives
    // 9.225 and so 9.
    title.setPointSize(int(1.23 * m_fontSize));
    if (KyGraphScaleWidget* main = m_graphWidget->mainScaleWidget())
        main->setTitleFont(title);
    for (KyGraphAuxScaleWidget* axis : qAsConst(m_auxiliaryAxes)) {
        axis->setFont(m_graphWidget->axisFont());
        axis->setTitleFont(title);
    }
    if (m_presenterWidget)
        m_presenterWidget->update();
}

void KyGraphPresenter::applyColorTheme()
{
    // An index outside 0 to 3 leaves the current colours as they are and only attaches an existing
    // grid to the plot.
    if (!m_graphWidget || m_colorTheme < 0 || m_colorTheme > 3) {
        if (m_grid && m_graphWidget)
            m_grid->attach(m_graphWidget);
        return;
    }
    const Theme& t = Themes[m_colorTheme];
    if (m_grid) {
        m_grid->setMajorPen(gridPen(t.major));
        m_grid->setMinorPen(gridPen(t.minor));
    }
    // Kept even when no search curve exists yet: getCurveColor and updateCurveVisibility read the
    // colour from here, not from the signal settings.
    m_searchResultColor = t.searchResult;
    m_graphWidget->setColorTheme(t.picker, t.cursor, t.hover, t.position);
    if (m_presenterWidget)
        m_presenterWidget->setStyleSheet(QStringLiteral("background-color:%1;color:%2;")
                                             .arg(QLatin1String(t.background), QLatin1String(t.text)));
    if (m_searchResultDispatcher && m_searchResultDispatcher->getCurve())
        m_searchResultDispatcher->setCurveColor(m_searchResultColor);
    m_graphWidget->replot();
}

// --- Plot rebuild -----------------------------------------------------------------

QColor KyGraphPresenter::pickSignalColor(KySource* source, int& paletteIndex)
{
    const qint64 id = qint64(source->getObjectID());
    const QString stored = m_signalSettings.value(id).value(KeyColor);
    QColor color = stored.isEmpty() ? QColor(Palette[paletteIndex]) : QColor(stored);
    if (!color.isValid() || m_usedColors.contains(color.name())) {
        // One full turn through the palette at most. If all 16 colours are taken, the loop ends
        // with a colour already in use, so duplicates are possible from then on.
        for (int i = 0; i < 16; ++i) {
            color = QColor(Palette[paletteIndex]);
            if (!m_usedColors.contains(color.name()))
                break;
            paletteIndex = (paletteIndex + 1) % 16;
        }
    }
    m_usedColors.insert(color.name());
    m_signalSettings[id].insert(KeyColor, color.name());
    return color;
}

// Bounds handed to curves of the additional axes as their display range, since those curves are
// drawn on the same canvas as the left axis. Both are 0 without a widget.
void KyGraphPresenter::leftAxisBounds(double& lower, double& upper) const
{
    lower = upper = 0;
    if (m_graphWidget) {
        lower = m_graphWidget->leftAxisDefaultLower();
        upper = m_graphWidget->leftAxisDefaultUpper();
    }
}

// Rebuilds axes and curves from the source list in separate passes. The first pass assigns axes
// and colours, the second creates the curves, the last hides those stored as hidden. The second
// needs the left axis range and the colours that the first has settled, so the two cannot be
// merged. Does nothing without a window.
void KyGraphPresenter::rebuildPlot()
{
    if (!m_graphWidget)
        return;
    // The additional axes are deleted here, ahead of their parent widget, so pointers to them
    // obtained before a rebuild are invalid afterwards.
    qDeleteAll(m_auxiliaryAxes);
    m_auxiliaryAxes.clear();
    // Starting empty releases colours that curves have given up since the last rebuild.
    m_usedColors.clear();
    int paletteIndex = 0;
    m_mainAxisSignalCount = 0;
    QHash<QString, KyGraphScaleWidget*> axes;
    // Dispatchers drawn on the main axis; the second curve pass uses this to choose between their
    // own range and the left axis bounds.
    QSet<KyGraphEventDispatcher*> onMain;

    KyGraphScaleWidget* main = m_graphWidget->mainScaleWidget();
    main->clearSignalLabels();
    m_graphWidget->enableAxis(QwtPlot::yLeft, m_showYAxis);

    const QList<KyReference<KySource>> sources = getSourceReferenceList();
    bool first = true;
    for (const KyReference<KySource>& s : sources) {
        // A source without a dispatcher is skipped entirely: it uses up no palette step and does
        // not count as the first source.
        KyGraphEventDispatcher* d = m_dispatchers.value(s.data()).data();
        if (!d)
            continue;
        d->deleteCurve();
        const QString key = d->getAxisKey();
        const QColor color = pickSignalColor(s.data(), paletteIndex);
        const QString unit = s->property("unit").toString();
        const QString label = s->getDisplayText();
        // The first source with a dispatcher gets the main axis whatever its key is, and its
        // limits become the left axis range.
        if (first) {
            first = false;
            m_graphWidget->setLeftAxisRange(d->getMinimum(), d->getMaximum());
            axes.insert(key, main);
            main->setAxisKey(key);
            main->setUnit(unit);
            main->addSignalLabel(label, color.name());
            main->setLabelRotation(-90);
            main->setLabelAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
            // The main scale widget survives rebuilds. Without the unique connection each rebuild
            // would add another one, and a single change of range would then be applied several
            // times.
            connect(main, &KyGraphScaleWidget::changeSignalRange, this, &KyGraphPresenter::onChangeSignalRange,
                    Qt::UniqueConnection);
            ++m_mainAxisSignalCount;
            onMain.insert(d);
        } else if (KyGraphScaleWidget* axis = axes.value(key)) {
            // The map holds both kinds of axis. The cast tells them apart because additional axes
            // count their own visible curves, while the main axis is counted in
            // m_mainAxisSignalCount.
            if (auto* aux = qobject_cast<KyGraphAuxScaleWidget*>(axis)) {
                aux->curveShown();
                aux->addSignalLabel(label, color.name());
            } else {
                ++m_mainAxisSignalCount;
                main->addSignalLabel(label, color.name());
                onMain.insert(d);
            }
        } else {
            auto* aux = new KyGraphAuxScaleWidget(this, m_graphWidget, main, d->getMinimum(), d->getMaximum(), key,
                                                  m_presenterWidget);
            aux->setAxisKey(key);
            aux->setUnit(unit);
            aux->addSignalLabel(label, color.name());
            aux->setMargin(0);
            if (!m_showYAxis)
                aux->hide();
            connect(aux, &KyGraphScaleWidget::changeSignalRange, this, &KyGraphPresenter::onChangeSignalRange,
                    Qt::UniqueConnection);
            // Inserting at position 0 puts each new axis to the left of the earlier ones. Sources
            // A, B and C with different keys give the row C, B, plot, with A on the plot's own
            // axis.
            m_layout->insertWidget(0, aux);
            m_auxiliaryAxes.append(aux);
            axes.insert(key, aux);
            aux->setLabelRotation(-90);
            aux->setLabelAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
        }
        // Moves on even if a stored colour was used, so the next source starts its search at a
        // different entry.
        paletteIndex = (paletteIndex + 1) % 16;
    }

    if (!m_grid) {
        m_grid = new QwtPlotGrid;
        m_grid->enableXMin(true);
    }
    // Must follow the creation of the grid, whose pens it sets, and comes before the search-result
    // axis so that m_searchResultColor is already that of the theme.
    applyColorTheme();
    m_grid->attach(m_graphWidget);

    readSessionTimes();
    updateTimeWindow(m_currentTimeInUs);

    double lower = 0, upper = 0;
    // Read only now, after the first pass has set the left axis range.
    leftAxisBounds(lower, upper);
    for (const KyReference<KySource>& s : sources) {
        KyGraphEventDispatcher* d = m_dispatchers.value(s.data()).data();
        if (!d)
            continue;
        QHash<QString, QString>& entry = m_signalSettings[qint64(s->getObjectID())];
        // The colour entry exists for certain, because pickSignalColor wrote it in the first pass.
        d->createCurve(QColor(entry.value(KeyColor)));
        d->setShowDataMarkers(entry.value(KeyMarkers) == QLatin1String("On"));
        d->setKalmanFilterEnabled(entry.value(KeyKalman) == QLatin1String("On"), entry);
        // Curves on the main axis are drawn in their own range; the others are mapped onto the
        // left axis bounds, so that they share the canvas while their own axis shows the real
        // values.
        if (onMain.contains(d))
            d->resetDisplayRange();
        else
            d->setDisplayRange(lower, upper);
    }

    setupSearchResultAxis();
    m_graphWidget->setLegendVisible(m_showLegend);
    applyFontSize();

    // Hiding comes last: it needs existing curves, and the axes above were filled as if every
    // curve were visible.
    for (const KyReference<KySource>& s : sources) {
        KyGraphEventDispatcher* d = m_dispatchers.value(s.data()).data();
        if (d && d->getCurve() && m_signalSettings.value(qint64(s->getObjectID())).value(KeyVisible) == QLatin1String("0"))
            m_graphWidget->setCurveVisible(d->getCurve(), false);
    }
}

// --- Per-curve operations -----------------------------------------------------------

KyReference<KyGraphEventDispatcher> KyGraphPresenter::getDispatcherForCurve(const QwtPlotItem* item) const
{
    // A dispatcher may have no curve, and its null getCurve() would then match a null item, so
    // null is turned away first.
    if (!item)
        return {};
    for (const KyReference<KyGraphEventDispatcher>& d : qAsConst(m_dispatchers)) {
        if (d->getCurve() == item)
            return d;
    }
    if (m_searchResultDispatcher && m_searchResultDispatcher->getCurve() == item)
        return KyReference<KyGraphEventDispatcher>(m_searchResultDispatcher.data());
    return {};
}

bool KyGraphPresenter::isSearchResultCurve(const QwtPlotItem* item) const
{
    return item && m_searchResultDispatcher && m_searchResultDispatcher->getCurve() == item;
}

// Reads with value(), so asking for an unknown source adds no settings entry; the result is then
// an invalid colour.
QColor KyGraphPresenter::getSignalColor(KySource* source) const
{
    if (!source)
        return QColor();
    return QColor(m_signalSettings.value(qint64(source->getObjectID())).value(KeyColor));
}

QColor KyGraphPresenter::getCurveColor(const QwtPlotItem* item) const
{
    const KyReference<KyGraphEventDispatcher> d = getDispatcherForCurve(item);
    if (!d)
        return Qt::red;
    if (isSearchResultCurve(item))
        return m_searchResultColor;
    return getSignalColor(d->getSource());
}

// Falls back to the main axis for any key that no additional axis has, including unknown ones.
// Callers therefore cannot take a non-null result as proof that the key exists.
KyGraphScaleWidget* KyGraphPresenter::axisForKey(const QString& key) const
{
    for (KyGraphAuxScaleWidget* axis : m_auxiliaryAxes) {
        if (axis->axisKey() == key)
            return axis;
    }
    return m_graphWidget ? m_graphWidget->mainScaleWidget() : nullptr;
}

void KyGraphPresenter::setCurveColor(const QwtPlotItem* item, const QColor& color)
{
    const KyReference<KyGraphEventDispatcher> d = getDispatcherForCurve(item);
    // The colour of the search-result curve belongs to the theme and cannot be set per curve.
    if (!d || isSearchResultCurve(item) || !d->getSource())
        return;
    m_signalSettings[qint64(d->getSource()->getObjectID())].insert(KeyColor, color.name());
    // The previous colour stays marked as used until the next rebuild clears the set.
    m_usedColors.insert(color.name());
    d->setCurveColor(color);
    if (KyGraphScaleWidget* axis = axisForKey(d->getAxisKey()))
        axis->setSignalLabel(d->getSource()->getDisplayText(), color.name());
    if (m_graphWidget)
        m_graphWidget->replot();
}

double KyGraphPresenter::getCurveMinimum(const QwtPlotItem* item) const
{
    const KyReference<KyGraphEventDispatcher> d = getDispatcherForCurve(item);
    return d ? d->getMinimum() : 0.0;
}

double KyGraphPresenter::getCurveMaximum(const QwtPlotItem* item) const
{
    const KyReference<KyGraphEventDispatcher> d = getDispatcherForCurve(item);
    return d ? d->getMaximum() : 0.0;
}

void KyGraphPresenter::setCurveMinimum(const QwtPlotItem* item, double value)
{
    const KyReference<KyGraphEventDispatcher> d = getDispatcherForCurve(item);
    if (!d)
        return;
    d->setMinimum(value);
    // Stores what the dispatcher reports after the change, not the value passed in. The rebuild
    // follows because a new limit can change the axis key and so move the curve to another axis.
    m_signalSettings[settingsId(d.data())].insert(KeyMinimum, number(d->getMinimum()));
    rebuildPlot();
    if (KyProject* project = getProject())
        project->startBacktraceUpdate();
}

void KyGraphPresenter::setCurveMaximum(const QwtPlotItem* item, double value)
{
    const KyReference<KyGraphEventDispatcher> d = getDispatcherForCurve(item);
    if (!d)
        return;
    d->setMaximum(value);
    m_signalSettings[settingsId(d.data())].insert(KeyMaximum, number(d->getMaximum()));
    rebuildPlot();
    if (KyProject* project = getProject())
        project->startBacktraceUpdate();
}

void KyGraphPresenter::setCurveDefaultRange(const QwtPlotItem* item)
{
    const KyReference<KyGraphEventDispatcher> d = getDispatcherForCurve(item);
    if (!d)
        return;
    d->resetRange();
    QHash<QString, QString>& entry = m_signalSettings[settingsId(d.data())];
    // The limits are removed, not overwritten with the defaults, so no range of the user's stays
    // in the settings. The entry reference must not be used after rebuildPlot, which may insert
    // into the same hash.
    entry.remove(KeyMinimum);
    entry.remove(KeyMaximum);
    rebuildPlot();
    if (KyProject* project = getProject())
        project->startBacktraceUpdate();
}

bool KyGraphPresenter::isKalmanFilterEnabled(const QwtPlotItem* item) const
{
    const KyReference<KyGraphEventDispatcher> d = getDispatcherForCurve(item);
    return d && d->hasKalmanFilter();
}

void KyGraphPresenter::setKalmanFilterEnabled(const QwtPlotItem* item, bool on)
{
    const KyReference<KyGraphEventDispatcher> d = getDispatcherForCurve(item);
    if (!d)
        return;
    QHash<QString, QString>& entry = m_signalSettings[settingsId(d.data())];
    d->setKalmanFilterEnabled(on, entry);
    entry.insert(KeyKalman, on ? QStringLiteral("On") : QStringLiteral("Off"));
    if (m_graphWidget)
        m_graphWidget->replot();
}

QHash<QString, QString> KyGraphPresenter::getCurveSettings(const QwtPlotItem* item) const
{
    const KyReference<KyGraphEventDispatcher> d = getDispatcherForCurve(item);
    return d ? m_signalSettings.value(settingsId(d.data())) : QHash<QString, QString>();
}

// Replaces the whole stored entry but leaves the curve as it is. Colour, markers, filter and
// visibility take effect when rebuildPlot next reads them.
void KyGraphPresenter::setCurveSettings(const QwtPlotItem* item, const QHash<QString, QString>& settings)
{
    const KyReference<KyGraphEventDispatcher> d = getDispatcherForCurve(item);
    if (d)
        m_signalSettings[settingsId(d.data())] = settings;
}

bool KyGraphPresenter::isShowingDataMarkers(const QwtPlotItem* item) const
{
    const KyReference<KyGraphEventDispatcher> d = getDispatcherForCurve(item);
    return d && d->showDataMarkers();
}

void KyGraphPresenter::setShowDataMarkers(const QwtPlotItem* item, bool on)
{
    const KyReference<KyGraphEventDispatcher> d = getDispatcherForCurve(item);
    if (!d)
        return;
    d->setShowDataMarkers(on);
    m_signalSettings[settingsId(d.data())].insert(KeyMarkers, on ? QStringLiteral("On") : QStringLiteral("Off"));
    if (m_graphWidget)
        m_graphWidget->replot();
}

// Keeps labels, counts and axis visibility in step with one curve being shown or hidden. Calls
// must alternate between on and off for a curve, because the counters are changed without checking
// its previous state.
void KyGraphPresenter::updateCurveVisibility(const QwtPlotItem* item, bool on)
{
    const KyReference<KyGraphEventDispatcher> d = getDispatcherForCurve(item);
    if (!d || !m_graphWidget)
        return;
    const bool search = isSearchResultCurve(item);
    m_signalSettings[settingsId(d.data())].insert(KeyVisible, on ? QStringLiteral("1") : QStringLiteral("0"));
    // The search-result dispatcher has no source to take a name from, so its label is fixed.
    const QString label = search ? QStringLiteral("Search results") : d->getSource()->getDisplayText();
    const QString color = search ? m_searchResultColor.name() : getSignalColor(d->getSource()).name();
    const QString key = d->getAxisKey();
    // If an additional axis has the curve's key, it does its own counting and the method ends
    // there; reaching the code below means the curve is on the main axis.
    for (KyGraphAuxScaleWidget* axis : qAsConst(m_auxiliaryAxes)) {
        if (axis->axisKey() != key)
            continue;
        if (on) {
            axis->curveShown();
            axis->addSignalLabel(label, color);
        } else {
            axis->curveHidden();
            axis->removeSignalLabel(label, color);
        }
        return;
    }
    KyGraphScaleWidget* main = m_graphWidget->mainScaleWidget();
    if (on) {
        // Only the first signal to return brings the axis back, and only if the y axes are
        // switched on at all.
        if (m_mainAxisSignalCount == 0 && m_showYAxis) {
            m_graphWidget->enableAxis(QwtPlot::yLeft, true);
            main->show();
        }
        main->addSignalLabel(label, color);
        ++m_mainAxisSignalCount;
    } else {
        // Hiding the last signal takes the count from 1 to 0 and removes the axis. The clamp keeps
        // the count from going negative, which would make the test for 0 fail at the next show.
        if (--m_mainAxisSignalCount <= 0) {
            m_mainAxisSignalCount = 0;
            m_graphWidget->enableAxis(QwtPlot::yLeft, false);
            main->hide();
        }
        main->removeSignalLabel(label, color);
    }
}

void KyGraphPresenter::storeRange(qint64 id, KyGraphEventDispatcher* d)
{
    QHash<QString, QString>& entry = m_signalSettings[id];
    entry.insert(KeyMinimum, number(d->getMinimum()));
    entry.insert(KeyMaximum, number(d->getMaximum()));
}

// Fits an axis to the values of its curves. The new range is the union of their value ranges:
// curves covering 2 to 5 and 3 to 9 give 2 to 9. It becomes the limits of each curve on that axis
// and is stored in the settings.
void KyGraphPresenter::adjustVerticalRange(const QString& axisKey)
{
    if (!m_graphWidget)
        return;
    KyGraphScaleWidget* axis = axisForKey(axisKey);
    const bool isMain = axis == m_graphWidget->mainScaleWidget();
    const QList<KyReference<KyGraphEventDispatcher>> list = dispatchersInOrder();
    bool matched = false;
    double low = 0, high = 0;
    for (const KyReference<KyGraphEventDispatcher>& d : list) {
        if (d->getAxisKey() != axisKey)
            continue;
        double lo = 0, hi = 0;
        d->getValueRange(lo, hi);
        if (!matched) {
            low = lo;
            high = hi;
            matched = true;
        } else {
            low = qMin(low, lo);
            high = qMax(high, hi);
        }
    }
    // No curve with this key, or only one constant value: the old range stays, since an axis of
    // zero height could not be drawn. This also stops an unknown key, for which axisForKey
    // returned the main axis.
    if (!matched || high == low)
        return;
    axis->setRange(low, high);
    double lower = 0, upper = 0;
    leftAxisBounds(lower, upper);
    QString newKey = axisKey;
    for (const KyReference<KyGraphEventDispatcher>& d : list) {
        if (d->getAxisKey() == axisKey) {
            d->setMinimum(low);
            d->setMaximum(high);
            storeRange(settingsId(d.data()), d.data());
            if (!isMain)
                d->setDisplayRange(lower, upper);
            // The key can change with the limits. Curves are matched by the old key, and the axis
            // takes over the new one after the loop; otherwise axis and curves would no longer
            // find each other.
            newKey = d->getAxisKey();
        } else if (isMain) {
            // When the left axis changes, curves on the additional axes must be mapped onto its
            // bounds again, as must the search-result curve below.
            d->setDisplayRange(lower, upper);
        }
    }
    if (isMain && m_searchResultDispatcher)
        m_searchResultDispatcher->setDisplayRange(lower, upper);
    axis->setAxisKey(newKey);
    m_graphWidget->setValueRange(lower, upper);
    refresh();
}

void KyGraphPresenter::adjustVerticalRangeForAxis()
{
    // Works only as a slot of a scale widget: sender() names the axis, and a direct call finds
    // none and does nothing.
    if (auto* axis = qobject_cast<KyGraphScaleWidget*>(sender()))
        adjustVerticalRange(axis->axisKey());
}

void KyGraphPresenter::resetDefaultMaxMinForAxis()
{
    auto* axis = qobject_cast<KyGraphScaleWidget*>(sender());
    if (!axis)
        return;
    // Copied before the rebuild. If the sender is an additional axis, rebuildPlot deletes it, so
    // it must not be used after that call.
    const QString key = axis->axisKey();
    for (const KyReference<KyGraphEventDispatcher>& d : dispatchersInOrder()) {
        if (d->getAxisKey() != key)
            continue;
        d->resetRange();
        QHash<QString, QString>& entry = m_signalSettings[settingsId(d.data())];
        entry.remove(KeyMinimum);
        entry.remove(KeyMaximum);
    }
    rebuildPlot();
    if (KyProject* project = getProject())
        project->startBacktraceUpdate();
}

// Shifts the limits of the curves on one axis. The deltas are subtracted: limits 0 and 10 with
// both deltas 2 become -2 and 8. The key is passed by value, so it still holds the old key when
// the axis is given its new one.
void KyGraphPresenter::onChangeSignalRange(QString axisKey, double minimumDelta, double maximumDelta,
                                           double zMinimumDelta, double zMaximumDelta)
{
    if (!m_graphWidget)
        return;
    KyGraphScaleWidget* main = m_graphWidget->mainScaleWidget();
    // A direct call, without a sender, counts as a change of the main axis.
    const bool isMain = sender() == main || sender() == nullptr;
    double lower = 0, upper = 0;
    leftAxisBounds(lower, upper);
    QString newKey = axisKey;
    for (const KyReference<KyGraphEventDispatcher>& d : dispatchersInOrder()) {
        if (d->getAxisKey() == axisKey) {
            d->setMinimum(d->getMinimum() - minimumDelta);
            d->setMaximum(d->getMaximum() - maximumDelta);
            storeRange(settingsId(d.data()), d.data());
            if (!isMain)
                d->setDisplayRange(lower, upper);
            newKey = d->getAxisKey();
        } else if (isMain) {
            d->setDisplayRange(lower, upper);
        }
    }
    auto* axis = qobject_cast<KyGraphScaleWidget*>(sender());
    // A change on an additional axis ends here: the left axis keeps its range, so the other curves
    // and the plot's value ranges need no update.
    if (!isMain) {
        if (axis)
            axis->setAxisKey(newKey);
        return;
    }
    if (m_searchResultDispatcher)
        m_searchResultDispatcher->setDisplayRange(lower, upper);
    main->setAxisKey(newKey);
    m_graphWidget->shiftValueRanges(minimumDelta, maximumDelta, zMinimumDelta, zMaximumDelta);
}

// Passes the interval now shown on the left axis to the additional axes, so that they follow
// zooming and panning of the plot.
void KyGraphPresenter::alignAuxiliaryAxes()
{
    if (!m_graphWidget)
        return;
    const QwtScaleMap map = m_graphWidget->canvasMap(QwtPlot::yLeft);
    for (KyGraphAuxScaleWidget* axis : qAsConst(m_auxiliaryAxes))
        axis->fitToPlotWindow(map.s1(), map.s2());
}

// Lines the additional axes up with the canvas, which is lower and shorter than the widget around
// it. With a widget 400 high and a canvas at y 10 with height 350, the margins are 16 at the top
// and 400 - 10 - 350 + 6 = 46 at the bottom.
void KyGraphPresenter::updateAuxiliaryAxisMargins()
{
    if (!m_graphWidget)
        return;
    const QWidget* canvas = m_graphWidget->canvas();
    const int top = canvas->y() + 6;
    const int bottom = m_graphWidget->height() - canvas->y() - canvas->height() + 6;
    for (KyGraphAuxScaleWidget* axis : qAsConst(m_auxiliaryAxes))
        axis->setContentsMargins(0, top, 0, bottom);
}
