// Presenter kinds built into the main program. Each descriptor registers
// itself with the presenter factory when the program loads.
#include "kyfixedpresenterdescriptor.h"

static KyFixedPresenterDescriptor fixedPresenterDescriptor;
