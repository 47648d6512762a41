// Video frames in the multi trace: a frame dispatched by a source becomes a
// row with its thumbnail, flag, time and frame texts and one line per extra
// text line. Main thread, offscreen.
#include "kytestfont.h"

#include "../kyvideo/kytestvideoframe.h"
#include "kymultitracepresenter.h"
#include "kymultitracerow.h"
#include "kymultitracewidget.h"
#include "kyproject.h"
#include "kytestprojectfixture.h"
#include "kytimerbase.h"

#include <QtGui/QImage>
#include <QtTest/QtTest>

#include <opencv2/core.hpp>

namespace {

// A source whose frames reach its listeners as a video source's would.
class FrameSource : public KyTestPacketSource
{
public:
    FrameSource(KyProject* project, quint64 id) : KyTestPacketSource(project, id) {}
    bool dispatch(KyData* datum) { return dispatchIncomingData(KyReference<KyData>(datum)); }
};

} // namespace

class TestKyMultiTraceVideo : public KyTestProjectFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { QFont::insertSubstitution(QStringLiteral("Monospac821 BT"), kyTestFixedFontFamily()); }
    void init() { initProject(); }
    void cleanup() { cleanupProject(); }
    void dispatchedFrameBecomesAThumbnailRow();
};

void TestKyMultiTraceVideo::dispatchedFrameBecomesAThumbnailRow()
{
    KyReference<FrameSource> source(new FrameSource(m_project.data(), 70));
    m_project->addDataSource(source.data());
    KyReference<KyMultiTracePresenter> presenter(
        new KyMultiTracePresenter(m_project.data(), {KyReference<KySource>(source.data())}));
    m_project->addPresenter(presenter.data());
    QScopedPointer<QObject> container(presenter->createPresenterWidget());

    // A 1280 x 960 blue frame (BGR): reduced 16 times to 80 x 60, the thumbnail height.
    cv::Mat image(960, 1280, CV_8UC3, cv::Scalar(255, 0, 0));
    auto* frame = new KyTestVideoFrame(42, 1500000, image);
    frame->assignValues(42, 1500000, -1, 0x11E, 0, 0, 0);
    frame->setExtraData(QStringLiteral("gain 3\n\nexposure 10"));
    KyMultiTraceEventDispatcher* dispatcher = presenter->getDispatcher(source.data());
    QVERIFY(dispatcher);
    QVERIFY(source->dispatch(frame));
    dispatcher->onDataAvailable();
    QTRY_COMPARE(presenter->getRows().size(), 1);

    KyReference<KyMultiTraceRow> row = presenter->getRows().at(0);
    KyMultiTraceWidget* view = presenter->getView();
    row->render(view);
    const QFontMetrics& fm = *view->getRowFontMetrics();
    const int w = fm.averageCharWidth(), a = fm.ascent(), b = w + w / 2;
    const int tf = KyTimerBase::isDefaultTimeFormatMicroSeconds() ? 16 : 12;
    const int t = b / 2 + 2 * b + (tf == 16 ? 33 : 29) * w + 10;
    QCOMPARE(row->getHeight(), 3 * a + 80); // three extra lines, the empty one kept
    QCOMPARE(row->getWidth(), 70 * w + 80 + t);
    const QImage picture = row->getImage().toImage();
    // The thumbnail in true colours at (t, 10), 80 x 60.
    QCOMPARE(QColor(picture.pixel(t + 40, 40)), QColor(0, 0, 255));
    QCOMPARE(QColor(picture.pixel(t + 79, 69)), QColor(0, 0, 255));
    QVERIFY(QColor(picture.pixel(t + 81, 40)) != QColor(0, 0, 255));
    QVERIFY(QColor(picture.pixel(t + 40, 71)) != QColor(0, 0, 255));
    // The texts were asked for and cached by the row.
    QCOMPARE(frame->getApplicationFlagFormat(), QStringLiteral("  *---X- "));
}

QTEST_MAIN(TestKyMultiTraceVideo)
#include "tst_kymultitracevideo.moc"
