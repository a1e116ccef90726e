/* main.cpp - the platform game. */
#include <allegro.h>

#include "mapengine.h"

int main(void) { return 0; }
END_OF_MAIN()
