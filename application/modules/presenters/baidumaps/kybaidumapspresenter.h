#ifndef KYBAIDUMAPSPRESENTER_H
#define KYBAIDUMAPSPRESENTER_H

#include "kysinglesourcepresenter.h"

#include "kybaidumapsjswidget.h"

#include <QtCore/QPointer>
#include <QtCore/QUrl>

class KyQueue;
class QWebEngineProfile;

// "Baidu Maps viewer": the position of one GPS source as a marker on a Baidu
// map, the way driven as a trace and, after a seek, the way that led to the
// new position; positions converted from WGS-84 to BD-09 while the
// conversion is on. The map is the main program's page
// "qrc:/html/baidu_maps_js.html"; the map script's address and the API key
// are installation settings (KyGlobalSettings keys below) handed to the page
// in its query, so neither is in the page, the binary or a project. Without
// a key the page requests nothing and the presenter says so once in the
// project log. GUI thread, except handleBacktraceData (backtrace dispatch
// thread).
class KyBaiduMapsPresenter : public KySingleSourcePresenter
{
    Q_OBJECT
    Q_PROPERTY(bool wgs84ToBD09Conversion READ getWgs84ToBD09Conversion WRITE setWgs84ToBD09Conversion)
public:
    static const char* const PageUrl;
    static const char* const ScriptUrlKey;
    static const char* const ApiKeyKey;

    // source may be null (a presenter being loaded).
    KyBaiduMapsPresenter(KyProject* project, KySource* source);

    const QString getObjectText() override;
    QIcon getIcon() override;
    QObject* createPresenterWidget() override;
    void disposePresenterWidget() override;
    KyPresenterDescriptor* getDescriptor() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;
    BacktraceResult handleBacktraceData(KySource* source, int depth, KyData* data) override;

    bool getWgs84ToBD09Conversion() const { return m_conversion; }
    // A change clears the trace of an open view and shows the current
    // position in the new system.
    void setWgs84ToBD09Conversion(bool on);

    QUrl pageUrl();
    QWebEngineProfile* getProfile() const { return m_profile; }
    KyBaiduMapsJSWidget* getMapView() const { return m_mapView; }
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
    ~KyBaiduMapsPresenter() override;
    void setup() override;
    void reset() override;

private:
    void convert(double& latitude, double& longitude) const;
    void show(const KyData* data);

    KyReference<KyQueue> m_queue;
    QPointer<KyBaiduMapsJSWidget> m_mapView;
    QWebEngineProfile* m_profile; // child
    bool m_conversion = false;
    bool m_missingKeyLogged = false;
};

#endif // KYBAIDUMAPSPRESENTER_H
