// The XCP characteristic view presenter: properties for the QML views, the
// visibility rules of graph and table, persistence and the delayed lookup of
// the characteristic source. GUI thread only.
#include "kyxcpcharacteristicviewpresenter.h"

#include "a2laxisdescription.h"
#include "kypresenterfactory.h"
#include "kyproject.h"
#include "kyprojectqmlproxy.h"
#include "kypropertydescriptor.h"
#include "kyxcpcharacteristicsource.h"
#include "kyxcpcharacteristicviewwidget.h"
#include "kyxcpcurvechart.h"
#include "kyxcptablecells.h"
#include "kyxcpviewlog.h"

#include <QtCharts/QXYSeries>
#include <QtGui/QIcon>
#include <QtQml/QJSEngine>
#include <QtQml/QQmlContext>
#include <QtQml/QQmlEngine>
#include <QtWidgets/QAction>
#include <QtWidgets/QTableWidget>
#include <QtXml/QDomElement>

const char* const KyXCPCharacteristicViewPresenter::TypeName = "xcp-characteristic-view";

namespace {
QString flag(bool b)
{
    return b ? QStringLiteral("1") : QStringLiteral("0");
}
} // namespace

KyXCPCharacteristicViewPresenter::KyXCPCharacteristicViewPresenter(KyProject* project,
                                                                   KyXCPCharacteristicSource* source)
    : KyQuickBasePresenter(project, KyReference<KySource>(source), qmlSourceFor(A2lCharacteristic::ASCII))
{
    using P = KyPropertyDescriptor;
    addProperty(new P(this, P::CheckBox, QStringLiteral("characteristicNameVisiable"), QStringLiteral("Show name")));
    addProperty(new P(this, P::CheckBox, QStringLiteral("characteristicDescriptionVisible"),
                      QStringLiteral("Show description")));
    addProperty(new P(this, P::CheckBox, QStringLiteral("graphVisible"), QStringLiteral("Show graph")));
    addProperty(new P(this, P::CheckBox, QStringLiteral("mapTableVisible"), QStringLiteral("Show map table")));
    if (source) {
        const KyReference<KySource> parent = source->getParentSource();
        if (parent)
            m_xcpSourceId = qint64(parent->getObjectID());
        m_characteristicKey = source->getSignalKey();
        if (source->getCharacteristic().type() == A2lCharacteristic::VAL_BLK)
            m_showDescription = true;
    }
    updateQMLSource();
}

KyXCPCharacteristicViewPresenter::~KyXCPCharacteristicViewPresenter() = default;

QUrl KyXCPCharacteristicViewPresenter::qmlSourceFor(A2lCharacteristic::Type type)
{
    switch (type) {
    case A2lCharacteristic::CURVE:
        return QUrl(QStringLiteral("qrc:/xcp/ui/CharacteristicCurveView.qml"));
    case A2lCharacteristic::MAP:
        return QUrl(QStringLiteral("qrc:/xcp/ui/CharacteristicView.qml"));
    case A2lCharacteristic::VAL_BLK:
        return QUrl(QStringLiteral("qrc:/xcp/ui/CharacteristicValueBlockView.qml"));
    default:
        return QUrl(QStringLiteral("qrc:/xcp/ui/CharacteristicNone.qml"));
    }
}

KyXCPCharacteristicSource* KyXCPCharacteristicViewPresenter::characteristicSource() const
{
    return qobject_cast<KyXCPCharacteristicSource*>(getSource().data());
}

void KyXCPCharacteristicViewPresenter::updateQMLSource()
{
    disconnect(m_downloadFailedConnection);
    if (KyXCPCharacteristicSource* cs = characteristicSource()) {
        setQMLSource(qmlSourceFor(cs->getCharacteristic().type()), true);
        m_downloadFailedConnection = connect(cs, &KyXCPCharacteristicSource::downloadFailed, this,
                                             &KyXCPCharacteristicViewPresenter::onDownloadFailed);
    }
}

void KyXCPCharacteristicViewPresenter::onDownloadFailed(const QString& message)
{
    if (m_viewWidget) {
        m_viewWidget->showDownloadError(message);
        updateMapTable();
    }
    raiseUpdateCount();
}

