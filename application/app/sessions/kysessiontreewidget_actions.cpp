// The session tree's context menus and what their actions do: search,
// groups, imports, exports, clones, integrity checks and new projects.
// GUI thread only.
#include "kysessiontreewidget.h"

#include "kydatasource.h"
#include "kydialogprovider.h"
#include "kyexporter.h"
#include "kyexporttarget.h"
#include "kyfiledialog.h"
#include "kyglobalimporter.h"
#include "kyglobalimporterfactory.h"
#include "kyglobalsettings.h"
#include "kylogdatafile.h"
#include "kymenurunner.h"
#include "kysession.h"
#include "kysessionaction.h"
#include "kysessionactionfactory.h"
#include "kysessiongroup.h"
#include "kysessionpaths.h"
#include "kysessionservices.h"
#include "kysessiontreeitem.h"
#include "kysystemutil.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

#include <algorithm>

// Builds a context menu for the clicked tree item and carries out what the chosen entry asks for.
// Session slots work on highlightedSession(), while the group, search and removal slots read the
// current item and, where the group matters, its parent. Video, session import and sync come from
// KySessionServices::current(); the menu uses it to decide what to show, and the slots check it
// again before acting. Both export paths ask for a place, remember it in the global settings,
// write one file per log data file or session, and pass the targets that were not written to
// reportUnwritten().
Q_DECLARE_LOGGING_CATEGORY(lcSessionTree)

namespace {
// Gives an empty string when there is no settings instance, so callers need no check of their own.
QString setting(const char* key)
{
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    return settings ? settings->getString(QLatin1String(key)) : QString();
}

void storeSetting(const char* key, const QString& value)
{
    // The counted reference lives for the whole if statement; without a settings instance the
    // value is dropped silently.
    if (const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance())
        settings->setString(QLatin1String(key), value, true);
}

QWidget* topLevelWindow()
{
    return KySystemUtil::getApplicationTopLevelWindow();
}

} // namespace

// --- Actions of items and services ----------------------------------------------

void KySessionTreeWidget::addGlobalImporterActions(KySessionTreeItem* item)
{
    for (const KyReference<KyGlobalImporter>& importer : KyGlobalImporterFactory::instance()->getImporterList()) {
        QAction* action = importer->getGlobalAction();
        // An importer has one action, but that action is added to every item this is called for.
        // The list makes sure the action is connected once; a second connection would start the
        // import twice per click. Qt::UniqueConnection cannot do this job for a lambda.
        if (!m_connectedImporters.contains(importer)) {
            KyGlobalImporter* raw = importer.data();
            connect(action, &QAction::triggered, this, [this, raw] {
                // The project is looked up when the action fires, because the connection outlives
                // a change of project and m_project may be null by then.
                if (m_project)
                    raw->import(m_project.data(), nullptr, nullptr);
            });
            connect(raw, &KyGlobalImporter::updateSession, this, &KySessionTreeWidget::updateSession,
                    Qt::UniqueConnection);
            // The list also holds a counted reference, which keeps the raw pointer captured above
            // valid.
            m_connectedImporters.append(importer);
        }
        item->addAction(action);
    }
}

// Called for every context menu, so the visibility follows the services that are current at that
// moment.
void KySessionTreeWidget::updateServiceActions()
{
    const KySessionServices& services = KySessionServices::current();
    m_importVideoAction->setVisible(services.hasVideo());
    m_importSessionAction->setVisible(services.hasSessionImport());
    m_syncAction->setVisible(services.hasSync());
}

// --- Context menu -------------------------------------------------------------------------

