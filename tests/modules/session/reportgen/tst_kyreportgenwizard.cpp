// The report wizard on a project's session, driven as the user does, and the
// plug-in as the session-action registry loads it.
#include "kybookmark.h"
#include "kygraphpresenter.h"
#include "kyplugindescriptor.h"
#include "kyreportgen.h"
#include "kysessionactionfactory.h"
#include "kytestdialogprovider.h"
#include "kytestprojectfixture.h"
#include "kytestproject.h"
#include "kytestprojectsession.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QTimer>

#include <memory>
#include <QtTest/QtTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QWizard>

// Checks the report plug-in through QPluginLoader and plays a user's way through the modal report
// wizard. Both wizard tests queue a zero-delay timer before calling showWizard(), whose event loop
// then runs the lambda that clicks through the pages and ends with accept(). The lambda only
// records what it sees in locals, and the checks follow once showWizard() has returned, since a
// failing QVERIFY inside the lambda would leave just the lambda. The URL opener is static state of
// KyReportGen, so the tests replace it first and reset it afterwards.
class tst_KyReportGenWizard : public KyTestProjectFixture
{
    Q_OBJECT
private slots:
    void init() { initProject(false); }
    // QtTest calls this after each test, failed ones included, when the test's locals are already
    // destroyed.
    void cleanup() { cleanupProject(); }
    void pluginRegistersTheAction();
    void wizardWritesAndOpensTheReport();
    void wizardWithGraph();
};

void tst_KyReportGenWizard::pluginRegistersTheAction()
{
    // With the variable unset the path is empty, the loader has no metadata and the first
    // comparison fails.
    const QString path = qEnvironmentVariable("KY_REPORTGEN_PLUGIN");
    QPluginLoader loader(path);
    // metaData() is read without loading the library, so the IID and class name are checked before
    // any plug-in code runs; instance() below does the loading.
    QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(), QStringLiteral("com.drevant.session.ReportGen"));
    QCOMPARE(loader.metaData().value(QStringLiteral("className")).toString(), QStringLiteral("KyReportGenPluginDescriptor"));
    auto* descriptor = qobject_cast<KyPluginDescriptor*>(loader.instance());
    QVERIFY2(descriptor, qPrintable(loader.errorString()));
    QCOMPARE(descriptor->getName(), QStringLiteral("report-gen"));
    QCOMPARE(descriptor->getDescription(), QStringLiteral("Session report generator"));
    QCOMPARE(loader.instance(), static_cast<QObject*>(descriptor));
    // The lookup follows instance() because the action comes from the plug-in loaded there.
    const KyReference<KySessionAction> action =
        KySessionActionFactory::instance()->findSessionAction(QStringLiteral("Generate report"));
    QVERIFY(action);
    QCOMPARE(action->getAction()->text(), QStringLiteral("Generate report"));
}

