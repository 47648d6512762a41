// The fixed trace's signal actions (gauges, graphs, QML views, triggers and
// slave sources made from one signal) and the value display: texts of
// signals shown over other presenters' pictures. GUI thread.
#include "kyfixedpresenter.h"

#include "kycandbc.h"
#include "kycandbcsignalsource.h"
#include "kydbcsignal.h"
#include "kydbcsignalvalue.h"
#include "kyfiledialog.h"
#include "kymultisourcepresenter.h"
#include "kypresenterfactory.h"
#include "kyproject.h"
#include "kysaefixedlist.h"
#include "kysystemutil.h"
#include "kytrigger.h"
#include "kytriggerfactory.h"
#include "kyvaluedisplayinterface.h"

#include <QtCore/QDir>
#include <QtCore/QMutexLocker>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtXml/QDomElement>

namespace {

// setParentPresenter is for presenters to call on the ones they derive.
struct ParentPresenterAccess : KyPresenter
{
    // Takes the member pointer through the derived struct, since C++ lets a derived class name a
    // protected base member only through itself. The pointer still has KyPresenter as its class,
    // so it can be applied to a child of another presenter type.
    static void set(KyPresenter* child, KyPresenter* parent)
    {
        (child->*(&ParentPresenterAccess::setParentPresenter))(parent);
    }
};

// Gives null both for a null presenter and for one that does not implement the interface, so
// callers need to test only the result.
KyValueDisplayInterface* valueDisplay(QObject* presenter)
{
    return presenter ? qobject_cast<KyValueDisplayInterface*>(presenter) : nullptr;
}

} // namespace

// --- Slave sources --------------------------------------------------------------------

KyReference<KySlaveSource> KyFixedPresenter::createSlaveSource(KyComponent* component, const QString& key)
{
    const KyReference<KySource> source = getSource();
    // Only a key asked of this very presenter is answered, and only while it has a source.
    if (component != this || !source)
        return {};
    // The key is looked up in the database attached now; a key which that database lacks gives a
    // null reference.
    const KyReference<KyDBCSignal> signal = m_model->getDBC()->getSignalMatching(key);
    if (!signal)
        return {};
    return KyReference<KySlaveSource>(new KyCANDBCSignalSource(source.data(), signal.data(), getObjectID()));
}

KyReference<KySlaveSource> KyFixedPresenter::slaveSourceFor(KyDBCSignal* signal)
{
    KyProject* project = getProject();
    const KyReference<KySource> source = getSource();
    if (!project || !source || !signal)
        return {};
    // The signal is passed as its key name, not as a pointer; createSlaveSource does the reverse
    // and finds the signal by its key in the attached database.
    return project->getSlaveSourceFor(this, source.data(), signal->getKeyName(), -1);
}

void KyFixedPresenter::requestSlaveSource(QString object_name, QString key)
{
    KyProject* project = getProject();
    const KyReference<KySource> source = getSource();
    if (!project || !source)
        return;
    // Same request as in slaveSourceFor, but with the key as text from the caller. The name is set
    // on whatever source comes back, so a source that already existed is renamed.
    const KyReference<KySlaveSource> slave = project->getSlaveSourceFor(this, source.data(), key, -1);
    if (slave)
        slave->setObjectName(object_name);
}

void KyFixedPresenter::setContinuousUpdateForSignal(KyDBCSignal* dbc_signal, bool v)
{
    if (getSource() && dbc_signal)
        m_model->setContinuousUpdate(dbc_signal, v);
}

void KyFixedPresenter::finishUpdate(KyDBCSignal* dbc_signal)
{
    const KyReference<KySource> source = getSource();
    if (!source || !dbc_signal)
        return;
    // The callback is empty because the value is used only within this call, where the local
    // reference holds it; nothing is cached that would have to be dropped later.
    const KyReference<KyDBCSignalValue> value = m_model->getSignalValue(dbc_signal, {});
    if (value)
        dbc_signal->finishUpdate(source->getObjectID(), value.data());
}

// --- Signal actions ---------------------------------------------------------------------

namespace {
// A presenter of the kind for the slave source, child of parent, added to
// the project; null when the kind is not registered.
KyPresenter* derivedPresenter(KyProject* project, KyPresenter* parent, const char* kind, KySource* slave)
{
    // The reference holds the new presenter until the project has been given it, and releases it
    // if this function leaves early.
    KyReference<KyPresenter> presenter(
        KyPresenterFactory::instance()->create(project, QLatin1String(kind), slave));
    if (!presenter)
        return nullptr;
    // The parent is set before the presenter joins the project, so whatever reacts to the addition
    // already finds the parent in place.
    ParentPresenterAccess::set(presenter.data(), parent);
    project->addPresenter(presenter.data());
    return presenter.data();
}
} // namespace

