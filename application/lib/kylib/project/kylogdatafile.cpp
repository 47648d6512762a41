#include "kylogdatafile.h"

#include "kydatasource.h"
#include "kydialogprovider.h"
#include "kyexporter.h"
#include "kyfiledialog.h"
#include "kyproject.h"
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
    if (source) {
        m_sourceClass = source->metaObject();
        m_sourceObjectId = source->getObjectID();
        const QList<KyReference<KyExporter>> exporters = source->exporters();
        for (const KyReference<KyExporter>& exporter : exporters) {
            auto* action = new QAction(exporter->getObjectText(), this);
            KyExporter* e = exporter.data(); // the source owns its exporters and outlives this record's use
            connect(action, &QAction::triggered, this, [this, e]() { onExportAction(e); });
            m_exportActions.append(action);
        }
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
    qint64 size = QFileInfo(path).size();
    const QFileInfo data(path + QStringLiteral(".data"));
    if (data.exists()) {
        size += data.size();
    } else {
        const QFileInfo video(path + QStringLiteral(".kyx"));
        if (video.exists())
            size += video.size();
    }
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
        const qint64 digit = (s % mb) * 10 / mb;
        if (digit > 0)
            text += QLatin1Char('.') + QString::number(digit);
        return text + QStringLiteral(" MB");
    }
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
    return KyComponent::actions(parent) + m_exportActions;
}

bool KyLogDataFile::remove()
{
    const QString path = getPathAndFileName();
    if (m_source)
        m_source->closeLogFile();
    if (!KySessionPaths::isInside(m_projectDirectory, path) || !QFile::remove(path)) {
        logMessage(QStringLiteral("ERROR: failed to remove file: ") + path);
        return false;
    }
    if (m_source)
        m_source->logFileRemoved(this);
    return true;
}

void KyLogDataFile::setup()
{
    if (m_sourceClass && m_project) {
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

QList<KyReference<KyDataSource>> KyLogDataFile::candidateSources() const
{
    QList<KyReference<KyDataSource>> out;
    if (!m_sourceClass || !m_project)
        return out;
    const QList<KyReference<KySource>> sources = m_project->getDataSourceList();
    for (const KyReference<KySource>& s : sources) {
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
        setup();
        emit propertyChanged(QStringLiteral("sourceI"));
        return;
    }
    const QString oldPath = getPathAndFileName();
    const KyReference<KyDataSource> oldSource = m_source;
    const quint64 oldId = m_sourceObjectId;
    m_source = chosen;
    m_sourceObjectId = chosen->getObjectID();
    const QString newPath = getPathAndFileName();
    auto restore = [&]() {
        m_source = oldSource;
        m_sourceObjectId = oldId;
        sourceListChanged();
    };
    const bool inside =
        KySessionPaths::isInside(m_projectDirectory, oldPath) && KySessionPaths::isInside(m_projectDirectory, newPath);
    if (!inside || !QFile::rename(oldPath, newPath)) {
        KyDialogProvider::current()->showMessage(KyDialogProvider::Critical, parent, QStringLiteral("Error"),
                                                 QStringLiteral("Failed to rename log-file, source could not be changed"));
        restore();
        return;
    }
    const QString oldData = oldPath + QStringLiteral(".data");
    if (QFile::exists(oldData) && !QFile::rename(oldData, newPath + QStringLiteral(".data"))) {
        KyDialogProvider::current()->showMessage(
            KyDialogProvider::Critical, parent, QStringLiteral("Error"),
            QStringLiteral("Failed to rename log-data-file, source could not be changed"));
        restore();
        QFile::rename(newPath, oldPath);
        return;
    }
    emit update(this);
}

QString KyLogDataFile::getSyncStartDelayS() const
{
    if (m_syncStartDelay >= 0)
        return QLatin1Char('+') + QString::number(m_syncStartDelay);
    return QLatin1Char('-') + QString::number(-m_syncStartDelay);
}

void KyLogDataFile::setSyncStartDelayS(const QString& text)
{
    if (text.size() < 2)
        return;
    const qint64 value = qAbs(text.mid(1).toLongLong());
    if (text.startsWith(QLatin1Char('+'))) {
        m_syncStartDelay = value;
    } else if (text.startsWith(QLatin1Char('-'))) {
        m_syncStartDelay = -value;
    } else {
        qWarning() << "Invalid start sync value" << text;
        return;
    }
    emit syncStartOffsetChanged();
    if (m_source)
        emit m_source->refreshData();
}

void KyLogDataFile::onExportAction(QObject* object)
{
    auto* exporter = qobject_cast<KyExporter*>(object);
    if (!exporter)
        return;
    QString start = KySystemUtil::getGlobalSettingString(QStringLiteral("export_directory_path"));
    if (start.isEmpty())
        start = QDir::homePath();
    const QString chosen = KyFileDialog::getSaveFileName(KySystemUtil::getApplicationTopLevelWindow(),
                                                         exporter->getObjectText(), start,
                                                         exporter->getFileExtension());
    if (chosen.isEmpty())
        return;
    KySystemUtil::setGlobalSettingString(QStringLiteral("export_directory_path"), QFileInfo(chosen).absolutePath());
    exporter->exportLogFile(this, chosen);
}

void KyLogDataFile::onDisplayTextChanged()
{
    emit update(this);
    emit propertyChanged(QStringLiteral("sourceI"));
}

void KyLogDataFile::onSourceAdded(KySource* source)
{
    if (source && m_sourceClass && source->metaObject() == m_sourceClass)
        sourceListChanged();
}

void KyLogDataFile::onSourceComponentRemoved(KyComponent* component)
{
    if (component && m_sourceClass && component->metaObject() == m_sourceClass)
        sourceListChanged();
}
