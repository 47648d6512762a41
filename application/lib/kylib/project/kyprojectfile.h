#ifndef KYPROJECTFILE_H
#define KYPROJECTFILE_H

#include "kylib_global.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

class KyProject;
class QLockFile;

// The project document "Pelkora.project" in the project directory, its
// numbered backups "backup/Pelkora.project.<n>" (1 newest ... 500) and the
// lock file "project.lock".
//
// save() writes the whole document from the project's current state; every
// component fills its own element. Reading is split so that the project can
// create its components between the steps:
//
//     if (!KyProjectFile::read(project))    // settings, application settings,
//         return false;                     // stored values
//     ... create the components from listElement()/itemElements(); keep
//         each element no factory accepts in the project's unloaded lists ...
//     KyProjectFile::finishRead(project);   // object-id counter, recent list
//
// Elements that could not be turned into components ("DBC", "Source",
// "Presenter", "Trigger") are kept by the project as read and written back
// unchanged after the loaded ones, so a project whose plug-in is missing
// keeps them.
//
// Document (a QDomDocument of type name "Pelkora"), in the order written:
//     <?xml version="1.0" encoding="UTF-8"?>
//     <KyProject>
//       <Settings name="..." next_object_id="..." ... record_directory="...">
//         <FreeTextSearchHistory value="..."/> ... <JSExpHistory value="..."/> ...
//       </Settings>
//       <ApplicationSettingsList><Setting key="..." value="<hex>"/> ...</ApplicationSettingsList>
//       <StoredValueMap><Value key="..." value="..."/> ...</StoredValueMap>
//       <DBCList/> <SourceList/> <PresenterList/> <TriggerList/> <ScriptletList/>
//       <Sessions/> <SessionGroups/> <MarkerList/>
//     </KyProject>
//
// The document read last and the unloaded elements live in the project.
// GUI thread only. Log lines go to the project's log, the rest to the Qt
// message log as warnings.
class KYLIB_EXPORT KyProjectFile
{
public:
    static constexpr int MaxBackupCount = 500;
    // Backups tried, newest first, when the project file cannot be read.
    static constexpr int RestoreBackupCount = 50;
    // Elements nested deeper are refused when the file is read: session
    // groups nest as deep as the user puts them, the rest of the document a
    // few levels.
    static constexpr int MaxDepth = 1024;

    // --- Paths -------------------------------------------------------------
    static QString fileName(); // "Pelkora.project"
    static QString filePath(const QString& projectDirectory);
    static QString backupDirectoryPath(const QString& projectDirectory);
    // n from 1 (newest) to MaxBackupCount.
    static QString backupFilePath(const QString& projectDirectory, int n);
    static QString lockFilePath(const QString& projectDirectory);

    // --- Lock --------------------------------------------------------------
    // A lock on "project.lock" in the directory, not taken yet.
    static QLockFile* createLock(const QString& projectDirectory);
    // createLock(), then up to `tries` attempts without waiting; the held
    // lock (the caller owns it), or null when another holder keeps it.
    static QLockFile* tryLockProject(const QString& projectDirectory, int tries);

    // --- Writing -----------------------------------------------------------
    // Builds the document, keeps the previous file as backup 1 and replaces
    // the file in one step. Nothing is written for a read-only project
    // (notice logged). False when the file could not be written (logged).
    // A written file lists the project among the recent ones and emits the
    // project's projectSaved().
    static bool save(KyProject* project);
    // The document save() writes.
    static QDomDocument buildDocument(KyProject* project);
    // The same document for a copy of the project in targetDirectory: the
    // components name their files from there (KyProject::pathInProjectFile).
    static QDomDocument buildDocument(KyProject* project, const QString& targetDirectory);
    // Writes document to path (UTF-8, indent 4) through a temporary file
    // that replaces path only when complete. False, logged to project's
    // log, when it cannot be written.
    static bool writeDocument(KyProject* project, const QString& path, const QDomDocument& document);
    // Rotates backups 1 .. n-1 up by one (n: the first missing number below
    // MaxBackupCount, else MaxBackupCount) and copies the project file to
    // backup 1. False when the backup directory cannot be made.
    static bool backupProjectFile(const QString& projectDirectory);

    // --- Reading -----------------------------------------------------------
    // Restores the file from the newest readable backup when it is missing,
    // empty or unparsable, parses it into the project's document and reads
    // the project-level values: settings, search histories, record
    // directory, application settings and stored script values. False when
    // the project cannot be read (logged or warned).
    static bool read(KyProject* project);
    // The root "KyProject" element of the project's document.
    static QDomElement rootElement(KyProject* project);
    // The first element of that name below the root; null when none.
    static QDomElement listElement(KyProject* project, const QString& name);
    // As listElement(), but warns "Failed to load project, No <name> tag in
    // project" when there is none.
    static QDomElement requireListElement(KyProject* project, const QString& name);
    // Every element named itemName below list, at any depth, in document order.
    static QList<QDomElement> itemElements(const QDomElement& list, const QString& itemName);
    // The element as XML text, for warnings.
    static QString elementText(const QDomElement& element);
    // After the components were created: raises the project's next object
    // id above every id in the document and among its components, and adds
    // the project to the recent-project list.
    static void finishRead(KyProject* project);

private:
    KyProjectFile() = delete;
};

#endif // KYPROJECTFILE_H
