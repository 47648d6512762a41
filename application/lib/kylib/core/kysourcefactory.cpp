#include "kysourcefactory.h"

#include "kyliblog.h"
#include "kysourcedescriptor.h"

#include <QtCore/QDebug>
#include <QtXml/QDomElement>

namespace {

void logSourceNotRegistered(const char* operation, const QString& typeName)
{
    qWarning().noquote() << QStringLiteral("***") + QLatin1String(operation) + QStringLiteral(": Source ") + typeName
            + QStringLiteral(" is not registered");
}

} // namespace

KySourceFactory* KySourceFactory::instance()
{
    // Never destroyed: static descriptors of libraries unregister during
    // static destruction at process exit.
    static KySourceFactory* const factory = new KySourceFactory;
    return factory;
}

KySourceFactory::KySourceFactory()
    : KyPluginLoader(QStringLiteral("source"), QStringLiteral("com.drevant.source"))
{
}

KySourceFactory::~KySourceFactory() = default;

void KySourceFactory::registerSource(KySourceDescriptor* descriptor)
{
    const QString name = descriptor->getName();
    if (m_descriptors.contains(name)) {
        qWarning().noquote() << QStringLiteral("***KySourceFactory::registerSource: Source ") + name
                + QStringLiteral(" is already registered");
        return;
    }
    m_descriptors.insert(name, descriptor);
}

void KySourceFactory::unregisterSource(KySourceDescriptor* descriptor)
{
    const QString name = descriptor->getName();
    const auto it = m_descriptors.find(name);
    if (it == m_descriptors.end()) {
        logSourceNotRegistered("KySourceFactory::unregisterSource", name);
        return;
    }
    // A descriptor refused as a duplicate leaves the live entry alone.
    if (it.value() == descriptor)
        m_descriptors.erase(it);
}

KyDataSource* KySourceFactory::create(KyProject* project, const QString& typeName, QWidget* parent)
{
    KySourceDescriptor* descriptor = m_descriptors.value(typeName);
    if (!descriptor) {
        logSourceNotRegistered("KySourceFactory::create", typeName);
        return nullptr;
    }
    return descriptor->create(project, parent);
}

KyDataSource* KySourceFactory::newInstance(const QString& typeName, KyProject* project)
{
    KySourceDescriptor* descriptor = m_descriptors.value(typeName);
    if (!descriptor) {
        logSourceNotRegistered("KySourceFactory::newInstance", typeName);
        return nullptr;
    }
    return descriptor->newInstance(project);
}

KyDataSource* KySourceFactory::load(KyProject* project, QDomElement& element)
{
    if (!element.hasAttribute(QStringLiteral("type"))) {
        qWarning().noquote() << QStringLiteral("***KySourceFactory::load: missing attribute 'type' in DOM element");
        return nullptr;
    }
    const QString typeName = element.attribute(QStringLiteral("type"));
    KySourceDescriptor* descriptor = m_descriptors.value(typeName);
    if (!descriptor) {
        logSourceNotRegistered("KySourceFactory::load", typeName);
        return nullptr;
    }
    return descriptor->load(project, element);
}

KySourceDescriptor* KySourceFactory::getDescriptorByName(const QString& typeName) const
{
    return m_descriptors.value(typeName);
}

bool KySourceFactory::hasSourceType(const QString& typeName) const
{
    return m_descriptors.contains(typeName);
}

QMap<QString, QString> KySourceFactory::getSourceList() const
{
    QMap<QString, QString> list;
    for (auto it = m_descriptors.cbegin(); it != m_descriptors.cend(); ++it) {
        if (it.value()->isAvailableInMenu())
            list.insert(it.key(), it.value()->getDescription());
    }
    return list;
}

void KySourceFactory::registerGlobalResources()
{
    // Walk a copy: a descriptor may register further kinds from here.
    const QMap<QString, KySourceDescriptor*> descriptors = m_descriptors;
    for (auto it = descriptors.cbegin(); it != descriptors.cend(); ++it) {
        qCDebug(kyLib).noquote() << QStringLiteral("**** RG ") + it.key();
        it.value()->registerGlobalResources();
    }
}
