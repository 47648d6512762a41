#ifndef KYCANTRACEPRESENTERDESCRIPTOR_H
#define KYCANTRACEPRESENTERDESCRIPTOR_H

#include "kytrace_global.h"
#include "kysinglesourcepresenterdescriptor.h"

// The CAN trace's kind: "can-trace-presenter", "CAN trace", for classic CAN
// sources only. Left out of the menu for adding presenters: the factory
// makes it by name (a project file that holds one). The main program makes
// the one instance; instance() gives it (or makes it on first use in
// programs without the main program's).
class KYTRACE_EXPORT KyCANTracePresenterDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
public:
    KyCANTracePresenterDescriptor();
    ~KyCANTracePresenterDescriptor() override;

    static KyCANTracePresenterDescriptor* instance();

    QIcon getIcon() override;
    // True for a KyCANSource (a CAN FD source is not one).
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif // KYCANTRACEPRESENTERDESCRIPTOR_H
