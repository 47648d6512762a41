// The report wizard on real sessions: a session recorded from a CAN source on
// the virtual bus, a graph of the demo database's EngineSpeed, and a
// playback-only video source whose log ffmpeg made (testsrc2, 640 x 480,
// 25 fps, Matroska like the source's own logs). The report is read back by
// PIL (graph.png) and ffprobe (video.webm). Then Back pressed while the clip
// of a 20 s log is being written.
#include "../../../lib/kyvideoio/kytestmedia.h"
#include "kycandbc.h"
#include "kycantestprojectfixture.h"
#include "kycredentialstore.h"
#include "kydbcsignal.h"
#include "kyfixedpresenter.h"
#include "kyfixedtracetesthelpers.h"
#include "kygigaevisiondiscovery.h"
#include "kygraphpresenter.h"
#include "kygraphdatabuffer.h"
#include "kygrapheventdispatcher.h"
#include "kygraphpresenterdescriptor.h"
#include "kygraphwidget.h"
#include "kylogdatafile.h"
#include "kyreportgen.h"
#include "kysession.h"
#include "kytestdialogprovider.h"
#include "kytestprojectsession.h"
#include "kyvideosource.h"

#include <QtCore/QTimer>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QWizard>

namespace {

// Where the pixels of exactly one colour lie inside a rectangle of a PNG, as
// PIL reads it: their count and the columns of the leftmost and rightmost,
// relative to the rectangle; count -1 when PIL could not read it.
struct ColourSpan
{
    int count = -1;
    int first = -1;
    int last = -1;
};

ColourSpan pilColourSpan(const QString& path, const QRect& r, const QColor& color)
{
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
                                 "box = im.crop((%1, %2, %3, %4))\nw = box.size[0]\n"
                                 "xs = [i % w for i, p in enumerate(box.getdata()) if p == (%5, %6, %7)]\n"
                                 "print(len(xs), min(xs, default=-1), max(xs, default=-1))")
                      .arg(r.left())
                      .arg(r.top())
                      .arg(r.right() + 1)
                      .arg(r.bottom() + 1)
                      .arg(color.red())
                      .arg(color.green())
                      .arg(color.blue()),
                  path});
    ColourSpan span;
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning() << python.readAllStandardError();
        return span;
    }
    const QStringList parts = QString::fromUtf8(python.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    if (parts.size() == 3)
        span = ColourSpan{parts[0].toInt(), parts[1].toInt(), parts[2].toInt()};
    return span;
}

// The wizard's widgets by object name.
template <class T>
T* widget(QWizard* wizard, const char* name)
{
    return wizard->findChild<T*>(QLatin1String(name));
}

// Chooses the session's Start and End rows and goes on to the sources page
// once the range page lets the user (the project's seeks done).
bool chooseWholeSession(QWizard* wizard)
{
    QAbstractButton* next = wizard->button(QWizard::NextButton);
    auto* startTree = widget<QTreeWidget>(wizard, "startPointListView");
    auto* endTree = widget<QTreeWidget>(wizard, "endPointListView");
    QTreeWidgetItem* startTop = startTree->topLevelItem(0);
    QTreeWidgetItem* endTop = endTree->topLevelItem(0);
    startTree->setCurrentItem(startTop->child(0));
    endTree->setCurrentItem(endTop->child(endTop->childCount() - 1));
    if (!QTest::qWaitFor([&] { return next->isEnabled(); }, 10000))
        return false;
    wizard->next();
    return QTest::qWaitFor([&] { return next->isEnabled(); }, 10000);
}

QStringList items(QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

} // namespace

class TestKyReportGenSession : public KyTestCANProjectFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void reportOfRecordedSession();
    void backDuringTheClip();

private:
    // m_video's log in the session: `seconds` s that ffmpeg writes where the
    // source's own Matroska log would lie.
    KyLogDataFile* addVideoLog(KySession* session, int seconds);
    void writeEngine(int rpm);

    KyReference<KyVideoSource> m_video;
    KyTestDialogProvider* m_dialogs = nullptr;
    QList<QUrl> m_opened;
};

