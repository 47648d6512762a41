#ifndef KYGLOBALIMPORTER_H
#define KYGLOBALIMPORTER_H

#include "kylib_global.h"
#include "kyobject.h"

#include <QtCore/QString>

class KyProject;
class KySession;
class KySource;
class QAction;
class QMenu;
class QMetaObject;

// Reads a foreign log file (ASC, BLF, a capture file ...) into a session:
// into a new session, into a new source of an existing session, or into an
// existing source. Registered with KyGlobalImporterFactory; offered as a
// global "Import ..." action and as a sub-menu of a session's context menu.
// GUI thread.
class KYLIB_EXPORT KyGlobalImporter : public KyObject
{
    Q_OBJECT
public:
    // sourceName: the kind of source filled, for "To new <name> source";
    // sourceClass: the class of the sources imported into; directoryKey: the
    // global-settings key remembering the last import directory;
    // fileSuffix: the file suffix without dot.
    KyGlobalImporter(const QString& sourceName, const QMetaObject* sourceClass, const QString& directoryKey,
                     const QString& fileSuffix);

    // getObjectText() (pure, from KyObject) names the importer in its menu
    // entries and dialogs.

    // Imports the file at path: with no session into a new session, with a
    // session but no source into a new source of it, with both into that
    // source. Reports its own errors.
    virtual void importSession(KyProject* project, const QString& path, KySession* session,
                               KySource* source) const = 0;

    // "Import " + getObjectText(); made on the first call with this object
    // as Qt parent. Triggering it imports with no session and no source.
    QAction* getGlobalAction();
    // Asks for the file ("Select <name> file", starting in the remembered
    // directory); nothing happens when cancelled. Otherwise remembers the
    // directory, imports, and emits updateSession(session) when a session
    // was given.
    void import(KyProject* project, KySession* session, KySource* source) const;
    // Adds the sub-menu "Import <name>" to menu: "To new <source name>
    // source", then "To  <display text>" for each of the project's sources
    // of the importer's class that has no log file in session yet.
    void constructSessionImportMenu(KyProject* project, QMenu* menu, KySession* session);

    QString getSourceName() const { return m_sourceName; }
    const QMetaObject* getSourceClass() const { return m_sourceClass; }
    QString getDirectoryKey() const { return m_directoryKey; }
    QString getFileSuffix() const { return m_fileSuffix; }

signals:
    void updateSession(KySession* session);

protected:
    ~KyGlobalImporter() override;

private:
    QAction* m_globalAction = nullptr; // Qt child
    QString m_sourceName;
    const QMetaObject* m_sourceClass;
    QString m_directoryKey;
    QString m_fileSuffix;
};

#endif // KYGLOBALIMPORTER_H
