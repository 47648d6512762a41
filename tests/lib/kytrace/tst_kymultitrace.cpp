#include "kytestfont.h"

#include <QtTest/QtTest>

#include "../kycan/kycantestbus.h"
#include "kycandbc.h"
#include "kycandbcsetupwidget.h"
#include "kydbcmessage.h"
#include "kyfixedpresenter.h"
#include "kyfixedpresenterdescriptor.h"
#include "kycandbcsearchfilter.h"
#include "kycansource.h"
#include "kylogdatafile.h"
#include "kysensordata.h"
#include "kytypeids.h"
#include "kydatasourceiterator.h"
#include "kydbccomponent.h"
#include "kyfixedtracetesthelpers.h"
#include "kymultitracepresenter.h"
#include "kymultitracepresenterdescriptor.h"
#include "kymultitracerow.h"
#include "kymultitracewidget.h"
#include "kyproject.h"
#include "kyqueue.h"
#include "kysession.h"
#include "kytestprojectfixture.h"

#include <QtCore/QDir>
#include <QtGui/QImage>
#include <QtScript/QScriptValue>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLayout>
#include <QtWidgets/QScrollBar>
#include <QtXml/QDomDocument>

namespace {

// A packet source shown shifted by a fixed presentation offset.
class OffsetSource : public KyTestPacketSource
{
public:
    OffsetSource(KyProject* project, quint64 id, qint64 offset) : KyTestPacketSource(project, id), m_offset(offset) {}
    qint64 getPresentationTimeOffsetInUs() const override { return m_offset; }

private:
    qint64 m_offset;
};

// A sensor sample with one value.
class Sample : public KySensorData
{
public:
    Sample(qint64 time, double value) : KySensorData(time), m_value(value) {}
    quint64 getTypeID() const override { return KyTypeId::HRMData; }
    QByteArray toByteArray() override { return QByteArray(); }
    bool equals(KyData* other) override { return other == this; }
    QScriptValue toScriptValue(QScriptEngine*) override { return QScriptValue(); }
    QObject* createQData() override { return nullptr; }
    Accuracy getSensorAccuracy() const override { return AccuracyHigh; }
    unsigned int getNumberOfValues() const override { return 1; }
    Value getValue(unsigned int) const override
    {
        Value v;
        v.value = m_value;
        return v;
    }

private:
    double m_value;
};

// A sensor-like source: a packet source whose samples reach its listeners
// as its capture worker would hand them over.
class SensorSource : public KyTestPacketSource
{
public:
    SensorSource(KyProject* project, quint64 id) : KyTestPacketSource(project, id) {}
    bool dispatch(KyData* datum) { return dispatchIncomingData(KyReference<KyData>(datum)); }
};

} // namespace

// The multi trace over real packet sources: rows merged from the
// dispatchers' queues, statistics, seeks of a recorded session with the
// selection, stepping with the keys and the scroll bar, the database found
// again on load, row images painted offscreen, searches of its sources
// through its database, and two CAN sources on the virtual bus with a
// sensor merged live.
class TestKyMultiTrace : public KyTestProjectFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QFont::insertSubstitution(QStringLiteral("Monospac821 BT"), kyTestFixedFontFamily());
        m_busReady = m_bus.init();
    }
    void init() { initProject(); }
    void cleanup() { cleanupProject(); }

    void mergesByPresentationTime();
    void keepsTheLatestRows();
    void statisticsRowsFollowTheSwitch();
    void seekDropsAndReselects();
    void keysStepThroughTheSession();
    void scrollBarSeeks();
    void loadFindsTheDatabaseCopy();
    void rowColours_data();
    void rowColours();
    void paintsNewestAtTheBottom();
    void searchesOfItsSourcesFollowTheDatabase();
    void twoCANSourcesOnTheBusAndASensor();
    void tracesTakeTheChosenDatabase_data();
    void tracesTakeTheChosenDatabase();

