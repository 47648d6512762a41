#ifndef KYGRAPHPRESENTERDESCRIPTOR_H
#define KYGRAPHPRESENTERDESCRIPTOR_H

#include "kygraph_global.h"
#include "kymultisourcepresenterdescriptor.h"

// The graph's kind: "graph-presenter", "Graph". Not in the menu for adding
// presenters: graphs are made from signal sources (the factory with a source
// list, another presenter, or the project file). The main program makes the
// one instance; instance() gives it (or makes it on first use in programs
// without the main program's). GUI thread.
class KYGRAPH_EXPORT KyGraphPresenterDescriptor : public KyMultiSourcePresenterDescriptor
{
    Q_OBJECT
public:
    KyGraphPresenterDescriptor();
    ~KyGraphPresenterDescriptor() override;

    static KyGraphPresenterDescriptor* instance();

    QIcon getIcon() override;
    // A graph of that one signal source (or null when it is not one).
    using KyMultiSourcePresenterDescriptor::create;
    KyPresenter* create(KyProject* project, KySource* source) override;
    // Only signal sources: "signalKey", "minimum", "maximum" and "unit" all valid.
    bool isSourceCompatible(KySource* source, KyPresenter* presenter) override;
    KyPresenter* createPresenter(KyProject* project, const QList<KyReference<KySource>>& sources) override;
};

#endif // KYGRAPHPRESENTERDESCRIPTOR_H
