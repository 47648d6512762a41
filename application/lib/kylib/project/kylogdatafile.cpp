/*
 * Ties a recorded file on disk to the data source whose object id is part of the file's name.
 * Paths are computed afresh from the ids, the suffix and the directories, so setProjectDirectory()
 * has to come before any use of a path. Changing the source therefore means renaming the file:
 * setSourceI() does this, saves the project and renames back if the save fails. The sources on
 * offer are those of exactly the remembered class, and the project's signals keep that choice
 * current. Removing, renaming and exporting go ahead only when the file lies inside the project
 * directory.
 */
#include "kylogdatafile.h"

#include "kydatasource.h"
#include "kydialogprovider.h"
#include "kyexporter.h"
#include "kyexporttarget.h"
#include "kyproject.h"
#include "kyprojectfile.h"
#include "kypropertydescriptor.h"
#include "kysession.h"
#include "kysessionpaths.h"
#include "kysystemutil.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegExp>
#include <QtGui/QIcon>
#include <QtGui/QRegExpValidator>
#include <QtWidgets/QAction>

KyLogDataFile::KyLogDataFile(KyProject* project, KySession* session, KyDataSource* source, quint64 sourceObjectId)
    : m_project(project)
    , m_session(session)
    , m_source(source)
    , m_suffix(QStringLiteral("logx"))
    , m_sourceObjectId(sourceObjectId)
{
    setDragEnabled(true);
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::LineEdit, QStringLiteral("displayName"),
                                         QStringLiteral("Display name")));
    // A live source overrides the id passed in. Its class is remembered here and does not change
    // later, not even in setSourceI(). With a null source the class stays null, so the source
    // choice is not offered and candidateSources() is empty.
    if (source) {
        m_sourceClass = source->metaObject();
        m_sourceObjectId = source->getObjectID();
        rebuildExportActions();
        addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("sourceI"),
                                             QStringLiteral("Source")));
        if (source->isSyncOffsetAdjustable()) {
            addProperty(new KyPropertyDescriptor(
                this, KyPropertyDescriptor::LineEdit, QStringLiteral("syncStartDelay"),
                QStringLiteral("Sync offset(us)"),
                new QRegExpValidator(QRegExp(QStringLiteral("[\\+\\-_]{1}[0-9]+")))));
        }
    }
    if (project) {
        connect(project, &KyProject::newSourceAdded, this, &KyLogDataFile::onSourceAdded);
        connect(project, &KyProject::componentRemoved, this, &KyLogDataFile::onSourceComponentRemoved);
    }
}

KyLogDataFile::~KyLogDataFile() = default;

void KyLogDataFile::rebuildExportActions()
{
    // The actions go first: their lambdas hold plain pointers to exporters that the old
    // m_exporters list keeps alive, and the assignment below lets that list go.
    qDeleteAll(m_exportActions);
    m_exportActions.clear();
    m_exporters = m_source ? m_source->exporters() : QList<KyReference<KyExporter>>();
    for (const KyReference<KyExporter>& exporter : qAsConst(m_exporters)) {
        auto* action = new QAction(exporter->getObjectText(), this);
        KyExporter* e = exporter.data(); // held by m_exporters as long as the action lives
        connect(action, &QAction::triggered, this, [this, e]() { onExportAction(e); });
        m_exportActions.append(action);
    }
}

KyReference<KyDataSource> KyLogDataFile::getSource() const
{
    return m_source;
}

void KyLogDataFile::setSuffix(const QString& suffix)
{
    if (!KySessionPaths::isSafeSuffix(suffix)) {
        qWarning() << "KyLogDataFile: rejected log-data file suffix" << suffix;
        return;
    }
    m_suffix = suffix;
}

// Stores the value and nothing more. setSyncStartDelayS() is the way in that also emits the
// signal, clears the views and refreshes the source.
void KyLogDataFile::setSyncStartDelay(qint64 delayInUs)
{
    m_syncStartDelay = delayInUs;
}

void KyLogDataFile::setProjectDirectory(const QString& directory)
{
    m_projectDirectory = directory;
}

