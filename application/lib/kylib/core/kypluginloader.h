#ifndef KYPLUGINLOADER_H
#define KYPLUGINLOADER_H

#include "kylib_global.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QString>

class KyPluginDescriptor;

// Base of every factory that takes plug-ins: Qt plug-in libraries in
// plugins/<sub-directory>/ beside the program (and, with the global switch
// "LoadSdkPlugin", in <SdkInstallationPath>/output/release/plugins/<sub-directory>)
// whose metadata "IID" starts with the factory's prefix and whose root object
// is a KyPluginDescriptor.
//
// The first library found with a given interface id wins; a later loadPlugins()
// takes only interface ids not taken before. Libraries are never unloaded.
// GUI thread only (root objects are QObjects of that thread).
class KYLIB_EXPORT KyPluginLoader : public QObject
{
    Q_OBJECT
public:
    KyPluginLoader(const QString& pluginSubDirectory, const QString& interfaceIdPrefix);
    ~KyPluginLoader() override;

    // Scans the plug-in directories and takes the new plug-ins (see above).
    virtual void loadPlugins();

    // Adds a descriptor that did not come from a plug-in file (a driver created
    // by another driver). Followed until destroyed like a loaded one; records no
    // interface id. Not owned.
    void addPluginInstance(KyPluginDescriptor* descriptor);

signals:
    // A library in an SDK build output directory failed to load; msg is the
    // loader's error text.
    void sdkPluginLoadNotification(QString sdk_plugin_file, QString msg);

protected:
    // Root objects taken so far, in the order taken; not owned (a root object
    // belongs to its library).
    const QList<KyPluginDescriptor*>& getPluginInstances() const { return m_pluginInstances; }
    QString getPluginSubDirectory() const { return m_pluginSubDirectory; }
    QString getInterfaceIdPrefix() const { return m_interfaceIdPrefix; }

private slots:
    void onPluginDestroyed();

private:
    void loadPluginFile(const QString& path);

    const QString m_pluginSubDirectory;
    const QString m_interfaceIdPrefix;
    QList<KyPluginDescriptor*> m_pluginInstances;
    QSet<QString> m_loadedInterfaceIds;
};

#endif // KYPLUGINLOADER_H
