#ifndef KYGOOGLEMAPSPRESENTER_H
#define KYGOOGLEMAPSPRESENTER_H

#include "kysinglesourcepresenter.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>

#include "kygooglemapsjswidget.h"
class KyQueue;
class QAction;
class QWebEngineProfile;

// "Google Maps viewer": the position of one GPS source as a marker on a
// Google map, the way driven as a trace and, after a seek, the way that led
// to the new position; optionally snapped to roads. The map is the main
// program's page "qrc:/html/google_maps_js.html"; the map script's address,
// the roads service's address and the API key are installation settings
// (KyGlobalSettings keys below) handed to the page in its query, so none of
// them is in the page, the binary or a project. Without a key the page
// requests nothing and the presenter says so once in the project log.
// GUI thread, except handleBacktraceData (backtrace dispatch thread).
class KyGoogleMapsPresenter : public KySingleSourcePresenter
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

    const QString getObjectText() override;
    QIcon getIcon() override;
    QList<QAction*> actions(QWidget* parent) override;
    QObject* createPresenterWidget() override;
    void disposePresenterWidget() override;
    KyPresenterDescriptor* getDescriptor() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;
    BacktraceResult handleBacktraceData(KySource* source, int depth, KyData* data) override;

    bool getUserAgentWorkAround() const { return m_userAgentWorkAround; }
    // Applies the user agent and reloads an open view, also for an unchanged
    // value.
    void setUserAgentWorkAround(bool on);
    bool getSnapToRoad() const { return m_snapToRoad; }
    // Tells an open view when the value changes.
    void setSnapToRoad(bool on);

    // The page address with the settings' values in its query.
    QUrl pageUrl();
    QWebEngineProfile* getProfile() const { return m_profile; }
    KyGoogleMapsJSWidget* getMapView() const { return m_mapView; }
    KyQueue* getDataQueue() const { return m_queue.data(); }
    QAction* getReloadAction() const { return m_reloadAction; }

signals:
    void clearTrace();
    void addToBacktrace(double latitude, double longitude);
    void finishBacktrace();

public slots:
    void refresh() override;
    void onDataAvailable();
    void onPresenterWidgetDestroyed();
    void onDataSelected(KySource* source, KyData* data);
    void onClearSelection();
    void onStartSeek();
    void onReloadAction();

protected:
    ~KyGoogleMapsPresenter() override;
    void setup() override;
    void reset() override;

private:
    // A GPS datum moves the open view's marker; anything else is ignored.
    void show(const KyData* data);

    KyReference<KyQueue> m_queue;
    QPointer<KyGoogleMapsJSWidget> m_mapView;
    QWebEngineProfile* m_profile; // child
    QAction* m_reloadAction;      // child
    bool m_userAgentWorkAround = false;
    bool m_snapToRoad = false;
    bool m_missingKeyLogged = false;
};

#endif // KYGOOGLEMAPSPRESENTER_H
