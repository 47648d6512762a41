// KyXCPSelection: the key rule shared by every implementation. Main thread.
#include "kyxcpselection.h"

KyXCPSelection::~KyXCPSelection() = default;

QString KyXCPSelection::daqItemKey(const QString& measurementName, int arrayIndex)
{
    return measurementName + QLatin1Char('_') + QString::number(arrayIndex);
}
