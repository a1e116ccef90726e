/* validate.cpp - checks a decoded map as a whole before its graphics are
 * converted (placeholder: accepts every map). */
#include "internal.h"

int me__validate(void) { return 0; }