void KyLogDataFile::setDisplayName(const QString& name)
{
    // An unchanged name sends no signals. An empty name is allowed and makes getDisplayText() fall
    // back to the suffix and the object id.
    if (name == m_displayName)
        return;
    m_displayName = name;
    emit displayNameChanged();
    emit update(this);
}

QString KyLogDataFile::getFileName() const
{
    return QStringLiteral("log_data_ID%1_S%2.%3").arg(getObjectID()).arg(m_sourceObjectId).arg(m_suffix);
}

// Works for any source id, not just the current one. With directory "/rec", session sub-directory
// "s1", object id 7, source id 3 and suffix "logx" the result is "/rec/s1/log_data_ID7_S3.logx";
// without a session, or with an empty sub-directory, it is "/rec/log_data_ID7_S3.logx". The name
// pattern repeats the one in getFileName(), so the two have to change together.
QString KyLogDataFile::pathFor(quint64 sourceObjectId) const
{
    const QString name =
        QStringLiteral("log_data_ID%1_S%2.%3").arg(getObjectID()).arg(sourceObjectId).arg(m_suffix);
    const QString sub = m_session ? m_session->getSessionSubDirectory() : QString();
    if (sub.isEmpty())
        return m_projectDirectory + QLatin1Char('/') + name;
    return m_projectDirectory + QLatin1Char('/') + sub + QLatin1Char('/') + name;
}

QString KyLogDataFile::getPathAndFileName() const
{
    return pathFor(m_sourceObjectId);
}

bool KyLogDataFile::fileExists() const
{
    return QFileInfo::exists(getPathAndFileName());
}

qint64 KyLogDataFile::computeLogFileSize()
{
    const QString path = getPathAndFileName();
    // QFileInfo reports size 0 for a missing file, so a lost log file counts as 0 instead of
    // failing.
    qint64 size = QFileInfo(path).size();
    const QFileInfo data(path + QStringLiteral(".data"));
    if (data.exists()) {
        size += data.size();
    } else {
        const QFileInfo video(path + QStringLiteral(".kyx"));
        if (video.exists())
            size += video.size();
    }
    // Kept for getLogFileSizeText() and getLogDataFileSize(), which do not look at the disk and so
    // show the old size until this method runs again.
    m_logFileSize = size;
    return size;
}

QString KyLogDataFile::sizeText(qint64 s)
{
    const qint64 gb = qint64(1) << 30;
    const qint64 mb = qint64(1) << 20;
    if (s >= gb) {
        QString text = QString::number(s / gb);
        const qint64 digit = (s % gb) / 108003328;
        if (digit > 0)
            text += QLatin1Char('.') + QString::number(digit);
        return text + QStringLiteral(" GB");
    }
    if (s >= mb) {
        QString text = QString::number(s / mb);
        // One decimal digit, cut off rather than rounded and left out when it is 0. For 1572864
        // bytes the remainder is 524288, 5242880 / 1048576 gives 5 and the text is "1.5 MB";
        // 2097152 bytes give "2 MB".
        const qint64 digit = (s % mb) * 10 / mb;
        if (digit > 0)
            text += QLatin1Char('.') + QString::number(digit);
        return text + QStringLiteral(" MB");
    }
    // Whole units from here down: 2047 bytes give "1 KB" and 1023 bytes give "1023 b".
    if (s >= 1024)
        return QString::number(s / 1024) + QStringLiteral(" KB");
    return QString::number(s) + QStringLiteral(" b");
}

QString KyLogDataFile::getLogFileSizeText() const
{
    return sizeText(m_logFileSize);
}

QString KyLogDataFile::getDisplayText() const
{
    if (!m_displayName.isEmpty())
        return m_displayName;
    QString text = m_suffix;
    if (!m_suffix.isEmpty())
        text += QStringLiteral(" - ");
    return text + QStringLiteral("Data file ID:%1").arg(getObjectID());
}

const QString KyLogDataFile::getObjectText()
{
    QString text = m_suffix;
    if (!m_suffix.isEmpty())
        text += QStringLiteral(" - ");
    if (m_source)
        return text + QStringLiteral("Log file ID:%1 (%2)").arg(getObjectID()).arg(m_source->getDisplayText());
    return text + QStringLiteral("Log file ID:%1").arg(getObjectID());
}

