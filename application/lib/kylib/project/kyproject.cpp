#include "kyproject.h"

#include "kydbccomponent.h"
#include "kyprojectqmlproxy.h"
#include "kyscriptengine.h"
#include "kyscriptletcomponent.h"
#include "kysource.h"
#include "kytrigger.h"

#include <QtCore/QMetaType>
#include <QtGui/QIcon>

class KyProjectPrivate
{
public:
    KyProjectPrivate(const QString& name, const QString& directory)
        : projectName(name)
        , directory(directory)
    {
    }

    QString projectName;
    QString directory;
    KyProject::State state = KyProject::Idle;
    KyScriptEngine* scriptEngine = nullptr; // Qt child of the project
    KyProjectQMLProxy* qmlProxy = nullptr; // Qt child of the project
};

KyProject::KyProject(const QString& name, const QString& directory)
    : d(new KyProjectPrivate(name, directory))
{
    d->qmlProxy = new KyProjectQMLProxy(this);
    // So that the enumerations travel in queued signals and QVariants.
    qRegisterMetaType<KyProject::State>("KyProject::State");
    qRegisterMetaType<KyProject::TriggerAction>("KyProject::TriggerAction");
    d->scriptEngine = new KyScriptEngine(this);
    // A project has no object-name editor.
    removeComponentProperty(QStringLiteral("objectName"));
}

KyProject::~KyProject()
{
    // The engine goes first, while the project it may report to is whole.
    delete d->scriptEngine;
    d->scriptEngine = nullptr;
    delete d;
}

const QString KyProject::getObjectText()
{
    return d->projectName;
}

QIcon KyProject::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/project.png"));
}

QString KyProject::getProjectName() const
{
    return d->projectName;
}

const QString& KyProject::getDirectory() const
{
    return d->directory;
}

bool KyProject::isReadOnlyResource() const
{
    return d->directory.startsWith(QLatin1String(":/"));
}

KyProject::State KyProject::getCurrentState() const
{
    return d->state;
}

KyScriptEngine* KyProject::getScriptEngine() const
{
    return d->scriptEngine;
}

KyProjectQMLProxy* KyProject::getQMLProxy() const
{
    return d->qmlProxy;
}

QStringList KyProject::getTriggerActionTextList() const
{
    return {QStringLiteral("Start record"), QStringLiteral("Stop record"), QStringLiteral("Log event"),
            QStringLiteral("Set bookmark")};
}

QList<KyReference<KySource>> KyProject::getDataSourceList() const
{
    return {};
}

QList<KyReference<KySource>> KyProject::getSourceList() const
{
    return {};
}

QList<KyReference<KyComponent>> KyProject::getPresenterList() const
{
    return {};
}

QList<KyReference<KyTrigger>> KyProject::getTriggerList() const
{
    return {};
}

QList<KyReference<KyScriptletComponent>> KyProject::getScriptletList() const
{
    return {};
}

QList<KyReference<KyDBCComponent>> KyProject::getNetworkDBCList() const
{
    return {};
}

KyReference<KySource> KyProject::getSourceMatching(quint64 id) const
{
    Q_UNUSED(id)
    return {};
}

KyReference<KyComponent> KyProject::getPresenterMatching(quint64 id) const
{
    Q_UNUSED(id)
    return {};
}

KyReference<KySource> KyProject::getSlaveSourceFor(KyComponent* component, KySource* source, const QString& key,
                                                   qint64 id)
{
    Q_UNUSED(component)
    Q_UNUSED(key)
    Q_UNUSED(id)
    // Slave sources are made by presenters, and the project has none.
    Q_UNUSED(source)
    return {};
}

KyReference<KyComponent> KyProject::getOriginatorFor(KySource* slave) const
{
    Q_UNUSED(slave)
    return {};
}

void KyProject::detachTrigger(KyTrigger* trigger)
{
    if (!trigger)
        return;
    const KyReference<KySource> slave = trigger->getSource();
    if (!slave || !slave->inherits("KySlaveSource"))
        return;
    // The project holds no presenters or other triggers that could still use
    // the slave source: the trigger drops it and the slave asks to be
    // deleted.
    trigger->removeSource();
    emit slave->deleteComponent(slave.data());
}
