#include "kycanreplayblocksourcedescriptor.h"

#include "kycanreplayblocksource.h"

#include <QtGui/QIcon>

KyCANReplayBlockSourceDescriptor::KyCANReplayBlockSourceDescriptor()
    : KySourceDescriptor(QStringLiteral("can-replay-block"), QStringLiteral("CAN Replay Block"))
{
    disableInMenu();
}

QIcon KyCANReplayBlockSourceDescriptor::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/replay.png"));
}

KyDataSource* KyCANReplayBlockSourceDescriptor::create(KyProject* project, QWidget*)
{
    return new KyCANReplayBlockSource(project, nullptr, nullptr);
}

KyDataSource* KyCANReplayBlockSourceDescriptor::newInstance(KyProject* project)
{
    return new KyCANReplayBlockSource(project, nullptr, nullptr);
}

KyDataSource* KyCANReplayBlockSourceDescriptor::load(KyProject* project, QDomElement& element)
{
    auto* source = new KyCANReplayBlockSource(project, nullptr, nullptr);
    source->load(project, element);
    return source;
}