QString KyLogDataFile::getDataSourceText() const
{
    return m_source ? m_source->getDisplayText() : QStringLiteral("<unknown>");
}

QIcon KyLogDataFile::getIcon()
{
    return m_source ? m_source->getIcon() : QIcon();
}

QList<QAction*> KyLogDataFile::actions(QWidget* parent)
{
    // The export actions still belong to this object, and rebuildExportActions() deletes them when
    // the source changes, so callers must neither delete them nor keep them beyond that.
    return KyComponent::actions(parent) + m_exportActions;
}

bool KyLogDataFile::checkFileLocation()
{
    const QString path = getPathAndFileName();
    // The ".data" name is tested separately, because it may be a symbolic link that leads
    // elsewhere even when the log file itself does not.
    if (KySessionPaths::isInside(m_projectDirectory, path)
        && KySessionPaths::isInside(m_projectDirectory, path + QStringLiteral(".data")))
        return true;
    const QString message = QStringLiteral("ERROR: log data file refused, not inside the record directory: ") + path;
    // The project's log: a log data file's own messages reach no console.
    if (m_project)
        m_project->logMessage(message);
    else
        logMessage(message);
    return false;
}

bool KyLogDataFile::isSharedFile(const QString& path) const
{
    if (!m_project)
        return false;
    // Canonical paths have their symbolic links resolved, so two different names that reach one
    // file compare equal. The result is empty when the file does not exist, and a missing file
    // counts as not shared.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty())
        return false;
    const QList<KyReference<KySession>> sessions = m_project->getAllSessionList();
    for (const KyReference<KySession>& session : sessions) {
        for (const KyReference<KyLogDataFile>& other : session->getLogDataFileList()) {
            // This record's own session is searched too, so the record has to skip itself;
            // otherwise every existing file would look shared.
            if (other.data() != this && QFileInfo(other->getPathAndFileName()).canonicalFilePath() == canonical)
                return true;
        }
    }
    return false;
}

bool KyLogDataFile::remove()
{
    const QString path = getPathAndFileName();
    // The source closes the file before any of the checks, so it is closed even when the removal
    // is then refused.
    if (m_source)
        m_source->closeLogFile();
    if (isSharedFile(path)) {
        logMessage(QStringLiteral("ERROR: failed to remove file: ") + path
                   + QStringLiteral(" (still the file of another log data file)"));
        return false;
    }
    // The location is tested first, so for a path outside the directory the deletion is not even
    // tried.
    if (!KySessionPaths::isInside(m_projectDirectory, path) || !QFile::remove(path)) {
        logMessage(QStringLiteral("ERROR: failed to remove file: ") + path);
        return false;
    }
    // Told only after the file is really gone; the failure paths above return without this call.
    if (m_source)
        m_source->logFileRemoved(this);
    return true;
}

void KyLogDataFile::setup()
{
    if (m_sourceClass && m_project) {
        // setup() runs again whenever the source list changes. The unique connection keeps a
        // repeated run from connecting a source twice, which would call the slot twice for each
        // change of text.
        for (const KyReference<KyDataSource>& s : candidateSources())
            connect(s.data(), &KySource::displayTextChanged, this, &KyLogDataFile::onDisplayTextChanged,
                    Qt::UniqueConnection);
    }
    computeLogFileSize();
}

void KyLogDataFile::sourceListChanged()
{
    setup();
    emit propertyChanged(QStringLiteral("sourceI"));
}

// The order of this list gives the sourceI index its meaning: getSourceI(), getSourceIList() and
// setSourceI() all count in it, so filter and order must stay the same for the three.
QList<KyReference<KyDataSource>> KyLogDataFile::candidateSources() const
{
    QList<KyReference<KyDataSource>> out;
    if (!m_sourceClass || !m_project)
        return out;
    const QList<KyReference<KySource>> sources = m_project->getDataSourceList();
    for (const KyReference<KySource>& s : sources) {
        // The class has to match exactly; a source of a derived class is not a candidate.
        if (s && s->metaObject() == m_sourceClass) {
            KyReference<KyDataSource> ds = s.dynamicCast<KyDataSource>();
            if (ds)
                out.append(ds);
        }
    }
    return out;
}

