// The report wizard. GUI thread.
#include "kyreportgen.h"

#include "kydatasource.h"
#include "kyfiledialog.h"
#include "kygraphpresenterinterface.h"
#include "kylogdatafile.h"
#include "kypresenter.h"
#include "kyproject.h"
#include "kyreportgenlog.h"
#include "kyreportgenthread.h"
#include "kyreportgenwizardpage.h"
#include "kysystemutil.h"
#include "ui_reportgenpage1.h"
#include "ui_reportgenpage2.h"
#include "ui_reportgenpage3.h"
#include "ui_reportgenpage4.h"

#include <QtCore/QDebug>
#include <QtCore/QFileInfo>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QWizard>

#include <algorithm>

namespace {
// One opener for the whole process, created on first use. While it is empty, reports open through
// the desktop's own handler.
KyReportGen::UrlOpener& urlOpener()
{
    static KyReportGen::UrlOpener opener;
    return opener;
}

// Setting that remembers the folder of the last chosen file, where the next file dialog starts.
const char* const kOutputDirectoryKey = "ReportGenOutputDirectory";
} // namespace

KyReportGen::KyReportGen(KyProject* project, KySession* session)
    : m_project(project), m_session(session)
{
}

KyReportGen::~KyReportGen()
{
    // The writer was given this object and may still use its fields, so it has to end first. The
    // forms are deleted separately because they only point to widgets; the widgets themselves
    // belong to the pages.
    stopThread();
    delete m_form1;
    delete m_form2;
    delete m_form3;
    delete m_form4;
}

const QString KyReportGen::getObjectText()
{
    return QStringLiteral("Pelkora Session Report generator");
}

// Takes microseconds: 3723004005 becomes 01:02:03,004.005, with milliseconds after the comma and
// microseconds after the point.
QString KyReportGen::timeText(qint64 t)
{
    const qint64 hours = t / 3600000000LL;
    const qint64 minutes = (t / 1000 - hours * 3600000LL) / 60000;
    const qint64 seconds = ((t / 1000 - hours * 3600000LL) % 60000) / 1000;
    return QString::asprintf("%02d:%02d:%02d,%03d.%03d", int(hours), int(minutes), int(seconds),
                             int((t / 1000) % 1000), int(t % 1000));
}

// Adds the extension only if there is none: "report" becomes "report.html", while "report.htm" and
// "run.2" stay as they are. Applying it twice changes nothing, which matters because both the
// dialog's answer and the field's text go through it.
QString KyReportGen::reportPagePath(const QString& typed)
{
    if (typed.isEmpty() || !QFileInfo(typed).suffix().isEmpty())
        return typed;
    return typed + QStringLiteral(".html");
}

// -1 stands for a point not chosen yet. Equal points are refused too, so an accepted range is
// never empty.
bool KyReportGen::isValidRange(qint64 startUs, qint64 endUs)
{
    return startUs != -1 && endUs != -1 && startUs < endUs;
}

// Widens the range by 7 percent of its length on either side, within 0 and the session's end. In a
// 60 s session, 10 s to 20 s becomes 9.3 s to 20.7 s.
void KyReportGen::graphRange(qint64 startUs, qint64 endUs, qint64 sessionEndUs,
                             qint64& rangeStartUs, qint64& rangeEndUs)
{
    const qint64 margin = (endUs - startUs) * 7 / 100;
    rangeStartUs = qMax<qint64>(startUs - margin, 0);
    rangeEndUs = qMin(endUs + margin, sessionEndUs);
}

bool KyReportGen::graphCursor(qint64 startUs, qint64 endUs, qint64 rangeStartUs,
                              qint64 rangeEndUs, const QRect& canvas, qint64& cursorOffset,
                              qint64& areaWidth)
{
    // An empty range would mean dividing by zero below; the caller's two results are then left
    // unchanged.
    const qint64 d = rangeEndUs - rangeStartUs;
    if (d <= 0)
        return false;
    // Multiplied before dividing, as the integer quotient alone would be 0. With the range 9.3 s
    // to 20.7 s, the points 10 s and 20 s and a canvas 1140 wide at x = 50, the offset is 70 + 50
    // + 6 = 126 and the width 1000 - 22 = 978.
    cursorOffset = qint64(canvas.width()) * (startUs - rangeStartUs) / d + canvas.x() + 6;
    areaWidth = qint64(canvas.width()) * (endUs - startUs) / d - 22;
    return true;
}

// Replaces the opener for all report generators; an empty one brings the desktop handler back.
void KyReportGen::setUrlOpener(UrlOpener opener)
{
    urlOpener() = std::move(opener);
}

