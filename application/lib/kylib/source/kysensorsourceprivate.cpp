// KySensorSourcePrivate: sensor signals, their graph actions and their
// "Slave" elements, shared by the sensor sources. GUI thread.
#include "kysensorsourceprivate.h"

#include "kydatasource.h"
#include "kymultisourcepresenter.h"
#include "kymultisourcepresenterdescriptor.h"
#include "kypresenterdescriptor.h"
#include "kypresenterfactory.h"
#include "kyproject.h"
#include "kysensorsignalsource.h"

#include <QtCore/QLoggingCategory>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

// With the warning threshold, the qCDebug lines below stay silent until the category is enabled
// through Qt's logging rules.
Q_LOGGING_CATEGORY(lcSensorSource, "pelkora.sensorsource", QtWarningMsg)

namespace {

// Used both to pick the graphs offered in the menus and to fetch the descriptor that creates a new
// one, so the two always agree on the kind of presenter.
const QString GraphPresenterType = QStringLiteral("graph-presenter");

} // namespace

KySensorSourcePrivate::KySensorSourcePrivate(KyDataSource* source, KyProject* project,
                                             const QList<ParameterInfo>& table, Form form)
    : QObject(nullptr), m_source(source), m_project(project), m_table(table), m_form(form)
{
    Q_ASSERT(source && project);
    if (m_form == TableForm) {
        // One action per entry in table order: an action's position is also its value index, which
        // sensorActions relies on.
        for (const ParameterInfo& p : m_table)
            m_parameterActions << new QAction(p.name, this);
    } else {
        m_createGraphAction = new QAction(QStringLiteral("Create new graph"), this);
        connect(m_createGraphAction, &QAction::triggered, this, &KySensorSourcePrivate::onCreateGraph);
        // Has no triggered connection, because it only carries the menu that sensorActions
        // attaches; the entries of that menu do the work.
        m_addToGraphAction = new QAction(QStringLiteral("Add to graph"), this);
    }
}

KySensorSourcePrivate::~KySensorSourcePrivate()
{
    // Menus made without a parent widget have no other owner.
    for (const QPointer<QMenu>& menu : qAsConst(m_menus))
        delete menu.data();
}

// The format must stay identical to KySensorSignalSource::getSignalKey, because match compares a
// key with that text. If the two differed, an existing signal would no longer be recognised by its
// key.
QString KySensorSourcePrivate::signalKey(const QString& displayText, int valueIndex, quint64 objectId)
{
    return displayText + QLatin1Char('_') + QString::number(valueIndex) + QLatin1Char('#')
        + QString::number(objectId);
}

KyReference<KySensorSignalSource> KySensorSourcePrivate::getSensorSignal(int index, qint64 objectId)
{
    if (index < 0 || index >= m_table.size())
        return {};
    const QString key = signalKey(m_source->getDisplayText(), index, m_source->getObjectID());
    const KyReference<KySlaveSource> found = m_project->getSlaveSourceFor(nullptr, m_source, key, -1);
    // A slave found under this key ends the search even if it is of another class; the cast then
    // gives null and no second slave is made. An existing signal keeps its own id, and objectId is
    // ignored.
    if (found)
        return KyReference<KySensorSignalSource>(qobject_cast<KySensorSignalSource*>(found.data()));

    const ParameterInfo& p = m_table.at(index);
    KyReference<KySensorSignalSource> signal(
        new KySensorSignalSource(m_source, unsigned(index), p.name, p.unitText(), p.minimum, p.maximum));
    // The id is set before the project receives the signal, so it is never registered without its
    // final id. For example, -1 takes the project's next id, while 42 from a project file is used
    // as it is.
    signal->setObjectID(objectId == -1 ? m_project->nextObjectID() : quint64(objectId));
    m_project->addSlaveSource(signal.data());
    return signal;
}

// Builds a fresh list of the project's graphs for one value. The menu is recorded in m_menus, so
// the next sensorActions call or the destructor deletes it if its parent widget has not.
QMenu* KySensorSourcePrivate::graphMenu(QWidget* parent, int index)
{
    auto* menu = new QMenu(QStringLiteral("Add to graph"), parent);
    m_menus << menu;
    for (const KyReference<KyPresenter>& presenter : m_project->getPresenterList()) {
        if (!qobject_cast<KyMultiSourcePresenter*>(presenter.data()) || !presenter->getDescriptor()
            || presenter->getDescriptor()->getName() != GraphPresenterType)
            continue;
        QAction* entry = menu->addAction(presenter->getObjectText());
        // The payload must match what onAddToGraph unpacks. In table form, value 3 and presenter
        // 17 are stored as the list [3, 17]; the single-signal form stores just 17, since its
        // value is always 0.
        if (m_form == TableForm)
            entry->setData(QVariantList{index, QVariant::fromValue<quint64>(presenter->getObjectID())});
        else
            entry->setData(QVariant::fromValue<quint64>(presenter->getObjectID()));
        connect(entry, &QAction::triggered, this, &KySensorSourcePrivate::onAddToGraph);
    }
    // Greys out the sub-menu's own entry in the table form. The single-signal form shows
    // m_addToGraphAction instead, which sensorActions enables separately.
    menu->menuAction()->setEnabled(!menu->isEmpty());
    return menu;
}

