#ifndef KYSCRIPTTRIGGERDESCRIPTOR_H
#define KYSCRIPTTRIGGERDESCRIPTOR_H

#include "kylib_global.h"
#include "kytriggerdescriptor.h"

// Trigger kind "script-trigger", "Expression trigger". The core library
// holds one static instance, made when the library loads (which registers it
// with KyTriggerFactory) and destroyed when it unloads.
class KYLIB_EXPORT KyScriptTriggerDescriptor : public KyTriggerDescriptor
{
    Q_OBJECT
public:
    KyScriptTriggerDescriptor();
    ~KyScriptTriggerDescriptor() override;

    // The library's static instance.
    static KyScriptTriggerDescriptor* instance();

    // A new, floating KyScriptTrigger watching the source.
    KyTrigger* create(KyProject* project, KySource* source) override;
    // A new, floating KyScriptTrigger without source that reads the element.
    KyTrigger* load(KyProject* project, QDomElement& element) override;
    // Every source: the expression sees whatever fields the source has.
    bool isSourceCompatible(KySource* source) override;
};

#endif // KYSCRIPTTRIGGERDESCRIPTOR_H