void KyXCPCharacteristicViewPresenter::raiseUpdateCount()
{
    ++m_updateCount;
    emit updateCountChanged(m_updateCount);
}

// --- properties ---------------------------------------------------------------

QString KyXCPCharacteristicViewPresenter::getCharacteristicName() const
{
    KyXCPCharacteristicSource* cs = characteristicSource();
    return cs ? cs->getCharacteristic().name() : QString();
}

QString KyXCPCharacteristicViewPresenter::getCharacteristicDescription() const
{
    KyXCPCharacteristicSource* cs = characteristicSource();
    return cs ? cs->getCharacteristic().longIdentifier() : QString();
}

void KyXCPCharacteristicViewPresenter::setCharacteristicNameVisiable(bool b)
{
    if (b == m_showName)
        return;
    m_showName = b;
    emit characteristicChanged();
}

void KyXCPCharacteristicViewPresenter::setCharacteristicDescriptionVisible(bool b)
{
    if (b == m_showDescription)
        return;
    m_showDescription = b;
    emit characteristicChanged();
}

void KyXCPCharacteristicViewPresenter::setGraphVisible(bool b)
{
    if (b == m_showGraph)
        return;
    m_showGraph = b;
    // One of graph and table is always shown.
    if (!m_showGraph && !m_showMapTable) {
        m_showMapTable = true;
        if (m_viewWidget) {
            m_viewWidget->table()->setVisible(true);
            m_viewWidget->action(KyXCPCharacteristicViewWidget::ToggleMapTable)->setChecked(true);
        }
        emit mapTableVisibleChanged(true);
    }
    if (m_viewWidget)
        m_viewWidget->action(KyXCPCharacteristicViewWidget::ToggleGraph)->setChecked(m_showGraph);
    emit graphVisibleChanged(m_showGraph);
    emit propertyChanged(QStringLiteral("graphVisible"));
    balanceSplitter();
}

void KyXCPCharacteristicViewPresenter::setMapTableVisible(bool b)
{
    if (b == m_showMapTable)
        return;
    m_showMapTable = b;
    if (m_viewWidget)
        m_viewWidget->table()->setVisible(m_showMapTable);
    if (!m_showMapTable && !m_showGraph) {
        m_showGraph = true;
        if (m_viewWidget)
            m_viewWidget->action(KyXCPCharacteristicViewWidget::ToggleGraph)->setChecked(true);
        emit graphVisibleChanged(true);
    }
    if (m_viewWidget)
        m_viewWidget->action(KyXCPCharacteristicViewWidget::ToggleMapTable)->setChecked(m_showMapTable);
    emit mapTableVisibleChanged(m_showMapTable);
    emit propertyChanged(QStringLiteral("mapTableVisible"));
    balanceSplitter();
}

QPoint KyXCPCharacteristicViewPresenter::getSelectedPoint() const
{
    if (!m_viewWidget)
        return QPoint(0, 0);
    const QTableWidget* t = m_viewWidget->table();
    return QPoint(t->currentColumn(), t->currentRow());
}

void KyXCPCharacteristicViewPresenter::setSelectedPoint(const QPoint& point)
{
    if (!m_viewWidget || point == getSelectedPoint())
        return;
    m_viewWidget->table()->setCurrentCell(point.y(), point.x());
    emit selectedPointChanged(point);
}

// --- QML data -------------------------------------------------------------------

