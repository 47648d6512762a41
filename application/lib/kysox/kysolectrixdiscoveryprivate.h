#ifndef KYSOLECTRIXDISCOVERYPRIVATE_H
#define KYSOLECTRIXDISCOVERYPRIVATE_H

#include "kysolectrixdevice.h"

#include <core/kyreference.h>

#include <QtCore/QList>
#include <QtCore/QObject>

class KySolectrixDiscoveryPrivate : public QObject
{
    Q_OBJECT
public:
    explicit KySolectrixDiscoveryPrivate(QObject* parent = nullptr) : QObject(parent) {}

    QList<KyReference<KySolectrixDevice>> deviceList; // card order, ports 0-3
    bool hasPlaybackDevices = false;
};

#endif // KYSOLECTRIXDISCOVERYPRIVATE_H