QMenu* KySessionTreeWidget::createContextMenu(const QPoint& point)
{
    QTreeWidgetItem* at = itemAt(point);
    // The type check must come before the static_cast below, which is only valid for
    // KySessionTreeItem. A project that is not idle gets no menu at all, so none of these entries
    // can be started from here while it is busy.
    if (!at || at->type() != KySessionTreeItem::ItemType || !m_project
        || m_project->getCurrentState() != KyProject::Idle)
        return nullptr;
    updateServiceActions();
    KySessionTreeItem* item = static_cast<KySessionTreeItem*>(at);
    KyComponent* component = item->getComponent();
    KyProject* project = m_project.data();
    // The widget is the parent, so a menu left over would live as long as the tree;
    // showContextMenu() therefore deletes it after use.
    QMenu* menu = new QMenu(this);

    if (KySession* session = qobject_cast<KySession*>(component)) {
        addImportVideoMenu(menu, session);
        for (const KyReference<KyGlobalImporter>& importer : KyGlobalImporterFactory::instance()->getImporterList())
            importer->constructSessionImportMenu(project, menu, session);
        for (const KyReference<KySessionAction>& sessionAction :
             KySessionActionFactory::instance()->getSessionActionList()) {
            QAction* action = sessionAction->getAction();
            // The action belongs to the session action and is used again for each menu. Dropping
            // its earlier connections to this widget first keeps one click from running it once
            // per menu opened so far. Connections to other receivers stay.
            disconnect(action, nullptr, this, nullptr);
            KySessionAction* raw = sessionAction.data();
            connect(action, &QAction::triggered, this, [this, raw] {
                // The session is fetched when the action fires, not when the menu is built, so the
                // lambda holds no session pointer that could go stale.
                KySession* highlighted = highlightedSession();
                if (m_project && highlighted)
                    raw->run(this, m_project.data(), highlighted, QString());
            });
            menu->addAction(action);
        }
        // The integrity check is offered only for a session that has a directory of its own, and
        // cloning only for a cropped one.
        if (!session->getSessionSubDirectory().isEmpty())
            menu->addAction(m_checkIntegrityAction);
        if (session->isCropped())
            menu->addAction(m_cloneAction);
        menu->addAction(m_createProjectFromSessionAction);
        // Sets the check mark to the session's present state before the menu opens;
        // showContextMenu() reads it back after the menu has closed.
        m_showUTCAction->setChecked(session->getShowUTCDateTime());
        menu->addAction(m_showUTCAction);
    }

    for (QAction* action : item->actions())
        menu->addAction(action);
    // An item may have no component; it then offers only the actions attached to the item itself.
    if (component)
        menu->addActions(component->actions(menu));

    if (KySessionGroup* group = qobject_cast<KySessionGroup*>(component)) {
        addExportAllMenu(menu, group);
        // Creating a project needs a user group with at least one session; the export menu is
        // added for every group.
        if (isUserGroup(group) && !group->getSessionList().isEmpty())
            menu->addAction(m_createProjectFromGroupAction);
    }
    return menu;
}

void KySessionTreeWidget::showContextMenu(QPoint point)
{
    QMenu* menu = createContextMenu(point);
    if (!menu)
        return;
    // The menu runs while events are still handled, and an entry may remove the session from the
    // project. The counted reference keeps it alive for the write-back below. It is looked up
    // before the menu runs, while point still refers to the item clicked.
    KyReference<KySession> session(qobject_cast<KySession*>(KySessionTreeItem::componentOf(itemAt(point))));
    if (!menu->actions().isEmpty()) {
        KyMenuRunner::exec(menu, viewport()->mapToGlobal(point));
        if (session) {
            qCDebug(lcSessionTree) << " session " << session.data() << m_showUTCAction->isChecked();
            // This also runs when the menu is dismissed. The check mark then still has the value
            // set while building the menu, so the session gets its own state back.
            session->setShowUTCDateTime(m_showUTCAction->isChecked());
        }
    }
    // Frees the submenus and the entries created by text. Actions that were only added, such as
    // m_cloneAction, are not owned by the menu and survive for the next one.
    delete menu;
}

void KySessionTreeWidget::addImportVideoMenu(QMenu* menu, KySession* session)
{
    const KySessionServices& services = KySessionServices::current();
    if (!services.hasVideo())
        return;
    QList<KyDataSource*> videoSources;
    for (const KyReference<KySource>& source : m_project->getDataSourceList()) {
        KyDataSource* dataSource = qobject_cast<KyDataSource*>(source.data());
        if (dataSource && services.isVideoSource(dataSource))
            videoSources << dataSource;
    }
    // The video sources that already have a file in this session; they are left out of the menu
    // below.
    QSet<KyDataSource*> inSession;
    for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
        const KyReference<KyDataSource> source = file->getSource();
        if (source && services.isVideoSource(source.data()))
            inSession.insert(source.data());
    }
    QMenu* sub = menu->addMenu(QStringLiteral("Import video"));
    connect(sub->addAction(QStringLiteral("To new video source")), &QAction::triggered, this,
            &KySessionTreeWidget::onSessionImportToNewVideo);
    // The number counts all video sources of the project, including those skipped. With three
    // sources of which the first is already in the session, the entries are "To Video 1" and "To
    // Video 2", so a source has the same number in each session's menu.
    for (int i = 0; i < videoSources.size(); ++i) {
        KyDataSource* source = videoSources.at(i);
        if (inSession.contains(source))
            continue;
        QAction* action = sub->addAction(QStringLiteral("To Video ") + QString::number(i) + QLatin1Char(' ')
                                         + services.videoDeviceName(source));
        // Stores the id instead of a pointer. onSessionImportToVideoSource() looks the source up
        // again and copes with one that has gone in the meantime.
        action->setData(QVariant::fromValue<quint64>(source->getObjectID()));
        connect(action, &QAction::triggered, this, &KySessionTreeWidget::onSessionImportToVideoSource);
    }
}

