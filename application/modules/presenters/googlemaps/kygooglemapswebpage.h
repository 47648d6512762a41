#ifndef KYGOOGLEMAPSWEBPAGE_H
#define KYGOOGLEMAPSWEBPAGE_H

#include <QtCore/QLoggingCategory>
#include <QtWebEngineWidgets/QWebEnginePage>

Q_DECLARE_LOGGING_CATEGORY(lcKyGoogleMaps)

// The map page of a KyGoogleMapsJSWidget, on its presenter's profile. Writes
// every console message of the page to the debug log as
// "GOOGLE-MAPS-js <level>@<source id>@<line> <message>". GUI thread.
class KyGoogleMapsWebPage : public QWebEnginePage
{
    Q_OBJECT
public:
    KyGoogleMapsWebPage(QWebEngineProfile* profile, QObject* parent);

    static QString consoleLine(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                               const QString& sourceID);

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;
};

#endif // KYGOOGLEMAPSWEBPAGE_H
