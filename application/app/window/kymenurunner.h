#ifndef KYMENURUNNER_H
#define KYMENURUNNER_H

#include <functional>

class QAction;
class QMenu;
class QPoint;

// Runs the context menus of the session tree and the session slider, whose
// entries act while the menu is open (QMenu::exec by default). Tests install
// a handler that triggers an entry (or none) and returns it, without showing
// the menu. GUI thread only.
class KyMenuRunner
{
public:
    using Handler = std::function<QAction*(QMenu* menu, const QPoint& globalPos)>;
    static QAction* exec(QMenu* menu, const QPoint& globalPos);
    // Installs handler (an empty one: back to QMenu::exec); returns the previous.
    static Handler setHandler(Handler handler);
};

#endif // KYMENURUNNER_H
