// The GPS compass presenter. GUI thread.
#include "kygpscompasspresenter.h"

#include "kydata.h"
#include "kypresenterfactory.h"
#include "kysource.h"

#include <QtGui/QIcon>

namespace {
// Must match the name given in KyGPSCompassDescriptor's constructor, or getDescriptor would look
// for the wrong kind.
const char TypeName[] = "gps-compass-presenter";
}

const char* const KyGPSCompassPresenter::PageUrl = "qrc:/declarative-ui/compass/Compass.qml";

// The raw pointer is wrapped in a reference; a null source gives an empty one, which getObjectText
// and refresh test for.
KyGPSCompassPresenter::KyGPSCompassPresenter(KyProject* project, KySource* source)
    : KyQuickPresenter(project, KyReference<KySource>(source), QUrl(QLatin1String(PageUrl)))
{
}

KyGPSCompassPresenter::~KyGPSCompassPresenter() = default;

const QString KyGPSCompassPresenter::getObjectText()
{
    QString text = formatObjectText("GPS Compass");
    const KyReference<KySource> source = getSource();
    // A source displayed as "GPS 1" adds " - GPS 1"; without a source the text ends after the base
    // part.
    if (source)
        text += QStringLiteral(" - ") + source->getDisplayText();
    return text;
}

QIcon KyGPSCompassPresenter::getIcon()
{
    return QIcon(QStringLiteral(":/icons/session/gps.png"));
}

KyPresenterDescriptor* KyGPSCompassPresenter::getDescriptor()
{
    return KyPresenterFactory::instance()->getDescriptor(QLatin1String(TypeName));
}

void KyGPSCompassPresenter::refresh()
{
    const KyReference<KySource> source = getSource();
    if (!source)
        return;
    // The local references hold the source and the datum until updateContent returns. Without a
    // datum it is not called, and the page keeps what it showed.
    const KyReference<KyData> data = source->getData(0);
    if (data)
        updateContent(data.data());
}