void KyXCPCharacteristicViewPresenter::updateData(QJSValue map_values)
{
    KyXCPCharacteristicSource* cs = characteristicSource();
    if (!cs)
        return;
    const A2lCharacteristic c = cs->getCharacteristic();
    QQmlEngine* e = engine();
    if (c.type() == A2lCharacteristic::CURVE) {
        if (c.axisCount() < 1)
            return;
        const A2lAxisDescription& x = c.XAxis();
        for (int i = 0; i < int(x.size()); ++i) {
            QJSValue point = e->newArray(2);
            point.setProperty(0, x.dataAsStr(i));
            point.setProperty(1, c.readData(unsigned(i), false).toDouble());
            map_values.setProperty(quint32(i), point);
        }
    } else if (c.type() == A2lCharacteristic::MAP) {
        if (c.axisCount() < 2)
            return;
        const A2lAxisDescription& x = c.XAxis();
        const A2lAxisDescription& y = c.YAxis();
        const int nx = x.size(), ny = y.size();
        // A map too large for the table is not drawn either.
        if (nx == 0 || ny == 0 || !KyXCPTableCells::refusal(c).isEmpty())
            return;
        for (int i = 0; i < ny; ++i) {
            QJSValue row = e->newArray(uint(nx + 1));
            row.setProperty(0, y.dataAsStr(i));
            for (int k = 0; k < nx; ++k)
                row.setProperty(quint32(k + 1), c.readData(unsigned(k), unsigned(i), false).toDouble());
            map_values.setProperty(quint32(i), row);
        }
    } else {
        map_values.setProperty(0, QStringLiteral("NO_MAP"));
    }
}

void KyXCPCharacteristicViewPresenter::setCurveSeries(QObject* series, QJSValue curve_values) const
{
    auto* xy = qobject_cast<QtCharts::QXYSeries*>(series);
    if (!xy)
        return;
    const int n = curve_values.property(QStringLiteral("length")).toInt();
    QVector<double> values;
    values.reserve(n);
    for (int i = 0; i < n; ++i)
        values.append(curve_values.property(quint32(i)).property(1).toNumber());
    xy->replace(KyXCPCurveChart::points(values));
}

QStringList KyXCPCharacteristicViewPresenter::curveCategories(QJSValue curve_values) const
{
    const int n = curve_values.property(QStringLiteral("length")).toInt();
    const int count = KyXCPCurveChart::categoryCount(n);
    QStringList labels;
    labels.reserve(count);
    for (int k = 0; k < count; ++k)
        labels.append(curve_values.property(quint32(KyXCPCurveChart::labelPoint(k, n))).property(0).toString());
    return labels;
}

int KyXCPCharacteristicViewPresenter::curveCategoryOf(int point, int count) const
{
    return KyXCPCurveChart::categoryOf(point, count);
}

void KyXCPCharacteristicViewPresenter::graphVisibleToggled(bool visible, int y_bottom_pos)
{
    if (!m_viewWidget)
        return;
    if (visible) {
        if (!m_savedSplitterSizes.isEmpty())
            m_viewWidget->setSizes(m_savedSplitterSizes);
        return;
    }
    QList<int> sizes = m_viewWidget->sizes();
    if (sizes.size() < 2 || y_bottom_pos >= sizes.at(0))
        return;
    m_savedSplitterSizes = sizes;
    const int rest = sizes.at(0) + sizes.at(1) - y_bottom_pos;
    sizes[0] = y_bottom_pos;
    if (rest > 0)
        sizes[1] = rest;
    m_viewWidget->setSizes(sizes);
}

void KyXCPCharacteristicViewPresenter::balanceSplitter()
{
    if (!m_viewWidget || !m_showGraph || !m_showMapTable)
        return;
    QList<int> sizes = m_viewWidget->sizes();
    if (sizes.size() >= 2 && sizes.at(1) < 10) {
        const int third = m_viewWidget->height() / 3;
        sizes[0] = sizes.at(0) + sizes.at(1) - third;
        sizes[1] = third;
        m_viewWidget->setSizes(sizes);
    }
    qCDebug(lcXcpView) << "splitter sizes" << sizes;
}

// --- KyPresenter ----------------------------------------------------------------

const QString KyXCPCharacteristicViewPresenter::getObjectText()
{
    if (KyXCPCharacteristicSource* cs = characteristicSource())
        return cs->getDisplayText();
    if (m_characteristicKey.isEmpty())
        return QStringLiteral("Unknown");
    return m_characteristicKey + QStringLiteral("-#NOT-FOUND");
}

QIcon KyXCPCharacteristicViewPresenter::getIcon()
{
    if (KyXCPCharacteristicSource* cs = characteristicSource())
        return cs->getIcon();
    return QIcon();
}

KyPresenterDescriptor* KyXCPCharacteristicViewPresenter::getDescriptor()
{
    return KyPresenterFactory::instance()->getDescriptor(QLatin1String(TypeName));
}

