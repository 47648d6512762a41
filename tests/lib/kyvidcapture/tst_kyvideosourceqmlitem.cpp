// VideoView painted in a QQuickWindow (xcb under xvfb-run, Mesa): the
// placeholder, frames from a source's listener queue (newest only), the video
// size and aspect ratio, a source proxy, the frame after a seek and a
// script's image.
#include "kydatasource.h"
#include "kyimagecontainer.h"
#include "kyiplimagedata.h"
#include "kytestframesource.h"
#include "kyqmlsourceproxy.h"
#include "kyvideocache.h"
#include "kyvideosourceqmlitem.h"

#include <QtQml/QQmlComponent>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickWindow>
#include <QtTest/QtTest>

#include <atomic>
#include <memory>

namespace {

using FrameSource = KyTestFrameSource;

// Listener queues of 16 records: a queue the view fails to release fills
// up within one test.
KyTestFrameSource* newFrameSource()
{
    return new KyTestFrameSource(31, 16);
}

class Proxy : public KyQMLSourceProxy
{
    Q_OBJECT
public:
    explicit Proxy(KySource* source) : m_source(source) {}
    KySource* getSource() override { return m_source; }
    const QString getObjectText() override { return QStringLiteral("proxy"); }

private:
    KySource* m_source;
};

// A VideoView that counts its paints (on the render thread).
class CountingView : public KyVideoSourceQMLItem
{
    Q_OBJECT
public:
    void paint(QPainter* painter) override
    {
        ++paints;
        KyVideoSourceQMLItem::paint(painter);
    }
    std::atomic<int> paints {0};
};

// A frame of one colour (BGR) numbered `number`.
KyIplImageData* frame(int width, int height, const QColor& colour, qint64 number)
{
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(colour.blue(), colour.green(), colour.red()));
    return new KyIplImageData(image, number, number * 40000, -1, 0, 0, 0, 0, QString());
}

// A window with a white background of 700 x 700 holding `item` at (0, 0).
struct Window
{
    explicit Window(QQuickItem* item, QSizeF size = {640, 640})
    {
        window.setColor(Qt::white);
        window.resize(700, 700);
        item->setParentItem(window.contentItem());
        item->setSize(size);
        window.show();
    }
    bool exposed() { return QTest::qWaitForWindowExposed(&window); }
    QColor pixel(int x, int y) { return QColor(window.grabWindow().pixel(x, y)); }

    QQuickWindow window;
};

bool near(const QColor& a, const QColor& b)
{
    return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

} // namespace

class TestKyVideoSourceQMLItem : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void freshViewPaintsThePlaceholder();
    void tenQueuedFramesGiveOneRepaint();
    void nextFrameWaitsForThePaint();
    void frameKeepsItsAspectInTheVideoSize_data();
    void frameKeepsItsAspectInTheVideoSize();
    void autoScaleFollowsTheItemSize();
    void sourceIsASourceOrAProxy();
    void showsTheCurrentFrameAfterASeek_data();
    void showsTheCurrentFrameAfterASeek();
    void scriptSetsAndReadsTheImage();
    void scriptReadsTheFrameShown();
    void cacheDoesNotRefillTheFrameShown();
    void pictureCoveringTheItemIsOpaque();
};

void TestKyVideoSourceQMLItem::initTestCase()
{
    KyVideoSourceQMLItem::registerQmlType();
}

void TestKyVideoSourceQMLItem::freshViewPaintsThePlaceholder()
{
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick 2.0\nimport com.drevant.Pelkora 1.0\nVideoView { }", QUrl());
    std::unique_ptr<QObject> object(component.create());
    QVERIFY2(object, qPrintable(component.errorString()));
    auto* view = qobject_cast<KyVideoSourceQMLItem*>(object.get());
    QVERIFY(view);
    QCOMPARE(view->getVideoWidth(), 100);
    QCOMPARE(view->getVideoHeight(), 100);
    QCOMPARE(view->getFrameNumber(), 0);

    Window window(view, {300, 300});
    QVERIFY(window.exposed());
    const QImage shown = window.window.grabWindow();
    for (int at : {0, 7, 50, 99})
        QVERIFY2(near(shown.pixel(at, 99 - at), QColor(at, 99 - at, 99 - at)), qPrintable(QString::number(at)));
    QCOMPARE(QColor(shown.pixel(100, 50)), QColor(Qt::white));

    // No picture yet: the placeholder stretches to the new width.
    view->setVideoWidth(200);
    QCOMPARE(view->getVideoHeight(), 100);
    QTRY_VERIFY(near(window.pixel(199, 50), QColor(99, 50, 50)));
}