void tst_KyReportGenWizard::wizardWritesAndOpensTheReport()
{
    KyReference<KySession> session = kyMakeTestSession(m_project.data(), QStringLiteral("run1"), {});
    m_project->addNewSession(session);
    // Equal positions keep their list order; the earlier bookmark comes first.
    session->addBookmark(new KyBookmark(600000, QStringLiteral("second")));
    session->addBookmark(new KyBookmark(200000, QStringLiteral("first")));
    session->addBookmark(new KyBookmark(600000, QStringLiteral("third")));

    QList<QUrl> opened;
    KyReportGen::setUrlOpener([&](const QUrl& url) { opened << url; });
    KyTestDialogProvider dialogs;
    const QString typed = m_dir->filePath(QStringLiteral("drive"));
    // One answer for each click on Browse, in order: a path, an empty list for a cancelled dialog,
    // and the path again.
    dialogs.fileAnswers << QStringList{typed} << QStringList() << QStringList{typed};

    QStringList points;
    // Each flag starts at the opposite of the value checked below, so a lambda that stops early
    // fails the test instead of passing it.
    bool equalRefused = false, rangeOk = false, outputBeforeChoice = true, outputChosen = false,
         outputEmptied = true, cancelledClears = false, finished = false;
    QTimer::singleShot(0, this, [&] {
        auto* wizard = qobject_cast<QWizard*>(QApplication::activeModalWidget());
        if (!wizard)
            return;
        QAbstractButton* next = wizard->button(QWizard::NextButton);
        auto* startTree = wizard->findChild<QTreeWidget*>(QStringLiteral("startPointListView"));
        auto* endTree = wizard->findChild<QTreeWidget*>(QStringLiteral("endPointListView"));
        QTreeWidgetItem* top = startTree->topLevelItem(0);
        // Column 0 holds the formatted time and column 1 the name, giving for example
        // "00:00:00,200.000 first" for 200000 us.
        for (int i = 0; i < top->childCount(); ++i)
            points << top->child(i)->text(0) + QLatin1Char(' ') + top->child(i)->text(1);
        // The same bookmark as start and end.
        startTree->setCurrentItem(top->child(2));
        endTree->setCurrentItem(endTree->topLevelItem(0)->child(3));
        equalRefused = !next->isEnabled();
        // Only the start moves, from 600000 us to 200000 us; the end row stays selected, so the
        // range is no longer empty.
        startTree->setCurrentItem(top->child(1));
        QTest::qWait(50);
        rangeOk = next->isEnabled();
        wizard->next();
        // Emits the project's signal by name in place of a real seek. Directly connected slots
        // have run when the call returns, so the next() after it can leave the sources page.
        QMetaObject::invokeMethod(m_project.data(), "seekDone");
        wizard->next();
        auto* field = wizard->findChild<QLineEdit*>(QStringLiteral("outputFileLineEdit"));
        // The same text that Browse will produce, yet Next must stay disabled: a path counts only
        // when it was chosen in the dialog.
        field->setText(typed + QStringLiteral(".html"));
        outputBeforeChoice = next->isEnabled();
        auto* browse = wizard->findChild<QAbstractButton*>(QStringLiteral("browseButton"));
        browse->click();
        // The dialog answered "drive" without a suffix; the field must show "drive.html".
        outputChosen = next->isEnabled() && field->text() == typed + QStringLiteral(".html");
        browse->click(); // cancelled: the field is cleared
        cancelledClears = field->text().isEmpty();
        outputEmptied = next->isEnabled();
        // Takes the third answer, since the cancelled dialog left no output file and Next
        // disabled.
        browse->click();
        wizard->next();
        QAbstractButton* finish = wizard->button(QWizard::FinishButton);
        // The wait keeps events running, so the wizard can react when the report is done and
        // enable Finish.
        finished = QTest::qWaitFor([&] { return finish->isEnabled(); }, 10000);
        wizard->accept();
    });
    KyReference<KyReportGen> reportGen(new KyReportGen(m_project.data(), session.data()));
    reportGen->showWizard();
    // Reset before the checks: a failing one returns from the test at once, and the opener would
    // keep a reference to the destroyed local list.
    KyReportGen::setUrlOpener(nullptr);

    QCOMPARE(points, (QStringList{QStringLiteral("00:00:00,000.000 Start"), QStringLiteral("00:00:00,200.000 first"),
                                  QStringLiteral("00:00:00,600.000 second"), QStringLiteral("00:00:00,600.000 third"),
                                  QStringLiteral("00:00:01,000.000 End")}));
    QVERIFY(equalRefused);
    QVERIFY(rangeOk);
    QVERIFY(!outputBeforeChoice);
    QVERIFY(outputChosen);
    QVERIFY(cancelledClears);
    QVERIFY(!outputEmptied);
    QVERIFY(finished);
    // value(0) yields a default entry if no dialog was requested, so the comparison fails instead
    // of reading past the end.
    QCOMPARE(dialogs.requests.value(0).title, QStringLiteral("Select output file"));
    QCOMPARE(dialogs.requests.value(0).filter, QStringLiteral("HTML5 files (*.html)"));
    QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(typed + QStringLiteral(".html"))});
    // The folder beside the page takes its name with the dot replaced: drive.html gives
    // drive_html.
    QVERIFY(QFileInfo(typed + QStringLiteral("_html")).isDir());
}

