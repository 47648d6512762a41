#include <QtTest/QtTest>

#include "../lib/kycan/kycantestbus.h"
#include "kycanfdsource.h"
#include "kycansource.h"
#include "kycanstatisticspresenter.h"
#include "kypresenterfactory.h"
#include "kytestpacketsource.h"
#include "kytestproject.h"

#include <QtQuick/QQuickItem>
#include <QtQuick/QQuickWindow>
#include <QtQuickWidgets/QQuickWidget>
#include <QtWidgets/QAction>
#include <QtWidgets/QApplication>

// The CAN statistics presenter: made by the CAN source's "Show stastistics",
// its page following the source's statistics signal (connected by setup,
// cut by reset), the header following a rename, other sources refused; and
// end to end on the virtual bus.

namespace {

struct PresenterAccess : KyPresenter
{
    static void callSetup(KyPresenter* p) { (p->*(&PresenterAccess::setup))(); }
    static void callReset(KyPresenter* p) { (p->*(&PresenterAccess::reset))(); }
};

// The page inside the view createPresenterWidget() made (a QQuickWidget
// outside full screen).
QObject* rootOf(QObject* view)
{
    auto* widget = qobject_cast<QQuickWidget*>(view);
    return widget ? widget->rootObject() : nullptr;
}

// The counts the page shows: Rx, Tx, Errors, Overruns, bus load, frames/s.
QStringList shown(QObject* page)
{
    return { page->property("rxText").toString(), page->property("txText").toString(),
             page->property("errorText").toString(), page->property("overrunText").toString(),
             page->property("busload").toString(), page->property("messagesPerSecond").toString() };
}

} // namespace

class TestKyCANStatistics : public QObject
{
    Q_OBJECT

    KyTestCANBus m_bus;
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyTestProject> m_project;
    KyReference<KyCANSource> m_source;

