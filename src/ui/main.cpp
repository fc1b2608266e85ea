// vexora-client: the desktop client. No command line; the settings come from the environment.

#include "ui/client_start.h"

int main(int argc, char **argv) {
    return runClient(argc, argv);
}
