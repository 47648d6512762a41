#ifndef KYTESTPROJECTSESSION_H
#define KYTESTPROJECTSESSION_H

// Recorded-looking sessions for project tests, without a record run: the
// session directory below the project's record directory, one log data file
// (4 bytes) per source and the metadata file "Pelkora.session".
//
//     KyReference<KySession> s = kyMakeTestSession(project, "run1", {source});
//     project->addNewSession(s);

#include "kydatasource.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kyreference.h"
#include "kysession.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

// subDirectory: relative to the record directory ("/"-separated);
// cloneCount > 0 makes a cloned session.
inline KyReference<KySession> kyMakeTestSession(KyProject* project, const QString& subDirectory,
                                                const QList<KyDataSource*>& sources, int cloneCount = 0)
{
    QDir(project->getRecordDirectory()).mkpath(subDirectory);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Session"));
    element.setAttribute(QStringLiteral("object_id"), QString::number(project->nextObjectID()));
    element.setAttribute(QStringLiteral("session_directory"), subDirectory);
    element.setAttribute(QStringLiteral("display_name"), subDirectory);
    element.setAttribute(QStringLiteral("start_time"), QStringLiteral("2024-03-01T10:00:00"));
    element.setAttribute(QStringLiteral("end_time_in_us"), QStringLiteral("1000000"));
    if (cloneCount > 0)
        element.setAttribute(QStringLiteral("clone_count_id"), QString::number(cloneCount));
    KyReference<KySession> session(new KySession(project->getRecordTimer()));
    session->load(project, element);
    for (KyDataSource* source : sources) {
        KyReference<KyLogDataFile> file(new KyLogDataFile(project, session.data(), source, source->getObjectID()));
        file->setObjectID(project->nextObjectID());
        file->setProjectDirectory(project->getRecordDirectory());
        file->setSuffix(QStringLiteral("tst"));
        QFile out(file->getPathAndFileName());
        if (out.open(QIODevice::WriteOnly))
            out.write("data");
        session->addLogFile(file.data());
    }
    session->saveSessionMetadata(project);
    return session;
}

#endif // KYTESTPROJECTSESSION_H
