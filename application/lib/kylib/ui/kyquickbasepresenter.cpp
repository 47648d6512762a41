/*
 * Loads a QML file into a view that depends on the component mode and full screen state, and feeds
 * it values of the source through the engine's root context. Loading is lazy: changes set
 * m_reloadPending, and reload() does the work once a view exists and the URL and the project's
 * script setting permit it. Changing the mode replaces view and engine together, so context
 * properties are registered again on each load. QML errors of the views and engine warnings pass
 * through reportError(), which folds repeats into a count.
 */
#include "kyquickbasepresenter.h"

#include "kydata.h"
#include "kyliblog.h"
#include "kyproject.h"
#include "kyqmlcomponentcontainerwidget.h"
#include "kyqmlsourceproperty.h"
#include "kyquickpresenterwidget.h"
#include "kysource.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QMetaEnum>
#include <QtGui/QWindow>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtQuick/QQuickItem>

namespace {

// How long identical errors are counted before their count is logged, in ms.
constexpr int RepeatIntervalMs = 1000;

QUrl normalisedSource(const QUrl& url)
{
    if (url.scheme().isEmpty() && !url.isEmpty())
        return QUrl::fromLocalFile(url.path());
    return url;
}

} // namespace

KyQuickBasePresenter::KyQuickBasePresenter(KyProject* project, const KyReference<KySource>& source,
                                           const QUrl& qmlSource)
    : KySingleSourcePresenter(project, source, QColor())
    , m_qmlSource(normalisedSource(qmlSource))
{
    // Lets the error list be passed through queued signal connections.
    qRegisterMetaType<QList<QQmlError>>("QList<QQmlError>");
    m_repeatTimer.setSingleShot(true);
    m_repeatTimer.setInterval(RepeatIntervalMs);
    connect(&m_repeatTimer, &QTimer::timeout, this, &KyQuickBasePresenter::onRepeatIntervalEnd);
    initQMLEngine();
    if (project)
        connect(project, &KyProject::stateChanged, this, &KyQuickBasePresenter::checkQMLSource);
}

KyQuickBasePresenter::~KyQuickBasePresenter()
{
    // Logs repeats still waiting for the timer, which will not fire any more.
    flushRepeatedError();
    delete m_component;
    m_component = nullptr;
    // The shell owns the view; one still alive must not keep using the
    // engine that goes with this presenter.
    if (m_view) {
        disconnect(m_view, nullptr, this, nullptr);
        m_view->deleteLater();
        m_view = nullptr;
    }
}

bool KyQuickBasePresenter::isAllowedQMLSource(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    // An empty scheme fails here, so plain paths have to go through normalisedSource() first.
    return url.isValid() && (scheme == QLatin1String("file") || scheme == QLatin1String("qrc"));
}

void KyQuickBasePresenter::initQMLEngine()
{
    // The errors of the old view are counted to the end.
    flushRepeatedError();
    delete m_engine;
    // A new engine starts with an empty root context; reload() fills it before loading.
    m_engine = new QQmlEngine(this);
    // Warnings reach the component log through onWarnings(), connected below, instead of standard
    // error.
    m_engine->setOutputWarningsToStandardError(false);
    const QString appDir = QCoreApplication::applicationDirPath();
    m_engine->addImportPath(appDir + QDir::separator() + QStringLiteral("qml"));
    m_engine->addImportPath(appDir + QDir::separator() + QStringLiteral("plugins") + QDir::separator()
                            + QStringLiteral("qml"));
    KyProject* project = getProject();
    if (project && !project->isReadOnlyResource()) {
        m_engine->setOfflineStoragePath(project->getDirectory());
        qCDebug(kyLib) << " offline storage path: " << project->getDirectory();
    }
    connect(m_engine, &QQmlEngine::warnings, this, &KyQuickBasePresenter::onWarnings);
}

void KyQuickBasePresenter::setQMLSource(const QUrl& url, bool reloadNow)
{
    m_qmlSource = normalisedSource(url);
    // Without a view or reloadNow the flag stays set, and a later reload(false) picks up the new
    // URL.
    m_reloadPending = true;
    if (m_view && reloadNow)
        reload(false);
}

void KyQuickBasePresenter::setComponentMode(ComponentMode mode)
{
    if (mode == m_componentMode)
        return;
    // The old view goes while the old mode still holds. The new mode must be set before the
    // signal, because createPresenterWidget() chooses the view by it.
    disposePresenterWidget();
    m_componentMode = mode;
    emit recreatePresenterWidget();
    reload(true);
}

QQmlContext* KyQuickBasePresenter::rootContext() const
{
    return m_engine->rootContext();
}

QObject* KyQuickBasePresenter::rootObject() const
{
    if (!m_view)
        return nullptr;
    if (m_componentMode == ApplicationComponent) {
        auto* container = qobject_cast<KyQMLComponentContainerWidget*>(m_view);
        return container ? container->rootObject() : nullptr;
    }
    if (auto* view = qobject_cast<QQuickView*>(m_view))
        return view->rootObject();
    if (auto* widget = qobject_cast<QQuickWidget*>(m_view))
        return widget->rootObject();
    return nullptr;
}

