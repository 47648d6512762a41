/*
 * Keeps the state common to all presenters: title, window preferences, parent link, full-screen
 * display and the shared attributes of the project file. Full-screen mode swaps views: the current
 * one is disposed, the mode flag changes, and recreatePresenterWidget tells listeners to look
 * again, with showPresenterWindow answering from that flag. A process-wide map from screen name to
 * presenter keeps one presenter per screen and is updated on entering, moving, leaving and
 * destruction. Loading merely records the full-screen flag and name; restoreFullScreenMode must
 * run afterwards to show the view.
 */
#include "kypresenter.h"

#include "kyliblog.h"
#include "kypresenterdescriptor.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kyslavesource.h"

#include <QtCore/QDebug>
#include <QtCore/QEvent>
#include <QtCore/QPointer>
#include <QtGui/QFontMetrics>
#include <QtGui/QGuiApplication>
#include <QtGui/QPainter>
#include <QtGui/QScreen>
#include <QtGui/QWindow>
#include <QtWidgets/QAction>
#include <QtWidgets/QActionGroup>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

const QColor KyPresenter::VSelectedColor(119, 119, 255);
// Holds raw pointers, so an entry must not outlive its presenter. Each removal first checks that
// the entry is still this presenter, since another may have taken the screen over.
QHash<QString, KyPresenter*> KyPresenter::global_fullscreen_map;

namespace {

// load() reads these back with toInt() != 0, so the text must stay numeric.
QString flag(bool on)
{
    return on ? QStringLiteral("1") : QStringLiteral("0");
}

} // namespace

KyPresenter::KyPresenter(KyProject* project, const QColor& backgroundColor)
    : m_project(project),
      m_backgroundColor(backgroundColor)
{
    m_stayOnTopAction = new QAction(tr("Stay on top"), this);
    m_stayOnTopAction->setCheckable(true);
    connect(m_stayOnTopAction, &QAction::toggled, this, &KyPresenter::stayOnTopToggled);

    m_showNickNameAction = new QAction(tr("Show nickname"), this);
    m_showNickNameAction->setCheckable(true);
    // Set before the connection below, so construction does not run setShowNickName and emit
    // update.
    m_showNickNameAction->setChecked(m_showNickName);
    m_showNickNameAction->setEnabled(false); // no nickname yet
    connect(m_showNickNameAction, &QAction::toggled, this, &KyPresenter::setShowNickName);

    m_exitFullScreenAction = new QAction(tr("Exit fullscreen"), this);
    connect(m_exitFullScreenAction, &QAction::triggered, this, &KyPresenter::exitFullScreenMode);

    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("nickName"),
                                         tr("Nickname")));
}

KyProject* KyPresenter::getProject() const
{
    return m_project.data();
}

// The view is deleted directly rather than through disposePresenterWidget(): the derived part is
// already destroyed here, and that method is pure virtual in this class. The QPointer makes the
// delete harmless if the view is already gone.
KyPresenter::~KyPresenter()
{
    if (m_fullScreenMode) {
        // The screen is free again; the full-screen view goes with us.
        if (global_fullscreen_map.value(m_fullScreenName) == this)
            global_fullscreen_map.remove(m_fullScreenName);
        delete m_fullScreenObject.data();
    }
    delete m_fullScreenMenu;
}

// --- KyComponent ----------------------------------------------------------------

QList<QAction*> KyPresenter::actions(QWidget* parent)
{
    QList<QAction*> list = KyComponent::actions(parent);
    list << m_stayOnTopAction << m_showNickNameAction;
    // Stays null until updateFullscreenMenu() has run with at least one screen present.
    if (m_fullScreenAction)
        list << m_fullScreenAction;
    if (m_fullScreenMode)
        list << m_exitFullScreenAction;
    return list;
}

// --- defaults of the virtual operations ------------------------------------------

KyReference<KySlaveSource> KyPresenter::createSlaveSource(KyComponent*, const QString&)
{
    return {};
}

void KyPresenter::delayLoad(QDomElement&) {}

void KyPresenter::clear() {}

void KyPresenter::setHighlightedText(const QString&, Qt::CaseSensitivity) {}

void KyPresenter::reconnectSourceSignal() {}

QObject* KyPresenter::getQMLProxy()
{
    return this;
}

bool KyPresenter::showPresenterWindow(QWidget*)
{
    // Listeners of recreatePresenterWidget can rely on this because the mode flag is changed
    // before the signal is emitted, both on entering and on leaving.
    return !m_fullScreenMode;
}

QList<KyReference<KyComponent>> KyPresenter::getRelatedComponentList() const
{
    return {};
}

