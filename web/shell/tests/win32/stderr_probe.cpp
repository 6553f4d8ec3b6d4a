// A windowed program that writes one line through the os layer's standard error, for the
// test that runs it with and without a standard error stream.
#include "os/os.h"

int main() {
  kelva::system_os().write_stderr("Kelva: проверка\n");
  return 0;
}
