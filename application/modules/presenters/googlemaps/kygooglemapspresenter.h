#ifndef KYGOOGLEMAPSPRESENTER_H
#define KYGOOGLEMAPSPRESENTER_H

#include "kymapspresenter.h"

#include "kygooglemapsjswidget.h"

class QAction;

// "Google Maps viewer": a KyMapsPresenter on a Google map, optionally
// snapped to roads. The map is the main program's page
// "qrc:/html/google_maps_js.html"; the map script's address, the roads
// service's address and the API key are installation settings
// (KyGlobalSettings keys below) handed to the page in its query. GUI thread,
// except handleBacktraceData (backtrace dispatch thread).
class KyGoogleMapsPresenter : public KyMapsPresenter
{
    Q_OBJECT
    Q_PROPERTY(bool userAgentWorkAround READ getUserAgentWorkAround WRITE setUserAgentWorkAround)
    Q_PROPERTY(bool snapToRoad READ getSnapToRoad WRITE setSnapToRoad)
public:
    static const char* const PageUrl;
    static const char* const ScriptUrlKey;
    static const char* const RoadsUrlKey;
    static const char* const ApiKeyKey;

    // source may be null (a presenter being loaded).
    KyGoogleMapsPresenter(KyProject* project, KySource* source);

    QIcon getIcon() override;
    QList<QAction*> actions(QWidget* parent) override;
    // The map view, which also finishes a backtrace by snapping it to roads.
    QObject* createPresenterWidget() override;
    KyPresenterDescriptor* getDescriptor() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;

    bool getUserAgentWorkAround() const { return m_userAgentWorkAround; }
    // Applies the user agent and reloads an open view, also for an unchanged
    // value.
    void setUserAgentWorkAround(bool on);
    bool getSnapToRoad() const { return m_snapToRoad; }
    // Tells an open view when the value changes.
    void setSnapToRoad(bool on);

    KyGoogleMapsJSWidget* getMapView() const { return static_cast<KyGoogleMapsJSWidget*>(mapView()); }
    QAction* getReloadAction() const { return m_reloadAction; }

signals:
    void finishBacktrace();

public slots:
    void onReloadAction();

protected:
    ~KyGoogleMapsPresenter() override;

    KyMapsJSWidget* createMapView(const QUrl& url) override;
    // The roads service's address.
    void addQueryItems(QUrlQuery& query, KyGlobalSettings* settings) const override;
    // Emits finishBacktrace.
    void backtraceEnded() override;

private:
    QAction* m_reloadAction; // child
    bool m_userAgentWorkAround = false;
    bool m_snapToRoad = false;
};

#endif // KYGOOGLEMAPSPRESENTER_H
