/* A small shared library that the tests load as a dynamic library of the
   system: two entry points to take from it. */

int kvtest_add(int a, int b) { return a + b; }

int kvtest_twice(int a) { return 2 * a; }
