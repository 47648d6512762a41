// KyXCPTableCells: how many cells the table of a characteristic's values
// has, and the bound the A2L explorer's page and the characteristic view
// keep to when they fill one. Any thread (reads the characteristic only).
#ifndef KYXCPTABLECELLS_H
#define KYXCPTABLECELLS_H

#include "kyxcp_global.h"

#include <QtCore/QString>

class A2lCharacteristic;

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
};

#endif // KYXCPTABLECELLS_H
