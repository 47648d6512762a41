#ifndef KYTESTROWWIDGET_H
#define KYTESTROWWIDGET_H

// A trace row widget for renderer tests: the fixed test font at 10 points
// and a highlight text the test sets. GUI thread.

#include "kydatarowwidget.h"
#include "kytestfont.h"

#include <QtGui/QFont>
#include <QtGui/QFontMetrics>

class KyTestRowWidget : public KyDataRowWidget
{
public:
    KyTestRowWidget() : KyDataRowWidget(nullptr), m_font(kyTestFixedFont(10)), m_metrics(m_font) {}
    QFontMetrics* getRowFontMetrics() override { return &m_metrics; }
    const QFont& getRowFont() override { return m_font; }
    const QString& getHighlightText() override { return highlight; }
    Qt::CaseSensitivity getHighlightCaseSensitivity() override { return Qt::CaseInsensitive; }

    QString highlight;

private:
    QFont m_font;
    QFontMetrics m_metrics;
};

#endif // KYTESTROWWIDGET_H
