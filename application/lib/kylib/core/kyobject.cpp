/*
 * Defines the parentless constructor and the destructor of the shared object base.
 */
#include "kyobject.h"

KyObject::KyObject() : QObject(nullptr) {}

KyObject::~KyObject() = default;