void TestKyReportGenSession::initTestCase()
{
    KyCredentialStore::setSecretServiceEnabled(false);
    QVERIFY(setGigaEVisionDiscoveryInstance(new KyGigaEVisionDiscovery(
        {QHostAddress(QStringLiteral("127.0.82.1"))}, QHostAddress(QStringLiteral("127.0.82.2")))));
    KyGraphPresenterDescriptor::instance();
    QVERIFY(m_bus.init());
    if (!kyFfmpeg({"-f", "lavfi", "-i", "color=black:size=16x16", "-frames:v", "1", "-f", "null", "-"}))
        QSKIP("ffmpeg is not installed");
}

void TestKyReportGenSession::init()
{
    QVERIFY(initProject());
    m_video = new KyVideoSource(-1, QStringLiteral("Video playback only"));
    m_project->addDataSource(m_video.data());
    m_dialogs = new KyTestDialogProvider;
    m_opened.clear();
    KyReportGen::setUrlOpener([this](const QUrl& url) { m_opened << url; });
}

void TestKyReportGenSession::cleanup()
{
    KyReportGen::setUrlOpener(nullptr);
    delete m_dialogs;
    m_dialogs = nullptr;
    m_video.reset();
    cleanupProject();
}

KyLogDataFile* TestKyReportGenSession::addVideoLog(KySession* session, int seconds)
{
    KyReference<KyLogDataFile> file(
        new KyLogDataFile(m_project.data(), session, m_video.data(), m_video->getObjectID()));
    file->setObjectID(m_project->nextObjectID());
    file->setProjectDirectory(m_project->getRecordDirectory());
    file->setSuffix(QStringLiteral("mkv"));
    if (!kyFfmpeg({"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=640x480:rate=25:duration=%1").arg(seconds),
                   "-c:v", "libx264", "-g", "10", "-pix_fmt", "yuv420p", "-f", "matroska", file->getPathAndFileName()}))
        return nullptr;
    session->addLogFile(file.data());
    return file.data();
}

void TestKyReportGenSession::writeEngine(int rpm)
{
    QByteArray data(8, '\0');
    data[0] = char((rpm * 4) & 0xff);
    data[1] = char(((rpm * 4) >> 8) & 0xff);
    data[2] = char(60);
    QCOMPARE(KyTestCANBus::write(m_peer, 256, data, 0x2 /* standard id */), 0);
}