void TestKyVideoSourceQMLItem::tenQueuedFramesGiveOneRepaint()
{
    KyReference<FrameSource> source(newFrameSource());
    CountingView view;
    view.setSource(source.data());
    Window window(&view);
    QVERIFY(window.exposed());
    QTRY_VERIFY(view.paints >= 1);
    QTest::qWait(50);
    view.paints = 0;
    QSignalSpy numbers(&view, &KyVideoSourceQMLItem::frameNumberUpdated);

    // Ten frames queued before the item's thread looks.
    for (int n = 1; n <= 10; ++n)
        source->dispatch(frame(64, 48, QColor(20 * n, 0, 255 - 20 * n), n));
    QTRY_VERIFY(view.paints >= 1);
    QTest::qWait(200);
    QCOMPARE(view.paints.load(), 1);
    QCOMPARE(numbers.count(), 1);
    QCOMPARE(view.getFrameNumber(), 10);
    QVERIFY(near(window.pixel(50, 30), QColor(200, 0, 55)));
}

void TestKyVideoSourceQMLItem::nextFrameWaitsForThePaint()
{
    KyReference<FrameSource> source(newFrameSource());
    CountingView view;
    view.setSource(source.data());
    Window window(&view);
    QVERIFY(window.exposed());
    QTRY_VERIFY(view.paints >= 1);
    QTest::qWait(50);
    view.paints = 0;

    // Only the queued signals are delivered: nothing is painted in between.
    source->dispatch(frame(64, 48, Qt::red, 1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCOMPARE(view.getFrameNumber(), 1);
    source->dispatch(frame(64, 48, Qt::blue, 2));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCOMPARE(view.getFrameNumber(), 1);
    QCOMPARE(view.paints.load(), 0);

    // Frame 1 painted, then frame 2 is taken and painted.
    QTRY_COMPARE(view.getFrameNumber(), 2);
    QTRY_COMPARE(view.paints.load(), 2);
    QTRY_VERIFY(near(window.pixel(50, 30), QColor(Qt::blue)));

    // An item of no size is never painted: frames still come, at the
    // pace of the wait's time-out.
    view.setSize(QSizeF(0, 0));
    QTest::qWait(50);
    source->dispatch(frame(64, 48, Qt::red, 3));
    QTRY_COMPARE(view.getFrameNumber(), 3);
    source->dispatch(frame(64, 48, Qt::red, 4));
    QTRY_COMPARE(view.getFrameNumber(), 4);
}

void TestKyVideoSourceQMLItem::frameKeepsItsAspectInTheVideoSize_data()
{
    QTest::addColumn<bool>("setWidth");
    QTest::addColumn<int>("value");
    QTest::addColumn<QSize>("size");

    QTest::newRow("width 320") << true << 320 << QSize(320, 180);
    QTest::newRow("height 90") << false << 90 << QSize(160, 90);
    QTest::newRow("width unchanged") << true << 640 << QSize(640, 360);
}

void TestKyVideoSourceQMLItem::frameKeepsItsAspectInTheVideoSize()
{
    QFETCH(bool, setWidth);
    QFETCH(int, value);
    QFETCH(QSize, size);

    KyReference<FrameSource> source(newFrameSource());
    KyVideoSourceQMLItem view;
    view.setVideoWidth(640);
    view.setVideoHeight(640);
    QCOMPARE(QSize(view.getVideoWidth(), view.getVideoHeight()), QSize(640, 640));
    view.setSource(source.data());
    Window window(&view);
    QVERIFY(window.exposed());

    QSignalSpy heights(&view, &KyVideoSourceQMLItem::videoHeightChanged);
    const QColor red(255, 0, 0);
    source->dispatch(frame(1280, 720, red, 1));
    QTRY_COMPARE(view.getFrameNumber(), 1);
    QCOMPARE(QSize(view.getVideoWidth(), view.getVideoHeight()), QSize(640, 360));
    QCOMPARE(heights.count(), 1);
    QCOMPARE(view.shownImage().size(), QSize(640, 360));
    QTRY_VERIFY(near(window.pixel(639, 359), red));
    QCOMPARE(window.pixel(320, 361), QColor(Qt::white));

    if (setWidth)
        view.setVideoWidth(value);
    else
        view.setVideoHeight(value);
    QCOMPARE(QSize(view.getVideoWidth(), view.getVideoHeight()), size);
    QCOMPARE(view.shownImage().size(), size);
    QTRY_VERIFY(near(window.pixel(size.width() - 1, size.height() - 1), red));
    QTRY_COMPARE(window.pixel(size.width() + 1, size.height() / 2), QColor(Qt::white));

    // Centred in the 640 x 640 item.
    view.setCenterVideo(true);
    const QPoint topLeft((640 - size.width()) / 2, (640 - size.height()) / 2);
    QTRY_VERIFY(near(window.pixel(topLeft.x(), topLeft.y()), red));
    if (topLeft.x() > 0)
        QCOMPARE(window.pixel(topLeft.x() - 1, topLeft.y()), QColor(Qt::white));
    QCOMPARE(window.pixel(topLeft.x(), topLeft.y() - 1), QColor(Qt::white));
}

void TestKyVideoSourceQMLItem::autoScaleFollowsTheItemSize()
{
    KyReference<FrameSource> source(newFrameSource());
    KyVideoSourceQMLItem view;
    view.setSource(source.data());
    source->dispatch(frame(1280, 720, Qt::red, 1));
    QTRY_COMPARE(view.getFrameNumber(), 1);
    QCOMPARE(QSize(view.getVideoWidth(), view.getVideoHeight()), QSize(100, 56));

    // Off: the item's size leaves the video size alone.
    view.setSize(QSizeF(200, 200));
    QCOMPARE(QSize(view.getVideoWidth(), view.getVideoHeight()), QSize(100, 56));
    view.setAutoScaleVideo(true);
    view.setSize(QSizeF(320, 320));
    QCOMPARE(QSize(view.getVideoWidth(), view.getVideoHeight()), QSize(320, 180));
    QCOMPARE(view.shownImage().size(), QSize(320, 180));
}

void TestKyVideoSourceQMLItem::sourceIsASourceOrAProxy()
{
    KyReference<FrameSource> first(newFrameSource());
    KyReference<FrameSource> second(newFrameSource());
    KyReference<Proxy> proxy(new Proxy(second.data()));
    KyVideoSourceQMLItem view;
    QSignalSpy changes(&view, &KyVideoSourceQMLItem::sourceChanged);

    QVERIFY(view.setProperty("source", QVariant::fromValue<QObject*>(first.data())));
    first->dispatch(frame(32, 32, Qt::green, 7));
    QTRY_COMPARE(view.getFrameNumber(), 7);

    // The proxy's source replaces the first one, which no longer reaches the view.
    view.setProperty("source", QVariant::fromValue<QObject*>(proxy.data()));
    QCOMPARE(view.getSource(), static_cast<QObject*>(second.data()));
    QCOMPARE(view.getFrameNumber(), 0);
    QCOMPARE(changes.count(), 2);
    // Its queue is released: no listener is left to fill up.
    for (int n = 8; n < 8 + 17; ++n)
        QVERIFY(first->dispatch(frame(32, 32, Qt::green, n)));
    second->dispatch(frame(32, 32, Qt::blue, 3));
    QTRY_COMPARE(view.getFrameNumber(), 3);
    QTest::qWait(50);
    QCOMPARE(view.getFrameNumber(), 3);

    // The same source again changes nothing; anything else counts as none.
    view.setSource(second.data());
    QCOMPARE(changes.count(), 2);
    QObject other;
    view.setSource(&other);
    QCOMPARE(view.getSource(), nullptr);
    QCOMPARE(changes.count(), 3);
    second->dispatch(frame(32, 32, Qt::blue, 4));
    QTest::qWait(50);
    QCOMPARE(view.getFrameNumber(), 0);
}

void TestKyVideoSourceQMLItem::showsTheCurrentFrameAfterASeek_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("shown");

    QTest::newRow("a frame") << 200 << true;
    QTest::newRow("a frame without image") << 0 << false;
}

void TestKyVideoSourceQMLItem::showsTheCurrentFrameAfterASeek()
{
    QFETCH(int, width);
    QFETCH(bool, shown);

    KyReference<FrameSource> source(newFrameSource());
    KyVideoSourceQMLItem view;
    view.setSource(source.data());
    source->setCurrent(width ? frame(width, 100, Qt::yellow, 42) : new KyIplImageData);
    emit source->endSeek();
    QCOMPARE(view.getFrameNumber(), shown ? 42 : 0);
    QCOMPARE(view.shownImage().size(), QSize(shown ? 100 : 100, shown ? 50 : 100));
    QCOMPARE(QColor(view.shownImage().pixel(10, 10)) == QColor(Qt::yellow), shown);
}

void TestKyVideoSourceQMLItem::scriptSetsAndReadsTheImage()
{
    KyVideoSourceQMLItem view;
    QImage picture(50, 25, QImage::Format_RGB32);
    picture.fill(Qt::magenta);
    KyImageContainer container(picture);
    view.setProperty("image", QVariant::fromValue<QObject*>(&container));
    // The aspect is kept from now on: 50 x 25 into 100 x 100.
    QCOMPARE(QSize(view.getVideoWidth(), view.getVideoHeight()), QSize(100, 50));
    QCOMPARE(QColor(view.shownImage().pixel(99, 49)), QColor(Qt::magenta));

    QObject other;
    view.setImage(&other);
    std::unique_ptr<QObject> read(view.property("image").value<QObject*>());
    auto* copy = qobject_cast<KyImageContainer*>(read.get());
    QVERIFY(copy);
    QCOMPARE(copy->getImage(), picture);
    QCOMPARE(view.getFrameNumber(), 0);
}

void TestKyVideoSourceQMLItem::scriptReadsTheFrameShown()
{
    KyReference<FrameSource> source(newFrameSource());
    KyVideoSourceQMLItem view;
    view.setSource(source.data());
    // Left half red, right half blue, at full size though shown at 100 x 50.
    KyReference<KyIplImageData> frame(new KyIplImageData(cv::Mat(100, 200, CV_8UC3, cv::Scalar(255, 0, 0)), 5,
                                                          200000, -1, 0, 0, 0, 0, QString()));
    frame->image().colRange(0, 100).setTo(cv::Scalar(0, 0, 255));
    source->dispatch(frame.data());
    QTRY_COMPARE(view.getFrameNumber(), 5);
    QCOMPARE(view.shownImage().size(), QSize(100, 50));
    QCOMPARE(QColor(view.shownImage().pixel(10, 10)), QColor(Qt::red));
    QCOMPARE(QColor(view.shownImage().pixel(90, 40)), QColor(Qt::blue));

    std::unique_ptr<QObject> read(view.property("image").value<QObject*>());
    auto* copy = qobject_cast<KyImageContainer*>(read.get());
    QVERIFY(copy);
    const QImage image = copy->getImage();
    QCOMPARE(image.size(), QSize(200, 100));
    QCOMPARE(image.format(), QImage::Format_RGB888);
    QCOMPARE(QColor(image.pixel(99, 50)), QColor(Qt::red));
    QCOMPARE(QColor(image.pixel(100, 50)), QColor(Qt::blue));
}

void TestKyVideoSourceQMLItem::cacheDoesNotRefillTheFrameShown()
{
    // The frame shown is a record of the replay's frame cache: once it has
    // left the window it must not come back as a spare record that the
    // decoder refills in place while the view still draws from it.
    KyReference<KyVideoCache> cache(new KyVideoCache);
    KyReference<FrameSource> source(newFrameSource());
    KyVideoSourceQMLItem view;
    view.setSource(source.data());
    {
        KyReference<KyIplImageData> shown = cache->takeFreeFrame();
        shown->image() = cv::Mat(72, 128, CV_8UC3, cv::Scalar(0, 255, 0));
        shown->assignValues(1, 40000, -1, 0, 0, 0, 0);
        cache->insertFrame(shown);
        source->dispatch(shown.data());
        QTRY_COMPARE(view.getFrameNumber(), 1);
    }
    for (int n = 2; n <= KyVideoCache::Capacity + 1; ++n) {
        KyReference<KyIplImageData> frame = cache->takeFreeFrame();
        frame->image() = cv::Mat(72, 128, CV_8UC3, cv::Scalar(255, 0, 0));
        frame->assignValues(n, n * 40000, -1, 0, 0, 0, 0);
        cache->insertFrame(frame);
    }
    QCOMPARE(cache->getFirst(), 2);
    // A spare record is filled as the decoder fills one: in place.
    KyReference<KyIplImageData> spare = cache->takeFreeFrame();
    if (spare->image().rows == 72)
        spare->image().setTo(cv::Scalar(0, 0, 255));

    // Shown again at another size: still the green frame.
    QCOMPARE(view.shownImage().size(), QSize(100, 56));
    view.setVideoWidth(64);
    QCOMPARE(view.shownImage().size(), QSize(62, 35));
    QCOMPARE(QColor(view.shownImage().pixel(30, 20)), QColor(Qt::green));
}

void TestKyVideoSourceQMLItem::pictureCoveringTheItemIsOpaque()
{
    KyReference<FrameSource> source(newFrameSource());
    KyVideoSourceQMLItem view;
    view.setVideoWidth(640);
    view.setVideoHeight(360);
    view.setSource(source.data());
    Window window(&view, {640, 360});
    QVERIFY(window.exposed());
    source->dispatch(frame(1280, 720, Qt::red, 1));
    QTRY_COMPARE(view.getFrameNumber(), 1);
    QVERIFY(view.opaquePainting());
    QTRY_VERIFY(near(window.pixel(639, 359), Qt::red));

    // Smaller than the item: the window's white shows around it.
    view.setVideoWidth(320);
    QVERIFY(!view.opaquePainting());
    QTRY_COMPARE(window.pixel(400, 100), QColor(Qt::white));
    QVERIFY(near(window.pixel(319, 179), Qt::red));
    view.setVideoWidth(640);
    QVERIFY(view.opaquePainting());
    // A larger item than the picture again leaves the rest transparent.
    view.setSize(QSizeF(700, 360));
    QVERIFY(!view.opaquePainting());
    QTRY_COMPARE(window.pixel(660, 100), QColor(Qt::white));
}

QTEST_MAIN(TestKyVideoSourceQMLItem)
#include "tst_kyvideosourceqmlitem.moc"
