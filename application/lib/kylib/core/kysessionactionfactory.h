#ifndef KYSESSIONACTIONFACTORY_H
#define KYSESSIONACTIONFACTORY_H

#include "kylib_global.h"
#include "kypluginloader.h"
#include "kyreference.h"
#include "kysessionaction.h"

#include <QtCore/QList>
#include <QtCore/QString>

// Registry of the session actions, in the order added. Session plug-ins
// live in plugins/session/ (interface ids "com.drevant.session..."); a
// plug-in's root descriptor adds its actions (addSessionAction) when the
// loader instantiates it, and may add importers to KyGlobalImporterFactory
// the same way. The main program adds its own actions in code.
//
// Process-wide, made by the first instance() call and never destroyed. GUI
// thread.
class KYLIB_EXPORT KySessionActionFactory : public KyPluginLoader
{
    Q_OBJECT
public:
    static KySessionActionFactory* instance();

    // Appends (no duplicate check: an action added twice is listed twice).
    void addSessionAction(KyReference<KySessionAction> action);
    QList<KyReference<KySessionAction>> getSessionActionList() const;
    // The first action whose getObjectText() equals name; null when none.
    KyReference<KySessionAction> findSessionAction(const QString& name) const;

private:
    KySessionActionFactory();
    ~KySessionActionFactory() override;

    QList<KyReference<KySessionAction>> m_actions;
};

#endif // KYSESSIONACTIONFACTORY_H
