#ifndef KYREPORTGEN_H
#define KYREPORTGEN_H

#include "kyobject.h"
#include "kyreference.h"
#include "kysession.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include <functional>

class KyGraphPresenterInterface;
class KyLogDataFile;
class KyPresenter;
class KyProject;
class KyReportGenThread;
class KyReportGenWizardPage;
class QTreeWidget;
class QTreeWidgetItem;
class QWizard;

namespace Ui {
class ReportGenPage1;
class ReportGenPage2;
class ReportGenPage3;
class ReportGenPage4;
} // namespace Ui

// The report wizard on one session: range, sources, output and progress
// pages; the progress page runs a KyReportGenThread. Times are µs on the axis
// of the point trees (session start offset included); -1 = none chosen.
// GUI thread; the report thread reads the report fields (set before it starts
// and unchanged while it exists) and writes only the report-written flag and
// the progress page's complete flag.
class KyReportGen : public KyObject
{
    Q_OBJECT
public:
    KyReportGen(KyProject* project, KySession* session);
    ~KyReportGen() override;

    const QString getObjectText() override;

    // Builds and runs the wizard modally; afterwards opens a written report
    // page in the browser (openReportIfWritten).
    void showWizard();

    // "%02d:%02d:%02d,%03d.%03d" of a µs value.
    static QString timeText(qint64 us);
    // The report page path for what the user typed: a file name without a
    // suffix gets ".html" (its report folder would otherwise take the page's
    // name). Empty stays empty.
    static QString reportPagePath(const QString& typed);
    // A range of the report: both chosen and start before end.
    static bool isValidRange(qint64 startUs, qint64 endUs);
    // The graph's visible range around the report range: 7 % of the range's
    // length on each side, bounded by 0 and sessionEndUs.
    static void graphRange(qint64 startUs, qint64 endUs, qint64 sessionEndUs, qint64& rangeStartUs,
                           qint64& rangeEndUs);
    // Where the report range lies inside a graph image whose plot canvas is
    // canvas: cursor offset and area width in image pixels. False (both left
    // as they are) when the graph range has no length.
    static bool graphCursor(qint64 startUs, qint64 endUs, qint64 rangeStartUs, qint64 rangeEndUs,
                            const QRect& canvas, qint64& cursorOffset, qint64& areaWidth);

    // Opens the browser on the report page. Replaceable so that tests record
    // what would open; null restores QDesktopServices::openUrl.
    using UrlOpener = std::function<void(const QUrl&)>;
    static void setUrlOpener(UrlOpener opener);
    // Opens the output path when a report page was written.
    void openReportIfWritten();

    // The report fields the writer reads (set by the wizard's page changes).
    QString getOutputPath() const { return m_outputPath; }
    QString getTitle() const { return m_title; }
    QString getDescription() const { return m_description; }
    qint64 getStartTime() const { return m_startTime; }
    qint64 getEndTime() const { return m_endTime; }
    bool hasGraph() const { return m_hasGraph; }
    QString getGraphText() const { return m_graphText; }
    QImage getGraphImage() const { return m_graphImage; }
    KyLogDataFile* getVideoLogFile() const { return m_videoLogFile; }
    qint64 getGraphCursorOffset() const { return m_graphCursorOffset; }
    qint64 getGraphAreaWidth() const { return m_graphAreaWidth; }
    bool isReportWritten() const { return m_reportWritten; }
    KyReportGenWizardPage* getProgressPage() const { return m_pages[3]; }

    // Sets the report fields directly (what the progress page does from its
    // widgets); for a writer run without the wizard.
    void setReport(const QString& outputPath, const QString& title, const QString& description,
                   qint64 startTime, qint64 endTime);
    void setGraph(const QString& graphText, const QImage& image, qint64 cursorOffset,
                  qint64 areaWidth);
    void setVideo(KyLogDataFile* videoLogFile) { m_videoLogFile = videoLogFile; }
    // Called by the report thread once the page is written.
    void setReportWritten(bool written) { m_reportWritten = written; }

signals:
    void objectSelected(KyObject* presenter);

public slots:
    void startTimeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void endTimeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void onSeekDone();
    void selectOutputFile();
    void onCurrentIdChanged(int id);

private:
    void fillPointTree(QTreeWidget* tree);
    // A point of a tree chosen as the range's start or end (time): seeks
    // the session there.
    void pointChosen(QTreeWidgetItem* current, qint64& time);
    void stopThread();
    qint64 sessionStart() const;
    qint64 sessionEnd() const;
    void updateRangePage();
    void updateOutputPage();

    KyProject* m_project; // not owned
    KyReference<KySession> m_session;
    Ui::ReportGenPage1* m_form1 = nullptr;
    Ui::ReportGenPage2* m_form2 = nullptr;
    Ui::ReportGenPage3* m_form3 = nullptr;
    Ui::ReportGenPage4* m_form4 = nullptr;
    KyReportGenWizardPage* m_pages[4] = {nullptr, nullptr, nullptr, nullptr}; // the wizard's
    int m_pageIds[4] = {-1, -1, -1, -1};
    QPointer<QWizard> m_wizard;
    qint64 m_startTime = -1;
    qint64 m_endTime = -1;
    KyReportGenThread* m_thread = nullptr; // owned
    QList<KyLogDataFile*> m_videoChoices;
    QList<KyPresenter*> m_graphPresenters;
    QList<KyGraphPresenterInterface*> m_graphInterfaces;
    QString m_outputPath;
    QString m_title;
    QString m_description;
    KyLogDataFile* m_videoLogFile = nullptr;
    KyGraphPresenterInterface* m_graphInterface = nullptr;
    KyPresenter* m_graphPresenter = nullptr;
    bool m_hasGraph = false;
    QString m_graphText; // the graph presenter's object text, taken on the GUI thread
    QImage m_graphImage;
    qint64 m_graphRangeStart = -1;
    qint64 m_graphRangeEnd = -1;
    qint64 m_graphCursorOffset = 0;
    qint64 m_graphAreaWidth = 0;
    bool m_outputChosen = false; // a file was chosen in the save dialog
    std::atomic<bool> m_reportWritten{false};
};

#endif // KYREPORTGEN_H
