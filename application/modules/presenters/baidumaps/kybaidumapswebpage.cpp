// The Baidu map page. GUI thread.
#include "kybaidumapswebpage.h"

KyBaiduMapsWebPage::KyBaiduMapsWebPage(QWebEngineProfile* profile, QObject* parent)
    : QWebEnginePage(profile, parent)
{
}
