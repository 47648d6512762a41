#ifndef KYBAIDUMAPSJSWIDGET_H
#define KYBAIDUMAPSJSWIDGET_H

#include <QtWebEngineWidgets/QWebEngineView>

class KyBaiduMapsPresenter;

// The map view of a KyBaiduMapsPresenter: its page on the presenter's
// profile, loaded from the main program's resources with the map script's
// address and the API key of the installation settings in the query. Sends
// positions as they are given (converted by the presenter) in JavaScript
// calls that do not wait for a result. GUI thread.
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
    KyBaiduMapsPresenter* m_presenter;
};

#endif // KYBAIDUMAPSJSWIDGET_H
