#ifndef KYFIXEDPRESENTERDESCRIPTOR_H
#define KYFIXEDPRESENTERDESCRIPTOR_H

#include "kytrace_global.h"
#include "kysinglesourcepresenterdescriptor.h"

// The fixed trace's kind: "can-fixed-presenter", "Fixed Trace", for the bus
// sources. The main program makes the one instance; instance() gives it (or
// makes it on first use in programs without the main program's).
class KYTRACE_EXPORT KyFixedPresenterDescriptor : public KySingleSourcePresenterDescriptor
{
    Q_OBJECT
public:
    KyFixedPresenterDescriptor();
    ~KyFixedPresenterDescriptor() override;

    static KyFixedPresenterDescriptor* instance();

    QIcon getIcon() override;
    // The database chooser (KyCANDBCSetupWidget).
    QWidget* createPresenterPropertyWidget(KyProject* project) override;
    void parsePresenterPropertyWidget(KyPresenter* presenter, QWidget* widget) override;
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    KyPresenter* createPresenter(KyProject* project, KySource* source) override;
};

#endif // KYFIXEDPRESENTERDESCRIPTOR_H
