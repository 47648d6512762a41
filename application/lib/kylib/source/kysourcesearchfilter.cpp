/*
 * Gives the abstract search filter default construction and destruction; subclasses supply the
 * matching.
 */
#include "kysourcesearchfilter.h"

KySourceSearchFilter::KySourceSearchFilter() = default;

KySourceSearchFilter::~KySourceSearchFilter() = default;
