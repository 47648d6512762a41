#ifndef KYMULTISOURCEPRESENTERDESCRIPTOR_H
#define KYMULTISOURCEPRESENTERDESCRIPTOR_H

#include "kylib_global.h"
#include "kypresenterdescriptor.h"
#include "kyreference.h"

#include <QtCore/QList>

class KySource;

// Descriptor of a presenter kind that shows a list of sources. Makes
// presenters on the user's command (a dialog with a multi-selection list, run
// through KyDialogRunner; failures through KyDialogProvider) or from the
// project file. Concrete descriptors supply getIcon and createPresenter.
// GUI thread.
class KYLIB_EXPORT KyMultiSourcePresenterDescriptor : public KyPresenterDescriptor
{
    Q_OBJECT
public:
    KyMultiSourcePresenterDescriptor(const QString& name, const QString& description);
    ~KyMultiSourcePresenterDescriptor() override;

    using KyPresenterDescriptor::create;
    // The "New <description>" dialog; the new (floating) presenter, or null
    // on cancel or with nothing selected.
    KyPresenter* create(KyProject* project, QWidget* parent) override;
    // A presenter without sources that reads its element (sources follow in
    // delayLoad); its log goes to the project's log.
    KyPresenter* load(KyProject* project, QDomElement& element) override;

    // A new floating presenter for the sources.
    virtual KyPresenter* createPresenter(KyProject* project, const QList<KyReference<KySource>>& sources) = 0;
};

#endif // KYMULTISOURCEPRESENTERDESCRIPTOR_H
