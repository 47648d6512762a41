#ifndef KYSINGLESOURCEPRESENTERDESCRIPTOR_H
#define KYSINGLESOURCEPRESENTERDESCRIPTOR_H

#include "kylib_global.h"
#include "kypresenterdescriptor.h"

// Descriptor of a presenter kind that shows one source. Makes presenters on
// the user's command (a dialog with a source combo box, run through
// KyDialogRunner; failures through KyDialogProvider), for a given source, or
// from the project file. Concrete descriptors supply getIcon and
// createPresenter. GUI thread.
class KYLIB_EXPORT KySingleSourcePresenterDescriptor : public KyPresenterDescriptor
{
    Q_OBJECT
public:
    KySingleSourcePresenterDescriptor(const QString& name, const QString& description);
    ~KySingleSourcePresenterDescriptor() override;

    // createPresenter(project, source) when the source is compatible; null
    // otherwise (and for a null source unless the kind may exist without
    // one).
    KyPresenter* create(KyProject* project, KySource* source) override;
    // The "New <description>" dialog; the new (floating) presenter or null.
    KyPresenter* create(KyProject* project, QWidget* parent) override;
    // A presenter without source that reads its element; its log goes to the
    // project's log.
    KyPresenter* load(KyProject* project, QDomElement& element) override;

    // A new floating presenter for the source (null: none).
    virtual KyPresenter* createPresenter(KyProject* project, KySource* source) = 0;
};

#endif // KYSINGLESOURCEPRESENTERDESCRIPTOR_H
