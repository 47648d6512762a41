#include "kyj1939sourcedescriptor.h"

#include "kyattachcansourcedialog.h"
#include "kycansource.h"
#include "kyj1939source.h"

#include <QtGui/QIcon>

KyJ1939SourceDescriptor::KyJ1939SourceDescriptor()
    : KySourceDescriptor(QStringLiteral("j1939-tp"), QStringLiteral("J1939 Transport Protocol"))
{
}

QIcon KyJ1939SourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/car.png"));
}

KyDataSource* KyJ1939SourceDescriptor::create(KyProject* project, QWidget* parent)
{
    const KyReference<KyCANSource> canSource = KyAttachCANSourceDialog::chooseCANSource(project, parent);
    if (!canSource)
        return nullptr;
    return new KyJ1939Source(project, canSource.data());
}

KyDataSource* KyJ1939SourceDescriptor::newInstance(KyProject* project)
{
    return new KyJ1939Source(project, nullptr);
}

KyDataSource* KyJ1939SourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyJ1939Source(project, nullptr);
    source->load(project, element);
    return source;
}