private:
    KyTestCANBus m_bus;
    bool m_busReady = false;

    KyReference<KyMultiTracePresenter> newPresenter(const QList<KyReference<KySource>>& sources)
    {
        KyReference<KyMultiTracePresenter> presenter(new KyMultiTracePresenter(m_project.data(), sources));
        m_project->addPresenter(presenter.data());
        return presenter;
    }
    // Puts the data into the source's dispatcher queue and drains it.
    static void feed(KyMultiTracePresenter* presenter, KySource* source, const QList<KyReference<KySAEData>>& data)
    {
        KyMultiTraceEventDispatcher* dispatcher = presenter->getDispatcher(source);
        QVERIFY(dispatcher);
        for (const KyReference<KySAEData>& d : data)
            dispatcher->getQueue()->put(d.data(), 0);
        dispatcher->onDataAvailable();
    }
    // (source object id, time) of every row.
    static QVector<QPair<quint64, qint64>> rows(KyMultiTracePresenter* presenter)
    {
        QVector<QPair<quint64, qint64>> r;
        for (const KyReference<KyMultiTraceRow>& row : presenter->getRows())
            r << qMakePair(row->getSource()->getObjectID(), row->getData()->getTimeStampInUs());
        return r;
    }
    // Sizes the presenter widget and lays the view out in it.
    static void layOut(QObject* container, const QSize& size)
    {
        auto* widget = qobject_cast<QWidget*>(container);
        widget->resize(size);
        widget->layout()->activate();
    }
    QVector<qint64> recordedTimes(KySession* session)
    {
        QVector<qint64> times;
        KyReference<KyDataSourceIterator> it = m_source->startIterate(session->getLogFile(0).data());
        while (it && (true)) {
            KyReference<KyData> d = it->nextData();
            if (!d)
                break;
            times << d->getTimeStampInUs();
        }
        return times;
    }
    bool seekTo(KySession* session, qint64 position)
    {
        QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
        return m_project->seekToPositionForSession(session, position) && seekDone.wait(3000);
    }
};

void TestKyMultiTrace::mergesByPresentationTime()
{
    // b is shown 1 ms earlier than its stamps say.
    KyReference<OffsetSource> b(new OffsetSource(m_project.data(), 8, 1000));
    m_project->addDataSource(b.data());
    KyReference<KyMultiTracePresenter> presenter = newPresenter({m_source, b});
    QCOMPARE(KyMultiTracePresenter::descriptor()->getName(), QStringLiteral("multi-trace-presenter"));
    const quint64 a = m_source->getObjectID();

    feed(presenter.data(), m_source.data(), {kyFrame(0x1, 1000), kyFrame(0x1, 3000), kyFrame(0x1, 5000)});
    // At 2000, 4000 and 6000 - 1000: 4000 - 1000 = 3000 ties with a's row and goes after it.
    feed(presenter.data(), b.data(), {kyFrame(0x2, 3000), kyFrame(0x2, 4000), kyFrame(0x2, 7000)});
    QCOMPARE(rows(presenter.data()), (QVector<QPair<quint64, qint64>>{
                                         {a, 1000}, {8, 3000}, {a, 3000}, {8, 4000}, {a, 5000}, {8, 7000}}));
    // Removing one source's rows leaves the other's.
    presenter->removeSourceRows(b.data());
    QCOMPARE(rows(presenter.data()).size(), 3);
}

void TestKyMultiTrace::keepsTheLatestRows()
{
    KyReference<KyMultiTracePresenter> presenter = newPresenter({m_source});
    QList<KyReference<KySAEData>> data;
    for (int i = 0; i < 101; ++i)
        data << kyFrame(0x1, 1000 * (i + 1));
    feed(presenter.data(), m_source.data(), data);
    QCOMPARE(presenter->getRows().size(), KyMultiTracePresenter::RowLimit);
    QCOMPARE(presenter->getRows().first()->getData()->getTimeStampInUs(), qint64(2000));
    QCOMPARE(presenter->getRows().last()->getData()->getTimeStampInUs(), qint64(101000));
    // An older datum than every row goes in front and is dropped at once.
    feed(presenter.data(), m_source.data(), {kyFrame(0x1, 10)});
    QCOMPARE(presenter->getRows().first()->getData()->getTimeStampInUs(), qint64(2000));
}

void TestKyMultiTrace::statisticsRowsFollowTheSwitch()
{
    KyReference<KyMultiTracePresenter> presenter = newPresenter({m_source});
    auto statistics = [](quint32 id, qint64 t) { return kyFrame(id, t, QByteArray(8, '\1'), kyStatisticFlag); };
    const QList<KyReference<KySAEData>> data{kyFrame(0x1, 1000), statistics(0xC0000001u, 2000),
                                             statistics(0xC0000002u, 2000), kyFrame(0x1, 3000),
                                             statistics(0xC0000001u, 4000)};
    feed(presenter.data(), m_source.data(), data);
    QCOMPARE(presenter->getRows().size(), 2);
    presenter->setShowStatistics(true);
    QCOMPARE(presenter->property("showStatistics").toBool(), true);
    feed(presenter.data(), m_source.data(), data);
    // Switching rebuilt the list (nothing before the position without a
    // session); the two statistics frames at 2000 form one row.
    QCOMPARE(presenter->getRows().size(), 4);
    QCOMPARE(static_cast<KySAEData*>(presenter->getRows().at(1)->getData())->getId(), 0xC0000001u);
    QCOMPARE(presenter->getRows().at(2)->getData()->getTimeStampInUs(), qint64(3000));
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Presenter"));
    presenter->save(document, element);
    QCOMPARE(element.attribute(QStringLiteral("show_statistics")), QStringLiteral("1"));
    QVERIFY(!element.hasAttribute(QStringLiteral("dbc_file")));
}

