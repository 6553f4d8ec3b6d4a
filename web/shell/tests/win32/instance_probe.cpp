// Claims the session's one instance under the name given, as the shell does at start:
// prints "first" and waits (at most 20 s) for a later start to ask for the window, then
// prints "shown"; or, when another holds it, prints "later" and whether that one answered.
#include <windows.h>

#include <cstdio>
#include <string>

#include "os/os.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  HANDLE shown = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  kelva::InstanceResult result =
      kelva::system_os().claim_instance(argv[1], [shown] { ::SetEvent(shown); });
  if (!result.claim) {
    std::printf("later %d\n", result.first_reached ? 1 : 0);
    return 0;
  }
  std::printf("first%s\n", result.unchecked.empty() ? "" : " unchecked");
  std::fflush(stdout);
  const bool asked = ::WaitForSingleObject(shown, 20000) == WAIT_OBJECT_0;
  std::printf("%s\n", asked ? "shown" : "not asked");
  return asked ? 0 : 1;
}