KyPresenter::BacktraceResult KyPresenter::handleBacktraceData(KySource*, int, KyData*)
{
    return BacktraceFinished;
}

// --- title and preferences ----------------------------------------------------------

void KyPresenter::setNickName(const QString& nickName)
{
    // A nickname of blanks becomes empty, which disables the action and brings back the type
    // title. The show flag is left alone, so the choice applies again once a nickname is set.
    m_nickName = nickName.trimmed();
    m_showNickNameAction->setEnabled(!m_nickName.isEmpty());
    emit update(this);
}

bool KyPresenter::getShowNickName() const
{
    return m_showNickName && !m_nickName.isEmpty();
}

void KyPresenter::setShowNickName(bool _show_nick_name)
{
    m_showNickName = _show_nick_name;
    {
        // The action's toggled() leads back here; one update is enough.
        const QSignalBlocker blocker(m_showNickNameAction);
        m_showNickNameAction->setChecked(_show_nick_name);
    }
    emit update(this);
}

void KyPresenter::setDisplayIndex(int index)
{
    m_displayIndex = index;
    emit update(this);
}

void KyPresenter::setBackgroundColor(const QColor& color)
{
    if (color == m_backgroundColor)
        return;
    m_backgroundColor = color;
    emit backgroundColorChanged(color);
}

bool KyPresenter::getStayOnTop() const
{
    return m_stayOnTopAction->isChecked();
}

// Children are not stored; each call scans the project's presenters for parent links to this one.
// There is thus no second list to keep in step when a parent changes or a presenter goes.
QList<KyReference<KyPresenter>> KyPresenter::getChildList() const
{
    QList<KyReference<KyPresenter>> children;
    if (!m_project)
        return children;
    const auto presenters = m_project->getPresenterList();
    for (const auto& p : presenters) {
        KyPresenter* presenter = qobject_cast<KyPresenter*>(p.data());
        if (presenter && presenter->getParentPresenter() == this)
            children.append(KyReference<KyPresenter>(presenter));
    }
    return children;
}

QString KyPresenter::formatObjectText(const char* base) const
{
    if (getShowNickName())
        return m_nickName;
    QString text = QString::fromUtf8(base);
    // The index counts from zero and the title from one: base "Graph" with index 2 gives "Graph
    // #3". An index of -1 means no number.
    if (m_displayIndex != -1)
        text += QStringLiteral(" #") + QString::number(m_displayIndex + 1);
    return text;
}

QList<KyReference<KySource>> KyPresenter::compatibleSources() const
{
    QList<KyReference<KySource>> list;
    KyProject* project = getProject();
    if (!project)
        return list;
    // The descriptor calls take a non-const presenter, hence the cast in this const method.
    auto* self = const_cast<KyPresenter*>(this);
    KyPresenterDescriptor* descriptor = self->getDescriptor();
    const QList<KyReference<KySource>> sources = project->getSourceList();
    for (const KyReference<KySource>& s : sources) {
        if (!descriptor || descriptor->isSourceCompatible(s.data(), self))
            list.append(s);
    }
    return list;
}

QString KyPresenter::getTypeString()
{
    KyPresenterDescriptor* descriptor = getDescriptor();
    return descriptor ? descriptor->getName() : QString();
}

void KyPresenter::drawText(QPainter* painter, int x, int y, const QString& text, const QString& highlight,
                           Qt::CaseSensitivity caseSensitivity)
{
    // For the text "speed rpm" and highlight "rpm" this is 6: "speed " is drawn first, x moves on
    // by its width, then "rpm" follows in red. An empty highlight gives -1 and the text is drawn
    // in one piece, as when nothing matches.
    const int at = highlight.isEmpty() ? -1 : text.indexOf(highlight, 0, caseSensitivity);
    if (at < 0) {
        painter->drawText(x, y, text);
        return;
    }
    const QFontMetrics metrics(painter->font());
    const QString before = text.left(at);
    const QString match = text.mid(at, highlight.size());
    const QString after = text.mid(at + highlight.size());
    if (!before.isEmpty()) {
        painter->drawText(x, y, before);
        x += metrics.horizontalAdvance(before);
    }
    const QPen pen = painter->pen();
    painter->setPen(Qt::red);
    painter->drawText(x, y, match);
    x += metrics.horizontalAdvance(match);
    // Restored before the tail is drawn, so the red stays on the match and the caller gets its own
    // pen back.
    painter->setPen(pen);
    if (!after.isEmpty())
        painter->drawText(x, y, after);
}

// --- full screen ----------------------------------------------------------------

