/*
 * Defines the iterator base's empty constructor and destructor; derived classes do the iterating.
 */
#include "kydataiterator.h"

#include "kydata.h"

KyDataIterator::KyDataIterator() = default;

KyDataIterator::~KyDataIterator() = default;