void KyFixedPresenter::createGauge(KyDBCSignal* signal)
{
    const KyReference<KySlaveSource> slave = slaveSourceFor(signal);
    if (slave)
        derivedPresenter(getProject(), this, "can-gauge-presenter", slave.data());
}

void KyFixedPresenter::createGraph(KyDBCSignal* signal)
{
    const KyReference<KySlaveSource> slave = slaveSourceFor(signal);
    if (slave)
        derivedPresenter(getProject(), this, "graph-presenter", slave.data());
}

void KyFixedPresenter::addSignalToGraph(KyPresenter* graph, KyDBCSignal* signal)
{
    auto* multi = qobject_cast<KyMultiSourcePresenter*>(graph);
    const KyReference<KySlaveSource> slave = slaveSourceFor(signal);
    if (!multi || !slave)
        return;
    // The source is handed to the project before the graph connects to it, so the graph does not
    // use a source the project has not been given.
    getProject()->addSlaveSource(slave.data());
    multi->connectSource(slave.data());
}

void KyFixedPresenter::createQMLComponent(KyDBCSignal* signal)
{
    // Asked before the slave source is requested: cancelling the dialog then leaves no new source
    // behind in the project.
    const QString file = KyFileDialog::getOpenFileName(KySystemUtil::getApplicationTopLevelWindow(),
                                                       tr("Select QML source"), QDir::currentPath(),
                                                       tr("QML sources (*.qml)"));
    if (file.isEmpty())
        return;
    const KyReference<KySlaveSource> slave = slaveSourceFor(signal);
    if (!slave)
        return;
    KyProject* project = getProject();
    KyReference<KyPresenter> presenter(
        KyPresenterFactory::instance()->create(project, QStringLiteral("quick-presenter"), slave.data()));
    if (!presenter)
        return;
    // The QML file is set as a URL before the presenter is added, so it enters the project with
    // its content already chosen.
    presenter->setProperty("qmlSource", QUrl::fromLocalFile(file));
    ParentPresenterAccess::set(presenter.data(), this);
    project->addPresenter(presenter.data());
}

void KyFixedPresenter::createScriptTrigger(KyDBCSignal* signal)
{
    const KyReference<KySlaveSource> slave = slaveSourceFor(signal);
    if (!slave)
        return;
    KyProject* project = getProject();
    KyReference<KyTrigger> trigger(
        KyTriggerFactory::instance()->create(project, slave.data(), QStringLiteral("script-trigger")));
    if (!trigger)
        return;
    project->addTrigger(trigger.data());
    // A starting script for the user to edit: it yields false for a value of 30 and true for 30.5.
    trigger->setProperty("body", QStringLiteral("return value > 30;"));
}

// --- Value display ------------------------------------------------------------------------

void KyFixedPresenter::connectDisplayPresenter(KyPresenter* display)
{
    // Both ends declare the argument as quint64 (qulonglong).
    connect(display, SIGNAL(displayValuesCleared(quint64)), this, SLOT(onDisplayValuesCleared(quint64)),
            Qt::UniqueConnection);
}

void KyFixedPresenter::addToValueDisplay(KyPresenter* display, KyDBCSignal* signal)
{
    if (!display || !signal)
        return;
    ValueDisplayEntry entry;
    entry.combinedName = signal->getCombinedName();
    // This presenter's id leads the key, so two traces can show the same signal on one display
    // without overwriting each other. Id 12 and "Engine.Speed" give "12Engine.Speed".
    entry.key = QString::number(getObjectID()) + entry.combinedName;
    entry.presenter = display;
    entry.signal = signal;
    // Grouped by the display's object id. There is no test for an entry already present, so
    // callers ask isShownIn first, as the view does for its check marks.
    m_valueDisplays[display->getObjectID()].append(entry);
    connectDisplayPresenter(display);
    // Shows the text at once instead of waiting for the view's next refresh.
    updateDisplayValues();
}

