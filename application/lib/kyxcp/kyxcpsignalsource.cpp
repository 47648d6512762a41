// KyXCPSignalSource: live records of one measured element, its recorded rows
// in the parent's log, its DAQ event and its graph actions. GUI thread; the
// parent's worker or playback thread dispatches its live and replayed records.
#include "kyxcpsignalsource.h"

#include "a2lconversion.h"
#include "a2lparser.h"
#include "a2lxcp.h"
#include "kydatasource.h"
#include "kygenericsqldataset.h"
#include "kygenericsqldatasetiterator.h"
#include "kygenericsqlsource.h"
#include "kylogdatafile.h"
#include "kymultisourcepresenter.h"
#include "kymultisourcepresenterdescriptor.h"
#include "kypresenterdescriptor.h"
#include "kypresenterfactory.h"
#include "kyproject.h"
#include "kypropertydescriptor.h"
#include "kysession.h"
#include "kyxcpdata.h"
#include "kyxcpsignalrouter.h"
#include "kyxcpsource.h"
#include "kyxcpsourceprivate.h"

#include <QtGui/QIcon>
#include <QtWidgets/QAction>
#include <QtWidgets/QMenu>

namespace {

// Ties one measured item to its XCP source: the constructor registers with the parent's router for
// live and replayed records and, for an SQL parent, sets up a data set filtered on the item's name
// for the recorded rows. Texts, limits, unit and event are read from the item on request, so a
// change of event shows up once the update signals go out. The project and the event list are
// looked up through the parent at each use; a parent that is no XCP source yields neither, and the
// graph actions then do nothing.
const QString GraphPresenterType = QStringLiteral("graph-presenter");

// The project of the XCP source source stands for; null for any other.
KyProject* projectOf(const KyReference<KySource>& source)
{
    auto* xcp = qobject_cast<KyXCPSource*>(source.data());
    return xcp ? xcp->getProject() : nullptr;
}

// The DAQ events of the XCP source's A2L description; none for any other.
QList<A2lXCP::DaqEvent> daqEventsOf(const KyReference<KySource>& source)
{
    auto* xcp = qobject_cast<KyXCPSource*>(source.data());
    if (!xcp || !xcp->getA2lParser())
        return {};
    return xcp->getA2lParser()->getXCP().getDAQEventList();
}

} // namespace

// The item must not be null: it is read here as soon as there is a suitable parent, and later by
// most getters without a check.
KyXCPSignalSource::KyXCPSignalSource(KySource* parent, KyXCPDaqItem* item)
    : KySlaveSource(parent), m_item(item), m_logSource(parent)
{
    // The element's rows of the parent's log; the name is bound, not pasted.
    if (auto* sql = qobject_cast<KyGenericSQLSource*>(parent))
        m_dataSet = KyReference<KyGenericSQLDataSet>(
            new KyGenericSQLDataSet(sql, QStringLiteral("xcp_signal_name = ?"), {m_item->getName()}));

    if (parent) {
        // The parent routes the element's records here from now on.
        if (auto* xcp = qobject_cast<KyXCPSource*>(parent)) {
            // Points into the parent's private object, so it is valid only while the parent lives.
            // It stays unset for a parent that is no XCP source.
            m_router = &xcp->getPrivate()->signalRouter;
            // Kept as a copy, so that the destructor unregisters under exactly the name used here.
            m_routedName = m_item->getName();
            m_router->add(m_routedName, this);
        }
        // Texts follow the parent's display text; ends with this object.
        connect(parent, &KySource::displayTextChanged, this, [this] {
            emit update(this);
            emit displayTextChanged();
        });
    }

    m_createGraphAction = new QAction(QStringLiteral("Create new graph"), this);
    connect(m_createGraphAction, &QAction::triggered, this, &KyXCPSignalSource::onCreateGraph);
    m_addToGraphAction = new QAction(QStringLiteral("Add to graph"), this);

    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::Choice, QStringLiteral("daqEvent"),
                                         QStringLiteral("DAQ Event"), 0.0, 100.0, 1.0));
}

KyXCPSignalSource::~KyXCPSignalSource()
{
    // First: waits for a dispatch to this source in progress; none after.
    // The parent (and its router) outlives this source: it is held counted.
    if (m_router)
        m_router->remove(m_routedName, this);
    // An action does not own the menu set on it, so it is deleted here. Before the first call of
    // actions() there is none, and deleting null does nothing.
    delete m_addToGraphAction->menu();
    m_dataSet.reset();
}

const QString KyXCPSignalSource::getObjectText()
{
    const KyReference<KySource> parent = getParentSource();
    // A parent shown as "ECU" with item "Speed" on event "10ms" gives "ECU -> Speed@10ms"; without
    // a parent the text starts at the arrow.
    return (parent ? parent->getDisplayText() : QString()) + QStringLiteral(" -> ") + m_item->getName()
        + QLatin1Char('@') + m_item->getEventName();
}

QIcon KyXCPSignalSource::getIcon()
{
    return QIcon(QStringLiteral(":/xcp/icons/measurement2.png"));
}

