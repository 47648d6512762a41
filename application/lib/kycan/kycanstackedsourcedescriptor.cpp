#include "kycanstackedsourcedescriptor.h"

#include "kyattachcansourcedialog.h"
#include "kycansource.h"
#include "kycanstackedsource.h"

#include <QtGui/QIcon>

KyCANStackedSourceDescriptor::KyCANStackedSourceDescriptor(const QString& name, const QString& description)
    : KySourceDescriptor(name, description)
{
}

QIcon KyCANStackedSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/car.png"));
}

KyDataSource* KyCANStackedSourceDescriptor::create(KyProject* project, QWidget* parent)
{
    const KyReference<KyCANSource> canSource = KyAttachCANSourceDialog::chooseCANSource(project, parent);
    if (!canSource)
        return nullptr;
    return newSource(project, canSource.data());
}

KyDataSource* KyCANStackedSourceDescriptor::newInstance(KyProject* project)
{
    return newSource(project, nullptr);
}

KyDataSource* KyCANStackedSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    KyCANStackedSource* source = newSource(project, nullptr);
    source->load(project, element);
    return source;
}
