// The report writer's page with a graph and a clip, opened in Qt WebEngine:
// printed to PDF and read back by pdfinfo and pdftotext, and clicked on the
// graph canvas to move the clip.
#include "kyreportgen.h"
#include "kyreportgenthread.h"
#include "kytestmedia.h"
#include "kytestprojectfixture.h"
#include "kytestproject.h"
#include "kytestprojectsession.h"

#include <QtTest/QtTest>
#include <QtWebEngineWidgets/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>

namespace {
// Report range 0.5 .. 2.5 s of a 3 s log; the graph image's plot canvas.
constexpr qint64 kStartUs = 500000;
constexpr qint64 kEndUs = 2500000;
constexpr qint64 kSessionEndUs = 3000000;
const QRect kCanvas(40, 10, 740, 360);
} // namespace

class tst_KyReportGenPage : public KyTestProjectFixture
{
    Q_OBJECT
private slots:
    void init() { initProject(true); }
    void cleanup() { cleanupProject(); }
    void printToPdf();
    void canvasClick_data();
    void canvasClick();

private:
    // Writes a report with graph and clip; its page path, empty on failure.
    QString writeReport(const QString& title, const QString& description);
    // Opens the page in m_view and waits for the graph image and the clip's
    // metadata.
    bool openPage(const QString& pagePath);
    QVariant js(const QString& code);

    KyReference<KySession> m_session;
    QScopedPointer<QWebEngineView> m_view;
    qint64 m_cursorOffset = 0;
    qint64 m_areaWidth = 0;
};

QString tst_KyReportGenPage::writeReport(const QString& title, const QString& description)
{
    m_session = kyMakeTestSession(m_project.data(), QStringLiteral("run1"), {m_source.data()});
    KyLogDataFile* log = m_session->getLogDataFileList().value(0).data();
    if (!log || !kyFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=25:duration=3", "-c:v", "libx264", "-g",
                           "10", "-pix_fmt", "yuv420p", "-f", "mp4", log->getPathAndFileName()}))
        return QString();
    // The cursor numbers as the wizard derives them: the graph shows the
    // range with 7 % of its length on either side.
    qint64 rangeStart = 0, rangeEnd = 0;
    KyReportGen::graphRange(kStartUs, kEndUs, kSessionEndUs, rangeStart, rangeEnd);
    if (!KyReportGen::graphCursor(kStartUs, kEndUs, rangeStart, rangeEnd, kCanvas, m_cursorOffset, m_areaWidth))
        return QString();
    QImage graph(800, 400, QImage::Format_RGB32);
    graph.fill(Qt::darkBlue);
    const QString pagePath = m_dir->filePath(QStringLiteral("page.html"));
    KyReportGen owner(nullptr, nullptr);
    owner.setReport(pagePath, title, description, kStartUs, kEndUs);
    owner.setGraph(QStringLiteral("Demo signal"), graph, m_cursorOffset, m_areaWidth);
    owner.setVideo(log);
    {
        KyReportGenThread thread(&owner);
        thread.start();
        if (!thread.wait(60000))
            return QString();
    }
    return owner.isReportWritten() ? pagePath : QString();
}

QVariant tst_KyReportGenPage::js(const QString& code)
{
    QVariant result;
    bool done = false;
    m_view->page()->runJavaScript(code, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, 10000))
        return QVariant();
    return result;
}

bool tst_KyReportGenPage::openPage(const QString& pagePath)
{
    m_view.reset(new QWebEngineView);
    m_view->resize(1000, 900);
    m_view->show();
    if (!QTest::qWaitForWindowExposed(m_view.data()))
        return false;
    QSignalSpy loaded(m_view.data(), &QWebEngineView::loadFinished);
    m_view->load(QUrl::fromLocalFile(pagePath));
    if (!loaded.wait(30000) || !loaded.first().first().toBool())
        return false;
    // graph_factor is set by the image's onload handler, which also adds the
    // click listener.
    return QTest::qWaitFor([&] { return js(QStringLiteral("graph_factor == 0.5 && video_comp.readyState >= 1")).toBool(); },
                           30000);
}

