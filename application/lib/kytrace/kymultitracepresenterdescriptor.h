#ifndef KYMULTITRACEPRESENTERDESCRIPTOR_H
#define KYMULTITRACEPRESENTERDESCRIPTOR_H

#include "kytrace_global.h"
#include "kymultisourcepresenterdescriptor.h"

// The multi trace's kind: "multi-trace-presenter", "Multi Trace", for every
// source kind. The main program makes the one instance; instance() gives it
// (or makes it on first use in programs without the main program's).
class KYTRACE_EXPORT KyMultiTracePresenterDescriptor : public KyMultiSourcePresenterDescriptor
{
    Q_OBJECT
public:
    KyMultiTracePresenterDescriptor();
    ~KyMultiTracePresenterDescriptor() override;

    static KyMultiTracePresenterDescriptor* instance();

    QIcon getIcon() override;
    // The database chooser (KyCANDBCSetupWidget).
    QWidget* createPresenterPropertyWidget(KyProject* project) override;
    void parsePresenterPropertyWidget(KyPresenter* presenter, QWidget* widget) override;
    KyPresenter* createPresenter(KyProject* project, const QList<KyReference<KySource>>& sources) override;
};

#endif // KYMULTITRACEPRESENTERDESCRIPTOR_H
