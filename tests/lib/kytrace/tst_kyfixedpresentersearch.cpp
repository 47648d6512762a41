/*
 * Writes a small CAN log of three equal frames and runs one and the same free text search over it
 * while a fixed presenter on that source gains, loses and regains its database and is then
 * destroyed. The text searched for exists only once a frame has been decoded, so the number of
 * matches tells whether the source can use the database at that moment. The log must be complete
 * on disk before the first search.
 */
#include <QtTest/QtTest>

#include "kycanframedata.h"
#include "kycansource.h"
#include "kydbccomponent.h"
#include "kydbccomponentfactory.h"
#include "kyfixedpresenter.h"
#include "kylogdatafile.h"
#include "kytestproject.h"

#include <QtCore/QDataStream>
#include <QtCore/QTemporaryDir>

// A fixed trace lets searches of the CAN source it shows find frames by the
// decoded text of its database, follows its database and leaves the source
// when it goes.

namespace {

const char DemoDBC[] = R"(VERSION ""


NS_ :
	CM_

BS_:

BU_: Engine Dash

BO_ 256 EngineData: 8 Engine
 SG_ EngineSpeed : 0|16@1+ (0.25,0) [0|16383.75] "rpm" Dash

)";

} // namespace

class TestKyFixedPresenterSearch : public QObject
{
    Q_OBJECT
private slots:
    void searchFindsDecodedText()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("project"));
        KyReference<KyTestProject> project(new KyTestProject(QStringLiteral("P"), dir.filePath(QStringLiteral("project"))));
        const QString dbcPath = dir.filePath(QStringLiteral("demo.dbc"));
        QFile dbcFile(dbcPath);
        QVERIFY(dbcFile.open(QIODevice::WriteOnly));
        dbcFile.write(DemoDBC);
        // Closing writes out the buffered text, so the factory below reads the whole database.
        dbcFile.close();
        KyReference<KyDBCComponent> component(
            KyDBCComponentFactory::instance()->createFromFile(project.data(), dbcPath, QString()));
        QVERIFY(component);
        project->addDBC(component.data());

        KyReference<KyCANSource> source(new KyCANSource(nullptr, -1, project.data()));
        project->addDataSource(source.data());
        KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source.data(), 1));
        file->setObjectID(2);
        file->setProjectDirectory(dir.path());
        file->setSuffix(QStringLiteral("clg"));
        {
            QFile f(file->getPathAndFileName());
            QVERIFY(f.open(QIODevice::WriteOnly));
            QDataStream s(&f);
            // A fixed stream version keeps the byte layout the same whichever Qt runs the test.
            s.setVersion(12);
            s << quint64(KyCANSource::LogMagic) << QStringLiteral("Pelkora CAN data log");
            // Low byte first: 0x012C = 300, and 300 * 0.25 gives the 75 searched for.
            const uchar data[8] = {0x2C, 0x01, 0, 0, 0, 0, 0, 0}; // 75 rpm
            for (int i = 0; i < 3; ++i) {
                KyReference<KyCANFrameData> frame(new KyCANFrameData(256, data, 8, 0x2, i * 1000, i * 1000));
                frame->save(s, 0);
            }
        }
        // Returns the number of matches, or a negative code that shows up in the failed QCOMPARE:
        // -1 not started, -2 no end within 3 s, -3 aborted. The spies exist before the start, so
        // no early signal is missed.
        auto search = [&] {
            QSignalSpy matches(source.data(), &KyDataSource::match);
            QSignalSpy ended(source.data(), &KyDataSource::endSearch);
            QSignalSpy aborted(source.data(), &KyDataSource::searchAborted);
            if (!source->startSearch(KySourceSearchFilter::FreeTextSearch, false, file.data(), QStringLiteral("75.000 rpm")))
                return -1;
            if (!QTest::qWaitFor([&] { return !ended.isEmpty() || !aborted.isEmpty(); }, 3000))
                return -2;
            if (!aborted.isEmpty())
                return -3;
            source->waitForIdle();
            return matches.count();
        };

        KyReference<KyFixedPresenter> presenter(new KyFixedPresenter(project.data(), KyReference<KySource>(source)));
        QCOMPARE(search(), 0); // no database yet
        presenter->setDBCComponentIndex(1);
        QCOMPARE(search(), 3);
        presenter->setDBCComponentIndex(0);
        QCOMPARE(search(), 0);
        // Back to the index that gives 3 matches, so that the 0 below can only come from the
        // presenter's end.
        presenter->setDBCComponentIndex(1);
        presenter.reset(); // the trace goes, and its filter with it
        QCOMPARE(search(), 0);
    }
};

QTEST_MAIN(TestKyFixedPresenterSearch)
#include "tst_kyfixedpresentersearch.moc"
