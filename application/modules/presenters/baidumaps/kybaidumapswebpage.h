#ifndef KYBAIDUMAPSWEBPAGE_H
#define KYBAIDUMAPSWEBPAGE_H

#include <QtWebEngineWidgets/QWebEnginePage>

// The map page of a KyBaiduMapsJSWidget, on its presenter's profile; console
// messages of the page are not logged. GUI thread.
class KyBaiduMapsWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    KyBaiduMapsWebPage(QWebEngineProfile* profile, QObject* parent);
};

#endif // KYBAIDUMAPSWEBPAGE_H
