#ifndef KYGOOGLEMAPSJSWIDGET_H
#define KYGOOGLEMAPSJSWIDGET_H

#include <QtCore/QStringList>
#include <QtWebEngineWidgets/QWebEngineView>

class KyGoogleMapsPresenter;

// The map view of a KyGoogleMapsPresenter: its page on the presenter's
// profile, loaded from the main program's resources with the map script's
// address, the roads address and the API key of the installation settings in
// the query. Talks to the page only by JavaScript calls that do not wait for
// a result. Until the page has loaded (at first and after each reload) its
// functions do not exist yet: the view keeps the newest position and the
// trace calls meanwhile and sends them, with the snapping state, once the
// page has loaded; the newest position goes to every newly loaded page, so
// that it shows the marker again. GUI thread.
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
    // Runs text in the page, or keeps it for the page to load.
    void runCall(const QString& text);
    // Loads the page again; calls from now on wait for it.
    void reloadPage();

public slots:
    void clearTrace();
    void addToBacktrace(double latitude, double longitude);
    // "startBacktraceSnapToRoad()" while the presenter snaps to roads.
    void finishBacktrace();
    void setSnapToRoad(bool v);

private:
    void onLoadFinished(bool ok);

    KyGoogleMapsPresenter* m_presenter;
    QString m_defaultUserAgent;
    bool m_pageReady = false;
    bool m_hasPosition = false;
    double m_latitude = 0;
    double m_longitude = 0;
    // Trace calls made while the page loads; the next "clearTrace()" makes
    // them moot.
    QStringList m_pendingCalls;
};

#endif // KYGOOGLEMAPSJSWIDGET_H
