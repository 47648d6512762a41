#ifndef KYGOOGLEMAPSJSWIDGET_H
#define KYGOOGLEMAPSJSWIDGET_H

#include "kymapsjswidget.h"

class KyGoogleMapsPresenter;

// The map view of a KyGoogleMapsPresenter: a KyMapsJSWidget on the
// presenter's profile whose page also gets the roads address, the snapping
// state once it has loaded, and a user agent of the presenter's choice. GUI
// thread.
class KyGoogleMapsJSWidget : public KyMapsJSWidget
{
    Q_OBJECT
public:
    static const char* const UserAgentWorkAround;

    KyGoogleMapsJSWidget(KyGoogleMapsPresenter* presenter, const QUrl& pageUrl, QWidget* parent = nullptr);

    // Sets the profile's user agent: the fixed work-around text, or the one
    // the profile reported when this view was built.
    void applyUserAgent(bool workAround);
    using KyMapsJSWidget::reloadPage;
    using KyMapsJSWidget::runCall;

public slots:
    // "startBacktraceSnapToRoad()" while the presenter snaps to roads.
    void finishBacktrace();
    void setSnapToRoad(bool v);

protected:
    // Sends the presenter's snapping state.
    void pageLoaded() override;

private:
    KyGoogleMapsPresenter* m_presenter;
    QString m_defaultUserAgent;
};

#endif // KYGOOGLEMAPSJSWIDGET_H