void KyXCPCharacteristicViewPresenter::registerContextProperties(QQmlContext* context)
{
    context->setContextProperty(QStringLiteral("xcpp"), this);
    KyProject* project = getProject();
    context->setContextProperty(QStringLiteral("project"),
                                project ? static_cast<QObject*>(project->getQMLProxy()) : nullptr);
}

QObject* KyXCPCharacteristicViewPresenter::createPresenterWidget()
{
    // A full-screen base gives a window: the view then has no QML pane.
    QWidget* container = qobject_cast<QWidget*>(KyQuickBasePresenter::createPresenterWidget());
    auto* widget = new KyXCPCharacteristicViewWidget(this, container);
    m_viewWidget = widget;
    connect(widget, &QObject::destroyed, this, [this] {
        qCDebug(lcXcpView) << "*** Presenter widget destroyed";
        m_viewWidget = nullptr;
    });
    widget->setupTable();
    return widget;
}

void KyXCPCharacteristicViewPresenter::setup()
{
    updateQMLSource();
    raiseUpdateCount();
    updateMapTable();
    emit characteristicChanged();
}

void KyXCPCharacteristicViewPresenter::save(QDomDocument& document, QDomElement& element)
{
    // The single-source attributes are left out: delayLoad finds the
    // characteristic by key and XCP source id. A view that did not bind (its
    // source or A2L missing when the project opened) saves the key and id it
    // was loaded with, so it can bind on a later opening.
    KyPresenter::save(document, element);
    KyXCPCharacteristicSource* cs = characteristicSource();
    const KyReference<KySource> parent = cs ? cs->getParentSource() : KyReference<KySource>();
    const QString key = cs ? cs->getSignalKey() : m_characteristicKey;
    const qint64 sourceId = parent ? qint64(parent->getObjectID()) : m_xcpSourceId;
    if (!key.isEmpty())
        element.setAttribute(QStringLiteral("xcp_key"), key);
    if (sourceId != -1)
        element.setAttribute(QStringLiteral("xcp_source_id"), QString::number(quint64(sourceId)));
    element.setAttribute(QStringLiteral("show_name"), flag(m_showName));
    element.setAttribute(QStringLiteral("show_description"), flag(m_showDescription));
    element.setAttribute(QStringLiteral("show_graph"), flag(m_showGraph));
    element.setAttribute(QStringLiteral("show_map_table"), flag(m_showMapTable));
}

void KyXCPCharacteristicViewPresenter::load(QDomElement& element)
{
    KyPresenter::load(element);
    m_characteristicKey = element.attribute(QStringLiteral("xcp_key"));
    m_xcpSourceId = element.attribute(QStringLiteral("xcp_source_id"), QStringLiteral("-1")).toLongLong();
    m_showName = element.attribute(QStringLiteral("show_name"), QStringLiteral("1")).toInt() != 0;
    m_showDescription = element.attribute(QStringLiteral("show_description"), QStringLiteral("0")).toInt() != 0;
    m_showGraph = element.attribute(QStringLiteral("show_graph"), QStringLiteral("1")).toInt() != 0;
    m_showMapTable = element.attribute(QStringLiteral("show_map_table"), QStringLiteral("1")).toInt() != 0;
}

void KyXCPCharacteristicViewPresenter::delayLoad(QDomElement&)
{
    if (m_xcpSourceId == -1 || m_characteristicKey.isEmpty()) {
        logMessage(QStringLiteral("ERROR: XCP characteristic can't load due to missing attributes"));
        return;
    }
    KyProject* project = getProject();
    const KyReference<KySource> xcp = project ? project->getSourceMatching(quint64(m_xcpSourceId))
                                              : KyReference<KySource>();
    if (!xcp) {
        logMessage(QStringLiteral("ERROR: unable to find XCP source with ID: ") + QString::number(m_xcpSourceId));
        return;
    }
    const KyReference<KySlaveSource> slave = project->getSlaveSourceFor(nullptr, xcp.data(), m_characteristicKey, -1);
    if (!slave) {
        logMessage(QStringLiteral("ERROR: unable to find XCP characteristic: ") + m_characteristicKey);
        return;
    }
    setSource(slave.data());
    updateQMLSource();
}