void KyReportGen::openReportIfWritten()
{
    // The flag is cleared whenever the last page is entered, so a run that was broken off does not
    // open an older file.
    if (!m_reportWritten)
        return;
    const QUrl url = QUrl::fromLocalFile(m_outputPath);
    if (urlOpener())
        urlOpener()(url);
    else
        QDesktopServices::openUrl(url);
}

// Fills the same fields that the wizard's last page takes from its forms, so a report can be
// described without the wizard. The graph is left as it was; setGraph() adds one.
void KyReportGen::setReport(const QString& outputPath, const QString& title,
                            const QString& description, qint64 startTime, qint64 endTime)
{
    m_outputPath = outputPath;
    m_title = title;
    m_description = description;
    m_startTime = startTime;
    m_endTime = endTime;
}

void KyReportGen::setGraph(const QString& graphText, const QImage& image, qint64 cursorOffset,
                           qint64 areaWidth)
{
    m_hasGraph = true;
    m_graphText = graphText;
    m_graphImage = image;
    m_graphCursorOffset = cursorOffset;
    m_graphAreaWidth = areaWidth;
}

qint64 KyReportGen::sessionStart() const
{
    return m_session ? m_session->getStartTimeOffsetInUs() : 0;
}

// Session times are shifted by the start offset: an offset of 5 s and an end time of 60 s give 65
// s. Without a session start and end are both 0, a range that isValidRange() refuses.
qint64 KyReportGen::sessionEnd() const
{
    return m_session ? m_session->getEndTimeInUs() + m_session->getStartTimeOffsetInUs() : 0;
}

// Runs the wizard modally and returns after it has closed and the writer has stopped. Each page's
// id is kept, because onCurrentIdChanged() uses it to tell which step was reached.
void KyReportGen::showWizard()
{
    QWizard wizard(KySystemUtil::getApplicationTopLevelWindow(nullptr));
    m_wizard = &wizard;
    wizard.setWindowTitle(QStringLiteral("Generate report"));

    for (int i = 0; i < 4; ++i)
        m_pages[i] = new KyReportGenWizardPage;

    m_pages[0]->setTitle(QStringLiteral("Select start and end point"));
    m_pages[0]->setSubTitle(QStringLiteral(
        "Select a start point and a end point from where the report will be generated. The start "
        "and end point can be selectedfrom bookmarks or last search results"));
    m_form1 = new Ui::ReportGenPage1;
    m_form1->setupUi(m_pages[0]);
    fillPointTree(m_form1->startPointListView);
    fillPointTree(m_form1->endPointListView);
    if (m_project)
        connect(m_project, &KyProject::seekDone, this, &KyReportGen::onSeekDone);
    connect(m_form1->startPointListView, &QTreeWidget::currentItemChanged, this,
            &KyReportGen::startTimeItemChanged);
    connect(m_form1->endPointListView, &QTreeWidget::currentItemChanged, this,
            &KyReportGen::endTimeItemChanged);
    m_pageIds[0] = wizard.addPage(m_pages[0]);

    m_pages[1]->setTitle(QStringLiteral("Select sources"));
    m_pages[1]->setSubTitle(QStringLiteral(
        "A video will generated from the selected start and stop point from the selected video "
        "source."));
    m_form2 = new Ui::ReportGenPage2;
    m_form2->setupUi(m_pages[1]);
    // This extra first entry shifts the box against m_videoChoices by one: box index 3 is list
    // element 2. Each further entry must therefore be added to both.
    m_form2->selectVideoSourceComboBox->addItem(QIcon(), QStringLiteral("No video"));
    if (m_session) {
        for (const KyReference<KyLogDataFile>& file : m_session->getLogDataFileList()) {
            const KyReference<KyDataSource> source = file->getSource();
            if (!source || !source->inherits("KyVideoSource"))
                continue;
            m_form2->selectVideoSourceComboBox->addItem(source->getIcon(), source->getObjectText());
            m_videoChoices.append(file.data());
        }
    }
    m_form2->selectGraphComboBox->addItem(QIcon(), QStringLiteral("No graph"));
    if (m_project) {
        for (const KyReference<KyPresenter>& presenter : m_project->getPresenterList()) {
            // Asks by interface id, so any presenter that implements the graph interface is
            // offered, whatever its class. The others give null and are skipped.
            auto* graph = static_cast<KyGraphPresenterInterface*>(
                presenter->qt_metacast(KyGraphPresenterInterface_iid));
            if (!graph)
                continue;
            m_form2->selectGraphComboBox->addItem(presenter->getIcon(), presenter->getObjectText());
            // These two lists and the combo box must grow together, since one index picks from all
            // of them.
            m_graphPresenters.append(presenter.data());
            m_graphInterfaces.append(graph);
        }
    }
    m_pageIds[1] = wizard.addPage(m_pages[1]);

    m_pages[2]->setTitle(QStringLiteral("Output file and report title"));
    m_pages[2]->setSubTitle(QStringLiteral("The final report format is generated as HTML5"));
    m_form3 = new Ui::ReportGenPage3;
    m_form3->setupUi(m_pages[2]);
    connect(m_form3->browseButton, &QPushButton::clicked, this, &KyReportGen::selectOutputFile);
    // An emptied field makes the page incomplete again: the writer never
    // starts without a path.
    connect(m_form3->outputFileLineEdit, &QLineEdit::textChanged, this,
            &KyReportGen::updateOutputPage);
    m_pageIds[2] = wizard.addPage(m_pages[2]);

    m_pages[3]->setTitle(QStringLiteral("The report is generated"));
    m_form4 = new Ui::ReportGenPage4;
    m_form4->setupUi(m_pages[3]);
    m_form4->generatingReportProgressBar->setRange(0, 100);
    m_form4->generatingReportProgressBar->setValue(0);
    m_pageIds[3] = wizard.addPage(m_pages[3]);

    connect(&wizard, &QWizard::currentIdChanged, this, &KyReportGen::onCurrentIdChanged);
    wizard.exec();
    // The pages die with the wizard; the writer reads none of them.
    stopThread();
    // The connection to seekDone outlives the wizard. Null pointers make the slots skip pages that
    // no longer exist.
    for (auto& page : m_pages)
        page = nullptr;
    openReportIfWritten();
}

