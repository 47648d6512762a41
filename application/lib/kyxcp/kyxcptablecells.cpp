// KyXCPTableCells: the cell count of a characteristic's value table and the
// table's resizing.
#include "kyxcptablecells.h"

#include "a2laxisdescription.h"
#include "a2lcharacteristic.h"

#include <QtWidgets/QTableWidget>

namespace {

quint64 saturatingProduct(quint64 a, quint64 b)
{
    quint64 product = 0;
    return __builtin_mul_overflow(a, b, &product) ? ~quint64(0) : product;
}

} // namespace

quint64 KyXCPTableCells::count(const A2lCharacteristic& c)
{
    switch (c.type()) {
    case A2lCharacteristic::CURVE:
        return c.axisCount() > 0 ? c.XAxis().size() : 0;
    case A2lCharacteristic::MAP:
        return c.axisCount() > 1 ? quint64(c.XAxis().size()) * c.YAxis().size() : 0;
    case A2lCharacteristic::VAL_BLK:
        return saturatingProduct(saturatingProduct(c.matrixDimX(), c.matrixDimY()), c.matrixDimZ());
    case A2lCharacteristic::VALUE:
        return 1;
    default:
        return 0;
    }
}

QString KyXCPTableCells::refusal(const A2lCharacteristic& c)
{
    const quint64 cells = count(c);
    if (cells <= MaxCells)
        return QString();
    return QStringLiteral("%1: %2 values are too many to show in a table (at most %3)")
        .arg(c.name(), cells == ~quint64(0) ? QStringLiteral("more than 2^64") : QString::number(cells),
             QString::number(MaxCells));
}

void KyXCPTableCells::setShape(QTableWidget* table, int rows, int columns)
{
    if (table->columnCount() != columns) {
        table->setRowCount(0);
        table->setColumnCount(columns);
    }
    table->setRowCount(rows);
}
