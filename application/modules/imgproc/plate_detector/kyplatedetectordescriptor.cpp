// The number-plate detector plug-in's descriptor and its temporary cascade
// file. GUI thread.
#include "kyplatedetectordescriptor.h"

#include "kyplatedetector.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>

static void initPlateDetectorResources()
{
    Q_INIT_RESOURCE(platedetector);
}

KyPlateDetectorDescriptor::KyPlateDetectorDescriptor()
    : KyImageProcessorDescriptor(QStringLiteral("number-plate-detector"), QStringLiteral("Number plate detector")),
      m_cascadeFile(QDir::tempPath() + QDir::separator() + QStringLiteral("XXXXXX_plate.xml"))
{
    initPlateDetectorResources();
    QFile resource(QStringLiteral(":/platedetector/plate-eu.xml"));
    if (!resource.open(QIODevice::ReadOnly)) {
        qCritical().noquote() << QStringLiteral("ERROR: failed to open qrc:/platedetector/plate-eu.xml");
        return;
    }
    if (!m_cascadeFile.open()) {
        // A file that did not open has no name yet: its template names the folder.
        qCritical().noquote() << QStringLiteral("ERROR: failed to open ") + m_cascadeFile.fileTemplate();
        return;
    }
    if (m_cascadeFile.write(resource.readAll()) < 0 || !m_cascadeFile.flush()) {
        qCritical().noquote() << QStringLiteral("ERROR: failed to open ") + m_cascadeFile.fileName();
        return;
    }
    plateCascadeFilePath() = m_cascadeFile.fileName();
}

KyImageProcessor* KyPlateDetectorDescriptor::createImageProcessor(KyProject*)
{
    return new KyPlateDetector();
}

KyImageProcessor* KyPlateDetectorDescriptor::createImageProcessor()
{
    return new KyPlateDetector();
}
