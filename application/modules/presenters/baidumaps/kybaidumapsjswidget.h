#ifndef KYBAIDUMAPSJSWIDGET_H
#define KYBAIDUMAPSJSWIDGET_H

#include <QtCore/QStringList>
#include <QtWebEngineWidgets/QWebEngineView>

class KyBaiduMapsPresenter;

// The map view of a KyBaiduMapsPresenter: its page on the presenter's
// profile, loaded from the main program's resources with the map script's
// address and the API key of the installation settings in the query. Sends
// positions as they are given (converted by the presenter) in JavaScript
// calls that do not wait for a result. Until the page has loaded its
// functions do not exist yet: the view keeps the newest position and the
// trace calls meanwhile and sends them once the page has loaded; the newest
// position goes to every newly loaded page, so that it shows the marker
// again. GUI thread.
class KyBaiduMapsJSWidget : public QWebEngineView
{
    Q_OBJECT
public:
    KyBaiduMapsJSWidget(KyBaiduMapsPresenter* presenter, const QUrl& pageUrl, QWidget* parent = nullptr);

    // "<function>(%.8lf,%.8lf)", latitude first, "." as decimal mark.
    static QString positionCall(const char* function, double latitude, double longitude);
    void setNewPosition(double latitude, double longitude);

public slots:
    void clearTrace();
    void addToBacktrace(double latitude, double longitude);

private:
    void onLoadFinished(bool ok);
    // Runs text in the page, or keeps it for the page to load.
    void runCall(const QString& text);

    KyBaiduMapsPresenter* m_presenter;
    bool m_pageReady = false;
    bool m_hasPosition = false;
    double m_latitude = 0;
    double m_longitude = 0;
    // Trace calls made while the page loads; the next "clearTrace()" makes
    // them moot.
    QStringList m_pendingCalls;
};

#endif // KYBAIDUMAPSJSWIDGET_H
