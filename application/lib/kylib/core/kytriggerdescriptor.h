#ifndef KYTRIGGERDESCRIPTOR_H
#define KYTRIGGERDESCRIPTOR_H

#include "kylib_global.h"
#include "kyplugindescriptor.h"

class KyProject;
class KySource;
class KyTrigger;
class QDomElement;

// Announces one trigger kind. Registers itself with KyTriggerFactory on
// construction (the first descriptor of a type name wins) and unregisters on
// destruction. Static objects of the libraries that define trigger kinds.
class KYLIB_EXPORT KyTriggerDescriptor : public KyPluginDescriptor
{
    Q_OBJECT
public:
    KyTriggerDescriptor(const QString& name, const QString& description);
    ~KyTriggerDescriptor() override;

    // A new, floating trigger watching the source; null when none can be made.
    virtual KyTrigger* create(KyProject* project, KySource* source) = 0;
    // A trigger read from its element of the project file.
    virtual KyTrigger* load(KyProject* project, QDomElement& element) = 0;
    // Whether a trigger of this kind can watch the source.
    virtual bool isSourceCompatible(KySource* source) = 0;
};

#endif // KYTRIGGERDESCRIPTOR_H