QObject* KyQuickBasePresenter::createPresenterWidget()
{
    m_reloadPending = true;
    if (m_componentMode == ApplicationComponent) {
        m_view = new KyQMLComponentContainerWidget(this);
    } else if (isFullScreenMode()) {
        auto* view = new QQuickView(m_engine, nullptr);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        connect(view, &QQuickView::statusChanged, this, &KyQuickBasePresenter::onQuickViewStatusChanged);
        m_view = view;
    } else {
        auto* widget = new KyQuickPresenterWidget(m_engine);
        connect(widget, &QQuickWidget::statusChanged, this, &KyQuickBasePresenter::onStatusChanged);
        m_view = widget;
    }
    connect(m_view, &QObject::destroyed, this, &KyQuickBasePresenter::onPresenterWidgetDestroyed);
    // Full screen loads at once; the other forms wait for the reload in showPresenterWindow().
    if (isFullScreenMode())
        reload(false);
    return m_view;
}

void KyQuickBasePresenter::disposePresenterWidget()
{
    // The component was made with the engine that initQMLEngine() replaces below, so it goes
    // first.
    delete m_component;
    m_component = nullptr;
    if (m_view) {
        if (auto* view = qobject_cast<QQuickView*>(m_view)) {
            qCDebug(kyLib) << "** Closing QQuickView";
            view->close();
        }
        closePresenterQuickViewWindow();
    }
    initQMLEngine();
}

void KyQuickBasePresenter::closePresenterQuickViewWindow()
{
    // Needs a non-null m_view. Deletion waits for the event loop, but the pointer is cleared now,
    // so nothing uses the old view in between.
    m_view->deleteLater();
    m_view = nullptr;
}

void KyQuickBasePresenter::onPresenterWidgetDestroyed()
{
    qCDebug(kyLib) << "*** QML presenter widget destroyed" << sender() << m_view;
    // A view deleted late can report its end after a new one was made; comparing with the sender
    // keeps the new pointer.
    if (sender() == m_view)
        m_view = nullptr;
}

// Loads what is pending, then returns true only when the scene lives in the presenter window. For
// an object of its own it hides that window and raises the root object instead, if that is a
// QWindow; while loading or after an error there is no root object and nothing is raised.
bool KyQuickBasePresenter::showPresenterWindow(QWidget* window)
{
    reload(false);
    if (isFullScreenMode())
        return false;
    if (m_componentMode == PresenterView)
        return true;
    if (!m_view)
        return false;
    if (window)
        window->hide();
    auto* container = qobject_cast<KyQMLComponentContainerWidget*>(m_view);
    if (auto* qmlWindow = qobject_cast<QWindow*>(container ? container->rootObject() : nullptr)) {
        qmlWindow->showNormal();
        qmlWindow->raise();
    }
    return false;
}

void KyQuickBasePresenter::reload(bool force)
{
    // force is stored in the flag, so a forced reload without a view is not lost but runs at the
    // next call that finds one.
    if (force)
        m_reloadPending = true;
    else if (!m_reloadPending)
        return;
    if (!m_view)
        return;
    if (!isAllowedQMLSource(m_qmlSource)) {
        logMessage(QStringLiteral("ERROR: QML source refused, only local files and resources are loaded: ")
                   + m_qmlSource.toString());
        // Cleared on refusal too, so that showing the window again does not repeat the message; a
        // new URL, a new view or force sets it again.
        m_reloadPending = false;
        return;
    }
    // A file of the project may hold JavaScript: it loads only while the
    // project's scripts may run. The program's own QML (qrc:) always loads.
    KyProject* project = getProject();
    if (project && !project->areScriptsAllowed() && m_qmlSource.scheme().toLower() != QLatin1String("qrc")) {
        logMessage(QStringLiteral("QML file not loaded, the scripts of this project are off: ")
                   + m_qmlSource.toLocalFile());
        m_reloadPending = false;
        return;
    }
    qCDebug(kyLib) << " Reloading QML component ... ";
    // Set before the file loads, so its bindings find the names at their first evaluation.
    registerContextProperties(rootContext());
    // Without this the engine could serve the cached version of a file that changed on disk.
    m_engine->clearComponentCache();
    // Taken before loading: a file saved again during the load then counts as newer in
    // checkQMLSource().
    if (m_qmlSource.isLocalFile())
        m_loadedAt = QFileInfo(m_qmlSource.toLocalFile()).lastModified();

    if (m_componentMode == ApplicationComponent) {
        if (auto* container = qobject_cast<KyQMLComponentContainerWidget*>(m_view))
            container->setRootObject(nullptr);
        delete m_component;
        m_component = new QQmlComponent(m_engine, this);
        // Connected before loadUrl(), since a local file may be ready before that call returns.
        connect(m_component, &QQmlComponent::statusChanged, this, &KyQuickBasePresenter::onComponentStatusChanged);
        m_component->loadUrl(m_qmlSource);
    } else if (auto* view = qobject_cast<QQuickView*>(m_view)) {
        view->setSource(m_qmlSource);
    } else if (auto* widget = qobject_cast<QQuickWidget*>(m_view)) {
        widget->setSource(m_qmlSource);
    }
    m_reloadPending = false;
}