void TestKyMultiTrace::seekDropsAndReselects()
{
    KyReference<KyMultiTracePresenter> presenter = newPresenter({m_source});
    KySession* session = recordSession();
    QVERIFY(session);
    const QVector<qint64> times = recordedTimes(session);
    QCOMPARE(times.size(), 16);

    QVERIFY(seekTo(session, times[7]));
    QTRY_COMPARE(presenter->getRows().size(), 8);
    presenter->selectRow(presenter->getRows().at(3).data());

    // Data arriving during a seek are dropped; the end of the seek backfills
    // the latest data before the position and selects the datum again.
    KyMultiTraceEventDispatcher* dispatcher = presenter->getDispatcher(m_source.data());
    dispatcher->onStartSeek();
    feed(presenter.data(), m_source.data(), {kyFrame(0x1, times[15] + 1000)});
    QCOMPARE(presenter->getRows().size(), 8);
    dispatcher->onEndSeek();
    QVector<qint64> shown;
    for (const KyReference<KyMultiTraceRow>& row : presenter->getRows())
        shown << row->getData()->getTimeStampInUs();
    QCOMPARE(shown, times.mid(0, 8));
    QVERIFY(presenter->getSelectedRow());
    QVERIFY(presenter->getSelectedRow()->isSelected());
    QCOMPARE(presenter->getSelectedRow()->getData()->getTimeStampInUs(), times[3]);
    QCOMPARE(presenter->getRows().at(3).data(), presenter->getSelectedRow());
}

void TestKyMultiTrace::keysStepThroughTheSession()
{
    KyReference<KyMultiTracePresenter> presenter = newPresenter({m_source});
    QScopedPointer<QObject> container(presenter->createPresenterWidget());
    KyMultiTraceWidget* view = presenter->getView();
    layOut(container.data(), QSize(900, 2000));
    KySession* session = recordSession();
    QVERIFY(session);
    const QVector<qint64> times = recordedTimes(session);
    QVERIFY(seekTo(session, times[5]));
    QTRY_COMPARE(presenter->getRows().size(), 6);
    int published = 0;
    QObject context;
    connect(m_project.data(), &KyProject::dataSelected, &context, [&] { ++published; });

    // Nothing selected: Down selects the oldest row.
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(presenter->getSelectedRow(), presenter->getRows().first().data());
    QCOMPARE(published, 1);
    // Up on the first row does nothing; Down moves on.
    QTest::keyClick(view, Qt::Key_Up);
    QCOMPARE(presenter->getSelectedRow(), presenter->getRows().first().data());
    QTest::keyClick(view, Qt::Key_Down);
    QCOMPARE(presenter->getSelectedRow(), presenter->getRows().at(1).data());

    // Down on the newest row steps the project to the next datum and selects it.
    presenter->selectRow(presenter->getRows().last().data());
    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    QTest::keyClick(view, Qt::Key_Down);
    QVERIFY(seekDone.wait(3000));
    QCOMPARE(session->getPlayPositionInUs(), times[6]);
    QTRY_COMPARE(presenter->getRows().size(), 7);
    QVERIFY(presenter->getSelectedRow());
    QCOMPARE(presenter->getSelectedRow()->getData()->getTimeStampInUs(), times[6]);
    QCOMPARE(presenter->getRows().last().data(), presenter->getSelectedRow());

    // A second click on the selected row clears the selection.
    QImage image(view->size(), QImage::Format_ARGB32);
    view->render(&image);
    const int y = view->contentBottom() - 2;
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(10, y));
    QVERIFY(!presenter->getSelectedRow());
    QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, QPoint(10, y));
    QCOMPARE(presenter->getSelectedRow(), presenter->getRows().last().data());
}

