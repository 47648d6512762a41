#include "kysaedbccomponentdescriptor.h"

#include "kyproject.h"
#include "kysaedbccomponent.h"

#include <QtCore/QFileInfo>

KySAEDBCComponentDescriptor::KySAEDBCComponentDescriptor(const QString& typeId, const QString& fileExtension,
                                                         const QString& description)
    : KyDBCComponentDescriptor(typeId, fileExtension, description)
{
}

KyDBCComponent* KySAEDBCComponentDescriptor::createFromFile(KyProject* project, const QString& filePath,
                                                            const QString& fallbackPath)
{
    if (QFileInfo(filePath).suffix().toLower() != getFileExtension())
        return nullptr;
    KySAEDBCComponent* component = newComponent(project);
    if (project)
        component->setObjectID(project->nextObjectID());
    component->loadDBC(filePath, fallbackPath);
    return component;
}

KyDBCComponent* KySAEDBCComponentDescriptor::load(KyProject* project, QDomElement& element)
{
    KySAEDBCComponent* component = newComponent(project);
    component->load(element);
    return component;
}
