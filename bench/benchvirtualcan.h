#ifndef BENCHVIRTUALCAN_H
#define BENCHVIRTUALCAN_H

// The virtual CAN bus of the build tree for the CAN benchmarks: the driver
// found through the factory (plugins/can beside the program) and a "clg"
// log data file of a source lying directly in a directory.

#include "kycandriver.h"
#include "kycandriverfactory.h"
#include "kydatasource.h"
#include "kylogdatafile.h"
#include "kyreference.h"

#include <QtCore/QString>

inline KyCANDriver* benchVirtualCANDriver()
{
    for (KyCANDriver* d : KyCANDriverFactory::instance()->getDriverList()) {
        if (d->getName() == QLatin1String("virtual-can-driver"))
            return d;
    }
    return nullptr;
}

inline KyReference<KyLogDataFile> benchCANLogFile(KyDataSource* source, const QString& directory, quint64 id)
{
    KyReference<KyLogDataFile> file(new KyLogDataFile(nullptr, nullptr, source, 1));
    file->setObjectID(id);
    file->setProjectDirectory(directory);
    file->setSuffix(QStringLiteral("clg"));
    return file;
}

#endif // BENCHVIRTUALCAN_H
