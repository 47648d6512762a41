#ifndef KYMAPSJSWIDGET_H
#define KYMAPSJSWIDGET_H

#include <QtCore/QStringList>
#include <QtWebEngineWidgets/QWebEngineView>

class QWebEnginePage;

// The view of a map presenter: its page, loaded from the main program's
// resources with the addresses and the API key of the installation settings
// in the query, talked to only by JavaScript calls that do not wait for a
// result. Until the page has loaded (at first and after each reload) its
// functions do not exist yet: the view keeps the newest position and the
// trace calls meanwhile and sends them once the page has loaded; the newest
// position goes to every newly loaded page, so that it shows the marker
// again. GUI thread.
class KyMapsJSWidget : public QWebEngineView
{
    Q_OBJECT
public:
    // "<function>(%.8lf,%.8lf)", latitude first, "." as decimal mark.
    static QString positionCall(const char* function, double latitude, double longitude);
    void setNewPosition(double latitude, double longitude);

public slots:
    void clearTrace();
    void addToBacktrace(double latitude, double longitude);

protected:
    explicit KyMapsJSWidget(QWidget* parent);

    // Shows page (a child of this view) and loads url in it.
    void openPage(QWebEnginePage* page, const QUrl& url);
    // Runs text in the page, or keeps it for the page to load.
    void runCall(const QString& text);
    // Loads the page again; calls from now on wait for it.
    void reloadPage();
    bool isPageReady() const { return m_pageReady; }
    // A page has loaded: called before the kept calls and the newest
    // position go to it.
    virtual void pageLoaded();

private:
    void onLoadFinished(bool ok);

    bool m_pageReady = false;
    bool m_hasPosition = false;
    double m_latitude = 0;
    double m_longitude = 0;
    // Trace calls made while the page loads; the next "clearTrace()" makes
    // them moot.
    QStringList m_pendingCalls;
};

#endif // KYMAPSJSWIDGET_H
