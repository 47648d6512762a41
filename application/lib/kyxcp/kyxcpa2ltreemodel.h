// KyXCPA2lTreeModel: the tree of the A2L explorer over an XCP source's A2L
// description (groups, measurements with their array elements,
// characteristics, memory segments, protocol and event nodes), filtered by
// a search text and by the selection. GUI thread only.
#ifndef KYXCPA2LTREEMODEL_H
#define KYXCPA2LTREEMODEL_H

#include "kyxcp_global.h"

#include "a2lcharacteristic.h"
#include "a2lmeasurement.h"

#include <QtCore/QAbstractItemModel>
#include <QtCore/QList>
#include <QtCore/QSharedPointer>
#include <QtCore/QString>
#include <QtGui/QIcon>

class A2lMemSegment;
class KyXCPDaqItem;
class KyXCPSelection;

class KYXCP_EXPORT KyXCPA2lTreeModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // The node kind sits in the low byte of every index's internal id; an
    // array element carries its measurement's list position in the bits
    // above (position * 256 + KindElement). The delegates and the tree view
    // switch on these codes.
    enum NodeKind : int {
        KindNone = 0,
        KindFile = 1,            // the only top-level row
        KindNetwork = 2,         // "Network": protocol, then event list
        KindMeasurements = 3,    // "Measurements"
        KindCharacteristics = 4, // "Characteristics"
        KindMemory = 5,          // "Memory"
        KindMeasurement = 6,     // element rows below when its array size is above 1
        KindCharacteristic = 7,
        KindElement = 8,         // row i of a measurement: element i
        KindMemorySegment = 9,
        KindProtocol = 10,
        KindEventList = 11
    };

    enum Column : int { ColumnName = 0, ColumnSelected = 1, ColumnChannel = 2, ColumnCount = 3 };

    explicit KyXCPA2lTreeModel(QObject* parent = nullptr);
    ~KyXCPA2lTreeModel() override;

    // The kind of a node; KindNone for an invalid index.
    static NodeKind kindOf(const QModelIndex& index);
    // The tree model of index; null for an index of another model.
    static KyXCPA2lTreeModel* modelOf(const QModelIndex& index);
    // True for a measurement with element rows (an array).
    static bool hasElementRows(const QModelIndex& index);

    // Not owned; the source outlives the model (the explorer is modal).
    // Stores it and rebuilds; null empties the tree below its groups.
    void setSource(KyXCPSelection* source);
    KyXCPSelection* source() const { return m_source; }
    QString searchFilter() const { return m_searchFilter; }
    bool showOnlySelected() const { return m_showOnlySelected; }

    // The indexes the tree view keeps expanded across a rebuild.
    QModelIndex fileIndex() const { return createIndex(0, 0, quintptr(KindFile)); }
    QModelIndex measurementsIndex() const { return createIndex(1, 0, quintptr(KindMeasurements)); }
    QModelIndex characteristicsIndex() const { return createIndex(2, 0, quintptr(KindCharacteristics)); }

    // The shown object a node stands for: the measurement of a measurement
    // or element node, and so on; an empty object for any other node.
    A2lMeasurement measurementAt(const QModelIndex& index) const;
    A2lCharacteristic characteristicAt(const QModelIndex& index) const;
    QSharedPointer<A2lMemSegment> memorySegmentAt(const QModelIndex& index) const;
    // The element a measurement (0) or element (its row) node stands for;
    // -1 for any other node.
    static int elementOf(const QModelIndex& index);
    // The source's selected element of a measurement or element node, or null.
    KyXCPDaqItem* daqItemFor(const QModelIndex& index) const;

    // Selection through the source, on the description's first DAQ event;
    // each repaints the node's row (the tree is not rebuilt). They do
    // nothing for nodes of other kinds or without a source.
    void selectMeasurement(const QModelIndex& index);
    void deselectMeasurement(const QModelIndex& index);
    void selectCharacteristic(const QModelIndex& index);
    void deselectCharacteristic(const QModelIndex& index);
    // dataChanged for columns 1 to 2 of the node's row, and for an element
    // also of its measurement's row.
    void notifyRowChanged(const QModelIndex& index);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

public slots:
    // Called on every change of the filter text; rebuilds when a source is set.
    void setSearchFilter(QString _search_filter);
    // Rebuilds when the value changes and a source is set.
    void setShowOnlySelected(bool on);

private:
    void rebuild();
    QString displayText(const QModelIndex& index, NodeKind kind) const;
    QVariant selectedValue(const QModelIndex& index, NodeKind kind) const;

    KyXCPSelection* m_source = nullptr;
    QString m_rootLabel;
    QList<A2lMeasurement> m_measurements;
    QList<A2lCharacteristic> m_characteristics;
    QList<QSharedPointer<A2lMemSegment>> m_memorySegments;
    QString m_searchFilter;
    bool m_showOnlySelected = false;
    // By node kind (index 0 unused).
    QIcon m_icons[KindEventList + 1];
};

#endif // KYXCPA2LTREEMODEL_H
