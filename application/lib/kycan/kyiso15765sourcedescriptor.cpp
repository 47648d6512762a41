#include "kyiso15765sourcedescriptor.h"

#include "kyattachcansourcedialog.h"
#include "kycansource.h"
#include "kyiso15765source.h"

#include <QtGui/QIcon>

KyISO15765SourceDescriptor::KyISO15765SourceDescriptor()
    : KySourceDescriptor(QStringLiteral("iso15765-tp"), QStringLiteral("ISO15765 Transport Protocol"))
{
}

QIcon KyISO15765SourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/car.png"));
}

KyDataSource* KyISO15765SourceDescriptor::create(KyProject* project, QWidget* parent)
{
    const KyReference<KyCANSource> canSource = KyAttachCANSourceDialog::chooseCANSource(project, parent);
    if (!canSource)
        return nullptr;
    return new KyISO15765Source(project, canSource.data());
}

KyDataSource* KyISO15765SourceDescriptor::newInstance(KyProject* project)
{
    return new KyISO15765Source(project, nullptr);
}

KyDataSource* KyISO15765SourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyISO15765Source(project, nullptr);
    source->load(project, element);
    return source;
}
