#ifndef KYSENSORSIGNALSOURCE_P_H
#define KYSENSORSIGNALSOURCE_P_H

// Private part of KySensorSignalSource. Not exported.

#include "kyqueue.h"
#include "kyreference.h"
#include "kysource.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class KySensorSignalSource;

class KySensorSignalSourcePrivate : public QObject
{
    Q_OBJECT
public:
    KySensorSignalSourcePrivate(KySensorSignalSource* owner, unsigned valueIndex, const QString& name,
                                const QString& unit, double minimum, double maximum);
    // Hands the listener queue back to the source it came from.
    ~KySensorSignalSourcePrivate() override;

    // Takes a listener queue of parent (in place of one held before).
    void listenTo(KySource* parent);

    KySensorSignalSource* owner;
    quint32 valueIndex;
    QString name;
    QString unit;
    double minimum;
    double maximum;
    KyReference<KyQueue> queue;
    // The source queue came from; it is handed back there.
    KyReference<KySource> queueSource;

public slots:
    // GUI thread (queued from the parent's worker).
    void onDataAvailable();

private:
    void releaseQueue();
};

#endif // KYSENSORSIGNALSOURCE_P_H
