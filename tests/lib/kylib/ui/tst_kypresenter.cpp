/*
 * Checks the base behaviour of presenters through KyTestPresenter objects that belong to a project
 * in a temporary directory. init() and cleanup() rebuild the directory and the project around each
 * test run, data rows included, so a test starts with a fresh project. State travels from one
 * presenter through save() into an XML element and through load() into another, while signal spies
 * created before the step they watch count the notifications. The full-screen tests also use the
 * real screens of the running platform, and their steps build on one another because two
 * presenters compete for one screen.
 */
#include <QtTest/QtTest>

#include "kyproject.h"
#include "kyreference.h"
#include "kytestpresenter.h"

#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>
#include <QtXml/QDomDocument>

// Title, preferences, project-file attributes, text highlighting and full
// screen of the presenter base.
class TestKyPresenter : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void title_data();
    void title();
    void attributesRoundTrip_data();
    void attributesRoundTrip();
    void parentFromProject();
    void drawTextMarksFirstMatch();
    void fullScreen();
    void restoreOnMissingScreen();

private:
    // Made anew by init(). The project is given its path, so the directory has to outlive
    // m_project.
    QTemporaryDir* m_dir = nullptr;
    KyReference<KyProject> m_project;
};

void TestKyPresenter::init()
{
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    m_project = new KyProject(QStringLiteral("P"), m_dir->path());
}

// Releases the project before the directory, because deleting a QTemporaryDir removes the folder
// and its contents from disk.
void TestKyPresenter::cleanup()
{
    m_project.reset();
    delete m_dir;
    m_dir = nullptr;
}

// The display index counts from zero and is shown plus one, so 2 gives "#3", while -1 gives no
// number. showEnabled tells whether anything is left of the nickname after trimming, whatever the
// flag says.
void TestKyPresenter::title_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<bool>("show");
    QTest::addColumn<int>("displayIndex");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("showEnabled");

    QTest::newRow("nickname trimmed") << "  Front axle \t" << true << 2 << "Front axle" << true;
    QTest::newRow("flag cleared") << "Front" << false << 2 << "Test presenter #3" << true;
    QTest::newRow("empty nickname") << "   " << true << 0 << "Test presenter #1" << false;
    QTest::newRow("only one of its class") << "" << true << -1 << "Test presenter" << false;
}

void TestKyPresenter::title()
{
    QFETCH(QString, nickname);
    QFETCH(bool, show);
    QFETCH(int, displayIndex);
    QFETCH(QString, title);
    QFETCH(bool, showEnabled);

    KyReference<KyTestPresenter> p(new KyTestPresenter(m_project.data(), nullptr));
    // The spy has to exist before the setters run, since it records nothing that was emitted
    // earlier.
    QSignalSpy updates(p.data(), &KyComponent::update);
    p->setShowNickName(show);
    p->setNickName(nickname);
    p->setDisplayIndex(displayIndex);
    // The three setters must add up to three updates in each row, also where the nickname is empty
    // or blank.
    QCOMPARE(updates.count(), 3);
    QCOMPARE(p->getObjectText(), title);
    QCOMPARE(p->getNickName(), nickname.trimmed());
    // The getter combines the flag with a non-empty nickname. For "   " with the flag set it
    // returns false, yet the action below is still checked, because the action shows the bare
    // flag.
    QCOMPARE(p->getShowNickName(), show && showEnabled);
    QCOMPARE(p->property("nickName").toString(), nickname.trimmed());
    QCOMPARE(p->property("type").toString(), QStringLiteral("test-presenter"));

    // "Show nickname" follows the nickname and the flag; toggling it sets the flag.
    const QList<QAction*> actions = p->actions(nullptr);
    QCOMPARE(actions.size(), 3); // Delete, Stay on top, Show nickname (no full-screen menu yet)
    QAction* showAction = actions.at(2);
    QCOMPARE(showAction->text(), QStringLiteral("Show nickname"));
    QCOMPARE(showAction->isEnabled(), showEnabled);
    QCOMPARE(showAction->isChecked(), show);
    showAction->setChecked(!show);
    QCOMPARE(p->getShowNickName(), !show && showEnabled);
}

