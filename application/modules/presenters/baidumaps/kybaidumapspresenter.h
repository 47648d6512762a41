#ifndef KYBAIDUMAPSPRESENTER_H
#define KYBAIDUMAPSPRESENTER_H

#include "kymapspresenter.h"

#include "kybaidumapsjswidget.h"

// "Baidu Maps viewer": a KyMapsPresenter on a Baidu map, positions converted
// from WGS-84 to BD-09 while the conversion is on. The map is the main
// program's page "qrc:/html/baidu_maps_js.html"; the map script's address
// and the API key are installation settings (KyGlobalSettings keys below)
// handed to the page in its query. GUI thread, except handleBacktraceData
// (backtrace dispatch thread).
class KyBaiduMapsPresenter : public KyMapsPresenter
{
    Q_OBJECT
    Q_PROPERTY(bool wgs84ToBD09Conversion READ getWgs84ToBD09Conversion WRITE setWgs84ToBD09Conversion)
public:
    static const char* const PageUrl;
    static const char* const ScriptUrlKey;
    static const char* const ApiKeyKey;

    // source may be null (a presenter being loaded).
    KyBaiduMapsPresenter(KyProject* project, KySource* source);

    QIcon getIcon() override;
    KyPresenterDescriptor* getDescriptor() override;
    void save(QDomDocument& document, QDomElement& element) override;
    void load(QDomElement& element) override;

    bool getWgs84ToBD09Conversion() const { return m_conversion; }
    // A change clears the trace of an open view and shows the current
    // position in the new system.
    void setWgs84ToBD09Conversion(bool on);

    KyBaiduMapsJSWidget* getMapView() const { return static_cast<KyBaiduMapsJSWidget*>(mapView()); }

protected:
    ~KyBaiduMapsPresenter() override;

    KyMapsJSWidget* createMapView(const QUrl& url) override;
    // WGS-84 to BD-09 while the conversion is on.
    void convert(double& latitude, double& longitude) const override;

private:
    bool m_conversion = false;
};

#endif // KYBAIDUMAPSPRESENTER_H
