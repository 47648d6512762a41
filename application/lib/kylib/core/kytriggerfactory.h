#ifndef KYTRIGGERFACTORY_H
#define KYTRIGGERFACTORY_H

#include "kylib_global.h"

#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QString>

class KyProject;
class KySource;
class KyTrigger;
class KyTriggerDescriptor;
class QDomElement;

// Process-wide registry of trigger kinds by type name. Loads no plug-ins: its
// descriptors are static objects of the libraries. Created by the first
// instance() call, never destroyed.
//
// Kinds are kept and listed ordered by type name, compared case-sensitively.
// Failures never throw: the call returns null and writes one warning.
// GUI thread only; not locked.
class KYLIB_EXPORT KyTriggerFactory
{
public:
    static KyTriggerFactory* instance();

    // A new, floating trigger of the kind watching the source; null when the
    // type is not registered (the source is not touched then).
    KyTrigger* create(KyProject* project, KySource* source, const QString& typeName);
    // Uses the element's attribute "type"; null when it is missing or unknown.
    KyTrigger* load(KyProject* project, QDomElement& element);

    // Every registered kind, in name order.
    QList<KyTriggerDescriptor*> getTriggerList() const;

private:
    friend class KyTriggerDescriptor;

    KyTriggerFactory();
    ~KyTriggerFactory();
    KyTriggerFactory(const KyTriggerFactory&) = delete;
    KyTriggerFactory& operator=(const KyTriggerFactory&) = delete;

    void registerTrigger(KyTriggerDescriptor* descriptor);
    void unregisterTrigger(KyTriggerDescriptor* descriptor);

    QMap<QString, KyTriggerDescriptor*> m_descriptors; // not owned
};

#endif // KYTRIGGERFACTORY_H