// The id column is a quint64, and QtTest insists that the streamed value has exactly that type,
// hence the cast. The text of the unset id is the largest unsigned 64-bit number, which a signed
// type could not read back.
void TestKyPresenter::attributesRoundTrip_data()
{
    QTest::addColumn<quint64>("objectId");
    QTest::addColumn<QString>("idText");

    QTest::newRow("id set") << quint64(12) << "12";
    // A presenter saved before it got an id keeps having none.
    QTest::newRow("no id yet") << KyComponent::InvalidObjectID << "18446744073709551615";
}

// Writes one presenter, p, to an element, reads it into q, and reads an element without attributes
// into r.
void TestKyPresenter::attributesRoundTrip()
{
    QFETCH(quint64, objectId);
    QFETCH(QString, idText);

    KyReference<KyTestPresenter> p(new KyTestPresenter(m_project.data(), nullptr));
    p->setObjectID(objectId);
    // The blanks around the name show that the trimmed form is what gets saved.
    p->setNickName(QStringLiteral(" Rear "));
    p->setShowNickName(false);
    p->actions(nullptr).at(1)->setChecked(true); // Stay on top
    p->setObjectName(QStringLiteral("view1"));

    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Presenter"));
    p->save(doc, e);
    const QDomNamedNodeMap attrs = e.attributes();
    // The exact count catches an attribute that is written without need. The full-screen name and
    // the parent id are left out here, since p is windowed and has no parent.
    QCOMPARE(attrs.count(), 7);
    QCOMPARE(e.attribute("type"), QStringLiteral("test-presenter"));
    QCOMPARE(e.attribute("object_id"), idText);
    QCOMPARE(e.attribute("show_nickname"), QStringLiteral("0"));
    QCOMPARE(e.attribute("stay_on_top"), QStringLiteral("1"));
    QCOMPARE(e.attribute("nickname"), QStringLiteral("Rear"));
    QCOMPARE(e.attribute("fullscreen_mode"), QStringLiteral("0"));
    QCOMPARE(e.attribute("object_name"), QStringLiteral("view1"));
    QVERIFY(!e.hasAttribute("fullscreen_name"));
    QVERIFY(!e.hasAttribute("parent_object_id"));

    KyReference<KyTestPresenter> q(new KyTestPresenter(m_project.data(), nullptr));
    // load() itself emits the signal, so the spy must be in place before it.
    QSignalSpy onTop(q.data(), &KyPresenter::stayOnTopToggled);
    q->load(e);
    QCOMPARE(q->getObjectID(), objectId);
    QCOMPARE(q->getNickName(), QStringLiteral("Rear"));
    QVERIFY(!q->getShowNickName());
    // Asks the action as well as the getter: the getter would also be false for an empty nickname,
    // while the check mark shows the loaded flag alone.
    QVERIFY(!q->actions(nullptr).at(2)->isChecked()); // "Show nickname" unchecked
    QVERIFY(q->actions(nullptr).at(2)->isEnabled());
    QVERIFY(q->getStayOnTop());
    QCOMPARE(onTop.count(), 1);
    QCOMPARE(q->objectName(), QStringLiteral("view1"));
    QVERIFY(!q->isFullScreenMode());

    // Defaults of a bare element.
    QDomElement bare = doc.createElement(QStringLiteral("Presenter"));
    KyReference<KyTestPresenter> r(new KyTestPresenter(m_project.data(), nullptr));
    // A missing "show_nickname" counts as set, but a missing "stay_on_top" counts as cleared, so
    // the two attributes need different defaults.
    r->load(bare);
    QVERIFY(!r->isObjectIDSet());
    QVERIFY(r->actions(nullptr).at(2)->isChecked());
    QVERIFY(!r->getStayOnTop());
}

