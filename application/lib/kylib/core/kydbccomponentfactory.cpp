#include "kydbccomponentfactory.h"

#include "kydbccomponentdescriptor.h"
#include "kyfiledialog.h"
#include "kyglobalsettings.h"
#include "kyreference.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QStringList>
#include <QtXml/QDomElement>

namespace {

const QString kDirectoryKey = QStringLiteral("selectDBCDirectory");

void logDbcNotRegistered(const char* operation, const QString& typeName)
{
    qWarning().noquote() << QStringLiteral("***") + QLatin1String(operation) + QStringLiteral(": DBC type ")
            + typeName + QStringLiteral(" is not registered");
}

} // namespace

KyDBCComponentFactory* KyDBCComponentFactory::instance()
{
    // Never destroyed: static descriptors unregister during static destruction.
    static KyDBCComponentFactory* const factory = new KyDBCComponentFactory;
    return factory;
}

KyDBCComponentFactory::KyDBCComponentFactory() = default;
KyDBCComponentFactory::~KyDBCComponentFactory() = default;

void KyDBCComponentFactory::registerDBCComponent(KyDBCComponentDescriptor* descriptor)
{
    const QString name = descriptor->getName();
    if (m_descriptors.contains(name)) {
        qWarning().noquote() << QStringLiteral("***KyDBCComponentFactory::registerDBCComponent: DBC type ") + name
                + QStringLiteral(" is already registered");
        return;
    }
    m_descriptors.insert(name, descriptor);
}

void KyDBCComponentFactory::unregisterDBCComponent(KyDBCComponentDescriptor* descriptor)
{
    const QString name = descriptor->getName();
    const auto it = m_descriptors.find(name);
    if (it == m_descriptors.end()) {
        logDbcNotRegistered("KyDBCComponentFactory::unregisterDBCComponent", name);
        return;
    }
    // A descriptor refused as a duplicate leaves the live entry alone.
    if (it.value() == descriptor)
        m_descriptors.erase(it);
}

QMap<QString, QString> KyDBCComponentFactory::getDBCTypeList() const
{
    QMap<QString, QString> list;
    for (auto it = m_descriptors.cbegin(); it != m_descriptors.cend(); ++it)
        list.insert(it.key(), it.value()->getDescription());
    return list;
}

QString KyDBCComponentFactory::openFileDialog(QWidget* parent)
{
    QStringList patterns;
    QStringList kindFilters;
    for (const KyDBCComponentDescriptor* descriptor : m_descriptors) {
        const QString pattern = QStringLiteral("*.") + descriptor->getFileExtension();
        patterns.append(pattern);
        kindFilters.append(descriptor->getDescription() + QStringLiteral("(") + pattern + QStringLiteral(")"));
    }
    const QString filter = QStringLiteral("Databases (") + patterns.join(QLatin1Char(' ')) + QStringLiteral(")")
        + (kindFilters.isEmpty() ? QString() : QStringLiteral(";;") + kindFilters.join(QStringLiteral(";;")));

    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    QString startDirectory = settings ? settings->getString(kDirectoryKey) : QString();
    if (startDirectory.isEmpty())
        startDirectory = QDir::homePath();

    const QString path = KyFileDialog::getOpenFileName(parent, QStringLiteral("Select database file"),
                                                       startDirectory, filter, nullptr, QFileDialog::Options());
    if (settings)
        settings->setDirectoryPart(kDirectoryKey, path);
    return path;
}

KyDBCComponent* KyDBCComponentFactory::create(KyProject* project, QWidget* parent)
{
    const QString path = openFileDialog(parent);
    if (path.isEmpty())
        return nullptr;
    return createFromFile(project, path, QString());
}

KyDBCComponent* KyDBCComponentFactory::createFromFile(KyProject* project, const QString& filePath,
                                                      const QString& fallbackPath)
{
    // Walk a copy: a kind's loader may run code that registers further kinds.
    const QMap<QString, KyDBCComponentDescriptor*> descriptors = m_descriptors;
    for (KyDBCComponentDescriptor* descriptor : descriptors) {
        if (KyDBCComponent* component = descriptor->createFromFile(project, filePath, fallbackPath))
            return component;
    }
    return nullptr;
}

KyDBCComponent* KyDBCComponentFactory::load(KyProject* project, QDomElement& element)
{
    if (!element.hasAttribute(QStringLiteral("type"))) {
        qWarning().noquote()
            << QStringLiteral("***KyDBCComponentFactory::load: missing attribute 'type' in DOM element");
        return nullptr;
    }
    const QString typeName = element.attribute(QStringLiteral("type"));
    KyDBCComponentDescriptor* descriptor = m_descriptors.value(typeName);
    if (!descriptor) {
        logDbcNotRegistered("KyDBCComponentFactory::load", typeName);
        return nullptr;
    }
    return descriptor->load(project, element);
}
