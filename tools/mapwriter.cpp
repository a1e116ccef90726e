#include "mapwriter.h"
