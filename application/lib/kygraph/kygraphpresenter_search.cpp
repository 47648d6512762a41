// Graph presenter: the graph interface (time range, pixmap, search results),
// the search-result axis and the PDF export. GUI thread.
#include "kygraphpresenter.h"

#include "kyexporttarget.h"
#include "kyfiledialog.h"
#include "kygraphprintrenderer.h"
#include "kygraphscalewidget.h"
#include "kygraphsearchresultdispatcher.h"
#include "kygraphwidget.h"
#include "kysystemutil.h"
#include "qwtplotlightcurve.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtPrintSupport/QPrinter>
#include <QtWidgets/QHBoxLayout>

// Lets other parts of the program zoom and picture the graph, shows search matches as an extra
// curve with its own axis, and exports the plot to PDF. Search results live in
// m_searchResultDispatcher, which owns the curve's range and axis key, while the axis widget sits
// in m_auxiliaryAxes and is found again by that key. showSearchResults() removes the former
// results before it builds new ones, and dragging the axis comes back through
// onSearchResultPlotChangeSignalRange(). Most entry points return early when the graph widget does
// not exist.
void KyGraphPresenter::setTimeRange(qint64 startInUs, qint64 endInUs)
{
    if (!m_graphWidget)
        return;
    m_graphWidget->zoomToTimeRange(double(startInUs), double(endInUs));
    m_graphWidget->replot();
}