void TestKyPresenter::parentFromProject()
{
    KyReference<KyTestPresenter> parent(new KyTestPresenter(m_project.data(), nullptr));
    // Adding the presenter to the project gives it its id. This has to come before the child is
    // saved, because the child writes the parent's id.
    m_project->addPresenter(parent.data());
    QVERIFY(parent->isObjectIDSet());

    KyReference<KyTestPresenter> child(new KyTestPresenter(m_project.data(), nullptr));
    // The link is made on the child, and the parent's child list is expected to follow.
    child->setParentPresenter(parent.data());
    m_project->addPresenter(child.data());
    QCOMPARE(parent->getChildList().size(), 1);
    QCOMPARE(parent->getChildList().first().data(), child.data());

    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Presenter"));
    child->save(doc, e);
    QCOMPARE(e.attribute("parent_object_id"), QString::number(parent->getObjectID()));

    // This presenter is not added to the project. load() looks up only its parent there, by the
    // saved id.
    KyReference<KyTestPresenter> loaded(new KyTestPresenter(m_project.data(), nullptr));
    loaded->load(e);
    QCOMPARE(loaded->getParentPresenter(), parent.data());

    // An id no presenter has: logged, the presenter stays top-level.
    e.setAttribute("parent_object_id", "4711");
    KyReference<KyTestPresenter> orphan(new KyTestPresenter(m_project.data(), nullptr));
    QSignalSpy log(orphan.data(), &KyComponent::newLogMessage);
    // The element still holds the child's other attributes, so the unknown parent id is the one
    // thing that differs from the load above.
    orphan->load(e);
    QVERIFY(!orphan->getParentPresenter());
    QCOMPARE(log.count(), 1);
    QVERIFY(log.first().first().toString().endsWith(QStringLiteral("failed to find presenter with ID 4711")));
}

// Paints a text with two matches into an image and counts coloured pixels by position, since
// drawText() leaves nothing else to inspect.
void TestKyPresenter::drawTextMarksFirstMatch()
{
    QImage image(200, 30, QImage::Format_RGB32);
    // The white ground keeps unpainted pixels out of both the red and the black counts.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(Qt::black);
    const QString text = QStringLiteral("xABy ab z");
    KyPresenter::drawText(&painter, 2, 20, text, QStringLiteral("ab"), Qt::CaseInsensitive);
    // The metrics come from the painter's own font, so the widths fit what was drawn. They are
    // taken before the painter ends.
    const QFontMetrics fm(painter.font());
    painter.end();

    // The 2 is the x position passed to drawText(). The marked span then starts after the width of
    // "x" and is as wide as "AB".
    const int matchStart = 2 + fm.horizontalAdvance(QStringLiteral("x"));
    const int matchEnd = matchStart + fm.horizontalAdvance(QStringLiteral("AB"));
    int redInside = 0;
    int redOutside = 0;
    int blackAfter = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // The bounds are loose because antialiased edges are blends. Full red (255, 0, 0)
            // counts, but a half blend with white, about (255, 128, 128), does not.
            const bool red = c.red() > 150 && c.green() < 100 && c.blue() < 100;
            // One pixel of slack on the left lets the edge of a glyph spill over its measured
            // start.
            if (red && x >= matchStart - 1 && x <= matchEnd)
                ++redInside;
            else if (red)
                ++redOutside;
            if (x > matchEnd + 1 && c.red() < 80 && c.green() < 80 && c.blue() < 80)
                ++blackAfter;
        }
    }
    QVERIFY(redInside > 0);
    QCOMPARE(redOutside, 0);  // the second "ab" is not marked
    QVERIFY(blackAfter > 0);  // the rest is drawn in the previous pen
}

