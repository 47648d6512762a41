// The "Sound visualizer" as a new user reaches it in the main window: a
// "Sound device" from the Source menu, activated on a private PulseAudio
// daemon's tone, the visualizer from the Presentation menu the window builds
// from the plug-ins, its window in sight within the workspace (also in a
// main window smaller than a new window's default size), and the window
// opened again from the project tree once closed. Main thread.

#include "kydockedgui.h"
#include "kymdimanager.h"
#include "kypresenter.h"
#include "kypresenterwindow.h"
#include "kyprojecttreeitem.h"
#include "kyprojecttreewidget.h"
#include "kysoundsource.h"
#include "kytestdialogrunner.h"
#include "kytestpulseaudio.h"
#include "kywindowtestfixture.h"
#include "mainwindowform.h"

#include <QtTest/QtTest>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

#include <memory>

class TestSoundVisualizer : public QObject
{
    Q_OBJECT

    std::unique_ptr<KyTestPulseAudio> m_pulse;
    std::unique_ptr<KyWindowTestFixture> m_fixture;

    QAction* menuAction(QMenu* menu, const QString& text) const
    {
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }

    static int yellowPixels(QWidget* widget)
    {
        const QImage image = widget->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += image.pixel(x, y) == qRgb(255, 255, 0) ? 1 : 0;
        return count;
    }

private slots:
    void initTestCase()
    {
        // Before any audio call: Qt's PulseAudio plug-in connects once.
        m_pulse.reset(new KyTestPulseAudio);
        QVERIFY2(m_pulse->isReady(), qPrintable(m_pulse->errorString()));
    }

    void cleanup() { m_fixture.reset(); }

    void addedFromTheMenusAndOpened_data()
    {
        QTest::addColumn<QSize>("windowSize");
        QTest::newRow("main window of 1600 x 1000") << QSize(1600, 1000);
        // The workspace is narrower than 640 pixels.
        QTest::newRow("main window of 883 x 496") << QSize(883, 496);
    }
    void addedFromTheMenusAndOpened()
    {
        QFETCH(QSize, windowSize);
        m_fixture.reset(new KyWindowTestFixture);
        KyDockedGui* window = m_fixture->window.get();
        window->resize(windowSize);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        window->loadPlugins();
        window->openProject(m_fixture->makeProject(QStringLiteral("sound"), false));
        QVERIFY(m_fixture->project());

        QAction* addSource = menuAction(window->form()->menuSource, QStringLiteral("Sound device"));
        QVERIFY2(addSource, qPrintable(kyActionTexts(window->form()->menuSource->actions()).join(", ")));
        addSource->trigger();
        QCOMPARE(m_fixture->project()->getSourceList().size(), 1);
        auto* sound = qobject_cast<KySoundSource*>(m_fixture->project()->getSourceList().first().data());
        QVERIFY(sound);
        sound->setInputDevice(sound->getInputDeviceList().indexOf(KyTestPulseAudio::toneSource()));

        QVERIFY(m_fixture->project()->prepareSession());
        QTRY_COMPARE_WITH_TIMEOUT(int(m_fixture->project()->getCurrentState()), int(KyProject::Armed), 10000);
        QAction* addPresenter = menuAction(window->form()->menuPresentation, QStringLiteral("Sound visualizer"));
        QVERIFY2(addPresenter, qPrintable(kyActionTexts(window->form()->menuPresentation->actions()).join(", ")));
        KyTestDialogRunner runner;
        runner.answers << [](QDialog*) { return int(QDialog::Accepted); };
        addPresenter->trigger();
        QCOMPARE(runner.titles, QStringList{QStringLiteral("New Sound visualizer")});
        QCOMPARE(m_fixture->project()->getPresenterList().size(), 1);
        KyPresenter* presenter = m_fixture->project()->getPresenterList().first().data();
        QCOMPARE(presenter->metaObject()->className(), "KySoundPresenter");

        // Its window shows the waveform view at once.
        KyPresenterWindow* view = window->presenterWindowFor(presenter);
        QVERIFY(view);
        QTRY_VERIFY(view->isVisible());
        QVERIFY(view->widget());
        QCOMPARE(view->widget()->metaObject()->className(), "KyWaveFormWidget");
        QTRY_VERIFY(view->widget()->isVisible());
        // In sight: inside the workspace's visible part, larger than its
        // smallest size where there is room.
        QWidget* workspace = window->getMdiArea()->viewport();
        QVERIFY2(workspace->rect().contains(view->geometry()),
                 qPrintable(QStringLiteral("window at %1,%2 %3 x %4 in a workspace of %5 x %6")
                                .arg(view->x())
                                .arg(view->y())
                                .arg(view->width())
                                .arg(view->height())
                                .arg(workspace->width())
                                .arg(workspace->height())));
        if (workspace->width() >= 640)
            QVERIFY(view->widget()->width() > 300 && view->widget()->height() > 200);
        // The tone's waveform: a yellow trace far beyond a flat line.
        QTRY_VERIFY_WITH_TIMEOUT(yellowPixels(view->widget()) > 3 * view->widget()->width(), 10000);

        // Closed, it opens again from the project tree (click, double-click).
        view->close();
        QTRY_VERIFY(!view->isVisible());
        KyProjectTreeWidget* tree = window->getProjectExplorer();
        KyProjectTreeItem* item = tree->itemFor(presenter);
        QVERIFY(item);
        tree->scrollToItem(item);
        const QRect rect = tree->visualItemRect(item);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
        QTRY_VERIFY(view->isVisible());
        QTRY_VERIFY(view->widget()->isVisible());
        // The double-click brought up the property dock, which narrows the
        // workspace: the window still starts inside it.
        QVERIFY(workspace->rect().contains(view->geometry().topLeft()));
    }
};

QTEST_MAIN(TestSoundVisualizer)
#include "tst_soundvisualizer.moc"
