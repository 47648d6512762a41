// The video stream presenter with its software view (offscreen): the
// plug-in and its descriptor in the presenter factory, the project file,
// the frame path through a listener queue in each project state, the
// selection, the window sizing, the frame-rate badge, NV12 frames, the
// overlays of an image processor and the value display. Frames come from
// FFmpeg (testsrc2 with a moving red box); screenshots are compared with
// them in Python. Main thread.
#include "kypresenterdescriptor.h"
#include "kypresenterfactory.h"
#include "kyimageanalyzerthread.h"
#include "kyimageprocessorfactory.h"
#include "kypropertydescriptor.h"
#include "kytestdialogprovider.h"
#include "kytestdialogrunner.h"
#include "kytestffmpegframes.h"
#include "kytestframecompare.h"
#include "kytestframesource.h"
#include "kytestpaths.h"
#include "kytestproject.h"
#include "kytestredboxprocessor.h"
#include "kytestvideoframe.h"
#include "kyvideopresenter.h"
#include "kyvideosource.h"
#include "kyvideowidget.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QMenu>
#include <QtXml/QDomDocument>

#include <memory>

namespace {

// Frames from the fixture have this size, and frameRateBadge_data() spells it out as "320x240", so
// a change here has to be made there too.
const int W = 320;
const int H = 240;

using namespace KyTestFrameCompare;

} // namespace