void TestKyMultiTrace::scrollBarSeeks()
{
    KyReference<KyMultiTracePresenter> presenter = newPresenter({m_source});
    QScopedPointer<QObject> container(presenter->createPresenterWidget());
    KySession* session = recordSession();
    QVERIFY(session);
    QScrollBar* bar = presenter->getScrollBar();
    QCOMPARE(bar->maximum(), 100000);
    QCOMPARE(bar->pageStep(), 5000);
    QCOMPARE(bar->singleStep(), 200);
    const qint64 end = session->getEndTimeInUs();
    QVERIFY(end > 0);
    bar->setValue(50000);
    QSignalSpy seekDone(m_project.data(), &KyProject::seekDone);
    presenter->onScrollBarReleased();
    QVERIFY(seekDone.wait(3000));
    QCOMPARE(session->getPlayPositionInUs(), end / 2);
    // The play time moves the bar.
    presenter->onPlayTimeUpdated(end / 4, end);
    QCOMPARE(bar->value(), int(end / 4 * 100000 / end));
}

void TestKyMultiTrace::loadFindsTheDatabaseCopy()
{
    // The database file is gone, its copy lies in the project's folder
    // under the presenter's id.
    QVERIFY(QDir(m_project->getDirectory()).mkpath(QStringLiteral("dbc")));
    const QString copy = m_project->getDirectory() + QStringLiteral("/dbc/__multi_trace_41.dbc");
    QVERIFY(QFile::copy(kyDemoDBCPath(), copy));
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Presenter"));
    element.setAttribute(QStringLiteral("object_id"), QStringLiteral("41"));
    element.setAttribute(QStringLiteral("dbc_file"), m_project->getDirectory() + QStringLiteral("/gone/demo.dbc"));
    element.setAttribute(QStringLiteral("bg_transparency"), QStringLiteral("50"));
    KyReference<KyMultiTracePresenter> presenter = newPresenter({});
    presenter->load(element);
    QVERIFY(presenter->getDBCComponentId() != -1);
    QVERIFY(presenter->getDBC()->getMessage(ulong(256)));
    QCOMPARE(m_project->getNetworkDBCList().size(), 1);
    QCOMPARE(presenter->property("dbcComponent").toInt(), 1);
    QCOMPARE(presenter->property("backgroundTransparency").toInt(), 49);

    // "<no database>": id -1 and no dbc_file written.
    presenter->setProperty("dbcComponent", 0);
    QCOMPARE(presenter->getDBCComponentId(), qint64(-1));
    QDomElement saved = document.createElement(QStringLiteral("Presenter"));
    presenter->save(document, saved);
    QVERIFY(!saved.hasAttribute(QStringLiteral("dbc_file")));
}

void TestKyMultiTrace::rowColours_data()
{
    QTest::addColumn<quint32>("flags");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("plain") << 0u << QColor(Qt::black);
    QTest::newRow("error") << 0x20u << QColor(Qt::red);
    QTest::newRow("ack wins over error") << 0x60u << QColor(Qt::blue);
}

void TestKyMultiTrace::rowColours()
{
    QFETCH(quint32, flags);
    QFETCH(QColor, colour);
    KyReference<KyMultiTracePresenter> presenter = newPresenter({m_source});
    KyMultiTraceWidget view;
    view.setPresenter(presenter.data());
    view.resize(800, 400);
    KyReference<KyMultiTraceRow> row(new KyMultiTraceRow(m_source.data(), kyFrame(0x123, 1000, QByteArray(8, '\x7f'), flags).data()));
    row->render(&view);
    QVERIFY(row->getWidth() > 0 && row->getHeight() > 0);
    const QImage image = row->getImage().toImage();
    int matching = 0, other = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() != 255)
                continue;
            if (c.rgb() == colour.rgb())
                ++matching;
            else if (c == QColor(Qt::black) || c == QColor(Qt::red) || c == QColor(Qt::blue))
                ++other;
        }
    }
    QVERIFY(matching > 20);
    QCOMPARE(other, 0);
    // Selecting redraws it on the selection colour.
    row->setSelected(true);
    QVERIFY(!row->isRendered());
    row->render(&view);
    QCOMPARE(row->getImage().toImage().pixelColor(0, 0), KyPresenter::VSelectedColor);
}

