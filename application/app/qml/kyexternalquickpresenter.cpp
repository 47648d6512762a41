#include "kyexternalquickpresenter.h"

#include "kyprojectqmlproxy.h"
#include "kypropertydescriptor.h"
#include "kyqmlprojectstateeventlistener.h"
#include "kyqmlsourceeventlistener.h"
#include "kyselectqmlsourcewidget.h"
#include "kysource.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QIcon>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtScript/QScriptEngine>
#include <QtWidgets/QAction>
#include <QtWidgets/QLineEdit>
#include <QtXml/QDomElement>

namespace {

KyExternalQuickPresenterDescriptor* the_instance = nullptr;

const char* const kIcon = ":/icons/session/model.png";

// Depth first, children in order: the first object with that name.
QObject* findDescendant(QObject* parent, const QString& name)
{
    for (QObject* child : parent->children()) {
        if (child->objectName() == name)
            return child;
        if (QObject* found = findDescendant(child, name))
            return found;
    }
    return nullptr;
}

} // namespace

// ---------------------------------------------------------------- presenter

KyExternalQuickPresenter::KyExternalQuickPresenter(KyProject* project, KySource* source, const QUrl& qmlSource,
                                                   KyPresenter* parent)
    : KyQuickPresenter(project, KyReference<KySource>(source), qmlSource)
{
    setParentPresenter(parent);
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("componentMode"),
                                         tr("Component mode"), 0, 100, 1));
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::FileName, QStringLiteral("qmlSource"),
                                         tr("QML source"), 0, 100, 1));
    m_reloadAction = new QAction(tr("Reload"), this);
    connect(m_reloadAction, &QAction::triggered, this, &KyExternalQuickPresenter::onReloadAction);
}

KyExternalQuickPresenter::~KyExternalQuickPresenter() = default;

void KyExternalQuickPresenter::setComponentModeValue(int mode)
{
    if (mode != PresenterView && mode != ApplicationComponent)
        return;
    setComponentMode(ComponentMode(mode));
}

QStringList KyExternalQuickPresenter::getComponentModeList() const
{
    return {tr("Presenter view"), tr("Application component")};
}

QString KyExternalQuickPresenter::getQMLSourceFile() const
{
    return getQMLSource().toLocalFile();
}

void KyExternalQuickPresenter::setQMLSourceFile(const QString& path)
{
    setQMLSource(QUrl::fromLocalFile(path), true);
}

void KyExternalQuickPresenter::setContextProperty(const QString& property_name, const QVariant& value)
{
    if (!presenterW())
        return;
    rootContext()->setContextProperty(property_name, value);
}

QScriptValue KyExternalQuickPresenter::contextProperty(const QString& property_name)
{
    QScriptEngine* engine = scriptEngine();
    if (!presenterW() || !engine)
        return QScriptValue();
    const QVariant value = rootContext()->contextProperty(property_name);
    if (QObject* object = value.value<QObject*>())
        return engine->newQObject(object, QScriptEngine::QtOwnership, QScriptEngine::ExcludeDeleteLater);
    return engine->toScriptValue(value);
}

QScriptValue KyExternalQuickPresenter::findObject(const QString& object_name)
{
    QObject* root = rootObject();
    QObject* found = root ? findDescendant(root, object_name) : nullptr;
    QScriptEngine* engine = scriptEngine();
    if (!found || !engine)
        return QScriptValue(QScriptValue::NullValue);
    return engine->newQObject(found, QScriptEngine::QtOwnership, QScriptEngine::ExcludeDeleteLater);
}

const QString KyExternalQuickPresenter::getObjectText()
{
    QString text = formatObjectText("QML component");
    const KyReference<KySource> source = getSource();
    if (source)
        text += QStringLiteral(" - ") + source->getDisplayText();
    return text;
}

QIcon KyExternalQuickPresenter::getIcon()
{
    return QIcon(QLatin1String(kIcon));
}

QList<QAction*> KyExternalQuickPresenter::actions(QWidget* parent)
{
    QList<QAction*> list = KyQuickPresenter::actions(parent);
    list << m_reloadAction;
    return list;
}

KyPresenterDescriptor* KyExternalQuickPresenter::getDescriptor()
{
    return KyExternalQuickPresenterDescriptor::instance();
}

void KyExternalQuickPresenter::onReloadAction()
{
    logMessage(QStringLiteral("Reloading ") + getQMLSource().fileName() + QStringLiteral(" ..."));
    reload(true);
}

