// The Baidu map view. GUI thread.
#include "kybaidumapsjswidget.h"

#include "kybaidumapspresenter.h"
#include "kybaidumapswebpage.h"

KyBaiduMapsJSWidget::KyBaiduMapsJSWidget(KyBaiduMapsPresenter* presenter, const QUrl& pageUrl, QWidget* parent)
    : KyMapsJSWidget(parent)
{
    // The page is a child of this view and takes the presenter's profile, so presenter must not be
    // null.
    openPage(new KyBaiduMapsWebPage(presenter->getProfile(), this), pageUrl);
}
