// KyXCPA2lTreeModel: node layout, texts, roles, the filtered rebuild and the
// selection calls into the XCP source. GUI thread only.
#include "kyxcpa2ltreemodel.h"

#include "a2lmemsegment.h"
#include "a2lparser.h"
#include "kyxcpdaqitem.h"
#include "kyxcpselection.h"

#include <QtCore/QFileInfo>

namespace {

// Presents one A2L description as a tree: a file node, its four groups and the objects below them.
// rebuild() takes the parser's lists, filtered by text and selection, and object rows are
// positions in these lists. The kind of a node, and for an element its measurement, is packed into
// the index's internal id: index() packs it, parent() and data() unpack it. Selecting goes
// straight to the source and then only repaints the row, so it has no effect before setSource().
constexpr int ElementShift = 8;
// The low byte of the internal id is the node kind, so kinds must stay below 256. The bits above
// it are used by element rows and hold the row of their measurement: an element of measurement 5
// has the id (5 << 8) | KindElement, from which the mask gives the kind and a shift by 8 gives 5.
constexpr quintptr KindMask = 0xff;

// An object's name as one line: trimmed, line feeds as blanks.
QString cleanedName(const QString& name)
{
    // Trimming first removes line feeds at the ends, so only inner ones become blanks. For display
    // only: the key of a DAQ item is made from the raw name.
    QString text = name.trimmed();
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool matches(const QString& text, const QString& filter)
{
    return filter.isEmpty() || text.contains(filter, Qt::CaseInsensitive);
}

// A measurement of array size 0 or 1 has no element rows.
int elementRows(const A2lMeasurement& m)
{
    return m.arraySize() > 1 ? int(m.arraySize()) : 0;
}

} // namespace

KyXCPA2lTreeModel::KyXCPA2lTreeModel(QObject* parent) : QAbstractItemModel(parent)
{
    // The network icon is a resource of the main program; the others are ours.
    m_icons[KindFile] = QIcon(QStringLiteral(":/xcp/icons/a2l.png"));
    m_icons[KindNetwork] = QIcon(QStringLiteral(":/icons/session/ethernet.png"));
    m_icons[KindMeasurements] = QIcon(QStringLiteral(":/xcp/icons/measurement1.png"));
    m_icons[KindCharacteristics] = QIcon(QStringLiteral(":/xcp/icons/characteristic1.png"));
    m_icons[KindMemory] = QIcon(QStringLiteral(":/xcp/icons/memorysegment1.png"));
    m_icons[KindMeasurement] = QIcon(QStringLiteral(":/xcp/icons/measurement2.png"));
    m_icons[KindCharacteristic] = QIcon(QStringLiteral(":/xcp/icons/characteristic2.png"));
    m_icons[KindElement] = m_icons[KindMeasurement];
    m_icons[KindMemorySegment] = QIcon(QStringLiteral(":/xcp/icons/memorysegment2.png"));
    m_icons[KindProtocol] = QIcon(QStringLiteral(":/xcp/icons/protocol1.png"));
    m_icons[KindEventList] = QIcon(QStringLiteral(":/xcp/icons/eventlist1.png"));
}

KyXCPA2lTreeModel::~KyXCPA2lTreeModel() = default;

KyXCPA2lTreeModel::NodeKind KyXCPA2lTreeModel::kindOf(const QModelIndex& index)
{
    if (!index.isValid())
        return KindNone;
    // The range check needs KindFile to stay the lowest and KindEventList the highest kind; a kind
    // added outside that range would be taken for no node.
    const int kind = int(index.internalId() & KindMask);
    return kind >= KindFile && kind <= KindEventList ? NodeKind(kind) : KindNone;
}

KyXCPA2lTreeModel* KyXCPA2lTreeModel::modelOf(const QModelIndex& index)
{
    // Null for an invalid index and for one of another model class, such as a proxy, so callers
    // have to check.
    return qobject_cast<KyXCPA2lTreeModel*>(const_cast<QAbstractItemModel*>(index.model()));
}

bool KyXCPA2lTreeModel::hasElementRows(const QModelIndex& index)
{
    // rowCount() reports children for column 0 only, hence the sibling; asked with another column,
    // an array would look like a single value.
    return kindOf(index) == KindMeasurement && index.model()->rowCount(index.siblingAtColumn(0)) > 0;
}

int KyXCPA2lTreeModel::elementOf(const QModelIndex& index)
{
    switch (kindOf(index)) {
    case KindMeasurement:
        // The measurement's own row stands for element 0, so it and its value[0] row name the same
        // DAQ item. The -1 below tells callers that the node is no measurement.
        return 0;
    case KindElement:
        return index.row();
    default:
        return -1;
    }
}

void KyXCPA2lTreeModel::setSource(KyXCPSelection* source)
{
    m_source = source;
    rebuild();
}

void KyXCPA2lTreeModel::setSearchFilter(QString _search_filter)
{
    m_searchFilter = _search_filter;
    if (m_source)
        rebuild();
}

void KyXCPA2lTreeModel::setShowOnlySelected(bool on)
{
    // A reset makes attached views forget expanded rows and the current item, so an unchanged
    // switch must not cause one.
    if (on == m_showOnlySelected)
        return;
    m_showOnlySelected = on;
    if (m_source)
        rebuild();
}

void KyXCPA2lTreeModel::rebuild()
{
    // Object rows are positions in the lists, so the lists may change only between the begin and
    // end of a reset; indexes from before it are invalid.
    beginResetModel();
    A2lParser* parser = m_source ? m_source->getA2lParser() : nullptr;
    m_rootLabel = parser ? QFileInfo(parser->getFileName()).fileName() : QString();
    m_measurements.clear();
    m_characteristics.clear();
    m_memorySegments.clear();
    if (parser && (!m_searchFilter.isEmpty() || m_showOnlySelected)) {
        const QList<A2lMeasurement> measurements = parser->measurements();
        for (const A2lMeasurement& m : measurements) {
            // Text and selection both have to fit, the text in either the name or the long
            // identifier. An empty text fits everything, so with the switch alone the selection
            // decides.
            if ((matches(m.name(), m_searchFilter) || matches(m.longIdentifier(), m_searchFilter))
                && (!m_showOnlySelected || m_source->isMeasurmentSelected(m)))
                m_measurements.append(m);
        }
        const QList<A2lCharacteristic> characteristics = parser->characteristics();
        for (const A2lCharacteristic& c : characteristics) {
            if ((matches(c.name(), m_searchFilter) || matches(c.longIdentifier(), m_searchFilter))
                && (!m_showOnlySelected || m_source->isCharacteristicSelected(c)))
                m_characteristics.append(c);
        }
        // Memory segments are never selected: only the text applies.
        const QList<QSharedPointer<A2lMemSegment>> segments = parser->memorySegments();
        for (const QSharedPointer<A2lMemSegment>& s : segments) {
            // Null entries are dropped here but not in the unfiltered branch below, so readers of
            // m_memorySegments still have to check.
            if (s && matches(s->name(), m_searchFilter))
                m_memorySegments.append(s);
        }
    } else if (parser) {
        m_measurements = parser->measurements();
        m_characteristics = parser->characteristics();
        m_memorySegments = parser->memorySegments();
    }
    endResetModel();
}

A2lMeasurement KyXCPA2lTreeModel::measurementAt(const QModelIndex& index) const
{
    switch (kindOf(index)) {
    case KindMeasurement:
        return m_measurements.value(index.row());
    case KindElement:
        // The row is the element number here, so the measurement comes from the id: value[2] of
        // measurement 5 has row 2, and its id shifted by 8 gives 5. A position out of range gives
        // a default measurement.
        return m_measurements.value(int(index.internalId() >> ElementShift));
    default:
        return A2lMeasurement();
    }
}

A2lCharacteristic KyXCPA2lTreeModel::characteristicAt(const QModelIndex& index) const
{
    return kindOf(index) == KindCharacteristic ? m_characteristics.value(index.row()) : A2lCharacteristic();
}

QSharedPointer<A2lMemSegment> KyXCPA2lTreeModel::memorySegmentAt(const QModelIndex& index) const
{
    return kindOf(index) == KindMemorySegment ? m_memorySegments.value(index.row())
                                              : QSharedPointer<A2lMemSegment>();
}

KyXCPDaqItem* KyXCPA2lTreeModel::daqItemFor(const QModelIndex& index) const
{
    const int element = elementOf(index);
    if (!m_source || element < 0)
        return nullptr;
    return m_source->getDaqItem(KyXCPSelection::daqItemKey(measurementAt(index).name(), element));
}

void KyXCPA2lTreeModel::selectMeasurement(const QModelIndex& index)
{
    // Anything but a measurement or element row is ignored. On the row of an array this selects
    // element 0, not the whole array.
    const int element = elementOf(index);
    if (!m_source || element < 0)
        return;
    // The description's first DAQ event; all bits set: a fresh object id.
    m_source->addMeasurment(measurementAt(index), element, 0, quint64(-1));
    // Only the row is repainted; the lists are not filtered again here, so positions held in other
    // indexes still fit.
    notifyRowChanged(index);
}

void KyXCPA2lTreeModel::deselectMeasurement(const QModelIndex& index)
{
    const int element = elementOf(index);
    if (!m_source || element < 0)
        return;
    m_source->removeMeasurment(measurementAt(index), element);
    notifyRowChanged(index);
}

void KyXCPA2lTreeModel::selectCharacteristic(const QModelIndex& index)
{
    if (!m_source || kindOf(index) != KindCharacteristic)
        return;
    m_source->addCharacteristic(characteristicAt(index), quint64(-1));
    notifyRowChanged(index);
}

void KyXCPA2lTreeModel::deselectCharacteristic(const QModelIndex& index)
{
    if (!m_source || kindOf(index) != KindCharacteristic)
        return;
    m_source->removeCharacteristic(characteristicAt(index));
    notifyRowChanged(index);
}

void KyXCPA2lTreeModel::notifyRowChanged(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    const quintptr id = index.internalId();
    emit dataChanged(createIndex(index.row(), ColumnSelected, id), createIndex(index.row(), ColumnChannel, id));
    // A change of an element can also alter its measurement's row, which shows element 0. That
    // row's id is the plain kind, and its position is taken from the element's id.
    if (kindOf(index) == KindElement) {
        const int position = int(id >> ElementShift);
        emit dataChanged(createIndex(position, ColumnSelected, quintptr(KindMeasurement)),
                         createIndex(position, ColumnChannel, quintptr(KindMeasurement)));
    }
}

QModelIndex KyXCPA2lTreeModel::index(int row, int column, const QModelIndex& parent) const
{
    // Checks row and column against rowCount() and columnCount(), so the cases below need no range
    // checks of their own.
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    switch (kindOf(parent)) {
    case KindNone:
        return createIndex(row, column, quintptr(KindFile));
    case KindFile:
        // The row is added to the kind, so the four groups must be consecutive in NodeKind: row 0
        // is KindNetwork and row 3 has to be KindMemory, as parent() assumes.
        return createIndex(row, column, quintptr(KindNetwork + row));
    case KindNetwork:
        // Same scheme: row 0 is KindProtocol, and row 1 has to be KindEventList.
        return createIndex(row, column, quintptr(KindProtocol + row));
    case KindMeasurements:
        return createIndex(row, column, quintptr(KindMeasurement));
    case KindCharacteristics:
        return createIndex(row, column, quintptr(KindCharacteristic));
    case KindMemory:
        return createIndex(row, column, quintptr(KindMemorySegment));
    case KindMeasurement:
        return createIndex(row, column, (quintptr(parent.row()) << ElementShift) | quintptr(KindElement));
    default:
        return QModelIndex();
    }
}

QModelIndex KyXCPA2lTreeModel::parent(const QModelIndex& child) const
{
    // Each parent has to carry the same row and id that index() gives that node, in column 0. The
    // file node falls to the default: its parent is the invisible root.
    switch (kindOf(child)) {
    case KindNetwork:
    case KindMeasurements:
    case KindCharacteristics:
    case KindMemory:
        return fileIndex();
    case KindProtocol:
    case KindEventList:
        return createIndex(0, 0, quintptr(KindNetwork));
    case KindMeasurement:
        return measurementsIndex();
    case KindCharacteristic:
        return characteristicsIndex();
    case KindMemorySegment:
        return createIndex(3, 0, quintptr(KindMemory));
    case KindElement:
        return createIndex(int(child.internalId() >> ElementShift), 0, quintptr(KindMeasurement));
    default:
        return QModelIndex();
    }
}

int KyXCPA2lTreeModel::rowCount(const QModelIndex& parent) const
{
    // Only column 0 has children.
    if (parent.column() > 0)
        return 0;
    switch (kindOf(parent)) {
    // An invalid parent is the root with its single file node, which is there even without a
    // source.
    case KindNone:
        return 1;
    case KindFile:
        return 4;
    case KindNetwork:
        return 2;
    case KindMeasurements:
        return m_measurements.size();
    case KindCharacteristics:
        return m_characteristics.size();
    case KindMemory:
        return m_memorySegments.size();
    case KindMeasurement:
        return elementRows(m_measurements.value(parent.row()));
    default:
        return 0;
    }
}

int KyXCPA2lTreeModel::columnCount(const QModelIndex&) const
{
    return ColumnCount;
}

QString KyXCPA2lTreeModel::displayText(const QModelIndex& index, NodeKind kind) const
{
    switch (kind) {
    case KindFile:
        return m_rootLabel;
    case KindNetwork:
        return tr("Network");
    case KindMeasurements:
        return tr("Measurements");
    case KindCharacteristics:
        return tr("Characteristics");
    case KindMemory:
        return tr("Memory");
    case KindMeasurement:
        return cleanedName(m_measurements.value(index.row()).name());
    case KindCharacteristic:
        return cleanedName(m_characteristics.value(index.row()).name());
    case KindElement:
        return QStringLiteral("value[%1]").arg(index.row());
    case KindMemorySegment: {
        const QSharedPointer<A2lMemSegment> segment = m_memorySegments.value(index.row());
        return segment ? cleanedName(segment->name()) : QString();
    }
    case KindProtocol:
        return tr("Protocol");
    case KindEventList:
        return tr("Event");
    default:
        return QString();
    }
}

// Column 1: whether the node is selected in the source.
QVariant KyXCPA2lTreeModel::selectedValue(const QModelIndex& index, NodeKind kind) const
{
    if (!m_source)
        return QVariant();
    switch (kind) {
    case KindMeasurement:
    case KindElement:
        return daqItemFor(index) != nullptr;
    case KindCharacteristic:
        return m_source->isCharacteristicSelected(m_characteristics.value(index.row()));
    default:
        // An empty variant instead of false leaves the cell blank for nodes that cannot be
        // selected.
        return QVariant();
    }
}

QVariant KyXCPA2lTreeModel::data(const QModelIndex& index, int role) const
{
    const NodeKind kind = kindOf(index);
    if (kind == KindNone)
        return QVariant();
    switch (role) {
    case Qt::DecorationRole:
        return index.column() == ColumnName ? QVariant(m_icons[kind]) : QVariant();
    case Qt::DisplayRole:
        switch (index.column()) {
        case ColumnName:
            return displayText(index, kind);
        case ColumnSelected:
            return selectedValue(index, kind);
        case ColumnChannel:
            if (kind == KindMeasurement || kind == KindElement) {
                // The channel comes from the DAQ item, so an unselected row stays blank.
                if (const KyXCPDaqItem* item = daqItemFor(index))
                    return item->getEventChannel();
            }
            return QVariant();
        default:
            return QVariant();
        }
    case Qt::ToolTipRole:
        switch (kind) {
        case KindMeasurement:
            return m_measurements.value(index.row()).longIdentifier();
        case KindCharacteristic:
            return m_characteristics.value(index.row()).longIdentifier();
        case KindElement:
            // The row is the element number, so the measurement has to come from measurementAt(),
            // not from the list at this row. For value[2] the tip is the identifier followed by
            // [2].
            return measurementAt(index).longIdentifier() + QStringLiteral("[%1]").arg(index.row());
        default:
            return QVariant();
        }
    default:
        return QVariant();
    }
}

QVariant KyXCPA2lTreeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case ColumnName:
        return tr("Name");
    case ColumnSelected:
        return QStringLiteral("*");
    case ColumnChannel:
        return tr("Channel");
    default:
        return QVariant();
    }
}

Qt::ItemFlags KyXCPA2lTreeModel::flags(const QModelIndex& index) const
{
    // The invisible root takes no flags (Qt's model convention, checked by
    // QAbstractItemModelTester; the view asks the root only about drops).
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = QAbstractItemModel::flags(index);
    const NodeKind kind = kindOf(index);
    // Characteristics have no channel to show, so only their selected column is editable. The flag
    // depends on kind and column, not on the selection, so the channel cell of an unselected
    // measurement gets it too.
    const bool editable = ((kind == KindMeasurement || kind == KindElement)
                           && (index.column() == ColumnSelected || index.column() == ColumnChannel))
        || (kind == KindCharacteristic && index.column() == ColumnSelected);
    if (editable)
        f |= Qt::ItemIsEditable;
    return f;
}
