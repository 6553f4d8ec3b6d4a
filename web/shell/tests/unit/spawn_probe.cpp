// Plays a shell that started a backend and then dies without stopping it: starts the program
// named on its command line (with the arguments after it) through the os layer, from a thread
// that ends at once, prints the child's process id and waits to be killed.
#include <cstdio>
#include <filesystem>
#include <thread>

#include "os/os.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  kelva::Os& os = kelva::system_os();
  const kelva::SpawnRequest request{
      .program = argv[1],
      .arguments = {argv + 2, argv + argc},
      .working_directory = std::filesystem::current_path(),
      .env_name = "KELVA_SPAWN_PROBE",
      .env_value = "1",
  };
  long long id = -1;
  std::thread([&] {
    kelva::SpawnResult started = os.spawn(request);
    if (started.process) {
      id = started.process->id();
    } else {
      std::fprintf(stderr, "%s\n", started.error.c_str());
    }
  }).join();
  if (id < 0) return 1;
  std::printf("%lld\n", id);
  std::fflush(stdout);
  while (true) os.sleep_for(kelva::Millis(60000));
}