void KyFixedPresenter::removeFromValueDisplay(KyPresenter* display, KyDBCSignal* signal)
{
    if (!display || !signal)
        return;
    auto it = m_valueDisplays.find(display->getObjectID());
    if (it == m_valueDisplays.end())
        return;
    // Entries are compared by name, not by pointer: an entry's signal may be null when the
    // attached database lacks it, yet the entry must still be removable.
    const QString name = signal->getCombinedName();
    for (int i = 0; i < it->size(); ++i) {
        if (it->at(i).combinedName != name)
            continue;
        // The text goes first, because the key needed to remove it is stored in the entry.
        if (KyValueDisplayInterface* target = valueDisplay(display))
            target->removeDisplayValue(it->at(i).key);
        it->removeAt(i);
        break;
    }
    // No empty list may stay in the map: saveSignalView tests the map itself and would otherwise
    // write a SignalView element without signals.
    if (it->isEmpty())
        m_valueDisplays.erase(it);
    updateDisplayValues();
}

bool KyFixedPresenter::isShownIn(KyPresenter* display, KyDBCSignal* signal) const
{
    if (!display || !signal)
        return false;
    const QString name = signal->getCombinedName();
    // value() gives an empty list for an unknown display and, unlike operator[], adds nothing to
    // the map.
    for (const ValueDisplayEntry& entry : m_valueDisplays.value(display->getObjectID())) {
        if (entry.combinedName == name)
            return true;
    }
    return false;
}

// Runs with the view's throttled refresh and after each change of the entries. Each usable entry
// gets its signal's name and current value; entries without a signal or a resolved display are
// passed over but kept.
void KyFixedPresenter::updateDisplayValues()
{
    if (!getSource())
        return;
    for (auto it = m_valueDisplays.begin(); it != m_valueDisplays.end(); ++it) {
        for (ValueDisplayEntry& entry : *it) {
            KyValueDisplayInterface* target = valueDisplay(entry.presenter.data());
            if (!entry.signal || !target)
                continue;
            QString text = entry.signal->getName();
            if (!entry.value) {
                // The model runs the callback (on any thread) when it drops
                // the value; the entry then fetches it again.
                QPointer<KyFixedPresenter> self(this);
                // Captured as a plain pointer because removeSignalValuesFor only compares it and
                // does not dereference it, so the signal need not outlive the callback. The queued
                // call moves the work to the presenter's own thread.
                const KyDBCSignal* signal = entry.signal.data();
                entry.value = m_model->getSignalValue(signal, [self, signal]() {
                    if (self)
                        QMetaObject::invokeMethod(self.data(), "removeSignalValuesFor", Qt::QueuedConnection,
                                                  Q_ARG(const KyDBCSignal*, signal));
                });
            }
            {
                // The worker fills the model on another thread, so the value is formatted under
                // the model's mutex. Without a value, a signal "Speed" reads "Speed ---".
                QMutexLocker locker(m_model->getMutex());
                text += entry.value ? QLatin1Char(' ') + entry.value->getFormatedValue() : QStringLiteral(" ---");
            }
            // The display is called after the mutex is released, so its work does not hold up the
            // model.
            target->setDisplayValue(entry.key, text);
        }
    }
}

void KyFixedPresenter::removeSignalValuesFor(const KyDBCSignal* dbc_signal)
{
    if (!getSource())
        return;
    for (auto it = m_valueDisplays.begin(); it != m_valueDisplays.end(); ++it) {
        for (ValueDisplayEntry& entry : *it) {
            // Dropping the reference is enough: the next updateDisplayValues finds the entry
            // without a value and fetches it again.
            if (entry.signal.data() == dbc_signal)
                entry.value.reset();
        }
    }
}

void KyFixedPresenter::resolveDisplayPresenters()
{
    KyProject* project = getProject();
    if (!project)
        return;
    // Advanced by hand, because erase already returns the next position.
    for (auto it = m_valueDisplays.begin(); it != m_valueDisplays.end();) {
        const KyReference<KyPresenter> display = project->getPresenterMatching(it.key());
        // A display the project does not have at this moment keeps its entries; a later call can
        // still find it.
        if (!display) {
            ++it;
            continue;
        }
        // The id belongs to a presenter that cannot show values, so its entries are dropped for
        // good.
        if (!valueDisplay(display.data())) {
            it = m_valueDisplays.erase(it);
            continue;
        }
        for (ValueDisplayEntry& entry : *it)
            entry.presenter = display.data();
        // Entries read from the project file are bound as those the user
        // added: a display that clears its texts drops them, so they do not
        // come back at the next update.
        connectDisplayPresenter(display.data());
        ++it;
    }
}