void TestKyMultiTrace::paintsNewestAtTheBottom()
{
    KyReference<KyMultiTracePresenter> presenter = newPresenter({m_source});
    QScopedPointer<QObject> container(presenter->createPresenterWidget());
    KyMultiTraceWidget* view = presenter->getView();
    layOut(container.data(), QSize(900, 300));
    auto render = [view] {
        QImage image(view->size(), QImage::Format_ARGB32);
        image.fill(Qt::green);
        view->render(&image);
        return image;
    };
    // No rows: only the background, no header.
    QImage image = render();
    int notBackground = -1;
    for (int y = 0; y < image.height() && notBackground < 0; ++y) {
        for (int x = 0; x < image.width() && notBackground < 0; ++x) {
            if (image.pixelColor(x, y) != QColor(Qt::white))
                notBackground = y;
        }
    }
    QCOMPARE(notBackground, -1);

    QList<KyReference<KySAEData>> data;
    for (int i = 0; i < 60; ++i)
        data << kyFrame(0x1, 1000 * (i + 1));
    feed(presenter.data(), m_source.data(), data);
    QCOMPARE(view->contentBottom(), view->height());
    QVERIFY(m_project->getCurrentState() == KyProject::Idle);
    presenter->selectRow(presenter->getRows().last().data());
    image = render();
    const int h = presenter->getRows().last()->getHeight();
    QCOMPARE(image.pixelColor(view->width() - 5, view->height() - 2), KyPresenter::VSelectedColor);
    QCOMPARE(image.pixelColor(view->width() - 5, view->height() - h - 2), QColor(Qt::white));
}

void TestKyMultiTrace::searchesOfItsSourcesFollowTheDatabase()
{
    KyReference<KyDBCComponent> component(
        KyDBCComponentFactory::instance()->createFromFile(m_project.data(), kyDemoDBCPath(), QString()));
    QVERIFY(component);
    m_project->addDBC(component.data());
    KyReference<KyCANSource> source(new KyCANSource(nullptr, -1, m_project.data()));
    m_project->addDataSource(source.data());
    // A recorded log of three EngineData frames at 75 rpm.
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source.data(), 1));
    file->setObjectID(2);
    file->setProjectDirectory(m_dir->path());
    file->setSuffix(QStringLiteral("clg"));
    {
        QFile f(file->getPathAndFileName());
        QVERIFY(f.open(QIODevice::WriteOnly));
        QDataStream s(&f);
        s.setVersion(12);
        s << quint64(KyCANSource::LogMagic) << QStringLiteral("Pelkora CAN data log");
        for (int i = 0; i < 3; ++i)
            static_cast<KyCANFrameData*>(kyFrame(256, i * 1000, QByteArray::fromHex("2c01000000000000"), 0x2).data())
                ->save(s, 0);
    }
    auto search = [&] {
        QSignalSpy matches(source.data(), &KyDataSource::match);
        QSignalSpy ended(source.data(), &KyDataSource::endSearch);
        QSignalSpy aborted(source.data(), &KyDataSource::searchAborted);
        if (!source->startSearch(KySourceSearchFilter::FreeTextSearch, false, file.data(), QStringLiteral("EngineData.EngineSpeed 75")))
            return -1;
        if (!QTest::qWaitFor([&] { return !ended.isEmpty() || !aborted.isEmpty(); }, 3000))
            return -2;
        if (!aborted.isEmpty())
            return -3;
        source->waitForIdle();
        return matches.count();
    };

    KyReference<KyMultiTracePresenter> presenter(
        new KyMultiTracePresenter(m_project.data(), {KyReference<KySource>(source.data())}));
    QVERIFY(presenter->getDispatcher(source.data())->getSearchFilter());
    QCOMPARE(search(), 0); // no database yet
    presenter->setDBCComponentIndex(1);
    QCOMPARE(search(), 3);
    presenter->setDBCComponentIndex(0);
    QCOMPARE(search(), 0);
    presenter->setDBCComponentIndex(1);
    // The trace goes, and its filter leaves the source.
    presenter.reset();
    QCOMPARE(search(), 0);
}

