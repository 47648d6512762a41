// Graph presenter: its attributes in the project file and the "Source"
// elements of its signals. GUI thread.
#include "kygraphpresenter.h"

#include "kyslavesource.h"
#include "kysinglesourcepresenter.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>
#include <QtXml/QDomNamedNodeMap>

// Writes the graph's settings as attributes of its project element and reads them back, and does
// the same for the element of each signal. The two halves mirror each other: a name written by
// save() or saveSource() is the name that load() or loadSource() asks for, so both must change
// together. Per-signal settings pass through m_signalSettings, a table of attribute names and
// values keyed by the source's object ID. loadSource() fills that table from the element and
// saveSource() writes it out again, so it also carries attributes this code does not know by name.
void KyGraphPresenter::save(QDomDocument& document, QDomElement& element)
{
    KyMultiSourcePresenter::save(document, element);
    // While m_overviewSuspended is set, the file gets OverviewMode whatever m_graphMode holds, so
    // the suspension itself is not saved.
    const int mode = m_overviewSuspended ? int(OverviewMode) : m_graphMode;
    element.setAttribute(QStringLiteral("graph_mode"), QString::number(mode));
    element.setAttribute(QStringLiteral("maximum_number_of_samples"), QString::number(maximumNumberOfSamples()));
    element.setAttribute(QStringLiteral("update_time"), QString::number(m_updateTime));
    element.setAttribute(QStringLiteral("x_time_range"), QString::number(m_maxTimeRange));
    element.setAttribute(QStringLiteral("color_theme"), QString::number(m_colorTheme));
    element.setAttribute(QStringLiteral("show_legend"), QString::number(m_showLegend ? 1 : 0));
    element.setAttribute(QStringLiteral("show_y_axis"), QString::number(m_showYAxis ? 1 : 0));
    element.setAttribute(QStringLiteral("group_y_axis"), QString::number(m_groupYAxis ? 1 : 0));
    element.setAttribute(QStringLiteral("follow_cursor"), QString::number(m_followCursor ? 1 : 0));
    element.setAttribute(QStringLiteral("font_size"), QString::number(m_fontSize, 'g', 6));
}

// The fallbacks stand in for attributes that are absent; an attribute that is present but empty
// does not get one. Without "show_legend" the legend is on, while show_legend="" reads as 0 and
// turns it off.
void KyGraphPresenter::load(QDomElement& element)
{
    KyPresenter::load(element);
    // A text that is no number reads as 0 (toInt's answer then).
    auto attr = [&element](const char* name, const char* fallback) {
        return element.attribute(QLatin1String(name), QLatin1String(fallback));
    };
    // Only modes 0 and 1 are accepted: "7" becomes 1, "-3" becomes 0.
    m_graphMode = qBound(0, attr("graph_mode", "0").toInt(), 1);
    // Atomic because KyGraphRealtimeDispatcher::handleBacktraceData asks for this limit on the
    // backtrace thread.
    m_maximumNumberOfSamples.store(attr("maximum_number_of_samples", "100000").toInt(), std::memory_order_relaxed);
    m_updateTime = attr("update_time", "60").toInt();
    m_maxTimeRange = attr("x_time_range", "10000000").toInt();
    m_colorTheme = attr("color_theme", "0").toInt();
    m_showLegend = attr("show_legend", "1").toInt() != 0;
    m_showYAxis = attr("show_y_axis", "1").toInt() != 0;
    m_groupYAxis = attr("group_y_axis", "1").toInt() != 0;
    m_followCursor = attr("follow_cursor", "1").toInt() != 0;
    m_fontSize = attr("font_size", "7.4").toDouble();
    // The timer keeps its own interval, so assigning m_updateTime alone would not change the
    // refresh rate.
    m_updateTimer.setInterval(m_updateTime);
}

void KyGraphPresenter::saveSource(KyReference<KySource> source, QDomDocument&, QDomElement& element)
{
    if (!source)
        return;
    // property() gives an invalid QVariant when the source has no such property. The attribute is
    // then left out, which loadSource() reads as -1, the parent presenter.
    const QVariant related = source->property("relatedPresenterID");
    if (related.isValid())
        element.setAttribute(QStringLiteral("related_presenter_id"), QString::number(related.toLongLong()));
    element.setAttribute(QStringLiteral("source_id"), QString::number(source->getObjectID()));
    element.setAttribute(QStringLiteral("signal_key"), source->property("signalKey").toString());
    // value() returns an empty table for an unknown ID, without adding one, so a signal without
    // settings writes nothing here.
    const QHash<QString, QString> entry = m_signalSettings.value(qint64(source->getObjectID()));
    for (auto it = entry.cbegin(); it != entry.cend(); ++it)
        element.setAttribute(it.key(), it.value());
    // Runs last: setAttribute() replaces a value of the same name, so what the slave source sets
    // wins over a stored setting.
    if (auto* slave = qobject_cast<KySlaveSource*>(source.data()))
        slave->saveAttributes(element);
}

KyReference<KySource> KyGraphPresenter::loadSource(QDomElement& element)
{
    KyProject* project = getProject();
    if (!project)
        return {};
    const qint64 sourceId = element.attribute(QStringLiteral("source_id"), QStringLiteral("-1")).toLongLong();
    const QString signalKey = element.attribute(QStringLiteral("signal_key"));
    const qint64 relatedId = element.attribute(QStringLiteral("related_presenter_id"), QStringLiteral("-1")).toLongLong();

    // The related presenter supplies the master source from which the slave source is obtained. It
    // stays null when the presenter found is not a KySingleSourcePresenter, and the lookup by
    // source ID below takes over.
    KySingleSourcePresenter* related = nullptr;
    if (relatedId == -1)
        related = qobject_cast<KySingleSourcePresenter*>(getParentPresenter());
    else
        related = qobject_cast<KySingleSourcePresenter*>(project->getPresenterMatching(quint64(relatedId)).data());

    KyReference<KySlaveSource> slave;
    if (related) {
        const KyReference<KySource> master = related->getSource();
        if (!master) {
            logMessage(QStringLiteral("GRAPH(load) master Source not found"));
            return {};
        }
        slave = project->getSlaveSourceFor(related, master.data(), signalKey, sourceId);
    }
    // Reached without a related presenter or when the project gave no slave source for it. A
    // source with the saved ID counts only if it is a KySlaveSource.
    if (!slave) {
        const KyReference<KySource> s = project->getSourceMatching(quint64(sourceId));
        slave = KyReference<KySlaveSource>(qobject_cast<KySlaveSource*>(s.data()));
        if (!slave)
            return {};
    }
    slave->loadAttributes(element);

    // Keyed by the ID of the source actually found, not by source_id from the file, because
    // saveSource() looks the settings up by the object's own ID. operator[] adds the entry if
    // there is none.
    QHash<QString, QString>& entry = m_signalSettings[qint64(slave->getObjectID())];
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr a = attributes.item(i).toAttr();
        // saveSource() takes these two from the source itself and writes the settings after them,
        // so copies kept here would overwrite the current values.
        if (a.name() == QLatin1String("source_id") || a.name() == QLatin1String("signal_key"))
            continue;
        entry.insert(a.name(), a.value());
    }
    return KyReference<KySource>(slave.data());
}
