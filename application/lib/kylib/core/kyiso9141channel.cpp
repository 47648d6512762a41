/*
 * Defines the empty constructor and destructor of the abstract K-line channel.
 */
#include "kyiso9141channel.h"

KyISO9141Channel::KyISO9141Channel() = default;

KyISO9141Channel::~KyISO9141Channel() = default;
