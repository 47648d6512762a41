// KyXCPTableCells: how many cells the table of a characteristic's values
// has, the bound the A2L explorer's page and the characteristic view keep
// to when they fill one, and the table's resizing. count and refusal: any
// thread (they read the characteristic only); setShape: GUI thread.
#ifndef KYXCPTABLECELLS_H
#define KYXCPTABLECELLS_H

#include "kyxcp_global.h"

#include <QtCore/QString>

class A2lCharacteristic;
class QTableWidget;

class KYXCP_EXPORT KyXCPTableCells
{
public:
    // Cells a view fills at most (one table item, and for a map one surface
    // point, each): 256 x 256. A table of a million cells takes seconds and
    // hundreds of MB on the GUI thread.
    static constexpr quint64 MaxCells = 65536;

    // CURVE: the X axis' points; MAP: X points times Y points; VAL_BLK: the
    // product of the three MATRIX_DIMs; VALUE: 1; every other kind 0.
    // Computed in 64 bits without overflow (saturating).
    static quint64 count(const A2lCharacteristic& characteristic);
    // The text shown instead of a table of more than MaxCells cells, naming
    // the characteristic; empty when the table may be filled.
    static QString refusal(const A2lCharacteristic& characteristic);

    // Gives table rows x columns cells in time linear in the cells: a
    // QTableWidget inserts or removes columns row by row, moving all cells
    // behind each row (0.6 s for columns added or removed under the 65,535
    // rows of a long curve, growing with the square of the rows). A new
    // column count drops every row first; an unchanged one keeps the items
    // and the current cell.
    static void setShape(QTableWidget* table, int rows, int columns);
};

#endif // KYXCPTABLECELLS_H