void KySessionTreeWidget::addExportAllMenu(QMenu* menu, KySessionGroup* group)
{
    // Sources by object id: two sources of the same name keep their own
    // files. Listed by name, ties by id.
    struct Entry
    {
        KyReference<KyDataSource> source;
        QString text;
        QList<KyReference<KyLogDataFile>> files;
    };
    // Maps a source id to its position in entries. The positions hold only until the sort below,
    // after which the map is no longer used.
    QHash<quint64, int> byId;
    QList<Entry> entries;
    for (const KyReference<KySession>& session : group->getSessionList()) {
        for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
            const KyReference<KyDataSource> source = file->getSource();
            if (!source)
                continue;
            const quint64 id = source->getObjectID();
            auto it = byId.constFind(id);
            if (it == byId.constEnd()) {
                // The size before the append is the position the new entry will get: the first
                // source gets 0, the next new one 1. Inserting into the map must therefore come
                // before appending to the list.
                it = byId.insert(id, entries.size());
                entries.append(Entry{source, source->getObjectText(), {}});
            }
            entries[*it].files.append(file);
        }
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.text != b.text)
            return a.text < b.text;
        return a.source->getObjectID() < b.source->getObjectID();
    });

    QMenu* sub = menu->addMenu(QStringLiteral("Export all"));
    // The lambdas hold the group by counted reference, so it stays alive until the menu and its
    // actions are deleted.
    const KyReference<KySessionGroup> keepGroup(group);
    connect(sub->addAction(QStringLiteral("To Vector BLF")), &QAction::triggered, this, [this, keepGroup] {
        exportGroupToVector(keepGroup.data(), QStringLiteral("Export session to Vector BLF"),
                            QStringLiteral("ExportBLFDirectory"), QStringLiteral("Select BLF directory"),
                            QStringLiteral(".blf"));
    });
    connect(sub->addAction(QStringLiteral("To Vector ASC")), &QAction::triggered, this, [this, keepGroup] {
        exportGroupToVector(keepGroup.data(), QStringLiteral("Export session to Vector ASC"),
                            QStringLiteral("ExportASCDirectory"), QStringLiteral("Select ASC directory"),
                            QStringLiteral(".asc"));
    });
    for (const Entry& entry : entries) {
        const QList<KyReference<KyExporter>> exporters = entry.source->exporters();
        // A source without exporters gets no submenu, since it would be empty.
        if (exporters.isEmpty())
            continue;
        QMenu* sourceMenu = sub->addMenu(entry.source->getIcon(), entry.text);
        for (const KyReference<KyExporter>& exporter : exporters) {
            // The lambda needs its own copy, because entries is gone when this method returns. The
            // references in the list keep the files alive until the menu is deleted.
            const QList<KyReference<KyLogDataFile>> files = entry.files;
            connect(sourceMenu->addAction(exporter->getObjectText()), &QAction::triggered, this,
                    [this, exporter, files] { exportFilesOfSource(exporter.data(), files); });
        }
    }
}

// --- Exports ---------------------------------------------------------------------------

void KySessionTreeWidget::reportUnwritten(const QString& what, const QStringList& unwritten)
{
    if (unwritten.isEmpty())
        return;
    // The log gets the targets as they were built, the message box shows them with the platform's
    // separators. Without a project only the message box remains.
    if (m_project)
        m_project->logMessage(QStringLiteral("WARNING: export did not write: ") + unwritten.join(QStringLiteral(", ")));
    QStringList shown;
    for (const QString& target : unwritten)
        shown << QDir::toNativeSeparators(target);
    KyDialogProvider::current()->showMessage(
        KyDialogProvider::Warning, topLevelWindow(), QStringLiteral("Export failed"),
        QStringLiteral("%1 did not write:\n%2\nThe project log tells why.").arg(what, shown.join(QLatin1Char('\n'))));
}

