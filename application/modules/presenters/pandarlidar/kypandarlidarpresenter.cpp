/*
 * Specialises the lidar presenter only in what identifies it: the base receives the given parser
 * and the VelodyneView.qml page, and the descriptor is looked up in the factory under the
 * identifier that KyPandarLiDARDescriptor uses.
 */
#include "kypandarlidarpresenter.h"

#include "kypresenterfactory.h"
#include "kysource.h"

KyPandarLiDARPresenter::KyPandarLiDARPresenter(KyLiDARHDLParser* parser, KyProject* project, KySource* source)
    : KyLiDARPresenter(parser, QUrl(QStringLiteral("qrc:/lidar/ui/VelodyneView.qml")), project, source)
{
}

KyPandarLiDARPresenter::~KyPandarLiDARPresenter() = default;

const QString KyPandarLiDARPresenter::getObjectText()
{
    return objectTextWithSource("Pandar LIDAR");
}

QIcon KyPandarLiDARPresenter::getIcon()
{
    return QIcon(QStringLiteral(":/lidar/ui/pandar.png"));
}

KyPresenterDescriptor* KyPandarLiDARPresenter::getDescriptor()
{
    return KyPresenterFactory::instance()->getDescriptor(QStringLiteral("pandar-lidar-presenter"));
}