QList<QAction*> KySensorSourcePrivate::sensorActions(QWidget* parent)
{
    // The menus of the previous call go; the new ones replace them.
    for (const QPointer<QMenu>& menu : qAsConst(m_menus))
        delete menu.data();
    // The entries are QPointers, so a menu already deleted by its parent widget reads as null and
    // deleting it does nothing. Menus obtained from an earlier call must not be used after this
    // point.
    m_menus.clear();

    if (m_form == SingleSignalForm) {
        QMenu* graphs = graphMenu(parent, 0);
        m_addToGraphAction->setMenu(graphs);
        m_addToGraphAction->setEnabled(!graphs->isEmpty());
        return {m_createGraphAction, m_addToGraphAction};
    }

    for (int i = 0; i < m_parameterActions.size(); ++i) {
        auto* menu = new QMenu(parent);
        m_menus << menu;
        QAction* create = menu->addAction(QStringLiteral("Create new graph"));
        create->setData(i);
        connect(create, &QAction::triggered, this, &KySensorSourcePrivate::onCreateNewGraph);
        // addMenu does not take ownership, so the graph menu stays a child of parent and is
        // tracked in m_menus on its own.
        menu->addMenu(graphMenu(parent, i));
        m_parameterActions.at(i)->setMenu(menu);
    }
    return m_parameterActions;
}

void KySensorSourcePrivate::onCreateNewGraph()
{
    // The value index travels in the triggering action's data, so this works only as a slot;
    // called directly, sender() is null and nothing happens.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    qCDebug(lcSensorSource) << "onCreateNewGraph data " << action->data();
    createGraph(action->data().toInt());
}

void KySensorSourcePrivate::onCreateGraph()
{
    createGraph(0);
}

void KySensorSourcePrivate::createGraph(int index)
{
    auto* descriptor = qobject_cast<KyMultiSourcePresenterDescriptor*>(
        KyPresenterFactory::instance()->getDescriptor(GraphPresenterType));
    // Checked before the signal is fetched, because getSensorSignal may add a new slave source to
    // the project, which would be pointless if no graph can be made.
    if (!descriptor)
        return;
    const KyReference<KySensorSignalSource> signal = getSensorSignal(index, -1);
    if (!signal)
        return;
    if (KyPresenter* presenter = descriptor->createPresenter(m_project, {KyReference<KySource>(signal)}))
        m_project->addPresenter(presenter);
}

void KySensorSourcePrivate::onAddToGraph()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    if (m_form == SingleSignalForm) {
        qCDebug(lcSensorSource) << " data " << action->data();
        addToGraph(0, action->data().toULongLong());
        return;
    }
    const QVariantList data = action->data().toList();
    qCDebug(lcSensorSource) << " data " << data;
    // Both elements are read below, so a shorter list is ignored rather than indexed out of range.
    if (data.size() < 2)
        return;
    addToGraph(data.at(0).toInt(), data.at(1).toULongLong());
}

void KySensorSourcePrivate::addToGraph(int index, quint64 presenterId)
{
    // The graph may have been deleted since the menu was made.
    const KyReference<KyPresenter> presenter = m_project->getPresenterMatching(presenterId);
    auto* graph = qobject_cast<KyMultiSourcePresenter*>(presenter.data());
    // Leaving here, before getSensorSignal, keeps an outdated menu entry from adding a signal that
    // no graph shows.
    if (!graph)
        return;
    const KyReference<KySensorSignalSource> signal = getSensorSignal(index, -1);
    if (signal)
        graph->connectSource(signal.data());
}

void KySensorSourcePrivate::saveSignals(QDomDocument& doc, QDomElement& element) const
{
    for (const KyReference<KySlaveSource>& slave : m_project->getSlaveSourceList()) {
        // The project's list holds the slaves of all its sources, and a source may have slaves of
        // other kinds; only sensor signals of this source are written.
        if (slave->getParentSource().data() != m_source)
            continue;
        auto* signal = qobject_cast<KySensorSignalSource*>(slave.data());
        if (!signal)
            continue;
        QDomElement child = doc.createElement(QStringLiteral("Slave"));
        child.setAttribute(QStringLiteral("source_id"), QString::number(signal->getObjectID()));
        if (m_form == TableForm)
            child.setAttribute(QStringLiteral("value_index"), QString::number(signal->getValueIndex()));
        element.appendChild(child);
        if (m_form == SingleSignalForm)
            break;
    }
}

// Counterpart of saveSignals: it passes each stored id to getSensorSignal, so a signal made here
// gets back the id it was saved with. Two elements with the same value index give one signal,
// which keeps the id of the first.
void KySensorSourcePrivate::loadSignals(QDomElement& element, const QString& invalidIndexSuffix)
{
    const QDomNodeList slaves = element.elementsByTagName(QStringLiteral("Slave"));
    for (int i = 0; i < slaves.size(); ++i) {
        const QDomElement slave = slaves.at(i).toElement();
        const qint64 objectId = slave.attribute(QStringLiteral("source_id")).toLongLong();
        if (m_form == SingleSignalForm) {
            getSensorSignal(0, objectId);
            return;
        }
        // A missing attribute becomes -1, which fails the range check and is reported like any
        // other bad index. With a table of 4 entries, 0 to 3 are accepted.
        const int index = slave.attribute(QStringLiteral("value_index"), QStringLiteral("-1")).toInt();
        if (index < 0 || index >= m_table.size()) {
            m_source->logMessage(QStringLiteral("ERROR: Invalid parameter index ") + QString::number(index)
                                 + invalidIndexSuffix);
            // One bad element does not stop the load; the remaining ones are still read.
            continue;
        }
        getSensorSignal(index, objectId);
    }
}
