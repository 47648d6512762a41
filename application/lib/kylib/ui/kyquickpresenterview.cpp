/*
 * Sets the window title on object updates; null keeps the old title.
 */
#include "kyquickpresenterview.h"

#include "kyobject.h"

void KyQuickPresenterView::onObjectUpdated(KyObject* object)
{
    if (object)
        setTitle(object->getObjectText());
}