// Leads two presenters through one screen: a takes it, b pushes a out, b's window is closed, a
// returns and is destroyed, and b takes the screen once more. Each stage relies on the state left
// by the one before.
void TestKyPresenter::fullScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    KyReference<KyTestPresenter> a(new KyTestPresenter(m_project.data(), nullptr));
    KyReference<KyTestPresenter> b(new KyTestPresenter(m_project.data(), nullptr));
    QSignalSpy recreateA(a.data(), &KyPresenter::recreatePresenterWidget);

    // The screen menu does not exist until this call. It raises the number of actions from three
    // to four.
    a->updateFullscreenMenu();
    QList<QAction*> actions = a->actions(nullptr);
    QCOMPARE(actions.size(), 4);
    QAction* fullScreenAction = actions.at(3);
    QCOMPARE(fullScreenAction->text(), QStringLiteral("Fullscreen on"));
    QVERIFY(fullScreenAction->menu());
    QList<QAction*> entries = fullScreenAction->menu()->actions();
    QCOMPARE(entries.size(), QGuiApplication::screens().size());
    QCOMPARE(entries.first()->text(), QStringLiteral("Screen #1 (%1)").arg(QGuiApplication::screens().first()->name()));

    // Checking the entry is what enters full-screen mode, just as a click by the user would.
    entries.first()->setChecked(true);
    QVERIFY(a->isFullScreenMode());
    QCOMPARE(a->getFullScreenName(), QGuiApplication::screens().first()->name());
    QCOMPARE(recreateA.count(), 1);
    QCOMPARE(a->widgetsCreated, 1);
    QVERIFY(a->lastWidget);
    QVERIFY(a->lastWidget->isVisible());
    // While full screen, the presenter has a window of its own and declines to be shown in the
    // normal one.
    QVERIFY(!a->showPresenterWindow(nullptr));
    QCOMPARE(a->actions(nullptr).last()->text(), QStringLiteral("Exit fullscreen"));
    QVERIFY(a->actions(nullptr).at(3)->menu()->actions().first()->isChecked());

    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Presenter"));
    a->save(doc, e);
    QCOMPARE(e.attribute("fullscreen_mode"), QStringLiteral("1"));
    QCOMPARE(e.attribute("fullscreen_name"), a->getFullScreenName());

    // A second presenter on the same screen sends the first back.
    b->updateFullscreenMenu();
    b->actions(nullptr).at(3)->menu()->actions().first()->setChecked(true);
    QVERIFY(b->isFullScreenMode());
    QVERIFY(!a->isFullScreenMode());
    // The first signal came when a went full screen, the second when b took its screen.
    QCOMPARE(recreateA.count(), 2);
    QVERIFY(!a->lastWidget); // disposed
    QVERIFY(a->showPresenterWindow(nullptr));
    QCOMPARE(a->actions(nullptr).size(), 4); // no "Exit fullscreen"

    // Closing the full-screen window returns to windowed display.
    QVERIFY(b->lastWidget);
    b->lastWidget->close();
    // The reaction to the close may need the event loop, so the state is polled instead of read
    // once.
    QTRY_VERIFY(!b->isFullScreenMode());
    QVERIFY(b->getFullScreenName().isEmpty());

    // The screen is free again: a goes full screen without sending anyone back.
    QSignalSpy recreateB(b.data(), &KyPresenter::recreatePresenterWidget);
    a->updateFullscreenMenu();
    a->actions(nullptr).at(3)->menu()->actions().first()->setChecked(true);
    QVERIFY(a->isFullScreenMode());
    QCOMPARE(recreateB.count(), 0);
    // Released while full screen: the screen is free for b.
    QPointer<QWidget> view = a->lastWidget;
    // The guarded pointer was copied before this because a->lastWidget cannot be read once a is
    // gone.
    a.reset();
    QVERIFY(!view);
    b->updateFullscreenMenu();
    b->actions(nullptr).at(3)->menu()->actions().first()->setChecked(true);
    QVERIFY(b->isFullScreenMode());
    // Leaves full-screen mode before b is released, so that the test ends in windowed state.
    b->exitFullScreenMode();
    QVERIFY(!b->isFullScreenMode());
}

// Loading and restoring are two steps: load() takes over the saved mode, and
// restoreFullScreenMode() acts on it.
void TestKyPresenter::restoreOnMissingScreen()
{
    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("Presenter"));
    e.setAttribute("fullscreen_mode", "1");
    e.setAttribute("fullscreen_name", "no such screen");
    KyReference<KyTestPresenter> p(new KyTestPresenter(m_project.data(), nullptr));
    p->load(e);
    // Loading shows nothing.
    QVERIFY(p->isFullScreenMode());
    QCOMPARE(p->widgetsCreated, 0);
    QSignalSpy recreate(p.data(), &KyPresenter::recreatePresenterWidget);
    // With the named screen absent, the presenter falls back to windowed mode and asks once for a
    // new widget, but creates none itself.
    p->restoreFullScreenMode();
    QVERIFY(!p->isFullScreenMode());
    QCOMPARE(recreate.count(), 1);
    QCOMPARE(p->widgetsCreated, 0);

    // A saved screen that exists is taken again.
    e.setAttribute("fullscreen_name", QGuiApplication::primaryScreen()->name());
    // The earlier fallback cleared the mode, so the element is loaded again to set it before
    // restoring.
    p->load(e);
    p->restoreFullScreenMode();
    QVERIFY(p->isFullScreenMode());
    QCOMPARE(p->widgetsCreated, 1);
    p->exitFullScreenMode();
}

// The class is declared in a .cpp file, so its generated meta-object code has to be included after
// it.
QTEST_MAIN(TestKyPresenter)
#include "tst_kypresenter.moc"
