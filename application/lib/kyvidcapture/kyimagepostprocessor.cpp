#include "kyimagepostprocessor.h"