void KyPresenter::updateFullscreenMenu()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        // Without a screen there is nothing to offer; actions() then leaves the entry out because
        // the pointer is null.
        delete m_fullScreenAction;
        m_fullScreenAction = nullptr;
        delete m_fullScreenMenu;
        m_fullScreenMenu = nullptr;
        return;
    }
    if (!m_fullScreenAction)
        m_fullScreenAction = new QAction(tr("Fullscreen on"), this);

    // Has no parent, so this class must delete it: here when it is replaced or no screen is left,
    // otherwise in the destructor. The action group and the entries belong to the menu and go with
    // it.
    QMenu* menu = new QMenu;
    QActionGroup* group = new QActionGroup(menu);
    group->setExclusive(true);
    for (int i = 0; i < screens.size(); ++i) {
        QScreen* screen = screens.at(i);
        QAction* entry = menu->addAction(tr("Screen #%1 (%2)").arg(i + 1).arg(screen->name()));
        entry->setCheckable(true);
        group->addAction(entry);
        // Checked before the connection below, so marking the current screen does not itself
        // trigger showFullScreen().
        if (m_fullScreenMode && screen->name() == m_fullScreenName)
            entry->setChecked(true);
        const QPointer<QScreen> guarded(screen);
        // In an exclusive group, choosing screen 2 while screen 1 is marked also toggles entry 1
        // off; the checked test ignores that one. The guarded pointer covers a screen unplugged
        // after the menu was built.
        connect(entry, &QAction::toggled, this, [this, guarded](bool checked) {
            if (checked && guarded)
                showFullScreen(guarded, true);
        });
    }
    m_fullScreenAction->setMenu(menu);
    // The old menu may be the one whose entry called us: delete it later.
    if (m_fullScreenMenu)
        m_fullScreenMenu->deleteLater();
    m_fullScreenMenu = menu;
}

// The order matters: free the target screen, give up the old one, dispose the old view, set the
// flag, then create and register the new view. Only switching on is handled; leaving goes through
// exitFullScreenMode().
void KyPresenter::showFullScreen(QScreen* screen, bool on)
{
    if (!on || !screen)
        return;
    const QString name = screen->name();

    // One presenter per screen: whoever is on it goes back to its window.
    if (KyPresenter* occupant = global_fullscreen_map.value(name, nullptr)) {
        if (m_project) {
            // The test looks at flag and name, not at the map, so a presenter that was loaded as
            // full screen here but not yet shown gives up its claim too. That can be this
            // presenter itself; its flag is set again below.
            const auto presenters = m_project->getPresenterList();
            for (const auto& p : presenters) {
                KyPresenter* presenter = qobject_cast<KyPresenter*>(p.data());
                if (presenter && presenter->isFullScreenMode() && presenter->getFullScreenName() == name)
                    presenter->exitFullScreenMode();
            }
        }
        // Also one outside this project's list (or this presenter itself).
        if (global_fullscreen_map.value(name, nullptr) == occupant && occupant->isFullScreenMode())
            occupant->exitFullScreenMode();
    }
    // Moving from one screen to another frees the first.
    if (m_fullScreenMode && global_fullscreen_map.value(m_fullScreenName) == this)
        global_fullscreen_map.remove(m_fullScreenName);

    // Must come before createPresenterWidget(), because it drops the view made last and would
    // otherwise take the new one.
    disposePresenterWidget();
    m_fullScreenMode = true;
    emit recreatePresenterWidget();

    // The result may be a widget or a window, two unrelated Qt classes, so each is placed on the
    // screen in its own way.
    QObject* view = createPresenterWidget();
    m_fullScreenObject = view;
    if (QWidget* widget = qobject_cast<QWidget*>(view)) {
        widget->setGeometry(screen->geometry());
        widget->showFullScreen();
    } else if (QWindow* window = qobject_cast<QWindow*>(view)) {
        window->setScreen(screen);
        window->setGeometry(screen->geometry());
        window->showFullScreen();
    }

    m_fullScreenName = name;
    if (view)
        view->installEventFilter(this);
    global_fullscreen_map.insert(name, this);
    // Moves the check mark to the new screen.
    updateFullscreenMenu();
}

// Closing the full-screen view by system means counts as leaving full screen. The call is queued
// because the view is still handling its close event and must not be disposed under it. The event
// itself is not consumed here.
bool KyPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close && watched && watched == m_fullScreenObject.data())
        QMetaObject::invokeMethod(this, "exitFullScreenMode", Qt::QueuedConnection);
    return KyComponent::eventFilter(watched, event);
}

