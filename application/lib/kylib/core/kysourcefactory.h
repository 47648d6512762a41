#ifndef KYSOURCEFACTORY_H
#define KYSOURCEFACTORY_H

#include "kylib_global.h"
#include "kypluginloader.h"

#include <QtCore/QMap>
#include <QtCore/QString>

class KyDataSource;
class KyProject;
class KySourceDescriptor;
class QDomElement;
class QWidget;

// Process-wide registry of source kinds by type name, and loader of the
// plug-ins in plugins/source ("com.drevant.source" ids). Created by the first
// instance() call, never destroyed; creating it loads no plug-ins.
//
// Kinds are kept and listed ordered by type name, compared case-sensitively.
// Unknown type names never throw: the call returns null and writes one warning.
// GUI thread only; not locked.
class KYLIB_EXPORT KySourceFactory : public KyPluginLoader
{
    Q_OBJECT
public:
    static KySourceFactory* instance();

    // The descriptor's create(); null when the type is not registered.
    KyDataSource* create(KyProject* project, const QString& typeName, QWidget* parent);
    // The descriptor's newInstance(); null when the type is not registered.
    KyDataSource* newInstance(const QString& typeName, KyProject* project);
    // Uses the element's attribute "type"; null when it is missing or unknown.
    KyDataSource* load(KyProject* project, QDomElement& element);

    KySourceDescriptor* getDescriptorByName(const QString& typeName) const;
    bool hasSourceType(const QString& typeName) const;
    // Type name -> description of the kinds available in the menu.
    QMap<QString, QString> getSourceList() const;

    // Calls registerGlobalResources() of every descriptor, in name order.
    void registerGlobalResources();

private:
    friend class KySourceDescriptor;

    KySourceFactory();
    ~KySourceFactory() override;

    void registerSource(KySourceDescriptor* descriptor);
    void unregisterSource(KySourceDescriptor* descriptor);

    QMap<QString, KySourceDescriptor*> m_descriptors; // not owned
};

#endif // KYSOURCEFACTORY_H
