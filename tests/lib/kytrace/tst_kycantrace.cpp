#include "kytestfont.h"

#include <QtTest/QtTest>

#include "../kycan/kycantestbus.h"
#include "kycanfdsource.h"
#include "kycansource.h"
#include "kycantracepresenter.h"
#include "kycantracepresenterdescriptor.h"
#include "kycantracewidget.h"
#include "kydatasourceiterator.h"
#include "kyfixedtracetesthelpers.h"
#include "kypresenterfactory.h"
#include "kyproject.h"
#include "kyqueue.h"
#include "kysession.h"
#include "kytestprojectfixture.h"
#include "kytimerbase.h"

#include <QtGui/QImage>

// The CAN trace in a project with a real packet source: the bounded list fed
// through the listener queue, its view painted offscreen, seeks and
// refreshes of a recorded session, and live frames of a CAN source on the
// virtual bus.
class TestKyCANTrace : public KyTestProjectFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QFont::insertSubstitution(QStringLiteral("Monospac821 BT"), kyTestFixedFontFamily());
        m_busReady = m_bus.init();
    }
    void init() { initProject(); }
    void cleanup()
    {
        KyTimerBase::setDefaultTimeFormatToMicroSeconds(false);
        cleanupProject();
    }

    void descriptor();
    void listKeepsTheNewestAndPaintsThemAtTheBottom();
    void withoutViewDrainedFramesAreDropped();
    void seekEmptiesAndBackfills();
    void layoutFollowsTheTimeFormat();
    void liveFramesOfACANSource();

private:
    KyReference<KyCANTracePresenter> newPresenter(KySource* source)
    {
        KyReference<KyCANTracePresenter> presenter(
            new KyCANTracePresenter(m_project.data(), KyReference<KySource>(source)));
        m_project->addPresenter(presenter.data());
        return presenter;
    }
    // Puts frames [first, first + count) into the trace's queue, id 0x100,
    // time i ms (a statistics record with its id and flag), and drains them as the queued notification would.
    static void feed(KyCANTracePresenter* presenter, int first, int count, quint32 id = 0x100, quint32 flags = 0)
    {
        KyQueue* queue = presenter->getQueue();
        for (int i = first; i < first + count; ++i) {
            queue->put(kyFrame(id, qint64(i) * 1000, QByteArray(1, char(i)), flags).data(), 0);
            if (queue->elementCount() == queue->capacity())
                presenter->onDataAvailable();
        }
        presenter->onDataAvailable();
    }
    static QVector<qint64> times(KyCANTracePresenter* presenter)
    {
        QVector<qint64> t;
        for (int i = 0; i < presenter->frameCount(); ++i)
            t << presenter->frameAt(i)->getTimeStampInUs();
        return t;
    }
    static QImage paint(QWidget* view, const QSize& size)
    {
        view->resize(size);
        QImage image(size, QImage::Format_ARGB32);
        image.fill(Qt::white);
        view->render(&image);
        return image;
    }
    // Rows of the image (y) that hold the selection colour at x = 2.
    static QVector<int> highlightedRows(const QImage& image)
    {
        QVector<int> rows;
        for (int y = 0; y < image.height(); ++y) {
            if (image.pixelColor(2, y) == KyPresenter::VSelectedColor)
                rows << y;
        }
        return rows;
    }

    KyTestCANBus m_bus;
    bool m_busReady = false;
};

void TestKyCANTrace::descriptor()
{
    KyCANTracePresenterDescriptor* d = KyCANTracePresenter::descriptor();
    QCOMPARE(d->getName(), QStringLiteral("can-trace-presenter"));
    QVERIFY(!d->isAvailableInMenu());
    // Only a CAN source: the packet source is a bus source, but not one.
    QVERIFY(!d->isSourceCompatible(m_source.data(), nullptr));
    QVERIFY(!d->isSourceCompatible(nullptr, nullptr));
    KyReference<KyCANSource> can(new KyCANSource(nullptr, -1, nullptr));
    QVERIFY(d->isSourceCompatible(can.data(), nullptr));

    // Made by name for a CAN source, refused for another kind.
    QVERIFY(!KyPresenterFactory::instance()->create(m_project.data(), QStringLiteral("can-trace-presenter"),
                                                    m_source.data()));
    KyReference<KyPresenter> made(KyPresenterFactory::instance()->create(
        m_project.data(), QStringLiteral("can-trace-presenter"), can.data()));
    QVERIFY(qobject_cast<KyCANTracePresenter*>(made.data()));
    QVERIFY(made->getObjectText().startsWith(QStringLiteral("CAN Trace - CAN -1")));

    // A CAN FD source is a bus source of its own kind, not a CAN source.
    KyReference<KyCANFDSource> fd(new KyCANFDSource(nullptr, -1, nullptr));
    QVERIFY(!d->isSourceCompatible(fd.data(), nullptr));
    QVERIFY(!KyPresenterFactory::instance()->create(m_project.data(), QStringLiteral("can-trace-presenter"), fd.data()));
}