void TestKyReportGenSession::reportOfRecordedSession()
{
    // The graph the user makes from the fixed trace's EngineSpeed row.
    KyReference<KyFixedPresenter> fixed(new KyFixedPresenter(m_project.data(), KyReference<KySource>(m_source.data())));
    m_project->addPresenter(fixed.data());
    KyReference<KyDBCComponent> dbc = kyDemoDBC();
    fixed->attachDBCComponent(dbc.data());
    fixed->createGraph(fixed->getModel()->getDBC()->getSignalMatching(256, QStringLiteral("EngineSpeed")).data());
    KyReference<KyGraphPresenter> graph(qobject_cast<KyGraphPresenter*>(m_project->getPresenterList().last().data()));
    QVERIFY(graph);
    QScopedPointer<QWidget> window(qobject_cast<QWidget*>(graph->createPresenterWidget()));
    QVERIFY(window);
    window->resize(800, 400);
    window->show();
    const QColor curve = graph->getSignalColor(graph->getSourceReferenceList().value(0).data());

    // About 1.2 s recorded, a saw of 1000 ... 2900 rpm.
    QVERIFY(m_project->prepareSession());
    QTRY_COMPARE_WITH_TIMEOUT(m_project->getCurrentState(), KyProject::Armed, 3000);
    QVERIFY(m_project->startRecord(QStringLiteral("Run"), QString()));
    for (int i = 0; i < 100; ++i) {
        writeEngine(1000 + 100 * (i % 20));
        QTest::qWait(10);
    }
    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    m_project->stop();
    QVERIFY(seekDone.wait(5000));
    KyReference<KySession> session(m_project->getCurrentSession());
    QVERIFY(session);
    const qint64 endUs = session->getEndTimeInUs();
    QVERIFY2(endUs > 800000 && endUs < 2500000, qPrintable(QString::number(endUs)));
    QVERIFY(addVideoLog(session.data(), 3));

    const QString pagePath = m_dir->filePath(QStringLiteral("run.html"));
    m_dialogs->fileAnswers << QStringList{pagePath};
    QStringList videos, graphs;
    QString status;
    bool finished = false;
    QTimer::singleShot(0, this, [&] {
        auto* wizard = qobject_cast<QWizard*>(QApplication::activeModalWidget());
        if (!wizard || !chooseWholeSession(wizard))
            return;
        auto* videoBox = widget<QComboBox>(wizard, "selectVideoSourceComboBox");
        auto* graphBox = widget<QComboBox>(wizard, "selectGraphComboBox");
        videos = items(videoBox);
        graphs = items(graphBox);
        videoBox->setCurrentIndex(1);
        graphBox->setCurrentIndex(1);
        // The user picks them: the graph has taken the data of the seek to
        // the end time by then.
        QTest::qWait(500);
        wizard->next();
        widget<QLineEdit>(wizard, "reportTitleLineEdit")->setText(QStringLiteral("Test drive"));
        widget<QAbstractButton>(wizard, "browseButton")->click();
        QTest::qWait(100); // the graph shows the report range as the user fills in the page
        wizard->next();
        finished = QTest::qWaitFor([&] { return wizard->button(QWizard::FinishButton)->isEnabled(); }, 60000);
        QTest::qWait(0);
        status = widget<QLabel>(wizard, "generatingReportLabel")->text();
        wizard->accept();
    });
    // The source's text as the wizard finds it (a log opened for playback
    // adds its frame rate).
    const QString videoText = m_video->getObjectText();
    KyReference<KyReportGen> reportGen(new KyReportGen(m_project.data(), session.data()));
    reportGen->showWizard();

    QCOMPARE(videos, (QStringList{QStringLiteral("No video"), videoText}));
    QCOMPARE(graphs, (QStringList{QStringLiteral("No graph"), graph->getObjectText()}));
    QVERIFY(finished);
    QCOMPARE(status, QStringLiteral("Report succesfully created!"));
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(pagePath)});

    // The graph image: the EngineSpeed curve on the plot canvas.
    const QString graphPath = m_dir->filePath(QStringLiteral("run_html/graph.png"));
    const QImage image(graphPath);
    QCOMPARE(image.size(), QSize(4096, 2048));
    const double scale = double(image.width()) / window->width();
    QWidget* canvas = graph->getGraphWidget()->canvas();
    const QRect canvasRect(canvas->mapTo(window.data(), QPoint(0, 0)) * scale, canvas->size() * scale);
    // The report range is the whole session (no margins beyond it): the saw
    // lies where the plot's time map of that range puts its first and last
    // samples.
    const KyReference<KyGraphEventDispatcher> dispatcher =
        graph->getDispatcher(graph->getSourceReferenceList().value(0).data());
    QVERIFY(dispatcher && dispatcher->getDataBuffer()->size() >= 50);
    const QwtScaleMap timeMap = graph->getGraphWidget()->canvasMap(QwtPlot::xBottom);
    QCOMPARE(timeMap.s1(), 0.0);
    QCOMPARE(timeMap.s2(), double(endUs));
    const auto column = [&](double us) { return qRound(timeMap.transform(us) * scale); };
    const int firstColumn = column(dispatcher->getDataBuffer()->sample(0).x());
    const int lastColumn = column(dispatcher->getDataBuffer()->sample(dispatcher->getDataBuffer()->size() - 1).x());
    const ColourSpan span = pilColourSpan(graphPath, canvasRect, curve);
    const QString spanText = QStringLiteral("%1 pixels in columns %2 ... %3 of %4, samples at %5 ... %6")
                                 .arg(span.count).arg(span.first).arg(span.last).arg(canvasRect.width())
                                 .arg(firstColumn).arg(lastColumn);
    QVERIFY2(span.count > 2000, qPrintable(spanText));
    QVERIFY2(qAbs(span.first - firstColumn) < 15 && qAbs(span.last - lastColumn) < 15, qPrintable(spanText));

    // The clip: every frame from 0 to the first after the session's end.
    const QString clipPath = m_dir->filePath(QStringLiteral("run_html/video.webm"));
    const QJsonObject stream = kyProbeVideo(clipPath);
    QCOMPARE(stream.value("codec_name").toString(), QStringLiteral("vp8"));
    QCOMPARE(stream.value("width").toInt(), 640);
    QCOMPARE(stream.value("height").toInt(), 480);
    QCOMPARE(stream.value("r_frame_rate").toString(), QStringLiteral("25/1"));
    QCOMPARE(stream.value("nb_read_frames").toString().toInt(), int(endUs / 40000) + 2);
    QVERIFY(kyFfprobe(clipPath, {"-show_format"}).value("format").toObject().value("format_name").toString().contains("webm"));

    QFile page(pagePath);
    QVERIFY(page.open(QIODevice::ReadOnly));
    const QByteArray html = page.readAll();
    QVERIFY(html.contains("<h1>Test drive</h1>"));
    QVERIFY(html.contains("<h2>" + graph->getObjectText().toHtmlEscaped().toUtf8() + "</h2>"));
    QVERIFY(html.contains("<video id=\"video_comp\" src=\"run_html/video.webm\" controls ontimeupdate=\"videoTimeUpdate()\">"));
}