void TestKyMultiTrace::twoCANSourcesOnTheBusAndASensor()
{
    if (!m_busReady)
        QFAIL("virtual_can_driver not found in plugins/can");
    KyReference<KyCANSource> can0(new KyCANSource(m_bus.channel(0), m_bus.deviceIndex(0), m_project.data()));
    KyReference<KyCANSource> can1(new KyCANSource(m_bus.channel(1), m_bus.deviceIndex(1), m_project.data()));
    KyReference<SensorSource> sensor(new SensorSource(m_project.data(), 90));
    m_project->addDataSource(can0.data());
    m_project->addDataSource(can1.data());
    m_project->addDataSource(sensor.data());
    KyCANChannel* peer = m_bus.openPeer(2);
    QVERIFY(peer);
    KyReference<KyDBCComponent> component(
        KyDBCComponentFactory::instance()->createFromFile(m_project.data(), kyDemoDBCPath(), QString()));
    m_project->addDBC(component.data());

    KyReference<KyMultiTracePresenter> presenter = newPresenter(
        {KyReference<KySource>(can0.data()), KyReference<KySource>(can1.data()), KyReference<KySource>(sensor.data())});
    presenter->setDBCComponentIndex(1);
    QScopedPointer<QObject> container(presenter->createPresenterWidget());
    layOut(container.data(), QSize(900, 600));
    QVERIFY(arm());

    // Three EngineData frames (1000 rpm) seen by both CAN sources, and two
    // samples between them on the record clock.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(KyTestCANBus::write(peer, 256, QByteArray::fromHex("a00f000000000000"), 0x2 /* standard id */), 0);
        if (i < 2) {
            QTRY_COMPARE(presenter->getRows().size(), 2 * (i + 1) + i);
            QVERIFY(sensor->dispatch(new Sample(m_project->getRecordTimer()->elapsedInUs(), 61.0 + i)));
        }
    }
    QTRY_COMPARE(presenter->getRows().size(), 8);

    const KyReference<KyDBCMessage> engine = presenter->getDBC()->getMessage(ulong(256));
    QVERIFY(engine);
    const int speedIndex = engine->getSignalIndex(engine->getSignalByName(QStringLiteral("EngineSpeed")));
    QMap<KySource*, int> perSource;
    qint64 previous = std::numeric_limits<qint64>::min();
    for (const KyReference<KyMultiTraceRow>& row : presenter->getRows()) {
        ++perSource[row->getSource()];
        QVERIFY(row->presentationTimeInUs() >= previous);
        previous = row->presentationTimeInUs();
        row->render(presenter->getView());
        QVERIFY(row->getWidth() > 0 && row->getHeight() > 0);
        if (row->getSource() != sensor.data()) {
            // Decoded through the chosen database.
            QCOMPARE(row->getSignalValues().size(), 3);
            QCOMPARE(row->getSignalValues().at(speedIndex)->getValue(), 1000.0);
        }
    }
    QCOMPARE(perSource.value(can0.data()), 3);
    QCOMPARE(perSource.value(can1.data()), 3);
    QCOMPARE(perSource.value(sensor.data()), 2);
    // Each sample lies after the frames sent before it.
    const QList<KyReference<KyMultiTraceRow>> rows = presenter->getRows();
    QCOMPARE(rows.at(2)->getSource(), static_cast<KySource*>(sensor.data()));
    m_project->stop();
    can0->waitForIdle();
    can1->waitForIdle();
    m_bus.closeAll();
}

void TestKyMultiTrace::tracesTakeTheChosenDatabase_data()
{
    QTest::addColumn<bool>("multi");
    QTest::newRow("fixed trace") << false;
    QTest::newRow("multi trace") << true;
}

// The trace kinds' property widget is the database chooser; the chosen
// database becomes the new trace's.
void TestKyMultiTrace::tracesTakeTheChosenDatabase()
{
    QFETCH(bool, multi);
    KyReference<KyDBCComponent> component(
        KyDBCComponentFactory::instance()->createFromFile(m_project.data(), kyDemoDBCPath(), QString()));
    m_project->addDBC(component.data());
    KyPresenterDescriptor* descriptor = multi ? static_cast<KyPresenterDescriptor*>(KyMultiTracePresenter::descriptor())
                                              : static_cast<KyPresenterDescriptor*>(KyFixedPresenter::descriptor());
    QScopedPointer<QWidget> widget(descriptor->createPresenterPropertyWidget(m_project.data()));
    QVERIFY(qobject_cast<KyCANDBCSetupWidget*>(widget.data()));
    auto* combo = widget->findChild<QComboBox*>(QStringLiteral("dbcSelect"));
    QCOMPARE(combo->count(), 2);
    combo->setCurrentIndex(1);

    KyReference<KyPresenter> presenter;
    if (multi)
        presenter = new KyMultiTracePresenter(m_project.data(), {m_source});
    else
        presenter = new KyFixedPresenter(m_project.data(), KyReference<KySource>(m_source.data()));
    descriptor->parsePresenterPropertyWidget(presenter.data(), widget.data());
    QCOMPARE(presenter->property("dbcComponent").toInt(), 1);
}

QTEST_MAIN(TestKyMultiTrace)
#include "tst_kymultitrace.moc"
