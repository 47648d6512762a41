// The hash of a project's script texts and its entry in the trust list of
// the global settings. GUI thread only.
#include "kyprojecttrust.h"

#include "kyglobalsettings.h"
#include "kyproject.h"
#include "kyquickbasepresenter.h"
#include "kyscriptletcomponent.h"
#include "kyscripttrigger.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDataStream>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

// Walks triggers, scriptlets and presenters in list order and feeds one stream, so reordering
// scripts changes the hash just as editing them does.
QByteArray KyProjectTrust::scriptHash(KyProject* project)
{
    if (!project)
        return QByteArray();
    // Each text as UTF-8 after its length, so that no two different sets of
    // texts give the same stream; a null text and an empty one (as read back
    // from the project file) are the same.
    QByteArray stream;
    QDataStream out(&stream, QIODevice::WriteOnly);
    // writeBytes puts a 4-byte length before the raw bytes: "ab", "c" is written as 2 ab 1 c,
    // while "a", "bc" is written as 1 a 2 bc.
    const auto add = [&out](const QByteArray& bytes) { out.writeBytes(bytes.constData(), uint(bytes.size())); };
    const auto addText = [&add](const QString& text) { add(text.toUtf8()); };
    // Kept apart from the digest because SHA-256 of an empty stream is still 32 bytes and would
    // not read as "no scripts".
    bool any = false;

    for (const KyReference<KyTrigger>& trigger : project->getTriggerList()) {
        const auto* scripted = qobject_cast<KyScriptTrigger*>(trigger.data());
        if (!scripted)
            continue;
        const QString reset = scripted->getResetCondition();
        if (scripted->getInit().isEmpty() && scripted->getBody().isEmpty() && reset.isEmpty())
            continue;
        add("trigger");
        // All three fields are written even when empty, so moving a text from init to body changes
        // the hash.
        addText(scripted->getInit());
        addText(scripted->getBody());
        addText(reset);
        any = true;
    }
    for (const KyReference<KyScriptletComponent>& scriptlet : project->getScriptletList()) {
        const QScriptProgram program = scriptlet->getProgram();
        if (program.isNull())
            continue;
        add("scriptlet");
        addText(program.sourceCode());
        any = true;
    }
    for (const KyReference<KyPresenter>& presenter : project->getPresenterList()) {
        const auto* quick = qobject_cast<KyQuickBasePresenter*>(presenter.data());
        // QML from a non-local URL, such as a qrc one, is not hashed and does not count as script
        // text.
        if (!quick || !quick->getQMLSource().isLocalFile())
            continue;
        QFile file(quick->getQMLSource().toLocalFile());
        add("qml");
        add(file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray());
        // Also set when the file could not be opened, so such a project still needs an entry in
        // the trust list.
        any = true;
    }
    return any ? QCryptographicHash::hash(stream, QCryptographicHash::Sha256) : QByteArray();
}

QString KyProjectTrust::folderKey(const QString& directory)
{
    const QFileInfo info(directory);
    // Resolves symbolic links, so a link and its target share one entry; the result is empty when
    // the path does not exist.
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool KyProjectTrust::isTrusted(KyProject* project, const KyGlobalSettings* settings)
{
    if (!project)
        return false;
    if (project->isReadOnlyResource())
        return true;
    const QByteArray hash = scriptHash(project);
    // Has to come before the settings test, so that a project without scripts passes even with
    // null settings. Past this point the hash is not empty, so an empty stored value cannot match.
    if (hash.isEmpty())
        return true;
    return settings && settings->getTrustedScriptHash(folderKey(project->getDirectory())) == hash;
}

void KyProjectTrust::remember(KyProject* project, KyGlobalSettings* settings)
{
    if (!project || !settings || project->isReadOnlyResource())
        return;
    // Computed anew from the texts and QML files as they are at this call; a later edit makes the
    // entry stop matching until remember runs again.
    const QByteArray hash = scriptHash(project);
    if (!hash.isEmpty())
        settings->setTrustedScriptHash(folderKey(project->getDirectory()), hash);
}
