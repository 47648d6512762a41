#ifndef KYGOOGLEMAPSJSWIDGET_H
#define KYGOOGLEMAPSJSWIDGET_H

#include <QtWebEngineWidgets/QWebEngineView>

class KyGoogleMapsPresenter;

// The map view of a KyGoogleMapsPresenter: its page on the presenter's
// profile, loaded from the main program's resources with the map script's
// address, the roads address and the API key of the installation settings in
// the query. Talks to the page only by JavaScript calls that do not wait for
// a result. GUI thread.
class KyGoogleMapsJSWidget : public QWebEngineView
{
    Q_OBJECT
public:
    static const char* const UserAgentWorkAround;

    KyGoogleMapsJSWidget(KyGoogleMapsPresenter* presenter, const QUrl& pageUrl, QWidget* parent = nullptr);

    // "<function>(%.8lf,%.8lf)" with "." as decimal mark.
    static QString positionCall(const char* function, double latitude, double longitude);

    // Sets the profile's user agent: the fixed work-around text, or the one
    // the profile reported when this view was built.
    void applyUserAgent(bool workAround);
    void setNewPosition(double latitude, double longitude);
    // Runs text in the page.
    void runCall(const QString& text);

public slots:
    void clearTrace();
    void addToBacktrace(double latitude, double longitude);
    // "startBacktraceSnapToRoad()" while the presenter snaps to roads.
    void finishBacktrace();
    void setSnapToRoad(bool v);

private:
    KyGoogleMapsPresenter* m_presenter;
    QString m_defaultUserAgent;
};

#endif // KYGOOGLEMAPSJSWIDGET_H
