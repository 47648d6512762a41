#include "kypluginloader.h"

#include "kyglobalsettings.h"
#include "kyliblog.h"
#include "kyplugindescriptor.h"
#include "kyreference.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonObject>
#include <QtCore/QLibrary>
#include <QtCore/QPluginLoader>
#include <QtCore/QStringList>

namespace {

// Files (no directories, hidden or system entries) of dir, by name ignoring case.
// A missing directory gives an empty list.
QStringList listPluginCandidates(const QString& dir)
{
    QStringList paths;
    const QFileInfoList entries = QDir(dir).entryInfoList(QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& entry : entries)
        paths.append(entry.absoluteFilePath());
    return paths;
}

} // namespace

KyPluginLoader::KyPluginLoader(const QString& pluginSubDirectory, const QString& interfaceIdPrefix)
    : QObject(nullptr), m_pluginSubDirectory(pluginSubDirectory), m_interfaceIdPrefix(interfaceIdPrefix)
{
}

KyPluginLoader::~KyPluginLoader() = default;

void KyPluginLoader::loadPlugins()
{
    const QString appPluginDir = QCoreApplication::applicationDirPath() + QDir::separator()
        + QStringLiteral("plugins") + QDir::separator() + m_pluginSubDirectory;
    QStringList candidates = listPluginCandidates(appPluginDir);

    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    if (settings && settings->getSwitch(QStringLiteral("LoadSdkPlugin"))) {
        const QString sdkPath = settings->getString(QStringLiteral("SdkInstallationPath"));
        if (!sdkPath.isEmpty()) {
            const QString sdkPluginDir = sdkPath + QStringLiteral("/output/release/plugins/") + m_pluginSubDirectory;
            qCDebug(kyLib).noquote() << " sdk_plugin_dir is: " + sdkPluginDir;
            candidates += listPluginCandidates(sdkPluginDir);
        }
    }

    for (const QString& path : qAsConst(candidates)) {
        // Shared objects only (any of the platform's library suffixes).
        if (!QLibrary::isLibrary(path))
            continue;
        loadPluginFile(path);
    }
}

void KyPluginLoader::loadPluginFile(const QString& path)
{
    // The QPluginLoader object only wraps the library: destroying it leaves the
    // library loaded, which the root object needs.
    QPluginLoader loader(path);
    if (!loader.load()) {
        const QString error = loader.errorString();
        qWarning().noquote() << QStringLiteral("KyPluginLoader::loadPlugins") + QStringLiteral(": Failed to load plugin: ")
                + path + QStringLiteral(" (") + error + QStringLiteral(")");
        if (path.contains(QLatin1String("/output/debug/plugins/"))
            || path.contains(QLatin1String("/output/release/plugins/")))
            emit sdkPluginLoadNotification(path, error);
        return;
    }
    qCDebug(kyLib).noquote() << QStringLiteral("KyPluginLoader::loadPlugins: Loaded plugin: ") + path;

    const QString iid = loader.metaData().value(QStringLiteral("IID")).toString();
    if (m_loadedInterfaceIds.contains(iid))
        return; // the library found first wins
    if (!iid.startsWith(m_interfaceIdPrefix))
        return; // a plug-in of another factory

    auto* descriptor = qobject_cast<KyPluginDescriptor*>(loader.instance());
    if (!descriptor)
        return; // no root object or one of another class: the id stays free

    connect(descriptor, &QObject::destroyed, this, &KyPluginLoader::onPluginDestroyed);
    m_pluginInstances.append(descriptor);
    m_loadedInterfaceIds.insert(iid);
}

void KyPluginLoader::addPluginInstance(KyPluginDescriptor* descriptor)
{
    if (!descriptor)
        return;
    connect(descriptor, &QObject::destroyed, this, &KyPluginLoader::onPluginDestroyed);
    m_pluginInstances.append(descriptor);
}

void KyPluginLoader::onPluginDestroyed()
{
    // Only the QObject part is left of the sender: compare addresses, never cast down.
    const QObject* gone = sender();
    for (int i = 0; i < m_pluginInstances.size(); ++i) {
        if (static_cast<QObject*>(m_pluginInstances.at(i)) == gone) {
            m_pluginInstances.removeAt(i);
            return;
        }
    }
}