void KyFixedPresenter::revalidateDisplayValues()
{
    const KyReference<KyCANDBC> dbc = m_model->getDBC();
    for (auto it = m_valueDisplays.begin(); it != m_valueDisplays.end(); ++it) {
        for (ValueDisplayEntry& entry : *it) {
            // Signal objects belong to one database, so each is looked up again by its
            // "<message>.<signal>" name, and the value of the former signal is released with it.
            entry.signal = dbc->getSignalMatching(entry.combinedName);
            entry.value.reset();
            // Only the text is taken off the display. The entry stays, so attaching a database
            // that has the name again brings it back.
            if (!entry.signal) {
                if (KyValueDisplayInterface* target = valueDisplay(entry.presenter.data()))
                    target->removeDisplayValue(entry.key);
            }
        }
    }
}

void KyFixedPresenter::removeAllDisplayValues()
{
    for (const QList<ValueDisplayEntry>& list : qAsConst(m_valueDisplays)) {
        for (const ValueDisplayEntry& entry : list) {
            KyValueDisplayInterface* target = valueDisplay(entry.presenter.data());
            // Entries without a signal have no text to remove: updateDisplayValues skips them, and
            // revalidateDisplayValues took off what they had shown.
            if (entry.signal && target)
                target->removeDisplayValue(entry.key);
        }
    }
    // The connections to the displays remain; onDisplayValuesCleared simply finds no entry for
    // them.
    m_valueDisplays.clear();
}

// Takes this presenter's texts off the other presenters before the base class goes on with the
// deletion; no one else holds the keys to do it. The entries themselves stay in the map, unlike in
// removeAllDisplayValues.
void KyFixedPresenter::componentDeleteRequest()
{
    for (const QList<ValueDisplayEntry>& list : qAsConst(m_valueDisplays)) {
        for (const ValueDisplayEntry& entry : list) {
            if (KyValueDisplayInterface* target = valueDisplay(entry.presenter.data()))
                target->removeDisplayValue(entry.key);
        }
    }
    KySingleSourcePresenter::componentDeleteRequest();
}

void KyFixedPresenter::onDisplayValuesCleared(quint64 presenter_id)
{
    auto it = m_valueDisplays.find(presenter_id);
    if (it == m_valueDisplays.end())
        return;
    // The disconnect must precede the erase, since the display's pointer is read from the first
    // entry. It is null for loaded entries that were not resolved yet.
    if (!it->isEmpty() && it->first().presenter)
        disconnect(it->first().presenter.data(), SIGNAL(displayValuesCleared(quint64)), this,
                   SLOT(onDisplayValuesCleared(quint64)));
    m_valueDisplays.erase(it);
}

// --- Project file -----------------------------------------------------------------------

void KyFixedPresenter::saveSignalView(QDomDocument& document, QDomElement& element) const
{
    if (m_valueDisplays.isEmpty())
        return;
    QDomElement view = document.createElement(QStringLiteral("SignalView"));
    for (auto it = m_valueDisplays.constBegin(); it != m_valueDisplays.constEnd(); ++it) {
        for (const ValueDisplayEntry& entry : *it) {
            QDomElement signal = document.createElement(QStringLiteral("Signal"));
            signal.setAttribute(QStringLiteral("name"), entry.combinedName);
            // The id comes from the map's key, not from the entry's presenter, so entries whose
            // display was not found are saved as well.
            signal.setAttribute(QStringLiteral("presenter_id"), QString::number(it.key()));
            view.appendChild(signal);
        }
    }
    element.appendChild(view);
}

// Rebuilds the entries from names and display ids. The database should be attached before this
// runs, otherwise the signals stay null until revalidateDisplayValues; the presenters stay null
// until resolveDisplayPresenters.
void KyFixedPresenter::loadSignalView(const QDomElement& element)
{
    m_valueDisplays.clear();
    const KyReference<KyCANDBC> dbc = m_model->getDBC();
    const QDomNodeList views = element.elementsByTagName(QStringLiteral("SignalView"));
    for (int k = 0; k < views.size(); ++k) {
        const QDomElement view = views.at(k).toElement();
        for (QDomElement child = view.firstChildElement(QStringLiteral("Signal")); !child.isNull();
             child = child.nextSiblingElement(QStringLiteral("Signal"))) {
            const QString id = child.attribute(QStringLiteral("presenter_id"));
            const QString name = child.attribute(QStringLiteral("name"));
            // An entry without a name or a usable display id could neither be matched nor shown,
            // so it is left out.
            if (id.isEmpty() || id == QLatin1String("-1") || name.isEmpty())
                continue;
            ValueDisplayEntry entry;
            entry.combinedName = name;
            // The key is not stored in the project file; it is built here just as in
            // addToValueDisplay, and both must stay alike.
            entry.key = QString::number(getObjectID()) + name;
            entry.signal = dbc->getSignalMatching(name);
            m_valueDisplays[id.toULongLong()].append(entry);
        }
    }
}
