#ifndef KYANDROIDIMPORTTREEWIDGET_H
#define KYANDROIDIMPORTTREEWIDGET_H

#include <QtWidgets/QTreeWidget>

// The sync dialog's session list: Download (check box), Name, Date, Size,
// Comment; sorted by date. GUI thread only.
class KyAndroidImportTreeWidget : public QTreeWidget
{
    Q_OBJECT
public:
    explicit KyAndroidImportTreeWidget(QWidget* parent = nullptr);
};

#endif // KYANDROIDIMPORTTREEWIDGET_H
