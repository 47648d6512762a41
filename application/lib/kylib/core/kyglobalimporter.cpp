#include "kyglobalimporter.h"

#include "kydatasource.h"
#include "kyfiledialog.h"
#include "kyglobalsettings.h"
#include "kylogdatafile.h"
#include "kyproject.h"
#include "kysession.h"
#include "kysystemutil.h"

#include <QtCore/QPointer>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

KyGlobalImporter::KyGlobalImporter(const QString& sourceName, const QMetaObject* sourceClass,
                                   const QString& directoryKey, const QString& fileSuffix)
    : m_sourceName(sourceName), m_sourceClass(sourceClass), m_directoryKey(directoryKey), m_fileSuffix(fileSuffix)
{
}

KyGlobalImporter::~KyGlobalImporter() = default;

QAction* KyGlobalImporter::getGlobalAction()
{
    if (!m_globalAction)
        m_globalAction = new QAction(QStringLiteral("Import ") + getObjectText(), this);
    return m_globalAction;
}

void KyGlobalImporter::import(KyProject* project, KySession* session, KySource* source) const
{
    auto* self = const_cast<KyGlobalImporter*>(this);
    QWidget* parent = KySystemUtil::getApplicationTopLevelWindow(nullptr);
    const KyReference<KyGlobalSettings> settings = KyGlobalSettings::instance();
    const QString start = settings ? settings->getString(m_directoryKey) : QString();
    const QString name = self->getObjectText();
    const QString filter = name + QStringLiteral(" (*.") + m_fileSuffix + QStringLiteral(")");
    const QString path = KyFileDialog::getOpenFileName(parent, QStringLiteral("Select ") + name + QStringLiteral(" file"),
                                                       start, filter, nullptr, QFileDialog::Options());
    if (path.isEmpty())
        return;
    if (settings)
        settings->setDirectoryPart(m_directoryKey, path);
    importSession(project, path, session, source);
    if (session)
        emit self->updateSession(session);
}

void KyGlobalImporter::constructSessionImportMenu(KyProject* project, QMenu* menu, KySession* session)
{
    if (!project || !menu)
        return;
    QMenu* sub = new QMenu(QStringLiteral("Import ") + getObjectText(), menu);

    // Sources that already have a log file in this session take no import.
    QList<KyDataSource*> taken;
    if (session && m_sourceClass) {
        for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
            const KyReference<KyDataSource> source = file->getSource();
            if (source && source->inherits(m_sourceClass->className()))
                taken.append(source.data());
        }
    }

    const QPointer<KyProject> projectPtr(project);
    const QPointer<KySession> sessionPtr(session);
    QAction* toNew = sub->addAction(QStringLiteral("To new ") + m_sourceName + QStringLiteral(" source"));
    connect(toNew, &QAction::triggered, this, [this, projectPtr, sessionPtr] {
        if (projectPtr)
            import(projectPtr.data(), sessionPtr.data(), nullptr);
    });

    if (m_sourceClass) {
        for (const KyReference<KyDataSource>& candidate : project->getDataSourceListMatchingType(m_sourceClass)) {
            if (taken.contains(candidate.data()))
                continue;
            QAction* entry = sub->addAction(QStringLiteral("To  ") + candidate->getDisplayText());
            entry->setData(QVariant::fromValue(candidate->getObjectID()));
            // The connection (and with it the source's reference) lives as
            // long as the entry.
            const KyReference<KyDataSource> keep = candidate;
            connect(entry, &QAction::triggered, this, [this, projectPtr, sessionPtr, keep] {
                if (projectPtr)
                    import(projectPtr.data(), sessionPtr.data(), keep.data());
            });
        }
    }
    menu->addMenu(sub);
}