QList<QAction*> KyXCPSignalSource::actions(QWidget* parent)
{
    // A fresh menu of the project's graphs each time; the old one goes.
    delete m_addToGraphAction->menu();
    auto* menu = new QMenu(parent);
    if (KyProject* project = projectOf(getParentSource())) {
        for (const KyReference<KyPresenter>& presenter : project->getPresenterList()) {
            // Keeps only graphs: the presenter has to accept several sources, and its descriptor
            // must carry the graph type name. The descriptor is tested for null before its name is
            // read.
            if (!qobject_cast<KyMultiSourcePresenter*>(presenter.data()) || !presenter->getDescriptor()
                || presenter->getDescriptor()->getName() != GraphPresenterType)
                continue;
            QAction* entry = menu->addAction(presenter->getObjectText());
            // The entry carries the object id, not a pointer, so onAddToGraph looks the graph up
            // again at the time of the click.
            entry->setData(QVariant::fromValue(presenter->getObjectID()));
            connect(entry, &QAction::triggered, this, &KyXCPSignalSource::onAddToGraph);
        }
    }
    // Without any graph in the project the action stays in the list but is greyed out.
    m_addToGraphAction->setEnabled(!menu->isEmpty());
    m_addToGraphAction->setMenu(menu);
    return QList<QAction*>{m_createGraphAction, m_addToGraphAction} + KySource::actions(parent);
}

QString KyXCPSignalSource::getDisplayText() const
{
    return m_item->getName();
}

KyReference<KyData> KyXCPSignalSource::getData(int index)
{
    // Without an SQL parent there is no data set, and the result is an empty reference.
    return m_dataSet ? m_dataSet->getData(index) : KyReference<KyData>();
}

QString KyXCPSignalSource::getScriptParameters()
{
    return QStringLiteral("(time,value)");
}

QString KyXCPSignalSource::getSignalKey() const
{
    const KyReference<KySource> parent = getParentSource();
    // The parent's id tells equal names under two sources apart: "Speed" under source 12 gives
    // "Speed#12". Without a parent the number is 0.
    return m_item->getName() + QLatin1Char('#') + QString::number(parent ? parent->getObjectID() : 0);
}

bool KyXCPSignalSource::match(KyComponent* component, const QString& key)
{
    // A key counts only when no component is given; with one the answer is false whatever the key.
    return component == nullptr && key == getSignalKey();
}

KyReference<KyDataIterator> KyXCPSignalSource::startIterate(KySession* session)
{
    if (!m_dataSet || !session)
        return {};
    for (const KyReference<KyLogDataFile>& file : session->getLogDataFileList()) {
        // Compares object identity: only the log file that belongs to this signal's parent holds
        // its rows.
        if (file->getSource().data() != m_logSource.data())
            continue;
        KyReference<KyGenericSQLDataSetIterator> iterator(new KyGenericSQLDataSetIterator(m_dataSet.data(), file.data()));
        // The first matching file decides. If iteration cannot start on it, the result is empty
        // and no later file is tried.
        if (!iterator->startIterate())
            return {};
        return KyReference<KyDataIterator>(iterator);
    }
    return {};
}

double KyXCPSignalSource::getMinimum() const
{
    return m_item->getMeasurement().lowerLimit();
}

double KyXCPSignalSource::getMaximum() const
{
    return m_item->getMeasurement().upperLimit();
}

QString KyXCPSignalSource::getUnit() const
{
    return m_item->getMeasurement().conversionRef().unit();
}

int KyXCPSignalSource::getDaqEvent() const
{
    return m_item->getEventChannel();
}

void KyXCPSignalSource::setDaqEvent(int position)
{
    const QList<A2lXCP::DaqEvent> events = daqEventsOf(getParentSource());
    // A position outside the event list is ignored: the item keeps its event and no signal is
    // sent.
    if (position < 0 || position >= events.size())
        return;
    // The position is only an index; the item stores the channel number and short name of the
    // event found there.
    m_item->setEvent(events.at(position).channelNumber, events.at(position).shortName);
    emit update(this);
    emit displayTextChanged();
}

QStringList KyXCPSignalSource::getDaqEventList() const
{
    QStringList names;
    // The names keep the order of the description's event list, so the index of a name is the
    // position setDaqEvent expects.
    for (const A2lXCP::DaqEvent& event : daqEventsOf(getParentSource()))
        names << event.name;
    return names;
}

void KyXCPSignalSource::onCreateGraph()
{
    KyProject* project = projectOf(getParentSource());
    auto* descriptor =
        qobject_cast<KyMultiSourcePresenterDescriptor*>(KyPresenterFactory::instance()->getDescriptor(GraphPresenterType));
    // The descriptor is null when the factory has no graph type or it does not take several
    // sources; nothing is created then.
    if (!project || !descriptor)
        return;
    KyPresenter* presenter = descriptor->createPresenter(project, {KyReference<KySource>(this)});
    if (presenter)
        project->addPresenter(presenter);
}

void KyXCPSignalSource::onAddToGraph()
{
    // sender() is set only while a signal is being delivered, so a direct call finds no entry and
    // returns.
    auto* entry = qobject_cast<QAction*>(sender());
    KyProject* project = projectOf(getParentSource());
    if (!entry || !project)
        return;
    const KyReference<KyPresenter> presenter = project->getPresenterMatching(entry->data().value<quint64>());
    // The cast gives null for an empty reference as well, so an id that leads to no graph has no
    // effect.
    if (auto* graph = qobject_cast<KyMultiSourcePresenter*>(presenter.data()))
        graph->connectSource(this);
}