void KySessionTreeWidget::exportFilesOfSource(KyExporter* exporter, const QList<KyReference<KyLogDataFile>>& files)
{
    QString directory = setting("export_directory_path");
    if (directory.isEmpty())
        directory = QDir::homePath();
    const QString chosen = KyFileDialog::getSaveFileName(topLevelWindow(), exporter->getObjectText(), directory,
                                                         exporter->getFileExtension());
    // An empty name means the dialog was cancelled; the stored directory then stays as it was.
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    storeSetting("export_directory_path", info.absolutePath());
    const int slash = chosen.lastIndexOf(QLatin1Char('/'));
    const QString dirPath = slash >= 0 ? chosen.left(slash) : QString();
    const QString fileName = slash >= 0 ? chosen.mid(slash + 1) : chosen;
    // The base ends at the first dot, while the suffix starts at the last one. Choosing
    // "/data/run.v1.asc" gives the directory "/data", the base "run" and the suffix ".asc", so the
    // files are "/data/run_000.asc", "/data/run_001.asc" and so on.
    const QString base = fileName.section(QLatin1Char('.'), 0, 0);
    const int lastDot = fileName.lastIndexOf(QLatin1Char('.'));
    // A name typed without an extension gets the format's.
    const QString suffix = lastDot >= 0 ? fileName.mid(lastDot)
                                        : KyExportTarget::suffixOfFilter(exporter->getFileExtension());
    QStringList unwritten;
    for (int i = 0; i < files.size(); ++i) {
        // The number is the position in files, padded to at least three digits: 7 gives "_007" and
        // 1000 gives "_1000". The chosen name itself is never written without a number, even for a
        // single file.
        QString target = base + QStringLiteral("_%1").arg(i, 3, 10, QLatin1Char('0')) + suffix;
        if (!dirPath.isEmpty())
            target = dirPath + QLatin1Char('/') + target;
        // Must be taken before the export, as wroteSince() compares against it to tell a fresh
        // file from one that was already there.
        const QByteArray before = KyExportTarget::beforeExport(target);
        exporter->exportLogFile(files.at(i).data(), target);
        if (!KyExportTarget::wroteSince(target, before)) {
            // Read right after this file's export, because the same exporter goes on to the next
            // file. A failure does not stop the loop; the remaining files are still tried.
            const QString reason = exporter->lastExportError();
            unwritten << (reason.isEmpty() ? target : target + QStringLiteral(" (") + reason + QLatin1Char(')'));
        }
    }
    reportUnwritten(exporter->getObjectText(), unwritten);
}

void KySessionTreeWidget::exportGroupToVector(KySessionGroup* group, const QString& actionName,
                                              const QString& directoryKey, const QString& title,
                                              const QString& suffix)
{
    const KyReference<KySessionAction> action = KySessionActionFactory::instance()->findSessionAction(actionName);
    // Without an action of that name nothing happens, and the user is not asked for a directory.
    if (!action || !m_project || !group)
        return;
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    const QString start = settings ? settings->getString(directoryKey) : QString();
    const QString directory = KyFileDialog::getExistingDirectory(topLevelWindow(), title, start);
    if (directory.isEmpty())
        return;
    if (settings)
        settings->setString(directoryKey, directory, true);

    // One file per session, named after the last part of its directory (a
    // cloned session's "cloned-sessions/x" gives x), else after its display
    // name; equal names are told apart by "_2", "_3" ... A target counts as
    // written only when this run wrote it, not when an earlier one left it.
    QSet<QString> used;
    QStringList unwritten;
    // A local copy of the list, so the loop is not disturbed if running the action changes the
    // group; the references keep the sessions alive.
    const QList<KyReference<KySession>> sessions = group->getSessionList();
    for (const KyReference<KySession>& session : sessions) {
        const QString subDirectory = session->getSessionSubDirectory();
        QString name = subDirectory.isEmpty() ? KySessionPaths::toDirectoryNamePart(session->getDisplayName())
                                              : subDirectory.section(QLatin1Char('/'), -1);
        // Without a name the target would be only the directory and the suffix, so such a session
        // gets no file.
        if (name.isEmpty())
            continue;
        QString unique = name;
        // Tries numbers until one is free in this run. Three sessions named "run" give "run",
        // "run_2" and "run_3"; if another session has already taken "run_2", the second "run"
        // becomes "run_3". Files already in the directory are not considered.
        for (int n = 2; used.contains(unique); ++n)
            unique = name + QStringLiteral("_%1").arg(n);
        used.insert(unique);
        const QString target = directory + QLatin1Char('/') + unique + suffix;
        const QByteArray before = KyExportTarget::beforeExport(target);
        // The target passed here has to be the path given to beforeExport() and wroteSince(), or
        // the check would look at a different file.
        action->run(this, m_project.data(), session.data(), target);
        if (!KyExportTarget::wroteSince(target, before))
            unwritten << target;
    }
    reportUnwritten(actionName, unwritten);
}

