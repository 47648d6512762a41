#ifndef KYDATAROWWIDGET_H
#define KYDATAROWWIDGET_H

#include "kylib_global.h"

#include <QtCore/QString>
#include <QtGui/QFont>
#include <QtGui/QFontMetrics>
#include <QtWidgets/QWidget>

// What a trace view offers to the row renderers of record kinds
// (KyDataRowRenderer): the row font and the search text to highlight.
class KYLIB_EXPORT KyDataRowWidget : public QWidget
{
    Q_OBJECT
public:
    explicit KyDataRowWidget(QWidget* parent);
    ~KyDataRowWidget() override;

    virtual QFontMetrics* getRowFontMetrics() = 0;
    virtual const QFont& getRowFont() = 0;
    virtual const QString& getHighlightText() = 0;
    virtual Qt::CaseSensitivity getHighlightCaseSensitivity() = 0;
};

#endif // KYDATAROWWIDGET_H
