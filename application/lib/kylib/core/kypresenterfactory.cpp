#include "kypresenterfactory.h"

#include "kypresenterdescriptor.h"

#include <QtCore/QDebug>
#include <QtXml/QDomElement>

namespace {

void logNotRegistered(const char* operation, const QString& typeName)
{
    qWarning().noquote() << QStringLiteral("***") + QLatin1String(operation) + QStringLiteral(": Presenter ")
            + typeName + QStringLiteral(" is not registered");
}

} // namespace

KyPresenterFactory* KyPresenterFactory::instance()
{
    // Never destroyed: static descriptors of libraries unregister during
    // static destruction at process exit.
    static KyPresenterFactory* const factory = new KyPresenterFactory;
    return factory;
}

KyPresenterFactory::KyPresenterFactory()
    : KyPluginLoader(QStringLiteral("presenter"), QStringLiteral("com.drevant.presenter"))
{
}

KyPresenterFactory::~KyPresenterFactory() = default;

void KyPresenterFactory::registerPresenter(KyPresenterDescriptor* descriptor)
{
    const QString name = descriptor->getName();
    if (m_descriptors.contains(name)) {
        qWarning().noquote() << QStringLiteral("***KyPresenterFactory::registerPresenter: Presenter ") + name
                + QStringLiteral(" is already registered");
        return;
    }
    m_descriptors.insert(name, descriptor);
}

void KyPresenterFactory::unregisterPresenter(KyPresenterDescriptor* descriptor)
{
    const QString name = descriptor->getName();
    const auto it = m_descriptors.find(name);
    if (it == m_descriptors.end()) {
        logNotRegistered("KyPresenterFactory::unregisterPresenter", name);
        return;
    }
    // A descriptor refused as a duplicate leaves the live entry alone.
    if (it.value() == descriptor)
        m_descriptors.erase(it);
}

KyPresenterDescriptor* KyPresenterFactory::findOrLog(const char* operation, const QString& typeName) const
{
    KyPresenterDescriptor* descriptor = m_descriptors.value(typeName);
    if (!descriptor)
        logNotRegistered(operation, typeName);
    return descriptor;
}

KyPresenter* KyPresenterFactory::create(KyProject* project, const QString& typeName, QWidget* parent)
{
    KyPresenterDescriptor* descriptor = findOrLog("KyPresenterFactory::create", typeName);
    return descriptor ? descriptor->create(project, parent) : nullptr;
}

KyPresenter* KyPresenterFactory::create(KyProject* project, const QString& typeName, KySource* source)
{
    KyPresenterDescriptor* descriptor = findOrLog("KyPresenterFactory::create", typeName);
    return descriptor ? descriptor->create(project, source) : nullptr;
}

KyPresenter* KyPresenterFactory::load(KyProject* project, QDomElement& element)
{
    if (!element.hasAttribute(QStringLiteral("type"))) {
        qWarning().noquote() << QStringLiteral("***KyPresenterFactory::load: missing attribute 'type' in DOM element");
        return nullptr;
    }
    KyPresenterDescriptor* descriptor =
        findOrLog("KyPresenterFactory::load", element.attribute(QStringLiteral("type")));
    return descriptor ? descriptor->load(project, element) : nullptr;
}

KyPresenterDescriptor* KyPresenterFactory::getDescriptor(const QString& typeName) const
{
    return m_descriptors.value(typeName);
}

QMap<QString, QString> KyPresenterFactory::getPresenterList() const
{
    QMap<QString, QString> list;
    for (auto it = m_descriptors.cbegin(); it != m_descriptors.cend(); ++it) {
        if (it.value()->isAvailableInMenu())
            list.insert(it.key(), it.value()->getDescription());
    }
    return list;
}

void KyPresenterFactory::registerGlobalResources()
{
    const QMap<QString, KyPresenterDescriptor*> descriptors = m_descriptors;
    for (KyPresenterDescriptor* descriptor : descriptors)
        descriptor->registerGlobalResources();
}