// --- Action slots ---------------------------------------------------------------------

void KySessionTreeWidget::onSearchActionTriggered()
{
    if (!m_project)
        return;
    QTreeWidgetItem* current = currentItem();
    KyComponent* component = KySessionTreeItem::componentOf(current);
    KySessionGroup* group = nullptr;
    KySession* session = qobject_cast<KySession*>(component);
    // A session can be in several groups, so the group comes from the parent of the selected item,
    // not from the session. For a selected group only the group is passed on, and for other items
    // both are null.
    if (session)
        group = qobject_cast<KySessionGroup*>(KySessionTreeItem::componentOf(current->parent()));
    else
        group = qobject_cast<KySessionGroup*>(component);
    m_project->openSearchDialog(group, session);
}

void KySessionTreeWidget::onNewSessionGroupTriggered()
{
    if (!m_project)
        return;
    QTreeWidgetItem* current = currentItem();
    if (!current)
        return;
    KyReference<KySessionGroup> group(new KySessionGroup(m_project.data()));
    group->setName(QStringLiteral("New session group"));
    // When the current item is not a group, for example a session, the cast gives null and the new
    // group is added without a parent group.
    m_project->addNewSessionGroup(group, qobject_cast<KySessionGroup*>(KySessionTreeItem::componentOf(current)));
    current->setExpanded(true);
}

void KySessionTreeWidget::onRemoveSessionFromGroupTriggered()
{
    QTreeWidgetItem* current = currentItem();
    if (!m_project || !current)
        return;
    KySessionGroup* group = qobject_cast<KySessionGroup*>(KySessionTreeItem::componentOf(current->parent()));
    KySession* session = qobject_cast<KySession*>(KySessionTreeItem::componentOf(current));
    // A session cannot be taken out of the "all sessions" group this way. Only the group is
    // changed here; the tree follows its signals.
    if (group && session && group != m_project->getAllSessionsGroup().data())
        group->removeSession(session);
}

void KySessionTreeWidget::onCheckSessionIntegrity()
{
    // The counted reference keeps the session alive while the check runs.
    const KyReference<KySession> session(highlightedSession());
    if (m_project && session)
        session->checkSessionIntegrity(m_project.data(), true);
}

void KySessionTreeWidget::onCloneSession()
{
    KySession* session = highlightedSession();
    if (!m_project || !session)
        return;
    // Cloning can give null; nothing is added to the project then.
    const KyReference<KySession> clone = KySession::cloneSesssionFrom(m_project.data(), session);
    if (clone)
        m_project->addNewSession(clone);
}

void KySessionTreeWidget::offerToOpen(const QString& directory)
{
    // An empty directory means no project was created, so there is nothing to ask.
    if (directory.isEmpty())
        return;
    if (KyDialogProvider::current()->askYesNo(topLevelWindow(), QStringLiteral("Info"),
                                              QStringLiteral("Do you want to open the newly created project?")))
        emit openNewProject(directory);
}

void KySessionTreeWidget::onCreateProjectFromSession()
{
    KySession* session = highlightedSession();
    if (!m_project || !session)
        return;
    offerToOpen(m_project->createProjectFromSession(window(), session));
}

void KySessionTreeWidget::onCreateProjectFromSessionGroup()
{
    // Works on the current item, unlike onCreateProjectFromSession(), which uses the highlighted
    // session. With a session selected the cast gives null and nothing happens.
    KySessionGroup* group = qobject_cast<KySessionGroup*>(KySessionTreeItem::componentOf(currentItem()));
    if (!m_project || !group)
        return;
    offerToOpen(m_project->createProjectFromSessionGroup(window(), group));
}

