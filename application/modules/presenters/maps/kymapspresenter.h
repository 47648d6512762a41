#ifndef KYMAPSPRESENTER_H
#define KYMAPSPRESENTER_H

#include "kysinglesourcepresenter.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>

class KyGlobalSettings;
class KyMapsJSWidget;
class KyQueue;
class QUrlQuery;
class QWebEngineProfile;

// Base of the map presenters: the position of one GPS source as a marker on
// a map page of the main program, the way driven as a trace and, after a
// seek, the way that led to the new position. The map script's address and
// the API key are installation settings (KyGlobalSettings) handed to the page
// in its query, so neither is in the page, the binary or a project. Without
// a key the page requests nothing and the presenter says so once in the
// project log. GUI thread, except handleBacktraceData (backtrace dispatch
// thread).
class KyMapsPresenter : public KySingleSourcePresenter
{
    Q_OBJECT
public:
    // What tells one map service from another.
    struct Service
    {
        const char* name;         // in the object text and the log ("Google Maps")
        const char* pageUrl;      // the page in the resources
        const char* scriptUrlKey; // settings key of the map script's address
        const char* apiKeyKey;    // settings key of the API key
    };

    // source may be null (a presenter being loaded).
    KyMapsPresenter(KyProject* project, KySource* source, const Service& service);

    const QString getObjectText() override;
    QObject* createPresenterWidget() override;
    void disposePresenterWidget() override;
    BacktraceResult handleBacktraceData(KySource* source, int depth, KyData* data) override;

    // The page address with the settings' values in its query.
    QUrl pageUrl();
    QWebEngineProfile* getProfile() const { return m_profile; }
    KyQueue* getDataQueue() const { return m_queue.data(); }

signals:
    void clearTrace();
    void addToBacktrace(double latitude, double longitude);

public slots:
    void refresh() override;
    void onDataAvailable();
    void onPresenterWidgetDestroyed();
    void onDataSelected(KySource* source, KyData* data);
    void onClearSelection();
    void onStartSeek();

protected:
    ~KyMapsPresenter() override;
    void setup() override;
    void reset() override;

    // The view of the service on the page at url; the presenter keeps it as
    // its open view.
    virtual KyMapsJSWidget* createMapView(const QUrl& url) = 0;
    // Query items of the page between the script address and the key; none
    // here.
    virtual void addQueryItems(QUrlQuery& query, KyGlobalSettings* settings) const;
    // A position as the map takes it; unchanged here. Also called on the
    // backtrace dispatch thread.
    virtual void convert(double& latitude, double& longitude) const;
    // A backtrace met data that is not a GPS datum (its end); nothing here.
    // Backtrace dispatch thread.
    virtual void backtraceEnded();

    // The open view, or null.
    KyMapsJSWidget* mapView() const { return m_mapView; }

private:
    // A GPS datum moves the open view's marker; anything else is ignored.
    void show(const KyData* data);

    const Service m_service;
    KyReference<KyQueue> m_queue;
    QPointer<KyMapsJSWidget> m_mapView;
    QWebEngineProfile* m_profile; // child
    bool m_missingKeyLogged = false;
};

#endif // KYMAPSPRESENTER_H
