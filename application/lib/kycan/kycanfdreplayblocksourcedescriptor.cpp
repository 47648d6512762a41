#include "kycanfdreplayblocksourcedescriptor.h"

#include "kycanfdreplayblocksource.h"

#include <QtGui/QIcon>

KyCANFDReplayBlockSourceDescriptor::KyCANFDReplayBlockSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("can-fd-replay-block"), QStringLiteral("CANFD Replay Block"))
{
    disableInMenu();
}

QIcon KyCANFDReplayBlockSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/replay.png"));
}

KyDataSource* KyCANFDReplayBlockSourceDescriptor::create(KyProject* project, QWidget*)
{
    return new KyCANFDReplayBlockSource(project, nullptr, nullptr);
}

KyDataSource* KyCANFDReplayBlockSourceDescriptor::newInstance(KyProject* project)
{
    return new KyCANFDReplayBlockSource(project, nullptr, nullptr);
}

KyDataSource* KyCANFDReplayBlockSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyCANFDReplayBlockSource(project, nullptr, nullptr);
    source->load(project, element);
    return source;
}