int KyLogDataFile::getSourceI() const
{
    if (!m_sourceClass || !m_source)
        return -1;
    const QList<KyReference<KyDataSource>> candidates = candidateSources();
    for (int i = 0; i < candidates.size(); ++i) {
        if (candidates.at(i).data() == m_source.data())
            return i;
    }
    // Also reached when the record still holds its source but the project no longer lists it.
    return -1;
}

QStringList KyLogDataFile::getSourceIList() const
{
    QStringList out;
    for (const KyReference<KyDataSource>& s : candidateSources())
        out.append(s->getObjectText());
    return out;
}

void KyLogDataFile::setSourceI(int index)
{
    if (!m_sourceClass)
        return;
    // An index outside the list, or the one already in use, changes nothing and asks nothing.
    // Without a project the list is empty, so the code below always has one.
    const QList<KyReference<KyDataSource>> candidates = candidateSources();
    if (index < 0 || index >= candidates.size())
        return;
    const KyReference<KyDataSource> chosen = candidates.at(index);
    if (chosen.data() == m_source.data())
        return;
    QWidget* parent = KySystemUtil::getApplicationTopLevelWindow();
    if (!KyDialogProvider::current()->askYesNo(
            parent, QStringLiteral("Warning"),
            QStringLiteral("Changing the source of log-file may leave the Pelkora project in inconsistent state "
                           "Are you sure what your are doing?"))) {
        // Nothing has changed yet. The signal lets an editor that already shows the new choice
        // read the old index back.
        setup();
        emit propertyChanged(QStringLiteral("sourceI"));
        return;
    }
    // The path depends on m_sourceObjectId, so the old one is taken before the members change and
    // the new one after. With object id 7 and a change from source 3 to source 5,
    // "log_data_ID7_S3.logx" becomes "log_data_ID7_S5.logx".
    const QString oldPath = getPathAndFileName();
    const KyReference<KyDataSource> oldSource = m_source;
    const quint64 oldId = m_sourceObjectId;
    m_source = chosen;
    m_sourceObjectId = chosen->getObjectID();
    const QString newPath = getPathAndFileName();
    // Puts back the members only, not the files. sourceListChanged() measures the file under its
    // old name, so the files must carry their old names before this is called.
    auto restore = [&]() {
        m_source = oldSource;
        m_sourceObjectId = oldId;
        sourceListChanged();
    };
    if (!renameFiles(oldPath, newPath)) {
        restore();
        return;
    }
    // The project file names the log file by its source: it is saved at once,
    // so that a crash cannot leave a project file naming the old file.
    if (!m_project || !KyProjectFile::save(m_project)) {
        QFile::rename(newPath, oldPath);
        if (QFile::exists(newPath + QStringLiteral(".data")))
            QFile::rename(newPath + QStringLiteral(".data"), oldPath + QStringLiteral(".data"));
        KyDialogProvider::current()->showMessage(
            KyDialogProvider::Critical, parent, QStringLiteral("Error"),
            QStringLiteral("Failed to save the project, source of log-file could not be changed"));
        restore();
        return;
    }
    // Exporters come from the source, so the actions of the old one no longer fit.
    rebuildExportActions();
    // With a session open, the views are emptied and the project is sent back to position 0 of
    // that session, now that the data belongs to another source.
    if (m_project->getCurrentSession()) {
        m_project->clearPresenterViews();
        m_project->seekToPositionForSession(m_project->getCurrentSession(), 0);
    }
    emit update(this);
}

bool KyLogDataFile::renameFiles(const QString& from, const QString& to)
{
    QWidget* parent = KySystemUtil::getApplicationTopLevelWindow();
    const bool inside =
        KySessionPaths::isInside(m_projectDirectory, from) && KySessionPaths::isInside(m_projectDirectory, to);
    // An existing target is refused, so the log of another record is not replaced.
    if (!inside || QFile::exists(to) || !QFile::rename(from, to)) {
        KyDialogProvider::current()->showMessage(KyDialogProvider::Critical, parent, QStringLiteral("Error"),
                                                 QStringLiteral("Failed to rename log-file, source could not be changed"));
        return false;
    }
    const QString fromData = from + QStringLiteral(".data");
    const QString toData = to + QStringLiteral(".data");
    // A log without a ".data" stream is normal and skips this step. If the stream cannot follow,
    // the main file is renamed back below, so that the pair does not end up under two different
    // source ids.
    if (QFile::exists(fromData)
        && (!KySessionPaths::isInside(m_projectDirectory, toData) || !QFile::rename(fromData, toData))) {
        KyDialogProvider::current()->showMessage(
            KyDialogProvider::Critical, parent, QStringLiteral("Error"),
            QStringLiteral("Failed to rename log-data-file, source could not be changed"));
        QFile::rename(to, from);
        return false;
    }
    return true;
}

