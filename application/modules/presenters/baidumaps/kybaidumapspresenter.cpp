// The Baidu Maps presenter: its view and the coordinate conversion. GUI
// thread, except convert (also the backtrace dispatch thread).
#include "kybaidumapspresenter.h"

#include "kypresenterfactory.h"
#include "kypropertydescriptor.h"
#include "kywgs84tobd09.h"

#include <QtGui/QIcon>
#include <QtXml/QDomElement>

namespace {
// Must equal the type name KyBaiduMapsPresenterDescriptor passes to its base, since getDescriptor
// looks the descriptor up by it.
const char TypeName[] = "baidu-maps-presenter";
const char IconPath[] = ":/icons/session/google-maps.png";
} // namespace

const char* const KyBaiduMapsPresenter::PageUrl = "qrc:/html/baidu_maps_js.html";
const char* const KyBaiduMapsPresenter::ScriptUrlKey = "baidu_maps_script_url";
const char* const KyBaiduMapsPresenter::ApiKeyKey = "baidu_maps_api_key";

KyBaiduMapsPresenter::KyBaiduMapsPresenter(KyProject* project, KySource* source)
    : KyMapsPresenter(project, source, {"Baidu Maps", PageUrl, ScriptUrlKey, ApiKeyKey})
{
    addProperty(new KyPropertyDescriptor(this, KyPropertyDescriptor::CheckBox, QStringLiteral("wgs84ToBD09Conversion"),
                                         tr("WGS84 to BD09 conversion")));
}

KyBaiduMapsPresenter::~KyBaiduMapsPresenter() = default;

QIcon KyBaiduMapsPresenter::getIcon()
{
    return QIcon(QLatin1String(IconPath));
}

KyPresenterDescriptor* KyBaiduMapsPresenter::getDescriptor()
{
    return KyPresenterFactory::instance()->getDescriptor(QLatin1String(TypeName));
}

KyMapsJSWidget* KyBaiduMapsPresenter::createMapView(const QUrl& url)
{
    // getMapView casts the view statically to KyBaiduMapsJSWidget, so this must not return another
    // kind of view.
    return new KyBaiduMapsJSWidget(this, url);
}

void KyBaiduMapsPresenter::convert(double& latitude, double& longitude) const
{
    if (m_conversion)
        wgs84_to_BD09_convertion(latitude, longitude);
}

void KyBaiduMapsPresenter::setWgs84ToBD09Conversion(bool on)
{
    // An unchanged value must not cost the user the trace already drawn.
    if (on == m_conversion)
        return;
    m_conversion = on;
    // With no view open only the flag changes; convert reads it for each later position.
    if (KyMapsJSWidget* view = mapView()) {
        // Points already drawn are in the old system and would lie beside the new ones, so the
        // trace goes before refresh shows the position again.
        view->clearTrace();
        refresh();
    }
}

void KyBaiduMapsPresenter::save(QDomDocument& document, QDomElement& element)
{
    KyMapsPresenter::save(document, element);
    // load reads this exact attribute name; under another spelling a saved 0 would be lost and
    // read as the default 1.
    element.setAttribute(QStringLiteral("wgs84_to_BD09_convertion"), m_conversion ? 1 : 0);
}

void KyBaiduMapsPresenter::load(QDomElement& element)
{
    KyMapsPresenter::load(element);
    // A missing attribute counts as 1, so such an element switches the conversion on, although a
    // new presenter starts with it off. The setter is used so that an open view follows the loaded
    // value.
    setWgs84ToBD09Conversion(element.attribute(QStringLiteral("wgs84_to_BD09_convertion"), QStringLiteral("1")).toInt()
                             != 0);
}
