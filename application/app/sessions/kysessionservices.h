#ifndef KYSESSIONSERVICES_H
#define KYSESSIONSERVICES_H

#include <QtCore/QString>

#include <functional>

class KyDataSource;
class KyProject;
class KySession;
class QWidget;

// The one registration point through which the video capture and session
// import subsystems offer their work to the session tree: importing a video
// into a new session or into a session, importing a phone-recorded session
// directory, and synchronising with a phone. A member left empty is a
// service nobody provides; the tree hides the matching actions and the
// "Import video" sub-menu until it is set. Each call returns when its work
// has ended. GUI thread only.
struct KySessionServices
{
    // --- Video (all three or none) -------------------------------------
    // Whether the data source is a video source.
    std::function<bool(KyDataSource* source)> isVideoSource;
    // The video source's device name ("Playback Only", an address, ...).
    std::function<QString(KyDataSource* source)> videoDeviceName;
    // A new session made from the video file.
    std::function<void(KyProject* project, const QString& videoFile)> importVideo;
    // The video added to the session, into videoSource or (null) a new one.
    std::function<void(KyProject* project, const QString& videoFile, KySession* session,
                       KyDataSource* videoSource)>
        importVideoToSession;

    // --- Phone-recorded sessions ---------------------------------------
    // Whether metadataText is session metadata ("PelkoraSession" root) of
    // the session named directoryName.
    std::function<bool(const QString& directoryName, const QString& metadataText)> parseSessionMetadata;
    // Imports the directory as a new session; metadataText null when the
    // directory holds no "Pelkora.session". move false copies the files.
    std::function<void(KyProject* project, const QString& directory, const QString* metadataText, bool move)>
        importSession;

    // --- Device sync -----------------------------------------------------
    // Runs the modal "Synchronize with Android device" dialog for the project.
    std::function<void(QWidget* parent, KyProject* project)> runSyncDialog;

    bool hasVideo() const { return isVideoSource && videoDeviceName && importVideo && importVideoToSession; }
    bool hasSessionImport() const { return bool(importSession); }
    bool hasSync() const { return bool(runSyncDialog); }

    // The registered services (all empty until set).
    static const KySessionServices& current();
    // Replaces the registered services; returns the previous ones.
    static KySessionServices setCurrent(const KySessionServices& services);
};

#endif // KYSESSIONSERVICES_H
