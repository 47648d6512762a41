/*
 * Builds LDF database components for a project, either from a given file or from a saved project
 * element, and makes the kind known through a static instance at the end.
 */
#include "kyldfcomponentdescriptor.h"

#include "kyldfcomponent.h"
#include "kyproject.h"

#include <QtCore/QFileInfo>

KyLDFComponentDescriptor::KyLDFComponentDescriptor()
    : KyDBCComponentDescriptor(QStringLiteral("lin-ldf"), QStringLiteral("ldf"), QStringLiteral("Lin Description File"))
{
}

KyDBCComponent* KyLDFComponentDescriptor::createFromFile(KyProject* project, const QString& filePath,
                                                        const QString&)
{
    if (QFileInfo(filePath).suffix().toLower() != QLatin1String("ldf"))
        return nullptr;
    auto* component = new KyLDFComponent(project);
    // The ID has to be set before loadLDF, because the project copy which that call writes is
    // named after the object ID.
    if (project)
        component->setObjectID(project->nextObjectID());
    component->loadLDF(filePath);
    return component;
}

KyDBCComponent* KyLDFComponentDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* component = new KyLDFComponent(project);
    component->load(element);
    return component;
}

// Registered with the factory while the library is loaded.
static KyLDFComponentDescriptor ldfComponentDescriptor;
