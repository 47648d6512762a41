// KyAndroidSensorSourcePrivate: the state of a KyAndroidSensorSource: the
// sensor type with the names, unit class and code it fixes, the device
// number, and the value signals with the actions "Create new graph" and
// "Add to graph". Set before any worker runs and only read afterwards; the
// actions and signals belong to the GUI thread.
#ifndef KYANDROIDSENSORSOURCEPRIVATE_H
#define KYANDROIDSENSORSOURCEPRIVATE_H

#include "kyreference.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>

class KyAndroidSensorSource;
class KyProject;
class KySensorSignalSource;
class QAction;
class QMenu;
class QWidget;

class KyAndroidSensorSourcePrivate : public QObject
{
    Q_OBJECT
public:
    KyAndroidSensorSourcePrivate(KyAndroidSensorSource* source, KyProject* project);
    ~KyAndroidSensorSourcePrivate() override;

    // Sets the type and with it the name, the value names, the unit class
    // (unchanged outside 1 .. 20) and the code.
    void setSensorType(int type);
    // The display-text code of a type ("ACC"), empty outside the table.
    static QString sensorCode(int type);
    // The value range of a type's signals.
    static void valueRange(int type, double& minimum, double& maximum);

    // The project's signal of value index, made when missing (objectId -1:
    // a new id from the project). Null for an index outside the values.
    KyReference<KySensorSignalSource> getSlaveSource(int index, qint64 objectId);

    // "Create new graph" and "Add to graph" with its menu rebuilt from the
    // project's graphs.
    QList<QAction*> graphActions(QWidget* parent);

    KyAndroidSensorSource* const owner;
    KyProject* const project;
    int sensorType = 0;
    QString sensorName;
    QStringList valueNames;
    int unitClass = 0;
    int deviceNumber = 0;
    QAction* createGraphAction;
    QAction* addToGraphAction;

public slots:
    void onCreateGraph();
    void onAddToGraph();

private:
    QPointer<QMenu> m_graphMenu;
};

#endif // KYANDROIDSENSORSOURCEPRIVATE_H
