#include "kyglobalimporterfactory.h"

KyGlobalImporterFactory::KyGlobalImporterFactory() : QObject(nullptr) {}

KyGlobalImporterFactory::~KyGlobalImporterFactory() = default;

KyGlobalImporterFactory* KyGlobalImporterFactory::instance()
{
    static KyGlobalImporterFactory* factory = new KyGlobalImporterFactory;
    return factory;
}

void KyGlobalImporterFactory::addImporter(KyReference<KyGlobalImporter> importer)
{
    if (importer)
        m_importers.append(importer);
}

QList<KyReference<KyGlobalImporter>> KyGlobalImporterFactory::getImporterList() const
{
    return m_importers;
}