void tst_KyReportGenWizard::wizardWithGraph()
{
    // The project's graph presenter is offered, announced when chosen and
    // rendered into graph.png.
    KyReference<KySession> session = kyMakeTestSession(m_project.data(), QStringLiteral("run1"), {});
    m_project->addNewSession(session);
    KyReference<KyGraphPresenter> graph(new KyGraphPresenter(m_project.data(), nullptr, {}));
    m_project->addPresenter(graph.data());
    std::unique_ptr<QWidget> window(qobject_cast<QWidget*>(graph->createPresenterWidget()));
    QVERIFY(window);
    // The window's size sets the proportions of the image: the smaller side 400 becomes 2048, a
    // factor of 5.12, and 800 becomes 4096.
    window->resize(800, 400);
    window->show();
    // Swallows the URL, so that accept() starts no browser.
    KyReportGen::setUrlOpener([](const QUrl&) {});
    KyTestDialogProvider dialogs;
    const QString pagePath = m_dir->filePath(QStringLiteral("g.html"));
    dialogs.fileAnswers << QStringList{pagePath};

    QStringList offered;
    bool finished = false;
    KyReference<KyReportGen> reportGen(new KyReportGen(m_project.data(), session.data()));
    QList<KyObject*> selected;
    // Connected before the wizard runs. The list must end up holding the graph exactly once, so a
    // repeated or additional announcement fails too.
    connect(reportGen.data(), &KyReportGen::objectSelected, this, [&](KyObject* o) { selected << o; });
    QTimer::singleShot(0, this, [&] {
        auto* wizard = qobject_cast<QWizard*>(QApplication::activeModalWidget());
        if (!wizard)
            return;
        auto* startTree = wizard->findChild<QTreeWidget*>(QStringLiteral("startPointListView"));
        auto* endTree = wizard->findChild<QTreeWidget*>(QStringLiteral("endPointListView"));
        startTree->setCurrentItem(startTree->topLevelItem(0)->child(0));
        // Without bookmarks the rows are just Start and End, so row 1 is the session's end.
        endTree->setCurrentItem(endTree->topLevelItem(0)->child(1));
        wizard->next();
        QMetaObject::invokeMethod(m_project.data(), "seekDone");
        auto* graphs = wizard->findChild<QComboBox*>(QStringLiteral("selectGraphComboBox"));
        for (int i = 0; i < graphs->count(); ++i)
            offered << graphs->itemText(i);
        // Entry 0 is "No graph"; the project's only graph presenter follows at 1.
        graphs->setCurrentIndex(1);
        wizard->next();
        wizard->findChild<QAbstractButton*>(QStringLiteral("browseButton"))->click();
        wizard->next();
        QAbstractButton* finish = wizard->button(QWizard::FinishButton);
        finished = QTest::qWaitFor([&] { return finish->isEnabled(); }, 10000);
        wizard->accept();
    });
    reportGen->showWizard();
    KyReportGen::setUrlOpener(nullptr);

    QCOMPARE(offered, (QStringList{QStringLiteral("No graph"), graph->getObjectText()}));
    QCOMPARE(selected, QList<KyObject*>{graph.data()});
    QVERIFY(finished);
    QImage image(m_dir->filePath(QStringLiteral("g_html/graph.png")));
    // A QImage is null when the file is absent or can't be decoded, so this covers both.
    QVERIFY(!image.isNull());
    // 800 x 400 scaled so that its smaller side is 2048.
    QCOMPARE(image.size(), QSize(4096, 2048));
    QFile page(pagePath);
    QVERIFY(page.open(QIODevice::ReadOnly));
    QVERIFY(page.readAll().contains("<canvas id=\"graph_canvas\">"));
}

QTEST_MAIN(tst_KyReportGenWizard)
#include "tst_kyreportgenwizard.moc"
