#include "kyandroidimporttreewidget.h"

KyAndroidImportTreeWidget::KyAndroidImportTreeWidget(QWidget* parent) : QTreeWidget(parent)
{
    setColumnCount(5);
    setHeaderLabels(QStringLiteral("Download;Name;Date;Size;Comment").split(QLatin1Char(';')));
    setSortingEnabled(true);
    sortByColumn(2, Qt::AscendingOrder);
}
