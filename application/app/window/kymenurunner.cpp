#include "kymenurunner.h"

#include <QtWidgets/QMenu>

namespace {
KyMenuRunner::Handler& handler()
{
    static KyMenuRunner::Handler h;
    return h;
}
} // namespace

QAction* KyMenuRunner::exec(QMenu* menu, const QPoint& globalPos)
{
    if (handler())
        return handler()(menu, globalPos);
    return menu->exec(globalPos);
}

KyMenuRunner::Handler KyMenuRunner::setHandler(Handler h)
{
    Handler previous = handler();
    handler() = std::move(h);
    return previous;
}