// Both trees get the same points. The exact time is kept as item data in column 0, where
// pointChosen() reads it; the text is only for display.
void KyReportGen::fillPointTree(QTreeWidget* tree)
{
    tree->setHeaderLabels({QStringLiteral("Time"), QStringLiteral("Description")});
    auto* top = new QTreeWidgetItem(tree);
    if (m_session) {
        top->setText(0, m_session->getDisplayText());
        top->setIcon(0, m_session->getIcon());
    }
    top->setExpanded(true);

    auto addPoint = [&](qint64 time, const QString& text, const char* icon) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, timeText(time));
        item->setText(1, text);
        item->setData(0, Qt::UserRole, time);
        item->setIcon(0, QIcon(QString::fromLatin1(icon)));
        top->addChild(item);
    };
    addPoint(sessionStart(), QStringLiteral("Start"), ":/icons/session/start.png");
    if (m_session) {
        // Sorted by position; equal positions keep their list order.
        QList<KyReference<KyBookmark>> sorted = m_session->getBookmarkList();
        // Sorts a copy, so the session's own bookmark order does not change.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const KyReference<KyBookmark>& a, const KyReference<KyBookmark>& b) {
                             return a->getPositionInUs() < b->getPositionInUs();
                         });
        for (const KyReference<KyBookmark>& bookmark : sorted)
            addPoint(bookmark->getPositionInUs(), bookmark->getCommentText(),
                     ":/icons/session/bookmark.png");
    }
    addPoint(sessionEnd(), QStringLiteral("End"), ":/icons/session/finish.png");
    tree->resizeColumnToContents(0);
    tree->resizeColumnToContents(1);
}

// Choosing a point starts a seek, and while that runs the project is not idle, so the page stays
// incomplete. onSeekDone() completes it afterwards.
void KyReportGen::updateRangePage()
{
    const bool idle = m_project && m_project->getCurrentState() == KyProject::Idle;
    if (m_pages[0])
        m_pages[0]->setComplete(isValidRange(m_startTime, m_endTime) && idle);
}

// `time` is the field for the start or the end point, so both trees share this code. A null item
// means that nothing is selected, and the earlier choice is kept.
void KyReportGen::pointChosen(QTreeWidgetItem* current, qint64& time)
{
    if (!current)
        return;
    time = current->data(0, Qt::UserRole).toLongLong();
    // List times include the session's start offset, but the seek expects a position within the
    // session, so the offset is taken off again.
    if (m_project && m_session)
        m_project->seekToPositionForSession(m_session.data(), time - sessionStart());
    updateRangePage();
}

void KyReportGen::startTimeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    pointChosen(current, m_startTime);
}

void KyReportGen::endTimeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem*)
{
    pointChosen(current, m_endTime);
}

// Page 1 is included because entering it starts a seek to the end point, and its Next button has
// to wait for that.
void KyReportGen::onSeekDone()
{
    const bool ok = isValidRange(m_startTime, m_endTime);
    if (m_pages[0])
        m_pages[0]->setComplete(ok);
    if (m_pages[1])
        m_pages[1]->setComplete(ok);
}

