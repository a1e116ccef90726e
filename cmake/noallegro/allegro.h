/* allegro.h - stands first on the include path of the programs that must
 * build without Allegro: including it is the fault it reports. */
#error "a program on the engine's core alone reached an Allegro header"
