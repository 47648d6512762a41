// KyAndroidSensorSourcePrivate: the sensor table, the value signals and the
// graph actions of a phone sensor source. GUI thread, except setSensorType,
// which runs before any worker.
#include "kyandroidsensorsourceprivate.h"

#include "kyandroidsensorsource.h"
#include "kymultisourcepresenter.h"
#include "kymultisourcepresenterdescriptor.h"
#include "kypresenterdescriptor.h"
#include "kypresenterfactory.h"
#include "kyproject.h"
#include "kysensordata.h"
#include "kysensorsignalsource.h"

#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

namespace {

const QString GraphPresenterType = QStringLiteral("graph-presenter");

struct SensorKind
{
    const char* name;
    const char* values; // space-separated
    int unitClass;
    const char* code;
};

// Indexed by the Android sensor type 0 .. 20.
const SensorKind Kinds[] = {
    {"Invalid", "", -1, "INV"},
    {"Accelerometer", "Gx Gy Gz", 2, "ACC"},
    {"Magnetic Field", "X Y Z", 3, "MGF"},
    {"Orientation", "Azimuth Pitch Roll", 7, "ORI"},
    {"Gyroscope", "X Y Z", 4, "GYR"},
    {"Light", "LT", 5, "LGH"},
    {"Pressure", "P", 6, "PRS"},
    {"Temperature", "T", 10, "TMP"},
    {"Proximity", "Distance", 12, "PRX"},
    {"Gravity", "X Y Z", 2, "GRA"},
    {"Linear Acceleration", "X Y Z", 2, "LAC"},
    {"RotationVector", "X Y Z", 8, "ROT"},
    {"Relative Humidity", "H", 9, "RHU"},
    {"Ambient Temperature", "T", 10, "AMT"},
    {"Magnetic Field Uncalibrated", "Xu Yu Zu Xbias Ybias Zbias", 3, "MGU"},
    {"Game Rotation Vector", "X Y Z", 8, "GRV"},
    {"Gyroscope Uncalibrated", "Xa Ya Za Xe Ye Ze", 4, "GYU"},
    {"Significant Motion", "V", 1, "SMO"},
    {"Step Detector", "V", 1, "SDE"},
    {"Step Counter", "V", 1, "SCT"},
    {"Geomagnetic Rotation Vector", "X Y Z", 8, "GER"},
};
constexpr int KindCount = int(sizeof Kinds / sizeof Kinds[0]);

} // namespace

KyAndroidSensorSourcePrivate::KyAndroidSensorSourcePrivate(KyAndroidSensorSource* source, KyProject* p)
    : QObject(source), owner(source), project(p)
{
    createGraphAction = new QAction(QStringLiteral("Create new graph"), this);
    connect(createGraphAction, &QAction::triggered, this, &KyAndroidSensorSourcePrivate::onCreateGraph);
    addToGraphAction = new QAction(QStringLiteral("Add to graph"), this);
}

KyAndroidSensorSourcePrivate::~KyAndroidSensorSourcePrivate()
{
    delete m_graphMenu.data();
}

void KyAndroidSensorSourcePrivate::setSensorType(int type)
{
    sensorType = type;
    valueNames.clear();
    if (type >= 0 && type < KindCount) {
        const SensorKind& k = Kinds[type];
        sensorName = QString::fromLatin1(k.name);
        valueNames = QString::fromLatin1(k.values).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (k.unitClass >= 0)
            unitClass = k.unitClass;
    } else {
        sensorName = QStringLiteral("Unknown-") + QString::number(type);
    }
}

QString KyAndroidSensorSourcePrivate::sensorCode(int type)
{
    return type >= 0 && type < KindCount ? QString::fromLatin1(Kinds[type].code) : QString();
}

void KyAndroidSensorSourcePrivate::valueRange(int type, double& minimum, double& maximum)
{
    minimum = 0.0;
    maximum = 100.0;
    switch (type) {
    case 1: case 10: minimum = -20.0; maximum = 20.0; break;
    case 2: case 14: minimum = 30.0; maximum = 60.0; break;
    case 3: maximum = 360.0; break;
    case 4: case 11: case 15: case 16: case 20: minimum = -10.0; maximum = 10.0; break;
    case 5: maximum = 120000.0; break;
    case 6: maximum = 200.0; break;
    case 7: case 13: minimum = -50.0; maximum = 100.0; break;
    case 8: maximum = 50.0; break;
    case 9: case 17: maximum = 10.0; break;
    case 19: maximum = 1000.0; break;
    default: break; // 12, 18 and any other: 0 .. 100
    }
}

KyReference<KySensorSignalSource> KyAndroidSensorSourcePrivate::getSlaveSource(int index, qint64 objectId)
{
    if (index < 0 || index >= valueNames.size())
        return {};
    const QString key = owner->getDisplayText() + QLatin1Char('_') + QString::number(index) + QLatin1Char('#')
        + QString::number(owner->getObjectID());
    const KyReference<KySlaveSource> found = project->getSlaveSourceFor(nullptr, owner, key, -1);
    if (found)
        return KyReference<KySensorSignalSource>(qobject_cast<KySensorSignalSource*>(found.data()));
    double minimum, maximum;
    valueRange(sensorType, minimum, maximum);
    KyReference<KySensorSignalSource> slave(new KySensorSignalSource(
        owner, unsigned(index), valueNames.at(index),
        KySensorData::getUnitClass(KySensorData::UnitClass(unitClass)), minimum, maximum));
    slave->setObjectID(objectId == -1 ? project->nextObjectID() : quint64(objectId));
    project->addSlaveSource(slave.data());
    return slave;
}

QList<QAction*> KyAndroidSensorSourcePrivate::graphActions(QWidget* parent)
{
    delete m_graphMenu.data();
    auto* menu = new QMenu(QStringLiteral("Add to graph"), parent);
    m_graphMenu = menu;
    for (const KyReference<KyPresenter>& presenter : project->getPresenterList()) {
        if (!qobject_cast<KyMultiSourcePresenter*>(presenter.data()) || !presenter->getDescriptor()
            || presenter->getDescriptor()->getName() != GraphPresenterType)
            continue;
        QAction* entry = menu->addAction(presenter->getObjectText());
        entry->setData(QVariant::fromValue<quint64>(presenter->getObjectID()));
        connect(entry, &QAction::triggered, this, &KyAndroidSensorSourcePrivate::onAddToGraph);
    }
    addToGraphAction->setMenu(menu);
    addToGraphAction->setEnabled(!menu->isEmpty());
    return {createGraphAction, addToGraphAction};
}

void KyAndroidSensorSourcePrivate::onCreateGraph()
{
    auto* descriptor = qobject_cast<KyMultiSourcePresenterDescriptor*>(
        KyPresenterFactory::instance()->getDescriptor(GraphPresenterType));
    if (!descriptor)
        return;
    QList<KyReference<KySource>> sources;
    for (int i = 0; i < valueNames.size(); ++i)
        sources << KyReference<KySource>(getSlaveSource(i, -1));
    if (KyPresenter* presenter = descriptor->createPresenter(project, sources))
        project->addPresenter(presenter);
}

void KyAndroidSensorSourcePrivate::onAddToGraph()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    // The graph may have gone since the menu was made.
    const KyReference<KyPresenter> presenter = project->getPresenterMatching(action->data().toULongLong());
    auto* graph = qobject_cast<KyMultiSourcePresenter*>(presenter.data());
    if (!graph)
        return;
    for (int i = 0; i < valueNames.size(); ++i)
        if (const KyReference<KySensorSignalSource> slave = getSlaveSource(i, -1))
            graph->connectSource(slave.data());
}