void KyReportGen::updateOutputPage()
{
    // A typed path is not enough: a file must also have been chosen in the dialog once.
    if (m_pages[2] && m_form3)
        m_pages[2]->setComplete(m_outputChosen && !m_form3->outputFileLineEdit->text().isEmpty());
}

void KyReportGen::selectOutputFile()
{
    const QString dir = KySystemUtil::getGlobalSettingString(QLatin1String(kOutputDirectoryKey));
    QString answer = KyFileDialog::getSaveFileName(
        m_pages[2] ? m_pages[2]->parentWidget() : nullptr, QStringLiteral("Select output file"), dir,
        QStringLiteral("HTML5 files (*.html)"));
    if (!answer.isEmpty()) {
        answer = reportPagePath(answer);
        KySystemUtil::setGlobalSettingString(QLatin1String(kOutputDirectoryKey),
                                             QFileInfo(answer).absolutePath());
        // Set before the text changes, because setText() leads straight to updateOutputPage(),
        // which reads this flag.
        m_outputChosen = true;
    }
    if (m_form3)
        m_form3->outputFileLineEdit->setText(answer);
    // Called directly as well, since an unchanged text sends no signal although the flag may have
    // just been set.
    updateOutputPage();
}

// Does nothing without a writer, so it may be called at any time. The thread must have ended
// before it is deleted, as Qt aborts the program when a running QThread is destroyed.
void KyReportGen::stopThread()
{
    if (!m_thread)
        return;
    qCDebug(lcReportGen) << "Stopping report generation thread";
    m_thread->stop();
    delete m_thread;
    m_thread = nullptr;
}

void KyReportGen::onCurrentIdChanged(int id)
{
    qCDebug(lcReportGen) << "ID" << id;
    // Comes first on every page change: going back from the last page ends the writer before the
    // fields it works from can change.
    stopThread();

    if (id == m_pageIds[1]) {
        if (m_project && m_session)
            m_project->seekToPositionForSession(m_session.data(), m_endTime - sessionStart());
    } else if (id == m_pageIds[2]) {
        // Entry 0 is "No graph", so it gives -1 here. Only m_graphPresenter is reset then, and it
        // alone tells later whether there is a graph.
        const int i = m_form2->selectGraphComboBox->currentIndex() - 1;
        if (i < 0) {
            m_graphPresenter = nullptr;
        } else {
            m_graphInterface = m_graphInterfaces.value(i);
            m_graphPresenter = m_graphPresenters.value(i);
            graphRange(m_startTime, m_endTime, sessionEnd(), m_graphRangeStart, m_graphRangeEnd);
            // The graph is moved to the widened range on this page and rendered on the next one,
            // which uses the same stored range for its cursor.
            m_graphInterface->setTimeRange(m_graphRangeStart, m_graphRangeEnd);
            emit objectSelected(m_graphPresenter);
        }
    } else if (id == m_pageIds[3]) {
        m_pages[3]->setComplete(false);
        m_form4->generatingReportLabel->setText(QStringLiteral("Generating report ..."));
        m_form4->generatingReportProgressBar->setValue(0);
        m_reportWritten = false;
        // Everything the writer needs is copied from the widgets before it starts, since widgets
        // may only be used on the GUI thread.
        m_outputPath = reportPagePath(m_form3->outputFileLineEdit->text());
        m_title = m_form3->reportTitleLineEdit->text();
        m_description = m_form3->reportDescriptionTextEdit->toPlainText();
        const int v = m_form2->selectVideoSourceComboBox->currentIndex() - 1;
        m_videoLogFile = v < 0 ? nullptr : m_videoChoices.value(v);
        m_hasGraph = m_graphPresenter != nullptr;
        m_graphImage = QImage();
        if (m_graphPresenter) {
            QRect canvas;
            // Rendered here and turned into a QImage because a QPixmap belongs to the GUI thread,
            // while a QImage can be used by the writer.
            m_graphImage = m_graphInterface->renderToPixmap(2048, canvas).toImage();
            m_graphText = m_graphPresenter->getObjectText();
            if (!graphCursor(m_startTime, m_endTime, m_graphRangeStart, m_graphRangeEnd, canvas,
                             m_graphCursorOffset, m_graphAreaWidth))
                qWarning() << "WARNING: graph time range is 0";
        }
        m_thread = new KyReportGenThread(this);
        // Connected before the start so that no early progress is missed. The signals reach the
        // widgets through the GUI thread's event loop when the writer emits them.
        connect(m_thread, &KyReportGenThread::progress, m_form4->generatingReportProgressBar,
                &QProgressBar::setValue);
        connect(m_thread, &KyReportGenThread::statusMessage, m_form4->generatingReportLabel,
                &QLabel::setText);
        m_thread->start(QThread::InheritPriority);
    }
}
