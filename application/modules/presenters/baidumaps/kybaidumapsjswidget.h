#ifndef KYBAIDUMAPSJSWIDGET_H
#define KYBAIDUMAPSJSWIDGET_H

#include "kymapsjswidget.h"

class KyBaiduMapsPresenter;

// The map view of a KyBaiduMapsPresenter: a KyMapsJSWidget on the
// presenter's profile whose page does not log its console. Positions go to
// the page as they are given (converted by the presenter). GUI thread.
class KyBaiduMapsJSWidget : public KyMapsJSWidget
{
    Q_OBJECT
public:
    KyBaiduMapsJSWidget(KyBaiduMapsPresenter* presenter, const QUrl& pageUrl, QWidget* parent = nullptr);
};

#endif // KYBAIDUMAPSJSWIDGET_H