// The sign is always written, since setSyncStartDelayS() needs one: 250 gives "+250", 0 gives "+0"
// and -250 gives "-250".
QString KyLogDataFile::getSyncStartDelayS() const
{
    if (m_syncStartDelay >= 0)
        return QLatin1Char('+') + QString::number(m_syncStartDelay);
    return QLatin1Char('-') + QString::number(-m_syncStartDelay);
}

void KyLogDataFile::setSyncStartDelayS(const QString& text)
{
    // Empty text or a lone sign is ignored without a warning.
    if (text.size() < 2)
        return;
    // Only the first character decides the sign, and qAbs() drops a second one: "-250" gives -250
    // and "+-5" gives 5. Digits that cannot be read, or that overflow, give 0.
    const qint64 value = qAbs(text.mid(1).toLongLong());
    if (text.startsWith(QLatin1Char('+'))) {
        m_syncStartDelay = value;
    } else if (text.startsWith(QLatin1Char('-'))) {
        m_syncStartDelay = -value;
    } else {
        // Any other first character leaves the old offset in place and sends no signal.
        qWarning() << "Invalid start sync value" << text;
        return;
    }
    emit syncStartOffsetChanged();
    // Readers add the offset to the times they read, so what is already shown carries the old one.
    // The views are emptied first, then the source is asked for fresh data.
    if (m_project)
        m_project->clearPresenterViews();
    if (m_source)
        emit m_source->refreshData();
}

void KyLogDataFile::onExportAction(QObject* object)
{
    // A null object or one that is not an exporter ends here, before any dialog opens.
    auto* exporter = qobject_cast<KyExporter*>(object);
    if (!exporter || !checkFileLocation())
        return;
    QString start = KySystemUtil::getGlobalSettingString(QStringLiteral("export_directory_path"));
    if (start.isEmpty())
        start = QDir::homePath();
    QWidget* window = KySystemUtil::getApplicationTopLevelWindow();
    const QString chosen =
        KyExportTarget::chooseSaveFileName(window, exporter->getObjectText(), start, exporter->getFileExtension());
    if (chosen.isEmpty())
        return;
    // Stored before the export runs, so the next dialog starts in this directory even if the
    // export fails.
    KySystemUtil::setGlobalSettingString(QStringLiteral("export_directory_path"), QFileInfo(chosen).absolutePath());
    // Has to be taken before the export starts: wroteSince() compares against it to tell a newly
    // written file from one that was there already.
    const QByteArray before = KyExportTarget::beforeExport(chosen);
    exporter->exportLogFile(this, chosen);
    if (!KyExportTarget::wroteSince(chosen, before))
        KyExportTarget::reportNotWritten(window, exporter->getObjectText(), chosen, exporter->lastExportError());
}

void KyLogDataFile::onDisplayTextChanged()
{
    emit update(this);
    emit propertyChanged(QStringLiteral("sourceI"));
}

void KyLogDataFile::onSourceAdded(KySource* source)
{
    // Only the new source joins the choice. A whole setup() here (every
    // candidate connected again, the file measured) made adding n sources to
    // a project with n log files of their class cost n^3 connections.
    if (source && m_sourceClass && source->metaObject() == m_sourceClass) {
        connect(source, &KySource::displayTextChanged, this, &KyLogDataFile::onDisplayTextChanged,
                Qt::UniqueConnection);
        emit propertyChanged(QStringLiteral("sourceI"));
    }
}

void KyLogDataFile::onSourceComponentRemoved(KyComponent* component)
{
    // Unlike onSourceAdded(), this runs the whole setup() again, so the file is measured anew.
    if (component && m_sourceClass && component->metaObject() == m_sourceClass)
        sourceListChanged();
}
