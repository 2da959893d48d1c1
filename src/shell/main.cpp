// winvelm: the desktop player. `winvelm [FILE]` plays FILE at once when it loads.
#include "shell/player_app.h"

int main(int argc, char** argv) {
  velm::CPlayerApp app(argc, argv);
  if (!app.InitInstance()) return 1;
  return app.Run();
}
