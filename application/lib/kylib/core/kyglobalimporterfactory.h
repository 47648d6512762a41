#ifndef KYGLOBALIMPORTERFACTORY_H
#define KYGLOBALIMPORTERFACTORY_H

#include "kylib_global.h"
#include "kyglobalimporter.h"
#include "kyreference.h"

#include <QtCore/QList>
#include <QtCore/QObject>

// Registry of the session importers, in the order added (by the main
// program, the CAN library, source and session plug-ins as they are set
// up). Process-wide, made by the first instance() call and never destroyed.
// GUI thread.
class KYLIB_EXPORT KyGlobalImporterFactory : public QObject
{
    Q_OBJECT
public:
    static KyGlobalImporterFactory* instance();

    // Appends; no duplicate check.
    void addImporter(KyReference<KyGlobalImporter> importer);
    QList<KyReference<KyGlobalImporter>> getImporterList() const;

private:
    KyGlobalImporterFactory();
    ~KyGlobalImporterFactory() override;

    QList<KyReference<KyGlobalImporter>> m_importers;
};

#endif // KYGLOBALIMPORTERFACTORY_H
