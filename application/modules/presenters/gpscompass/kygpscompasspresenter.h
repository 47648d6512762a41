#ifndef KYGPSCOMPASSPRESENTER_H
#define KYGPSCOMPASSPRESENTER_H

#include "kyquickpresenter.h"

// "GPS Compass": the heading of one GPS source as a compass needle, with the
// position and the speed, on the main program's page
// "qrc:/declarative-ui/compass/Compass.qml" (context properties bearing,
// latitude, longitude, speed of the source's QML properties). The data path
// is KyQuickPresenter's. GUI thread.
class KyGPSCompassPresenter : public KyQuickPresenter
{
    Q_OBJECT
public:
    static const char* const PageUrl;

    // source may be null (a presenter being loaded).
    KyGPSCompassPresenter(KyProject* project, KySource* source);

    const QString getObjectText() override;
    QIcon getIcon() override;
    KyPresenterDescriptor* getDescriptor() override;

public slots:
    // Shows the datum at the current position, if the source has one.
    void refresh() override;

protected:
    ~KyGPSCompassPresenter() override;
};

#endif // KYGPSCOMPASSPRESENTER_H