void KyPresenter::exitFullScreenMode()
{
    if (!m_fullScreenMode)
        return;
    // Taken off before disposal, so a close event sent while the view is torn down does not queue
    // another exit.
    if (m_fullScreenObject)
        m_fullScreenObject->removeEventFilter(this);
    disposePresenterWidget();
    qCDebug(kyLib).noquote() << " Remove " + m_fullScreenName;
    if (global_fullscreen_map.value(m_fullScreenName) == this)
        global_fullscreen_map.remove(m_fullScreenName);
    // Flag, view and name are cleared before the signal, so a listener that asks
    // showPresenterWindow() gets true and can show the normal window. The name is needed until
    // then, to find the map entry.
    m_fullScreenMode = false;
    m_fullScreenObject = nullptr;
    m_fullScreenName.clear();
    emit recreatePresenterWidget();
}

// Completes what load() recorded. Until it runs, a presenter loaded as full screen has no
// full-screen view while showPresenterWindow() already answers false. If the saved screen is gone,
// leaving the mode makes the normal window available again.
void KyPresenter::restoreFullScreenMode()
{
    const QList<QScreen*> screens = QGuiApplication::screens();
    for (QScreen* screen : screens) {
        if (screen->name() == m_fullScreenName) {
            showFullScreen(screen, true);
            return;
        }
    }
    exitFullScreenMode();
}

// --- project file -----------------------------------------------------------------

void KyPresenter::save(QDomDocument&, QDomElement& element)
{
    element.setAttribute(QStringLiteral("type"), getTypeString());
    element.setAttribute(QStringLiteral("object_id"), QString::number(getObjectID()));
    // The raw flag is saved, not getShowNickName(), which is false for an empty nickname and would
    // lose the user's choice.
    element.setAttribute(QStringLiteral("show_nickname"), flag(m_showNickName));
    element.setAttribute(QStringLiteral("stay_on_top"), flag(getStayOnTop()));
    element.setAttribute(QStringLiteral("nickname"), m_nickName);
    element.setAttribute(QStringLiteral("fullscreen_mode"), flag(m_fullScreenMode));
    if (m_fullScreenMode)
        element.setAttribute(QStringLiteral("fullscreen_name"), m_fullScreenName);
    if (!objectName().isEmpty())
        element.setAttribute(QStringLiteral("object_name"), objectName());
    if (m_parentPresenter)
        element.setAttribute(QStringLiteral("parent_object_id"), QString::number(m_parentPresenter->getObjectID()));
}

// Fields are mostly set directly instead of through the setters, so that one update at the end
// announces them together. Missing attributes fall back to defaults: nickname shown, not on top,
// windowed.
void KyPresenter::load(QDomElement& element)
{
    setObjectID(KyPresenter::readObjectIdAttribute(element, QStringLiteral("object_id")));

    m_showNickName = element.attribute(QStringLiteral("show_nickname"), QStringLiteral("1")).toInt() != 0;
    m_nickName = element.attribute(QStringLiteral("nickname")).trimmed();
    m_showNickNameAction->setEnabled(!m_nickName.isEmpty());
    {
        // Without the blocker, a changed check state would call setShowNickName() and emit an
        // extra update halfway through loading.
        const QSignalBlocker blocker(m_showNickNameAction);
        m_showNickNameAction->setChecked(m_showNickName);
    }

    // A change of the check state emits stayOnTopToggled.
    m_stayOnTopAction->setChecked(element.attribute(QStringLiteral("stay_on_top"), QStringLiteral("0")).toInt() != 0);

    const QString name = element.attribute(QStringLiteral("object_name"));
    if (!name.isEmpty())
        setObjectName(name);

    // Shown later by restoreFullScreenMode().
    m_fullScreenMode = element.attribute(QStringLiteral("fullscreen_mode"), QStringLiteral("0")).toInt() != 0;
    m_fullScreenName = element.attribute(QStringLiteral("fullscreen_name"));

    const quint64 parentId = KyPresenter::readObjectIdAttribute(element, QStringLiteral("parent_object_id"));
    if (parentId != InvalidObjectID) {
        KyPresenter* parent = nullptr;
        if (m_project) {
            // The lookup happens at once, so a parent is found only if the project already holds
            // it when this element is read. An unknown ID, or the presenter's own, is logged and
            // leaves the parent link as it was.
            const auto found = m_project->getPresenterMatching(parentId);
            parent = qobject_cast<KyPresenter*>(found.data());
        }
        if (parent && parent != this)
            m_parentPresenter = parent;
        else
            logMessage(QStringLiteral("failed to find presenter with ID %1").arg(parentId));
    }
    emit update(this);
}
