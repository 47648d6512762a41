/*
 * Describes the graph presenter to the program and creates graphs from signal sources. The first
 * descriptor constructed registers itself in the_instance, and instance() hands that one out.
 * create() checks a single source and passes it to createPresenter(), which builds the graph
 * without checking its list.
 */
#include "kygraphpresenterdescriptor.h"

#include "kygraphpresenter.h"
#include "kysource.h"

#include <QtGui/QIcon>

namespace {
// Does not own the descriptor; the destructor resets it.
KyGraphPresenterDescriptor* the_instance = nullptr;
}

KyGraphPresenterDescriptor::KyGraphPresenterDescriptor()
    : KyMultiSourcePresenterDescriptor(QStringLiteral("graph-presenter"), QStringLiteral("Graph"))
{
    disableInMenu();
    if (!the_instance)
        the_instance = this;
}

KyGraphPresenterDescriptor::~KyGraphPresenterDescriptor()
{
    // A second descriptor never registered, so its end must not clear the pointer to the first.
    if (the_instance == this)
        the_instance = nullptr;
}

KyGraphPresenterDescriptor* KyGraphPresenterDescriptor::instance()
{
    // The constructor stores the pointer itself, so the result of new is not needed here.
    if (!the_instance)
        new KyGraphPresenterDescriptor; // lives for the rest of the process
    return the_instance;
}

QIcon KyGraphPresenterDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/graph.png"));
}

bool KyGraphPresenterDescriptor::isSourceCompatible(KySource* source, KyPresenter*)
{
    if (!source)
        return false;
    // property() returns an invalid QVariant for a name the object does not have; one missing name
    // is enough to refuse the source.
    for (const char* name : { "signalKey", "minimum", "maximum", "unit" }) {
        if (!source->property(name).isValid())
            return false;
    }
    return true;
}

KyPresenter* KyGraphPresenterDescriptor::create(KyProject* project, KySource* source)
{
    if (!isSourceCompatible(source, nullptr))
        return nullptr;
    return createPresenter(project, { KyReference<KySource>(source) });
}

KyPresenter* KyGraphPresenterDescriptor::createPresenter(KyProject* project, const QList<KyReference<KySource>>& sources)
{
    return new KyGraphPresenter(project, nullptr, sources);
}
