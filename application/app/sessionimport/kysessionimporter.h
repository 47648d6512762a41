#ifndef KYSESSIONIMPORTER_H
#define KYSESSIONIMPORTER_H

// KySessionImporter: the entry operations of the phone-session and video
// imports. Each makes a converter thread, prepares it, runs it under the
// modal "Abort Import" progress dialog (through the dialog seam), waits for
// it and finishes the import; it returns when the import has ended. GUI
// thread; one entry operation per importer.

#include "kyobject.h"

class KyAndroidSessionData;
class KyDataSource;
class KyProject;
class KySession;
class KySessionImportConverterThread;

class KySessionImporter : public KyObject
{
    Q_OBJECT
public:
    explicit KySessionImporter(KyProject* project);

    // Sets importVideo, importVideoToSession, parseSessionMetadata and
    // importSession of KySessionServices (and isVideoSource and
    // videoDeviceName when they are empty). GUI thread, at start-up.
    static void installServices();

    // "Session Importer Instance".
    const QString getObjectText() override;

    // A phone session directory; data null when it has no metadata.
    void importSession(const QString& directory, KyAndroidSessionData* data, bool deleteSourceFiles);
    // A video file (or ".vpcap" capture) as a new session.
    void importVideo(const QString& videoFile);
    // A video added to session, into source or (null) a new video source.
    void importVideoToSession(const QString& videoFile, KySession* session, KyDataSource* source);

protected:
    ~KySessionImporter() override;

private:
    void runImport(KySessionImportConverterThread* thread, const QString& label);

    KyProject* m_project;
};

#endif // KYSESSIONIMPORTER_H