// Decodes the frames and builds the project and the source once, then lets the tests make their
// own presenter on top of them. A typical test calls showPresenter(), pushes a frame with
// deliver() and reads the result back from the widget's picture(). Since project and source are
// shared, init() puts the state and the current frame back before a test function or data row
// runs, and a test that needs other values sets them itself.
class TestKyVideoPresenter : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    KyReference<KyTestProject> m_project;
    KyReference<KyTestFrameSource> m_source;
    QVector<cv::Mat> m_frames; // 320 x 240 bgr24, the box moving 8 pixels a frame
    cv::Mat m_nv12;            // 1280 x 720 as NV12: 1280 x 1080 matrix
    cv::Mat m_nv12Bgr;         // the same frame decoded to bgr24 by FFmpeg
    KyTestRedBoxDescriptor* m_redBox = nullptr;

    // Makes a presenter without a view on the shared project and source. Tests of properties and
    // of the project file use it directly, and showPresenter() adds the view.
    KyReference<KyVideoPresenter> newPresenter()
    {
        return KyReference<KyVideoPresenter>(new KyVideoPresenter(m_project.data(), m_source.data()));
    }

    // Keeps a presenter and its view together for the length of a test. Members are destroyed in
    // reverse order, so the view goes before the presenter it belongs to; keep this order of
    // declaration.
    struct Shown
    {
        KyReference<KyVideoPresenter> presenter;
        std::unique_ptr<QWidget> view;
        // Gives null when the view is not the software widget, for example after a switch to
        // OpenGL rendering.
        KyVideoWidget* widget() const { return qobject_cast<KyVideoWidget*>(view.get()); }
    };

    // In spite of its name this never calls show(): the view is created and stays hidden. The
    // tests read picture() or use grab(), neither of which needs a visible window. The caller owns
    // the view through the returned struct.
    Shown showPresenter()
    {
        Shown s;
        s.presenter = newPresenter();
        s.view.reset(qobject_cast<QWidget*>(s.presenter->createPresenterWidget()));
        return s;
    }

    // Dispatches frame and lets the queued drain run.
    void deliver(const KyReference<KyVideoFrameData>& frame)
    {
        // QVERIFY returns from this helper only. A refused frame marks the test as failed, but the
        // calling test goes on with its next line.
        QVERIFY(m_source->dispatch(frame));
        // The frame is taken over through the event loop, not inside dispatch(). The second pass
        // handles events that were posted while the first one ran.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }

private slots:
    void initTestCase()
    {
        QString error;
        // The flag after the frame count chooses the pixel layout: false gives bgr24, true gives
        // NV12. If decoding fails, the message in error is printed and Qt Test runs none of the
        // test functions.
        m_frames = KyTestFFmpeg::frames(W, H, 4, false, 8, &error);
        QVERIFY2(m_frames.size() == 4, qPrintable(error));
        const QVector<cv::Mat> nv12 = KyTestFFmpeg::frames(1280, 720, 1, true, 8, &error);
        QVERIFY2(nv12.size() == 1, qPrintable(error));
        m_nv12 = nv12.first();
        // value(0) returns an empty matrix when no frame was decoded, where first() would need a
        // non-empty vector; the check below then reports it.
        m_nv12Bgr = KyTestFFmpeg::frames(1280, 720, 1, false, 8, &error).value(0);
        QVERIFY(!m_nv12Bgr.empty());

        m_project = new KyTestProject(QStringLiteral("P"), m_dir.path());
        // loadThroughTheFactory() writes this id as "31" into "source_id", so the two must stay
        // the same.
        m_source = new KyTestFrameSource(31);
        m_project->addDataSource(m_source.data());
        // A plain pointer is handed to the factory here, and cleanupTestCase() deletes the object.
        // It has to live through all tests, because they switch the processor on by its id or by
        // its menu entry.
        m_redBox = new KyTestRedBoxDescriptor;
        KyImageProcessorFactory::instance()->addPluginInstance(m_redBox);
    }

    void cleanupTestCase()
    {
        // If initTestCase() stopped before making the descriptor, the pointer is still null and
        // the delete does nothing.
        delete m_redBox;
        m_source.reset();
        m_project.reset();
    }

    // Without this a test would start with what the last one left behind: projectStates() ends in
    // the state of its row, and several tests set a current frame that a newly made analyser would
    // be given at once.
    void init()
    {
        m_project->setCurrentState(KyProject::Recording);
        m_source->setCurrent({});
    }

    // --- the plug-in -------------------------------------------------------------

    void pluginEntryAndDescriptor()
    {
        // The library is looked up beside the test program, so the plug-in has to be built into
        // that directory before this test can pass.
        QPluginLoader loader(QCoreApplication::applicationDirPath()
                             + QStringLiteral("/plugins/presenter/libvideostream_presenter.so"));
        // The metadata is read before instance() is called. QPluginLoader takes it from the
        // library file, so a wrong interface id or class name shows up before any object is made.
        QCOMPARE(loader.metaData().value("IID").toString(), QStringLiteral("com.drevant.presenter.VideoStream"));
        QCOMPARE(loader.metaData().value("className").toString(), QStringLiteral("KyVideoPresenterDescriptor"));
        QObject* root = loader.instance();
        QVERIFY2(root, qPrintable(loader.errorString()));
        QCOMPARE(loader.instance(), root);
        KyPresenterFactory* factory = KyPresenterFactory::instance();
        auto* descriptor = factory->getDescriptor(QStringLiteral("video-stream-presenter"));
        // Both sides are compared as QObject pointers, because the descriptor's own type may place
        // its QObject part at another address and QCOMPARE wants equal types.
        QCOMPARE(static_cast<QObject*>(descriptor), root);
        QCOMPARE(descriptor->getDescription(), QStringLiteral("Video presentation"));
        QVERIFY(descriptor->isAvailableInMenu());
        QVERIFY(!descriptor->getAllowCreatePresenterWithoutSource());

        // A source that is no video source is refused, and so no presenter
        // is made for it; the user is told why.
        QVERIFY(!descriptor->isSourceCompatible(m_source.data(), nullptr));
        QVERIFY(!descriptor->isSourceCompatible(nullptr, nullptr));
        QVERIFY(!descriptor->create(m_project.data(), static_cast<KySource*>(m_source.data())));
        {
            KyTestDialogProvider messages;
            KyTestDialogRunner runner;
            // The cast selects the overload that searches the project for a source and may ask the
            // user. The other overload, used further down with video.data(), is given its source
            // by the caller.
            QVERIFY(!factory->create(m_project.data(), QStringLiteral("video-stream-presenter"),
                                     static_cast<QWidget*>(nullptr)));
            QCOMPARE(messages.requests.size(), 1);
            QCOMPARE(messages.requests.first().title, QStringLiteral("Error"));
            QCOMPARE(messages.requests.first().text,
                     QStringLiteral("Not possible to add presenter. No compatible sources in the project"));
            // No dialog was opened: with nothing to choose from, the user gets the message alone.
            QVERIFY(runner.titles.isEmpty());

            // The two refusals have different texts. The shared project has a source, but not a
            // compatible one, while this project has no source at all.
            QTemporaryDir emptyDir;
            KyReference<KyTestProject> empty(new KyTestProject(QStringLiteral("E"), emptyDir.path()));
            QVERIFY(!factory->create(empty.data(), QStringLiteral("video-stream-presenter"),
                                     static_cast<QWidget*>(nullptr)));
            QCOMPARE(messages.requests.size(), 2);
            QCOMPARE(messages.requests.last().title, QStringLiteral("Error"));
            QCOMPARE(messages.requests.last().text,
                     QStringLiteral("No sources in the project, not possible to add presenter"));
        }

        // A video source is taken: "New Video presentation" offers it and
        // the presenter shows it.
        {
            QTemporaryDir videoDir;
            KyReference<KyTestProject> videoProject(new KyTestProject(QStringLiteral("V"), videoDir.path()));
            KyReference<KyVideoSource> video(new KyVideoSource(-1, QString()));
            KyReference<KyTestFrameSource> other(new KyTestFrameSource(32));
            // The incompatible source is added first on purpose: code that simply took the first
            // source of the project would offer or use the wrong one and fail the checks below.
            videoProject->addDataSource(other.data());
            videoProject->addDataSource(video.data());
            QVERIFY(descriptor->isSourceCompatible(video.data(), nullptr));
            KyTestDialogRunner runner;
            QStringList offered;
            // This answer runs while the dialog is open. It copies the entries of the combo box
            // into offered, then accepts with the preselected entry. As offered is captured by
            // reference, it has to outlive the call to create().
            runner.answers << [&offered](QDialog* d) {
                auto* combo = d->findChild<QComboBox*>(QStringLiteral("sourceComboBox"));
                for (int i = 0; i < combo->count(); ++i)
                    offered << combo->itemText(i);
                return int(QDialog::Accepted);
            };
            KyReference<KyPresenter> made(factory->create(videoProject.data(), QStringLiteral("video-stream-presenter"),
                                                          static_cast<QWidget*>(nullptr)));
            QVERIFY(made);
            QCOMPARE(runner.titles, QStringList{QStringLiteral("New Video presentation")});
            QCOMPARE(offered, QStringList{video->getObjectText()});
            QCOMPARE(made->metaObject()->className(), "KyVideoPresenter");
            QCOMPARE(qobject_cast<KySingleSourcePresenter*>(made.data())->getSource().data(),
                     static_cast<KySource*>(video.data()));
            // With the source given, the presenter is made without a question, so the answer
            // queued above is not needed a second time.
            KyReference<KyPresenter> direct(
                factory->create(videoProject.data(), QStringLiteral("video-stream-presenter"), video.data()));
            QVERIFY(direct);
            // The presenters are released first, then the project, and last the sources they were
            // made for.
            made.reset();
            direct.reset();
            videoProject.reset();
            video.reset();
            other.reset();
        }

        // One descriptor per library: after deletion the entry makes a new
        // one, which registers itself again.
        delete root;
        QVERIFY(!factory->getDescriptor(QStringLiteral("video-stream-presenter")));
        QObject* again = loader.instance();
        // The new descriptor is left registered for the tests that follow. The loader's destructor
        // does not unload the library, so the object stays valid after this function returns.
        QVERIFY(again);
        QCOMPARE(static_cast<QObject*>(factory->getDescriptor(QStringLiteral("video-stream-presenter"))), again);
    }

    // Read through the factory with a null source, the presenter takes its
    // source from "source_id" and listens to it.
    void loadThroughTheFactory_data()
    {
        // The rows show the factor being held between 1 and 8: 0 and -3 become 1, 12 becomes 8,
        // and 5 is kept. A missing attribute gives 1.
        QTest::addColumn<QString>("factor");
        QTest::addColumn<int>("expected");
        QTest::newRow("0") << "0" << 1;
        QTest::newRow("-3") << "-3" << 1;
        QTest::newRow("12") << "12" << 8;
        QTest::newRow("missing") << QString() << 1;
        QTest::newRow("5") << "5" << 5;
    }
    void loadThroughTheFactory()
    {
        QFETCH(QString, factor);
        QFETCH(int, expected);
        QPluginLoader loader(QCoreApplication::applicationDirPath()
                             + QStringLiteral("/plugins/presenter/libvideostream_presenter.so"));
        QVERIFY(loader.instance());
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Presenter"));
        element.setAttribute(QStringLiteral("type"), QStringLiteral("video-stream-presenter"));
        element.setAttribute(QStringLiteral("source_id"), QStringLiteral("31"));
        // The "missing" row passes a null string, which leaves the attribute out altogether; the
        // string "0" is not null and is written.
        if (!factor.isNull())
            element.setAttribute(QStringLiteral("preview_down_scale_factor"), factor);
        KyReference<KyPresenter> loaded(KyPresenterFactory::instance()->load(m_project.data(), element));
        QVERIFY(loaded);
        QCOMPARE(loaded->metaObject()->className(), "KyVideoPresenter");
        QCOMPARE(loaded->property("downScaleFactor").toInt(), expected);
        // The element has none of these three attributes, so the values are the defaults: window
        // sizing and frame rate on, OpenGL off.
        QCOMPARE(loaded->property("adjustWindowSizeToVideo").toBool(), true);
        QCOMPARE(loaded->property("showFPSOnCapture").toBool(), true);
        QCOMPARE(loaded->property("useOpenGLRendering").toBool(), false);
        auto* single = qobject_cast<KySingleSourcePresenter*>(loaded.data());
        QVERIFY(single);
        QCOMPARE(single->getSource().data(), static_cast<KySource*>(m_source.data()));
        // It holds a listener queue now: with nobody draining it, the
        // 1001st frame finds it full.
        const KyReference<KyVideoFrameData> frame = frameOf(m_frames[0], 0);
        // dispatch() stands on the left of && so that it is called even after a refusal; the other
        // way round, the loop would stop sending frames once allTaken was false. No events are
        // processed in between, so the queue fills: 1000 frames fit and the next one is refused.
        bool allTaken = true;
        for (int i = 0; i < 1001; ++i)
            allTaken = m_source->dispatch(frame) && allTaken;
        QVERIFY(!allTaken);
        // With the presenter gone its full queue must be gone as well. Otherwise the last
        // dispatch() would still be refused, and later tests that use the same source would fail
        // too.
        loaded.reset();
        QCoreApplication::processEvents();
        QVERIFY(m_source->dispatch(frame));
    }

    void propertiesInOrder()
    {
        const KyReference<KyVideoPresenter> p = newPresenter();
        QVERIFY2(p->getObjectText().startsWith(QStringLiteral("Video Presenter")), qPrintable(p->getObjectText()));
        QVERIFY(p->getObjectText().endsWith(QStringLiteral(" - Camera test")));
        QCOMPARE(p->getDescriptor(), KyPresenterFactory::instance()->getDescriptor("video-stream-presenter"));
        const QStringList descriptors{"useOpenGLRendering", "adjustWindowSizeToVideo", "showFPSOnCapture",
                                      "downScaleFactor", "brightness", "contrast", "hue", "saturation",
                                      "temperature", "tint"};
        QStringList names;
        // The presenter's own descriptors come after the inherited ones, so the last ten are
        // compared. The 10 is the length of the list above and has to grow with it.
        for (int i = p->getPropertyCount() - 10; i < p->getPropertyCount(); ++i)
            names << p->getPropertyDescriptor(i)->getObjectText();
        QCOMPARE(names, descriptors);
        // Counted from the end: the ten start at count - 10 and brightness is the fifth of them,
        // so its index is count - 10 + 4 = count - 6.
        QCOMPARE(p->getPropertyDescriptor(p->getPropertyCount() - 6)->getDisplayName(), QStringLiteral("Brightness"));

        const QMetaObject* mo = p->metaObject();
        QStringList declared;
        // Starting at propertyOffset() skips the inherited properties. The order is that of the
        // declarations in the class, which differs from the order of the descriptors above, so the
        // two lists cannot be merged.
        for (int i = mo->propertyOffset(); i < mo->propertyCount(); ++i) {
            declared << QString::fromLatin1(mo->property(i).name());
            // The "...Visible" properties tell whether a slider applies to the present view kind.
            // They follow from that choice and must not be settable.
            if (declared.last().endsWith(QLatin1String("Visible")))
                QVERIFY(!mo->property(i).isWritable());
        }
        QCOMPARE(declared, QStringList({"useOpenGLRendering", "showFPSOnCapture", "adjustWindowSizeToVideo",
                                        "downScaleFactor", "brightness", "brightnessVisible", "contrast",
                                        "contrastVisible", "hue", "hueVisible", "saturation", "saturationVisible",
                                        "temperature", "temperatureVisible", "tint", "tintVisible"}));

        // Switching the view kind asks for a new view and re-reads the sliders.
        std::unique_ptr<QWidget> view(qobject_cast<QWidget*>(p->createPresenterWidget()));
        // Ownership leaves the unique_ptr here because the presenter deletes the view itself when
        // the kind changes; holding on to it would delete the widget twice. The QPointer turns
        // null on deletion, which is how the test sees it.
        QPointer<QWidget> watched = view.release();
        QSignalSpy recreate(p.data(), &KyPresenter::recreatePresenterWidget);
        QSignalSpy changed(p.data(), &KyComponent::propertyChanged);
        QVERIFY(!p->property("hueVisible").toBool());
        // No events are processed before the next checks, so the old view has to be deleted inside
        // the setter and not by a later deleteLater().
        p->setProperty("useOpenGLRendering", true);
        QVERIFY(watched.isNull());
        QVERIFY(!p->getView());
        QCOMPARE(recreate.size(), 1);
        QStringList reread;
        for (const QList<QVariant>& args : changed)
            reread << args.first().toString();
        // The first argument of the signal is the property's name. The list must match exactly:
        // the six adjustments in this order, and no entry for useOpenGLRendering itself.
        QCOMPARE(reread, QStringList({"brightness", "contrast", "hue", "saturation", "temperature", "tint"}));
        QVERIFY(p->property("hueVisible").toBool());
    }

    void projectFileRoundTrip()
    {
        // The values all differ from one another and from the defaults, so an attribute that is
        // lost, or swapped with another on the way through save() and load(), shows up in the
        // comparison.
        const KyReference<KyVideoPresenter> p = newPresenter();
        p->setShowFPSOnCapture(false);
        p->setAdjustWindowSizeToVideo(false);
        p->setDownScaleFactor(3);
        p->setBrightness(10);
        p->setContrast(-20);
        p->setHue(30);
        p->setSaturation(-40);
        p->setTemperature(55);
        p->setTint(-60);
        p->onImageProcessorToggled(QStringLiteral("red-box-finder"));
        QDomDocument doc;
        QDomElement element = doc.createElement(QStringLiteral("Presenter"));
        p->save(doc, element);
        QCOMPARE(element.attribute("show_fps_on_capture"), QStringLiteral("0"));
        QCOMPARE(element.attribute("adjust_window_size_to_video"), QStringLiteral("0"));
        QCOMPARE(element.attribute("use_opengl_rendering"), QStringLiteral("0"));
        QCOMPARE(element.attribute("tint"), QStringLiteral("-60"));
        QCOMPARE(element.attribute("temperature"), QStringLiteral("55"));
        const QDomNodeList children = element.elementsByTagName("ImageProcessor");
        QCOMPARE(children.size(), 1);
        QCOMPARE(children.at(0).toElement().attribute("type"), QStringLiteral("red-box-finder"));

        // An "ImageProcessor" of an id no plug-in offers leaves the analyser
        // without processors.
        QDomElement unknown = doc.createElement(QStringLiteral("ImageProcessor"));
        unknown.setAttribute("type", "no-such-processor");
        element.appendChild(unknown);

        const KyReference<KyVideoPresenter> r(new KyVideoPresenter(m_project.data(), nullptr));
        r->load(element);
        QCOMPARE(r->getShowFPSOnCapture(), false);
        QCOMPARE(r->getAdjustWindowSizeToVideo(), false);
        QCOMPARE(r->getDownScaleFactor(), 3);
        QCOMPARE(r->getBrightness(), 10);
        QCOMPARE(r->getContrast(), -20);
        QCOMPARE(r->getHue(), 30);
        QCOMPARE(r->getSaturation(), -40);
        QCOMPARE(r->getTemperature(), 55);
        QCOMPARE(r->getTint(), -60);
        QVERIFY(r->getAnalyzer());
        // The element now holds two "ImageProcessor" children, red-box-finder and the unknown one.
        // A count of 1 shows that the unknown id is passed over without losing the known processor
        // or stopping the load.
        QCOMPARE(r->getAnalyzer()->imageProcessorCount(), 1);

        // A file written before temperature was kept reads 0.
        element.removeAttribute("temperature");
        const KyReference<KyVideoPresenter> old(new KyVideoPresenter(m_project.data(), nullptr));
        // Set before loading so that the 0 below can only come from load(). On a fresh presenter,
        // a load() that ignored the missing attribute would pass as well.
        old->setTemperature(20);
        old->load(element);
        QCOMPARE(old->getTemperature(), 0);
        QCOMPARE(old->getTint(), -60);
    }

    // --- frames and project states --------------------------------------------

    void projectStates_data()
    {
        // Each row says what one state does to a picture that is already there, and whether the
        // next frame replaces it. Of these states only Idle ignores dispatched frames, and only
        // Preparing counts as waiting before a frame arrives.
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("shown");  // a dispatched frame replaces the picture
        QTest::addColumn<bool>("waiting");
        QTest::addColumn<int>("overlay"); // 0 none, 1 grey, 2 black, 3 placeholder
        QTest::newRow("Idle") << int(KyProject::Idle) << false << false << 1;
        QTest::newRow("Preparing") << int(KyProject::Preparing) << true << true << 3;
        QTest::newRow("Recording") << int(KyProject::Recording) << true << false << 2;
        QTest::newRow("Playing") << int(KyProject::Playing) << true << false << 0;
        QTest::newRow("Pause") << int(KyProject::Pause) << true << false << 2;
    }
    void projectStates()
    {
        QFETCH(int, state);
        QFETCH(bool, shown);
        QFETCH(bool, waiting);
        QFETCH(int, overlay);
        // init() leaves the project in Recording, so the row for that state would see no change.
        // Starting from Armed makes each row a real transition and lets the first frame be shown
        // without an overlay.
        m_project->setCurrentState(KyProject::Armed);
        Shown s = showPresenter();
        deliver(frameOf(m_frames[0], 0));
        const QImage first = bgrImage(m_frames[0]);
        // QImage's == is false for images of different formats even when the pixels agree, so both
        // sides are converted first.
        QCOMPARE(s.widget()->picture().convertToFormat(QImage::Format_RGB32), first.convertToFormat(QImage::Format_RGB32));

        m_project->setCurrentState(KyProject::State(state));
        QCOMPARE(s.presenter->isWaiting(), waiting);
        const QRgb corner = s.widget()->picture().pixel(5, 5);
        const QRgb original = first.pixel(5, 5);
        switch (overlay) {
        case 0:
            QCOMPARE(corner, original);
            break;
        case 1: { // QColor(50, 50, 50, 200) over the picture
            // Blending 50 at alpha 200 over the old red value, with 255 - 200 = 55 left for the
            // picture and 127 added for rounding. Red 255 gives (10000 + 14025 + 127) / 255 = 94,
            // red 0 gives 39. Two steps either way are allowed for the painter's own rounding.
            const int expected = (50 * 200 + qRed(original) * 55 + 127) / 255;
            QVERIFY2(qAbs(qRed(corner) - expected) <= 2, qPrintable(QString::number(qRed(corner))));
            break;
        }
        case 2:
            QCOMPARE(corner, qRgb(0, 0, 0));
            break;
        case 3:
            QCOMPARE(s.widget()->picture(), KyVideoFrameData::getNoImageDisplay());
            break;
        }

        deliver(frameOf(m_frames[1], 1));
        // The comparison itself is the value under test: it has to be true where the row expects
        // the frame to be shown and false for Idle, where the grey picture stays.
        QCOMPARE(s.widget()->picture().convertToFormat(QImage::Format_RGB32) == bgrImage(m_frames[1]).convertToFormat(QImage::Format_RGB32), shown);
        // This holds for Preparing too: its first frame ends the waiting that was checked above.
        QVERIFY(!s.presenter->isWaiting());

        // A seek shows the frame at the new position in every state.
        m_source->seekTo(frameOf(m_frames[2], 2));
        // No events are processed after seekTo(), so the seek has to change the picture within the
        // call and does not go through the listener queue as deliver() does.
        QCOMPARE(s.widget()->picture().convertToFormat(QImage::Format_RGB32), bgrImage(m_frames[2]).convertToFormat(QImage::Format_RGB32));
    }

    // Of frames queued faster than the GUI drains, only the newest is shown.
    void onlyTheNewestFrame()
    {
        Shown s = showPresenter();
        QVERIFY(m_source->dispatch(frameOf(m_frames[0], 0)));
        QVERIFY(m_source->dispatch(frameOf(m_frames[1], 1)));
        QVERIFY(m_source->dispatch(frameOf(m_frames[3], 3)));
        QSignalSpy painted(s.presenter.data(), &KyComponent::propertyChanged);
        QCoreApplication::processEvents();
        // Three frames wait when the events are processed, and the picture has to be the one
        // dispatched last. Frames 0 and 1 are taken from the queue without being left on screen.
        QCOMPARE(s.widget()->picture().convertToFormat(QImage::Format_RGB32), bgrImage(m_frames[3]).convertToFormat(QImage::Format_RGB32));
        // The queue was emptied: the next frame signals again.
        deliver(frameOf(m_frames[2], 2));
        QCOMPARE(s.widget()->picture().convertToFormat(QImage::Format_RGB32), bgrImage(m_frames[2]).convertToFormat(QImage::Format_RGB32));
    }

    void selectionPinsThePicture()
    {
        Shown s = showPresenter();
        deliver(frameOf(m_frames[0], 0));
        const KyReference<KyVideoFrameData> selected = frameOf(m_frames[1], 1);
        // Selecting a data item in the project reaches the view at once, without events being
        // processed. The caption takes the frame number, here 1, and the item's time as counted
        // for this source.
        m_project->dataSelected(m_source.data(), selected.data());
        QVERIFY(s.widget()->hasSelection());
        QCOMPARE(s.widget()->common().selectionCaption(),
                 QStringLiteral("Frame 1   ") + selected->getApplicationTimerFormat(m_source.data()));
        const QImage pinned = bgrImage(m_frames[1]).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(s.widget()->picture().convertToFormat(QImage::Format_RGB32), pinned);

        // New frames still reach the analyser, not the picture.
        s.presenter->onImageProcessorToggled(QStringLiteral("red-box-finder"));
        deliver(frameOf(m_frames[2], 2));
        QCOMPARE(s.widget()->picture().convertToFormat(QImage::Format_RGB32), pinned);
        // The analyser delivers from its own thread, so the result is waited for. This check also
        // makes sure the list has an entry before first() is called on it below.
        QTRY_VERIFY(!s.presenter->getObjectList().isEmpty());
        const QRect box2 = KyTestFFmpeg::boxRect(W, H, 2);
        // The box moves from frame to frame, so its position tells which frame was analysed: it
        // has to be that of frame 2, although the picture still shows frame 1.
        QTRY_COMPARE(s.presenter->getObjectList().first().polygon.boundingRect(), box2);

        // Clearing the selection needs a current frame with an image.
        m_source->setCurrent(frameOf(cv::Mat(), 9));
        m_project->clearSelection();
        // The current frame has no image that could take the place of the pinned one, so the
        // selection stays until the second attempt with frame 3.
        QVERIFY(s.widget()->hasSelection());
        m_source->setCurrent(frameOf(m_frames[3], 3));
        m_project->clearSelection();
        QVERIFY(!s.widget()->hasSelection());
        QCOMPARE(s.widget()->picture().convertToFormat(QImage::Format_RGB32), bgrImage(m_frames[3]).convertToFormat(QImage::Format_RGB32));
    }

    // --- sizing ---------------------------------------------------------------------

    void sizingFollowsTheVideo()
    {
        Shown s = showPresenter();
        // Before the first frame: the placeholder, stretched (aspect mode 0),
        // limits the view to a fifth of its size; the maximum stays.
        QCOMPARE(s.view->minimumSize(), QSize(50, 50));
        QCOMPARE(s.view->maximumSize(), QSize(4000, 4000));
        QCOMPARE(s.widget()->picture().size(), QSize(250, 250));
        QCOMPARE(s.widget()->common().aspectMode(), 0);
        QVERIFY(!s.widget()->aspectRatio().isValid());

        cv::Mat full(1080, 1920, CV_8UC3, cv::Scalar(10, 20, 30));
        deliver(frameOf(full, 0));
        // The limits are a fifth and five times the video size: 1920 / 5 = 384 and 1080 / 5 = 216,
        // then 1920 * 5 = 9600 and 1080 * 5 = 5400.
        QCOMPARE(s.view->minimumSize(), QSize(384, 216));
        QCOMPARE(s.view->maximumSize(), QSize(9600, 5400));
        QCOMPARE(s.widget()->aspectRatio(), QSize(1920, 1080));
        QCOMPARE(s.view->size(), s.widget()->common().drawnSize());
        QCOMPARE(s.widget()->sizeHint(), QSize(1920, 1080));

        // A drawn size that moves by one pixel leaves the window, unless forced.
        const QSize before = s.view->size();
        // The second argument forces the resize. Without it one pixel of difference is ignored;
        // further down the view goes from before + (1, 0) to before + (16, 9), a step of 15 by 9
        // pixels, and follows without force.
        s.widget()->resizeToVideo(before + QSize(1, 0), false);
        QCOMPARE(s.view->size(), before);
        s.widget()->resizeToVideo(before + QSize(1, 0), true);
        QCOMPARE(s.view->size(), before + QSize(1, 0));
        s.widget()->resizeToVideo(before + QSize(16, 9), false);
        QCOMPARE(s.view->size(), before + QSize(16, 9));

        // Down-scaled frames size the view after the smaller picture.
        s.presenter->setDownScaleFactor(2);
        // The reduction takes effect with the next frame: 1920 / 2 by 1080 / 2 is 960 by 540. In
        // this view the aspect size is taken from the reduced picture, not from the frame as it
        // was captured.
        deliver(frameOf(full, 1));
        QCOMPARE(s.widget()->picture().size(), QSize(960, 540));
        QCOMPARE(s.widget()->aspectRatio(), QSize(960, 540));
    }

    // The frame has the same 4:3 shape as the 640 x 480 view, so fitting it leaves the size alone.
    // The first double click goes to the natural 1280 x 960 and the second one back to the box
    // from before, which the view has to remember in between.
    void doubleClickSwitchesBetweenNaturalSizeAndBox()
    {
        Shown s = showPresenter();
        s.view->resize(640, 480);
        cv::Mat big(960, 1280, CV_8UC3, cv::Scalar(40, 40, 40));
        deliver(frameOf(big, 0));
        QCOMPARE(s.view->size(), QSize(640, 480));
        QTest::mouseDClick(s.view.get(), Qt::LeftButton);
        QCOMPARE(s.view->size(), QSize(1280, 960));
        QTest::mouseDClick(s.view.get(), Qt::LeftButton);
        QCOMPARE(s.view->size(), QSize(640, 480));
        // Not while the window keeps its own size.
        s.presenter->setAdjustWindowSizeToVideo(false);
        QTest::mouseDClick(s.view.get(), Qt::LeftButton);
        QCOMPARE(s.view->size(), QSize(640, 480));
    }

    // --- badge ----------------------------------------------------------------------

    void frameRateBadge_data()
    {
        // The badge is put together from two optional parts: the size needs a frame, the rate
        // needs a value other than 0. With neither part the text is empty and there is no badge
        // image at all.
        QTest::addColumn<bool>("withFrame");
        QTest::addColumn<int>("fps");
        QTest::addColumn<QString>("text");
        QTest::newRow("size only") << true << 0 << "320x240";
        QTest::newRow("size and rate") << true << 25 << "320x240 @ 25 FPS";
        QTest::newRow("rate only") << false << 25 << "25 FPS";
        QTest::newRow("neither") << false << 0 << "";
    }
    void frameRateBadge()
    {
        QFETCH(bool, withFrame);
        QFETCH(int, fps);
        QFETCH(QString, text);
        Shown s = showPresenter();
        if (withFrame)
            deliver(frameOf(m_frames[0], 0));
        m_source->emitFPS(fps);
        QCOMPARE(s.widget()->common().badgeText(), text);
        QCOMPARE(s.widget()->common().badge().isNull(), text.isEmpty());
        if (!text.isEmpty()) {
            const QFontMetrics metrics(s.view->font());
            // The badge is measured with the view's own font, with eight pixels added to the width
            // and to the height of the text.
            QCOMPARE(s.widget()->common().badge().size(),
                     QSize(metrics.horizontalAdvance(text) + 8, metrics.height() + 8));
        }
        // A state change drops the badge.
        m_project->setCurrentState(KyProject::Pause);
        // init() left the project in Recording, so Pause is a real change of state.
        QVERIFY(s.widget()->common().badge().isNull());
    }

    // NV12 stores 720 rows of luma followed by 360 rows of interleaved chroma, which makes a
    // matrix of 720 * 3 / 2 = 1080 rows. The picture, the frame size and the badge must give 720,
    // not the number of matrix rows.
    void nv12Frame()
    {
        Shown s = showPresenter();
        QCOMPARE(m_nv12.cols, 1280);
        QCOMPARE(m_nv12.rows, 1080);
        deliver(frameOf(m_nv12, 0, KyVideoFrameData::FourccNV12));
        QCOMPARE(s.widget()->picture().size(), QSize(1280, 720));
        QCOMPARE(s.widget()->frameSize(), QSize(1280, 720));
        // A rate of 0 makes the badge show the size alone, so the text reveals which height the
        // view uses.
        m_source->emitFPS(0);
        QCOMPARE(s.widget()->common().badgeText(), QStringLiteral("1280x720"));
        // In colour: close to FFmpeg's own bgr24 decode of the frame.
        const QString shot = m_dir.filePath("nv12.png");
        const QString ref = m_dir.filePath("nv12-ref.png");
        QVERIFY(s.widget()->picture().save(shot));
        QVERIFY(bgrImage(m_nv12Bgr).save(ref));
        QString out;
        QVERIFY2(compare({"diff", shot, ref}, &out), qPrintable(out));
    }

    // --- what the screen shows ------------------------------------------------------

    void screenshotMatchesTheFrame()
    {
        Shown s = showPresenter();
        // At exactly the frame's size nothing is scaled, and the screenshot can be compared with
        // the frame pixel by pixel. The check after deliver() makes sure the view was not resized.
        s.view->resize(W, H);
        deliver(frameOf(m_frames[1], 1));
        QCOMPARE(s.view->size(), QSize(W, H));
        s.presenter->setDisplayValue(QStringLiteral("speed"), QStringLiteral("Speed 88 km/h"));
        s.presenter->setDisplayValue(QStringLiteral("rpm"), QStringLiteral("RPM 2400"));
        // This has to come before the processor is switched on, because a new analyser is handed
        // the source's current frame at that moment.
        m_source->setCurrent(frameOf(m_frames[1], 1));
        s.presenter->onImageProcessorToggled(QStringLiteral("red-box-finder"));
        QTRY_VERIFY(!s.presenter->getObjectList().isEmpty());

        const QString shot = m_dir.filePath("software.png");
        const QString ref = m_dir.filePath("software-ref.png");
        QVERIFY(s.view->grab().save(shot));
        QVERIFY(bgrImage(m_frames[1]).save(ref));
        const QFontMetrics metrics(s.view->font());
        // These two areas are left out of the comparison because overlays are painted there: room
        // for the two value lines plus one more line height at the top, and the box widened by 3
        // pixels with two line heights below it.
        const QRect text(0, 0, W, 5 + 3 * metrics.height());
        const QRect box = KyTestFFmpeg::boxRect(W, H, 1);
        const QRect outline = box.adjusted(-3, -3, 3, 3 + 2 * metrics.height());
        QString out;
        QVERIFY2(compare({"diff", shot, ref, rectArg(text), rectArg(outline)}, &out), qPrintable(out));
        // The area hidden from the first comparison is checked here by itself: the green outline
        // has to lie on the box of frame 1.
        QVERIFY2(compare({"outline", shot, rectArg(box), "0,255,0"}, &out), qPrintable(out));
        // The text lines are there: the same screenshot with the text area
        // included differs.
        QVERIFY(!compare({"diff", shot, ref, rectArg(outline)}, &out));

        // "Clear display" empties them and tells the pushing presenter.
        QSignalSpy cleared(s.presenter.data(), &KyVideoPresenter::displayValuesCleared);
        s.presenter->getClearAction()->trigger();
        // The signal carries the presenter's object id, so a receiver can tell whose values were
        // emptied.
        QCOMPARE(cleared.size(), 1);
        QCOMPARE(cleared.first().first().toULongLong(), s.presenter->getObjectID());
        QVERIFY(s.presenter->getDisplayValues().isEmpty());
        // The processor is already on, so this second toggle switches it off. The empty list then
        // removes outlines left from the last result, and the whole picture can be compared
        // without leaving any area out.
        s.presenter->onImageProcessorToggled(QStringLiteral("red-box-finder"));
        s.presenter->onUpdateObjectList({});
        QVERIFY(s.view->grab().save(shot));
        QVERIFY2(compare({"diff", shot, ref}, &out), qPrintable(out));
    }

    // The "Overlays" menu lists the processors; the last one switched off
    // ends the analyser, switching one on makes a new one and redraws.
    void overlaysMenu()
    {
        Shown s = showPresenter();
        QVERIFY(s.presenter->getOverlaysAction());
        QVERIFY(s.presenter->actions(nullptr).contains(s.presenter->getOverlaysAction()));
        QCOMPARE(s.presenter->actions(nullptr).last(), s.presenter->getClearAction());
        QMenu* menu = s.presenter->getOverlaysAction()->menu();
        QVERIFY(menu);
        QAction* entry = nullptr;
        // The entry is searched by its text, so the test does not depend on its position or on
        // which other processors the factory lists.
        for (QAction* a : menu->actions())
            if (a->text() == QLatin1String("Red box finder"))
                entry = a;
        QVERIFY(entry);
        QVERIFY(entry->isCheckable());

        // Set before the entry is checked, as the new analyser gets this frame and no other is
        // dispatched in this test.
        m_source->setCurrent(frameOf(m_frames[0], 0));
        entry->setChecked(true);
        KyImageAnalyzerThread* first = s.presenter->getAnalyzer();
        QVERIFY(first);
        // refresh() handed the current frame to the new analyser.
        QTRY_VERIFY(!s.presenter->getObjectList().isEmpty());
        QCOMPARE(s.presenter->getObjectList().first().polygon.boundingRect(), KyTestFFmpeg::boxRect(W, H, 0));

        entry->setChecked(false);
        QVERIFY(!s.presenter->getAnalyzer());
        entry->setChecked(true);
        QVERIFY(s.presenter->getAnalyzer());

        // A rebuilt menu shows the entry checked.
        s.presenter->buildOverlayMenu();
        bool checked = false;
        // The menu is fetched from the action again, since menu and entry were obtained before the
        // rebuild and may no longer be the ones in use.
        for (QAction* a : s.presenter->getOverlaysAction()->menu()->actions())
            checked = checked || (a->text() == QLatin1String("Red box finder") && a->isChecked());
        QVERIFY(checked);
    }
};

// With QtWidgets included the macro creates a QApplication, which the widgets need. The moc file
// has to be included after the class because the Q_OBJECT class is defined in this source file and
// not in a header.
QTEST_MAIN(TestKyVideoPresenter)
#include "tst_kyvideopresenter.moc"
