// libFuzzer entry of a session directory's metadata files as a project
// checks its sessions when it opens: one session of a project in a scratch
// directory (one log data file, no source) is checked with
// KySession::checkSessionIntegrity, which reads "Pelkora.session", falls
// back to "Pelkora.session.backup", and after a recording that did not end
// reads the bookmarks back from the metadata. The first input byte picks:
//   bit 0 set  the rest is the metadata file, else its backup (no file);
//   bit 1 set  the session's "Session.recording" marker is there too.
// An accepted metadata document must respect the depth limit and declare no
// entity.

#include "kybookmark.h"
#include "kyfuzzsupport.h"
#include "kyfuzzxml.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysessionmetadatafile.h"
#include "kyxmldocument.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTemporaryDir>

#include <cstdlib>

namespace {

const char* const SessionElement =
    "<Session object_id=\"5\" session_directory=\"session_20200101_000000\" start_time=\"2020-01-01T00:00:00\""
    " end_time_in_us=\"1000000\"><LogFile object_id=\"7\" source_id=\"3\" suffix=\"clg\"/></Session>";

void write(const QString& path, const char* data, qint64 size)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(data, size);
}

struct Scratch
{
    QTemporaryDir dir{(QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm") : QDir::tempPath())
                      + QStringLiteral("/kyfuzz-session-XXXXXX")};
    QDomDocument session;
    // One project for every input: its script engine costs more than a
    // check.
    KyReference<KyProject> project{new KyProject(QStringLiteral("fuzz"), dir.path())};
    Scratch() { session.setContent(QByteArray(SessionElement)); }
};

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
    const QString sessionDirectory = directory + QStringLiteral("/session_20200101_000000");
    const QString metadata = sessionDirectory + QLatin1Char('/') + KySessionMetadataFile::fileName();
    const QString marker = sessionDirectory + QLatin1Char('/') + KySessionMetadataFile::recordStateFileName();
    // What the input before left or wrote; the log data file stays.
    for (const QString& file : {metadata, metadata + KySessionMetadataFile::backupSuffix(), marker})
        QFile::remove(file);
    if (!QFileInfo::exists(sessionDirectory)) {
        QDir().mkpath(sessionDirectory);
        write(sessionDirectory + QStringLiteral("/log_data_ID7_S3.clg"), "\x01\x02\x03\x04", 4);
    }
    const char* rest = reinterpret_cast<const char*>(data + 1);
    write((data[0] & 1) ? metadata : metadata + KySessionMetadataFile::backupSuffix(), rest, qint64(size - 1));
    if (data[0] & 2)
        write(marker, "", 0);

    KyProject* project = scratch.project.data();
    QDomElement element = scratch.session.documentElement();
    KyReference<KySession> session(new KySession(project->getRecordTimer()));
    session->load(project, element);
    session->checkSessionIntegrity(project, false);

    QDomDocument document;
    for (const QString& path : {metadata, metadata + KySessionMetadataFile::backupSuffix()}) {
        QFile file(path);
        const QByteArray held = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        if (KySessionMetadataFile::read(path, document)) {
            KyFuzz::checkAcceptedDocument(document, kyMaxXmlDepth);
            KyFuzz::checkAcceptedSavedBytes(held, kyMaxXmlDepth);
        }
    }
    for (const KyReference<KyBookmark>& bookmark : session->getBookmarkList())
        bookmark->getObjectText();
    return 0;
}