    // "Show stastistics" from the source's context menu.
    void showStatistics()
    {
        QAction* action = nullptr;
        for (QAction* a : m_source->actions(nullptr))
            action = a->text() == QLatin1String("Show stastistics") ? a : action;
        QVERIFY(action);
        action->trigger();
    }
    QList<KyPresenter*> statisticsPresenters() const
    {
        QList<KyPresenter*> list;
        for (const KyReference<KyPresenter>& p : m_project->getPresenterList()) {
            if (qobject_cast<KyCANStatisticsPresenter*>(p.data()))
                list << p.data();
        }
        return list;
    }

private slots:
    void initTestCase()
    {
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
        QVERIFY(m_bus.init());
    }
    void init()
    {
        m_dir = new QTemporaryDir;
        QDir(m_dir->path()).mkpath(QStringLiteral("project"));
        m_project = new KyTestProject(QStringLiteral("P"), m_dir->filePath(QStringLiteral("project")));
        m_source = new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), m_project.data());
        m_project->addDataSource(m_source.data());
    }
    void cleanup()
    {
        m_project->stop();
        m_source->waitForIdle();
        QCoreApplication::processEvents();
        m_source.reset();
        m_project.reset();
        m_bus.closeAll();
        delete m_dir;
        m_dir = nullptr;
    }

    // The action makes one presenter per source and shows it again after.
    void showStatisticsMakesOnePresenter()
    {
        showStatistics();
        QCOMPARE(statisticsPresenters().size(), 1);
        KyPresenter* presenter = statisticsPresenters().first();
        QVERIFY(presenter->hasReferenceToSource(KyReference<KySource>(m_source.data())));
        QCOMPARE(presenter->getObjectText(), m_source->getDisplayText() + QStringLiteral(" statistics"));
        QCOMPARE(presenter->getDescriptor()->getName(), QStringLiteral("can-statistics-presenter"));
        QVERIFY(!presenter->getDescriptor()->isAvailableInMenu());
        showStatistics();
        QCOMPARE(statisticsPresenters().size(), 1);
    }

    // Counts follow each update; reset cuts the page off the
    // source until the next setup; a rename reaches the header at once.
    void followsTheSourceBetweenResetAndSetup()
    {
        showStatistics();
        KyPresenter* presenter = statisticsPresenters().value(0);
        QVERIFY(presenter);
        QScopedPointer<QObject> view(presenter->createPresenterWidget());
        QVERIFY(presenter->showPresenterWindow(nullptr));
        QObject* page = rootOf(view.data());
        QVERIFY(page);
        QCOMPARE(page->property("headerText").toString(), m_source->getObjectText());
        // The source publishes its counters as 0 until the first update.
        QCOMPARE(shown(page), (QStringList{ "0", "0", "0", "0", "0", "0" }));

        emit m_source->updateCANStatistics(10, 20, 3, 4, 50, 1000);
        QCOMPARE(shown(page), (QStringList{ "10", "20", "4", "3", "50", "1000" }));

        PresenterAccess::callReset(presenter);
        emit m_source->updateCANStatistics(11, 21, 5, 6, 60, 2000);
        QCOMPARE(shown(page), (QStringList{ "10", "20", "4", "3", "50", "1000" }));
        PresenterAccess::callSetup(presenter);
        emit m_source->updateCANStatistics(12, 22, 7, 8, 70, 3000);
        QCOMPARE(shown(page), (QStringList{ "12", "22", "8", "7", "70", "3000" }));

        m_source->setProperty("displayText", QStringLiteral("Powertrain"));
        QCOMPARE(page->property("headerText").toString(), m_source->getObjectText());
        QVERIFY(page->property("headerText").toString().contains(QStringLiteral("Powertrain")));
        // Setting up again does not connect twice.
        PresenterAccess::callSetup(presenter);
        QSignalSpy spy(page, SIGNAL(rxTextChanged()));
        emit m_source->updateCANStatistics(13, 23, 7, 8, 70, 3000);
        QCOMPARE(spy.count(), 1);
    }

    // Only CAN and CAN FD sources: others are not offered and not made.
    void otherSourcesRefused()
    {
        KyPresenterDescriptor* descriptor =
            KyPresenterFactory::instance()->getDescriptor(QStringLiteral("can-statistics-presenter"));
        QVERIFY(descriptor);
        KyReference<KyTestPacketSource> other(new KyTestPacketSource(m_project.data(), 3));
        KyReference<KyCANFDSource> fd(new KyCANFDSource(nullptr, -1, m_project.data()));
        QVERIFY(descriptor->isSourceCompatible(m_source.data(), nullptr));
        QVERIFY(descriptor->isSourceCompatible(fd.data(), nullptr));
        QVERIFY(!descriptor->isSourceCompatible(other.data(), nullptr));
        QVERIFY(!KyPresenterFactory::instance()->create(m_project.data(), QStringLiteral("can-statistics-presenter"),
                                                        other.data()));
    }

    // End to end: frames of a peer on the virtual bus reach the page through
    // the source's statistics, emitted on its capture thread.
    void liveStatisticsOnTheBus()
    {
        showStatistics();
        KyPresenter* presenter = statisticsPresenters().value(0);
        QVERIFY(presenter);
        QScopedPointer<QObject> view(presenter->createPresenterWidget());
        QVERIFY(presenter->showPresenterWindow(nullptr));
        QObject* page = rootOf(view.data());
        QVERIFY(page);

        KyCANChannel* peer = m_bus.openPeer(1);
        QVERIFY(peer);
        QVERIFY(m_project->prepareSession());
        QTRY_COMPARE(m_project->getCurrentState(), KyProject::Armed);
        for (int i = 0; i < 5; ++i)
            QCOMPARE(KyTestCANBus::write(peer, 0x100 + i, QByteArray(8, char(i)), 0x2), 0);
        QTRY_COMPARE_WITH_TIMEOUT(page->property("rxText").toString(), QStringLiteral("5"), 5000);
        QCOMPARE(page->property("txText").toString(), QStringLiteral("0"));
    }
};

QTEST_MAIN(TestKyCANStatistics)
#include "tst_kycanstatistics.moc"