void KyExternalQuickPresenter::registerContextProperties(QQmlContext* context)
{
    KyQuickPresenter::registerContextProperties(context);
    if (!context)
        return;
    KyProject* project = getProject();
    context->setContextProperty(QStringLiteral("project"),
                                QVariant::fromValue<QObject*>(project ? project->getQMLProxy() : nullptr));
    const KyReference<KySource> source = getSource();
    if (source)
        context->setContextProperty(QStringLiteral("main_source"), QVariant::fromValue(source->getQMLProxy()));
    QList<QObject*> proxies;
    if (project) {
        for (const KyReference<KySource>& s : project->getDataSourceList())
            proxies << s->getQMLProxy();
    }
    context->setContextProperty(QStringLiteral("source"), QVariant::fromValue(proxies));
}

void KyExternalQuickPresenter::setup()
{
    KyQuickPresenter::setup();
    emit update(this);
    if (KyPresenter* parent = getParentPresenter())
        parent->refresh();
}

void KyExternalQuickPresenter::sourceListChanged()
{
    KyQuickPresenter::sourceListChanged();
    reload(false);
}

void KyExternalQuickPresenter::save(QDomDocument& document, QDomElement& element)
{
    KyQuickPresenter::save(document, element);
    KyProject* project = getProject();
    const QString path = getQMLSource().toLocalFile();
    element.setAttribute(QStringLiteral("qml_source"), project && !path.isEmpty()
                                                           ? QDir(project->getDirectory()).relativeFilePath(path)
                                                           : path);
    element.setAttribute(QStringLiteral("component_mode"), QString::number(int(getComponentMode())));
}

void KyExternalQuickPresenter::load(QDomElement& element)
{
    KyQuickPresenter::load(element);
    const QString qmlSource = element.attribute(QStringLiteral("qml_source"));
    KyProject* project = getProject();
    const QString directory = project ? project->getDirectory() : QString();
    if (directory.startsWith(QLatin1String(":/")))
        setQMLSource(QUrl(QStringLiteral("qrc") + directory + QLatin1Char('/') + qmlSource), true);
    else if (!qmlSource.isEmpty())
        setQMLSource(QUrl::fromLocalFile(QDir::cleanPath(QDir(directory).absoluteFilePath(qmlSource))), true);
    setComponentModeValue(element.attribute(QStringLiteral("component_mode"), QStringLiteral("0")).toInt());
}

// ---------------------------------------------------------------- descriptor

const char* const KyExternalQuickPresenterDescriptor::ModuleURI = "com.drevant.Pelkora";

KyExternalQuickPresenterDescriptor::KyExternalQuickPresenterDescriptor()
    : KySingleSourcePresenterDescriptor(QStringLiteral("quick-presenter"), QStringLiteral("QML Quick 2.x presenter"))
{
    setAllowCreatePresenterWithoutSource(true);
    if (!the_instance)
        the_instance = this;
}

KyExternalQuickPresenterDescriptor::~KyExternalQuickPresenterDescriptor()
{
    if (the_instance == this)
        the_instance = nullptr;
}

KyExternalQuickPresenterDescriptor* KyExternalQuickPresenterDescriptor::instance()
{
    if (!the_instance)
        new KyExternalQuickPresenterDescriptor; // lives for the rest of the process
    return the_instance;
}

void KyExternalQuickPresenterDescriptor::registerGlobalResources()
{
    qmlRegisterType<KyQMLSourceEventListenerQuick>(ModuleURI, 1, 0, "SourceEventListener");
    qmlRegisterType<KyQMLProjectStateEventListener>(ModuleURI, 1, 0, "ProjectStateEventListener");
}

QIcon KyExternalQuickPresenterDescriptor::getIcon()
{
    return QIcon(QLatin1String(kIcon));
}

QWidget* KyExternalQuickPresenterDescriptor::createPresenterPropertyWidget(KyProject* project)
{
    return new KySelectQMLSourceWidget(project);
}

void KyExternalQuickPresenterDescriptor::parsePresenterPropertyWidget(KyPresenter* presenter, QWidget* widget)
{
    auto* picker = qobject_cast<KySelectQMLSourceWidget*>(widget);
    auto* quick = qobject_cast<KyExternalQuickPresenter*>(presenter);
    if (!picker || !quick)
        return;
    const QFileInfo info(picker->qmlSourceFileEdit()->text().trimmed());
    if (info.exists() && !info.isDir())
        quick->setQMLSource(QUrl::fromLocalFile(info.absoluteFilePath()), true);
}

bool KyExternalQuickPresenterDescriptor::isSourceCompatible(KySource* source, KyPresenter* presenter)
{
    if (presenter && presenter->getParentPresenter())
        return source && source->hasReferenceTo(presenter->getParentPresenter());
    return true;
}

KyPresenter* KyExternalQuickPresenterDescriptor::createPresenter(KyProject* project, KySource* source)
{
    return new KyExternalQuickPresenter(project, source, QUrl(), nullptr);
}
