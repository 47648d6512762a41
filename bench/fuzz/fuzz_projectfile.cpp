// libFuzzer entry of the project file reader: the input is a project
// directory's "Pelkora.project", read as the program opens a project
// (KyProjectFile::read: restore from the newest readable backup when the
// file does not parse, then the settings, histories, application settings
// and stored values), followed by the readers of the elements the project
// itself owns: sessions, session groups (their session references are not
// resolved here) and markers, and the object-id scan. The first input byte picks where the rest lies:
//   even  the project file itself,
//   odd   the newest backup, beside an empty project file (restored from).
// The components that plug-ins read, and the check of the sessions'
// directories (which writes into the record directory the file names), are
// left out. An accepted document must respect the depth limit and declare
// no entity. Everything lies in a scratch directory of this process.

#include "kyfuzzsupport.h"
#include "kyfuzzxml.h"
#include "kymarkerlist.h"
#include "kyproject.h"
#include "kyprojectfile.h"
#include "kysession.h"
#include "kysessiongroup.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <cstdlib>

namespace {

// One project for every input (its script engine costs more than a read):
// each read replaces what the one before set, and the sessions and groups
// read stay out of it.
struct Scratch
{
    QTemporaryDir dir{(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
                      + QStringLiteral("/kyfuzz-project-XXXXXX")};
    KyReference<KyProject> project{new KyProject(QStringLiteral("fuzz"), dir.path())};
};

void write(const QString& path, const uint8_t* data, size_t size)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
}

} // namespace

Scratch* scratchOf = nullptr;

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    KyFuzz::silenceOnce();
    // Before the first input: what the project's script engine keeps for
    // the process is no input's leak.
    scratchOf = new Scratch;
    std::atexit([] { delete scratchOf; }); // the scratch directory goes
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Scratch& scratch = *scratchOf;
    if (size < 1)
        return 0;
    const QString directory = scratch.dir.path();
    QDir(directory).removeRecursively();
    QDir().mkpath(KyProjectFile::backupDirectoryPath(directory));
    if (data[0] & 1) {
        write(KyProjectFile::filePath(directory), data, 0);
        write(KyProjectFile::backupFilePath(directory, 1), data + 1, size - 1);
    } else {
        write(KyProjectFile::filePath(directory), data + 1, size - 1);
    }

    KyProject* project = scratch.project.data();
    if (!KyProjectFile::read(project))
        return 0;
    // Whichever file it read, it held these bytes.
    KyFuzz::checkAcceptedDocument(project->getProjectDocument(), KyProjectFile::MaxDepth);
    KyFuzz::checkAcceptedSavedBytes(KyFuzz::bytes(data + 1, size - 1), KyProjectFile::MaxDepth);

    QDomElement markers = KyProjectFile::listElement(project, QStringLiteral("MarkerList"));
    if (!markers.isNull())
        project->getMarkerList()->load(markers);
    QList<KyReference<KySession>> loaded;
    const QDomElement sessions = KyProjectFile::listElement(project, QStringLiteral("Sessions"));
    for (QDomElement e : KyProjectFile::itemElements(sessions, QStringLiteral("Session"))) {
        KyReference<KySession> session(new KySession(project->getRecordTimer()));
        session->load(project, e);
        session->getObjectText();
        loaded.append(session);
    }
    // Without a project a group keeps its nested groups to itself.
    const QDomElement groups = KyProjectFile::listElement(project, QStringLiteral("SessionGroups"));
    for (QDomElement e = groups.firstChildElement(QStringLiteral("SessionGroup")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("SessionGroup"))) {
        KyReference<KySessionGroup> group(new KySessionGroup(nullptr));
        group->load(e);
    }
    KyProjectFile::finishRead(project);
    return 0;
}