void TestKyCANTrace::listKeepsTheNewestAndPaintsThemAtTheBottom()
{
    KyReference<KyCANTracePresenter> presenter = newPresenter(m_source.data());
    QScopedPointer<QObject> view(presenter->createPresenterWidget());
    auto* widget = qobject_cast<KyCANTraceWidget*>(view.data());
    QVERIFY(widget);

    feed(presenter.data(), 0, 4500);
    // Statistics records are never shown.
    feed(presenter.data(), 9000, 3, 0xC0000002u, kyStatisticFlag);
    QCOMPARE(presenter->frameCount(), KyCANTracePresenter::Capacity);
    const QVector<qint64> t = times(presenter.data());
    QCOMPARE(t.first(), qint64(500) * 1000);
    QCOMPARE(t.last(), qint64(4499) * 1000);
    QVERIFY(std::is_sorted(t.begin(), t.end()));

    // Header plus 10 rows of frames; the 10th (the newest) is highlighted.
    const int rh = widget->rowHeight();
    const QImage image = paint(widget, QSize(600, 11 * rh));
    const QVector<int> rows = highlightedRows(image);
    QCOMPARE(rows.size(), rh);
    QCOMPARE(rows.first(), 10 * rh);

    // A view shorter than two rows shows the header and the grid only.
    QVERIFY(highlightedRows(paint(widget, QSize(600, 2 * rh - 1))).isEmpty());

    // clear() empties the list.
    presenter->clear();
    QCOMPARE(presenter->frameCount(), 0);
    QVERIFY(highlightedRows(paint(widget, QSize(600, 11 * rh))).isEmpty());
}

void TestKyCANTrace::withoutViewDrainedFramesAreDropped()
{
    KyReference<KyCANTracePresenter> presenter = newPresenter(m_source.data());
    {
        QScopedPointer<QObject> view(presenter->createPresenterWidget());
        feed(presenter.data(), 0, 5);
    }
    QVERIFY(!presenter->getWidget());
    QCOMPARE(presenter->frameCount(), 5);
    // Without a view new frames are dropped; a new view does not bring them.
    feed(presenter.data(), 5, 7);
    QCOMPARE(presenter->frameCount(), 5);
    QScopedPointer<QObject> view(presenter->createPresenterWidget());
    QCOMPARE(presenter->frameCount(), 5);
    feed(presenter.data(), 12, 1);
    QCOMPARE(times(presenter.data()), (QVector<qint64>{0, 1000, 2000, 3000, 4000, 12000}));
}

void TestKyCANTrace::seekEmptiesAndBackfills()
{
    KyReference<KyCANTracePresenter> presenter = newPresenter(m_source.data());
    QScopedPointer<QObject> view(presenter->createPresenterWidget());
    KySession* session = recordSession();
    QVERIFY(session);
    QVector<qint64> recorded;
    {
        KyReference<KyDataSourceIterator> it = m_source->startIterate(session->getLogFile(0).data());
        QVERIFY(it);
        while (KyReference<KyData> d = it->nextData())
            recorded << d->getTimeStampInUs();
    }
    QCOMPARE(recorded.size(), 16);

    // While the source seeks the list is empty and the title says so.
    int countAtStart = -1;
    QString titleAtStart;
    QObject context;
    connect(m_source.data(), &KySource::startSeek, &context, [&] {
        countAtStart = presenter->frameCount();
        titleAtStart = presenter->getObjectText();
    });
    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    QVERIFY(m_project->seekToPositionForSession(session, recorded[7]));
    QVERIFY(seekDone.wait(3000));
    QTRY_VERIFY(!presenter->isSeeking());
    QCOMPARE(countAtStart, 0);
    QVERIFY2(titleAtStart.endsWith(QStringLiteral(" (Seeking)")), qPrintable(titleAtStart));
    QVERIFY(!presenter->getObjectText().endsWith(QStringLiteral(" (Seeking)")));

    // Backfilled with the frames up to the position, oldest first.
    const QVector<qint64> expected = recorded.mid(0, 8);
    QCOMPARE(times(presenter.data()), expected);
    // The project refreshes at prepare, shutdown and stop: never a duplicate.
    presenter->refresh();
    presenter->refresh();
    QCOMPARE(times(presenter.data()), expected);
}

void TestKyCANTrace::layoutFollowsTheTimeFormat()
{
    KyTimerBase::setDefaultTimeFormatToMicroSeconds(false);
    KyCANTraceWidget ms;
    KyTimerBase::setDefaultTimeFormatToMicroSeconds(true);
    KyCANTraceWidget us;
    const int w = QFontMetrics(ms.font()).averageCharWidth();
    QVERIFY(w > 0);
    QCOMPARE(us.sizeHint().width() - ms.sizeHint().width(), 4 * w);
    QCOMPARE(us.sizeHint().height(), 5 * us.rowHeight());
    const QVector<int> usx = us.columnPositions();
    KyTimerBase::setDefaultTimeFormatToMicroSeconds(false);
    const QVector<int> msx = ms.columnPositions();
    QCOMPARE(usx[1], msx[1]);
    QCOMPARE(usx[2] - msx[2], 4 * w);
}

void TestKyCANTrace::liveFramesOfACANSource()
{
    if (!m_busReady)
        QFAIL("virtual_can_driver not found in plugins/can");
    KyReference<KyCANSource> can(new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), m_project.data()));
    m_project->addDataSource(can.data());
    KyCANChannel* peer = m_bus.openPeer(1);
    QVERIFY(peer);
    KyReference<KyCANTracePresenter> presenter = newPresenter(can.data());
    QScopedPointer<QObject> view(presenter->createPresenterWidget());
    QVERIFY(arm());
    for (int i = 0; i < 5; ++i)
        QCOMPARE(KyTestCANBus::write(peer, 0x120 + quint32(i), QByteArray(2, char(i)), 0x2 /* standard id */), 0);
    QTRY_COMPARE(presenter->frameCount(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(static_cast<KySAEData*>(presenter->frameAt(i))->getId(), quint32(0x120 + i));
    m_project->stop();
    can->waitForIdle();
    m_bus.closeAll();
}

QTEST_MAIN(TestKyCANTrace)
#include "tst_kycantrace.moc"