QString KySessionTreeWidget::chooseVideoFile()
{
    const QString file = KyFileDialog::getOpenFileName(
        topLevelWindow(), QStringLiteral("Select video file"), setting("VideoImportDirectory"),
        QStringLiteral("Video files (*.mp4 *.avi *.mpeg *.mov *.mkv *.vpcap)"));
    // Remembered only after a real choice; cancelling keeps the earlier directory and gives the
    // callers an empty string to stop on.
    if (!file.isEmpty())
        storeSetting("VideoImportDirectory", QFileInfo(file).absolutePath());
    return file;
}

void KySessionTreeWidget::onImportVideoActionTriggered()
{
    const KySessionServices& services = KySessionServices::current();
    if (!m_project || !services.hasVideo())
        return;
    const QString file = chooseVideoFile();
    if (!file.isEmpty())
        services.importVideo(m_project.data(), file);
}

void KySessionTreeWidget::onSessionImportToNewVideo()
{
    const KySessionServices& services = KySessionServices::current();
    // Held by counted reference because the file dialog handles events while it is open, and the
    // session could be removed before the import starts.
    const KyReference<KySession> session(highlightedSession());
    if (!m_project || !session || !services.hasVideo())
        return;
    const QString file = chooseVideoFile();
    if (file.isEmpty())
        return;
    // The null source is what sets this call apart from onSessionImportToVideoSource(), which
    // passes the chosen one.
    services.importVideoToSession(m_project.data(), file, session.data(), nullptr);
    updateSession(session.data());
}

void KySessionTreeWidget::onSessionImportToVideoSource()
{
    const KySessionServices& services = KySessionServices::current();
    const KyReference<KySession> session(highlightedSession());
    // sender() is only set while a signal is being delivered, so calling this slot directly ends
    // at the check below.
    QAction* action = qobject_cast<QAction*>(sender());
    if (!m_project || !session || !action || !services.hasVideo())
        return;
    // Turns the id stored by addImportVideoMenu() back into a source. It may be missing or no
    // longer count as a video source, hence the check before the user is asked for a file.
    const KyReference<KyDataSource> source = m_project->getDataSourceMatching(action->data().toULongLong());
    if (!source || !services.isVideoSource(source.data()))
        return;
    const QString file = chooseVideoFile();
    if (file.isEmpty())
        return;
    services.importVideoToSession(m_project.data(), file, session.data(), source.data());
    // Refreshes the session's items in the tree after the import.
    updateSession(session.data());
}

void KySessionTreeWidget::onSessionImportActionTriggered()
{
    const KySessionServices& services = KySessionServices::current();
    if (!m_project || !services.hasSessionImport())
        return;
    const QString directory = KyFileDialog::getExistingDirectory(this, QStringLiteral("Select session directory"),
                                                                 setting("SessionImportDirectory"));
    if (directory.isEmpty())
        return;
    storeSetting("SessionImportDirectory", directory);
    QFile file(directory + QDir::separator() + QStringLiteral("Pelkora.session"));
    QString text;
    bool haveData = false;
    // The metadata file is optional: if it cannot be opened, the import goes ahead without its
    // text.
    if (file.open(QIODevice::ReadOnly)) {
        haveData = true;
        text = QString::fromUtf8(file.readAll());
        const QString name = QDir(directory).dirName();
        // The parser is itself an optional service and is tested before the call. A parse failure
        // is only logged; the text is still handed to the import below.
        if (services.parseSessionMetadata && !services.parseSessionMetadata(name, text))
            m_project->logMessage(QStringLiteral("WARNING: failed to parse Pelkora.session for: ") + name);
    }
    // The pointer tells a missing file from an empty one: null when the file was not read,
    // otherwise the address of the text, even if that is empty. The text is a local variable and
    // lives only until this method returns.
    services.importSession(m_project.data(), directory, haveData ? &text : nullptr, false);
}

void KySessionTreeWidget::onSessionSyncActionTriggered()
{
    const KySessionServices& services = KySessionServices::current();
    // The tree is passed as the first argument, and without a project or the sync service the slot
    // does nothing.
    if (m_project && services.hasSync())
        services.runSyncDialog(this, m_project.data());
}