void KyQuickBasePresenter::onComponentStatusChanged(QQmlComponent::Status status)
{
    qCDebug(kyLib) << " status " << QMetaEnum::fromType<QQmlComponent::Status>().valueToKey(status);
    auto* component = qobject_cast<QQmlComponent*>(sender());
    // Called directly, not by a signal, there is no sender and the current component is used.
    if (!component)
        component = m_component;
    if (!component)
        return;
    switch (status) {
    case QQmlComponent::Ready:
        if (auto* container = qobject_cast<KyQMLComponentContainerWidget*>(m_view))
            container->setRootObject(component->create(m_engine->rootContext()));
        break;
    case QQmlComponent::Loading:
        logMessage(QStringLiteral("Loading ") + m_qmlSource.fileName() + QStringLiteral(" ..."));
        break;
    case QQmlComponent::Error:
        // These lines go straight to logMessage(), without the repeat counting of reportError().
        for (const QQmlError& error : component->errors())
            logMessage(error.toString());
        break;
    default:
        break;
    }
}

void KyQuickBasePresenter::reportErrors(const QList<QQmlError>& errors)
{
    for (const QQmlError& error : errors)
        reportError(QStringLiteral("(%1) %2").arg(getObjectText(), error.toString()));
}

// The same error five times within a second gives one line at once and "(repeated 4 times)" when
// the interval ends.
void KyQuickBasePresenter::reportError(const QString& line)
{
    if (line == m_lastError && m_repeatTimer.isActive()) {
        ++m_repeatCount;
        return;
    }
    // Must come before m_lastError changes, as the count is logged with the text of the old error.
    flushRepeatedError();
    emit newLogMessage(line);
    m_lastError = line;
    m_repeatTimer.start();
}

void KyQuickBasePresenter::flushRepeatedError()
{
    if (m_repeatCount == 0)
        return;
    const int count = m_repeatCount;
    // Reset before the signal, so a nested call finds nothing left to log.
    m_repeatCount = 0;
    // Both strings go into one arg() call: a "%1" or "%2" inside the error text is then not
    // replaced.
    emit newLogMessage(QStringLiteral("%1 (repeated %2 times)").arg(m_lastError, QString::number(count)));
}

// With an error at 0, 300 and 600 ms, the first is logged at once and "repeated 2 times" at 1000
// ms. The timer then runs again, and if nothing comes until 2000 ms the error is forgotten.
void KyQuickBasePresenter::onRepeatIntervalEnd()
{
    if (m_repeatCount == 0) {
        // A quiet interval: the next occurrence is logged as it comes.
        m_lastError.clear();
        return;
    }
    flushRepeatedError();
    m_repeatTimer.start();
}

void KyQuickBasePresenter::onStatusChanged(QQuickWidget::Status new_status)
{
    if (new_status != QQuickWidget::Error)
        return;
    // The errors are read from the sender, so a direct call reports nothing.
    if (auto* widget = qobject_cast<QQuickWidget*>(sender()))
        reportErrors(widget->errors());
}

void KyQuickBasePresenter::onQuickViewStatusChanged(QQuickView::Status new_status)
{
    if (new_status != QQuickView::Error)
        return;
    if (auto* view = qobject_cast<QQuickView*>(sender()))
        reportErrors(view->errors());
}

void KyQuickBasePresenter::onWarnings(const QList<QQmlError>& warnings)
{
    reportErrors(warnings);
}

void KyQuickBasePresenter::checkQMLSource()
{
    if (!m_qmlSource.isLocalFile())
        return;
    const QString path = m_qmlSource.toLocalFile();
    const QFileInfo info(path);
    // A file that is absent for the moment leaves the loaded scene as it is.
    if (!info.exists())
        return;
    // m_loadedAt is null until a local file passes the checks in reload(), so one held back
    // because scripts were off is tried again at the next project state change.
    if (m_loadedAt.isNull() || info.lastModified() > m_loadedAt) {
        logMessage(QStringLiteral("Reloading ") + path);
        m_reloadPending = true;
        reload(false);
    }
}

void KyQuickBasePresenter::registerContextProperties(QQmlContext* context)
{
    const KyReference<KySource> source = getSource();
    if (!source || !context)
        return;
    // Includes the constant properties, which updateContent() leaves out for each datum.
    for (const KyQMLSourceProperty& p : source->getQMLSourcePropertyList())
        context->setContextProperty(p.getName(), p.getValue());
}

void KyQuickBasePresenter::updateContent(KyData* data)
{
    const KyReference<KySource> source = getSource();
    if (!source || !m_view || !data)
        return;
    // The object belongs to this method: its properties are read by name into the context, then it
    // is deleted below.
    QObject* view = data->createQData();
    if (!view)
        return;
    QQmlContext* context = rootContext();
    for (const KyQMLSourceProperty& p : source->getQMLSourcePropertyList()) {
        if (!p.isConstant())
            context->setContextProperty(p.getName(), view->property(p.getName().toUtf8().constData()));
    }
    delete view;
}