// The pixmap covers a square of the given size and keeps the widget's proportions: a widget of
// 800x400 with size 200 gives 400x200. canvasRect is set only on success; a null pixmap leaves it
// as it was.
QPixmap KyGraphPresenter::renderToPixmap(int size, QRect& canvasRect)
{
    if (!m_presenterWidget || !m_graphWidget)
        return QPixmap();
    const QSize scaled = m_presenterWidget->size().scaled(size, size, Qt::KeepAspectRatioByExpanding);
    QPixmap pixmap(scaled);
    pixmap.fill(m_colorTheme == 3 ? Qt::white : Qt::black);
    // render() paints in widget coordinates, and the ratio scales them to the pixmap: 400 / 800 =
    // 0.5 in the example, so the whole widget fits.
    pixmap.setDevicePixelRatio(double(pixmap.width()) / double(m_presenterWidget->width()));
    m_presenterWidget->render(&pixmap, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    canvasRect = m_graphWidget->overlayDeviceRect();
    return pixmap;
}

void KyGraphPresenter::showSearchResults(QList<KySearchMatch> matches)
{
    // Must come before the dispatcher is replaced, because the old axis is found through the old
    // dispatcher's key.
    clearSearchResultCurve();
    m_searchResultDispatcher = new KyGraphSearchResultDispatcher(this, matches);
    setupSearchResultAxis();
    // Applied after the axis is set up, so that the font size is set with the new widget already
    // in place.
    applyFontSize();
    if (m_graphWidget)
        m_graphWidget->setLegendVisible(m_showLegend);
}

// Needs the dispatcher and the graph widget; without either there is neither axis nor curve.
void KyGraphPresenter::setupSearchResultAxis()
{
    if (!m_searchResultDispatcher || !m_graphWidget)
        return;
    KyGraphScaleWidget* main = m_graphWidget->mainScaleWidget();
    const QString key = m_searchResultDispatcher->getAxisKey();
    auto* axis = new KyGraphAuxScaleWidget(this, m_graphWidget, main, 0.0, 1.0, key, m_presenterWidget);
    axis->setAxisKey(key);
    axis->setUnit(QStringLiteral("On/Off"));
    axis->addSignalLabel(QStringLiteral("Search results"), m_searchResultColor.name());
    axis->setMargin(0);
    connect(axis, &KyGraphScaleWidget::changeSignalRange, this,
            &KyGraphPresenter::onSearchResultPlotChangeSignalRange, Qt::UniqueConnection);
    m_layout->insertWidget(0, axis);
    m_auxiliaryAxes.append(axis);
    axis->setLabelRotation(-90);
    axis->setLabelAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    // The curve must exist before the display range and the visibility below are applied to it.
    if (!m_searchResultDispatcher->getCurve())
        m_searchResultDispatcher->createCurve(m_searchResultColor);
    double lower = 0, upper = 0;
    // The search results have their own value range but are drawn against the left axis, so the
    // dispatcher is told that axis's current bounds.
    leftAxisBounds(lower, upper);
    m_searchResultDispatcher->setDisplayRange(lower, upper);
    // Only a stored "0" hides the curve; without a stored setting it stays shown.
    if (m_signalSettings.value(SearchResultId).value(QStringLiteral("visible")) == QLatin1String("0"))
        m_graphWidget->setCurveVisible(m_searchResultDispatcher->getCurve(), false);
}

void KyGraphPresenter::clearSearchResultCurve()
{
    if (!m_searchResultDispatcher)
        return;
    const QString key = m_searchResultDispatcher->getAxisKey();
    for (int i = 0; i < m_auxiliaryAxes.size(); ++i) {
        if (m_auxiliaryAxes.at(i)->axisKey() == key) {
            // takeAt() removes the pointer from the list before the widget is deleted, so the list
            // never holds a dangling one. The loop stops here since the indexes have shifted.
            delete m_auxiliaryAxes.takeAt(i);
            break;
        }
    }
    // The curve goes while the dispatcher still exists to delete it; the replot then removes it
    // from the screen.
    m_searchResultDispatcher->deleteCurve();
    m_searchResultDispatcher.reset();
    if (m_graphWidget)
        m_graphWidget->replot();
}

// The deltas are subtracted: a range of 0 to 1 with deltas 0.25 and -0.25 becomes -0.25 to 1.25.
// The new range is also stored under SearchResultId.
void KyGraphPresenter::onSearchResultPlotChangeSignalRange(QString, double minimumDelta, double maximumDelta,
                                                           double, double)
{
    if (!m_graphWidget || !m_searchResultDispatcher)
        return;
    KyGraphSearchResultDispatcher* d = m_searchResultDispatcher.data();
    d->setMinimum(d->getMinimum() - minimumDelta);
    d->setMaximum(d->getMaximum() - maximumDelta);
    storeRange(SearchResultId, d);
    double lower = 0, upper = 0;
    leftAxisBounds(lower, upper);
    d->setDisplayRange(lower, upper);
    // clearSearchResultCurve() compares axis keys, so the axis must carry the dispatcher's present
    // key after a range change. sender() is null when the method is called directly instead of by
    // a signal, and the key is then not updated.
    if (auto* axis = qobject_cast<KyGraphScaleWidget*>(sender()))
        axis->setAxisKey(d->getAxisKey());
}

void KyGraphPresenter::onExportToPDFAction()
{
    if (!m_graphWidget)
        return;
    QString directory = KySystemUtil::getGlobalSettingString(QStringLiteral("export_directory_path"));
    if (directory.isEmpty())
        directory = QDir::homePath();
    QString fileName = KyFileDialog::getSaveFileName(KySystemUtil::getApplicationTopLevelWindow(nullptr),
                                                     tr("Export graph to PDF"), directory,
                                                     tr("PDF files (*.PDF)"));
    if (fileName.isEmpty())
        return;
    // Remembered before anything is written, so the next export starts in this folder even if this
    // one fails or is declined below.
    KySystemUtil::setGlobalSettingString(QStringLiteral("export_directory_path"), QFileInfo(fileName).absolutePath());
    // Always PDF: QPrinter picks its format from the name's suffix, so a name
    // without ".pdf" would otherwise go to the native (PostScript) format.
    if (!fileName.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive)) {
        fileName += QLatin1String(".pdf");
        // The dialog asked about the name without ".pdf" only.
        if (!KyExportTarget::mayReplace(KySystemUtil::getApplicationTopLevelWindow(nullptr), fileName))
            return;
    }
    // Taken before the printer can touch the file, because wroteSince() needs the earlier state
    // for its comparison.
    const QByteArray before = KyExportTarget::beforeExport(fileName);
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOrientation(QPrinter::Landscape);
    printer.setOutputFileName(fileName);
    KyGraphPrintRenderer renderer;
    // renderTo() ends up in the renderer's own render(), which lends the texts their print
    // colours. Its painter is finished on return, so the file can be checked next.
    renderer.renderTo(m_graphWidget, printer);
    // QPrinter only warns on the console when it cannot open the file.
    if (!KyExportTarget::wroteSince(fileName, before))
        KyExportTarget::reportNotWritten(KySystemUtil::getApplicationTopLevelWindow(nullptr), tr("Export to PDF"),
                                         fileName, tr("The file could not be written."));
}
