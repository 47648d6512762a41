#ifndef KYPRESENTERFACTORY_H
#define KYPRESENTERFACTORY_H

#include "kylib_global.h"
#include "kypluginloader.h"

#include <QtCore/QMap>
#include <QtCore/QString>

class KyPresenter;
class KyPresenterDescriptor;
class KyProject;
class KySource;
class QDomElement;
class QWidget;

// Process-wide registry of presenter kinds by type name, and loader of the
// plug-ins in plugins/presenter ("com.drevant.presenter" ids). Created by the
// first instance() call, never destroyed; creating it loads no plug-ins.
//
// Kinds are kept and listed ordered by type name, compared case-sensitively.
// Unknown type names never throw: the call returns null and writes one warning.
// GUI thread only; not locked.
class KYLIB_EXPORT KyPresenterFactory : public KyPluginLoader
{
    Q_OBJECT
public:
    static KyPresenterFactory* instance();

    // The descriptor's create() with a parent widget (the user chooses sources).
    KyPresenter* create(KyProject* project, const QString& typeName, QWidget* parent);
    // The descriptor's create() with the source; null for kinds that do not
    // implement it.
    KyPresenter* create(KyProject* project, const QString& typeName, KySource* source);
    // Uses the element's attribute "type"; null when it is missing or unknown.
    KyPresenter* load(KyProject* project, QDomElement& element);

    KyPresenterDescriptor* getDescriptor(const QString& typeName) const;
    // Type name -> description of the kinds available in the menu.
    QMap<QString, QString> getPresenterList() const;

    // Calls registerGlobalResources() of every descriptor, in name order.
    void registerGlobalResources();

private:
    friend class KyPresenterDescriptor;

    KyPresenterFactory();
    ~KyPresenterFactory() override;

    void registerPresenter(KyPresenterDescriptor* descriptor);
    void unregisterPresenter(KyPresenterDescriptor* descriptor);
    KyPresenterDescriptor* findOrLog(const char* operation, const QString& typeName) const;

    QMap<QString, KyPresenterDescriptor*> m_descriptors; // not owned
};

#endif // KYPRESENTERFACTORY_H
