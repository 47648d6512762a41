/*
 * Passes the parent on to KySlaveSource and keeps the key.
 */
#include "kytestslavesource.h"

KyTestSlaveSource::KyTestSlaveSource(KySource* parent, const QString& key) : KySlaveSource(parent), m_key(key) {}

KyTestSlaveSource::~KyTestSlaveSource() = default;
