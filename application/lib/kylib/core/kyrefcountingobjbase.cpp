/*
 * Anchors the counted base's virtual destructor, which unref() reaches through delete.
 */
#include "kyrefcountingobjbase.h"

KyRefCountingObjBase::~KyRefCountingObjBase() = default;