void TestKyReportGenSession::backDuringTheClip()
{
    // Back on the progress page while the clip of a 20 s log is written: the
    // clip ends there, the page is still written and says so; Cancel then
    // still opens it.
    KyReference<KySession> session = kyMakeTestSession(m_project.data(), QStringLiteral("long"), {});
    session->setEndTimeInUs(20000000);
    m_project->addNewSession(session);
    QVERIFY(addVideoLog(session.data(), 20));
    const QString pagePath = m_dir->filePath(QStringLiteral("long.html"));
    m_dialogs->fileAnswers << QStringList{pagePath};

    bool during = false, writtenOnBack = false, backOnOutput = false;
    QString status;
    QTimer::singleShot(0, this, [&] {
        auto* wizard = qobject_cast<QWizard*>(QApplication::activeModalWidget());
        if (!wizard || !chooseWholeSession(wizard))
            return;
        widget<QComboBox>(wizard, "selectVideoSourceComboBox")->setCurrentIndex(1);
        wizard->next();
        widget<QAbstractButton>(wizard, "browseButton")->click();
        const int outputPage = wizard->currentId();
        wizard->next();
        auto* bar = widget<QProgressBar>(wizard, "generatingReportProgressBar");
        during = QTest::qWaitFor([&] { return bar->value() > 0; }, 30000) && bar->value() < 50;
        wizard->back();
        // Back returns once the writer has ended: the page is there now.
        backOnOutput = wizard->currentId() == outputPage;
        writtenOnBack = QFileInfo(pagePath).isFile();
        QTest::qWait(50); // the writer's last queued status
        status = widget<QLabel>(wizard, "generatingReportLabel")->text();
        wizard->reject();
    });
    KyReference<KyReportGen> reportGen(new KyReportGen(m_project.data(), session.data()));
    reportGen->showWizard();

    QVERIFY(during);
    QVERIFY(backOnOutput);
    QVERIFY(writtenOnBack);
    QCOMPARE(status, QStringLiteral("Report generation canceled!"));
    QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(pagePath)});
    const int frames =
        kyProbeVideo(m_dir->filePath(QStringLiteral("long_html/video.webm"))).value("nb_read_frames").toString().toInt();
    QVERIFY2(frames > 0 && frames < 400, qPrintable(QString::number(frames)));
    QFile page(pagePath);
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(page.readAll().contains("src=\"long_html/video.webm\""));
}

QTEST_MAIN(TestKyReportGenSession)
#include "tst_kyreportgensession.moc"
