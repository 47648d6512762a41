/*
 * Offers ".asc" logs as a session import for CAN sources. The constructor gives the base class the
 * fixed settings, and importSession() runs a converter thread object that lives on the stack, so
 * the run must end before it returns.
 */
#include "kycanascimporter.h"

#include "kycanimportconverterthread.h"
#include "kycansource.h"

KyCANAscImporter::KyCANAscImporter()
    : KyGlobalImporter(QStringLiteral("CAN"), &KyCANSource::staticMetaObject,
                       QStringLiteral("SessionImportAscDirectory"), QStringLiteral("asc"))
{
}

KyCANAscImporter::~KyCANAscImporter() = default;

const QString KyCANAscImporter::getObjectText()
{
    return QStringLiteral("Vector ASCII");
}

void KyCANAscImporter::importSession(KyProject* project, const QString& path, KySession* session,
                                     KySource* source) const
{
    KyCANCsvImportConverterThread thread(project, path, session, source);
    thread.runWithDialog(QStringLiteral("Importing CAN data from %1...").arg(path));
}