void tst_KyReportGenPage::printToPdf()
{
    const QString title = QStringLiteral("Brake <run> & check");
    const QString description = QStringLiteral("Cold start, \"wet\" road");
    const QString pagePath = writeReport(title, description);
    QVERIFY(!pagePath.isEmpty());
    QVERIFY(openPage(pagePath));
    QByteArray pdf;
    bool done = false;
    m_view->page()->printToPdf([&](const QByteArray& data) {
        pdf = data;
        done = true;
    });
    QVERIFY(QTest::qWaitFor([&] { return done; }, 30000));
    QVERIFY(pdf.startsWith("%PDF"));
    const QString pdfPath = m_dir->filePath(QStringLiteral("page.pdf"));
    QFile file(pdfPath);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    file.close();

    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdfPath});
    QVERIFY(info.waitForFinished(30000));
    QCOMPARE(info.exitCode(), 0);
    const QString infoText = QString::fromUtf8(info.readAllStandardOutput());
    // WebEngine's printing leaves the document title out of the PDF's
    // metadata; pdfinfo shows a valid one-page document, the title is read
    // from the page text below.
    QVERIFY2(QRegularExpression(QStringLiteral("^Pages:\\s*1$"), QRegularExpression::MultilineOption)
                 .match(infoText).hasMatch(),
             qPrintable(infoText));

    QProcess text;
    text.start(QStringLiteral("pdftotext"), {pdfPath, QStringLiteral("-")});
    QVERIFY(text.waitForFinished(30000));
    QCOMPARE(text.exitCode(), 0);
    const QString body = QString::fromUtf8(text.readAllStandardOutput());
    for (const QString& part : {title, QStringLiteral("Report created "), description, QStringLiteral("Demo signal")})
        QVERIFY2(body.contains(part), qPrintable(part + QStringLiteral(" missing in:\n") + body));
}

void tst_KyReportGenPage::canvasClick_data()
{
    // Where the click lands: a fraction of the clip on the graph's range
    // area; before the area (left margin) the clip stays where it is.
    QTest::addColumn<double>("fraction");
    QTest::addColumn<bool>("moves");
    QTest::newRow("quarter") << 0.25 << true;
    QTest::newRow("three quarters") << 0.75 << true;
    QTest::newRow("left margin") << -0.1 << false;
}

void tst_KyReportGenPage::canvasClick()
{
    QFETCH(double, fraction);
    QFETCH(bool, moves);
    const QString pagePath = writeReport(QStringLiteral("Click"), QString());
    QVERIFY(!pagePath.isEmpty());
    QVERIFY(openPage(pagePath));
    const double clipS = (kEndUs - kStartUs) / 1e6;
    const QVariantList rect = js(QStringLiteral("var r = canvas.getBoundingClientRect(); "
                                                "[r.left, r.top, r.width, r.height, canvas.width / 800, window.scrollX, window.innerWidth]"))
                                  .toList();
    QCOMPARE(rect.size(), 7);
    const double left = rect[0].toDouble(), top = rect[1].toDouble(), factor = rect[4].toDouble();
    QCOMPARE(rect[5].toDouble(), 0.0);
    QVERIFY2(qAbs(factor - 0.85 * rect[6].toDouble() / 800) < 0.01, qPrintable(QString::number(factor)));
    // The image pixel of the wanted clip time, in view pixels.
    const double imageX = m_cursorOffset + m_areaWidth * fraction;
    const QPoint at(qRound(left + imageX * factor), qRound(top + rect[3].toDouble() / 2));
    // The time of the pixel actually clicked, from the cursor numbers.
    const double expected = clipS * ((at.x() - left) / factor - m_cursorOffset) / m_areaWidth;
    QVERIFY2(!moves || qAbs(expected - fraction * clipS) < 0.02, qPrintable(QString::number(expected)));

    // Start from inside the clip so that a click left of the area, taken as
    // a negative time, would show as a seek to 0.
    const double before = 1.0;
    js(QStringLiteral("video_comp.currentTime = 1.0"));
    QVERIFY(QTest::qWaitFor([&] { return js(QStringLiteral("video_comp.seeking")).toBool() == false; }, 10000));
    QCOMPARE(js(QStringLiteral("video_comp.currentTime")).toDouble(), before);
    QTest::mouseClick(m_view->focusProxy(), Qt::LeftButton, {}, at);
    if (moves) {
        QVERIFY(QTest::qWaitFor([&] { return js(QStringLiteral("video_comp.currentTime")).toDouble() != before; }, 10000));
        const double after = js(QStringLiteral("video_comp.currentTime")).toDouble();
        QVERIFY2(qAbs(after - expected) < 0.005,
                 qPrintable(QStringLiteral("%1 s, expected %2 s").arg(after).arg(expected)));
    } else {
        QTest::qWait(500);
        QCOMPARE(js(QStringLiteral("video_comp.currentTime")).toDouble(), before);
    }
}

QTEST_MAIN(tst_KyReportGenPage)
#include "tst_kyreportgenpage.moc"
